// The diagnostic lines a page can drive, end to end: the real program under Wine, the stand-in engine and
// Chromium. A document of another site posting in a loop, the player's page posting undecodable messages
// and a page's timer asking for new windows each get ten lines written, then one line with the count of
// the others, which are not lost: every message and request is a line or part of a count.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { outsideOrigin } from './lib/chromium.mjs';
import { echoedBack, startProgram } from './lib/harness.mjs';
import { linesOf, mostLines } from './lib/page_lines.mjs';

const kPosted = 600;
const kWindows = 40;

let program;
let page;
let prefix;

before(async () => {
    program = await startProgram(null);
    ({ playerPathPrefix: prefix } = program.settings);
    program.pages[prefix] = '<!doctype html><title>player</title>';
    program.pages[`${prefix}timer.html`] = `<!doctype html><title>timer</title><script>let n = 0;
const t = setInterval(() => { window.open('${outsideOrigin}/timer-' + ++n); if (n === ${kWindows}) clearInterval(t); }, 20);
</script>`;
    page = await program.ensurePage();
    // The player host of the test build never resolves: the probe fails and the fallback page shows.
    await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
});

after(async () => {
    await program?.close();
});

test('a page flooding the program gets ten lines a minute of each kind, then the count of the others', { timeout: 180000 }, async () => {
    const started = Date.now();
    const progress = (what) => console.log(`${((Date.now() - started) / 1000).toFixed(0)} s: ${what}`);
    const diagnosticsBefore = program.diagnostics().length;

    // A document of another site posting in a loop. The last message goes through the engine's binding
    // itself, whose promise settles once the driver has relayed it, and so every message before it.
    await page.goto(`${outsideOrigin}/posting`);
    await page.evaluate(async (count) => {
        for (let i = 1; i < count; i++) window.chrome.webview.postMessage(`loop ${i}`);
        await window.__zkmWebMessage({ json: JSON.stringify(`loop ${count}`), text: `loop ${count}` });
    }, kPosted);

    progress('the other site\'s messages are relayed');
    // A timer asking for new windows: no user action, so each is refused.
    const firstWindow = program.newWindows.length;
    await page.goto(`${program.settings.playerOrigin}${prefix}timer.html`);
    const requests = await program.newWindowsAnswered(firstWindow + kWindows, 60000);
    assert.equal(requests.length - firstWindow, kWindows);

    progress('the new windows are answered');
    // The player's page posting messages that are no request.
    await page.goto(program.settings.playerUrl);
    await page.evaluate((count) => {
        for (let i = 1; i <= count; i++) window.external.invoke(`not json ${i}`);
    }, kPosted);
    // Handled in order: the echo of the mark comes after every message before it.
    await echoedBack(page, JSON.stringify({ mark: Math.random() }));

    progress('the undecodable messages are handled');
    // Closing writes the counts of the minutes still under way.
    assert.equal(await program.close(), 0);
    const seconds = (Date.now() - started) / 1000;
    const lines = program.diagnostics().slice(diagnosticsBefore);
    const refused = linesOf(lines, 'refusedMessage');
    const invalid = linesOf(lines, 'invalidRequest');
    const windows = linesOf(lines, 'refusedNewWindow');
    console.log(`${lines.length} lines in ${seconds.toFixed(0)} s for ${2 * kPosted + kWindows} messages and requests`);

    assert.deepEqual(refused.written.slice(0, 10),
        Array(10).fill(`web message refused: its document is not the program's (${outsideOrigin}/posting)`));
    assert.deepEqual(windows.written.slice(0, 10),
        Array.from({ length: 10 }, (_, i) => `new window refused: no user action asked for it (${outsideOrigin}/timer-${i + 1})`));
    assert.equal(invalid.written.length >= 10, true);
    for (const [what, kind, posted] of [['refused', refused, kPosted], ['invalid', invalid, kPosted], ['windows', windows, kWindows]]) {
        assert.equal(kind.accounted, posted, `${what}: every one written or counted`);
        assert.ok(kind.written.length + kind.counts.length <= mostLines(seconds), `${what}: ${kind.written.length} lines written`);
    }
    // Nothing else.
    assert.equal(lines.length, [refused, invalid, windows].reduce((sum, kind) => sum + kind.written.length + kind.counts.length, 0));
});
