// A virtual display and a Wine prefix of their own for tests that change the display's scale (Wine's
// LogPixels): Wine takes the screen from the display its server started on and the scale when a
// program starts, so no other test ever sees them.
//
//   const display = await startScaledDisplay(t, '1920x1080');
//   await display.setDpi(144);   ... runWine(program, [], { env: display.env }) ...
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import path from 'node:path';

import { buildDir, runWine } from './harness.mjs';

export const displayPrefix = process.env.ZKM_DISPLAY_WINEPREFIX ?? path.join(buildDir, '..', 'wineprefix-display');
const scaleKey = 'HKCU\\Control Panel\\Desktop';

function startXvfb(size) {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    return new Promise((resolve, reject) => {
        let text = '';
        const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 20000);
        xvfb.stdio[3].on('data', (chunk) => {
            text += chunk;
            if (!text.includes('\n')) return;
            clearTimeout(timer);
            resolve({ display: `:${text.trim()}`, stop: () => xvfb.kill() });
        });
        xvfb.on('exit', () => reject(new Error('Xvfb ended')));
    });
}

export const wineIn = (env, ...args) => runWine(args[0], args.slice(1), { env, timeout: 120000 });

function wineserver(env, option) {
    spawnSync('wineserver', [option], { env: { ...process.env, ...env }, stdio: 'ignore', timeout: 60000 });
}

// A display of `size` with the prefix's Wine server kept alive on it until the test ends, when the
// scale goes back to the default.
export async function startScaledDisplay(t, size) {
    const xvfb = await startXvfb(size);
    const env = { WINEPREFIX: displayPrefix, WINEARCH: 'win64', WINEDLLOVERRIDES: 'mscoree,mshtml=', DISPLAY: xvfb.display };
    t.after(async () => {
        await wineIn(env, 'reg', 'delete', scaleKey, '/v', 'LogPixels', '/f');
        wineserver(env, '-k');
        xvfb.stop();
    });
    if (!existsSync(path.join(displayPrefix, 'system.reg'))) {
        await fs.mkdir(path.dirname(displayPrefix), { recursive: true });
        await wineIn(env, 'wineboot', '-i');
        wineserver(env, '-w');
    }
    wineserver(env, '-p');
    // Wine's services start with the first program: on /dev/null, so they hold no test's pipes.
    await wineIn(env, 'cmd.exe', '/c', 'exit');
    return {
        display: xvfb.display,
        env,
        // The scale of programs started from now on.
        setDpi: (dpi) => wineIn(env, 'reg', 'add', scaleKey, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', String(dpi), '/f'),
    };
}
