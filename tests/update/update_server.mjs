// The operator's server for the update end to end (update_e2e_test.sh): the player host, taken to a
// local HTTPS server by a CONNECT proxy (tests/e2e/lib/player_server.mjs, its certificate trusted in the
// Wine prefix of WINEPREFIX), answering the player URL with 200 and publishing a release folder at the
// update address. Every request is appended to WORK/requests.log as one JSON line (target, user agent);
// WORK/proxy.txt holds the proxy's URL once everything listens. Ends on SIGTERM, or after --idle seconds
// without a request.
//
//   node update_server.mjs --settings BUILD/settings.json --trust trust_test_ca.exe --work WORK --publish DIR
import fs from 'node:fs';
import path from 'node:path';

import { startPlayerServer } from '../e2e/lib/player_server.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
};
const settings = JSON.parse(fs.readFileSync(option('--settings'), 'utf8'));
const work = option('--work');
const published = option('--publish');
const idleSeconds = Number(option('--idle', '600'));
const logPath = path.join(work, 'requests.log');

const playerUrl = new URL(settings.playerUrl);
const playerTarget = playerUrl.pathname + playerUrl.search;
const updateFolder = new URL('.', settings.updateManifestUrl).pathname;

let lastRequest = Date.now();
const player = await startPlayerServer(settings.playerHost, option('--trust'));
player.answer = (request, response) => {
    lastRequest = Date.now();
    fs.appendFileSync(logPath, JSON.stringify({ target: request.target, userAgent: request.headers['user-agent'] ?? '' }) + '\n');
    if (request.target === playerTarget) return response.writeHead(200, { 'Content-Type': 'text/html' }).end('player');
    const name = request.target.startsWith(updateFolder) ? request.target.slice(updateFolder.length) : '';
    const file = path.join(published, name);
    if (!/^[A-Za-z0-9_.-]+$/.test(name) || name.startsWith('.') || !fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': fs.statSync(file).size });
    fs.createReadStream(file).pipe(response);
};
fs.writeFileSync(path.join(work, 'proxy.txt.tmp'), player.proxyUrl);
fs.renameSync(path.join(work, 'proxy.txt.tmp'), path.join(work, 'proxy.txt'));

const stop = async () => {
    await player.stop();
    process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
setInterval(() => {
    if (Date.now() - lastRequest > idleSeconds * 1000) stop();
}, 1000);
