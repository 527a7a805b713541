// The player available or not, end to end: the real program probes the player host (taken to a local
// HTTPS server through a CONNECT proxy given by HTTPS_PROXY), then the stand-in engine receives either
// a navigation to the configured player URL or the fallback page as an HTML string.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { buildDir, settings, startProgram } from './lib/harness.mjs';
import { startPlayerServer } from './lib/player_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const playerPath = new URL(settings.playerUrl).pathname;
const playerTarget = playerPath + new URL(settings.playerUrl).search;
const fallbackPage = () => execFileSync(path.join(root, 'build/native/tools/print_fallback_page'), [settings.playerUrl], { encoding: 'utf8' });

let player;
before(async () => {
    player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
});
after(() => player?.stop());

const answer = (status, location) => (request, response) => {
    response.writeHead(status, location ? { Location: location } : {});
    response.end(status === 200 ? 'player' : '');
};

// Where the player host sends the probe: by request target, anything else answers 404.
const cases = [
    { name: 'the player answers 200', routes: { [playerTarget]: answer(200) }, available: true },
    {
        name: 'a redirect chain ends with 200 at another address of the host',
        routes: {
            [playerTarget]: answer(302, '/moved/1'),
            '/moved/1': answer(307, `https://${settings.playerHost}/moved/2?x=1`),
            '/moved/2?x=1': answer(200),
        },
        available: true,
    },
    { name: 'the player answers 404', routes: { [playerTarget]: answer(404) }, available: false },
    { name: 'the player answers 500', routes: { [playerTarget]: answer(500) }, available: false },
    {
        name: 'a redirect chain ends with 404 at another address of the host',
        routes: { [playerTarget]: answer(301, '/gone'), '/gone': answer(404) },
        available: false,
    },
    {
        name: 'a redirect chain leaves for a host the proxy refuses',
        routes: { [playerTarget]: answer(302, 'https://elsewhere.example/player') },
        available: false,
    },
];

for (const { name, routes, available } of cases) {
    test(`${name}: ${available ? 'the window goes to the player URL' : 'the fallback page'}`, { timeout: 60000 }, async (t) => {
        player.requests.length = 0;
        player.connects.length = 0;
        player.answer = (request, response) => (routes[request.target] ?? answer(404))(request, response);
        const program = await startProgram(t, {
            env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '' },
            pages: { [playerPath]: '<!doctype html><title>player</title>' },
        });
        const first = await program.firstNavigation(30000);

        // The probe went through the proxy to the player host and followed the chain to its end.
        assert.equal(player.connects[0], `${settings.playerHost}:443`);
        const expected = Object.keys(routes).filter((target) => target.startsWith('/'));
        assert.deepEqual(player.requests.map((request) => request.target), expected);
        if (available) {
            // The configured address, never the chain's last one.
            assert.deepEqual([first.call, first.uri], ['Navigate', settings.playerUrl]);
        } else {
            assert.deepEqual([first.call, first.html], ['NavigateToString', fallbackPage()]);
        }
        assert.equal(program.callNames().filter((call) => call.startsWith('Navigate')).length, 1);
        assert.equal(await program.close(), 0);
    });
}
