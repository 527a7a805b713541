// The player's host for the program's probe, on loopback: an HTTPS server with a certificate for the
// player host, and a CONNECT proxy that takes that host (port 443) to it and refuses every other.
// The program reaches it with HTTPS_PROXY, as the built-in host never resolves. The certificate comes
// from a throwaway CA made here with openssl and trusted only inside the test Wine prefix
// (tests/tools/trust_test_ca.cpp); the host's trust store is never touched.
//
//   const player = await startPlayerServer(settings.playerHost);
//   player.answer = (request, response) => { response.writeHead(200); response.end(); };
//   ... { env: { HTTPS_PROXY: player.proxyUrl } } ... player.requests ... await player.stop();
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

function openssl(...args) {
    execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// A CA, and a certificate for `host` signed by it, in `dir`.
function makeCertificates(dir, host) {
    const file = (name) => path.join(dir, name);
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    openssl('req', '-x509', ...ec, '-days', '2', '-sha256', '-subj', `/CN=ZKM e2e player CA ${Date.now()}`,
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
        '-keyout', file('ca.key'), '-out', file('ca.pem'));
    openssl('req', '-new', ...ec, '-subj', `/CN=${host}`, '-keyout', file('player.key'), '-out', file('player.csr'));
    fs.writeFileSync(file('player.ext'), `subjectAltName=DNS:${host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
    openssl('x509', '-req', '-in', file('player.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
        '-days', '2', '-sha256', '-extfile', file('player.ext'), '-out', file('player.pem'));
}

function listen(server) {
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// `env` names another Wine prefix (WINEPREFIX) to trust the certificate in.
export async function startPlayerServer(host, trustTool, env = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zkm-player-'));
    const sockets = new Set();
    const track = (socket) => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
        socket.on('error', () => {});
    };
    try {
        makeCertificates(dir, host);
        execFileSync('wine', [trustTool, path.join(dir, 'ca.pem')], {
            env: { ...process.env, WINEDEBUG: '-all', ...env },
            stdio: ['ignore', 'ignore', 'pipe'],
            timeout: 60000,
        });
    } catch (error) {
        fs.rmSync(dir, { recursive: true, force: true });
        throw error;
    }

    const player = {
        requests: [], // { method, target (path and query), headers } for every request the player host received
        connects: [], // the target of every CONNECT the proxy received
        answer: (request, response) => response.writeHead(404).end(),
    };
    const server = https.createServer(
        { key: fs.readFileSync(path.join(dir, 'player.key')), cert: fs.readFileSync(path.join(dir, 'player.pem')) },
        (request, response) => {
            // WinHTTP under Wine writes the absolute form even inside a tunnel: keep path and query.
            const target = new URL(request.url, `https://${host}`);
            request.target = target.pathname + target.search;
            player.requests.push({ method: request.method, target: request.target, headers: request.headers });
            player.answer(request, response);
        },
    );
    server.on('connection', track);
    server.on('tlsClientError', () => {});
    const playerPort = await listen(server);

    const proxy = http.createServer((request, response) => response.writeHead(405).end());
    proxy.on('connection', track);
    proxy.on('connect', (request, client, head) => {
        player.connects.push(request.url);
        client.on('error', () => {});
        if (request.url !== `${host}:443`) {
            client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
            return;
        }
        const upstream = net.connect(playerPort, '127.0.0.1', () => {
            client.write('HTTP/1.1 200 Connection established\r\n\r\n');
            if (head.length) upstream.write(head);
            upstream.pipe(client);
            client.pipe(upstream);
        });
        track(upstream);
        upstream.on('error', () => client.destroy());
    });
    player.proxyUrl = `http://127.0.0.1:${await listen(proxy)}`;

    player.stop = async () => {
        for (const socket of sockets) socket.destroy();
        await Promise.all([server, proxy].map((s) => new Promise((resolve) => s.close(resolve))));
        fs.rmSync(dir, { recursive: true, force: true });
    };
    return player;
}
