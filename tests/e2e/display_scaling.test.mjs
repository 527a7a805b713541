// The window on scaled displays: the real program with the stand-in engine under Wine at 100, 125, 150
// and 200 % (Wine's LogPixels) on screens of 1920x1080, 1366x768 and 1280x720, read from another
// process. It runs in a Wine prefix and on virtual displays of its own (Wine takes the screen from the
// display its server started on, and the scale when a program starts), so no other test ever sees them.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { buildDir, runWine, uiWith } from './lib/harness.mjs';
import { startScaledDisplay } from './lib/scaled_display.mjs';

const title = 'ZORVEK KALMIRO MUSIC \u00b7 1.0.1';

// Per screen: DPI, the window's rectangle, its minimum track size. Xvfb has no taskbar, so the work area
// is the whole screen. Where the window fits it is 1366x850 and 900x640 logical pixels times the scale;
// where it does not it fills the work area.
const screens = {
    '1920x1080': [
        [96, [277, 115, 1643, 965], [900, 640]], // as at 100 % before
        [120, [106, 8, 1814, 1071], [1125, 800]],
        [144, [0, 0, 1920, 1080], [1350, 960]], // 1280x720 logical pixels
        [192, [0, 0, 1920, 1080], [1800, 1080]],
    ],
    '1366x768': [
        [96, [0, 0, 1366, 768], [900, 640]],
        [120, [0, 0, 1366, 768], [1125, 768]],
        [144, [0, 0, 1366, 768], [1350, 768]],
        [192, [0, 0, 1366, 768], [1366, 768]],
    ],
    '1280x720': [
        [96, [0, 0, 1280, 720], [900, 640]],
        [120, [0, 0, 1280, 720], [1125, 720]],
        [144, [0, 0, 1280, 720], [1280, 720]],
        [192, [0, 0, 1280, 720], [1280, 720]],
    ],
};

async function waitForTitle(env) {
    const deadline = Date.now() + 60000;
    for (;;) {
        const window = await uiWith(env, 'window', 30000);
        if (window.ok && window.title === title) return window;
        if (Date.now() > deadline) throw new Error(`no window titled ${title}: ${JSON.stringify(window)}`);
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
}

for (const [screen, rows] of Object.entries(screens)) {
    test(`the window on a ${screen} screen at each scale`, { timeout: 300000 }, async (t) => {
        const folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zkm-display-'));
        t.after(() => fs.rm(folder, { recursive: true, force: true }));
        const program = path.join(folder, 'ZORVEK_KALMIRO_MUSIC.exe');
        await fs.copyFile(path.join(buildDir, 'bin', 'ZORVEK_KALMIRO_MUSIC.exe'), program);
        await fs.copyFile(path.join(buildDir, 'engine', 'WebView2Loader.dll'), path.join(folder, 'WebView2Loader.dll'));

        const display = await startScaledDisplay(t, screen);
        const env = display.env;

        for (const [dpi, rect, minimum] of rows) {
            await t.test(`${Math.round((dpi * 100) / 96)} %`, async () => {
                await display.setDpi(dpi);
                // An unreadable proxy makes the availability probe give up at once.
                const run = runWine(program, [], { env: { ...env, HTTPS_PROXY: 'socks5://127.0.0.1:9' }, cwd: folder });
                const window = await waitForTitle(env);
                assert.deepEqual([window.left, window.top, window.right, window.bottom], rect);
                assert.deepEqual([window.minTrackWidth, window.minTrackHeight], minimum);
                const [left, top, right, bottom] = window.workArea;
                assert.ok(window.left >= left && window.top >= top && window.right <= right && window.bottom <= bottom);
                await uiWith(env, 'close');
                assert.equal((await run).code, 0);
            });
        }
    });
}
