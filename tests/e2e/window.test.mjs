// The main window end to end: the real program under Wine, the stand-in engine, and Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PermissionKind, PermissionState, settings, startProgram, ui } from './lib/harness.mjs';

const caption = 'ZORVEK KALMIRO MUSIC';
const title = 'ZORVEK KALMIRO MUSIC \u00b7 1.0.1';
const windowFailureNotice =
    'Impossible d\u2019ouvrir le lecteur. V\u00e9rifiez WebView2 puis relancez l\u2019application.';
const startupFailureNotice =
    'Le lecteur n\u2019a pas pu d\u00e9marrer. V\u00e9rifiez Microsoft Edge WebView2 et relancez ZORVEK KALMIRO MUSIC.';

const playerPage = '<!doctype html><title>player</title><p id="player">player</p>';

async function servePlayer(program) {
    await program.route(settings.playerUrl, (route) =>
        route.fulfill({ status: 200, contentType: 'text/html', body: playerPage }),
    );
}

test('the window opens centred with its start-up caption, then takes its title and minimum size', { timeout: 60000 }, async (t) => {
    const program = await startProgram(t, { env: { ZKM_ENGINE_DELAY: '5000' } });
    const starting = await ui('window');
    assert.ok(starting.ok, 'the main window is on screen while the engine starts');
    assert.equal(starting.title, caption);
    assert.deepEqual([starting.left, starting.top, starting.right, starting.bottom], [277, 115, 1643, 965]);
    assert.equal(starting.visible, true);

    await program.firstNavigation();
    const ready = await ui('window');
    assert.equal(ready.title, title);
    assert.deepEqual([ready.minTrackWidth, ready.minTrackHeight], [900, 640]);

    // The web view covers the client area once the engine is ready, and follows it.
    const bounds = program.calls.filter((call) => call.call === 'put_Bounds').pop();
    assert.deepEqual([bounds.right - bounds.left, bounds.bottom - bounds.top], [ready.clientWidth, ready.clientHeight]);

    const shrunk = await ui('resize', 500, 300);
    assert.deepEqual([shrunk.right - shrunk.left, shrunk.bottom - shrunk.top], [900, 640]);
    const followed = await program.waitForCall(
        (call) => call.call === 'put_Bounds' && call.right - call.left === shrunk.clientWidth,
    );
    assert.equal(followed.bottom - followed.top, shrunk.clientHeight);

    const grown = await ui('resize', 1000, 700);
    assert.deepEqual([grown.right - grown.left, grown.bottom - grown.top], [1000, 700]);

    await ui('close');
    assert.deepEqual(await program.waitForExit(), { code: 0, signal: null });
});

test('the engine is set up before the first page, which Chromium shows', { timeout: 60000 }, async (t) => {
    const program = await startProgram(t);
    await servePlayer(program);
    const page = await program.pageReady();
    // Under test the player host never answers the probe: the fallback page comes as an HTML string,
    // and its retry link loads the player URL in the same page.
    assert.equal(program.callNames().includes('NavigateToString'), true);
    assert.equal(await page.textContent('h1'), caption);
    await Promise.all([page.waitForURL(settings.playerUrl), page.click('a')]);
    assert.equal(await page.textContent('#player'), 'player');

    const names = program.callNames();
    // Developer mode off: context menus first, then the developer tools, both switched off.
    const settingsCalls = program.calls.filter((call) => call.call?.startsWith('put_Are'));
    assert.deepEqual(
        settingsCalls.map((call) => [call.call, call.value]),
        [
            ['put_AreDefaultContextMenusEnabled', false],
            ['put_AreDevToolsEnabled', false],
        ],
    );
    for (const subscription of [
        'add_WebMessageReceived',
        'add_PermissionRequested',
        'add_NewWindowRequested',
        'add_WebResourceRequested',
        'add_NavigationCompleted',
        'add_AcceleratorKeyPressed',
    ]) {
        assert.ok(names.includes(subscription), `${subscription} is subscribed`);
    }
    assert.ok(names.indexOf('put_AreDevToolsEnabled') < names.indexOf('NavigateToString'));
    const created = await program.waitForCall('CreateCoreWebView2EnvironmentWithOptions');
    assert.equal(created.browserExecutableFolder, null);
    assert.match(created.userDataFolder, /ZORVEK-KALMIRO-MUSIC\\WebView2$/);
    assert.equal(program.calls.some((call) => call.call === 'AddWebResourceRequestedFilter'), false);

    await ui('close');
    assert.equal((await program.waitForExit()).code, 0);
});

test('a clipboard read is denied and a camera request left to the engine', { timeout: 60000 }, async (t) => {
    const program = await startProgram(t);
    await program.firstNavigation();
    assert.equal(await program.requestPermission(PermissionKind.clipboardRead), PermissionState.deny);
    assert.equal(await program.requestPermission(PermissionKind.camera), PermissionState.default);
    await ui('close');
    assert.equal((await program.waitForExit()).code, 0);
});

const engineFailures = [
    {
        name: 'the environment completes with a failure',
        env: { ZKM_ENGINE_ENVIRONMENT: '80004005' },
        diagnostic: /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Creating environment failed with 80004005$/,
    },
    {
        name: 'the controller completes with a failure',
        env: { ZKM_ENGINE_CONTROLLER: '8007000e' },
        diagnostic: /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Creating controller failed with 8007000e$/,
    },
    {
        name: 'the settings cannot be obtained',
        env: { ZKM_ENGINE_SETTINGS: 'get:80070005' },
        diagnostic: /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Getting the engine settings failed with 80070005$/,
    },
    {
        name: 'a setting cannot be changed',
        env: { ZKM_ENGINE_SETTINGS: 'put:80004005' },
        diagnostic: /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Setting AreDefaultContextMenusEnabled failed with 80004005$/,
    },
];

for (const failure of engineFailures) {
    test(`${failure.name}: status 1 after a diagnostic line, no notice`, { timeout: 60000 }, async (t) => {
        const program = await startProgram(t, { env: failure.env });
        assert.deepEqual(await program.waitForExit(), { code: 1, signal: null });
        const lines = program.diagnosticLines();
        assert.equal(lines.length, 1);
        assert.match(lines[0], failure.diagnostic);
        assert.equal(program.callNames().some((name) => name.startsWith('Navigate')), false);
    });
}

test('a refused environment request leaves the window failure notice, then status 0', { timeout: 60000 }, async (t) => {
    const program = await startProgram(t, { env: { ZKM_ENGINE_CREATE: '80070005' } });
    const notice = await ui('dialog', caption);
    assert.equal(notice.text, windowFailureNotice);
    assert.deepEqual(
        program.diagnosticLines().map((line) => line.slice(20)),
        ['Result: 80070005'],
    );
    await ui('press', caption, 1);
    assert.deepEqual(await program.waitForExit(), { code: 0, signal: null });
});

test('closing the window while the engine starts gives the start-up failure notice, then status 0', { timeout: 60000 }, async (t) => {
    // The engine stays pending far longer than the close takes, even on a loaded machine.
    const program = await startProgram(t, { env: { ZKM_ENGINE_DELAY: '30000' } });
    await program.waitForCall('CreateCoreWebView2EnvironmentWithOptions');
    assert.ok((await ui('close')).ok, 'the main window was found and closed');
    const notice = await ui('dialog', caption);
    assert.equal(notice.text, startupFailureNotice);
    await ui('press', caption, 1);
    assert.deepEqual(await program.waitForExit(), { code: 0, signal: null });
    assert.equal(program.callNames().includes('CreateCoreWebView2Controller'), false);
});

test('a second instance starts too', { timeout: 60000 }, async (t) => {
    const first = await startProgram(t);
    await first.firstNavigation();
    const second = await startProgram(t);
    await second.firstNavigation();
    assert.equal(first.exitStatus, undefined);
    assert.equal(second.exitStatus, undefined);
});
