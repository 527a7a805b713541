// How fast the window heals (not a test): the real program under Wine with the stand-in engine played in
// Chromium, the player served through the local CONNECT proxy. For each run, the time from the program's
// start to the player shown (the baseline), from a real renderer crash to the player shown again, from
// a real end of the browser process to the player shown again by a new engine, and from the player server
// answering again to the fallback page turned into the player (the back-off shortened to 1, 2, 4 s by
// ZKM_REPROBE_FIRST_SECONDS=1; the server comes back just after the first probe again, so the next is
// due 2 s after that one).
//
//   node scripts/bench/healing.mjs [--runs N]     (scripts/bench/healing.sh sets up display and Wine)
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildDir, settings, startProgram } from '../../tests/e2e/lib/harness.mjs';
import { startPlayerServer } from '../../tests/e2e/lib/player_server.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1] || 3) || 3;
const playerPath = new URL(settings.playerUrl).pathname;
const pages = { [playerPath]: '<!doctype html><title>player</title><p id="player">player</p>' };
const player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
const answerWith = (status) => {
    player.answer = (request, response) => {
        response.writeHead(status);
        response.end(status === 200 ? 'player' : '');
    };
};
const until = async (condition) => {
    while (!condition()) await new Promise((resolve) => setTimeout(resolve, 5));
};

// The player shown in the engine's present page, once the program made its n-th navigation to it.
async function playerShown(program, navigations) {
    await program.waitForCall(() => program.calls.filter((call) => call.call === 'Navigate').length >= navigations, 60000);
    const page = await program.pageReady(60000);
    await page.waitForSelector('#player', { timeout: 30000 });
}

const rows = [];
for (let run = 1; run <= runs; run++) {
    answerWith(200);
    const program = await startProgram(undefined, { env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '' }, pages });
    let start = Date.now();
    await playerShown(program, 1);
    const startup = Date.now() - start;
    start = Date.now();
    await program.crashRenderer();
    await playerShown(program, 2);
    const renderer = Date.now() - start;
    start = Date.now();
    await program.crashBrowser();
    await playerShown(program, 3);
    const browser = Date.now() - start;
    await program.close();

    answerWith(503);
    const healing = await startProgram(undefined, {
        env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ZKM_REPROBE_FIRST_SECONDS: '1' },
        pages,
    });
    await healing.firstNavigation(60000);
    const requests = player.requests.length;
    await until(() => player.requests.length >= requests + 1);
    answerWith(200);
    start = Date.now();
    await playerShown(healing, 1);
    const server = Date.now() - start;
    await healing.close();
    rows.push({ run, startup, renderer, browser, server });
    console.log(`run ${run}: start-up ${startup} ms, renderer crash ${renderer} ms, browser exit ${browser} ms ` +
        `(${(browser / startup).toFixed(2)} x start-up), server back ${server} ms`);
}
await player.stop();
const median = (key) => rows.map((row) => row[key]).sort((a, b) => a - b)[Math.floor(rows.length / 2)];
console.log(`median of ${rows.length}: start-up ${median('startup')} ms, renderer crash ${median('renderer')} ms, ` +
    `browser exit ${median('browser')} ms, server back ${median('server')} ms (next probe due 2 s after the one before)`);
