// The deployment check (zkm-check, either build) against the probe's local servers: for every outcome
// the program's probe is tested on, the check's verdict, exit status and the cause its explanation
// names. The servers must be running (ctest's probe_servers fixture).
//
//   node --test check_cases.mjs   with ZKM_PROBE_SERVER_DIR, ZKM_CHECK_BUILD (linux|windows) and
//                                 ZKM_CHECK_COMMAND (a JSON array: the command that runs the check)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

const dir = process.env.ZKM_PROBE_SERVER_DIR;
const build = process.env.ZKM_CHECK_BUILD;
const command = JSON.parse(process.env.ZKM_CHECK_COMMAND);
const ports = JSON.parse(fs.readFileSync(path.join(dir, 'ports.json'), 'utf8'));

const origin = (server, host = 'localhost') => `${server === 'http' || server === 'hostile' ? 'http' : 'https'}://${host}:${ports[server]}`;
let counter = 0;
const token = () => `check-${build}-${process.pid}-${Date.now()}-${++counter}`;

// The requests a server recorded for a token.
function received(t, server) {
    return fs.readFileSync(path.join(dir, 'requests.log'), 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        .filter((entry) => entry.method && entry.token === t && (!server || entry.server === server))
        .map((entry) => {
            const headers = {};
            for (let i = 0; i + 1 < entry.headers.length; i += 2) headers[entry.headers[i].toLowerCase()] = entry.headers[i + 1];
            return { ...entry, headers };
        });
}

const proxyVariables = ['HTTPS_PROXY', 'https_proxy', 'HTTP_PROXY', 'http_proxy', 'NO_PROXY', 'no_proxy'];

function check(args, env = {}) {
    const environment = { ...process.env };
    for (const name of proxyVariables) delete environment[name];
    Object.assign(environment, env);
    // The Linux build trusts the servers' throwaway CA through the bundle variable; the Windows build
    // trusts it in the test prefix (trust_test_ca.exe, run when the servers started).
    environment.CURL_CA_BUNDLE = path.join(dir, 'test-ca.pem');
    const run = spawnSync(command[0], [...command.slice(1), ...args], { env: environment, encoding: 'utf8', timeout: 60000 });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

function checkJson(args, env) {
    const run = check(['--json', ...args], env);
    let result;
    assert.doesNotThrow(() => (result = JSON.parse(run.stdout)), `not one JSON object:\n${run.stdout}\n${run.stderr}`);
    return { ...run, result };
}

// Per build where the two transports tell causes apart differently (Wine's WinHTTP reports every
// certificate and handshake failure as one secure channel error).
const perBuild = (linux, windows) => (build === 'linux' ? linux : windows);
const tlsFailure = perBuild('certificate', 'secure-connection');

const proxy = () => `127.0.0.1:${ports.proxy}`;
const authProxy = (credentials = 'probe-user:s3cret%20pass@') => `http://${credentials}127.0.0.1:${ports.authProxy}`;
const unreachableProxy = () => `http://127.0.0.1:${ports.closed}`;

// name, URL (token appended as t=), environment, expected: exit, end, failure, cause (in the explanation), requests
const cases = [
    ['final 200', () => `${origin('https')}/s/200?`, {}, { exit: 0, end: 'available', says: /would show the player.*200 OK/, requests: 1 }],
    ...[204, 206, 404, 500, 503, 300, 304].map((code) => [`final ${code}`, () => `${origin('https')}/s/${code}?`, {},
        { exit: 1, end: 'final-status', says: new RegExp(`guidance page.*was ${code}.*only 200 counts`), requests: 1 }]),
    ['a 404 names the folder', () => `${origin('https')}/s/404?`, {}, { exit: 1, end: 'final-status', says: /MUSIC folder belongs in \/var\/www\/html\/ZORVEK\/KALMIRO\/WEB\//, requests: 1 }],
    ['nine 301 redirects then 200', () => `${origin('https')}/chain/9?code=301&`, {}, { exit: 0, end: 'available', requests: 10 }],
    ['nine 308 redirects then 200', () => `${origin('https')}/chain/9?code=308&`, {}, { exit: 0, end: 'available', requests: 10 }],
    ['ten redirects', () => `${origin('https')}/chain/10?code=302&`, {}, { exit: 1, end: 'too-many-redirects', says: /10th request/, requests: 10 }],
    ['redirect without Location', () => `${origin('https')}/redirect?status=302&`, {}, { exit: 1, end: 'final-status', says: /redirect \(302 Found\) without a Location/, requests: 1 }],
    ['unreadable Location', () => `${origin('https')}/redirect?status=302&to=http%3A%2F%2Fbad%20host%2F&`, {}, { exit: 1, end: 'unreadable-location', says: /Location "http:\/\/bad host\/" cannot be read/, requests: 1 }],
    ['ftp Location', () => `${origin('https')}/redirect?status=302&to=ftp%3A%2F%2Flocalhost%2F&`, {}, { exit: 1, end: 'unsupported-location', says: /"ftp:\/\/localhost\/".*not an http or https URL/, requests: 1 }],
    ['file Location', () => `${origin('https')}/redirect?status=301&to=file%3A%2F%2F%2Fetc%2Fpasswd&`, {}, { exit: 1, end: 'unsupported-location', says: /"file:\/\/\/etc\/passwd".*not an http or https URL/, requests: 1 }],
    ['certificate from an untrusted CA', () => `${origin('untrusted')}/s/200?`, {}, { exit: 1, end: 'request-failed', failure: tlsFailure, says: /certificate/, requests: 0 }],
    ['certificate for another name', () => `${origin('otherName')}/s/200?`, {}, { exit: 1, end: 'request-failed', failure: tlsFailure, says: /certificate/, requests: 0 }],
    ['server limited to TLS 1.0 and 1.1', () => `${origin('oldTls')}/s/200?`, {}, { exit: 1, end: 'request-failed', failure: 'secure-connection', says: /TLS 1\.2/, requests: 0 }],
    ['https to a plain http server', () => `https://localhost:${ports.http}/s/200?`, {}, { exit: 1, end: 'request-failed', failure: perBuild('secure-connection', undefined), says: /localhost:\d+/, requests: 0 }],
    ['connection reset', () => `${origin('reset')}/s/200?`, {}, { exit: 1, end: 'request-failed', says: /localhost:\d+ (closed the connection|.*TLS)/, requests: 0 }],
    ['nothing listening', () => `https://localhost:${ports.closed}/s/200?`, {}, { exit: 1, end: 'request-failed', failure: 'connection-failed', says: /connection to localhost:\d+ was refused/, requests: 0 }],
    ['an answer that is not HTTP', () => `${origin('hostile')}/garbage?`, {}, { exit: 1, end: 'request-failed', says: /localhost:\d+/, requests: 0 }],
    ['through the proxy', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: proxy() }), { exit: 0, end: 'available', proxy: true, says: /player/, requests: 1 }],
    ['proxy unreachable', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: unreachableProxy() }), { exit: 1, end: 'request-failed', failure: 'proxy-unreachable', says: /proxy http:\/\/127\.0\.0\.1:\d+ could not be reached/, requests: 0 }],
    ['localhost never through a proxy', () => `${origin('https')}/s/200?`, () => ({ HTTPS_PROXY: unreachableProxy() }), { exit: 0, end: 'available', proxy: false, requests: 1 }],
    ['host in NO_PROXY goes direct', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: proxy(), NO_PROXY: 'player.test' }), { exit: 1, end: 'request-failed', failure: 'name-not-resolved', says: /name player\.test does not resolve/, requests: 0 }],
    ['unreadable proxy setting', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: 'http://user:hunter2@bad proxy:3128' }), { exit: 1, end: 'proxy-setting', says: /the proxy setting HTTPS_PROXY cannot be read/, requests: 0 }],
    // Windows' variable names ignore letter case: there both names are one variable.
    ['unreadable lower-case proxy setting', () => `${origin('https', 'player.test')}/s/200?`, () => ({ https_proxy: 'socks5://user:hunter2@127.0.0.1:1080' }),
        { exit: 1, end: 'proxy-setting', says: perBuild(/^(?!.*HTTPS_PROXY).*the proxy setting https_proxy cannot be read/, /the proxy setting HTTPS_PROXY cannot be read/), requests: 0 }],
    ['proxy with credentials', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: authProxy() }),
        // Wine's WinHTTP never answers a proxy's challenge to CONNECT.
        perBuild({ exit: 0, end: 'available', proxy: true, requests: 1 }, { exit: 1, says: /proxy http:\/\/127\.0\.0\.1:\d+ failed: the proxy may have refused/, requests: 0 })],
    ['plain http through a proxy with credentials', () => `${origin('http', 'player.test')}/s/200?`, () => ({ HTTP_PROXY: authProxy() }), { exit: 0, end: 'available', proxy: true, requests: 1 }],
    ['proxy that wants credentials', () => `${origin('https', 'player.test')}/s/200?`, () => ({ HTTPS_PROXY: authProxy('') }), { exit: 1, says: /proxy http:\/\/127\.0\.0\.1:\d+ (answered 407|refused|failed: the proxy may have refused)/, requests: 0 }],
];

for (const [name, url, env, expected] of cases) {
    test(name, () => {
        const t = token();
        const environment = typeof env === 'function' ? env() : env;
        const { status, stdout, stderr, result } = checkJson(['--url', `${url()}t=${t}`], environment);
        assert.equal(status, expected.exit, stdout + stderr);
        assert.equal(result.available, expected.exit === 0);
        assert.equal(result.shows, expected.exit === 0 ? 'player' : 'guidance page');
        if (expected.end) assert.equal(result.end, expected.end, result.explanation);
        if (expected.failure) assert.equal(result.requests.at(-1).failure, expected.failure, result.explanation);
        if (expected.says) assert.match(result.explanation, expected.says);
        if (expected.proxy !== undefined) assert.equal(result.requests[0].proxy !== null, expected.proxy);
        assert.equal(received(t).filter((r) => r.server !== 'proxy' && r.server !== 'authProxy').length, expected.requests);
        // Never a proxy password, in any form.
        assert.doesNotMatch(stdout + stderr, /s3cret|hunter2/);
    });
}

// The password is kept out of each field before the output is composed: the JSON stays JSON and its
// numbers stay numbers whatever the password holds ("@", a number, a JSON word, quotes, backslashes).
test('text and JSON are right for any proxy password', () => {
    for (const [written, password] of [['pa@ss@word', 'pa@ss@word'], ['0', '0'], ['null', 'null'],
        ['%22quoted%22', '"quoted"'], ['back%5Cslash', 'back\\slash']]) {
        const t = token();
        const env = { HTTPS_PROXY: `http://probe-user:${written}@127.0.0.1:${ports.proxy}` };
        const url = `${origin('https', 'player.test')}/s/200?t=${t}`;
        const { status, stdout, result } = checkJson(['--url', url], env);
        assert.equal(status, 0, `${password}: ${stdout}`);
        assert.equal(result.proxySettings.https, `http://probe-user:***@127.0.0.1:${ports.proxy}`);
        assert.equal(typeof result.elapsedMs, 'number');
        assert.equal(result.limitMs, 12000);
        assert.equal(result.requests[0].status, 200);
        assert.equal(result.requests[0].proxyUser, 'probe-user');
        assert.equal(result.requests[0].proxySource, 'HTTPS_PROXY');
        const text = check(['--url', url], env);
        assert.equal(text.status, 0);
        assert.match(text.stdout, new RegExp(`^Proxy setting HTTPS_PROXY: http://probe-user:\\*\\*\\*@127\\.0\\.0\\.1:${ports.proxy}$`, 'm'));
        if (password.length > 4) {
            assert.ok(!stdout.includes(password) && !text.stdout.includes(password), `${password} shown`);
            assert.ok(!stdout.includes(written) && !text.stdout.includes(written), `${written} shown`);
        }
    }
});

test('follow-ups carry Referer, none from https to http, and no cookie', () => {
    const t = token();
    const first = `${origin('https')}/redirect?status=302&cookie=1&to=%2Fs%2F200%3Ft%3D${t}&t=${t}`;
    const { result } = checkJson(['--url', first]);
    assert.equal(result.requests.length, 2);
    assert.equal(result.requests[0].status, 302);
    assert.equal(result.requests[0].location, `/s/200?t=${t}`);
    assert.equal(result.requests[1].referer, first);
    assert.equal(received(t, 'https')[1].headers.cookie, undefined);

    const d = token();
    const down = checkJson(['--url', `${origin('https')}/redirect?status=303&to=${encodeURIComponent(`${origin('http')}/s/200?t=${d}`)}&t=${d}`]);
    assert.equal(down.status, 0);
    assert.equal(down.result.requests[1].referer, null);
    assert.equal(received(d, 'http')[0].headers.referer, undefined);
});

test('credentials go to the proxy alone, and never to it from the URL', () => {
    const t = token();
    const url = `https://ana:url-pass@player.test:${ports.https}/s/200?t=${t}`;
    const { status, stdout } = checkJson(['--url', url], { HTTPS_PROXY: authProxy() });
    const atOrigin = received(t, 'https');
    for (const r of atOrigin) {
        assert.equal(r.headers['proxy-authorization'], undefined);
        assert.equal(r.headers.authorization, undefined);
    }
    for (const r of received(t, 'authProxy')) assert.equal(r.headers.authorization, undefined);
    if (status === 0) assert.equal(atOrigin.length, 1);
    assert.doesNotMatch(stdout, /s3cret/);
});

test('the text explains each request, the proxy, the time and the verdict', () => {
    const t = token();
    const run = check(['--url', `${origin('https', 'player.test')}/redirect?status=307&to=%2Fs%2F404%3Ft%3D${t}&t=${t}`],
        { HTTPS_PROXY: `http://probe-user:s3cret%20pass@127.0.0.1:${ports.proxy}` });
    assert.equal(run.status, 1, run.stdout + run.stderr);
    assert.match(run.stdout, /^Player URL: https:\/\/player\.test:/m);
    assert.match(run.stdout, /^Proxy setting HTTPS_PROXY: http:\/\/probe-user:\*\*\*@127\.0\.0\.1:\d+$/m);
    assert.match(run.stdout, /^1\. GET https:\/\/player\.test:\d+\/redirect\?/m);
    assert.match(run.stdout, /through the proxy http:\/\/127\.0\.0\.1:\d+ \(as user "probe-user"\)/);
    assert.match(run.stdout, /answer: 307 Temporary Redirect, Location: \/s\/404\?t=/);
    assert.match(run.stdout, /^2\. GET https:\/\/player\.test:\d+\/s\/404/m);
    assert.match(run.stdout, /answer: 404 Not Found/);
    assert.match(run.stdout, /^Time taken: \d+ ms \(limit 12000 ms\)$/m);
    assert.match(run.stdout, /installation guidance page: the final answer .* was 404 Not Found/);
    assert.doesNotMatch(run.stdout, /s3cret/);
});

test('a server that never answers ends with the 12-second limit', () => {
    const { status, result } = checkJson(['--url', `${origin('https')}/hang?t=${token()}`]);
    assert.equal(status, 1);
    assert.equal(result.end, 'request-failed');
    assert.equal(result.requests[0].failure, 'time-limit');
    assert.match(result.explanation, /no answer came from localhost:\d+ in time/);
    assert.ok(result.elapsedMs >= 11000 && result.elapsedMs < 20000, `${result.elapsedMs} ms`);
});

test('bad usage exits with 2 and sends nothing', () => {
    for (const args of [['Music.Example.org'], ['music.example.org:8443'], ['https://music.example.org'], ['--url', 'file:///etc/passwd'],
        ['--url', 'ftp://localhost/'], ['--url'], ['--frobnicate'], ['a.example', 'b.example']]) {
        const run = check(args);
        assert.equal(run.status, 2, `${args.join(' ')}: ${run.stdout}${run.stderr}`);
        assert.match(run.stderr, /zkm-check: /);
    }
});

test('a host on the command line is probed at its player URL', () => {
    const { status, result } = checkJson(['player.invalid']);
    assert.equal(status, 1);
    assert.equal(result.url, 'https://player.invalid/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows');
    assert.equal(result.requests[0].url, result.url);
    assert.equal(result.requests[0].failure, 'name-not-resolved');
});

// Once the player answers, the check reads the update published beside it (windows/update.json) as the
// program would, and says whether the manifest and the installer agree. The probe servers serve these
// files from update-files/ beside their folder. The Windows build also compares the installer's
// signer with its own, which an unsigned test build does not have.
test('the update published beside an answering player is checked', () => {
    const site = path.join(dir, '..', 'update-files', 'files', `check-${build}`);
    fs.mkdirSync(path.join(site, 'windows'), { recursive: true });
    fs.writeFileSync(path.join(site, 'player'), 'the player');
    const installer = Buffer.from(`MZ not a real installer, ${build}`);
    const name = 'ZORVEK_KALMIRO_MUSIC_Setup_9.0.0.exe';
    fs.writeFileSync(path.join(site, 'windows', name), installer);
    const sha256 = crypto.createHash('sha256').update(installer).digest('hex');
    const publish = (size, hash) => fs.writeFileSync(path.join(site, 'windows', 'update.json'),
        JSON.stringify({ version: '9.0.0', installer: name, size, sha256: hash }));
    const player = `${origin('https')}/file/check-${build}/player`;
    const folder = `${origin('https')}/file/check-${build}/windows/`;

    publish(installer.length, sha256);
    const { status, stdout, result } = checkJson(['--url', player]);
    assert.equal(status, 0, stdout);
    assert.equal(result.update.manifest, `${folder}update.json`);
    assert.equal(result.update.installer, folder + name);
    assert.equal(result.update.version, '9.0.0');
    assert.equal(result.update.newer, true);
    assert.equal(result.update.size, installer.length);
    assert.equal(result.update.sha256, sha256);
    if (build === 'linux') {
        assert.equal(result.update.signer, 'unchecked');
        assert.equal(result.update.agrees, true, result.update.problem);
    } else {
        assert.equal(result.update.signer, 'invalid');
        assert.equal(result.update.agrees, false);
        assert.match(result.update.problem, /zkm-check\.exe itself is not signed/);
    }

    publish(installer.length, 'a'.repeat(64));
    const text = check(['--url', player]);
    assert.equal(text.status, 0, text.stdout);
    assert.match(text.stdout, new RegExp(`^Update manifest: ${folder.replace(/[.]/g, '\\.')}update\\.json$`, 'm'));
    assert.match(text.stdout, /^Update version: 9\.0\.0 \(newer than this build's \d+\.\d+\.\d+\)$/m);
    assert.match(text.stdout, /^Update: no: the installer's SHA-256 is not the manifest's$/m);

    publish(installer.length - 1, sha256);
    assert.match(checkJson(['--url', player]).result.update.problem, /the answer is longer than \d+ bytes/);
});
