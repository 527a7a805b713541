// Message transport: gives every document one way to post text to the program. The engine's own
// `window.external` is replaced by a plain object whose only member is `invoke`.
// The program appends the call: this file is a function expression.
(function () {
    'use strict';
    window.external = {
        invoke: function (message) {
            window.chrome.webview.postMessage(message);
        },
    };
})
