// Bridge: defines one page function that posts a numbered request to the program and returns a promise
// that the program settles later with a script naming the call's number in `window._rpc`.
// The program appends the call with the function's name as a JSON string literal.
(function (name) {
    'use strict';
    // Taken now, before any script of the page runs, so that a page that replaces them cannot change
    // how the requests are numbered and written.
    var Promise_ = Promise;
    var stringify = JSON.stringify;
    var slice = Array.prototype.slice;

    // Several page functions share one registry, and with it one numbering, per document.
    var registry = window._rpc;
    if (registry === undefined || registry === null) {
        registry = { nextSeq: 1 };
    }
    window._rpc = registry;

    window[name] = function () {
        var seq = registry.nextSeq;
        registry.nextSeq = seq + 1;
        var promise = new Promise_(function (resolve, reject) {
            registry[seq] = { resolve: resolve, reject: reject };
        });
        var request = stringify({ id: seq, method: name, params: slice.call(arguments) });
        // Looked up at each call: a page that replaced the transport gets what it put there.
        window.external.invoke(request);
        return promise;
    };
})
