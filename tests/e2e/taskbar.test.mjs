// The taskbar's media buttons end to end: the real program under Wine, the stand-in engine and real
// Chromium, with a recording stand-in for the shell's taskbar list. The media script in the page tells
// the program which Media Session actions the page handles; the program shows the thumbnail toolbar's
// buttons for them, and a click runs the page's own handler. What pages report is bounded and checked.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startProgram } from './lib/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const THBF_DISABLED = 0x1;
const THBF_HIDDEN = 0x8;
const kTaskbarInterval = 250; // the program's pace of taskbar changes, milliseconds

const hidden = (buttons) => buttons.length === 3 && buttons.every((button) => button.flags & THBF_HIDDEN);
// Tooltips and enabled buttons of a shown toolbar, or null when it is hidden.
const shown = (buttons) =>
    buttons.some((button) => button.flags & THBF_HIDDEN)
        ? null
        : buttons.map((button) => `${button.tip}${button.flags & THBF_DISABLED ? ' (disabled)' : ''}`);

// Before the program's scripts, as the engine's own code: every setActionHandler call that reaches the
// engine's function, with its arguments.
const engineSpy = `(() => {
    const prototype = MediaSession.prototype;
    const engine = prototype.setActionHandler;
    window.__engineSaw = [];
    prototype.setActionHandler = function (...args) {
        window.__engineSaw.push(args);
        return engine.apply(this, args);
    };
})();`;

// The program's own page shows first (the test build's player host never resolves); the engine's page
// then goes to the player's address.
async function showPlayer(program, html) {
    program.pages[new URL(program.settings.playerUrl).pathname] = html;
    const page = await program.ensurePage();
    await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
    return page;
}

test('the sample player gets the buttons; a click runs its handler; the engine still gets every call', { timeout: 120000 }, async (t) => {
    const sample = readFileSync(path.join(root, 'samples/player/index.html'), 'utf8');
    // The player starts its first tone on load, as the engine lets pages do.
    const program = await startProgram(t, {
        taskbar: true,
        initScripts: [engineSpy],
        browserArgs: ['--autoplay-policy=no-user-gesture-required'],
    });
    const page = await showPlayer(program, sample);

    // Explorer made the window's button: the toolbar comes, hidden on the built-in page.
    await program.taskbarCreated();
    const added = program.taskbarCalls().find((call) => call.call === 'ThumbBarAddButtons');
    assert.ok(added, 'ThumbBarAddButtons');
    assert.ok(hidden(added.buttons), JSON.stringify(added.buttons));
    // Icons drawn by the program at the window's scale (96 DPI here), white on clear, with soft edges.
    for (const button of added.buttons) {
        assert.deepEqual([button.icon.width, button.icon.height, button.icon.bits], [16, 16, 32]);
        assert.ok(button.icon.solid > 20 && button.icon.clear > 100, JSON.stringify(button.icon));
    }
    assert.ok(!program.taskbarCalls().some((call) => call.call === 'ThumbBarSetImageList'));

    await page.goto(program.settings.playerUrl);
    // It plays its first tone: Pause in the middle.
    let buttons = await program.taskbarShowing((b) => shown(b)?.[1] === 'Pause');
    assert.deepEqual(shown(buttons), ['Précédent', 'Pause', 'Suivant']);
    const playing = () => page.evaluate(() => [...document.querySelectorAll('#tracks button')].findIndex((b) => b.classList.contains('playing')));
    assert.equal(await playing(), 0);

    // Next, then previous twice: the player's own handlers change the track.
    const ids = buttons.map((button) => button.id);
    await program.thumbClick(ids[2]);
    await page.waitForFunction(() => document.querySelectorAll('#tracks button')[1].classList.contains('playing'));
    await program.thumbClick(ids[0]);
    await program.thumbClick(ids[0]);
    await page.waitForFunction(() => document.querySelectorAll('#tracks button')[2].classList.contains('playing'));
    // Pause: the audio stops, and the middle button offers to play again.
    await program.thumbClick(ids[1]);
    await page.waitForFunction(() => document.getElementById('audio').paused);
    assert.deepEqual(shown(await program.taskbarShowing((b) => shown(b)?.[1] === 'Lecture')), ['Précédent', 'Lecture', 'Suivant']);
    await program.thumbClick(ids[1]);
    await page.waitForFunction(() => !document.getElementById('audio').paused);
    await program.taskbarShowing((b) => shown(b)?.[1] === 'Pause');

    // The engine's own function got every call, with the page's arguments: the media keys and the
    // system's media controls see what they saw before. What it refuses still throws.
    const seen = await page.evaluate(() => {
        const f = () => {};
        navigator.mediaSession.setActionHandler('seekto', f);
        let refused = null;
        try {
            navigator.mediaSession.setActionHandler('bogus', f);
        } catch (error) {
            refused = error.name;
        }
        return {
            calls: window.__engineSaw.map(([action, handler]) => [action, typeof handler]),
            last: window.__engineSaw.at(-2)[1] === f,
            refused,
        };
    });
    assert.deepEqual(seen.calls.slice(0, 4), [['previoustrack', 'function'], ['nexttrack', 'function'], ['play', 'function'], ['pause', 'function']]);
    assert.deepEqual(seen.calls.slice(-2), [['seekto', 'function'], ['bogus', 'function']]);
    assert.ok(seen.last);
    assert.equal(seen.refused, 'TypeError');
    // The page gained no global, and its own listeners never saw the program's commands.
    assert.deepEqual(await page.evaluate(() => Object.getOwnPropertyNames(window).filter((name) => /zkmMedia|^mediaSession$|ActionHandler/.test(name))), []);

    // A page without Media Session: the buttons go with the player's document.
    program.pages['/plain.html'] = '<!doctype html><title>plain</title>';
    await page.goto(new URL('/plain.html', program.settings.playerUrl).href);
    await program.taskbarShowing(hidden);

    // Another site's player (a link the player followed): its use of Media Session is its own, the
    // program hears nothing of it. Its one message after, a text, is refused with the only line.
    await page.goto('https://outside.example/player');
    await page.evaluate(async () => {
        navigator.mediaSession.setActionHandler('play', () => {});
        navigator.mediaSession.setActionHandler('nexttrack', () => {});
        navigator.mediaSession.playbackState = 'playing';
        await new Promise((resolve) => setTimeout(resolve, 0));
        window.chrome.webview.postMessage('after');
    });
    const refusedOutside = (line) => line.startsWith("web message refused: its document is not the program's (https://outside.example/");
    await program.diagnosticReaching(refusedOutside);
    assert.ok(hidden(program.taskbarCalls().filter((call) => call.call.startsWith('ThumbBar')).pop().buttons));
    assert.equal(await program.close(), 0);
    assert.equal(program.diagnostics().filter(refusedOutside).length, 1, program.diagnostics().join('\n'));
});

test('reports beyond the four actions, from other documents or in a flood change nothing beyond the bound', { timeout: 120000 }, async (t) => {
    const program = await startProgram(t, { taskbar: true });
    const page = await showPlayer(program, '<!doctype html><title>player</title>');
    await program.taskbarCreated();
    const report = (actions, playbackState = 'none') => ({ zkmMediaSession: { actions, playbackState } });
    const post = (messages) => page.evaluate((list) => list.forEach((m) => window.chrome.webview.postMessage(m)), messages);

    // The built-in page has no media.
    await post([report(['play', 'pause'])]);
    await page.goto(program.settings.playerUrl);
    // Another action, another state, another member: refused whole.
    await post([report(['play', 'seekto']), report(['play'], 'stopped'), { ...report(['play']), more: 1 }]);
    // A flood of reports: the taskbar follows at its pace, and ends with the last one.
    const before = program.taskbarCalls().length;
    const start = Date.now();
    const flood = [];
    for (let i = 0; i < 3000; i++) flood.push(report(i % 2 ? ['play'] : ['nexttrack', 'pause'], 'playing'));
    flood.push(report(['previoustrack'], 'paused'));
    await post(flood);
    const last = await program.taskbarShowing((b) => shown(b)?.[0] === 'Précédent' && !(b[0].flags & THBF_DISABLED));
    const elapsed = Date.now() - start;
    assert.deepEqual(shown(last), ['Précédent', 'Lecture (disabled)', 'Suivant (disabled)']);
    const updates = program.taskbarCalls().slice(before).filter((call) => call.call === 'ThumbBarUpdateButtons');
    assert.ok(updates.length <= elapsed / kTaskbarInterval + 2, `${updates.length} updates in ${elapsed} ms`);
    const lines = program.diagnostics();
    assert.equal(lines.filter((line) => line.startsWith('web message refused: its document is not the program\'s (about:blank)')).length, 1);
    assert.deepEqual(lines.filter((line) => line.startsWith('media report refused:')), [
        'media report refused: a media report naming another action',
        'media report refused: a media report with another playback state',
        'media report refused: a media report that is not one member',
    ]);

    // Another site's document: its reports never reach the taskbar.
    await page.goto('https://outside.example/');
    await program.taskbarShowing(hidden);
    // Its refusals are page-driven lines like any other: bounded, then counted.
    await post(Array.from({ length: 30 }, () => report(['play', 'pause', 'nexttrack'])));
    await program.diagnosticReaching((line) => line.startsWith('web message refused: its document is not the program\'s (https://outside.example/'));
    assert.ok(hidden(program.taskbarCalls().filter((call) => call.call.startsWith('ThumbBar')).pop().buttons));
    assert.equal(await program.close(), 0);
    const outside = program.diagnostics().filter((line) => line.startsWith('web message refused: its document is not the program\'s (https://outside.example/'));
    assert.ok(outside.length >= 1 && outside.length < 30, `${outside.length} lines`);
    assert.ok(program.diagnostics().some((line) => /^\d+ more refused web messages left out$/.test(line)), program.diagnostics().join('\n'));
});

test("a report that reaches the program after its document is gone changes nothing", { timeout: 120000 }, async (t) => {
    // Web messages reach the program late, as the engine's order allows: the player's report comes after
    // the next document has committed.
    const program = await startProgram(t, { taskbar: true, env: { ZKM_ENGINE_LATE: 'webMessage:5000' } });
    const page = await showPlayer(program, '<!doctype html><title>player</title>');
    await program.taskbarCreated();
    program.pages['/next.html'] = '<!doctype html><title>next</title>';
    await page.goto(program.settings.playerUrl);
    await page.evaluate(() => new Promise((resolve) => {
        navigator.mediaSession.setActionHandler('play', () => {});
        navigator.mediaSession.setActionHandler('nexttrack', () => {});
        setTimeout(resolve, 0);
    }));
    await page.goto(new URL('/next.html', program.settings.playerUrl).href);
    // The held report is delivered now, after the next document's commit.
    await program.handledSoFar();
    await new Promise((resolve) => setTimeout(resolve, 4 * kTaskbarInterval));
    const toolbar = program.taskbarCalls().filter((call) => call.call.startsWith('ThumbBar'));
    assert.deepEqual(toolbar.filter((call) => !hidden(call.buttons)), [], JSON.stringify(toolbar));
    assert.equal(await program.close(), 0);
});
