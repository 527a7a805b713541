// The real program against the stand-in engine at its strictest, beyond its defaults: document scripts
// confirmed long after they are added (a page loaded before then runs without them), and the start of a
// replacement engine failing once.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { buildDir, settings, startProgram, ui } from './lib/harness.mjs';
import { startPlayerServer } from './lib/player_server.mjs';

const caption = 'ZORVEK KALMIRO MUSIC';
const playerPath = new URL(settings.playerUrl).pathname;
const pages = { [playerPath]: '<!doctype html><title>player</title><p id="player">player</p>' };
const count = (program, name) => program.calls.filter((call) => call.call === name).length;

let player;
before(async () => {
    player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
    player.answer = (request, response) => {
        response.writeHead(200);
        response.end('player');
    };
});
after(() => player?.stop());

function startWithPlayer(t, env) {
    return startProgram(t, { env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ...env }, pages });
}

test('the first page loads only once the engine has confirmed every document script', { timeout: 90000 }, async (t) => {
    // The probe answers long before the engine is ready, so the page is loaded as soon as it is; each
    // document script is confirmed 1.5 s after it was added.
    const program = await startWithPlayer(t, { ZKM_ENGINE_DELAY: '3000', ZKM_ENGINE_SCRIPT_DELAY: '1500' });
    await program.firstNavigation(30000);
    const scripts = program.calls.filter((call) => call.call === 'AddScriptToExecuteOnDocumentCreated').length;
    const confirmed = program.calls.filter((call) => call.engine === 'scriptAdded').length;
    assert.equal(confirmed, scripts, 'the page was loaded before its scripts were confirmed');
    const page = await program.pageReady(30000);
    await page.waitForSelector('#player', { timeout: 15000 });
    assert.equal(await page.evaluate(() => typeof window.zorvekOpenExternal), 'function');
    assert.equal(await program.close(), 0);
});

test('a failed start of the replacement engine is one more recovery', { timeout: 120000 }, async (t) => {
    // The second controller of the process, the first replacement's, fails.
    const program = await startWithPlayer(t, { ZKM_ENGINE_CONTROLLER: '80004005@2' });
    const page = await program.pageReady(30000);
    await page.waitForSelector('#player', { timeout: 15000 });
    await program.crashBrowser();
    await program.waitForCall(() => count(program, 'CreateCoreWebView2Controller') >= 3, 40000);
    await program.waitForCall(() => count(program, 'Navigate') >= 2, 40000);
    assert.equal((await ui('dialog', caption, 1000)).ok, false, 'a notice shows');
    assert.equal(await program.close(), 0);
});
