#!/usr/bin/env bash
# Starts or stops the probe tests' local servers (tests/http/probe_server.mjs) in DIR.
#   probe_servers.sh start DIR [TRUST_TOOL PROBE_TOOL]
#       throwaway certificates (a test CA, never committed), the CA added to the trusted roots of the
#       test Wine prefix ($WINEPREFIX) by TRUST_TOOL (tests/tools/trust_test_ca.cpp, run under Wine;
#       the host's trust store is never touched), then the servers; returns once they listen and, with
#       PROBE_TOOL (tests/tools/probe_player.cpp), once the program's probe reaches the HTTPS one
#   probe_servers.sh stop DIR
set -euo pipefail
action=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)

stop() {
    if [ -f "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
        rm -f "$dir/pid"
    fi
}

# leaf NAME CA DNS [MORE-DNS]: a key and a certificate for the names, signed by CA.
leaf() {
    local name=$1 ca=$2 dns=$3 names="DNS:$3${4:+,DNS:$4}"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$dns" \
        -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" >"$dir/$name.ext"
    openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$ca.pem" -CAkey "$dir/$ca.key" -CAcreateserial \
        -days 2 -sha256 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null
}

ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -sha256 \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$dir/$1.key" -out "$dir/$1.pem" 2>/dev/null
}

case "$action" in
start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    ca test-ca "ZKM probe test CA $(date +%s)"
    ca stranger-ca "ZKM untrusted test CA"
    # player.test resolves nowhere: only the test proxies take it to loopback.
    leaf localhost test-ca localhost player.test
    leaf other-name test-ca other-name.test
    leaf untrusted stranger-ca localhost
    if [ -n "${3:-}" ]; then
        WINEDEBUG=-all wine "$3" "$dir/test-ca.pem"
    fi
    setsid node "$here/probe_server.mjs" --dir "$dir" --idle 600 </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
        [ -f "$dir/ports.json" ] && break
        sleep 0.1
    done
    if [ ! -f "$dir/ports.json" ]; then
        echo "the probe servers did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
    fi
    # The prefix trusts the test CA now: the program's own probe reaches the HTTPS server. Once, every
    # HTTPS test of a run failed with a secure channel error while this CA stood in the registry; if that
    # shows again, this says so at the start, with what the prefix held.
    if [ -n "${4:-}" ]; then
        port=$(sed -E 's/.*"https":([0-9]+).*/\1/' "$dir/ports.json")
        if ! WINEDEBUG=-all wine "$4" "https://localhost:$port/s/200?t=fixture" 10000 >"$dir/check.out" 2>&1 ||
            ! grep -q "^available" "$dir/check.out"; then
            echo "the probe servers' CA is not trusted in the prefix $WINEPREFIX: the probe said" >&2
            cat "$dir/check.out" >&2
            echo "the prefix's trusted roots (HKLM):" >&2
            WINEDEBUG=-all wine reg query 'HKLM\Software\Microsoft\SystemCertificates\Root\Certificates' >&2 2>&1
            echo "the CA: $(openssl x509 -in "$dir/test-ca.pem" -noout -subject -fingerprint -sha1)" >&2
            tail -n 20 "$dir/server.log" >&2
            exit 1
        fi
    fi
    exit 0
    ;;
stop) stop ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
