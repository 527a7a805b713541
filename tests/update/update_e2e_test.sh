#!/usr/bin/env bash
# The update end to end under Wine, in a Wine prefix of its own: two releases signed with a throwaway
# certificate (this build's program, and the same program built as version 1.0.2: a variant of this
# build, cmake/program_variant.cmake), the older one installed by its own installer; the newer one's
# release folder published at the update address of the player host, which a local HTTPS server plays
# (reached through a CONNECT proxy, as in the end-to-end tests). The installed program, with the stand-in
# engine beside it, shows the player, checks, downloads and stages the update; closed while a second
# instance runs, the installer it starts changes nothing and the update stays staged; the second
# instance closed, the newer version is installed (program, version resource, uninstall entry), and
# once it runs, its own check removes the staged update. Then a build with the updates turned off and an
# unsigned program each ask nothing of the server, the unsigned one saying so once.
#   update_e2e_test.sh BUILD_DIR DOWNLOAD_HOST
# Needs a display (DISPLAY) for the program. Ends with "N passed, M failed".
set -uo pipefail
build=$(realpath "$1")
download_host=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
tools="$build/tools"
engine="$build/engine/WebView2Loader.dll"
newer_program="$build/variants/zkm_program_1_0_2/ZORVEK_KALMIRO_MUSIC.exe"
off_program="$build/variants/zkm_program_updates_off/ZORVEK_KALMIRO_MUSIC.exe"
work="$build/update-e2e-test"
older=$(sed -n 's/^ *"version": "\([^"]*\)".*/\1/p' "$build/settings.json")
newer=1.0.2

export WINEPREFIX="$work/prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $1"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $1"; }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then ok "$what"; else not_ok "$what"; fi
}
started_pids=()
server_pid=""
finish() {
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1 || true
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
trap finish EXIT

rm -rf "$work"
mkdir -p "$work"
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

win_var() { wine cmd.exe /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
localappdata=$(winepath -u "$(win_var LOCALAPPDATA)" 2>/dev/null)
install="$localappdata/Programs/ZORVEK KALMIRO MUSIC"
data="$localappdata/ZORVEK-KALMIRO-MUSIC"
staged="$data/Update/ZORVEK_KALMIRO_MUSIC_Setup_$newer.exe"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZORVEK KALMIRO MUSIC'
display_version() {
    wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '$1 == "DisplayVersion" { print $3 }'
}
# The file version of an executable's version record: VS_FIXEDFILEINFO, after its signature 0xFEEF04BD,
# holds the structure's version and then the file version as four 16-bit words, minor before major.
file_version() {
    local at words
    at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe\x00\x00\x01\x00' "$1" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || return
    read -ra words < <(od -An -tu2 -j $((at + 8)) -N 8 "$1")
    echo "${words[1]}.${words[0]}.${words[3]}.${words[2]}"
}
# Whether FILE holds TEXT in UTF-8 or UTF-16 (the patterns' file keeps the latter's zero bytes).
holds() { # holds FILE TEXT
    printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE >"$work/pattern"
    grep -qaF -e "$2" -f "$work/pattern" "$1"
}
not() { ! "$@"; }
# Wait up to SECONDS for COMMAND to succeed.
wait_for() { # wait_for SECONDS COMMAND...
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 4))); do "$@" && return 0; sleep 0.25; done
    "$@"
}

echo "# two releases, signed with a throwaway certificate"
password="throwaway $RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256 -subj "/CN=ZKM update e2e signer/O=ZORVEK" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$work/operator.key" -out "$work/operator.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/operator.key" -in "$work/operator.pem" -out "$work/operator.p12" \
    -passout fd:3 3< <(printf '%s' "$password")
. "$root/scripts/lib/release-folder.sh"
ZKM_SIGN_PASSWORD=$password
for release in "$older|$build/bin/ZORVEK_KALMIRO_MUSIC.exe" "$newer|$newer_program"; do
    version=${release%%|*}
    write_release_folder "$work/dist/$version" "${release#*|}" "$build/bin/zkm-check.exe" "$version" \
        "$download_host" "$work/operator.p12" >"$work/release-$version.log" 2>&1
    check "release $version written" test -s "$work/dist/$version/update.json"
done
check "the older release's program is of version $older" [ "$(file_version "$work/dist/$older/ZORVEK_KALMIRO_MUSIC.exe")" = "$older.0" ]
check "the newer release's program is of version $newer" [ "$(file_version "$work/dist/$newer/ZORVEK_KALMIRO_MUSIC.exe")" = "$newer.0" ]
# The variant is the same program in every other respect: no text of this build's version is left in it.
check "the newer program holds no user agent of version $older" not holds "$newer_program" "ZORVEK-KALMIRO-MUSIC/$older"
check "the newer program holds no caption of version $older" not holds "$newer_program" "MUSIC · $older"
check "the newer program holds its own caption" holds "$newer_program" "MUSIC · $newer"

echo "# the player host publishes release $newer"
node "$root/tests/update/update_server.mjs" --settings "$build/settings.json" --trust "$tools/trust_test_ca.exe" \
    --work "$work" --publish "$work/dist/$newer" --idle 600 >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 60 test -s "$work/proxy.txt"
check "the server listens" test -s "$work/proxy.txt"
proxy=$(cat "$work/proxy.txt")
requests="$work/requests.log"
touch "$requests"
# What the server was asked for since line FROM of its log, one target and user agent per line.
asked_since() { tail -n +"$1" "$requests" | sed -n 's/^{"target":"\([^"]*\)","userAgent":"\([^"]*\)"}$/\1 \2/p'; }
log_lines() { wc -l <"$requests"; }
manifest="/ZORVEK/KALMIRO/WEB/MUSIC/windows/update.json"
setup_file="/ZORVEK/KALMIRO/WEB/MUSIC/windows/ZORVEK_KALMIRO_MUSIC_Setup_$newer.exe"

# Starts PROGRAM with the player host's proxy and the first check after SECONDS (none: the usual wait);
# its output goes to NAME.out; its Windows process id is in $window_pid once its window has CAPTION.
start_program() { # start_program NAME PROGRAM CAPTION [SECONDS]
    local name=$1 program=$2 caption=$3 seconds=${4:-} known line
    known=$(wine "$tools/ui_tool.exe" windows 2>/dev/null | tr -d '\r' | sed -n 's/.*"processId":\([0-9]*\).*/\1/p')
    (
        [ -z "$seconds" ] || export ZKM_UPDATE_FIRST_SECONDS=$seconds
        HTTPS_PROXY=$proxy NO_PROXY='' exec wine "$program" </dev/null >"$work/$name.out" 2>&1
    ) &
    program_pid=$!
    started_pids+=("$program_pid")
    window_pid=""
    for _ in $(seq 240); do
        while read -r line; do
            local id
            id=$(sed -n 's/.*"processId":\([0-9]*\).*/\1/p' <<<"$line")
            if grep -qF "\"title\":\"$caption\"" <<<"$line" && ! grep -qxF "$id" <<<"$known"; then
                window_pid=$id
                echo "# $name: process $id"
                return 0
            fi
        done < <(wine "$tools/ui_tool.exe" windows 2>/dev/null | tr -d '\r')
        sleep 0.25
    done
    return 1
}
# Closes the window of Windows process ID as a listener does, and waits for the program (Unix process
# PID) to end, and then for the installer it may have started (already running by the time the program
# has ended) to end too.
gone() { ! kill -0 "$1" 2>/dev/null; }
close_program() { # close_program ID PID
    echo "# closing the window of process $1: $(wine "$tools/ui_tool.exe" close "$1" 2>&1 | tr -d '\r')"
    local since=$SECONDS
    wait_for 60 gone "$2"
    echo "# the program ended after $((SECONDS - since)) s; its installer:" \
        "$(wine "$tools/ui_tool.exe" wait-gone "ZORVEK_KALMIRO_MUSIC_Setup_$newer.exe" 180000 2>&1 | tr -d '\r')" \
        "after $((SECONDS - since)) s"
}

echo "# release $older installed by its own installer"
wine "$work/dist/$older/ZORVEK_KALMIRO_MUSIC_Setup_$older.exe" /S
check "its silent install exits with 0" [ $? -eq 0 ]
check "the uninstall entry names version $older" [ "$(display_version)" = "$older" ]
cp "$engine" "$install/"

echo "# the installed program shows the player, checks, and stages release $newer"
caption_older="ZORVEK KALMIRO MUSIC · $older"
from=$(($(log_lines) + 1))
if start_program first "$install/ZORVEK_KALMIRO_MUSIC.exe" "$caption_older" 1; then
    first_id=$window_pid first_pid=$program_pid
    ok "the installed program opens its window"
else
    not_ok "the installed program opens its window: $(cat "$work/first.out")"
fi
wait_for 120 test -s "$data/Update/staged.json"
check "the update is staged ($(ls "$data/Update" 2>&1 | tr '\n' ' '))" test -s "$data/Update/staged.json"
check "the staged installer is the release's, byte for byte" \
    cmp -s "$staged" "$work/dist/$newer/ZORVEK_KALMIRO_MUSIC_Setup_$newer.exe"
agent="ZORVEK-KALMIRO-MUSIC/$older WinHTTP"
check "it asked for the player, the manifest and the installer, in that order, as version $older" \
    [ "$(asked_since "$from")" = "$(printf '%s\n' "/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows $agent" \
        "$manifest $agent" "$setup_file $agent")" ]

echo "# closed while another instance runs: the installer changes nothing, the update stays"
if start_program second "$install/ZORVEK_KALMIRO_MUSIC.exe" "$caption_older"; then
    second_id=$window_pid second_pid=$program_pid
    ok "a second instance opens its window"
else
    not_ok "a second instance opens its window: $(cat "$work/second.out")"
fi
close_program "${first_id:-0}" "${first_pid:-0}"
check "the first instance ended" gone "${first_pid:-0}"
check "it started the installer of version $newer" grep -q "Update: version $newer is being installed" "$work/first.out"
check "the installed program is still release $older's" \
    cmp -s "$install/ZORVEK_KALMIRO_MUSIC.exe" "$work/dist/$older/ZORVEK_KALMIRO_MUSIC.exe"
check "the uninstall entry still names version $older" [ "$(display_version)" = "$older" ]
check "the update is still staged" test -s "$data/Update/staged.json" -a -s "$staged"

echo "# another start checks again while the update is staged: it stays, and nothing is fetched again"
from=$(($(log_lines) + 1))
if start_program again "$install/ZORVEK_KALMIRO_MUSIC.exe" "$caption_older" 1; then
    again_id=$window_pid again_pid=$program_pid
    ok "a third instance opens its window"
else
    not_ok "a third instance opens its window: $(cat "$work/again.out")"
fi
wait_for 120 grep -q "Update:" "$work/again.out"
# A diagnostic line: the time, then the text, then CR LF.
has_line() { tr -d '\r' <"$1" | grep -qx "[0-9/]* [0-9:]* $2"; }
check "its check ends with one line ($(cat "$work/again.out"))" \
    has_line "$work/again.out" "Update: version $newer is staged already, installed when the window closes"
check "it asked for the player and the manifest, and no installer" \
    [ "$(asked_since "$from" | cut -d' ' -f1)" = "$(printf '%s\n' /ZORVEK/KALMIRO/WEB/MUSIC/?client=windows "$manifest")" ]
check "the staged update is as it was" \
    cmp -s "$staged" "$work/dist/$newer/ZORVEK_KALMIRO_MUSIC_Setup_$newer.exe"
check "and its manifest" test -s "$data/Update/staged.json"
close_program "${again_id:-0}" "${again_pid:-0}"
check "closed while the second runs, it changes nothing either" \
    cmp -s "$install/ZORVEK_KALMIRO_MUSIC.exe" "$work/dist/$older/ZORVEK_KALMIRO_MUSIC.exe"
check "and the update stays staged" test -s "$data/Update/staged.json" -a -s "$staged"

echo "# the last instance closed: release $newer is installed"
close_program "${second_id:-0}" "${second_pid:-0}"
check "the second instance ended" gone "${second_pid:-0}"
check "it started the installer of version $newer" grep -q "Update: version $newer is being installed" "$work/second.out"
check "the installed program is release $newer's, byte for byte" \
    cmp -s "$install/ZORVEK_KALMIRO_MUSIC.exe" "$work/dist/$newer/ZORVEK_KALMIRO_MUSIC.exe"
check "its version record says $newer" [ "$(file_version "$install/ZORVEK_KALMIRO_MUSIC.exe")" = "$newer.0" ]
check "the uninstall entry names version $newer" [ "$(display_version)" = "$newer" ]

echo "# version $newer runs; its check finds nothing newer and removes the staged update"
from=$(($(log_lines) + 1))
if start_program third "$install/ZORVEK_KALMIRO_MUSIC.exe" "ZORVEK KALMIRO MUSIC · $newer" 1; then
    ok "the updated program opens its window, captioned with version $newer"
    asked_for() { asked_since "$from" | grep -q "^$1 "; }
    wait_for 120 asked_for "$manifest"
    agent="ZORVEK-KALMIRO-MUSIC/$newer WinHTTP"
    check "it asked for the player and the manifest, as version $newer, and no installer" \
        [ "$(asked_since "$from")" = "$(printf '%s\n' "/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows $agent" \
            "$manifest $agent")" ]
    wait_for 30 not test -e "$staged"
    check "the staged installer is gone" not test -e "$staged"
    check "and its manifest" not test -e "$data/Update/staged.json"
    close_program "$window_pid" "$program_pid"
    check "closed, it starts no installer" not grep -q "is being installed" "$work/third.out"
    check "the installed program stays release $newer's" \
        cmp -s "$install/ZORVEK_KALMIRO_MUSIC.exe" "$work/dist/$newer/ZORVEK_KALMIRO_MUSIC.exe"
else
    not_ok "the updated program opens its window, captioned with version $newer: $(cat "$work/third.out")"
fi

echo "# built with the updates off, or unsigned, a program asks the server for nothing"
mkdir -p "$work/off" "$work/unsigned"
cp "$off_program" "$work/off/ZORVEK_KALMIRO_MUSIC.exe"
ZKM_SIGN_PASSWORD=$password "$root/scripts/sign.sh" "$work/operator.p12" "$work/off/ZORVEK_KALMIRO_MUSIC.exe" >/dev/null
cp "$build/bin/ZORVEK_KALMIRO_MUSIC.exe" "$work/unsigned/"
cp "$engine" "$work/off/"
cp "$engine" "$work/unsigned/"
from=$(($(log_lines) + 1))
start_program off "$work/off/ZORVEK_KALMIRO_MUSIC.exe" "$caption_older" 1
check "the program built with the updates off opens its window" [ -n "$window_pid" ]
off_id=$window_pid off_pid=$program_pid
start_program unsigned "$work/unsigned/ZORVEK_KALMIRO_MUSIC.exe" "$caption_older" 1
check "the unsigned program opens its window" [ -n "$window_pid" ]
unsigned_id=$window_pid unsigned_pid=$program_pid
# Each shows the player once its probe is answered; the unsigned one's line comes when its check's time
# has come.
player_probes() { [ "$(asked_since "$from" | grep -c "^/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows ")" -ge 2 ]; }
wait_for 60 player_probes
unsigned_line="Update: this program is not signed: it never updates itself"
wait_for 60 grep -q "$unsigned_line" "$work/unsigned.out"
check "the unsigned program says once that it never updates itself" [ "$(grep -c "$unsigned_line" "$work/unsigned.out")" -eq 1 ]
# The program without updates had the same first wait (one second): give it as long again, twice over.
sleep 3
check "both probed the player, and nothing more was asked of the server" \
    [ "$(asked_since "$from" | cut -d' ' -f1)" = "$(printf '%s\n' /ZORVEK/KALMIRO/WEB/MUSIC/?client=windows /ZORVEK/KALMIRO/WEB/MUSIC/?client=windows)" ]
close_program "${off_id:-0}" "$off_pid"
close_program "${unsigned_id:-0}" "$unsigned_pid"
check "neither says anything of an update but that line" \
    [ "$(cat "$work/off.out" "$work/unsigned.out" | grep -c "Update:")" -eq 1 ]
