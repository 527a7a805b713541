// A proxy on loopback that takes the probe's CONNECT and answers 502 after `delay` ms, or never
// (delay Infinity): the probe then ends with the fallback page at that moment, or at its own limit.
// `opened`, `requests` and `answers` hold when (performance.now()) each connection came, each CONNECT
// came and each 502 was sent.
//
//   const proxy = await startStallingProxy(Infinity);  ... HTTPS_PROXY: proxy.url ...  proxy.stop();
import net from 'node:net';

export async function startStallingProxy(delay) {
    const sockets = new Set();
    const opened = [];
    const requests = [];
    const answers = [];
    const server = net.createServer((socket) => {
        opened.push(performance.now());
        sockets.add(socket);
        socket.on('error', () => {});
        socket.on('close', () => sockets.delete(socket));
        let head = '';
        socket.on('data', (chunk) => {
            head += chunk;
            if (!head.includes('\r\n\r\n')) return;
            head = '';
            requests.push(performance.now());
            if (!Number.isFinite(delay)) return;
            setTimeout(() => {
                answers.push(performance.now());
                socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
            }, delay);
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}`,
        opened,
        requests,
        answers,
        // Resolves once a connection has come (true), or after `milliseconds` without one (false).
        async connected(milliseconds) {
            for (const deadline = Date.now() + milliseconds; opened.length === 0 && Date.now() < deadline; ) {
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            return opened.length > 0;
        },
        stop() {
            for (const socket of sockets) socket.destroy();
            server.close();
        },
    };
}
