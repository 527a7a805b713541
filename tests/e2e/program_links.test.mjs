// The real program under Wine with the stand-in engine and real Chromium: the fallback page's retry link,
// the bridge function through the real host side and opener, every kind of link click ending (or not)
// in a recorded rundll32.exe command line, and a hostile page posting thousands of malformed messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { outsideOrigin } from './lib/chromium.mjs';
import { echoedBack, startProgram } from './lib/harness.mjs';
import { linkPage } from './lib/link_page.mjs';
import { mangled } from './lib/mangle.mjs';
import { linesOf, mostLines } from './lib/page_lines.mjs';
import { PageHost } from './lib/page_host.mjs';

let program;
let page;
let origin;
let prefix;
const handOff = (url) => `rundll32.exe url.dll,FileProtocolHandler ${url}`;
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

before(async () => {
    program = await startProgram(null);
    ({ playerOrigin: origin, playerPathPrefix: prefix } = program.settings);
    program.pages[prefix] = linkPage(origin, prefix, outsideOrigin);
    program.pages[`${prefix}next.html`] = '<!doctype html><title>next</title>';
    page = await program.ensurePage();
    // The player host of the test build never resolves: the probe fails and the fallback page shows.
    await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
});

after(async () => {
    const status = await program?.close();
    assert.equal(status, 0);
});

// Waits until every message the page posted so far has been answered (its echo came back).
async function settled() {
    await echoedBack(page, `mark ${Math.random()}`);
}

async function freshPlayer() {
    await page.goto(program.settings.playerUrl);
    await page.evaluate(() => { window.sameDocument = true; });
}

test("the fallback page's retry link loads the player inside the window", async () => {
    await Promise.all([
        page.waitForURL(program.settings.playerUrl),
        page.click(`a[href="${program.settings.playerUrl}"]`),
    ]);
    await settled();
    assert.deepEqual(program.handOffs(), []);
});

test('a bridge call is numbered from 1, echoed once, fulfilled with null and handed to the URL handler', async () => {
    await freshPlayer();
    const result = await page.evaluate(async () => {
        const echoes = [];
        window.chrome.webview.addEventListener('message', (e) => echoes.push(e.data));
        const started = performance.now();
        const value = await zorvekOpenExternal('https://outside.example/a b?q=1#f');
        const roundTrip = performance.now() - started;
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { value, echoes, registry: Object.entries(window._rpc), has1: 1 in window._rpc, roundTrip };
    });
    assert.equal(result.value, null);
    assert.deepEqual(result.echoes, ['{"id":1,"method":"zorvekOpenExternal","params":["https://outside.example/a b?q=1#f"]}']);
    assert.deepEqual(result.registry, [['1', undefined], ['nextSeq', 2]].map(([k, v]) => [k, v]));
    assert.equal(result.has1, true);
    assert.deepEqual(await program.handOffsReaching(1), [handOff('https://outside.example/a%20b?q=1#f')]);
    // Measured, not asserted: the page's call until its promise is fulfilled, the hand-off included.
    console.log(`one bridge call, page to settle: ${result.roundTrip.toFixed(1)} ms`);
});

test('refused calls reject with the texts of the program and start nothing', async () => {
    await freshPlayer();
    const before = program.handOffs().length;
    const outcomes = await page.evaluate(async () => {
        const settle = (p) => p.then((v) => ['fulfilled', v], (r) => ['rejected', r]);
        const three = [];
        const order = [];
        for (const [i, u] of ['http://a.example/', 'ftp://a.example/', 'https://user@a.example/'].entries()) {
            three.push(zorvekOpenExternal(u).catch(() => order.push(i)));
        }
        const outcomes = await Promise.all([
            settle(zorvekOpenExternal()),
            settle(zorvekOpenExternal('https://a.example/', 'https://b.example/')),
            settle(zorvekOpenExternal(undefined)),
            settle(zorvekOpenExternal(null)),
            settle(zorvekOpenExternal('http://outside.example/')),
            settle(zorvekOpenExternal(42)),
        ]);
        await Promise.all(three);
        return { outcomes, order, ids: Object.keys(window._rpc) };
    });
    assert.deepEqual(outcomes.outcomes.slice(0, 5), [
        ['rejected', 'function arguments mismatch'],
        ['rejected', 'function arguments mismatch'],
        ['rejected', 'Adresse HTTPS invalide'],
        ['rejected', 'Adresse HTTPS invalide'],
        ['rejected', 'Adresse HTTPS invalide'],
    ]);
    assert.equal(outcomes.outcomes[5][0], 'rejected');
    assert.match(outcomes.outcomes[5][1], /must be string, but is number/);
    assert.deepEqual(outcomes.order, [0, 1, 2]);
    assert.equal(outcomes.ids.length, 10); // nine calls and nextSeq
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(program.handOffs().length, before);
});

test('numbering starts again at 1 after a reload', async () => {
    await freshPlayer();
    await page.evaluate(() => zorvekOpenExternal('http://a.example/').catch(() => {}));
    await page.reload();
    const echo = await page.evaluate(() => new Promise((resolve) => {
        window.chrome.webview.addEventListener('message', (e) => resolve(e.data));
        zorvekOpenExternal('http://b.example/').catch(() => {});
    }));
    assert.equal(echo, '{"id":1,"method":"zorvekOpenExternal","params":["http://b.example/"]}');
});

test('a page that replaces _rpc or window.external is left without answers', async () => {
    await freshPlayer();
    const before = program.handOffs().length;
    const state = await page.evaluate(async () => {
        const kept = window._rpc;
        window._rpc = {};
        let settledCall = false;
        zorvekOpenExternal('https://outside.example/replaced').then(() => { settledCall = true; });
        await new Promise((resolve) => setTimeout(resolve, 1000));
        window.external = {};
        let threw = false;
        try {
            zorvekOpenExternal('https://outside.example/never');
        } catch {
            threw = true;
        }
        return { settledCall, entry: typeof kept[1], threw };
    });
    assert.deepEqual(state, { settledCall: false, entry: 'object', threw: true });
    // The call still reached the program, which handed the address over.
    assert.deepEqual((await program.handOffsReaching(before + 1)).slice(before), [handOff('https://outside.example/replaced')]);
});

test('link clicks: outgoing and _blank links reach the URL handler, the rest stays in the window or is dropped', { timeout: 90000 }, async () => {
    await freshPlayer();
    const before = program.handOffs().length;
    const clicks = [
        ['#internal-blank', `${origin}${prefix}next.html`],
        ['#external', `${outsideOrigin}/page?q=1#f`],
        ['#external-blank', `${outsideOrigin}/blank`],
        ['#img', `${outsideOrigin}/image`],
        ['#top', `${outsideOrigin}/top`],
        ['#self', `${outsideOrigin}/self`],
        ['#upper-blank', `${outsideOrigin}/upper`],
        ['#no-slash', `${origin}${prefix.slice(0, -1)}`],
        // Cancelled and refused by the opener: nothing starts.
        ['#userinfo', null], ['#http-player', null], ['#mailto', null], ['#javascript', null], ['#data', null],
        ['#blob', null], ['#file', null], ['#tel', null],
        // Not links with an address: left alone.
        ['#nohref', null], ['#outside', null],
    ];
    // A second apart, as a person clicks: hand-offs are limited to a burst, then one a second.
    for (const [selector] of clicks) {
        await page.click(selector, { modifiers: selector === '#external' ? ['Control'] : [] });
        await pause(1100);
    }
    await page.focus('#external-blank');
    await page.keyboard.press('Enter');
    await pause(1100);
    // A middle click raises no click event: the engine's new window request carries it to the browser.
    await page.click('#external', { button: 'middle' });
    await settled();
    const expected = clicks.filter(([, url]) => url).map(([, url]) => handOff(url));
    expected.push(handOff(`${outsideOrigin}/blank`), handOff(`${outsideOrigin}/page?q=1#f`));
    await program.handOffsReaching(before + expected.length);
    await new Promise((resolve) => setTimeout(resolve, 500));
    // Each handler runs on its own without being waited for: their records may come in any order.
    assert.deepEqual(program.handOffs().slice(before).sort(), expected.sort());
    assert.deepEqual(await page.evaluate(() => [window.sameDocument, window.ran, window.onclickRan]), [true, undefined, true]);
    assert.equal(program.context.pages().filter((p) => !p.isClosed()).length >= 1, true);
});

test('internal links, areas, shadow trees and hidden clicks navigate inside the window', async () => {
    const cases = [
        ['#internal', `${origin}${prefix}next.html?x=1#y`, null],
        ['#map-image', `${outsideOrigin}/area`, { position: { x: 5, y: 5 } }],
        ['#shadow-link', `${outsideOrigin}/shadow`, null],
    ];
    const before = program.handOffs().length;
    for (const [selector, url, options] of cases) {
        await freshPlayer();
        await Promise.all([page.waitForURL(url), page.click(selector, options ?? {})]);
    }
    await freshPlayer();
    await page.evaluate(() => window.addEventListener('click', (e) => e.stopPropagation(), true));
    await Promise.all([page.waitForURL(`${outsideOrigin}/page?q=1#f`), page.click('#external')]);
    await freshPlayer();
    await settled();
    assert.equal(program.handOffs().length, before);
});

test('a hostile page: thousands of malformed messages, each undecodable one reported or counted, every call settled once', { timeout: 300000 }, async () => {
    await freshPlayer();
    const started = Date.now();
    const host = new PageHost();
    // Random mangling of a few seeds, plus the shapes a page can send that are not requests.
    const seeds = [
        '{"id":1,"method":"zorvekOpenExternal","params":["http://a.example/"]}',
        '{"ID":-9223372036854775808,"PARAMS":[[{"a":null}],1e308,"\\ud800"],"method":"x"}',
        '[{"id":{}},"\\u0000",true,false,null]',
    ];
    const pieces = ['[', '{', '"', '\\', ':', ',', '0', 'e', '\ud800', '\udfff', '\u0000', '}', ']'];
    const texts = mangled(seeds, pieces, 3000, 20261216);
    texts.push('{"id":99999999999999999999}', '{"id":1.5}', '['.repeat(100000), `{"method":"${'x'.repeat(1 << 20)}`);
    texts.push(`{"id":7,"method":"zorvekOpenExternal","params":["http://${'y'.repeat(1 << 20)}"]}`);
    let undecodable = 0;
    for (const text of texts) {
        if ((await host.answer(text)).diagnostic) undecodable++;
    }
    host.close();
    const nonStrings = [{ id: 1 }, 42, null, [1, 2], true];
    const diagnosticsBefore = program.diagnostics().length;

    const result = await page.evaluate(async ({ texts, nonStrings }) => {
        for (const text of texts) window.external.invoke(text);
        for (const value of nonStrings) window.chrome.webview.postMessage(value);
        // Well-formed calls among the noise: each must settle exactly once.
        let settles = 0;
        const calls = [];
        for (let i = 0; i < 200; i++) {
            calls.push(zorvekOpenExternal(`http://a.example/${i}`).then(() => settles++, () => settles++));
        }
        await Promise.all(calls);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return { settles, pending: Object.values(window._rpc).filter((v) => v !== undefined && typeof v === 'object').length };
    }, { texts, nonStrings });
    assert.equal(result.settles, 200);
    assert.equal(result.pending, 0);
    await settled();
    // Each undecodable message (the mark that settled() posts included) is a line, or part of the count
    // written once the minute of its lines is over.
    const expected = undecodable + nonStrings.length + 1;
    const reported = () => program.diagnostics().slice(diagnosticsBefore);
    const deadline = Date.now() + 150000;
    while (linesOf(reported(), 'invalidRequest').accounted < expected && Date.now() < deadline) await pause(500);
    const invalid = linesOf(reported(), 'invalidRequest');
    assert.equal(invalid.accounted, expected);
    assert.equal(reported().length, invalid.written.length + invalid.counts.length, 'only invalid requests reported');
    // The minute under way when the test began may have written lines before it: one minute more.
    const seconds = (Date.now() - started) / 1000 + 60;
    assert.ok(invalid.written.length + invalid.counts.length <= mostLines(seconds), `${invalid.written.length} lines written`);
    // Still answering: one more call goes through.
    assert.equal(await page.evaluate(() => zorvekOpenExternal('http://a.example/').catch((e) => e)), 'Adresse HTTPS invalide');
});

test('a navigation that brings no new document (a 204 answer, a download) keeps the page and answers its calls', async () => {
    await freshPlayer();
    await program.route(`${origin}${prefix}nothing`, (route) => route.fulfill({ status: 204 }));
    await program.route(`${origin}${prefix}file.bin`, (route) =>
        route.fulfill({ status: 200, headers: { 'Content-Disposition': 'attachment; filename="file.bin"' }, body: 'data' }),
    );
    for (const target of ['nothing', 'file.bin']) {
        // Refused addresses: answered, and nothing reaches the URL handler.
        const outcomes = await page.evaluate(async (href) => {
            const before = zorvekOpenExternal('http://a.example/before').catch((e) => e);
            location.href = href;
            await new Promise((resolve) => setTimeout(resolve, 1000));
            const after = zorvekOpenExternal('http://a.example/after').catch((e) => e);
            return [await before, await after, window.sameDocument];
        }, target);
        assert.deepEqual(outcomes, ['Adresse HTTPS invalide', 'Adresse HTTPS invalide', true], target);
    }
});
