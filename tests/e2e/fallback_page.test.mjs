// The fallback page rendered in Chromium: every text shows, the retry link is a gold button, no
// character falls back to a missing glyph, nothing is fetched, and the link loads the player URL in the
// same page. The page's bytes come from the program's own code (the native tool print_fallback_page).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { launchOptions } from './lib/chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tool = path.join(root, 'build/native/tools/print_fallback_page');
const playerUrl = 'https://music.zorvek-kalmiro.example/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows';
// Where the test serves the document; the program hands it to the engine as a string instead.
const pageUrl = 'https://fallback.test/';

const texts = [
    ['h1', 'ZORVEK KALMIRO MUSIC'],
    ['p:nth-of-type(1)', 'Le lecteur Music doit être installé sur le serveur avant la première connexion.'],
    ['p:nth-of-type(2)', 'Copiez le dossier MUSIC du pack dans /var/www/html/ZORVEK/KALMIRO/WEB/. Le panel KALMIRO fournira vos comptes clients.'],
    ['a', 'Réessayer le lecteur'],
    ['p:nth-of-type(4)', 'Si les fichiers sont déjà installés, vérifiez la connexion Internet puis réessayez.'],
];

let browser;
let page;
const fetched = [];

before(async () => {
    assert.ok(fs.existsSync(tool), `${tool} is missing: build the native tree first`);
    const html = execFileSync(tool, [playerUrl]);
    browser = await chromium.launch(launchOptions);
    page = await browser.newPage({ viewport: { width: 1366, height: 850 } });
    await page.route('**/*', (route) => {
        const url = route.request().url();
        if (url === pageUrl) return route.fulfill({ status: 200, contentType: 'text/html', body: html });
        fetched.push(url);
        if (url === playerUrl) return route.fulfill({ status: 200, contentType: 'text/html', body: '<title>player</title>' });
        return route.abort();
    });
    await page.goto(pageUrl);
});

after(async () => {
    await browser?.close();
});

test('every text is visible and nothing is fetched', async () => {
    for (const [selector, text] of texts) {
        const element = page.locator(selector);
        assert.ok(await element.isVisible(), `${selector} is not visible`);
        assert.equal((await element.innerText()).trim(), text);
    }
    assert.equal(await page.title(), 'ZORVEK KALMIRO MUSIC');
    assert.deepEqual(fetched, []);
    fs.mkdirSync(path.join(root, 'build/artifacts'), { recursive: true });
    await page.screenshot({ path: path.join(root, 'build/artifacts/fallback_page.png'), fullPage: true });
});

test('the retry link is a gold button to the player URL', async () => {
    const link = page.locator('a');
    assert.equal(await link.getAttribute('href'), playerUrl);
    const style = await link.evaluate((a) => {
        const s = getComputedStyle(a);
        return { background: s.backgroundColor, color: s.color, radius: s.borderRadius, display: s.display, line: s.textDecorationLine };
    });
    assert.deepEqual(style, { background: 'rgb(230, 200, 136)', color: 'rgb(32, 20, 42)', radius: '12px', display: 'inline-block', line: 'none' });
    const box = await link.boundingBox();
    assert.ok(box.width > 100 && box.height > 30, JSON.stringify(box));
    const heading = await page.locator('h1').evaluate((h) => getComputedStyle(h).color);
    assert.equal(heading, 'rgb(230, 200, 136)');
});

test('no character is drawn with a missing glyph', async () => {
    // A character without a glyph in any font is drawn as the same "missing" box as a code point that no
    // font has; a character whose advance equals that box's while its shape differs would be a
    // coincidence, so comparing both advance and pixels against the box is a sound test.
    const missing = await page.evaluate((all) => {
        const font = getComputedStyle(document.body).font;
        const draw = (text) => {
            const canvas = document.createElement('canvas');
            canvas.width = 64;
            canvas.height = 64;
            const context = canvas.getContext('2d');
            context.font = font;
            context.fillText(text, 8, 40);
            return { width: context.measureText(text).width, pixels: canvas.toDataURL() };
        };
        const box = draw('\u{10FFFD}');
        return [...new Set(all)].filter((c) => c.trim() !== '').filter((c) => {
            const glyph = draw(c);
            return glyph.width === 0 || (glyph.width === box.width && glyph.pixels === box.pixels);
        });
    }, texts.map(([, text]) => text).join(''));
    assert.deepEqual(missing, []);
});

test('the retry link loads the player URL in the same page', async () => {
    const pages = browser.contexts()[0].pages().length;
    await Promise.all([page.waitForURL(playerUrl), page.locator('a').click()]);
    assert.equal(page.url(), playerUrl);
    assert.equal(browser.contexts()[0].pages().length, pages);
});
