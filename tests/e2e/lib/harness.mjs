// The end-to-end driver: the real program under Wine with the stand-in engine beside it, the engine's
// calls relayed here over a loopback socket and played on a real headless Chromium page (document
// scripts, navigation, scripts, web messages both ways, permission requests). Every top-level
// navigation request is announced to the engine (NavigationStarting), and every new top-level document
// once it commits (ContentLoading), which a download or a 204 answer never does. Every new window the
// page asks Chromium for becomes the engine's NewWindowRequested instead (the pop-up is closed), with
// Chromium's word on whether a user's action asked for it; a web message names its document's address
// as WebView2 does. The system folder's rundll32.exe of the test prefix is a stand-in that records every
// hand-off, so nothing reaches a real browser. Nothing leaves the machine: the player's pages are served
// from memory or by a test's route, the rest is aborted.
//
//   const program = await startProgram(t, { env: { ZKM_ENGINE_DELAY: '2000' } });
//   await program.waitForCall('Navigate');
//   const state = await program.requestPermission(6);
//
// Each top-level navigation carries its id as the engine gives it: the program's Navigate and
// NavigateToString the one the engine assigned to the call, a navigation the page started one of its own
// (the driver names it by a key, for which the engine takes the browser's next id); NavigationStarting,
// its redirects, ContentLoading and NavigationCompleted of one navigation carry the same. A string's
// navigation is announced by a data: address of the string, as the engine does.
//
// The engine's processes fail for real: crashRenderer() crashes the page's renderer in Chromium (the
// engine reports ProcessFailed, kind 1, and the next page opens in a new tab of the same browser;
// { errorPage: true } has the engine's error page commit first), and crashBrowser() ends the whole
// browser (ProcessFailed, kind 0, then BrowserProcessExited on each environment of that browser, or later
// with withholdExitReports() and deliverExitReports()); the program's next engine gets a new Chromium.
// Any other kind is only reported (raiseProcessFailure); hang() has the engine report an unresponsive
// renderer repeatedly; delayControllers() holds the next controller creations back.
//
// Everything a session starts (the Wine process, Chromium, the server, its folder) stops when the test
// ends, whatever its outcome, or at stop() for a session started without a test.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { launchOptions, serveFromMemory, webviewShim } from './chromium.mjs';
import { eachLine } from './lines.mjs';
import { Screencast } from './screencast.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = process.env.ZKM_BUILD_DIR ?? path.join(root, 'build', 'win64');
export const settings = JSON.parse(readFileSync(path.join(buildDir, 'settings.json'), 'utf8'));

export const PermissionKind = { camera: 2, clipboardRead: 6 };
export const PermissionState = { default: 0, allow: 1, deny: 2 };

const windowsPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');

function deferred() {
    let resolve;
    let reject;
    const promise = new Promise((yes, no) => {
        resolve = yes;
        reject = no;
    });
    return { promise, resolve, reject };
}

function withTimeout(promise, milliseconds, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        // `what` may be a function, to say at the time out what was seen until then.
        const said = () => (typeof what === 'function' ? what() : what);
        timer = setTimeout(() => reject(new Error(`timed out after ${milliseconds} ms waiting for ${said()}`)), milliseconds);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Runs a Windows program of the build under Wine and collects its output.
export function runWine(program, args, options = {}) {
    return new Promise((resolve) => {
        const child = spawn('wine', [program, ...args], {
            env: { ...process.env, WINEDEBUG: '-all', ...options.env },
            cwd: options.cwd,
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (chunk) => (stdout += chunk));
        child.stderr.on('data', (chunk) => (stderr += chunk));
        const finish = (code) => {
            clearTimeout(deadline);
            resolve({ code, stdout, stderr });
        };
        const deadline = setTimeout(() => child.kill('SIGKILL'), options.timeout ?? 30000);
        // A Wine helper process started meanwhile may hold the pipes open after the tool has ended.
        child.on('exit', (code) => setTimeout(() => finish(code), 300));
        child.on('close', (code) => finish(code));
    });
}

// The program starts only the system folder's rundll32.exe: the recording stand-in takes its place in
// the test prefix, once per run of the driver (scripts/e2e.sh puts the system's own back at the end).
let standIn;
function installHandlerStandIn() {
    standIn ??= runWine(path.join(buildDir, 'tools', 'handler_stand_in.exe'), ['install']).then((result) => {
        if (result.code !== 0) throw new Error(`the stand-in handler cannot be installed: ${result.stderr}`);
    });
    return standIn;
}

// The taskbar of the tests: a recording stand-in for the shell's taskbar list, registered per user in
// the test prefix once per run of the driver. It records only for a session that names its file.
let taskbarStandIn;
function installTaskbarStandIn() {
    taskbarStandIn ??= runWine('regsvr32', ['/s', windowsPath(path.join(buildDir, 'tools', 'taskbar_stand_in.dll'))]).then((result) => {
        if (result.code !== 0) throw new Error(`the taskbar stand-in cannot be registered: ${result.stderr}`);
    });
    return taskbarStandIn;
}

// Whether the document plays audio, as the engine tells (ICoreWebView2_8): a media element of the page
// that plays, told to the driver through the binding __zkmAudio whenever that changes.
const audioWatch = `(() => {
    if (window !== window.top) return;
    const playing = new Set();
    let told = false;
    const tell = () => {
        const now = playing.size > 0;
        if (now !== told) {
            told = now;
            window.__zkmAudio(now);
        }
    };
    document.addEventListener('playing', (e) => { playing.add(e.target); tell(); }, true);
    for (const type of ['pause', 'ended', 'emptied']) {
        document.addEventListener(type, (e) => { playing.delete(e.target); tell(); }, true);
    }
})();`;

// The Windows-side UI driver: reads and moves the main window, answers message boxes.
export async function ui(...args) {
    return uiWith({}, ...args);
}

// The UI driver with more environment, for a program under another Wine prefix or display.
export async function uiWith(env, ...args) {
    // The tool always prints one line; nothing at all means Wine failed to start it (it happens under
    // load), and it is started once more, as scripts/lib/wine-test-run.sh does for the Windows tests.
    for (let attempt = 1; ; attempt++) {
        const result = await runWine(path.join(buildDir, 'tools', 'ui_tool.exe'), args.map(String), { env });
        const line = result.stdout.trim().split('\n').pop();
        if (!line && attempt < 2) continue;
        return { ok: result.code === 0, ...(line ? JSON.parse(line) : {}) };
    }
}

class Session {
    constructor(t, options) {
        this.t = t;
        this.options = options;
        this.settings = settings;
        this.pages = { ...options.pages }; // path under the player origin -> HTML
        this.calls = [];
        this.waiters = [];
        this.stdout = '';
        this.stderr = '';
        this.routes = [];
        this.strings = {}; // host of a NavigateToString document -> its HTML
        this.pendingPermissions = new Map();
        this.nextPermission = 1;
        this.newWindows = []; // { id, uri, userInitiated, answer }: what the page asked for, what the program decided
        this.nextNavigationKey = 1; // names a navigation the page started; the engine gives it an id
        this.programNavigation = undefined; // { navigationId, url, announced }: the program's, until it starts
        this.browsersLost = 0; // the engine numbers its browsers from 0 in the order they are lost
        this.withheldExitReports = undefined; // an array while exit reports are held back
        this.chain = Promise.resolve();
        this.exited = deferred();
        this.exitStatus = undefined;
        this.failures = [];
        // The engine paints the page into the program's window only when the test asks for it.
        this.screencast = options.paint ? new Screencast(this, options.paint === true ? {} : options.paint) : undefined;
    }

    async start() {
        this.server = net.createServer((socket) => this.attach(socket));
        await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
        this.port = this.server.address().port;
        if (this.options.program === false) return this;

        this.folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zkm-e2e-'));
        this.program = path.join(this.folder, 'ZORVEK_KALMIRO_MUSIC.exe');
        this.rundllLog = path.join(this.folder, 'rundll32.log');
        await installHandlerStandIn();
        if (this.options.taskbar) {
            await installTaskbarStandIn();
            this.taskbarLog = path.join(this.folder, 'taskbar.log');
        }
        await fs.copyFile(path.join(buildDir, 'bin', 'ZORVEK_KALMIRO_MUSIC.exe'), this.program);
        if (this.options.engine !== false)
            await fs.copyFile(path.join(buildDir, 'engine', 'WebView2Loader.dll'), path.join(this.folder, 'WebView2Loader.dll'));

        // The program's status is the exit code Windows gives for it, which the launcher writes to a file:
        // under load, Wine's server may SIGKILL the Unix process of a program that has already ended. The
        // launcher holds the program in a job that ends with it, so stop() ends the program too.
        this.statusFile = path.join(this.folder, 'exit-status.txt');
        const launcher = path.join(buildDir, 'tools', 'exit_status.exe');
        this.process = spawn('wine', [launcher, windowsPath(this.statusFile), windowsPath(this.program)], {
            cwd: this.folder,
            env: {
                ...process.env,
                WINEDEBUG: '-all',
                ZKM_ENGINE_PORT: String(this.port),
                ZKM_RUNDLL32_LOG: windowsPath(this.rundllLog),
                ...(this.screencast ? { ZKM_ENGINE_PAINT: '1' } : {}),
                ...(this.taskbarLog ? { ZKM_TASKBAR_LOG: windowsPath(this.taskbarLog) } : {}),
                ...this.options.env,
            },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        this.process.stdout.on('data', (chunk) => (this.stdout += chunk));
        this.process.stderr.on('data', (chunk) => (this.stderr += chunk));
        // The program has ended once the launcher has written its status (a whole line): its own Unix
        // process, and then the launcher's, may take a while to leave Wine under load.
        const ended = (status) => {
            if (this.exitStatus !== undefined) return;
            clearInterval(this.statusWatch);
            this.exitStatus = status;
            this.exitedAt = performance.now();
            // What the program wrote last may still be in the pipes.
            setTimeout(() => this.exited.resolve(this.exitStatus), 100);
        };
        const written = () => {
            const text = existsSync(this.statusFile) ? readFileSync(this.statusFile, 'utf8') : '';
            return text.endsWith('\n') ? Number(text.trim()) : undefined;
        };
        this.statusWatch = setInterval(() => {
            const code = written();
            if (code !== undefined) ended({ code, signal: null });
        }, 50);
        // 'exit', not 'close': a Wine helper process the program started may keep its output pipes open.
        // Without a status, the launcher was killed: Wine's own status then.
        this.process.on('exit', (code, signal) => {
            const status = written();
            ended(status !== undefined ? { code: status, signal: null } : { code, signal });
        });
        return this;
    }

    attach(socket) {
        if (this.socket) {
            socket.destroy();
            return;
        }
        this.socket = socket;
        eachLine(socket, (line) => this.received(JSON.parse(line)));
        socket.on('error', () => {});
    }

    send(message) {
        if (this.socket && !this.socket.destroyed) this.socket.write(JSON.stringify(message) + '\n');
    }

    received(message) {
        if (message.paint) {
            this.screencast?.onEngine(message);
            return;
        }
        if (message.reply === 'permission') {
            const waiter = this.pendingPermissions.get(message.id);
            this.pendingPermissions.delete(message.id);
            waiter?.resolve(message.state);
        }
        if (message.reply === 'newWindow') this.newWindows.find((request) => request.id === message.id).answer = message;
        this.calls.push(message);
        for (const waiter of [...this.waiters]) {
            if (waiter.matches(message)) {
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                waiter.resolve(message);
            }
        }
        // The page follows the engine's calls one at a time, in the order the program made them.
        this.chain = this.chain.then(() => this.play(message)).catch((error) => this.failures.push(error));
    }

    async play(message) {
        switch (message.call) {
            // A document script applies to the documents created once the engine has confirmed it: at the
            // call, or at its "scriptAdded" when the engine confirms it later (never when it fails).
            case 'AddScriptToExecuteOnDocumentCreated':
                if (!message.pending) await (await this.ensurePage()).context().addInitScript({ content: message.script });
                break;
            case 'Navigate':
                await this.navigate(message.navigationId, message.uri);
                break;
            case 'NavigateToString': {
                // A document of its own for each string, so that the document scripts run in it.
                const host = `s${Object.keys(this.strings).length}.navigate-to-string.invalid`;
                this.strings[host] = message.html;
                const announced = 'data:text/html;charset=utf-8;base64,' + Buffer.from(message.html, 'utf8').toString('base64');
                await this.navigate(message.navigationId, `https://${host}/`, announced);
                break;
            }
            case 'ExecuteScript':
                this.send({ event: 'scriptResult', id: message.id, hr: 0, json: await this.execute(message.script) });
                break;
            case 'PostWebMessageAsString':
                await this.deliver(message.text);
                break;
            case 'PostWebMessageAsJson':
                await this.deliver(JSON.parse(message.json));
                break;
        }
        switch (message.engine) {
            case 'scriptAdded':
                await (await this.ensurePage()).context().addInitScript({ content: message.script });
                break;
            // The controller's background colour, from when the engine shows it: its creation's, or one
            // set through the API once the engine has taken it.
            case 'background':
                this.defaultBackground = { r: message.r, g: message.g, b: message.b, a: message.a / 255 };
                await this.ensurePage();
                await this.showDefaultBackground();
                break;
        }
    }

    // As the engine documents its controller's DefaultBackgroundColor: what shows where the page paints
    // nothing (before its first navigation, and behind a page without a background of its own) is that
    // colour, not Chromium's white.
    async showDefaultBackground() {
        if (!this.defaultBackground || !this.pageSession) return;
        await this.pageSession.send('Emulation.setDefaultBackgroundColorOverride', { color: this.defaultBackground }).catch(() => {});
    }

    // The program's navigation: its request is the first of the top-level document's requests for that
    // address from now on; the engine announces it by the address requested, or by `announced`.
    async navigate(navigationId, url, announced = undefined) {
        const page = await this.ensurePage();
        const withoutFragment = URL.canParse(url) ? Object.assign(new URL(url), { hash: '' }).href : url;
        this.programNavigation = { navigationId, url: withoutFragment, announced };
        let success = true;
        try {
            await page.goto(url);
        } catch {
            success = false;
        }
        if (this.programNavigation?.navigationId === navigationId) this.programNavigation = undefined;
        this.send({ event: 'navigationCompleted', navigationId, success, status: success ? 0 : 16 });
    }

    // As WebView2: the last value of the script as JSON, "null" for what JSON cannot hold or a failure.
    async execute(script) {
        if (!this.page) return 'null';
        try {
            return await this.page.evaluate((source) => {
                try {
                    const json = JSON.stringify((0, eval)(source));
                    return json === undefined ? 'null' : json;
                } catch {
                    return 'null';
                }
            }, script);
        } catch {
            return 'null';
        }
    }

    async deliver(data) {
        if (!this.page) return;
        await this.page.evaluate((value) => window.__zkmDeliver?.(value), data).catch(() => {});
    }

    // A message the page posted: the engine hands the program UTF-16, which the relay carries as
    // UTF-8, where a lone surrogate becomes U+FFFD. Only the top-level document reaches the program.
    fromPage({ frame }, message) {
        if (frame !== this.page?.mainFrame()) return;
        this.send({
            event: 'webMessage',
            source: this.sourceOf(frame),
            json: message.json.toWellFormed(),
            text: message.text === null ? undefined : message.text.toWellFormed(),
        });
    }

    // A document's address as the engine names it to the program. WebView2 names a document loaded from
    // a string "about:blank"; here such a document has a host of its own, so that document scripts run.
    sourceOf(frame) {
        return this.sourceOfUrl(frame.url());
    }

    sourceOfUrl(url) {
        return URL.canParse(url) && Object.hasOwn(this.strings, new URL(url).hostname) ? 'about:blank' : url;
    }

    // The engine's page, launched on first use: Chromium, the page shim, the pages from memory.
    ensurePage() {
        this.launching ??= this.launch();
        return this.launching;
    }

    async launch() {
        if (this.stopped) throw new Error('the session has stopped');
        const args = [...launchOptions.args, ...(this.options.browserArgs ?? [])];
        const browser = await chromium.launch({ ...launchOptions, args });
        this.browser = browser;
        browser.on('disconnected', () => this.browserGone(browser));
        this.context = await this.browser.newContext({ acceptDownloads: true });
        await this.context.route('**/*', (route) =>
            serveFromMemory(route, settings.playerOrigin, this.pages, (url) => this.strings[url.hostname]),
        );
        // A test's routes come later and so take precedence.
        for (const [pattern, handler] of this.routes) await this.context.route(pattern, handler);
        await this.context.exposeBinding('__zkmWebMessage', (source, message) => this.fromPage(source, message));
        await this.context.addInitScript({ content: webviewShim });
        // A test's own scripts run before the program's document scripts, as the engine's own code would.
        for (const script of this.options.initScripts ?? []) await this.context.addInitScript({ content: script });
        await this.context.exposeBinding('__zkmAudio', ({ frame }, playing) => {
            if (frame !== this.page?.mainFrame()) return;
            this.audioPlaying = playing;
            this.send({ event: 'documentPlayingAudio', playing });
        });
        await this.context.addInitScript({ content: audioWatch });
        await this.watchNewWindows();
        return this.openPage();
    }

    // The engine's page: a new tab of the browser, watched as the engine watches its web view.
    async openPage() {
        // The tab is the engine's own, not a new window the page asked for.
        this.openingPage = true;
        try {
            this.page = await this.context.newPage();
        } finally {
            this.openingPage = false;
        }
        const page = this.page;
        page.on('crash', () => this.rendererCrashed(page));
        // The engine announces every top-level navigation as it starts, and each redirect of it;
        // same-document navigations make no request. Chromium's loader id follows a navigation from its
        // request through its redirects to its commit: it names the navigation in the events below.
        const cdp = await this.context.newCDPSession(this.page);
        this.pageSession = cdp;
        // A page the engine opens again (after a lost renderer) keeps the controller's background.
        await this.showDefaultBackground();
        const navigations = new Map(); // loader id -> { navigationId } or { navigationKey }
        let mainFrame;
        cdp.on('Network.requestWillBeSent', ({ loaderId, frameId, type, request, redirectResponse }) => {
            if (type !== 'Document' || frameId !== mainFrame) return;
            let named = redirectResponse ? navigations.get(loaderId) : undefined;
            let uri = request.url;
            if (!named && this.programNavigation?.url === request.url) {
                named = { navigationId: this.programNavigation.navigationId };
                uri = this.programNavigation.announced ?? request.url;
                this.programNavigation = undefined;
            }
            named ??= { navigationKey: this.nextNavigationKey++ };
            navigations.set(loaderId, named);
            this.send({ event: 'navigationStarting', uri, redirected: Boolean(redirectResponse), ...named });
        });
        // And every new top-level document as it commits, before its scripts post anything: Chromium's own
        // commit event, which a download, a 204 answer or a superseded navigation never raises (a
        // same-document navigation raises another one).
        cdp.on('Page.frameNavigated', ({ frame }) => {
            if (frame.parentId) return;
            const named = navigations.get(frame.loaderId) ?? { navigationKey: this.nextNavigationKey++ };
            // The web view's Source follows the top-level document, as the engine's does.
            const source = this.sourceOfUrl(frame.unreachableUrl || frame.url);
            this.send({ event: 'contentLoading', errorPage: Boolean(frame.unreachableUrl), source, ...named });
            // The old document's audio went with it.
            if (this.audioPlaying) {
                this.audioPlaying = false;
                this.send({ event: 'documentPlayingAudio', playing: false });
            }
        });
        // And a same-document navigation (a fragment, a history entry added by script) changes it too.
        cdp.on('Page.navigatedWithinDocument', ({ frameId, url }) => {
            if (frameId !== mainFrame) return;
            this.send({ event: 'sourceChanged', source: this.sourceOfUrl(url) });
        });
        this.watchUserGestures(cdp);
        await cdp.send('Page.enable');
        mainFrame = (await cdp.send('Page.getFrameTree')).frameTree.frame.id;
        await cdp.send('Network.enable');
        return this.page;
    }

    // Whether a user's action asked for each new window, as Chromium tells it: a frame that opens a
    // window (window.open, a link or form with a target) raises Page.windowOpen with its userGesture, on
    // the page's session for the frames of the page's process and on a session of its own for a frame
    // of another site's process. A middle, Shift or Ctrl click opens a tab without it, and counts as the
    // user's.
    watchUserGestures(pageSession) {
        this.windowOpens = []; // { url, userGesture } not matched with a new window yet
        const listen = (session) => session.on('Page.windowOpen', ({ url, userGesture }) => this.windowOpens.push({ url, userGesture }));
        listen(pageSession);
        const attached = new WeakSet();
        this.page.on('framenavigated', (frame) => {
            if (frame === this.page.mainFrame() || attached.has(frame)) return;
            attached.add(frame);
            this.context.newCDPSession(frame)
                .then((session) => {
                    listen(session);
                    return session.send('Page.enable');
                })
                // A frame in its parent's process has no session of its own: the page's hears it.
                .catch(() => attached.delete(frame));
        });
    }

    // The user gesture of the window.open that asked for `url`; its event may come a little after the
    // new window shows.
    async userGestureFor(url) {
        for (let tries = 0; tries < 10; tries++) {
            const index = this.windowOpens.findIndex((open) => open.url === url);
            if (index >= 0) return this.windowOpens.splice(index, 1)[0].userGesture;
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        return true;
    }

    // Crashes the renderer of the engine's page, as a fault of the page's process would. With errorPage,
    // the engine's error page commits (a navigation of its own) before the program's next page does.
    async crashRenderer({ errorPage = false } = {}) {
        const page = await this.ensurePage();
        this.errorPageOnCrash = errorPage;
        const crashed = new Promise((resolve) => page.once('crash', resolve));
        this.pageSession.send('Page.crash').catch(() => {});
        await withTimeout(crashed, 15000, 'the renderer to crash');
    }

    // As the engine: ProcessFailed (render process exited, crashed); the engine's page goes on in a new
    // tab of the same browser, where the program's next navigation lands.
    rendererCrashed(page) {
        if (page !== this.page || this.stopped) return;
        this.send({ event: 'processFailed', kind: 1, reason: 3, exitCode: 0x8000_0003 | 0, errorPage: Boolean(this.errorPageOnCrash) });
        this.launching = this.openPage();
        this.launching.catch(() => {});
    }

    // Ends Chromium's browser process, every process of it with it.
    async crashBrowser() {
        const browser = this.browser ?? (await this.ensurePage(), this.browser);
        const session = await browser.newBrowserCDPSession();
        const { processInfo } = await session.send('SystemInfo.getProcessInfo');
        this.browserPid = processInfo.find((process) => process.type === 'browser')?.id ?? 0;
        const gone = new Promise((resolve) => browser.once('disconnected', resolve));
        session.send('Browser.crash').catch(() => {});
        await withTimeout(gone, 15000, 'the browser to end');
    }

    // As the engine: every web view's ProcessFailed (browser process exited), then BrowserProcessExited
    // on every environment of that browser once its processes are gone. The next engine the program asks
    // for launches a new Chromium.
    browserGone(browser) {
        if (browser !== this.browser || this.stopped) return;
        this.browser = undefined;
        this.page = undefined;
        this.launching = undefined;
        const lost = this.browsersLost;
        this.raiseProcessFailure(0, 3, 0x8000_0003 | 0);
        const report = { event: 'browserProcessExited', kind: 1, pid: this.browserPid ?? 0, browser: lost };
        if (this.withheldExitReports) this.withheldExitReports.push(report);
        else this.send(report);
    }

    // From now on the browsers' exit reports wait for deliverExitReports(), as a report may come long
    // after the browser failed.
    withholdExitReports() {
        this.withheldExitReports ??= [];
    }

    // Sends the reports held back, each naming the browser it belongs to; reports go out at once again.
    // Gives how many there were.
    deliverExitReports() {
        const reports = this.withheldExitReports ?? [];
        this.withheldExitReports = undefined;
        for (const report of reports) this.send(report);
        return reports.length;
    }

    // Reports a failure of any process kind, reason and exit code, as the engine would, without making it.
    // Kind 0 loses the engine's browser: the engine numbers them from 0.
    raiseProcessFailure(kind, reason = 0, exitCode = 0, extra = {}) {
        if (kind === 0) this.browsersLost++;
        this.send({ event: 'processFailed', kind, reason, exitCode, ...extra });
    }

    // The page's renderer stops answering for `milliseconds`: the engine reports it unresponsive at once
    // and every `interval` while it lasts.
    hang(milliseconds, interval = 5000) {
        this.send({ event: 'hang', milliseconds, interval });
    }

    // The engine's next controller creations complete only after `milliseconds`; a window closed
    // meanwhile aborts them (E_ABORT, inside its destruction).
    delayControllers(milliseconds) {
        this.send({ event: 'controllerDelay', milliseconds });
    }

    // Resolves once the program has handled every event sent before: the engine raises the driver's events
    // in order on the program's UI thread, and answers a permission request once its handlers have run.
    handledSoFar() {
        return this.requestPermission(PermissionKind.camera);
    }

    // A new window of the page (window.open, a link or form with a target, a middle, Shift or Ctrl click,
    // from any frame) is a new page target of the browser; its address shows once its navigation
    // starts. The engine raises NewWindowRequested with it, and the pop-up is closed: the program
    // decides what opens.
    async watchNewWindows() {
        const browserSession = await this.browser.newBrowserCDPSession();
        const seen = new Set();
        const look = ({ targetInfo: target }) => {
            if (target.type === 'page' && this.openingPage) seen.add(target.targetId);
            if (target.type !== 'page' || seen.has(target.targetId) || target.url === '') return;
            seen.add(target.targetId);
            // The browser's own pages (the omnibox pop-up of recent Chromium, for one) are no page's
            // request: a page cannot open them.
            if (/^(chrome|chrome-untrusted|devtools):/.test(target.url)) return;
            const request = { id: this.newWindows.length + 1, uri: target.url };
            this.newWindows.push(request);
            browserSession.send('Target.closeTarget', { targetId: target.targetId }).catch(() => {});
            this.userGestureFor(target.url).then((userInitiated) => {
                request.userInitiated = userInitiated;
                this.send({ event: 'newWindow', id: request.id, uri: request.uri, userInitiated });
            });
        };
        browserSession.on('Target.targetCreated', look);
        browserSession.on('Target.targetInfoChanged', look);
        await browserSession.send('Target.setDiscoverTargets', { discover: true });
    }

    // Waits until the page has asked for `count` new windows and the program has answered each.
    async newWindowsAnswered(count, milliseconds = 15000) {
        const deadline = Date.now() + milliseconds;
        const answered = () => this.newWindows.length >= count && this.newWindows.every((request) => request.answer);
        while (!answered() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
        return this.newWindows;
    }

    // Answers requests for `pattern` in the page (Playwright's route). Call before the program navigates.
    async route(pattern, handler) {
        this.routes.push([pattern, handler]);
        if (this.context) await this.context.route(pattern, handler);
    }

    // The page of the engine, once the program has navigated.
    async pageReady(milliseconds = 15000) {
        await this.firstNavigation(milliseconds);
        await withTimeout(this.chain, milliseconds, 'the page');
        return this.page;
    }

    // The first engine call (by name or predicate) made so far or from now on.
    waitForCall(match, milliseconds = 15000) {
        const matches = typeof match === 'function' ? match : (message) => message.call === match;
        const found = this.calls.find(matches);
        if (found) return Promise.resolve(found);
        const waiter = { matches, ...deferred() };
        this.waiters.push(waiter);
        // A wait that fails says what the program did meanwhile: its engine calls and its diagnostic lines.
        return withTimeout(waiter.promise, milliseconds, () =>
            `engine call ${match}; the calls so far: ${JSON.stringify(this.callNames())}; ` +
            `the program's lines: ${JSON.stringify(this.diagnostics())}; it ${this.exitedAt === undefined ? 'runs' : `has ended with status ${JSON.stringify(this.exitStatus)}`}`);
    }

    // The program's diagnostic lines on standard error, without the notes Wine itself may add there
    // (for example when the process ends while the engine's relay thread waits on its socket).
    diagnosticLines() {
        return this.stderr.split(/\r?\n/).filter((line) => /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /.test(line));
    }

    // Waits until a diagnostic line (without its time stamp) satisfies `check`; gives it.
    async diagnosticReaching(check, milliseconds = 15000) {
        const deadline = Date.now() + milliseconds;
        for (;;) {
            const line = this.diagnostics().find(check);
            if (line !== undefined) return line;
            if (Date.now() > deadline) throw new Error(`no such diagnostic line in ${JSON.stringify(this.diagnostics())}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    // The same lines without their time stamp.
    diagnostics() {
        return this.diagnosticLines().map((line) => line.slice(20));
    }

    // The program's first navigation: the player, or the fallback page when the probe failed.
    firstNavigation(milliseconds = 20000) {
        return this.waitForCall((call) => call.call === 'Navigate' || call.call === 'NavigateToString', milliseconds);
    }

    callNames() {
        return this.calls.filter((message) => message.call).map((message) => message.call);
    }

    // The command lines the stand-in rundll32.exe recorded, in order.
    handOffs() {
        if (!this.rundllLog || !existsSync(this.rundllLog)) return [];
        return readFileSync(this.rundllLog, 'utf8')
            .split('end\n')
            .filter((record) => record.trim())
            .map((record) => record.split('\n')[0]);
    }

    // Waits until the stand-in has recorded `count` hand-offs in all; the handler starts without waiting.
    async handOffsReaching(count, milliseconds = 15000) {
        const deadline = Date.now() + milliseconds;
        while (this.handOffs().length < count && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return this.handOffs();
    }

    // What the taskbar stand-in recorded (a session started with taskbar: true), one call each, in order.
    taskbarCalls() {
        if (!this.taskbarLog || !existsSync(this.taskbarLog)) return [];
        return readFileSync(this.taskbarLog, 'utf8').split('\n').filter((line) => line).map((line) => JSON.parse(line));
    }

    // Waits until the thumbnail toolbar's last recorded state satisfies `check(buttons)`; gives it.
    async taskbarShowing(check, milliseconds = 15000) {
        const deadline = Date.now() + milliseconds;
        for (;;) {
            const last = this.taskbarCalls().filter((call) => call.call.startsWith('ThumbBar')).pop();
            if (last && check(last.buttons)) return last.buttons;
            if (Date.now() > deadline) throw new Error(`the taskbar shows ${JSON.stringify(last?.buttons)}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    // As Explorer once it has made the window's taskbar button (and after each of its restarts).
    async taskbarCreated() {
        const result = await ui('taskbar-created');
        if (!result.ok) throw new Error(`TaskbarButtonCreated not sent: ${JSON.stringify(result)}`);
    }

    // A click on the thumbnail toolbar's button with that identifier, as the taskbar sends it.
    async thumbClick(id) {
        const result = await ui('thumb-click', id);
        if (!result.ok) throw new Error(`the click was not sent: ${JSON.stringify(result)}`);
    }

    // Raises a permission request of that kind in the program; resolves with the state it set.
    requestPermission(kind, uri = 'https://example.invalid/', milliseconds = 10000) {
        const id = this.nextPermission++;
        const waiter = deferred();
        this.pendingPermissions.set(id, waiter);
        this.send({ event: 'permission', id, kind, uri, userInitiated: true });
        return withTimeout(waiter.promise, milliseconds, `the answer to permission request ${id}`);
    }

    // On a time-out the error tells whether the program itself had ended (the launcher wrote its status)
    // and what it wrote last: a slow exit of Wine's and a program that hangs look alike otherwise.
    waitForExit(milliseconds = 15000) {
        return withTimeout(this.exited.promise, milliseconds, 'the program to exit').catch((error) => {
            const written = this.statusFile && existsSync(this.statusFile) ? readFileSync(this.statusFile, 'utf8').trim() : '';
            const calls = this.callNames().slice(-5).join(', ');
            error.message += `; ${written ? `the program had ended with status ${written}` : 'the program had not ended'}` +
                `; its last engine calls: ${calls || 'none'}; its standard error: ${JSON.stringify(this.stderr.slice(-400))}`;
            throw error;
        });
    }

    // Closes the window as a user would (every window of the program's name), without waiting.
    requestClose() {
        if (this.exitStatus === undefined) {
            spawnSync('wine', ['taskkill', '/IM', 'ZORVEK_KALMIRO_MUSIC.exe'], { env: { ...process.env, WINEDEBUG: '-all' } });
        }
    }

    // Closes the window as a user would, and gives the exit code.
    async close() {
        this.requestClose();
        const status = await this.waitForExit().catch(() => undefined);
        await this.stop();
        return status?.code;
    }

    async stop() {
        this.stopped = true;
        clearInterval(this.statusWatch);
        if (this.exitStatus === undefined && this.process) {
            this.process.kill('SIGKILL');
            await withTimeout(this.exited.promise, 5000, 'the killed program').catch(() => {});
        }
        await this.screencast?.stop();
        this.socket?.destroy();
        // A page operation under way may still be launching Chromium: let it finish, then close it.
        await withTimeout(this.chain, 15000, 'the page operations').catch(() => {});
        await this.launching?.catch(() => {});
        await new Promise((resolve) => (this.server?.listening ? this.server.close(resolve) : resolve()));
        await this.browser?.close().catch(() => {});
        if (this.folder) await fs.rm(this.folder, { recursive: true, force: true }).catch(() => {});
    }
}

// Starts the program with the stand-in engine. Options: env (extra environment, e.g. the engine's
// failure knobs), pages (path under the player origin -> HTML), engine: false (no WebView2Loader.dll
// beside the program), paint: true or { format: 'png' | 'jpeg', quality } (the engine draws the page in
// the program's window and takes its input: lib/screencast.mjs), browserArgs (more Chromium switches),
// program: false (only the driver: a test plays the engine's side on
// `session.port`), taskbar: true (the taskbar stand-in records this session's calls: taskbarCalls),
// initScripts (scripts that run in every document before the program's). With a test `t` the session stops when the test ends; without, call stop() or close().
export async function startProgram(t, options = {}) {
    const session = new Session(t, options);
    // A shuffled run: the engine draws its delays from this seed; printed with the test, to replay it.
    if (process.env.ZKM_ENGINE_SHUFFLE_SEED) t?.diagnostic?.(`engine shuffle seed ${process.env.ZKM_ENGINE_SHUFFLE_SEED}`);
    t?.after(() => session.stop());
    return session.start();
}

// Waits until the program has handled every message the page posted so far: it echoes them in order,
// so the echo of `mark`, posted last, comes back after all of them.
export async function echoedBack(page, mark) {
    await page.evaluate((text) => new Promise((resolve) => {
        const listener = (e) => {
            if (e.data === text) {
                window.chrome.webview.removeEventListener('message', listener);
                resolve();
            }
        };
        window.chrome.webview.addEventListener('message', listener);
        window.chrome.webview.postMessage(text);
    }), mark);
}
