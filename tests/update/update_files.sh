#!/usr/bin/env bash
# The update tests' files, made natively when the Windows tests are built: two throwaway self-signed
# code-signing certificates with the same subject (the operator's, and a stranger's), the program
# signed with the first, and installers of several versions signed with either, unsigned or changed.
#   update_files.sh DIR PROGRAM DOWNLOAD_HOST [RECORDING_INSTALLER]
# DIR receives:
#   program-signed.exe, program-unsigned.exe
#   setup-<case>.exe for the cases: newer (1.0.2, the operator's), same (1.0.1), older (1.0.0),
#   stranger (1.0.2, the second certificate), unsigned (1.0.2), changed (newer with one byte changed)
#   files/<case>/update.json and files/<case>/ZORVEK_KALMIRO_MUSIC_Setup_<version>.exe for the
#   probe servers' /file/ route (tests/http/probe_server.mjs serves DIR/files there when DIR is
#   update-files beside its own folder)
set -euo pipefail
dir=$1
program=$2
download_host=$3
recording=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib/update-manifest.sh"

rm -rf "$dir"
mkdir -p "$dir"
password="throwaway $RANDOM$RANDOM"
certificate() { # certificate NAME
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256 -subj "/CN=ZKM update test signer/O=ZORVEK" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
        -keyout "$dir/$1.key" -out "$dir/$1.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$dir/$1.key" -in "$dir/$1.pem" -out "$dir/$1.p12" \
        -passout fd:3 3< <(printf '%s' "$password")
}
certificate operator
certificate stranger
sign() { # sign CERT FILE
    ZKM_SIGN_PASSWORD=$password "$root/scripts/sign.sh" "$dir/$1.p12" "$2" >/dev/null
}

cp "$program" "$dir/program-unsigned.exe"
cp "$program" "$dir/program-signed.exe"
sign operator "$dir/program-signed.exe"

installer() { # installer VERSION OUT
    "$root/installer/build.sh" "$dir/program-signed.exe" "$2" "$download_host" "$1"
}
installer 1.0.2 "$dir/setup-newer.exe"
installer 1.0.1 "$dir/setup-same.exe"
installer 1.0.0 "$dir/setup-older.exe"
cp "$dir/setup-newer.exe" "$dir/setup-stranger.exe"
cp "$dir/setup-newer.exe" "$dir/setup-unsigned.exe"
for case in newer same older; do sign operator "$dir/setup-$case.exe"; done
sign stranger "$dir/setup-stranger.exe"
cp "$dir/setup-newer.exe" "$dir/setup-changed.exe"
# One byte in the middle of the file, which the signature covers.
offset=$(($(stat -c %s "$dir/setup-changed.exe") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$dir/setup-changed.exe" | tr -d ' ')
printf "\\x$(printf %02x $(((byte + 1) % 256)))" | dd of="$dir/setup-changed.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null

# What the server publishes for each case: the manifest written by the release's own function, for
# the installer as it is (so the size and hash match, and only the Windows checks can refuse it).
publish() { # publish CASE VERSION
    local folder="$dir/files/$1" name="ZORVEK_KALMIRO_MUSIC_Setup_$2.exe"
    mkdir -p "$folder"
    cp "$dir/setup-$1.exe" "$folder/$name"
    write_update_manifest "$folder/$name" "$2" "$folder/update.json"
}
publish newer 1.0.2
publish same 1.0.1
publish older 1.0.0
publish stranger 1.0.2
publish unsigned 1.0.2
# The changed installer with the manifest of the good one: the hash refuses it.
mkdir -p "$dir/files/changed"
cp "$dir/setup-changed.exe" "$dir/files/changed/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe"
cp "$dir/files/newer/update.json" "$dir/files/changed/update.json"
# A manifest that says less than the installer holds: the download is cut at its size.
mkdir -p "$dir/files/longer"
cp "$dir/setup-newer.exe" "$dir/files/longer/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe"
sed "s/\"size\": \([0-9]*\)/\"size\": 1000/" "$dir/files/newer/update.json" >"$dir/files/longer/update.json"
mkdir -p "$dir/files/malformed"
printf '{"version": "1.0.2", "installer": ' >"$dir/files/malformed/update.json"
# The recording stand-in of a 1.0.2 installer, signed by the operator, and its manifest.
if [ -n "$recording" ]; then
    mkdir -p "$dir/files/recording"
    cp "$recording" "$dir/files/recording/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe"
    sign operator "$dir/files/recording/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe"
    write_update_manifest "$dir/files/recording/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe" 1.0.2 \
        "$dir/files/recording/update.json"
fi
touch "$dir/ready"
