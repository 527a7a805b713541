// scripts/run.sh's driver: the program of ZKM_BUILD_DIR (built for the sample player's host) under
// Wine, with the painting stand-in engine played in Debian's headless Chromium, and the sample player
// (samples/player) answering the program's probe over HTTPS through a local CONNECT proxy. The page
// shows in the program's window.
//   node show_player.mjs --screenshot FILE   waits for the page in the window, saves a screenshot of
//                                            the screen and ends the program
//   node show_player.mjs                     stays until the window is closed; prints every address the
//                                            program hands to the system (recorded by the stand-in
//                                            rundll32.exe, so no browser opens)
//   --watch-start FILE                       also screenshots the window's client area from its first
//                                            appearance until the page's first frame is drawn, says
//                                            which colours they show (a white one is a flash), and
//                                            keeps the first as FILE
import { spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildDir, settings, startProgram, ui } from '../../tests/e2e/lib/harness.mjs';
import { startPlayerServer } from '../../tests/e2e/lib/player_server.mjs';
import { clientShot, near } from '../../tests/e2e/lib/window_shot.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const screenshot = process.argv.includes('--screenshot') ? process.argv[process.argv.indexOf('--screenshot') + 1] : undefined;
const watchStart = process.argv.includes('--watch-start') ? process.argv[process.argv.indexOf('--watch-start') + 1] : undefined;
const started = Date.now();
const elapsed = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;

const sample = readFileSync(path.join(root, 'samples/player/index.html'), 'utf8');
const lyrics = '<!doctype html><meta charset="utf-8"><title>Paroles</title><p>Paroles de la piste d\'exemple.</p>';
const playerPath = settings.playerPathPrefix;
const pages = { [playerPath]: sample, [`${playerPath}index.html`]: sample, [`${playerPath}paroles.html`]: lyrics };

const player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
player.answer = (request, response) => {
    const page = pages[new URL(request.target, settings.playerOrigin).pathname];
    response.writeHead(page ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' }).end(page ?? '');
};

const program = await startProgram(undefined, {
    env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '' },
    pages,
    paint: true,
    // The sample starts its tone by itself, as a listener's player may.
    browserArgs: ['--autoplay-policy=no-user-gesture-required'],
});
// Screenshots of the client area until the page's first frame is drawn: what shows before the first
// paint (the window's background, then the engine's) and whether any of it is white.
async function watchTheStart() {
    const shots = [];
    const painted = () => program.screencast.frames.some((frame) => frame.drawnAt);
    while (!painted() && Date.now() - started < 60000) {
        try {
            const shot = await clientShot(`start-${shots.length}`);
            const points = [];
            for (let y = 1; y < 10; y++) for (let x = 1; x < 10; x++) points.push(shot.at(Math.floor((shot.width * x) / 10), Math.floor((shot.height * y) / 10)));
            const white = points.filter((colour) => near(colour, [255, 255, 255], 16)).length;
            shots.push({ file: shot.file, before: !painted(), centre: shot.at(shot.width >> 1, shot.height >> 1), white: white / points.length });
        } catch {
            // No window yet.
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const before = shots.filter((shot) => shot.before);
    const flashes = before.filter((shot) => shot.white > 0);
    const colours = [...new Set(before.map((shot) => `rgb(${shot.centre.join(', ')})`))];
    console.log(`${elapsed()}: ${before.length} screenshots of the client area before the page's first frame, ` +
                `${flashes.length} with white in it; their centre: ${colours.join(', ') || 'none'}`);
    if (before.length > 0) {
        copyFileSync(before[0].file, watchStart);
        console.log(`${elapsed()}: the first of them saved: ${watchStart}`);
    }
}

let status = 0;
try {
    const watching = watchStart ? watchTheStart() : Promise.resolve();
    const first = await program.firstNavigation(30000);
    console.log(`${elapsed()}: the probe found the sample player; the window goes to ${first.uri ?? 'the built-in page'}`);
    const page = await program.pageReady(30000);
    // The tone is playing, and the window shows it.
    await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.5, null, { timeout: 20000 }).catch(() => {});
    await program.screencast.drawnAfter(Date.now(), 20000).catch(() => {});
    await watching;
    const window = await ui('window');
    console.log(`${elapsed()}: the window "${window.title}" shows the page (${window.clientWidth}x${window.clientHeight})`);

    if (screenshot) {
        const result = spawnSync('/usr/bin/import', ['-window', 'root', screenshot]);
        if (result.status !== 0) throw new Error(`import failed: ${result.stderr}`);
        console.log(`${elapsed()}: screenshot saved: ${screenshot}`);
        await program.close();
    } else {
        console.log('Close the window to end. Links that leave the player are printed here instead of opening a browser.');
        let shown = 0;
        const timer = setInterval(() => {
            const handOffs = program.handOffs();
            for (; shown < handOffs.length; shown++) console.log(`the program opens: ${handOffs[shown]}`);
        }, 250);
        const exit = await program.exited.promise;
        clearInterval(timer);
        status = exit.code ?? 1;
        console.log(`the program ended with status ${status}`);
    }
} catch (error) {
    console.error(`${elapsed()}: ${error.message}`);
    status = 1;
} finally {
    await program.stop();
    await player.stop();
}
process.exit(status);
