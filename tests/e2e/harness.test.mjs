// The driver's own mapping of engine calls onto Chromium, with the test playing the engine's side of
// the relay: new documents, document-creation scripts (from their confirmation on), scripts run on
// request and web messages, the ids that name each navigation, and the background colour the engine
// shows; and the program's status as Windows gives it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { test } from 'node:test';

import { settings, startProgram, ui } from './lib/harness.mjs';

// The engine's side of the relay: sends calls, waits for the driver's events.
async function engineOn(t, port) {
    const socket = net.connect(port, '127.0.0.1');
    t.after(() => socket.destroy());
    await new Promise((resolve) => socket.once('connect', resolve));
    socket.setEncoding('utf8');
    const events = [];
    const waiters = [];
    let pending = '';
    socket.on('data', (chunk) => {
        pending += chunk;
        let end;
        while ((end = pending.indexOf('\n')) >= 0) {
            events.push(JSON.parse(pending.slice(0, end)));
            pending = pending.slice(end + 1);
        }
        for (const waiter of [...waiters]) waiter();
    });
    return {
        call: (message) => socket.write(JSON.stringify(message) + '\n'),
        next: (matches) =>
            new Promise((resolve) => {
                const check = () => {
                    const index = events.findIndex(matches);
                    if (index < 0) return;
                    waiters.splice(waiters.indexOf(check), 1);
                    resolve(events.splice(index, 1)[0]);
                };
                waiters.push(check);
                check();
            }),
    };
}

test('the page follows the engine: documents, scripts and messages', { timeout: 60000 }, async (t) => {
    const session = await startProgram(t, { program: false });
    const engine = await engineOn(t, session.port);
    const completed = (id) => engine.next((event) => event.event === 'navigationCompleted' && event.navigationId === id);
    const script = async (id, source) => {
        engine.call({ call: 'ExecuteScript', id, script: source });
        return (await engine.next((event) => event.event === 'scriptResult' && event.id === id)).json;
    };

    engine.call({
        call: 'AddScriptToExecuteOnDocumentCreated',
        id: '1',
        script: `window.runs = (window.runs ?? 0) + 1;
                 window.chrome.webview.addEventListener('message', (event) =>
                     window.chrome.webview.postMessage({ echo: event.data }));`,
    });
    engine.call({
        call: 'NavigateToString',
        navigationId: 1,
        html: '<script>window.chrome.webview.postMessage("runs " + window.runs)</script>',
    });
    const fromPage = await engine.next((event) => event.event === 'webMessage');
    assert.equal(fromPage.text, 'runs 1', 'the document-creation script ran before the page script');
    assert.equal(fromPage.json, '"runs 1"');
    assert.equal((await completed(1)).success, true);

    // Each HTML string is a new document: the creation script runs again, once.
    engine.call({ call: 'NavigateToString', navigationId: 2, html: '<p>second</p>' });
    await completed(2);
    assert.equal(await script(1, 'window.runs'), '1');
    assert.equal(await script(2, 'document.body.textContent'), '"second"');
    assert.equal(await script(3, 'undefined'), 'null');
    assert.equal(await script(4, 'throw new Error("x")'), 'null');

    // A string posted to the page arrives as a message event; an object posted back is JSON only.
    engine.call({ call: 'PostWebMessageAsString', text: 'ping' });
    const echo = await engine.next((event) => event.event === 'webMessage');
    assert.equal(echo.json, '{"echo":"ping"}');
    assert.equal(echo.text, undefined);
    engine.call({ call: 'PostWebMessageAsJson', json: '{"n":1}' });
    assert.equal((await engine.next((event) => event.event === 'webMessage')).json, '{"echo":{"n":1}}');

    // Pages never reach the network: an address no test answers fails to load.
    engine.call({ call: 'Navigate', navigationId: 3, uri: 'https://example.com/' });
    assert.equal((await completed(3)).success, false);
});

test('each navigation is named from its start to its commit: the program\u2019s by its id, the page\u2019s by a key', { timeout: 60000 }, async (t) => {
    // The redirect's second request is not the test's to answer: it fails here, without a name lookup.
    const session = await startProgram(t, {
        program: false,
        pages: { '/a': '<p>a</p>' },
        browserArgs: ['--host-resolver-rules=MAP * ~NOTFOUND'],
    });
    await session.route('**/moved', (route) => route.fulfill({ status: 302, headers: { location: `${settings.playerOrigin}/b` } }));
    const engine = await engineOn(t, session.port);
    const next = (kind, name) =>
        engine.next((event) => event.event === kind && Object.entries(name).every(([key, value]) => event[key] === value));

    const html = '<p>\u00e9t\u00e9</p>';
    engine.call({ call: 'NavigateToString', navigationId: 1, html });
    const string = await next('navigationStarting', { navigationId: 1 });
    assert.equal(string.uri, 'data:text/html;charset=utf-8;base64,' + Buffer.from(html).toString('base64'));
    await next('contentLoading', { navigationId: 1, errorPage: false });
    await next('navigationCompleted', { navigationId: 1 });

    // The page goes elsewhere by itself: a key of the driver's names that navigation throughout.
    engine.call({ call: 'ExecuteScript', id: 1, script: `location.href = "${settings.playerOrigin}/a"` });
    const own = await next('navigationStarting', { uri: `${settings.playerOrigin}/a` });
    assert.equal(own.navigationId, undefined);
    assert.ok(Number.isInteger(own.navigationKey));
    await next('contentLoading', { navigationKey: own.navigationKey, errorPage: false });

    // A redirect, and the error page that ends it, keep the program's id.
    engine.call({ call: 'Navigate', navigationId: 2, uri: `${settings.playerOrigin}/moved` });
    const moved = await next('navigationStarting', { navigationId: 2, redirected: false });
    assert.equal(moved.uri, `${settings.playerOrigin}/moved`);
    const redirect = await next('navigationStarting', { navigationId: 2, redirected: true });
    assert.equal(redirect.uri, `${settings.playerOrigin}/b`);
    await next('contentLoading', { navigationId: 2, errorPage: true });
});

// The colour of the page's top left pixel, as Chromium paints it.
async function cornerColour(page) {
    const png = await page.screenshot({ clip: { x: 0, y: 0, width: 1, height: 1 } });
    return [...execFileSync('/usr/bin/convert', ['png:-', '-depth', '8', 'rgb:-'], { input: png })];
}

test('a document script applies to the documents created once the engine has confirmed it', { timeout: 60000 }, async (t) => {
    const session = await startProgram(t, { program: false });
    const engine = await engineOn(t, session.port);
    const completed = (id) => engine.next((event) => event.event === 'navigationCompleted' && event.navigationId === id);
    const script = async (id, source) => {
        engine.call({ call: 'ExecuteScript', id, script: source });
        return (await engine.next((event) => event.event === 'scriptResult' && event.id === id)).json;
    };
    const counting = 'window.runs = (window.runs ?? 0) + 1;';

    // Confirmed later: a document created meanwhile runs without it.
    engine.call({ call: 'AddScriptToExecuteOnDocumentCreated', id: '1', script: counting, pending: true });
    engine.call({ call: 'NavigateToString', navigationId: 1, html: '<p>before</p>' });
    await completed(1);
    assert.equal(await script(1, 'window.runs ?? 0'), '0', 'the script ran before its confirmation');
    engine.call({ engine: 'scriptAdded', id: '1', script: counting });
    engine.call({ call: 'NavigateToString', navigationId: 2, html: '<p>after</p>' });
    await completed(2);
    assert.equal(await script(2, 'window.runs ?? 0'), '1');

    // Never confirmed (a failed confirmation): never in any document.
    engine.call({ call: 'AddScriptToExecuteOnDocumentCreated', id: '2', script: 'window.failed = true;', pending: true });
    engine.call({ call: 'NavigateToString', navigationId: 3, html: '<p>third</p>' });
    await completed(3);
    assert.equal(await script(3, 'window.failed ?? false'), 'false');
    assert.equal(await script(4, 'window.runs'), '1');
});

test('the background colour shows behind the page from when the engine shows it, Chromium\u2019s white before', { timeout: 60000 }, async (t) => {
    const session = await startProgram(t, { program: false });
    const engine = await engineOn(t, session.port);
    const completed = (id) => engine.next((event) => event.event === 'navigationCompleted' && event.navigationId === id);
    const dark = { a: 255, r: 32, g: 33, b: 36 };

    // The call alone, not yet taken by the engine, changes nothing.
    engine.call({ call: 'put_DefaultBackgroundColor', ...dark });
    engine.call({ call: 'NavigateToString', navigationId: 1, html: '<p></p>' });
    await completed(1);
    assert.deepEqual(await cornerColour(session.page), [255, 255, 255]);

    engine.call({ engine: 'background', ...dark });
    engine.call({ call: 'NavigateToString', navigationId: 2, html: '<p></p>' });
    await completed(2);
    assert.deepEqual(await cornerColour(session.page), [32, 33, 36]);
});

test('the program\u2019s status is the exit code Windows gives, and a stopped session leaves no program behind', { timeout: 90000 }, async (t) => {
    const failing = await startProgram(t, { env: { ZKM_ENGINE_ENVIRONMENT: '80004005' } });
    const status = await failing.waitForExit(30000);
    assert.deepEqual(status, { code: 1, signal: null });
    assert.equal(readFileSync(failing.statusFile, 'utf8').trim(), '1', 'read through the launcher');

    // Killing the launcher ends the program it holds.
    const running = await startProgram(t);
    await running.firstNavigation(30000);
    assert.equal((await ui('window')).ok, true);
    await running.stop();
    assert.equal((await ui('window', 2000)).ok, false, 'the program outlived its session');
});
