// The stand-in engine's relay speaks one JSON text per line: calls `handle` with each complete line.
export function eachLine(socket, handle) {
    socket.setEncoding('utf8');
    // Only the new chunk is searched for line ends, so a line of many megabytes is read in linear time.
    let pending = '';
    socket.on('data', (chunk) => {
        let start = 0;
        let end;
        while ((end = chunk.indexOf('\n', start)) >= 0) {
            const line = pending + chunk.slice(start, end);
            pending = '';
            start = end + 1;
            if (line) handle(line);
        }
        pending += chunk.slice(start);
    });
}
