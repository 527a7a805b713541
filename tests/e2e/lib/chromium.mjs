// What every Chromium page of the end-to-end tests shares: the launch options that keep Chromium off
// the network, the engine's own `window.chrome.webview` as pages see it, and the pages served from
// memory (nothing leaves the machine: every other request is aborted).
export const launchOptions = {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
};

export const outsideOrigin = 'https://outside.example';

// window.chrome.webview as WebView2 gives it to pages, run before any other script of a document.
// Messages leave through the binding `__zkmWebMessage` as { json, text }: text is null for a message
// that is not a string. The driver delivers messages with window.__zkmDeliver(data).
export const webviewShim = `(() => {
    if (window.chrome && window.chrome.webview) return;
    const target = new EventTarget();
    const webview = {
        postMessage(message) {
            const json = JSON.stringify(message);
            if (json === undefined) throw new TypeError('The message cannot be serialised as JSON');
            window.__zkmWebMessage({ json, text: typeof message === 'string' ? message : null });
        },
        addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
        removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
    };
    Object.defineProperty(window, '__zkmDeliver', {
        value: (data) => target.dispatchEvent(new MessageEvent('message', { data })),
    });
    if (!window.chrome) window.chrome = {};
    window.chrome.webview = webview;
})();`;

// Answers a request from memory: `pages` (path -> HTML) under `origin`, one page for any path of the
// outside site, `extra(url)` when it gives HTML; aborts everything else.
export function serveFromMemory(route, origin, pages, extra = () => undefined) {
    const url = new URL(route.request().url());
    if (url.origin === origin && url.pathname in pages) {
        return route.fulfill({ contentType: 'text/html; charset=utf-8', body: pages[url.pathname] });
    }
    if (url.origin === outsideOrigin) {
        return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>outside</title>' });
    }
    const body = extra(url);
    if (body !== undefined) return route.fulfill({ contentType: 'text/html; charset=utf-8', body });
    return route.abort('blockedbyclient');
}
