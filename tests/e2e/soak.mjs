// Soak benchmark (not a test, run by scripts/bench/soak.sh): the real program under Wine with the
// stand-in engine and Chromium for ZKM_SOAK_SECONDS (default 600) while its pages make bridge calls and
// navigate from one document to the next without pause. Every 10 s the Windows-side UI tool samples the
// program's private bytes, handle count and working set (under Wine: the commit charge from
// PagefileUsage and the handles from the system handle table, the per-process figures reading 0), and
// the Linux side samples the process's private resident memory (RssAnon + VmSwap) and open file
// descriptors. Prints one CSV line per sample and a summary line, and writes the samples to
// build/artifacts/soak.csv.
import { readdirSync, readFileSync } from 'node:fs';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, ui } from './lib/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const seconds = Number(process.env.ZKM_SOAK_SECONDS ?? 600);
const intervalMs = 10000;

// Each document makes a round of calls of every outcome (and a hand-off every few documents), posts
// some noise, waits for the settles, then moves on to the other document.
const pageScript = (next) => `<!doctype html><title>soak</title><script>
(async () => {
    const round = Number(sessionStorage.round ?? 0) + 1;
    sessionStorage.round = round;
    const calls = [];
    for (let i = 0; i < 16; i++) {
        const args = [['http://a.example/' + i], [], [42], [{ x: i }]][i % 4];
        calls.push(zorvekOpenExternal(...args).catch(() => {}));
    }
    if (round % 10 === 0) calls.push(zorvekOpenExternal('https://outside.example/soak?' + round).catch(() => {}));
    window.external.invoke('{"id":');
    window.external.invoke('x'.repeat(4096));
    await Promise.all(calls);
    location.href = '${next}';
})();
</script>`;

const program = await startProgram(null);
const prefix = program.settings.playerPathPrefix;
program.pages[prefix] = pageScript('b.html');
program.pages[`${prefix}b.html`] = pageScript('./');
const page = await program.ensurePage();
await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
await page.goto(program.settings.playerUrl);

let documents = 0;
page.on('load', () => documents++);

// The program's Linux process (Wine runs it in the process it was started as).
function linuxSample(pid) {
    try {
        const status = readFileSync(`/proc/${pid}/status`, 'utf8');
        const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
        return { rssAnon: (kib('RssAnon') + kib('VmSwap')) * 1024, fds: readdirSync(`/proc/${pid}/fd`).length };
    } catch {
        return { rssAnon: 0, fds: 0 };
    }
}

const columns = 'seconds,privateBytes,handles,workingSet,rssAnon,fds,documents';
const line = (s) => `${s.seconds},${s.privateBytes},${s.handles},${s.workingSet},${s.rssAnon},${s.fds},${s.documents}`;
const samples = [];
const started = Date.now();
const count = Math.floor((seconds * 1000) / intervalMs) + 1;
console.log(columns);
for (let i = 0; i < count; i++) {
    const due = started + i * intervalMs;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - Date.now())));
    const sample = await ui('usage');
    if (!sample.ok) {
        console.log(`sampling failed: ${JSON.stringify(sample)}`);
        break;
    }
    const row = { seconds: Math.round((Date.now() - started) / 1000), ...sample, ...linuxSample(program.process.pid), documents };
    samples.push(row);
    console.log(line(row));
}

const handOffs = program.handOffs().length; // the stand-in's record goes with the session's folder
const status = await program.close();
await fs.mkdir(path.join(root, 'build/artifacts'), { recursive: true });
await fs.writeFile(
    path.join(root, 'build/artifacts/soak.csv'),
    columns + '\n' + samples.map(line).join('\n') + '\n',
);
// Flat means: after the first minute, private bytes within 1 MiB and handles within 10.
const settled = samples.filter((s) => s.seconds >= 60);
const spread = (key) => Math.max(...settled.map((s) => s[key])) - Math.min(...settled.map((s) => s[key]));
if (settled.length > 1) {
    console.log(`after the first minute: private bytes spread ${(spread('privateBytes') / 1048576).toFixed(2)} MiB, ` +
        `handles spread ${spread('handles')}, working set spread ${(spread('workingSet') / 1048576).toFixed(2)} MiB, ` +
        `private resident spread ${(spread('rssAnon') / 1048576).toFixed(2)} MiB, descriptors spread ${spread('fds')}, ` +
        `${documents} documents, ${handOffs} hand-offs, exit status ${status} (counters: ${samples[0].counters})`);
}
