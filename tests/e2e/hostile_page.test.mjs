// The real program under Wine with the stand-in engine and real Chromium, flooded by a hostile page:
// ten thousand messages (malformed JSON, deep nesting, messages of 1 to 16 MiB, lone surrogates, ids at
// and beyond the 64-bit range, a burst of thousands of calls, calls racing a navigation). The program
// stays up, its window answers messages throughout, every undecodable message gets its one diagnostic
// line or is counted in a line saying how many were left out (ten lines a minute), and every call is
// settled exactly once, or not at all when its document is gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { echoedBack, startProgram, ui } from './lib/harness.mjs';
import { mangled } from './lib/mangle.mjs';
import { PageHost } from './lib/page_host.mjs';
import { linesOf, mostLines } from './lib/page_lines.mjs';

const kTotal = 10000;
const kMaxRequestBytes = 256 << 10; // the program's bound on one message

let program;
let page;

before(async () => {
    program = await startProgram(null);
    const prefix = program.settings.playerPathPrefix;
    program.pages[prefix] = '<!doctype html><title>player</title>';
    program.pages[`${prefix}next.html`] = '<!doctype html><title>next</title>';
    page = await program.ensurePage();
    // The player host of the test build never resolves: the probe fails and the fallback page shows.
    await page.waitForURL(/navigate-to-string/, { timeout: 60000 });
    await page.goto(program.settings.playerUrl);
});

after(async () => {
    const status = await program?.close();
    assert.equal(status, 0);
});

// Waits until every message posted so far has been handled: the program echoes in order. The mark is a
// request of no registered function with no call behind it, so it adds no diagnostic line.
async function handled() {
    await echoedBack(page, JSON.stringify({ mark: Math.random() }));
}

// In the page: calls of zorvekOpenExternal whose registry entries count every settle the program sends,
// including one that arrives after the entry was cleared (which the page would otherwise never notice).
// Numbering goes on from `firstId`.
function watchCalls(firstId) {
    window.__watched = [];
    window._rpc.nextSeq = firstId;
    window.__call = (...args) => {
        const registry = window._rpc;
        const id = registry.nextSeq;
        const record = { id, settles: 0, outcome: null };
        const promise = zorvekOpenExternal(...args);
        const real = registry[id];
        let entry = {
            resolve: (value) => real.resolve(value),
            reject: (reason) => real.reject(reason),
        };
        const late = { resolve: () => record.settles++, reject: () => record.settles++ };
        Object.defineProperty(registry, id, {
            configurable: true,
            enumerable: true,
            get: () => entry ?? late,
            set: (value) => {
                record.settles++;
                entry = value;
            },
        });
        window.__watched.push(record);
        return promise.then((value) => (record.outcome = ['fulfilled', value]), (reason) => (record.outcome = ['rejected', reason]));
    };
}

// The watched calls' records once every promise has settled and late settles had time to arrive.
async function watchedRecords() {
    return page.evaluate(async () => {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return window.__watched;
    });
}

// Mangled copies of a few requests, the same for every run.
function mangledRequests(count) {
    const seeds = [
        '{"id":1,"method":"zorvekOpenExternal","params":["http://a.example/"]}',
        '{"ID":-9223372036854775808,"PARAMS":[[{"a":null}],1e308,"\\ud800"],"method":"x"}',
        '[{"id":{}},"\\u0000",true,false,null]',
        '{"id":2,"method":"zorvekOpenExternal","params":["\\udc00\\ud800\\\\u12"],"x":{"y":[1,2,{"z":"\u00e9"}]}}',
    ];
    const pieces = ['[', '{', '"', '\\', ':', ',', '0', 'e', '-', '\ud800', '\udfff', '\u0000', '}', ']', '\\u', 'null'];
    return mangled(seeds, pieces, count, 20261217);
}

// The entries of `lines` left once each line of `others` has taken away one equal entry.
function surplus(lines, others) {
    const counts = new Map();
    for (const line of others) counts.set(line, (counts.get(line) ?? 0) + 1);
    return lines.filter((line) => {
        const left = counts.get(line) ?? 0;
        counts.set(line, left - 1);
        return left <= 0;
    });
}

const call = (id, params) => JSON.stringify({ id, method: 'zorvekOpenExternal', params });

// Messages that are no call of the page's own: deep nesting, ids at the edges of int64 and beyond, long
// numbers, lone surrogates, texts around the size bound. The huge ones are made in the page (see `hugeTexts` below).
function edgeTexts() {
    const texts = [];
    for (const depth of [510, 511, 512, 513, 600, 100000]) {
        texts.push(`{"id":1,"method":"m","params":[${'['.repeat(depth - 2)}${']'.repeat(depth - 2)}]}`);
        texts.push('['.repeat(depth));
        texts.push('{"a":'.repeat(depth) + '1' + '}'.repeat(depth));
    }
    for (const id of ['9223372036854775807', '-9223372036854775808', '9223372036854775808', '-9223372036854775809',
        '18446744073709551616', '1e19', '1e400', '-1e400', '9007199254740993', '0.5', '-0', '1E2', '00', '0x10']) {
        texts.push(`{"id":${id},"method":"zorvekOpenExternal","params":["http://a.example/"]}`);
        texts.push(`{"id":1,"method":"zorvekOpenExternal","params":[${id}]}`);
    }
    for (const text of ['"\\ud800"', '"\\udfff\\ud800"', '"\ud800"', '"a\udc00b"', '"\\ud800\\u0041"', '"\\uDBFF\\uDFFF"']) {
        texts.push(`{"id":1,"method":"zorvekOpenExternal","params":[${text}]}`);
        texts.push(`{"id":1,"method":${text}}`);
    }
    // Numbers at the length bound and beyond, and long ones filling a message (a fraction, a float id, an
    // integer mantissa), which cost seconds of UI thread in a conversion that is quadratic in the digits.
    const digits = (count) => '3'.repeat(count);
    texts.push(`{"id":1,"method":"m","params":[0.${digits(62)}]}`, `{"id":1,"method":"m","params":[0.${digits(63)}]}`);
    const long = kMaxRequestBytes - 1024;
    texts.push(`{"id":1,"method":"m","params":[0.${digits(long)}]}`, `{"id":1.${digits(long)},"method":"m","params":[]}`,
        `{"id":1,"method":"m","params":[1${digits(long)}]}`);
    const filler = (size) => call(1, ['http://a.example/' + 'y'.repeat(size - call(1, ['http://a.example/']).length)]);
    for (const size of [kMaxRequestBytes - 1, kMaxRequestBytes, kMaxRequestBytes + 1]) texts.push(filler(size));
    return texts;
}

// Messages of 1 to 16 MiB, each a byte over: half a well-formed call, half lone surrogates. Made in the
// page itself (its source is handed over as text) rather than sent through the driver.
const kHugeCount = 10;
function* hugeTexts() {
    for (const mib of [1, 2, 4, 8, 16]) {
        const size = (mib << 20) + 1;
        const head = '{"id":1,"method":"zorvekOpenExternal","params":["https://a.example/?';
        yield head + 'q'.repeat(size - head.length - 3) + '"]}';
        yield '\ud800'.repeat(size / 2 + 1);
    }
}

test('a hostile page: ten thousand messages, the window answering throughout, every call settled once, the lines bounded', async () => {
    const host = new PageHost();
    const edges = edgeTexts();
    const nonStrings = [{ id: 1 }, 42, null, [1, 2], true, { id: 2, method: 'zorvekOpenExternal', params: ['x'] }];
    const burst = 3000;
    const race = 500;
    const afterRace = 500;
    const noise = mangledRequests(kTotal - edges.length - nonStrings.length - kHugeCount - burst - race - afterRace);
    const posted = [...noise, ...edges];
    // The diagnostic lines the program's own decoder gives for the same messages, in the order posted.
    const expectedLines = [];
    const expect = async (text) => {
        const { diagnostic } = await host.answer(text);
        if (diagnostic) expectedLines.push(diagnostic);
    };
    for (const text of posted) await expect(text);
    for (const value of nonStrings) await expect(typeof value === 'string' ? value : null);
    for (const text of hugeTexts()) await expect(text);
    host.close();

    // The window is asked to answer WM_NULL again and again while the page floods the program.
    const started = Date.now();
    let flooding = true;
    const pings = [];
    const pinging = (async () => {
        while (flooding) pings.push(await ui('ping', 20000));
    })();

    // The burst's ids are far from the small ids of the noise, whose settles would otherwise reach them.
    const progress = (what) => console.log(`${((Date.now() - started) / 1000).toFixed(0)} s: ${what}`);
    await page.evaluate(watchCalls, 777000001);
    const diagnosticsBefore = program.diagnostics().length;
    const burstRecords = await page.evaluate(async ({ posted, nonStrings, hugeTexts, burst }) => {
        for (const text of posted) window.external.invoke(text);
        for (const value of nonStrings) window.chrome.webview.postMessage(value);
        for (const text of eval(hugeTexts)()) window.external.invoke(text);
        // Well-formed calls among the noise, each of the outcomes a page can get.
        const calls = [];
        for (let i = 0; i < burst; i++) {
            const args = [[`http://a.example/${i}`], [], [42], ['\ud800'], [`https://a.example/${i}`, 'x']][i % 5];
            calls.push(window.__call(...args));
        }
        await Promise.all(calls);
        return window.__watched.length;
    }, { posted, nonStrings, hugeTexts: `(${hugeTexts})`, burst });
    assert.equal(burstRecords, burst);
    progress('the burst is settled');
    await handled();
    progress('every message is handled');
    const burstCalls = await watchedRecords();
    const floodSeconds = (Date.now() - started) / 1000;

    const expectedOutcome = (i) => ['Adresse HTTPS invalide', 'function arguments mismatch', 'type must be string, but is number',
        'Adresse HTTPS invalide', 'function arguments mismatch'][i % 5];
    assert.deepEqual(burstCalls.filter((r) => r.settles !== 1), []);
    burstCalls.forEach((record, i) => assert.deepEqual(record.outcome, ['rejected', expectedOutcome(i)], `call ${record.id}`));

    // Calls racing a navigation: the old document's calls (numbered from 1 again, rejected with another
    // text) are never settled in the new document, whose own calls are each settled once.
    await page.evaluate((race) => {
        window._rpc.nextSeq = 1;
        for (let i = 0; i < race; i++) zorvekOpenExternal();
        window.location.href = 'next.html';
    }, race);
    await page.waitForURL(/next\.html$/);
    await handled();
    progress('the navigation is done');
    await page.evaluate(watchCalls, 1);
    await page.evaluate((count) => Promise.all(Array.from({ length: count }, (_, i) => window.__call(`http://b.example/${i}`))), afterRace);
    const raceCalls = await watchedRecords();
    assert.equal(raceCalls.length, afterRace);
    assert.deepEqual(raceCalls.filter((r) => r.settles !== 1), []);
    assert.deepEqual(raceCalls.filter((r) => r.outcome[1] !== 'Adresse HTTPS invalide'), []);
    await handled();

    flooding = false;
    await pinging;
    assert.ok(pings.length > 0);
    assert.deepEqual(pings.filter((p) => !p.answered), []);
    const slowest = Math.max(...pings.map((p) => p.ms));
    console.log(`${kTotal} messages in ${floodSeconds.toFixed(1)} s; the window answered ${pings.length} pings, the slowest in ${slowest.toFixed(0)} ms`);

    assert.equal(program.exitStatus, undefined);
    // Still answering: one more call goes through.
    assert.equal(await page.evaluate(() => zorvekOpenExternal('http://a.example/').catch((e) => e)), 'Adresse HTTPS invalide');

    // Every undecodable message, and nothing else, got its diagnostic line or was counted in a line
    // saying how many were left out: ten lines a minute, then the count, the last one written as the
    // window closes.
    assert.equal(await program.close(), 0);
    const reported = program.diagnostics().slice(diagnosticsBefore);
    const invalid = linesOf(reported, 'invalidRequest');
    assert.deepEqual(surplus(invalid.written, expectedLines), [], 'lines beyond the expected ones');
    assert.equal(invalid.accounted, expectedLines.length, 'every undecodable message written or counted');
    assert.equal(reported.length, invalid.written.length + invalid.counts.length, 'only undecodable messages reported');
    const seconds = (Date.now() - started) / 1000;
    assert.ok(reported.length <= mostLines(seconds), `${reported.length} lines in ${seconds.toFixed(0)} s`);
    console.log(`${expectedLines.length} undecodable messages: ${invalid.written.length} lines written, ${invalid.counts.length} counts`);
});
