// Link interception: a click on a link that leaves the player, or that asks for a new window, is
// cancelled and its address handed to the bridge function, which opens it in the default browser.
// Inside a child frame, whose messages do not reach the program, the address is asked for as a new
// window instead: the program hands those to the default browser through the same gate.
// The program appends the call with the player origin, the player path prefix and the bridge
// function's name as JSON string literals.
(function (playerOrigin, playerPathPrefix, bridgeName) {
    'use strict';
    // Taken now, before any script of the page runs.
    var URL_ = URL;
    var closest = Element.prototype.closest;
    var open = window.open;
    var inFrame = window !== window.top;
    var ignore = function () {};

    // An HTML link's `href` and `target` are texts; an SVG link's are animated values, whose current
    // text is what the engine follows.
    function text(value) {
        if (typeof value === 'string') {
            return value;
        }
        if (value !== null && typeof value === 'object' && typeof value.animVal === 'string') {
            return value.animVal;
        }
        return '';
    }

    function isInternal(address) {
        var path = address.pathname;
        return address.origin === playerOrigin &&
            path.length >= playerPathPrefix.length &&
            path.substring(0, playerPathPrefix.length) === playerPathPrefix;
    }

    // Capture phase on the document, registered before any script of the page: the first listener
    // to see the click. It never stops propagation, so the page's own handlers still run.
    document.addEventListener('click', function (event) {
        var node = event.target;
        if (node === null || typeof node !== 'object' || node.nodeType !== 1) {
            return;
        }
        var link = closest.call(node, 'a');
        if (link === null) {
            return;
        }
        var href = text(link.href);
        if (href === '') {
            return;
        }
        // Throws for an address that cannot be parsed: the click then keeps the engine's handling.
        var address = new URL_(href, location.href);
        if (text(link.target) !== '_blank' && isInternal(address)) {
            return;
        }
        event.preventDefault();
        if (inFrame) {
            open.call(window, address.href, '_blank', 'noopener');
            return;
        }
        var result = window[bridgeName](address.href);
        if (result !== null && typeof result === 'object' && typeof result.then === 'function') {
            result.then(undefined, ignore);
        }
    }, true);
})
