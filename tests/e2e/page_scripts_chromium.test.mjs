// The program's page scripts in real Chromium (playwright-core), with an emulated chrome.webview whose
// messages the program's host side answers: where each kind of link click ends, the bridge's
// promises, numbering and echo as a page sees them, and in which documents the Media Session notes
// report.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { EmulatedWebView, outsideOrigin } from './lib/emulated_webview.mjs';
import { linkPage } from './lib/link_page.mjs';

let view;
let prefix;
let origin;

// Before the program's scripts, as the engine's own code: every setActionHandler call that reaches the
// engine's function, and the function itself, so that a test can tell whether anything wrapped it.
const engineSpy = `(() => {
    const prototype = MediaSession.prototype;
    const engine = prototype.setActionHandler;
    const seen = [];
    const spy = function (...args) {
        seen.push(args);
        return engine.apply(this, args);
    };
    prototype.setActionHandler = spy;
    Object.defineProperty(window, '__engine', { value: { seen, spy, state: Object.getOwnPropertyDescriptor(prototype, 'playbackState').set } });
})();`;

before(async () => {
    view = await EmulatedWebView.start({}, { initScripts: [engineSpy] });
    prefix = view.scripts.playerPathPrefix;
    origin = view.scripts.playerOrigin;
    view.pages[prefix] = linkPage(origin, prefix, outsideOrigin);
    view.pages[`${prefix}next.html`] = '<!doctype html><title>next</title>';
    view.pages['/fallback'] = view.scripts.fallbackPage;
});
after(() => view?.close());

beforeEach(async () => {
    for (const p of view.context.pages().slice(1)) await p.close();
    await view.page.goto(view.scripts.playerUrl);
    await view.page.evaluate(() => { window.sameDocument = true; });
    view.requests.length = 0;
});

// Clicks as told and waits until anything the click posted is handled; whether the click stayed in
// this document and what was handed to the program.
async function click(act) {
    const downloads = [];
    const onDownload = (d) => downloads.push(d);
    view.page.on('download', onDownload);
    await act(view.page);
    await view.settled();
    view.page.off('download', onDownload);
    const stayed = await view.page.evaluate(() => window.sameDocument === true);
    return { stayed, requests: [...view.requests], downloads };
}

test('a plain click on an internal link loads it in the window', async () => {
    await Promise.all([view.page.waitForURL(`**${prefix}next.html?x=1#y`), view.page.click('#internal')]);
    assert.deepEqual(view.requests, []);
});

test('outgoing and _blank links are cancelled and handed over with their resolved address', async () => {
    const rows = [
        ['#internal-blank', `${origin}${prefix}next.html`],
        ['#external', `${outsideOrigin}/page?q=1#f`],
        ['#external-blank', `${outsideOrigin}/blank`],
        ['#relative-outside', `${origin}/ZORVEK/KALMIRO/WEB/other/`],
        ['#userinfo', 'https://user:secret@outside.example/'],
        ['#http-player', `http://${new URL(origin).host}${prefix}`],
        ['#no-slash', `${origin}${prefix.slice(0, -1)}`],
        ['#other-case', `${origin}${prefix.toLowerCase()}`],
        ['#port', `${origin}:8443${prefix}`],
        ['#tel', 'tel:+33100000000'],
        ['#data', 'data:text/html,hello'],
        ['#file', 'file:///C:/Windows/win.ini'],
        ['#about', 'about:blank'],
        ['#img', `${outsideOrigin}/image`],
        ['#inner', `${outsideOrigin}/span`],
        ['#top', `${outsideOrigin}/top`],
        ['#self', `${outsideOrigin}/self`],
        ['#frame', `${outsideOrigin}/frame`],
        ['#upper-blank', `${outsideOrigin}/upper`],
        ['#svg-rect', `${outsideOrigin}/svg`],
    ];
    for (const [selector, address] of rows) {
        view.requests.length = 0;
        const result = await click((page) => page.click(selector));
        assert.equal(result.stayed, true, selector);
        assert.deepEqual(result.requests, [address], selector);
    }
    assert.equal(view.context.pages().length, 1, 'no new window');
    // The page's own click handlers still ran for every click.
    assert.equal(await view.page.evaluate(() => window.bubbled), rows.length);
});

test('only addresses the opener accepts are opened; the outcome is swallowed', async () => {
    const errors = [];
    view.page.on('pageerror', (e) => errors.push(e));
    await click((page) => page.click('#external'));
    await click((page) => page.click('#http-player'));
    await click((page) => page.click('#userinfo'));
    const handled = view.answers.slice(-6).filter((a) => a.answer.settle);
    assert.deepEqual(handled.map((a) => a.answer.opened), [[`${outsideOrigin}/page?q=1#f`], [], []]);
    assert.deepEqual(errors, []);
});

test('mailto, javascript and blob links are cancelled: nothing runs, opens or downloads', async () => {
    const mailto = await click((page) => page.click('#mailto'));
    assert.equal(mailto.stayed, true);
    assert.equal(await view.page.evaluate(() => window.mailtoClicked), true);

    const js = await click((page) => page.click('#javascript'));
    assert.equal(js.stayed, true);
    assert.deepEqual(await view.page.evaluate(() => [window.ran, window.onclickRan]), [undefined, true]);

    const blob = await click((page) => page.click('#blob'));
    assert.equal(blob.stayed, true);
    assert.deepEqual(blob.downloads, []);
    assert.match(blob.requests.at(-1), /^blob:https:\/\//);
    assert.deepEqual(view.requests.length, 3);
});

test('clicks that are not on a link with an address are left alone', async () => {
    for (const selector of ['#nohref', '#outside']) {
        const result = await click((page) => page.click(selector));
        assert.equal(result.stayed, true, selector);
        assert.deepEqual(result.requests, [], selector);
    }
    // An unparseable address: the engine's own handling, nothing handed over.
    const bad = await click((page) => page.click('#bad'));
    assert.deepEqual(bad.requests, []);
});

test('an empty href is the document itself: the player reloads in the window', async () => {
    await Promise.all([view.page.waitForEvent('load'), view.page.click('#empty')]);
    assert.equal(await view.page.evaluate(() => window.sameDocument), undefined);
    assert.deepEqual(view.requests, []);
});

test('area elements and links inside a shadow tree are not intercepted', async () => {
    await Promise.all([view.page.waitForURL(`${outsideOrigin}/area`), view.page.click('#map-image', { position: { x: 5, y: 5 } })]);
    assert.deepEqual(view.requests, []);
    await view.page.goBack();
    await Promise.all([view.page.waitForURL(`${outsideOrigin}/shadow`), view.page.click('#shadow-link')]);
    assert.deepEqual(view.requests, []);
});

test('modifier keys, Enter and script clicks hand over like a plain click', async () => {
    for (const modifier of ['Control', 'Shift', 'Alt', 'Meta']) {
        view.requests.length = 0;
        const result = await click((page) => page.click('#external', { modifiers: [modifier] }));
        assert.equal(result.stayed, true, modifier);
        assert.deepEqual(result.requests, [`${outsideOrigin}/page?q=1#f`], modifier);
    }
    view.requests.length = 0;
    await click(async (page) => {
        await page.focus('#external-blank');
        await page.keyboard.press('Enter');
    });
    await click((page) => page.evaluate(() => document.getElementById('external').click()));
    assert.deepEqual(view.requests, [`${outsideOrigin}/blank`, `${outsideOrigin}/page?q=1#f`]);
    assert.equal(view.context.pages().length, 1, 'no new window');
});

test('a middle click raises no click event and is not intercepted', async () => {
    const result = await click((page) => page.click('#external', { button: 'middle' }));
    assert.deepEqual(result.requests, []);
});

test('internal links with a modifier or a target other than "_blank" keep the engine default', async () => {
    for (const [selector, options] of [['#internal', { modifiers: ['Shift'] }], ['#internal-upper-blank', {}]]) {
        const result = await click((page) => page.click(selector, options));
        assert.deepEqual(result.requests, [], selector);
    }
});

test('a window capture listener that stops propagation hides the click from the script', async () => {
    await view.page.evaluate(() => window.addEventListener('click', (e) => e.stopPropagation(), true));
    await Promise.all([view.page.waitForURL(`${outsideOrigin}/page?q=1#f`), view.page.click('#external')]);
    assert.deepEqual(view.requests, []);
});

test("the fallback page's retry link loads the player in the window", async () => {
    await view.page.goto(`${origin}/fallback`);
    view.requests.length = 0;
    await Promise.all([
        view.page.waitForURL(view.scripts.playerUrl),
        view.page.click(`a[href="${view.scripts.playerUrl}"]`),
    ]);
    assert.deepEqual(view.requests, []);
});

test('bridge calls are numbered from 1 per document, echoed once and settled in order', async () => {
    for (let reload = 0; reload < 2; reload++) {
        if (reload) await view.page.reload();
        const result = await view.page.evaluate(async () => {
            const echoes = [];
            window.chrome.webview.addEventListener('message', (e) => echoes.push(e.data));
            const order = [];
            const calls = ['https://a.example/1', 'http://a.example/2', 'https://a.example/3'].map((u, i) =>
                zorvekOpenExternal(u).then((v) => { order.push(i); return ['fulfilled', v]; },
                                           (r) => { order.push(i); return ['rejected', r]; }));
            const outcomes = await Promise.all(calls);
            const registry = Object.keys(window._rpc).map((k) => [k, window._rpc[k]]);
            return { echoes, order, outcomes, registry };
        });
        assert.deepEqual(result.echoes, [1, 2, 3].map((id) =>
            `{"id":${id},"method":"zorvekOpenExternal","params":["https://a.example/${id}"]}`.replace('https://a.example/2', 'http://a.example/2')));
        assert.deepEqual(result.order, [0, 1, 2]);
        assert.deepEqual(result.outcomes, [['fulfilled', null], ['rejected', 'Adresse HTTPS invalide'], ['fulfilled', null]]);
        assert.deepEqual(result.registry, [['1', null], ['2', null], ['3', null], ['nextSeq', 4]].map(([k, v]) => [k, v ?? undefined]));
    }
});

test('bridge argument checks as a page sees them', async () => {
    const outcomes = await view.page.evaluate(async () => {
        const settle = (p) => p.then((v) => ['fulfilled', v], (r) => ['rejected', r]);
        return Promise.all([
            settle(zorvekOpenExternal()),
            settle(zorvekOpenExternal('https://a.example/', 'https://b.example/')),
            settle(zorvekOpenExternal(undefined)),
            settle(zorvekOpenExternal(null)),
            settle(zorvekOpenExternal(42)),
        ]);
    });
    assert.deepEqual(outcomes, [
        ['rejected', 'function arguments mismatch'],
        ['rejected', 'function arguments mismatch'],
        ['rejected', 'Adresse HTTPS invalide'],
        ['rejected', 'Adresse HTTPS invalide'],
        ['rejected', 'type must be string, but is number'],
    ]);
});

// What a player does with Media Session, run in the page as its own script: two handlers and a state.
// Then, a task later (past the script's one report per task), whether the engine's own functions are
// what the page meets, what the engine got, and whether the program's command ran the page's handler.
async function useMediaSession(page) {
    return page.evaluate(async () => {
        const session = navigator.mediaSession;
        const ran = [];
        const seenByPage = [];
        window.chrome.webview.addEventListener('message', (event) => seenByPage.push(event.data));
        const handler = (details) => ran.push(details.action);
        session.setActionHandler('play', handler);
        session.setActionHandler('nexttrack', handler);
        session.playbackState = 'playing';
        await new Promise((resolve) => setTimeout(resolve, 0));
        window.__zkmDeliver({ zkmMediaAction: 'nexttrack' });
        const prototype = MediaSession.prototype;
        return {
            unwrapped: prototype.setActionHandler === window.__engine.spy &&
                Object.getOwnPropertyDescriptor(prototype, 'playbackState').set === window.__engine.state,
            engineGot: window.__engine.seen.map(([action, f]) => [action, f === handler]),
            state: session.playbackState,
            ran,
            seenByPage,
        };
    });
}

const mediaReport = { zkmMediaSession: { actions: ['play', 'nexttrack'], playbackState: 'playing' } };

test("the Media Session notes report in the player's documents only; elsewhere the page meets the engine's own functions", async () => {
    const host = new URL(origin).host;
    view.extra = (url) => (url.origin === origin ? undefined : '<!doctype html><title>other</title>');
    try {
        // The player's document: one report, and the program's command runs the page's handler.
        view.objects.length = 0;
        const player = await useMediaSession(view.page);
        await view.settled();
        assert.deepEqual(view.objects, [{ url: view.scripts.playerUrl, data: mediaReport }]);
        assert.equal(player.unwrapped, false);
        assert.deepEqual(player.engineGot, [['play', true], ['nexttrack', true]]);
        assert.deepEqual(player.ran, ['nexttrack']);
        assert.deepEqual(player.seenByPage, []);

        // Documents whose reports the program refuses: another site, a host that begins like the
        // player's, the player's host on another port or over http, and documents loaded from a string.
        const rows = [
            `${outsideOrigin}/player`,
            `https://${host}.other.example/`,
            `https://${host}:8443${prefix}`,
            `http://${host}${prefix}`,
            'data:text/html,<title>string</title>',
            'about:blank',
        ];
        for (const address of rows) {
            await view.page.goto(address);
            view.objects.length = 0;
            const result = await useMediaSession(view.page);
            await view.settled();
            assert.deepEqual(view.objects, [], address);
            // Nothing wrapped: the page's calls and its state meet the engine's own functions, and the
            // program's command is the page's own message like any other.
            assert.deepEqual(result, {
                unwrapped: true,
                engineGot: [['play', true], ['nexttrack', true]],
                state: 'playing',
                ran: [],
                seenByPage: [{ zkmMediaAction: 'nexttrack' }],
            }, address);
        }
    } finally {
        view.extra = () => undefined;
    }
});

test('a player document back from the back-forward cache reports again; one without media does not', async () => {
    // playwright-core turns the cache off unless told not to; the engine keeps it on.
    const cached = await EmulatedWebView.start({}, { launch: { ignoreDefaultArgs: ['--disable-back-forward-cache'] } });
    try {
        const page = cached.page;
        const mediaUrl = `${origin}${prefix}media.html`;
        const plainUrl = `${origin}${prefix}plain.html`;
        const shows = `<script>window.shows = []; addEventListener('pageshow', (e) => shows.push(e.persisted));</script>`;
        cached.pages[`${prefix}media.html`] = `<!doctype html><title>media</title>${shows}<script>
            navigator.mediaSession.setActionHandler('play', () => {});
            navigator.mediaSession.setActionHandler('nexttrack', () => {});
            navigator.mediaSession.playbackState = 'playing';
        </script>`;
        cached.pages[`${prefix}plain.html`] = `<!doctype html><title>plain</title>${shows}`;

        await page.goto(mediaUrl);
        await cached.settled(page);
        assert.deepEqual(cached.objects, [{ url: mediaUrl, data: mediaReport }]);
        await page.goto(plainUrl);
        // A document from the cache has no load event: the history step is done once it commits.
        await page.goBack({ waitUntil: 'commit' });
        await page.waitForFunction(() => window.shows.length === 2);
        assert.deepEqual(await page.evaluate(() => window.shows), [false, true], 'restored from the cache');
        await cached.settled(page);
        // (Playwright learns the frame's address of a restored document after its first messages: only
        // the report itself is compared.)
        assert.deepEqual(cached.objects.map((o) => o.data), [mediaReport, mediaReport]);

        // A document without media has nothing the program lacks: back from the cache, it posts nothing.
        await page.goForward({ waitUntil: 'commit' });
        await page.waitForFunction(() => window.shows.length === 2);
        assert.deepEqual(await page.evaluate(() => window.shows), [false, true], 'restored from the cache');
        await cached.settled(page);
        assert.equal(cached.objects.length, 2);
    } finally {
        await cached.close();
    }
});
