// The program's page scripts run in a bare JavaScript context (Node's vm), with the program's own
// host side answering: the message transport, the bridge's numbering, requests and registry, and the
// settle scripts. The same scripts meet real Chromium in page_scripts_chromium.test.mjs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { PageHost, pageScripts } from './lib/page_host.mjs';

const scripts = pageScripts();
const host = new PageHost();
after(() => host.close());

// A new document: the global object as `window`, an engine whose postMessage the program answers.
function newDocument() {
    const posted = [];
    const context = vm.createContext({ URL, chrome: { webview: { postMessage: (m) => posted.push(m) } } });
    vm.runInContext('var window = globalThis;', context);
    vm.runInContext(scripts.transport, context);
    vm.runInContext(scripts.bridge, context);
    const run = (code) => vm.runInContext(code, context);
    // A value of the context as one of this realm.
    const value = (code) => JSON.parse(JSON.stringify(run(code)));
    // Hands every posted message to the host side and runs the settle scripts, as the window does.
    const deliver = async () => {
        const answers = [];
        for (const message of posted.splice(0)) {
            const answer = await host.answer(message);
            answers.push(answer);
            if (answer.settle) {
                try {
                    run(answer.settle);
                } catch (error) {
                    answer.settleError = error;
                }
            }
        }
        await new Promise((resolve) => setImmediate(resolve));
        return answers;
    };
    return { context, posted, run, value, deliver };
}

// The outcome of a promise of the page, as a plain value: ['fulfilled', v], ['rejected', r] or ['pending'].
function outcome(page, expression) {
    page.run(`window.__outcome = ['pending'];
              (${expression}).then((v) => { window.__outcome = ['fulfilled', v]; },
                                   (r) => { window.__outcome = ['rejected', r]; });`);
    return () => JSON.parse(JSON.stringify(page.run('window.__outcome')));
}

test('the transport replaces window.external with an object whose only member is invoke', () => {
    const page = newDocument();
    assert.deepEqual(page.value('Object.keys(window.external)'), ['invoke']);
    assert.equal(page.run('window.external.invoke("hello")'), undefined);
    assert.deepEqual(page.posted, ['hello']);
});

test('calls are numbered from 1 in each document and written as id, method, params', async () => {
    for (let reload = 0; reload < 2; reload++) {
        const page = newDocument();
        page.run('zorvekOpenExternal("https://a.example/x?y=1#z"); zorvekOpenExternal(new URL("https://b.example/"))');
        assert.deepEqual(page.posted, [
            '{"id":1,"method":"zorvekOpenExternal","params":["https://a.example/x?y=1#z"]}',
            '{"id":2,"method":"zorvekOpenExternal","params":["https://b.example/"]}',
        ]);
        assert.equal(page.run('window._rpc.nextSeq'), 3);
    }
});

test('a settled call leaves its key in the registry with the value undefined', async () => {
    const page = newDocument();
    const result = outcome(page, 'zorvekOpenExternal("https://a.example/")');
    const [answer] = await page.deliver();
    assert.deepEqual(answer.opened, ['https://a.example/']);
    assert.deepEqual(result(), ['fulfilled', null]);
    assert.equal(page.run('1 in window._rpc && window._rpc[1] === undefined'), true);
});

test('each kind of argument ends as the program says', async () => {
    const rows = [
        ['', ['rejected', 'function arguments mismatch']],
        ['"https://a.example/", "https://b.example/"', ['rejected', 'function arguments mismatch']],
        ['undefined', ['rejected', 'Adresse HTTPS invalide']],
        ['null', ['rejected', 'Adresse HTTPS invalide']],
        ['() => 1', ['rejected', 'Adresse HTTPS invalide']],
        ['NaN', ['rejected', 'Adresse HTTPS invalide']],
        ['"http://a.example/"', ['rejected', 'Adresse HTTPS invalide']],
        ['42', ['rejected', 'type must be string, but is number']],
        ['{ a: 1 }', ['rejected', 'type must be string, but is object']],
        ['"https://a.example/\\ud800"', ['fulfilled', null]],
    ];
    for (const [args, expected] of rows) {
        const page = newDocument();
        const result = outcome(page, `zorvekOpenExternal(${args})`);
        const [answer] = await page.deliver();
        assert.deepEqual(result(), expected, args);
        assert.equal(answer.opened.length, expected[0] === 'fulfilled' ? 1 : 0, args);
    }
});

test('arguments that JSON cannot write throw before any promise, leaving the entry', () => {
    const page = newDocument();
    assert.throws(() => page.run('zorvekOpenExternal(10n)'), /BigInt/);
    assert.throws(() => page.run('const o = {}; o.o = o; zorvekOpenExternal(o)'), /circular/);
    assert.equal(page.run('typeof window._rpc[1].resolve'), 'function');
    assert.equal(page.run('window._rpc.nextSeq'), 3);
    assert.deepEqual(page.posted, []);
});

test('three calls are settled in the order they were made', async () => {
    const page = newDocument();
    page.run(`window.order = [];
              for (const u of ["https://a.example/1", "http://a.example/2", "https://a.example/3"])
                  zorvekOpenExternal(u).then(() => order.push(u), () => order.push(u));`);
    await page.deliver();
    assert.deepEqual(page.value('window.order'), ['https://a.example/1', 'http://a.example/2', 'https://a.example/3']);
});

test('bridges share one registry, an existing one included', async () => {
    const page = newDocument();
    page.run('zorvekOpenExternal("https://a.example/")');
    vm.runInContext(scripts.bridge.replace(/\("zorvekOpenExternal"\);\n$/, '("other");\n'), page.context);
    page.run('other(1)');
    assert.match(page.posted[1], /^\{"id":2,"method":"other","params":\[1\]\}$/);
    const answers = await page.deliver();
    // A function that is not registered is answered as a success.
    assert.equal(answers[1].settle, 'window._rpc[2].resolve(null);window._rpc[2]=undefined;');
});

test('a page that replaces _rpc stops receiving settles; its calls still reach the program', async () => {
    const page = newDocument();
    page.run('window._rpc = {}');
    const result = outcome(page, 'zorvekOpenExternal("https://a.example/")');
    const [answer] = await page.deliver();
    assert.deepEqual(answer.opened, ['https://a.example/']);
    assert.ok(answer.settleError instanceof Error || answer.settleError?.name === 'TypeError');
    assert.deepEqual(result(), ['pending']);
});

test('a page that replaces window.external makes calls throw or go unanswered', () => {
    const page = newDocument();
    page.run('window.external = {}');
    assert.throws(() => page.run('zorvekOpenExternal("https://a.example/")'), /invoke/);
    page.run('window.sent = []; window.external = { invoke: (m) => sent.push(m) }');
    page.run('zorvekOpenExternal("https://a.example/")');
    assert.equal(page.run('sent.length'), 1);
    assert.deepEqual(page.posted, []);
});

test('a message the program cannot decode is reported, echoed and left unanswered', async () => {
    const page = newDocument();
    page.run('window.external.invoke("not json"); window.chrome.webview.postMessage({ id: 1 })');
    const [text, object] = await page.deliver();
    assert.match(text.diagnostic, /^invalid RPC message: /);
    assert.equal(text.echo, 'not json');
    assert.equal(text.settle, null);
    assert.match(object.diagnostic, /^invalid RPC message: /);
    assert.equal(object.echo, null);
});
