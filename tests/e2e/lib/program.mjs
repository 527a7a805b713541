// The real program under Wine with the stand-in engine beside it, driven from here: the engine relays
// its calls over a loopback socket, and this driver carries them out in Chromium (document scripts,
// navigation, scripts, web messages both ways). A stand-in rundll32.exe comes first in the program's
// "path" and records every hand-off, so nothing reaches a real browser. Nothing leaves the machine:
// the player's pages are served from memory, every other request is aborted.
//
// Needs the win64 build and the environment of scripts/lib/test-env.sh (display, Wine prefix).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { launchOptions, outsideOrigin } from './emulated_webview.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const win64 = path.join(root, 'build/win64');
const settings = JSON.parse(fs.readFileSync(path.join(win64, 'settings.json'), 'utf8'));

const windowsPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');

// The engine's own chrome.webview, as pages see it in the program's window.
const webviewEmulation = `(() => {
    const listeners = [];
    const webview = {
        postMessage(message) { window.__zkmPost(message === undefined ? null : message); },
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

export class Program {
    // pages: path under the player origin -> HTML
    static async start(pages = {}) {
        const program = new Program(pages);
        await program.launch();
        return program;
    }

    constructor(pages) {
        this.settings = settings;
        this.pages = pages;
        this.calls = []; // every call the engine relayed, in order
        this.stderr = '';
        this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zkm-e2e-'));
        this.rundllLog = path.join(this.folder, 'rundll32.log');
        this.queue = Promise.resolve();
        this.waiters = [];
        this.strings = {}; // host of a NavigateToString document -> its HTML
    }

    async launch() {
        const bin = path.join(this.folder, 'bin');
        fs.mkdirSync(bin);
        fs.copyFileSync(path.join(win64, 'bin/ZORVEK_KALMIRO_MUSIC.exe'), path.join(this.folder, 'ZORVEK_KALMIRO_MUSIC.exe'));
        fs.copyFileSync(path.join(win64, 'engine/WebView2Loader.dll'), path.join(this.folder, 'WebView2Loader.dll'));
        fs.copyFileSync(path.join(win64, 'tools/rundll32.exe'), path.join(bin, 'rundll32.exe'));

        this.browser = await chromium.launch(launchOptions);
        this.context = await this.browser.newContext({ acceptDownloads: true });
        await this.context.route('**/*', (route) => this.serve(route));
        await this.context.exposeBinding('__zkmPost', (source, message) => this.fromPage(source, message));
        await this.context.addInitScript({ content: webviewEmulation });
        this.page = await this.context.newPage();
        // The engine announces every new top-level document; same-document navigations make no request.
        this.page.on('request', (request) => {
            if (request.isNavigationRequest() && request.frame() === this.page.mainFrame()) {
                this.send({ event: 'navigationStarting', uri: request.url(), redirected: request.redirectedFrom() !== null });
            }
        });

        this.server = net.createServer((socket) => this.connected(socket));
        await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
        this.process = spawn('wine', [path.join(this.folder, 'ZORVEK_KALMIRO_MUSIC.exe')], {
            cwd: this.folder,
            env: {
                ...process.env,
                WINEDEBUG: '-all',
                ZKM_ENGINE_PORT: String(this.server.address().port),
                // First in the program's "path": the hand-off reaches the recording stand-in.
                WINEPATH: windowsPath(bin),
                ZKM_RUNDLL32_LOG: windowsPath(this.rundllLog),
            },
            stdio: ['ignore', 'ignore', 'pipe'],
        });
        this.process.stderr.setEncoding('utf8');
        this.process.stderr.on('data', (text) => { this.stderr += text; });
        this.exited = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
    }

    serve(route) {
        const url = new URL(route.request().url());
        if (url.origin === settings.playerOrigin && url.pathname in this.pages) {
            return route.fulfill({ contentType: 'text/html; charset=utf-8', body: this.pages[url.pathname] });
        }
        if (url.origin === outsideOrigin) {
            return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>outside</title>' });
        }
        if (url.hostname.endsWith('.navigate-to-string.invalid')) {
            return route.fulfill({ contentType: 'text/html; charset=utf-8', body: this.strings[url.hostname] });
        }
        return route.abort();
    }

    connected(socket) {
        this.socket = socket;
        socket.setEncoding('utf8');
        createInterface({ input: socket }).on('line', (line) => {
            const call = JSON.parse(line);
            this.calls.push(call);
            this.queue = this.queue.then(() => this.carryOut(call)).catch(() => {});
            this.queue.then(() => this.checkWaiters());
        });
    }

    send(event) {
        this.socket?.write(JSON.stringify(event) + '\n');
    }

    async carryOut(call) {
        switch (call.call) {
        case 'AddScriptToExecuteOnDocumentCreated':
            await this.context.addInitScript({ content: call.script });
            break;
        case 'Navigate':
            this.page.goto(call.uri).catch(() => {});
            break;
        case 'NavigateToString': {
            // A document of its own for each string, so that the document scripts run in it.
            const host = `s${Object.keys(this.strings).length}.navigate-to-string.invalid`;
            this.strings[host] = call.html;
            this.page.goto(`https://${host}/`).catch(() => {});
            break;
        }
        case 'ExecuteScript': {
            const json = await this.page.evaluate((script) => {
                try {
                    return JSON.stringify((0, eval)(script)) ?? 'null';
                } catch {
                    return 'null';
                }
            }, call.script).catch(() => 'null');
            this.send({ event: 'scriptResult', id: call.id, json });
            break;
        }
        case 'PostWebMessageAsString':
            await this.page.evaluate((text) => window.__zkmDeliver?.(text), call.text).catch(() => {});
            break;
        default:
            break;
        }
    }

    fromPage(source, message) {
        if (source.frame !== source.page.mainFrame()) return;
        // The engine hands the program UTF-16; the relay carries UTF-8, where a lone surrogate becomes U+FFFD.
        const event = { event: 'webMessage', json: JSON.stringify(message)?.toWellFormed() ?? 'null' };
        if (typeof message === 'string') event.text = message.toWellFormed();
        this.send(event);
    }

    checkWaiters() {
        this.waiters = this.waiters.filter((w) => !w());
    }

    // Resolves once `done()` holds after a relayed call, or rejects after `ms`.
    until(done, ms = 30000, what = 'condition') {
        if (done()) return Promise.resolve();
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
            this.waiters.push(() => {
                if (!done()) return false;
                clearTimeout(timer);
                resolve();
                return true;
            });
        });
    }

    // The command lines the stand-in rundll32.exe recorded, in order.
    handOffs() {
        if (!fs.existsSync(this.rundllLog)) return [];
        return fs.readFileSync(this.rundllLog, 'utf8').split('end\n').filter((r) => r.trim()).map((r) => r.split('\n')[0]);
    }

    // Waits until the stand-in has recorded `count` hand-offs in all; the handler starts without waiting.
    async handOffsReaching(count, ms = 15000) {
        const deadline = Date.now() + ms;
        while (this.handOffs().length < count && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return this.handOffs();
    }

    diagnostics() {
        return this.stderr.split('\n').filter((l) => /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d /.test(l)).map((l) => l.slice(20));
    }

    // Closes the window as a user would, and gives the exit status.
    async close() {
        if (this.process.exitCode === null) {
            spawnSync('wine', ['taskkill', '/IM', 'ZORVEK_KALMIRO_MUSIC.exe'], { env: { ...process.env, WINEDEBUG: '-all' } });
        }
        const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 15000));
        const status = await Promise.race([this.exited, timeout]);
        if (status === 'timeout') this.process.kill('SIGKILL');
        this.server.close();
        await this.browser.close();
        fs.rmSync(this.folder, { recursive: true, force: true });
        return status;
    }
}
