// What a user sees in the program's window: the real program under Wine with the painting stand-in
// engine (the page drawn in a child window at the engine's bounds), looked at through screenshots of
// the X display cut to the window's client area (kept in build/artifacts/window_*.png). The checks are
// properties a user would notice, not pixels byte for byte: a page with a coloured border reaches every
// edge of the client area, and no further, at 100, 150 and 200 % and after a resize, a minimise and a
// restore; the built-in page shows after a failed probe; a click on the sample player's button reaches
// the page, and its result is drawn; keys pressed then reach the page; in dark mode nothing white shows
// before the first page, whether the engine takes creation options or only its environment variable.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { buildDir, settings, startProgram, ui, uiWith } from './lib/harness.mjs';
import { startPlayerServer } from './lib/player_server.mjs';
import { startScaledDisplay } from './lib/scaled_display.mjs';
import { clientShot, clientShotShowing, near, shareOf } from './lib/window_shot.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const playerPath = settings.playerPathPrefix;
const trustTool = path.join(buildDir, 'tools', 'trust_test_ca.exe');
const magenta = [255, 0, 255];
const white = [255, 255, 255];
const borderPixels = 4; // CSS pixels

const borderPage = `<!doctype html><meta charset="utf-8"><title>border</title>
<style>html, body { margin: 0; height: 100%; overflow: hidden; }
body { box-sizing: border-box; border: ${borderPixels}px solid rgb(255, 0, 255); background: #fff; }</style><body>`;

// The player host answers 200 with the page, so the window goes to the player.
async function playerAnswering(env) {
    const player = await startPlayerServer(settings.playerHost, trustTool, env);
    player.answer = (request, response) => response.writeHead(200, { 'Content-Type': 'text/html' }).end('player');
    return player;
}

let player;
before(async () => {
    player = await playerAnswering();
});
after(() => player?.stop());

// The outermost line of pixels on each side is the border's colour, and the line just inside the border
// (at the window's scale) is the page's white: the page fills the client area exactly, neither short
// of an edge nor cut off beyond it.
function assertFillsClientArea(shot, scale, what) {
    const { width, height } = shot;
    const depth = Math.ceil(borderPixels * scale) + 2;
    const span = (length, at) => Array.from({ length: length - 2 * depth }, (_, i) => at(i + depth));
    const sides = {
        left: [span(height, (y) => [0, y]), span(height, (y) => [depth, y])],
        right: [span(height, (y) => [width - 1, y]), span(height, (y) => [width - 1 - depth, y])],
        top: [span(width, (x) => [x, 0]), span(width, (x) => [x, depth])],
        bottom: [span(width, (x) => [x, height - 1]), span(width, (x) => [x, height - 1 - depth])],
    };
    for (const [side, [edge, inside]] of Object.entries(sides)) {
        assert.ok(shareOf(shot, edge, magenta) > 0.99, `${what}: the border is not at the ${side} edge (${shot.file})`);
        assert.ok(shareOf(shot, inside, white) > 0.99, `${what}: the page is cut or shifted on the ${side} (${shot.file})`);
    }
}

async function borderProgram(t, env = {}) {
    const program = await startProgram(t, {
        env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ...env },
        pages: { [playerPath]: borderPage },
        paint: true,
    });
    assert.equal((await program.firstNavigation(30000)).uri, settings.playerUrl);
    await program.pageReady(30000);
    return program;
}

test('the page fills the client area at 100 %, after a resize, and after a minimise and a restore', { timeout: 120000 }, async (t) => {
    const program = await borderProgram(t);
    await program.screencast.settled();
    assertFillsClientArea(await clientShot('border_100'), 1, 'at 100 %');

    const resized = await ui('resize', 1100, 720);
    await program.screencast.settled();
    const shot = await clientShot('border_resized');
    assert.deepEqual([shot.width, shot.height], [resized.clientWidth, resized.clientHeight]);
    assertFillsClientArea(shot, 1, 'after a resize');

    await ui('minimize');
    await program.screencast.surfaceWhere((surface) => !surface.visible);
    await ui('restore');
    await program.screencast.settled();
    assertFillsClientArea(await clientShot('border_restored'), 1, 'after a restore');
    assert.deepEqual(program.failures, []);
    assert.equal(await program.close(), 0);
});

test('the page fills the client area at 150 % and 200 %', { timeout: 300000 }, async (t) => {
    const display = await startScaledDisplay(t, '1920x1080');
    const scaledPlayer = await playerAnswering(display.env);
    t.after(() => scaledPlayer.stop());
    for (const dpi of [144, 192]) {
        const percent = Math.round((dpi * 100) / 96);
        await t.test(`${percent} %`, async (t) => {
            await display.setDpi(dpi);
            const program = await startProgram(t, {
                env: { ...display.env, HTTPS_PROXY: scaledPlayer.proxyUrl, NO_PROXY: '' },
                pages: { [playerPath]: borderPage },
                paint: true,
            });
            await program.pageReady(30000);
            await program.screencast.settled();
            assert.equal(program.screencast.surface.scale, dpi / 96);
            const shot = await clientShot(`border_${percent}`, {
                display: display.display,
                ui: (...args) => uiWith(display.env, ...args),
            });
            assertFillsClientArea(shot, dpi / 96, `at ${percent} %`);
            await uiWith(display.env, 'close');
            assert.equal((await program.waitForExit()).code, 0);
        });
    }
});

test('the built-in page shows in the window after a failed probe', { timeout: 120000 }, async (t) => {
    // An unreadable proxy makes the probe give up at once.
    const program = await startProgram(t, { env: { HTTPS_PROXY: 'socks5://127.0.0.1:9' }, paint: true });
    assert.equal((await program.firstNavigation(30000)).call, 'NavigateToString');
    const page = await program.pageReady(30000);
    await program.screencast.settled();
    const shot = await clientShot('fallback');

    // The page's background at the four corners, and its retry link where the page has it.
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number));
    const corners = [[0, 0], [shot.width - 1, 0], [0, shot.height - 1], [shot.width - 1, shot.height - 1]];
    for (const [x, y] of corners) assert.ok(near(shot.at(x, y), background, 8), `${shot.at(x, y)} at ${x},${y} (${shot.file})`);
    const link = await page.evaluate(() => {
        const link = [...document.querySelectorAll('a')].find((a) => a.textContent.includes('Réessayer'));
        const box = link.getBoundingClientRect();
        const colour = getComputedStyle(link).backgroundColor.match(/\d+/g).map(Number);
        return { x: Math.round(box.x + 4), y: Math.round(box.y + box.height / 2), colour };
    });
    assert.ok(near(shot.at(link.x, link.y), link.colour, 16), `the retry link is not drawn at ${link.x},${link.y} (${shot.file})`);
    assert.equal(await program.close(), 0);
});

test("the sample player fills the window, the keyboard and a click on its button reach the page, and the result is drawn", { timeout: 120000 }, async (t) => {
    const sample = readFileSync(path.join(root, 'samples/player/index.html'), 'utf8');
    const program = await startProgram(t, {
        env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '' },
        pages: { [playerPath]: sample },
        paint: true,
    });
    const page = await program.pageReady(30000);
    await page.evaluate(() => document.getElementById('audio').pause());
    await program.screencast.settled();
    const box = (id) => page.evaluate((name) => {
        const { x, y, width, height } = document.getElementById(name).getBoundingClientRect();
        return { x: Math.round(x + width / 2), y: Math.round(y + height / 2) };
    }, id);
    const result = await box('result');
    // The result area's colour is read in its bottom padding, where its text never reaches.
    const resultPlain = await page.evaluate(() => {
        const { x, width, bottom } = document.getElementById('result').getBoundingClientRect();
        return { x: Math.round(x + width / 2), y: Math.round(bottom - 6) };
    });
    // The page reaches the corners of the client area: its header at the top, its background below.
    const idle = [31, 49, 88];
    const shot = await clientShotShowing('sample_player', (s) => near(s.at(resultPlain.x, resultPlain.y), idle, 16));
    const before = shot.at(resultPlain.x, resultPlain.y);
    assert.ok(near(before, idle, 16), `the result area before the click: ${before} (${shot.file})`);
    const corners = { 'top left': [0, 0], 'top right': [shot.width - 1, 0], 'bottom left': [0, shot.height - 1], 'bottom right': [shot.width - 1, shot.height - 1] };
    for (const [corner, [x, y]] of Object.entries(corners)) {
        assert.ok(near(shot.at(x, y), y === 0 ? [252, 163, 17] : [20, 33, 61], 16), `the page is not at the ${corner} corner: ${shot.at(x, y)}`);
    }

    // The mouse on the screen, through Wine, the engine's child window and the driver, into the page.
    // A click on the page gives it the keyboard: keys pressed reach it as key downs and characters.
    const window = await ui('window');
    await page.evaluate(() => {
        window.__keys = [];
        for (const type of ['keydown', 'keypress']) addEventListener(type, (e) => window.__keys.push(`${type} ${e.key}`));
    });
    await ui('click', window.clientLeft + result.x, window.clientTop + result.y);
    await ui('key', 0x41, 0x42);
    await page.waitForFunction(() => window.__keys.length >= 4, null, { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.__keys), ['keydown a', 'keypress a', 'keydown b', 'keypress b']);

    const button = await box('open');
    await ui('click', window.clientLeft + button.x, window.clientTop + button.y);
    const [handOff] = await program.handOffsReaching(1);
    assert.match(handOff, /url\.dll,FileProtocolHandler https:\/\/www\.example\.org\/boutique$/);
    await program.screencast.settled();
    assert.equal(await page.evaluate(() => document.getElementById('result').className), 'opened');
    const opened = [42, 157, 143];
    const clicked = await clientShotShowing('sample_player_clicked', (s) => near(s.at(resultPlain.x, resultPlain.y), opened, 16));
    const after = clicked.at(resultPlain.x, resultPlain.y);
    assert.ok(near(after, opened, 16), `the result is not drawn: ${after} (${clicked.file})`);
    assert.equal(await program.close(), 0);
});

// The user's app mode in the test prefix (the UI tool tells a running program, as Windows does); unset
// again at the end of the test, as in a new prefix.
async function inAppMode(t, mode) {
    const set = await ui('app-mode', mode);
    assert.equal(set.ok, true, JSON.stringify(set));
    t.after(() => ui('app-mode', 'unset'));
}

const pageBlue = [40, 80, 160];
const bluePage = `<!doctype html><html style="background: rgb(${pageBlue})"><title>blue</title><body>`;

// The white points of a grid over the client area.
function whitePoints(shot) {
    const points = [];
    for (let i = 1; i < 5; i++) {
        for (let j = 1; j < 5; j++) points.push([Math.floor((shot.width * i) / 5), Math.floor((shot.height * j) / 5)]);
    }
    return points.filter(([x, y]) => near(shot.at(x, y), white, 40));
}

// Microsoft's two ways for a controller to start on a colour of the program's: the creation options, and
// on a runtime without them the environment variable read as the environment is created. A colour set
// after the creation shows only once the engine has taken it (3 s here), white before: the window is
// shot as it appears, with the engine's view in it while the first page is held back, and until the
// page shows.
test('in dark mode no frame is white before the first page paints, with or without creation options', { timeout: 180000 }, async (t) => {
    await inAppMode(t, 'dark');
    const runtimes = [
        ['a runtime with creation options', {}],
        ['a runtime without them: the environment variable', { ZKM_ENGINE_WITHOUT: 'Environment10' }],
    ];
    for (const [runtime, env] of runtimes) {
        await t.test(runtime, async (t) => {
            const program = await startProgram(t, {
                env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ZKM_ENGINE_BACKGROUND_DELAY: '3000', ...env },
                pages: { [playerPath]: bluePage },
                paint: true,
            });
            let release;
            const held = new Promise((resolve) => (release = resolve));
            t.after(() => release());
            await program.route(
                (url) => url.origin === settings.playerOrigin && url.pathname.startsWith(playerPath),
                async (route) => {
                    await held;
                    await route.fallback();
                },
            );
            const window = await ui('window', 30000);
            assert.equal(window.ok, true);
            const shots = [];
            const shoot = async (name) => {
                const shot = await clientShot(name, { ui: async () => window });
                shots.push(shot);
                return shot;
            };
            await shoot(`dark_start_${shots.length}`);
            // The engine's view is in the window, the page not yet.
            await program.firstNavigation(30000);
            await program.screencast.surfaceWhere((surface) => surface.visible);
            await shoot(`dark_start_${shots.length}`);
            release();
            await shoot(`dark_start_${shots.length}`);
            await program.pageReady(30000);
            await program.screencast.settled();
            const middle = (shot) => shot.at(shot.width >> 1, shot.height >> 1);
            const painted = await clientShotShowing('dark_start_page', (shot) => near(middle(shot), pageBlue, 24), {
                ui: async () => window,
            });
            for (const shot of [...shots, painted]) assert.deepEqual(whitePoints(shot), [], `white in ${shot.file}`);
            assert.ok(near(middle(painted), pageBlue, 24), `the page does not show (${painted.file})`);
            if (!env.ZKM_ENGINE_WITHOUT) {
                // The options' colour, not only the variable's.
                const created = program.calls.find((call) => call.call === 'CreateCoreWebView2ControllerWithOptions');
                assert.deepEqual(created?.background, { a: 255, r: 32, g: 32, b: 32 });
            } else {
                // Back in light mode, the next engine starts without the dark colour: the variable the
                // program set says dark no more.
                assert.equal((await ui('app-mode', 'light')).told, true);
                const before = program.calls.length;
                await program.crashBrowser();
                const loads = (call) => call.call === 'Navigate' || call.call === 'NavigateToString';
                await program.waitForCall((call) => program.calls.indexOf(call) >= before && loads(call), 30000);
                // The old engine may still show the white it was given; the new one shows no colour of its own.
                const dark = program.calls
                    .slice(before)
                    .filter((message) => message.engine === 'background' && !near([message.r, message.g, message.b], white, 0));
                assert.deepEqual(dark, [], 'the new engine started on a colour');
            }
            assert.deepEqual(program.failures, []);
            assert.equal(await program.close(), 0);
        });
    }
});
