// The stand-in engine's relay speaks one JSON text per line: calls `handle` with each complete line.
export function eachLine(socket, handle) {
    socket.setEncoding('utf8');
    let pending = '';
    socket.on('data', (chunk) => {
        pending += chunk;
        let end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const line = pending.slice(0, end);
            pending = pending.slice(end + 1);
            if (line) handle(line);
        }
    });
}
