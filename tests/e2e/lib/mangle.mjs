// Mangled copies of a few texts for the hostile-page tests: each copy gets one to six random edits
// (a piece inserted or a character removed). The generator is seeded, so every run posts the same texts.
export function mangled(seeds, pieces, count, seed) {
    const random = (n) => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed % n;
    };
    const texts = [];
    for (let i = 0; i < count; i++) {
        let text = seeds[i % seeds.length];
        for (let e = 0; e <= random(6); e++) {
            const at = random(text.length + 1);
            const piece = pieces[random(pieces.length)];
            text = random(2) ? text.slice(0, at) + piece + text.slice(at) : text.slice(0, at) + text.slice(at + 1);
        }
        texts.push(text);
    }
    return texts;
}
