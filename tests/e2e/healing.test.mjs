// A window that heals itself, end to end: the real program under Wine, the stand-in engine played in
// Chromium, whose processes really fail. The page's renderer crashes: the program loads the page again;
// the whole browser ends: the program starts a new engine in the same window, probes the player again
// and shows it; failing too often: the program says so and ends. The fallback page shown because the
// player did not answer turns into the player by itself once it does. The engine behaves as Microsoft
// documents where the order of its events is awkward: a window closed while a controller is being created
// aborts the creation from inside its destruction, a browser's exit is reported to every environment of it
// (late, at times), and the engine's error page commits after a renderer crash.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { buildDir, settings, startProgram, ui } from './lib/harness.mjs';
import { startPlayerServer } from './lib/player_server.mjs';

const caption = 'ZORVEK KALMIRO MUSIC';
const engineFailingNotice =
    'Le moteur d\u2019affichage s\u2019arr\u00eate \u00e0 r\u00e9p\u00e9tition. V\u00e9rifiez Microsoft Edge WebView2 puis relancez l\u2019application.';
const playerPath = new URL(settings.playerUrl).pathname;
const pages = { [playerPath]: '<!doctype html><title>player</title><p id="player">player</p>' };
const count = (program, name) => program.calls.filter((call) => call.call === name).length;

let player;
before(async () => {
    player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
});
after(() => player?.stop());

function answerWith(status) {
    player.answer = (request, response) => {
        response.writeHead(status);
        response.end(status === 200 ? 'player' : '');
    };
}

function startWithPlayer(t, env = {}) {
    return startProgram(t, { env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ...env }, pages });
}

// The n-th call of that name, made so far or from now on.
function nthCall(program, name, n, milliseconds = 30000) {
    return program.waitForCall(() => count(program, name) >= n, milliseconds);
}

// Whether the condition came true within the time (looked at every 50 ms).
async function until(condition, milliseconds) {
    const deadline = Date.now() + milliseconds;
    while (!condition() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    return condition();
}

// The player shows in the engine's present page: the page a listener sees.
async function playerShown(program) {
    const page = await program.pageReady(30000);
    await page.waitForSelector('#player', { timeout: 15000 });
    return page;
}

test('the page\u2019s renderer crashes: the player is loaded again in the same engine', { timeout: 90000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    const first = await playerShown(program);
    await program.crashRenderer();
    const reload = await nthCall(program, 'Navigate', 2);
    assert.equal(reload.uri, settings.playerUrl);
    const again = await playerShown(program);
    assert.notEqual(again, first, 'a new renderer shows it');
    assert.equal(count(program, 'CreateCoreWebView2EnvironmentWithOptions'), 1, 'the same engine');
    assert.deepEqual(program.diagnostics(), ['Engine process failed: render process exited, reason crashed, exit code 80000003']);
    assert.equal(await program.close(), 0);
});

test('the browser process ends: a new engine in the same window probes again and shows the player', { timeout: 90000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    await playerShown(program);
    const probes = player.requests.length;
    const callsBefore = program.calls.length;
    await program.crashBrowser();
    await nthCall(program, 'Navigate', 2, 40000);
    await playerShown(program);
    // The whole engine again, configured as at start-up, after a probe of its own.
    const names = program.calls.slice(callsBefore).map((call) => call.call ?? call.reply).filter(Boolean);
    const configuring = ['CreateCoreWebView2EnvironmentWithOptions', 'CreateCoreWebView2Controller',
        'put_AreDefaultContextMenusEnabled', 'put_AreDevToolsEnabled', 'AddScriptToExecuteOnDocumentCreated', 'Navigate'];
    assert.deepEqual(names.filter((name) => configuring.includes(name)), [
        'CreateCoreWebView2EnvironmentWithOptions', 'CreateCoreWebView2Controller', 'put_AreDefaultContextMenusEnabled',
        'put_AreDevToolsEnabled', 'AddScriptToExecuteOnDocumentCreated', 'AddScriptToExecuteOnDocumentCreated',
        'AddScriptToExecuteOnDocumentCreated', 'AddScriptToExecuteOnDocumentCreated', 'Navigate',
    ]);
    assert.ok(names.includes('add_ProcessFailed') && names.includes('add_BrowserProcessExited'));
    assert.equal(player.requests.length, probes + 1, 'one probe for the new engine');
    const lines = program.diagnostics();
    assert.equal(lines[0], 'Engine process failed: browser process exited, reason crashed, exit code 80000003');
    assert.match(lines[1], /^Engine browser process exited: failed, process [1-9]\d*$/);
    assert.equal(lines.length, 2);
    // The bridge works in the new engine's page.
    const page = await program.pageReady();
    assert.equal(await page.evaluate(() => typeof window.zorvekOpenExternal), 'function');
    assert.equal(await program.close(), 0);
});

test('an engine that keeps failing: three recoveries, then the notice, then status 0', { timeout: 150000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    await playerShown(program);
    for (let recovery = 1; recovery <= 3; recovery++) {
        await program.crashRenderer();
        await nthCall(program, 'Navigate', recovery + 1);
        await playerShown(program);
    }
    await program.crashRenderer();
    const notice = await ui('dialog', caption, 20000);
    assert.equal(notice.text, engineFailingNotice);
    assert.equal(count(program, 'Navigate'), 4, 'no fourth reload');
    assert.equal(program.diagnostics().length, 4);
    await ui('press', caption, 1);
    assert.deepEqual(await program.waitForExit(), { code: 0, signal: null });
});

test('the other processes only write their line; a short hang reloads nothing', { timeout: 90000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    await playerShown(program);
    program.raiseProcessFailure(6, 3, 5);                   // GPU
    program.raiseProcessFailure(3, 2, 1);                   // a frame's renderer
    program.raiseProcessFailure(4, 0, 0, { details: false }); // a utility process, an engine without reasons
    program.raiseProcessFailure(2, 1, 0);                   // the page's renderer hangs, for now
    await program.waitForCall('Navigate');
    // The echo of a page message comes back only once the program has handled every event before it.
    const page = await program.pageReady();
    await page.evaluate(() => window.chrome.webview.postMessage('mark'));
    await program.waitForCall((call) => call.call === 'PostWebMessageAsString' && call.text === 'mark');
    // (The mark itself is no page call: it has a line of its own.)
    assert.deepEqual(program.diagnostics().filter((line) => line.startsWith('Engine')), [
        'Engine process failed: GPU process exited, reason crashed, exit code 00000005',
        'Engine process failed: frame render process exited, reason terminated, exit code 00000001',
        'Engine process failed: utility process exited',
        'Engine process failed: render process unresponsive, reason unresponsive, exit code 00000000',
    ]);
    assert.equal(count(program, 'Navigate'), 1);
    assert.equal(await program.close(), 0);
});

test('the fallback page turns into the player once the player answers, without a click', { timeout: 90000 }, async (t) => {
    answerWith(503);
    const program = await startWithPlayer(t, { ZKM_REPROBE_FIRST_SECONDS: '1' });
    const first = await program.firstNavigation(30000);
    assert.equal(first.call, 'NavigateToString');
    // Probing again on the shortened back-off, and still the fallback page.
    assert.ok(await until(() => player.requests.length >= 2, 30000), 'probed again');
    answerWith(200);
    const navigation = await program.waitForCall('Navigate', 30000);
    assert.equal(navigation.uri, settings.playerUrl);
    await playerShown(program);
    // Once the player shows, nothing more is probed.
    const probes = player.requests.length;
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(player.requests.length, probes);
    assert.equal(count(program, 'NavigateToString'), 1);
    assert.equal(await program.close(), 0);
});

// The program's own lines about the engine's failures the test caused.
const failureLine = /^Engine (process failed|browser process exited): /;

test('a close while the new engine\u2019s controller is being created ends with status 0, no notice and no line of its own', { timeout: 90000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    await playerShown(program);
    program.delayControllers(600000);
    await program.crashBrowser();
    await nthCall(program, 'CreateCoreWebView2Controller', 2, 40000);
    program.requestClose();
    const exit = await program.waitForExit(20000).catch(() => undefined);
    if (!exit) {
        const notice = await ui('dialog', caption, 0);
        assert.fail(`the program is still running${notice.ok ? `, with the notice \u201c${notice.text}\u201d` : ''}; ` +
            `lines: ${JSON.stringify(program.diagnostics())}`);
    }
    assert.ok(program.calls.some((message) => message.engine === 'controllerAborted'), 'the close aborted the creation');
    assert.deepEqual(program.diagnostics().filter((line) => !failureLine.test(line)), []);
    assert.deepEqual(exit, { code: 0, signal: null });
});

test('a browser\u2019s exit report that comes late leaves the present engine alone; each report\u2019s registration is removed', { timeout: 120000 }, async (t) => {
    answerWith(200);
    const program = await startWithPlayer(t);
    await playerShown(program);
    // A recovery whose report comes in time.
    await program.crashBrowser();
    await nthCall(program, 'Navigate', 2, 40000);
    await playerShown(program);
    // One whose report comes after the program's wait for it, once the next engine shows the player.
    program.withholdExitReports();
    await program.crashBrowser();
    await nthCall(program, 'Navigate', 3, 40000);
    await playerShown(program);
    const lines = program.diagnostics().length;
    assert.equal(program.deliverExitReports(), 1);
    await program.handledSoFar();
    assert.equal(count(program, 'CreateCoreWebView2EnvironmentWithOptions'), 3, 'no other engine');
    assert.equal(count(program, 'Navigate'), 3, 'the player stays');
    assert.ok(program.diagnostics().length - lines <= 1, `lines: ${JSON.stringify(program.diagnostics().slice(lines))}`);
    // Registrations do not pile up: the first two environments are dealt with.
    const environments = (name, keep = () => true) =>
        program.calls.filter((call) => call.call === name && keep(call)).map((call) => call.environment);
    assert.deepEqual(environments('add_BrowserProcessExited'), [1, 2, 3]);
    assert.deepEqual(environments('remove_BrowserProcessExited', (call) => call.removed).sort(), [1, 2]);
    assert.equal(await program.close(), 0);
});

test('the fallback page goes on healing when the engine\u2019s error page commits before its reload', { timeout: 120000 }, async (t) => {
    answerWith(503);
    // Probes 5, 15 and 35 s after the page shows: time enough for the crash before the player answers.
    const program = await startWithPlayer(t, { ZKM_REPROBE_FIRST_SECONDS: '5' });
    assert.equal((await program.firstNavigation(30000)).call, 'NavigateToString');
    await program.pageReady(30000);
    await program.crashRenderer({ errorPage: true });
    await nthCall(program, 'NavigateToString', 2);
    // The reload has committed, and the program has seen it.
    await program.pageReady(30000);
    await program.handledSoFar();
    answerWith(200);
    const navigation = await program.waitForCall('Navigate', 60000);
    assert.equal(navigation.uri, settings.playerUrl);
    await playerShown(program);
    assert.equal(await program.close(), 0);
});
