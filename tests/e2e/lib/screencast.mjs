// The driver's half of the stand-in engine's view (tests/engine/painter.cpp): the engine announces the
// view's size in pixels and its scale ({paint: 'surface'}); the page's viewport follows (CSS size =
// pixels / scale, device scale factor = scale) and Chromium's screencast streams its frames to the
// engine ({event: 'frame'}), one at a time: the next frame is asked for once the engine says it drew
// the last ({paint: 'drawn'}). The view's mouse, wheel and keyboard input ({paint: 'input'}) becomes
// Chromium input events. A hidden, minimised or empty view stops the stream.
//
//   const program = await startProgram(t, { paint: true });
//   await program.screencast.settled();      // the window shows the page as it is now
//   program.screencast.frames                // { seq, changedAt, sentAt, drawnAt } per frame, for timing

// Windows virtual-key codes to the DOM key names a page sees, for the keys that are not characters.
const keyNames = {
    8: 'Backspace', 9: 'Tab', 13: 'Enter', 16: 'Shift', 17: 'Control', 18: 'Alt', 19: 'Pause', 20: 'CapsLock',
    27: 'Escape', 32: ' ', 33: 'PageUp', 34: 'PageDown', 35: 'End', 36: 'Home', 37: 'ArrowLeft', 38: 'ArrowUp',
    39: 'ArrowRight', 40: 'ArrowDown', 45: 'Insert', 46: 'Delete', 91: 'Meta', 92: 'Meta', 93: 'ContextMenu',
};

function keyName(vk, modifiers) {
    if (keyNames[vk]) return keyNames[vk];
    if (vk >= 112 && vk <= 123) return `F${vk - 111}`;
    if (vk >= 0x30 && vk <= 0x39) return String.fromCharCode(vk);
    if (vk >= 0x41 && vk <= 0x5a) return String.fromCharCode(modifiers & 8 ? vk : vk + 32);
    return 'Unidentified';
}

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

function within(promise, milliseconds) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer from Chromium within ${milliseconds} ms`)), milliseconds);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// One notch of the wheel (120) scrolls 100 CSS pixels, as in Chromium on Windows.
const wheelPixels = (delta) => (delta / 120) * 100;

export class Screencast {
    constructor(session, options = {}) {
        this.session = session;
        this.format = options.format ?? 'jpeg';
        this.quality = options.quality ?? 90;
        this.surface = undefined; // the view as the engine announced it last
        this.frames = []; // every frame sent: { seq, changedAt (page time of the frame, ms), sentAt, drawnAt }
        this.waiting = new Map(); // seq -> the Chromium frame to acknowledge once drawn
        this.nextSeq = 1;
        this.chain = Promise.resolve();
        this.streaming = false;
        this.generation = 0; // counts surface changes: frames of an older one do not settle a wait
        this.inputChain = Promise.resolve();
    }

    onEngine(message) {
        if (message.paint === 'surface') {
            this.surface = message;
            this.queue(() => this.apply());
        } else if (message.paint === 'drawn') {
            this.drawn(message);
        } else if (message.paint === 'input') {
            // Input events keep their order, and never wait for frames.
            this.inputChain = this.inputChain.then(() => this.input(message)).catch(() => {});
        }
    }

    queue(step) {
        this.chain = this.chain.then(step).catch((error) => {
            if (!this.session.stopped) this.session.failures.push(error);
        });
        return this.chain;
    }

    // The CDP session of the session's current page (a new one when the page was replaced).
    async cdp() {
        const page = await this.session.ensurePage();
        if (this.page !== page) {
            // A page of its own (the engine recreated): sized and streamed afresh.
            this.page = page;
            this.streaming = false;
            this.key = undefined;
            const client = await page.context().newCDPSession(page);
            this.client = client;
            client.on('Page.screencastFrame', (frame) => this.frame(client, frame));
            // A new document may come with a new renderer, which the stream does not follow: it starts
            // again with each one.
            client.on('Page.frameNavigated', ({ frame }) => {
                if (!frame.parentId) this.queue(() => this.restart(client));
            });
            await client.send('Page.enable');
        }
        return this.client;
    }

    async apply() {
        if (this.session.stopped) return;
        const client = await this.cdp();
        const { width, height, scale, visible } = this.surface;
        const key = visible ? `${width}x${height}@${scale}` : 'hidden';
        if (key === this.key) return;
        this.key = key;
        if (!visible) {
            this.generation++;
            if (this.streaming) await client.send('Page.stopScreencast').catch(() => {});
            this.streaming = false;
            return;
        }
        await client.send('Emulation.setDeviceMetricsOverride', {
            width: Math.max(1, Math.round(width / scale)),
            height: Math.max(1, Math.round(height / scale)),
            deviceScaleFactor: scale,
            mobile: false,
        });
        await this.restart(client);
    }

    // Starts the stream again; frames of the old one still in flight are dropped, and what is shown
    // from now on counts as a new generation.
    async restart(client, attempt = 1) {
        if (client !== this.client || this.key === 'hidden' || this.key === undefined) return;
        const generation = ++this.generation;
        const { width, height } = this.surface;
        if (this.streaming) await client.send('Page.stopScreencast').catch(() => {});
        for (const [, waiting] of this.waiting) waiting.ack();
        this.waiting.clear();
        try {
            await client.send('Page.startScreencast', {
                format: this.format,
                quality: this.quality,
                maxWidth: width,
                maxHeight: height,
                everyNthFrame: 1,
            });
        } catch (error) {
            // Chromium tells of a new document in a new renderer a moment before the page's session
            // follows it there; a page that is gone has nothing to stream.
            if (!/Not attached to an active page/.test(error.message) || attempt >= 10 || this.page?.isClosed()) {
                if (this.page?.isClosed()) return;
                throw error;
            }
            setTimeout(() => this.queue(() => this.restart(client, attempt + 1)), 100);
            return;
        }
        this.streaming = true;
        // Chromium streams what changes: a page that stays still after a restart sends nothing, so the
        // view gets a screenshot of it instead.
        setTimeout(() => this.queue(() => this.still(client, generation)), 300);
    }

    async still(client, generation, attempt = 1) {
        if (generation !== this.generation || client !== this.client || this.session.stopped) return;
        if (this.frames.some((f) => f.generation === generation)) return;
        try {
            await this.capture();
        } catch (error) {
            // A page lost meanwhile (its renderer or its whole browser gone) has nothing left to show; the
            // stream starts again on the page that takes its place.
            if (/Target (page, context or browser )?(has been )?closed|Not attached to an active page|Session closed/i.test(error.message))
                return;
            // Chromium may find no frame to capture in time on a loaded machine: the next try comes later.
            if (attempt >= 5) throw error;
            setTimeout(() => this.queue(() => this.still(client, generation, attempt + 1)), 300);
        }
    }

    frame(client, { data, metadata, sessionId }) {
        const ack = () => (sessionId === undefined ? undefined : client.send('Page.screencastFrameAck', { sessionId }).catch(() => {}));
        if (client !== this.client || this.session.stopped) {
            ack();
            return;
        }
        const seq = this.nextSeq++;
        const record = { seq, generation: this.generation, changedAt: metadata.timestamp * 1000, sentAt: Date.now() };
        this.frames.push(record);
        this.waiting.set(seq, { ack, record });
        this.session.send({ event: 'frame', seq, data });
        // An engine that never answers (its window gone) must not stop the stream for good.
        setTimeout(() => this.release(seq), 2000).unref?.();
        return seq;
    }

    drawn(message) {
        const { seq, decoded, decodeMs, drawMs } = message;
        // A frame released unanswered (a first decode that took longer than the wait, on a loaded
        // machine) still counts as drawn when the answer comes.
        const record = this.waiting.get(seq)?.record ?? this.frames.findLast((f) => f.seq === seq);
        if (record) Object.assign(record, { drawnAt: Date.now(), decoded, decodeMs, drawMs });
        // The engine drew the newest of the frames it had: the older ones are done too.
        for (const [each] of this.waiting) if (each <= seq) this.release(each);
    }

    release(seq) {
        const waiting = this.waiting.get(seq);
        if (!waiting) return;
        this.waiting.delete(seq);
        waiting.ack();
    }

    // Resolves once the window shows the page as it is now: the stream has been quiet for `quiet` ms
    // (nothing in flight, nothing new), then the page is captured and that frame is drawn. Chromium sends
    // no frame while one is being drawn, nor afterwards what changed meanwhile, and a stream may lose its
    // first frame on a loaded machine: what the stream showed last proves nothing, the capture does. A
    // capture that is not drawn within a few seconds is taken again.
    async settled({ quiet = 400, timeout = 15000 } = {}) {
        const deadline = Date.now() + timeout;
        const fail = (what) => new Error(`${what} within ${timeout} ms: ${this.describe()}`);
        for (;;) {
            await this.chain;
            const last = this.frames.at(-1);
            const still = !last || Date.now() - (last.drawnAt ?? last.sentAt) >= quiet;
            if (this.showing() && this.waiting.size === 0 && still) break;
            if (Date.now() > deadline) throw fail('the view never became still');
            await sleep(50);
        }
        for (;;) {
            // A capture Chromium did not answer is taken again like one that was not drawn.
            const seq = await this.queue(() => this.capture().catch(() => Infinity));
            // A newer frame drawn in its place (the engine draws only the newest it has) does as well.
            const shown = () => this.frames.some((f) => f.seq >= seq && f.drawnAt && f.decoded);
            const retry = Date.now() + 5000;
            while (!shown() && Date.now() < retry) await sleep(50);
            if (shown()) return;
            if (Date.now() > deadline) throw fail('the page as it is now was not drawn');
        }
    }

    showing() {
        return this.client && !this.session.stopped && this.key !== 'hidden' && this.key !== undefined;
    }

    // Sends the page as it is now as a frame; its number, or Infinity (no frame will match) when there
    // is no view to send it to.
    async capture() {
        if (!this.showing()) return Infinity;
        const client = this.client;
        const request = client.send('Page.captureScreenshot', {
            format: this.format,
            ...(this.format === 'jpeg' ? { quality: this.quality } : {}),
        });
        const { data } = await within(request, 5000);
        return this.frame(client, { data, metadata: { timestamp: Date.now() / 1000 } });
    }

    // What a failed wait reports: the view and the last frames.
    describe() {
        const frames = this.frames.slice(-6).map((f) => {
            const drawn = f.drawnAt ? `drawn after ${f.drawnAt - f.sentAt} ms${f.decoded ? '' : ' undecoded'}` : 'not drawn';
            return `#${f.seq} (generation ${f.generation}, ${drawn})`;
        });
        return `view ${this.key ?? 'unannounced'}, generation ${this.generation}, ${this.frames.length} sent, ${this.waiting.size} waiting; ${frames.join(', ') || 'no frame'}`;
    }

    // Resolves once the window shows a frame of the page as it was at `time` (ms since the epoch) or later.
    async drawnAfter(time, timeout = 15000) {
        const deadline = Date.now() + timeout;
        while (!this.frames.some((f) => f.changedAt >= time && f.drawnAt)) {
            if (Date.now() > deadline) throw new Error(`no frame drawn within ${timeout} ms`);
            await sleep(20);
        }
    }

    // The view as the engine announces it, once it matches.
    async surfaceWhere(matches, timeout = 15000) {
        const deadline = Date.now() + timeout;
        while (!(this.surface && matches(this.surface))) {
            if (Date.now() > deadline) throw new Error(`the view never matched: ${JSON.stringify(this.surface)}`);
            await sleep(50);
        }
        return this.surface;
    }

    async input(message) {
        if (!this.client || !this.surface) return;
        const scale = this.surface.scale || 1;
        const at = { x: message.x / scale, y: message.y / scale };
        if (message.kind === 'mouse') {
            await this.client.send('Input.dispatchMouseEvent', {
                type: message.type,
                ...at,
                button: message.button,
                buttons: message.buttons,
                clickCount: message.clickCount,
                modifiers: message.modifiers,
            });
        } else if (message.kind === 'wheel') {
            const pixels = wheelPixels(message.delta);
            await this.client.send('Input.dispatchMouseEvent', {
                type: 'mouseWheel',
                ...at,
                // Forward on the vertical wheel scrolls up; right on the horizontal one scrolls right.
                deltaX: message.horizontal ? pixels : 0,
                deltaY: message.horizontal ? 0 : -pixels,
                modifiers: message.modifiers,
            });
        } else if (message.kind === 'key' && message.type === 'char') {
            // Control characters other than Enter come with their key already.
            if (message.text < ' ' && message.text !== '\r') return;
            await this.client.send('Input.dispatchKeyEvent', {
                type: 'char',
                key: message.text,
                text: message.text,
                unmodifiedText: message.text,
                modifiers: message.modifiers,
            });
        } else if (message.kind === 'key') {
            await this.client.send('Input.dispatchKeyEvent', {
                type: message.type,
                windowsVirtualKeyCode: message.vk,
                nativeVirtualKeyCode: message.vk,
                key: keyName(message.vk, message.modifiers),
                modifiers: message.modifiers,
            });
        }
    }

    // Bounded: the session stops Chromium next, which ends whatever is still under way.
    async stop() {
        const streaming = this.streaming;
        this.streaming = false;
        if (streaming) await within(this.client?.send('Page.stopScreencast'), 2000).catch(() => {});
    }
}
