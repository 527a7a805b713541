// Start-up of the real program under Wine with the stand-in engine, side by side for several engine
// start times E (the stand-in's ZKM_ENGINE_DELAY) and probe times P (a local proxy that answers the
// probe's CONNECT with a 502 after P ms, or never). For each: the time from the engine's environment
// request to the first navigation, the time from the later of the two waits to it (the engine's last call
// before the navigation, or the proxy's 502; for a probe that never answers, the engine request plus the
// probe's 12 s limit), and the longest time the window went without answering a message
// (tools/window_ping.exe sends it WM_NULL every 10 ms from another process).
//
//   node scripts/bench/startup.mjs [--runs N] [--program EXE] [--cases E:P,...]
// (scripts/bench/startup.sh sets up display and Wine; EXE defaults to the win64 build's program, another
// one lets a former build be measured beside it; --cases picks configurations, P a number or "never".)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { eachLine } from '../../tests/e2e/lib/lines.mjs';
import { startStallingProxy } from '../../tests/e2e/lib/stalling_proxy.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = process.env.ZKM_BUILD_DIR ?? path.join(root, 'build', 'win64');
const runsIndex = process.argv.indexOf('--runs');
const runs = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 1;
const programIndex = process.argv.indexOf('--program');
const programFile = programIndex > 0 ? path.resolve(process.argv[programIndex + 1]) : path.join(buildDir, 'bin', 'ZORVEK_KALMIRO_MUSIC.exe');
const probeLimit = 12000;

// The last row: the engine ready long before the proxy refuses the probe, so that what follows the
// refusal is measured alone.
const allConfigurations = [
    { engine: 1000, probe: 1000 },
    { engine: 1000, probe: 200 },
    { engine: 200, probe: 1000 },
    { engine: 1000, probe: Infinity },
    { engine: 400, probe: 1000 },
];
const casesIndex = process.argv.indexOf('--cases');
const configurations =
    casesIndex > 0
        ? process.argv[casesIndex + 1].split(',').map((text) => {
              const [engine, probe] = text.split(':');
              return { engine: Number(engine), probe: probe === 'never' ? Infinity : Number(probe) };
          })
        : allConfigurations;

function listen(server) {
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Stands in for the end-to-end driver: takes the engine's relay and notes when each call arrived.
function startDriver() {
    const calls = [];
    const waiters = [];
    const server = net.createServer((socket) => {
        socket.on('error', () => {});
        eachLine(socket, (line) => {
            const call = { ...JSON.parse(line), at: performance.now() };
            calls.push(call);
            for (const waiter of [...waiters]) if (waiter.matches(call)) waiter.resolve(call);
        });
    });
    server.calls = calls;
    server.waitFor = (matches, milliseconds) =>
        new Promise((resolve) => {
            const found = calls.find(matches);
            if (found) return resolve(found);
            const timer = setTimeout(() => resolve(undefined), milliseconds);
            waiters.push({
                matches,
                resolve: (call) => {
                    clearTimeout(timer);
                    resolve(call);
                },
            });
        });
    return server;
}

function run(command, args, env) {
    const child = spawn(command, args, { env: { ...process.env, WINEDEBUG: '-all', ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    child.output = '';
    child.stdout.on('data', (chunk) => (child.output += chunk));
    child.ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return child;
}

async function measure({ engine, probe }, folder) {
    const proxy = await startStallingProxy(probe);
    const driver = startDriver();
    const driverPort = await listen(driver);
    const ping = run('wine', [path.join(buildDir, 'tools', 'window_ping.exe'), '60']);
    // The ping tool is waiting for the window before the program starts.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const env = {
        ZKM_ENGINE_PORT: String(driverPort),
        ZKM_ENGINE_DELAY: String(engine),
        HTTPS_PROXY: proxy.url,
        https_proxy: '',
        NO_PROXY: '',
        no_proxy: '',
    };
    const program = run('wine', [path.join(folder, 'ZORVEK_KALMIRO_MUSIC.exe')], env);
    const requested = await driver.waitFor((call) => call.call === 'CreateCoreWebView2EnvironmentWithOptions', 30000);
    const navigated = await driver.waitFor((call) => call.call === 'Navigate' || call.call === 'NavigateToString', 40000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    spawnSync('wine', ['taskkill', '/IM', 'ZORVEK_KALMIRO_MUSIC.exe'], { env: { ...process.env, WINEDEBUG: '-all' } });
    const killer = setTimeout(() => program.kill('SIGKILL'), 15000);
    await program.ended;
    clearTimeout(killer);
    const pingKiller = setTimeout(() => ping.kill('SIGKILL'), 15000);
    await ping.ended;
    clearTimeout(pingKiller);
    proxy.stop();
    driver.close();
    let pinged = {};
    try {
        pinged = JSON.parse(ping.output.trim().split('\n').pop());
    } catch {}
    // What the first page waited for, as seen from here: the engine's last call before it, and the
    // probe's end (the 502 sent; else its limit, counted from the engine request, right after which the
    // probe starts).
    const engineLast = navigated ? Math.max(...driver.calls.filter((call) => call.at < navigated.at).map((call) => call.at)) : NaN;
    const probeEnd = Number.isFinite(probe) ? proxy.answers[0] : requested?.at + probeLimit;
    const later = Math.max(engineLast, probeEnd ?? NaN);
    return {
        firstPage: requested && navigated ? navigated.at - requested.at : NaN,
        afterLater: navigated ? navigated.at - later : NaN,
        last: engineLast > probeEnd ? 'engine' : Number.isFinite(probe) ? 'probe' : 'limit',
        page: navigated?.call ?? 'none',
        longest: pinged.longestMs ?? NaN,
    };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zkm-bench-'));
try {
    await fs.copyFile(programFile, path.join(folder, 'ZORVEK_KALMIRO_MUSIC.exe'));
    await fs.copyFile(path.join(buildDir, 'engine', 'WebView2Loader.dll'), path.join(folder, 'WebView2Loader.dll'));
    const rows = [];
    const each = [];
    for (const configuration of configurations) {
        const results = [];
        for (let i = 0; i < runs; ++i) results.push(await measure(configuration, folder));
        const probeText = Number.isFinite(configuration.probe) ? configuration.probe : 'never';
        each.push(`E ${configuration.engine}, P ${probeText}: after the later ms ${results.map((r) => r.afterLater.toFixed(1)).join(' ')}`);
        const expected = Math.max(configuration.engine, Math.min(configuration.probe, probeLimit));
        rows.push({
            E: configuration.engine,
            P: Number.isFinite(configuration.probe) ? configuration.probe : 'never',
            'first page ms': Math.round(median(results.map((r) => r.firstPage))),
            'goal ms (1.10 x max)': Math.round(1.1 * expected),
            'after the later ms': Number(median(results.map((r) => r.afterLater)).toFixed(1)),
            'later': results[0].last,
            page: results[0].page,
            'longest unanswered ms': Math.round(median(results.map((r) => r.longest))),
            'goal ms': 50,
        });
    }
    console.table(rows);
    for (const line of each) console.log(line);
} finally {
    await fs.rm(folder, { recursive: true, force: true });
}
