#!/usr/bin/env bash
# The operator's release: builds the program for a player host, checks the deployment, builds the
# installer, signs both when a certificate is given, and writes dist/HOST/ with the update manifest
# (update.json) and a SHA-256 sums file.
#   scripts/release.sh --player-host HOST [--download-host HOST] [--sign CERT.p12] [--require-player]
# The check's verdict is printed; only --require-player makes a host without a working player stop
# the release. With --sign, the certificate's password comes from ZKM_SIGN_PASSWORD or a prompt, and
# ZKM_SIGN_TIMESTAMP_URL names a time-stamp server if one is wanted (see scripts/sign.sh).
set -euo pipefail
# The signing password is kept in this shell alone, out of the environment of every program started
# from here on (the dependency installation included); sign.sh gets it on its own command below.
export -n ZKM_SIGN_PASSWORD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$SECONDS

usage() {
    echo "usage: $0 --player-host HOST [--download-host HOST] [--sign CERT.p12] [--require-player]" >&2
    exit 2
}
player_host=""
download_host="developer.microsoft.com"
certificate=""
require_player=0
while [ $# -gt 0 ]; do
    case "$1" in
    --player-host) [ $# -ge 2 ] || usage; player_host=$2; shift 2 ;;
    --download-host) [ $# -ge 2 ] || usage; download_host=$2; shift 2 ;;
    --sign) [ $# -ge 2 ] || usage; certificate=$(realpath "$2"); shift 2 ;;
    --require-player) require_player=1; shift ;;
    *) usage ;;
    esac
done
[ -n "$player_host" ] || usage
# The host names a folder here: the configure step checks it fully, this keeps it a single name.
if [[ ! "$player_host" =~ ^[a-z0-9][a-z0-9.-]*$ ]]; then
    echo "release.sh: \"$player_host\" is not a host name: lower-case a-z, 0-9, \"-\" and \".\" only" >&2
    exit 2
fi

# The password is asked for before anything long runs, and checked against the certificate once
# openssl is surely there.
if [ -n "$certificate" ]; then
    . scripts/lib/sign-password.sh
    sign_password "$certificate" || exit 1
fi

scripts/install-deps.sh release

if [ -n "$certificate" ] && ! sign_password_opens "$certificate"; then
    echo "release.sh: $certificate cannot be opened with that password" >&2
    exit 1
fi

build="$root/build/release/$player_host"
mkdir -p "$build"
settings=(-DCMAKE_BUILD_TYPE=Release -DZKM_WARNINGS_AS_ERRORS=ON -DZKM_BUILD_TESTS=OFF
          "-DZKM_PLAYER_HOST=$player_host" "-DZKM_DOWNLOAD_HOST=$download_host")
echo "== building the program for $player_host"
cmake -S . -B "$build/win64" --toolchain "$root/cmake/mingw-w64-posix.cmake" "${settings[@]}" >"$build.win64.log" 2>&1 ||
    { cat "$build.win64.log"; exit 1; }
cmake --build "$build/win64" -j2 --target ZORVEK_KALMIRO_MUSIC zkm-check >>"$build.win64.log" 2>&1 ||
    { tail -n 50 "$build.win64.log"; exit 1; }
echo "== building the deployment check"
cmake -S . -B "$build/native" "${settings[@]}" >"$build.native.log" 2>&1 || { cat "$build.native.log"; exit 1; }
cmake --build "$build/native" -j2 --target zkm-check >>"$build.native.log" 2>&1 || { tail -n 50 "$build.native.log"; exit 1; }

echo "== checking the deployment"
set +e
"$build/native/bin/zkm-check"
verdict=$?
set -e
if [ $verdict -eq 2 ]; then
    exit 1
elif [ $verdict -ne 0 ] && [ $require_player -eq 1 ]; then
    echo "release.sh: the program would not show the player (--require-player): no release" >&2
    exit 1
elif [ $verdict -ne 0 ]; then
    echo "(the release goes on: listeners see the guidance page until the player answers)"
fi

dist="$root/dist/$player_host"
echo "== writing $dist"
# The version is the build's own (the project's, written once in CMakeLists.txt).
version=$(sed -n 's/^ *"version": "\([^"]*\)".*/\1/p' "$build/win64/settings.json")
. scripts/lib/release-folder.sh
write_release_folder "$dist" "$build/win64/bin/ZORVEK_KALMIRO_MUSIC.exe" "$build/win64/bin/zkm-check.exe" \
    "$version" "$download_host" "$certificate"
unset ZKM_SIGN_PASSWORD

echo "== done in $((SECONDS - started)) s: $dist"
(cd "$dist" && ls -l --time-style=+ | tail -n +2 | awk '{ printf "   %10d  %s\n", $5, $NF }')
[ -z "$certificate" ] || echo "   signed with $certificate"
