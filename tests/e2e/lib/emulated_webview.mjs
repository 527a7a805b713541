// Chromium through playwright-core with an emulated `window.chrome.webview` whose messages reach the
// program's host side (bridge_host): the page scripts meet a real browser engine without the Windows
// program. Nothing leaves the machine: the player's pages and one outside site are served from
// memory (and whatever `view.extra(url)` gives HTML for), every other request is aborted.
import { chromium } from 'playwright-core';
import { launchOptions, serveFromMemory, webviewShim } from './chromium.mjs';
import { PageHost, pageScripts } from './page_host.mjs';

export { launchOptions, outsideOrigin } from './chromium.mjs';

export class EmulatedWebView {
    // pages: path under the player origin -> HTML; initScripts: run first in every document, as the
    // engine's own code; launch: more launch options
    static async start(pages, { initScripts = [], launch = {} } = {}) {
        const view = new EmulatedWebView();
        view.scripts = pageScripts();
        view.host = new PageHost();
        view.browser = await chromium.launch({ ...launchOptions, ...launch });
        view.context = await view.browser.newContext({ acceptDownloads: true });
        view.pages = pages;
        await view.context.route('**/*', (route) => view.serve(route));
        await view.context.exposeBinding('__zkmWebMessage', (source, message) => view.received(source, message));
        // The program's order: transport, Media Session notes, bridge, link interception.
        const { transport, media, bridge, links } = view.scripts;
        for (const script of [...initScripts, webviewShim, transport, media, bridge, links]) {
            await view.context.addInitScript({ content: script });
        }
        view.page = await view.context.newPage();
        return view;
    }

    constructor() {
        this.requests = []; // the argument of every zorvekOpenExternal request, in order
        this.answers = []; // { message, answer } for every message the host side handled
        this.objects = []; // { url, data } for every message of a main frame that is not a string, in order
        this.extra = () => undefined;
        this.settleErrors = [];
        this.queue = Promise.resolve();
        this.waiters = new Map();
    }

    serve(route) {
        return serveFromMemory(route, this.scripts.playerOrigin, this.pages, (url) => this.extra(url));
    }

    // A web message of the main frame: answered as the window does, echo first, then the settle.
    received(source, { json, text: message }) {
        if (source.frame !== source.page.mainFrame()) return;
        if (message === null) this.objects.push({ url: source.frame.url(), data: JSON.parse(json) });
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
