#!/usr/bin/env bash
# The release's update manifest (scripts/lib/update-manifest.sh) read back by the program's own reader
# (print_update_manifest): the installer's size and SHA-256 as they are, its name and version; a name
# that is not the version's installer, or a version the program cannot read, writes nothing.
#   release_manifest_test.sh WORK_DIR PRINT_UPDATE_MANIFEST     Ends with "N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
reader=$2
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "ok - $what"; else failed=$((failed + 1)); echo "not ok - $what"; fi
}
. "$root/scripts/lib/update-manifest.sh"

rm -rf "$work"
mkdir -p "$work"
installer="$work/ZORVEK_KALMIRO_MUSIC_Setup_1.2.3.exe"
head -c 300007 /dev/urandom >"$installer"
write_update_manifest "$installer" 1.2.3 "$work/update.json"
check "written" [ -s "$work/update.json" ]
read_back=$("$reader" <"$work/update.json")
check "the program reads it" [ $? -eq 0 ]
expected="version 1.2.3.0
installer ZORVEK_KALMIRO_MUSIC_Setup_1.2.3.exe
size 300007
sha256 $(sha256sum "$installer" | cut -d' ' -f1)"
check "with the installer's version, name, size and SHA-256" [ "$read_back" = "$expected" ]

for case in "ZORVEK_KALMIRO_MUSIC_Setup_1.2.4.exe 1.2.3" "ZORVEK_KALMIRO_MUSIC_Setup_1.2.3-rc1.exe 1.2.3-rc1" \
    "ZORVEK_KALMIRO_MUSIC_Setup_01.2.exe 01.2" "other.exe 1.2.3"; do
    set -- $case
    cp "$installer" "$work/$1"
    rm -f "$work/refused.json"
    write_update_manifest "$work/$1" "$2" "$work/refused.json" 2>/dev/null
    status=$?
    check "$1 as version $2: refused, nothing written" eval '[ $status -ne 0 ] && [ ! -e "$work/refused.json" ]'
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
