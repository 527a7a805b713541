// Local servers for the probe's tests, on loopback only: HTTP and HTTPS origins (a trusted certificate
// for localhost, an untrusted one, one for another name, one limited to TLS 1.0 and 1.1), a server that never answers, hostile
// servers, and CONNECT proxies with and without credentials. Every request is appended to
// requests.log as one JSON line; ports.json lists the ports once everything listens. Stops by itself
// after --idle seconds without a connection.
//
//   node probe_server.mjs --dir DIR [--idle SECONDS]
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { Readable } from 'node:stream';

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
};
const dir = option('--dir');
const idleSeconds = Number(option('--idle', '300'));
const host = '127.0.0.1';
const proxyCredentials = 'Basic ' + Buffer.from('probe-user:s3cret pass').toString('base64');
const logPath = path.join(dir, 'requests.log');

let lastActivity = Date.now();
const sockets = new Set();
const track = (socket) => {
    lastActivity = Date.now();
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
};

const record = (entry) => fs.appendFileSync(logPath, JSON.stringify(entry) + '\n');
const requestRecord = (server, req) => ({
    server,
    method: req.method,
    url: req.url,
    version: req.httpVersion,
    headers: req.rawHeaders,
    token: tokenOf(req.url),
});
function tokenOf(url) {
    try {
        return new URL(url, 'http://localhost').searchParams.get('t');
    } catch {
        return null;
    }
}

// A body far larger than the socket buffers: it is sent completely only if the client reads it.
function bigBody() {
    let left = 64 * 1024 * 1024;
    const chunk = Buffer.alloc(64 * 1024, 'x');
    return new Readable({
        read() {
            if (left <= 0) return this.push(null);
            left -= chunk.length;
            this.push(chunk);
        },
    });
}

// The origins' routes:
//   /s/CODE              answers CODE (?big=1: a 64 MiB body whose delivery is recorded)
//   /chain/N?code=C      N > 0: redirect C to /chain/N-1 with the same query; N = 0: 200
//   /redirect?status=C&to=URL[&cookie=1]   redirect C with Location URL (none when `to` is absent)
//   /hang                never answers
//   /late?ms=N           answers 200 after N milliseconds
//   /pac?answer=A[&ms=N] a proxy auto-config script whose answer for every URL is A (sent after N ms)
//   /file/PATH           DIR/../update-files/files/PATH (the update tests' files)
//   /endless             a 200 whose body never ends     /slow-body  100 bytes, one per 200 ms
function origin(name) {
    return (req, res) => {
        lastActivity = Date.now();
        record(requestRecord(name, req));
        const url = new URL(req.url, 'http://localhost');
        const parts = url.pathname.split('/').filter(Boolean);
        const q = url.searchParams;
        if (parts[0] === 'hang') return;
        if (parts[0] === 'file') {
            // The update tests' files (tests/update/update_files.sh), made beside this folder.
            const file = path.join(dir, '..', 'update-files', 'files', ...parts.slice(1));
            if (parts.slice(1).some((p) => p === '..' || p.startsWith('.')) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
                res.writeHead(404);
                return res.end();
            }
            res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': fs.statSync(file).size });
            return fs.createReadStream(file).pipe(res);
        }
        if (parts[0] === 'endless') {
            // A body that never ends, 64 KiB at a time as fast as the client reads.
            res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
            const chunk = Buffer.alloc(64 * 1024, 'e');
            return new Readable({ read() { this.push(chunk); } }).pipe(res);
        }
        if (parts[0] === 'slow-body') {
            // Headers at once, then one byte of the body every 200 ms, 100 bytes in all.
            res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 100 });
            let sent = 0;
            const timer = setInterval(() => {
                if (res.destroyed || sent >= 100) return clearInterval(timer), res.end();
                res.write('s');
                sent++;
            }, 200);
            return;
        }
        if (parts[0] === 'pac') {
            const script = `function FindProxyForURL(url, host) { return ${JSON.stringify(q.get('answer') || 'DIRECT')}; }\n`;
            setTimeout(() => {
                res.writeHead(200, { 'Content-Type': 'application/x-ns-proxy-autoconfig' });
                res.end(script);
            }, Number(q.get('ms') || 0));
            return;
        }
        if (parts[0] === 'late') {
            setTimeout(() => {
                res.writeHead(200, { 'Content-Type': 'text/plain' });
                res.end('late');
            }, Number(q.get('ms') || 1000));
            return;
        }
        if (q.get('cookie') === '1') res.setHeader('Set-Cookie', 'probe=chain; Path=/');
        if (parts[0] === 's') {
            const code = Number(parts[1]);
            // Anything else under /s/ (the update the deployment check looks for beside a player) is 404.
            if (!Number.isInteger(code) || code < 100 || code > 599 || parts.length > 2) {
                res.writeHead(404);
                return res.end();
            }
            if (q.get('big') === '1') {
                res.writeHead(code, { 'Content-Type': 'application/octet-stream' });
                res.on('close', () => record({ server: name, event: 'body', token: q.get('t'), complete: res.writableFinished }));
                return bigBody().pipe(res);
            }
            res.writeHead(code, { 'Content-Type': 'text/plain' });
            return res.end(code === 204 || code === 304 ? undefined : 'probe body');
        }
        if (parts[0] === 'chain') {
            const left = Number(parts[1]);
            if (left <= 0) {
                res.writeHead(200);
                return res.end('end of chain');
            }
            res.writeHead(Number(q.get('code') || 302), { Location: `/chain/${left - 1}${url.search}` });
            return res.end();
        }
        if (parts[0] === 'redirect') {
            const headers = {};
            if (q.has('to')) headers.Location = q.get('to');
            res.writeHead(Number(q.get('status') || 302), headers);
            return res.end();
        }
        res.writeHead(404);
        res.end();
    };
}

const tls = (name) => ({ key: fs.readFileSync(path.join(dir, `${name}.key`)), cert: fs.readFileSync(path.join(dir, `${name}.pem`)) });

function listen(server) {
    server.on('connection', track);
    server.on('secureConnection', (s) => s.on('error', () => {}));
    server.on('clientError', (error, socket) => socket.destroy());
    server.on('tlsClientError', () => {});
    return new Promise((resolve) => server.listen(0, host, () => resolve(server.address().port)));
}

// Proxies reach loopback targets only; "player.test", a name that resolves nowhere, is taken there too
// so that tests can send a request the probe does not consider local through a proxy.
const loopbackTarget = (hostname) => ['localhost', '127.0.0.1', 'player.test'].includes(hostname);

function proxy(name, needsCredentials) {
    const refused = (req) => needsCredentials && req.headers['proxy-authorization'] !== proxyCredentials;
    const server = http.createServer((req, res) => {
        lastActivity = Date.now();
        record(requestRecord(name, req));
        if (refused(req)) {
            res.writeHead(407, { 'Proxy-Authenticate': 'Basic realm="probe"' });
            return res.end();
        }
        let target;
        try {
            target = new URL(req.url);
        } catch {
            res.writeHead(400);
            return res.end();
        }
        if (target.protocol !== 'http:' || !loopbackTarget(target.hostname)) {
            res.writeHead(403);
            return res.end();
        }
        const headers = { ...req.headers };
        delete headers['proxy-authorization'];
        const upstream = http.request({ host, port: target.port || 80, path: target.pathname + target.search, headers }, (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
        });
        upstream.on('error', () => res.destroy());
        upstream.end();
    });
    server.on('connect', (req, client, head) => {
        lastActivity = Date.now();
        record(requestRecord(name, req));
        client.on('error', () => {});
        if (refused(req)) {
            client.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="probe"\r\nContent-Length: 0\r\n\r\n');
            return;
        }
        const [hostname, port] = req.url.split(/:(?=\d+$)/);
        if (!loopbackTarget(hostname)) {
            client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
            return;
        }
        const upstream = net.connect(Number(port), host, () => {
            client.write('HTTP/1.1 200 Connection established\r\n\r\n');
            if (head.length) upstream.write(head);
            upstream.pipe(client);
            client.pipe(upstream);
        });
        track(upstream);
        upstream.on('error', () => client.destroy());
    });
    return server;
}

// Raw servers: what they do depends on the request target, read from the first line.
//   /garbage  a reply that is not HTTP       /huge-status  a status line of 16 MiB
//   /endless-headers  header lines forever   /drip  one byte of a valid reply per 300 ms
function hostile() {
    return net.createServer((socket) => {
        track(socket);
        let received = '';
        socket.on('data', (data) => {
            if (received.includes('\r\n\r\n')) return;
            received += data.toString('latin1');
            if (!received.includes('\r\n\r\n')) return;
            const target = received.split(' ')[1] || '';
            record({ server: 'hostile', url: target, token: tokenOf(target) });
            const every = (ms, f) => {
                const timer = setInterval(() => (socket.destroyed ? clearInterval(timer) : f()), ms);
            };
            if (target.startsWith('/garbage')) socket.end('SSH-2.0-not-http\r\n\r\n');
            else if (target.startsWith('/huge-status')) {
                socket.write('HTTP/1.1 200 ');
                const chunk = 'A'.repeat(64 * 1024);
                let sent = 0;
                every(5, () => (sent++ < 256 ? socket.write(chunk) : socket.end('\r\n\r\n')));
            } else if (target.startsWith('/endless-headers')) {
                socket.write('HTTP/1.1 200 OK\r\n');
                let n = 0;
                every(2, () => socket.write(`X-Endless-${n++}: ${'v'.repeat(100)}\r\n`));
            } else if (target.startsWith('/drip')) {
                const reply = 'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n';
                let at = 0;
                every(300, () => (at < reply.length ? socket.write(reply[at++]) : socket.end()));
            } else socket.destroy();
        });
    });
}

fs.mkdirSync(dir, { recursive: true });
const ports = {
    http: await listen(http.createServer(origin('http'))),
    https: await listen(https.createServer(tls('localhost'), origin('https'))),
    otherName: await listen(https.createServer(tls('other-name'), origin('otherName'))),
    untrusted: await listen(https.createServer(tls('untrusted'), origin('untrusted'))),
    // A trusted certificate, but TLS 1.0 and 1.1 only (the old ciphers need the lowest security level).
    oldTls: await listen(https.createServer({ ...tls('localhost'), minVersion: 'TLSv1', maxVersion: 'TLSv1.1', ciphers: 'DEFAULT@SECLEVEL=0' }, origin('oldTls'))),
    silent: await listen(net.createServer(track)),
    reset: await listen(net.createServer((socket) => {
        track(socket);
        socket.on('data', () => socket.resetAndDestroy());
    })),
    hostile: await listen(hostile()),
    proxy: await listen(proxy('proxy', false)),
    authProxy: await listen(proxy('authProxy', true)),
};
// A port where nothing listens.
const closed = net.createServer();
ports.closed = await new Promise((resolve) => closed.listen(0, host, () => resolve(closed.address().port)));
closed.close();

fs.writeFileSync(path.join(dir, 'ports.json.tmp'), JSON.stringify(ports));
fs.renameSync(path.join(dir, 'ports.json.tmp'), path.join(dir, 'ports.json'));

const stop = () => {
    for (const socket of sockets) socket.destroy();
    process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
setInterval(() => {
    if (Date.now() - lastActivity > idleSeconds * 1000) stop();
}, 1000).unref();
// The interval above is unref'd; listening servers keep the process alive until then.
