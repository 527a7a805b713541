// The start-up's waits, end to end: the probe runs while the engine starts, the window answers while
// the program waits for either, and every way out of the wait ends as it should.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import path from 'node:path';

import { buildDir, settings, startProgram } from './lib/harness.mjs';
import { startPlayerServer } from './lib/player_server.mjs';
import { startStallingProxy } from './lib/stalling_proxy.mjs';

const playerPath = new URL(settings.playerUrl).pathname;
const navigations = (program) => program.calls.filter((call) => call.call === 'Navigate' || call.call === 'NavigateToString');
const delay = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

let player;
before(async () => {
    player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
});
after(() => player?.stop());

// The engine's configuring calls come first and in their order, then exactly one navigation, to the
// player, whichever of engine and probe takes longer.
for (const { name, engine, probe } of [
    { name: 'the probe outlives the engine start', engine: 200, probe: 3000 },
    { name: 'the engine start outlives the probe', engine: 3000, probe: 0 },
]) {
    test(`${name}: one navigation, to the player`, { timeout: 60000 }, async (t) => {
        player.answer = (request, response) =>
            setTimeout(() => {
                response.writeHead(200);
                response.end('player');
            }, probe);
        const program = await startProgram(t, {
            env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ZKM_ENGINE_DELAY: String(engine) },
            pages: { [playerPath]: '<!doctype html><title>player</title>' },
        });
        const first = await program.firstNavigation(40000);
        // On a failure, the program's own lines say why the probe gave up.
        const why = () => `diagnostics:\n${program.diagnostics().join('\n')}\nproxy: ${player.connects.join(' ')}; ` +
            `player: ${player.requests.map((r) => r.target).join(' ')}`;
        assert.deepEqual([first.call, first.uri], ['Navigate', settings.playerUrl], why());
        // A second navigation would have come by now.
        await delay(1000);
        assert.equal(navigations(program).length, 1);
        const names = program.callNames();
        const script = 'AddScriptToExecuteOnDocumentCreated';
        const configuring = [script, 'put_AreDefaultContextMenusEnabled', 'put_AreDevToolsEnabled', 'Navigate'];
        const order = names.filter((name) => configuring.includes(name));
        // The message transport and the Media Session notes while the window opens, the settings, the
        // bridge and the link interception, then the page.
        assert.deepEqual(order, [script, script, 'put_AreDefaultContextMenusEnabled', 'put_AreDevToolsEnabled', script, script, 'Navigate']);
        assert.equal(await program.close(), 0);
    });
}

test('a close while the probe is pending ends at once with status 0, no notice and nothing navigated', { timeout: 60000 }, async (t) => {
    const proxy = await startStallingProxy(Infinity);
    t.after(() => proxy.stop());
    const program = await startProgram(t, { env: { HTTPS_PROXY: proxy.url, NO_PROXY: '' } });
    // The engine is ready and configured: the program now waits for the probe only.
    const scriptsAdded = () => program.calls.filter((call) => call.call === 'AddScriptToExecuteOnDocumentCreated').length;
    await program.waitForCall(() => scriptsAdded() === 4, 30000);
    assert.ok(await proxy.connected(20000), 'the probe reached the proxy');
    // A notice would hold the program until answered, and close() would find no exit.
    assert.equal(await program.close(), 0);
    // The pending probe holds nothing up. A program that waited for it would end only once the probe's
    // own limit (12 s) had passed since it started, which was before it reached the proxy.
    const ended = program.exitedAt - proxy.opened[0];
    assert.ok(ended < 12000, `ended ${Math.round(ended)} ms after the probe reached the proxy`);
    assert.deepEqual(navigations(program), []);
    assert.deepEqual(program.diagnosticLines(), []);
});

// The probe never answers: it is pending whenever the engine fails.
test('an engine failure while the probe is pending ends with status 1 and only its diagnostic line', { timeout: 60000 }, async (t) => {
    const proxy = await startStallingProxy(Infinity);
    t.after(() => proxy.stop());
    const program = await startProgram(t, {
        env: { HTTPS_PROXY: proxy.url, NO_PROXY: '', ZKM_ENGINE_DELAY: '1500', ZKM_ENGINE_CONTROLLER: '8007000e' },
    });
    const status = await program.waitForExit(30000);
    assert.equal(status.code, 1);
    assert.deepEqual(program.diagnostics(), ['Creating controller failed with 8007000e']);
    assert.deepEqual(navigations(program), []);
});
