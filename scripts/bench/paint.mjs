// How fast the painting test engine shows the page in the program's window (scripts/bench/paint.sh).
// Latency: the page changes its colour; the time until the window has drawn a frame taken after the
// change (the engine answers once its window painted it), over --changes N changes (default 40).
// Frame rate: frames drawn per second over --seconds S (default 10) while the sample player's tone
// plays and its level moves every animation frame. Also the engine's own decode and draw times.
// The machine's load average is printed beside: the numbers mean little on a busy machine.
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildDir, settings, startProgram } from '../../tests/e2e/lib/harness.mjs';
import { startPlayerServer } from '../../tests/e2e/lib/player_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const option = (name, fallback) => {
    const index = process.argv.indexOf(name);
    return index >= 0 ? Number(process.argv[index + 1]) : fallback;
};
const changes = option('--changes', 40);
const seconds = option('--seconds', 10);
const format = process.argv.includes('--png') ? 'png' : 'jpeg';

const percentile = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const summary = (values) => `median ${percentile(values, 50).toFixed(0)} ms, 95th percentile ${percentile(values, 95).toFixed(0)} ms`;

const sample = readFileSync(path.join(root, 'samples/player/index.html'), 'utf8');
const player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
player.answer = (request, response) => response.writeHead(200).end('player');
const program = await startProgram(undefined, {
    env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '' },
    pages: { [settings.playerPathPrefix]: sample },
    paint: { format },
    browserArgs: ['--autoplay-policy=no-user-gesture-required'],
});
try {
    const page = await program.pageReady(30000);
    const screencast = program.screencast;
    await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.2, null, { timeout: 20000 });
    await screencast.drawnAfter(Date.now(), 20000);
    console.log(`window ${screencast.surface.width}x${screencast.surface.height} at scale ${screencast.surface.scale}, ${format} frames, load average ${os.loadavg()[0].toFixed(1)}`);

    // Frames per second while the tone plays.
    const from = screencast.frames.length;
    const start = Date.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const during = screencast.frames.slice(from).filter((f) => f.drawnAt && f.drawnAt <= start + seconds * 1000);
    console.log(`while the tone plays: ${(during.length / seconds).toFixed(1)} frames per second drawn`);
    console.log(`  engine per frame: decode ${summary(during.map((f) => f.decodeMs))}; draw ${summary(during.map((f) => f.drawMs))}`);

    // Latency: the tone stopped, the page still, then one change at a time.
    await page.evaluate(() => {
        document.getElementById('audio').pause();
        document.body.style.transition = 'none';
    });
    await screencast.settled({ quiet: 500, timeout: 20000 });
    const latencies = [];
    for (let i = 0; i < changes; i++) {
        const changedAt = Date.now();
        await page.evaluate((n) => (document.body.style.background = n % 2 ? '#14213d' : '#3d1421'), i);
        await screencast.drawnAfter(changedAt, 10000);
        const frame = screencast.frames.find((f) => f.changedAt >= changedAt && f.drawnAt);
        latencies.push(frame.drawnAt - changedAt);
        await screencast.settled({ quiet: 150, timeout: 10000 }).catch(() => {});
    }
    console.log(`from a page change to the window: ${summary(latencies)} over ${changes} changes`);
    console.log(`load average ${os.loadavg()[0].toFixed(1)} at the end`);
} finally {
    await program.close();
    await player.stop();
}
