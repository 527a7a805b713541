// Chromium through playwright-core with an emulated `window.chrome.webview` whose messages reach the
// program's host side (bridge_host): the page scripts meet a real browser engine without the Windows
// program. Nothing leaves the machine: the player's pages and one outside site are served from
// memory, every other request is aborted.
import { chromium } from 'playwright-core';
import { PageHost, pageScripts } from './page_host.mjs';

export const launchOptions = {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
};

export const outsideOrigin = 'https://outside.example';

// Runs before the program's scripts in every document, as the engine's own object does.
const webviewEmulation = `(() => {
    const listeners = [];
    const webview = {
        postMessage(message) { window.__zkmPost(typeof message === 'string' ? message : null); },
        addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
        removeEventListener(type, listener) {
            const at = listeners.indexOf(listener);
            if (at >= 0) listeners.splice(at, 1);
        },
    };
    Object.defineProperty(window, '__zkmDeliver', {
        value: (data) => { for (const listener of listeners.slice()) listener.call(webview, { data }); },
    });
    if (!window.chrome) window.chrome = {};
    window.chrome.webview = webview;
})();`;

export class EmulatedWebView {
    // pages: path under the player origin -> HTML
    static async start(pages) {
        const view = new EmulatedWebView();
        view.scripts = pageScripts();
        view.host = new PageHost();
        view.browser = await chromium.launch(launchOptions);
        view.context = await view.browser.newContext({ acceptDownloads: true });
        view.pages = pages;
        await view.context.route('**/*', (route) => view.serve(route));
        await view.context.exposeBinding('__zkmPost', (source, message) => view.received(source, message));
        // The program's order: transport, bridge, link interception.
        for (const script of [webviewEmulation, view.scripts.transport, view.scripts.bridge, view.scripts.links]) {
            await view.context.addInitScript({ content: script });
        }
        view.page = await view.context.newPage();
        return view;
    }

    constructor() {
        this.requests = []; // the argument of every zorvekOpenExternal request, in order
        this.answers = []; // { message, answer } for every message the host side handled
        this.settleErrors = [];
        this.queue = Promise.resolve();
        this.waiters = new Map();
    }

    serve(route) {
        const url = new URL(route.request().url());
        if (url.origin === this.scripts.playerOrigin && url.pathname in this.pages) {
            return route.fulfill({ contentType: 'text/html; charset=utf-8', body: this.pages[url.pathname] });
        }
        if (url.origin === outsideOrigin) {
            return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>outside</title>' });
        }
        return route.abort();
    }

    // A web message of the main frame: answered as the window does, echo first, then the settle.
    received(source, message) {
        if (source.frame !== source.page.mainFrame()) return;
        try {
            const request = JSON.parse(message);
            if (request.method === 'zorvekOpenExternal') this.requests.push(request.params[0]);
        } catch {
            // not a request: the host side reports it
        }
        const page = source.page;
        this.queue = this.queue.then(async () => {
            const answer = await this.host.answer(message);
            this.answers.push({ message, answer });
            if (answer.echo !== null) {
                await page.evaluate((data) => window.__zkmDeliver(data), answer.echo).catch(() => {});
            }
            if (answer.settle !== null) {
                const error = await page.evaluate((script) => {
                    try {
                        (0, eval)(script);
                        return null;
                    } catch (e) {
                        return String(e);
                    }
                }, answer.settle).catch((e) => String(e));
                if (error) this.settleErrors.push(error);
            }
            this.waiters.get(message)?.();
        });
    }

    // Resolves once every message that the page posted before this call has been handled.
    async settled(page = this.page) {
        const mark = `sentinel ${Math.random()}`;
        const done = new Promise((resolve) => this.waiters.set(mark, resolve));
        await page.evaluate((m) => window.chrome.webview.postMessage(m), mark);
        await done;
        this.waiters.delete(mark);
    }

    async goto(path) {
        await this.page.goto(this.scripts.playerOrigin + path);
    }

    async close() {
        await this.browser.close();
        this.host.close();
    }
}
