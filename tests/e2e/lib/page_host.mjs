// The program's page scripts and its bridge host side without the Windows program: the native
// bridge_host tool prints the scripts and answers web messages as the program does. The Node tests run
// the scripts in a vm context and in Chromium against it.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const bridgeHostTool = path.join(root, 'build/native/tools/bridge_host');

function tool() {
    if (!existsSync(bridgeHostTool)) {
        throw new Error(`${bridgeHostTool} is missing: build the native tree first (cmake --build --preset native)`);
    }
    return bridgeHostTool;
}

// { transport, bridge, links, playerOrigin, playerPathPrefix, playerUrl }
export function pageScripts() {
    return JSON.parse(execFileSync(tool(), ['scripts'], { encoding: 'utf8' }));
}

// One running host side. answer(text) resolves with { diagnostic, echo, settle, opened } for one web
// message; null stands for a message that is not a string.
export class PageHost {
    constructor() {
        this.process = spawn(tool(), ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
        this.waiting = [];
        createInterface({ input: this.process.stdout }).on('line', (line) => {
            this.waiting.shift()?.resolve(JSON.parse(line));
        });
        this.process.on('exit', () => {
            for (const w of this.waiting.splice(0)) w.reject(new Error('bridge_host ended'));
        });
    }

    answer(text) {
        // The engine hands the program UTF-16, which it converts with U+FFFD for lone surrogates.
        const message = typeof text === 'string' ? text.toWellFormed() : null;
        return new Promise((resolve, reject) => {
            this.waiting.push({ resolve, reject });
            this.process.stdin.write(JSON.stringify(message) + '\n');
        });
    }

    close() {
        this.process.stdin.end();
    }
}
