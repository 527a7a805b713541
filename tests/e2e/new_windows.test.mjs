// New windows, frames, the page boundary and the hand-off limit, end to end: the real program under Wine,
// the stand-in engine and Chromium. Every way a page asks for a new window ends in the engine's
// NewWindowRequested, which the program answers as handled without a window: an https address that a
// user's action asked for goes to the URL handler, anything else is dropped. Links inside same-origin and
// cross-origin frames open in the browser like the top document's; timers never open anything. Only the
// player's documents and the built-in page may call the bridge. A page calling the opener in a loop gets
// a burst through, then refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { outsideOrigin } from './lib/chromium.mjs';
import { startProgram } from './lib/harness.mjs';

const frameOrigin = 'https://frames.example';
const tooMany = 'Ouvertures trop rapproch\u00e9es';
const handOff = (url) => `rundll32.exe url.dll,FileProtocolHandler ${url}`;
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

let program;
let page;
let origin;
let prefix;

// Hand-offs are limited to a burst, then one a second: the cases below are spaced the way a person
// clicks, and each starts from a full burst.
const rested = () => pause(5500);

before(async () => {
    program = await startProgram(null);
    ({ playerOrigin: origin, playerPathPrefix: prefix } = program.settings);
    const frameLink = (where) => `<!doctype html><title>frame</title>
<a id="out" href="${outsideOrigin}/from-${where}-frame">outgoing</a>
<a id="blank" target="_blank" href="${origin}${prefix}next.html?from=${where}">internal _blank</a>
<a id="in" href="${origin}${prefix}next.html?in=${where}">internal</a>`;
    program.pages[`${prefix}windows.html`] = `<!doctype html><title>windows</title>
<a id="internal" href="${prefix}next.html?plain">internal</a>
<a id="upper-blank" target="_BLANK" href="${prefix}next.html?upper">_BLANK</a>
<a id="named" target="elsewhere" href="${prefix}next.html?named">named target</a>
<form id="form" target="_blank" action="${prefix}next.html"><input name="q" value="form"></form>
<form id="named-form" target="another" method="get" action="${outsideOrigin}/search"><input name="q" value="x y"></form>`;
    program.pages[`${prefix}base.html`] = `<!doctype html><title>base</title><base target="_blank">
<a id="internal" href="${prefix}next.html?base">internal under a base target</a>`;
    program.pages[`${prefix}next.html`] = '<!doctype html><title>next</title>';
    program.pages[`${prefix}frame.html`] = frameLink('same');
    program.pages[`${prefix}frames.html`] = `<!doctype html><title>frames</title>
<iframe id="same" src="${prefix}frame.html"></iframe>
<iframe id="cross" src="${frameOrigin}/frame.html"></iframe>`;
    // Three tabs asked for by a timer, as an advertisement's frame might.
    const timer = (where) => `<script>let n = 0; setTimeout(() => { const t = setInterval(() => {
    window.open('${outsideOrigin}/timer-${where}-' + ++n); if (n === 3) clearInterval(t); }, 300); }, 500);</script>`;
    program.pages[`${prefix}timer.html`] = `<!doctype html><title>timer</title>${timer('same')}`;
    program.pages[`${prefix}timers.html`] = `<!doctype html><title>timers</title>${timer('top')}
<iframe src="${prefix}timer.html"></iframe><iframe src="${frameOrigin}/timer.html"></iframe>`;
    await program.route(`${frameOrigin}/**`, (route) =>
        route.fulfill({
            contentType: 'text/html; charset=utf-8',
            body: route.request().url().endsWith('/timer.html') ? `<!doctype html>${timer('cross')}` : frameLink('cross'),
        }),
    );
    page = await program.ensurePage();
    // The player host of the test build never resolves: the probe fails and the fallback page shows.
    await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
});

after(async () => {
    const status = await program?.close();
    assert.equal(status, 0);
});

async function until(condition, what, milliseconds = 15000) {
    const deadline = Date.now() + milliseconds;
    while (!condition()) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await pause(50);
    }
}

// Runs each action a second apart, then waits until the program has answered `count` new window
// requests in all and the URL handler has recorded `handOffs` more hand-offs.
async function asking(actions, count, handOffs) {
    const before = program.handOffs().length;
    for (const action of actions) {
        await action();
        await pause(1100);
    }
    const requests = await program.newWindowsAnswered(count);
    await program.handOffsReaching(before + handOffs);
    await pause(500);
    return { requests, handedOff: program.handOffs().slice(before) };
}

test('the built-in page may call the bridge; a document of another site gets no answer and opens nothing', { timeout: 60000 }, async () => {
    // The window shows the built-in page, loaded from a string.
    const before = program.handOffs().length;
    assert.equal(await page.evaluate(() => zorvekOpenExternal('https://outside.example/from-built-in-page')), null);
    assert.deepEqual((await program.handOffsReaching(before + 1)).slice(before), [handOff('https://outside.example/from-built-in-page')]);

    // A page of another site in the window (a link the player followed, a frame that took over the top).
    await page.goto(`${outsideOrigin}/elsewhere`);
    await page.evaluate(() => {
        window.answers = [];
        window.chrome.webview.addEventListener('message', (e) => window.answers.push(['echo', e.data]));
        zorvekOpenExternal('https://outside.example/from-elsewhere').then(
            (value) => window.answers.push(['fulfilled', value]),
            (reason) => window.answers.push(['rejected', reason]),
        );
    });
    const line = "web message refused: its document is not the program's (https://outside.example/elsewhere)";
    await until(() => program.diagnostics().includes(line), 'the refusal');
    await pause(1000);
    assert.deepEqual(await page.evaluate(() => window.answers), []);
    assert.equal(program.handOffs().length, before + 1);
    await rested();
});

test('timers of a page and of its frames asking for new windows open nothing', { timeout: 60000 }, async () => {
    const before = program.handOffs().length;
    const first = program.newWindows.length;
    await page.goto(`${origin}${prefix}timers.html`);
    const requests = (await program.newWindowsAnswered(first + 9, 20000)).slice(first);
    const expected = ['top', 'same', 'cross'].flatMap((where) => [1, 2, 3].map((n) => `${outsideOrigin}/timer-${where}-${n}`));
    assert.deepEqual(requests.map((request) => request.uri).sort(), expected.sort());
    for (const request of requests) {
        assert.deepEqual([request.userInitiated, request.answer.handled, request.answer.newWindow], [false, true, false], request.uri);
    }
    await pause(1000);
    assert.deepEqual(program.handOffs().slice(before), []);
    const refused = program.diagnostics().filter((line) => line.startsWith('new window refused: no user action asked for it'));
    assert.deepEqual(refused.sort(), expected.map((uri) => `new window refused: no user action asked for it (${uri})`).sort());
});

test('every way of asking for a new window ends in the browser, never in a window of the engine', { timeout: 120000 }, async () => {
    await page.goto(`${origin}${prefix}windows.html`);
    const first = program.newWindows.length;
    const next = (query) => `${origin}${prefix}next.html?${query}`;
    const { requests, handedOff } = await asking([
        () => page.evaluate((url) => { window.open(url); }, `${outsideOrigin}/opened`),
        () => page.click('#internal', { button: 'middle' }),
        () => page.click('#internal', { modifiers: ['Shift'] }),
        () => page.click('#internal', { modifiers: ['Control'] }),
        () => page.click('#upper-blank'),
        () => page.click('#named'),
        () => page.evaluate(() => document.getElementById('form').submit()),
        () => page.evaluate(() => document.getElementById('named-form').submit()),
    ], first + 8, 8);
    const asked = requests.slice(first);
    assert.deepEqual(asked.map((request) => request.uri), [
        `${outsideOrigin}/opened`, next('plain'), next('plain'), next('plain'), next('upper'), next('named'),
        next('q=form'), `${outsideOrigin}/search?q=x+y`,
    ]);
    for (const request of asked) assert.deepEqual([request.answer.handled, request.answer.newWindow], [true, false]);
    assert.deepEqual(handedOff.sort(), asked.map((request) => handOff(request.uri)).sort());
    // The window kept its document.
    assert.equal(page.url(), `${origin}${prefix}windows.html`);

    await page.goto(`${origin}${prefix}base.html`);
    const base = await asking([() => page.click('#internal')], first + 9, 1);
    assert.equal(base.requests.at(-1).uri, next('base'));
    assert.deepEqual(base.handedOff, [handOff(next('base'))]);
    await rested();
});

test('a new window for anything but an https address is dropped', { timeout: 60000 }, async () => {
    await page.goto(`${origin}${prefix}windows.html`);
    const first = program.newWindows.length;
    const { requests, handedOff } = await asking([
        () => page.evaluate(() => { window.open('http://outside.example/plain-http'); }),
        () => page.evaluate(() => { window.open('https://user@outside.example/'); }),
    ], first + 2, 0);
    assert.deepEqual(requests.slice(first).map((request) => [request.uri, request.answer.handled, request.answer.newWindow]), [
        ['http://outside.example/plain-http', true, false],
        ['https://user@outside.example/', true, false],
    ]);
    assert.deepEqual(handedOff, []);
});

test('links inside same-origin and cross-origin frames open in the browser like the top document\'s', { timeout: 120000 }, async () => {
    await page.goto(`${origin}${prefix}frames.html`);
    const same = page.frameLocator('#same');
    const cross = page.frameLocator('#cross');
    await same.locator('#out').waitFor();
    await cross.locator('#out').waitFor();
    const first = program.newWindows.length;
    const { handedOff } = await asking([
        () => same.locator('#out').click(),
        () => cross.locator('#out').click(),
        () => same.locator('#blank').click(),
        () => cross.locator('#blank').click(),
    ], first + 4, 4);
    assert.deepEqual(handedOff.sort(), [
        handOff(`${outsideOrigin}/from-same-frame`),
        handOff(`${outsideOrigin}/from-cross-frame`),
        handOff(`${origin}${prefix}next.html?from=same`),
        handOff(`${origin}${prefix}next.html?from=cross`),
    ].sort());
    // The frames kept their documents; an internal link still opens inside its frame.
    const frames = () => page.frames().map((frame) => frame.url()).slice(1).sort();
    assert.deepEqual(frames(), [`${origin}${prefix}frame.html`, `${frameOrigin}/frame.html`].sort());
    await Promise.all([page.waitForURL(/frames\.html/), same.locator('#in').click()]);
    await pause(500);
    assert.ok(frames().includes(`${origin}${prefix}next.html?in=same`));
    await rested();
});

test('a page calling the opener in a loop gets a burst through, then refusals, and nothing more starts', { timeout: 60000 }, async () => {
    await page.goto(`${origin}${prefix}next.html`);
    const before = program.handOffs().length;
    const outcomes = await page.evaluate(async () => {
        const calls = [];
        for (let i = 0; i < 40; i++) {
            calls.push(zorvekOpenExternal(`https://outside.example/loop/${i}`).then(() => 'ok', (reason) => reason));
        }
        return Promise.all(calls);
    });
    const started = outcomes.filter((outcome) => outcome === 'ok').length;
    assert.ok(started >= 5 && started < 40, `${started} hand-offs`);
    assert.deepEqual(new Set(outcomes.filter((outcome) => outcome !== 'ok')), new Set([tooMany]));
    await program.handOffsReaching(before + started);
    await pause(1000);
    assert.equal(program.handOffs().length - before, started);
    // The first five of the loop are among those that started.
    for (let i = 0; i < 5; i++) assert.equal(outcomes[i], 'ok');
});
