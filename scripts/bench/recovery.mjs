// Whether recovering costs the program anything that stays (not a test): one session of the real program
// under Wine with the stand-in engine played in Chromium, the player served through the local CONNECT
// proxy, the recovery budget lifted (ZKM_RECOVERY_LIMIT). 50 real renderer crashes and 10 real ends of
// the browser process, a browser exit after every 5 crashes. After each recovery (the player shown again)
// tools/process_usage.exe reads the program's private bytes and handles from outside, and the program's
// Linux process gives its private resident memory and descriptors; the time from each failure to the
// player shown again is kept. Prints a table and a summary: first, max and last of each figure and its
// drift from the first recovery's against the bounds (1 MiB, 10 handles).
//
//   node scripts/bench/recovery.mjs [--cycles N]   (scripts/bench/recovery.sh sets up display and Wine;
//                                                   a cycle is 5 renderer crashes and a browser exit)
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { buildDir, runWine, settings, startProgram } from '../../tests/e2e/lib/harness.mjs';
import { startPlayerServer } from '../../tests/e2e/lib/player_server.mjs';

const argument = (name, fallback) => {
    const index = process.argv.indexOf(name);
    return index >= 0 ? Number(process.argv[index + 1]) || fallback : fallback;
};
const cycles = argument('--cycles', 10);
const crashesPerCycle = 5;
const boundBytes = 1 << 20;
const boundHandles = 10;

const playerPath = new URL(settings.playerUrl).pathname;
const pages = { [playerPath]: '<!doctype html><title>player</title><p id="player">player</p>' };
const player = await startPlayerServer(settings.playerHost, path.join(buildDir, 'tools', 'trust_test_ca.exe'));
player.answer = (request, response) => {
    response.writeHead(200);
    response.end('player');
};

// The program's figures as Windows reports them, from another process (Wine fills some of them only).
async function windowsSample() {
    const result = await runWine(path.join(buildDir, 'tools', 'process_usage.exe'), ['ZORVEK_KALMIRO_MUSIC.exe']);
    const line = result.stdout.trim().split('\n').pop();
    if (result.code !== 0) throw new Error(`process_usage failed: ${line || result.stderr}`);
    return JSON.parse(line);
}

// The Linux process Wine runs the program in: private resident memory (RssAnon + VmSwap), descriptors.
function linuxSample(pid) {
    try {
        const status = readFileSync(`/proc/${pid}/status`, 'utf8');
        const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
        return { rssAnon: (kib('RssAnon') + kib('VmSwap')) * 1024, fds: readdirSync(`/proc/${pid}/fd`).length };
    } catch {
        return { rssAnon: 0, fds: 0 };
    }
}

const navigations = (program) => program.calls.filter((call) => call.call === 'Navigate').length;

// The player shown in the engine's present page, once the program has navigated past `before`.
async function playerShown(program, before) {
    await program.waitForCall(() => navigations(program) > before, 60000);
    const page = await program.pageReady(60000);
    await page.waitForSelector('#player', { timeout: 30000 });
}

const mib = (bytes) => (bytes / 1048576).toFixed(2);
const program = await startProgram(undefined, {
    env: { HTTPS_PROXY: player.proxyUrl, NO_PROXY: '', ZKM_RECOVERY_LIMIT: '100' },
    pages,
});
const rows = [];
let failed;
try {
    let start = Date.now();
    await playerShown(program, 0);
    const startup = { n: 0, failure: 'start-up', ms: Date.now() - start, ...(await windowsSample()), ...linuxSample(program.process.pid) };
    rows.push(startup);
    console.log('  n  failure   ms to player  private MiB  handles  PrivateUsage  HandleCount  Linux private MiB  fds');
    const print = (row) =>
        console.log(`${String(row.n).padStart(3)}  ${row.failure.padEnd(8)}  ${String(row.ms).padStart(12)}  ` +
            `${mib(row.privateBytes).padStart(11)}  ${String(row.handles).padStart(7)}  ` +
            `${String(row.privateUsage).padStart(12)}  ${String(row.handleCount).padStart(11)}  ` +
            `${mib(row.rssAnon).padStart(17)}  ${String(row.fds).padStart(3)}`);
    print(startup);
    for (let n = 1; n <= cycles * (crashesPerCycle + 1); n++) {
        const failure = n % (crashesPerCycle + 1) === 0 ? 'browser' : 'renderer';
        const before = navigations(program);
        start = Date.now();
        if (failure === 'browser') await program.crashBrowser();
        else await program.crashRenderer();
        await playerShown(program, before);
        const row = { n, failure, ms: Date.now() - start, ...(await windowsSample()), ...linuxSample(program.process.pid) };
        rows.push(row);
        print(row);
    }
} catch (error) {
    failed = error;
}
const status = await program.close();
await player.stop();
if (failed) {
    console.log(`stopped after ${Math.max(0, rows.length - 1)} recoveries: ${failed.message}`);
    console.log(program.diagnostics().slice(-10).join('\n'));
    process.exit(1);
}

// Drift from the first recovery's figures: the start-up's are before any recovery and may still settle.
const [atStart, ...recoveries] = rows;
const first = recoveries[0];
const last = recoveries.at(-1);
const max = (key) => Math.max(...recoveries.map((row) => row[key]));
const min = (key) => Math.min(...recoveries.map((row) => row[key]));
const moved = (key) => new Set(rows.map((row) => row[key])).size > 1;
console.log(`private bytes (${first.privateUsage ? 'PrivateUsage' : 'PagefileUsage'}): start-up ${mib(atStart.privateBytes)} MiB, ` +
    `first ${mib(first.privateBytes)} MiB, min ${mib(min('privateBytes'))}, max ${mib(max('privateBytes'))}, ` +
    `last ${mib(last.privateBytes)}; drift max ${mib(max('privateBytes') - first.privateBytes)} MiB, ` +
    `last ${mib(last.privateBytes - first.privateBytes)} MiB (bound ${mib(boundBytes)})`);
console.log(`handles (${first.handleCount ? 'GetProcessHandleCount' : 'system handle table'}): start-up ${atStart.handles}, ` +
    `first ${first.handles}, min ${min('handles')}, max ${max('handles')}, last ${last.handles}; ` +
    `drift max ${max('handles') - first.handles}, last ${last.handles - first.handles} (bound ${boundHandles})`);
console.log(`Linux process: private resident first ${mib(first.rssAnon)} MiB, max ${mib(max('rssAnon'))}, ` +
    `last ${mib(last.rssAnon)}; descriptors first ${first.fds}, max ${max('fds')}, last ${last.fds}`);
console.log(`Windows figures moving under this system: PrivateUsage ${moved('privateUsage') ? 'yes' : 'no'}` +
    ` (${[...new Set(rows.map((row) => row.privateUsage))].slice(0, 3).join(', ')}), ` +
    `GetProcessHandleCount ${moved('handleCount') ? 'yes' : 'no'} (${[...new Set(rows.map((row) => row.handleCount))].slice(0, 3).join(', ')})`);
const flat = max('privateBytes') - first.privateBytes <= boundBytes && max('handles') - first.handles <= boundHandles;
const times = (kind) => recoveries.filter((row) => row.failure === kind).map((row) => row.ms).sort((a, b) => a - b);
const spread = (list) => `median ${list[Math.floor(list.length / 2)]} ms, min ${list[0]}, max ${list.at(-1)}`;
console.log(`failure to player: start-up ${atStart.ms} ms; renderer crash (${times('renderer').length}) ` +
    `${spread(times('renderer'))}; browser exit (${times('browser').length}) ${spread(times('browser'))}`);
console.log(`${flat ? 'flat' : 'NOT flat'} over ${recoveries.length} recoveries; exit status ${status}`);
