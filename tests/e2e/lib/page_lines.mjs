// The diagnostic lines a page can cause, read back: each kind writes at most 10 lines a minute, and one
// line a minute gives the count of those left out ("250 more refused web messages left out").
export const kinds = {
    refusedMessage: { prefix: 'web message refused: ', noun: 'refused web message' },
    invalidRequest: { prefix: 'invalid RPC message: ', noun: 'invalid RPC message' },
    refusedNewWindow: { prefix: 'new window refused: ', noun: 'refused new window' },
};

// The lines of one kind among `lines`: those written, and the counts of those left out.
export function linesOf(lines, kind) {
    const { prefix, noun } = kinds[kind];
    const countLine = new RegExp(`^(\\d+) more ${noun}s? left out$`);
    const written = lines.filter((line) => line.startsWith(prefix));
    const counts = lines.map((line) => countLine.exec(line)).filter(Boolean).map((match) => Number(match[1]));
    const leftOut = counts.reduce((sum, count) => sum + count, 0);
    return { written, counts, leftOut, accounted: written.length + leftOut };
}

// The most lines of one kind a program may write in `seconds`: 10 and a count line in each minute begun.
export function mostLines(seconds) {
    return 11 * (Math.floor(seconds / 60) + 1);
}
