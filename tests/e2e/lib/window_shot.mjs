// Looks at the program's window as a user would: a screenshot of the X display the program runs on,
// cut to the window's client area (its rectangle from the UI tool), kept in build/artifacts/, and read
// back as RGB pixels for tests that check what shows rather than byte-for-byte images.
//
//   const shot = await clientShot('border-100', { display, ui: (...a) => uiWith(env, ...a) });
//   shot.at(x, y)  -> [r, g, b]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ui as defaultUi } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const artifacts = path.join(root, 'build', 'artifacts');
const convert = '/usr/bin/convert';

// The client area of the program's main window on `display` (DISPLAY by default), saved as
// build/artifacts/window_<name>.png.
export async function clientShot(name, { display = process.env.DISPLAY, ui = defaultUi } = {}) {
    const window = await ui('window');
    if (!window.ok) throw new Error(`no main window: ${JSON.stringify(window)}`);
    const { clientLeft: x, clientTop: y, clientWidth: width, clientHeight: height } = window;
    fs.mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, `window_${name}.png`);
    const env = { ...process.env, DISPLAY: display };
    const screen = execFileSync('/usr/bin/import', ['-window', 'root', 'png:-'], { env, maxBuffer: 64 << 20 });
    const crop = ['png:-', '-crop', `${width}x${height}+${x}+${y}`, '+repage'];
    execFileSync(convert, [...crop, file], { input: screen, maxBuffer: 64 << 20 });
    const rgb = execFileSync(convert, [...crop, '-depth', '8', 'rgb:-'], { input: screen, maxBuffer: 64 << 20 });
    return {
        file,
        window,
        width,
        height,
        at(px, py) {
            const offset = (py * width + px) * 3;
            return [rgb[offset], rgb[offset + 1], rgb[offset + 2]];
        },
    };
}

// Takes screenshots until `shows(shot)` holds, for a window that may still be drawing a frame the page
// sent on a loaded machine; the last shot is returned either way, for the caller's own assertions.
export async function clientShotShowing(name, shows, { timeout = 10000, ...options } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const shot = await clientShot(name, options);
        if (shows(shot) || Date.now() > deadline) return shot;
        await new Promise((resolve) => setTimeout(resolve, 250));
    }
}

// Whether two colours are alike within a tolerance per channel (frames may come as JPEG).
export const near = (a, b, tolerance = 48) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);

// The share of the points of a line that have colour `colour`.
export function shareOf(shot, points, colour) {
    const hits = points.filter(([px, py]) => near(shot.at(px, py), colour)).length;
    return hits / points.length;
}
