// Media Session: notes which of the actions behind the taskbar's buttons (previous track, play, pause,
// next track) the page handles, and tells the program whenever that set or the page's playback state
// changes. A button's click comes back as a web message that only this script sees, and runs the
// page's own handler. The page's calls reach the engine exactly as they would without this script:
// the engine's own media keys and the system's media controls keep working as before.
// Only the player's own documents take part: the program refuses (with a diagnostic line) the reports of
// any other, so a document of another site or one loaded from a string is left as the engine made it.
// A document that the engine brings back from its back-forward cache tells its state again: the program
// forgot it when the other document came.
// The program appends the call with the player's origin, serialised as the URL standard does (e.g.
// "https://music.example.org"): this file is a function expression.
(function (pageOrigin) {
    'use strict';
    // A frame's messages never reach the program; a page without Media Session has nothing to wrap.
    if (window !== window.top || !window.chrome || !window.chrome.webview || !navigator.mediaSession) {
        return;
    }
    // The program takes media reports from a document whose address is the player's origin followed by
    // nothing, a path, a query or a fragment; the same test on the same text (the document's address),
    // so that the script never posts what the program would refuse. about:blank, data: and blob:
    // addresses, another host, scheme or port, and a host that only begins like the player's are out.
    var address = location.href;
    var rest = address.charAt(pageOrigin.length);
    if (pageOrigin === '' || address.slice(0, pageOrigin.length) !== pageOrigin ||
        (rest !== '' && rest !== '/' && rest !== '?' && rest !== '#')) {
        return;
    }
    // Taken now, before any script of the page runs.
    var webview = window.chrome.webview;
    var postMessage = webview.postMessage;
    var addEventListener = webview.addEventListener;
    var windowAddEventListener = EventTarget.prototype.addEventListener;
    var apply = Reflect.apply;
    var stringify = JSON.stringify;
    var hasOwn = Object.prototype.hasOwnProperty;
    var queueMicrotask_ = queueMicrotask;
    var session = navigator.mediaSession;
    var prototype = Object.getPrototypeOf(session);
    var setHandler = Object.getOwnPropertyDescriptor(prototype, 'setActionHandler');
    var state = Object.getOwnPropertyDescriptor(prototype, 'playbackState');
    if (!setHandler || typeof setHandler.value !== 'function' || !state || !state.get || !state.set) {
        return;
    }
    var originalSetHandler = setHandler.value;
    var handlers = { previoustrack: null, play: null, pause: null, nexttrack: null };
    var names = ['previoustrack', 'play', 'pause', 'nexttrack'];
    // What the program assumes of a document that has not reported.
    var nothing = '{"zkmMediaSession":{"actions":[],"playbackState":"none"}}';
    var reported = nothing;
    var pending = false;

    function report() {
        pending = false;
        var actions = [];
        for (var i = 0; i < names.length; i++) {
            if (handlers[names[i]] !== null) {
                actions.push(names[i]);
            }
        }
        var message = { zkmMediaSession: { actions: actions, playbackState: apply(state.get, session, []) } };
        var text = stringify(message);
        if (text !== reported) {
            reported = text;
            apply(postMessage, webview, [message]);
        }
    }

    // Several changes in one task make one report.
    function changed() {
        if (!pending) {
            pending = true;
            queueMicrotask_(report);
        }
    }

    // The engine's own function runs first, with the page's arguments unchanged; what it refuses (an
    // unknown action) throws as before and is not noted.
    setHandler.value = function setActionHandler(action, handler) {
        var result = apply(originalSetHandler, this, arguments);
        if (this === session && typeof action === 'string' && hasOwn.call(handlers, action)) {
            handlers[action] = typeof handler === 'function' ? handler : null;
            changed();
        }
        return result;
    };
    Object.defineProperty(prototype, 'setActionHandler', setHandler);
    var originalSetState = state.set;
    state.set = function (value) {
        apply(originalSetState, this, [value]);
        if (this === session) {
            changed();
        }
    };
    Object.defineProperty(prototype, 'playbackState', state);

    // Back from the back-forward cache: the program knows nothing of this document any more, so what it
    // has (not nothing) is told again. Taken before any listener of the page.
    apply(windowAddEventListener, window, ['pageshow', function (event) {
        if (event.persisted) {
            reported = nothing;
            changed();
        }
    }, true]);

    // The program's command, an object no echo of the page's messages (always strings) can be: taken
    // before any listener of the page, which never sees it.
    apply(addEventListener, webview, ['message', function (event) {
        var data = event.data;
        if (data === null || typeof data !== 'object' || !hasOwn.call(data, 'zkmMediaAction')) {
            return;
        }
        event.stopImmediatePropagation();
        var action = data.zkmMediaAction;
        if (typeof action === 'string' && hasOwn.call(handlers, action) && handlers[action] !== null) {
            apply(handlers[action], session, [{ action: action }]);
        }
    }, true]);
})
