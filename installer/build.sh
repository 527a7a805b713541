#!/usr/bin/env bash
# Builds the installer around a program file with Debian's makensis.
#   installer/build.sh PROGRAM OUTPUT DOWNLOAD_HOST VERSION
# PROGRAM is the ZORVEK_KALMIRO_MUSIC.exe to install (signed already, for a release); OUTPUT the
# installer to write; DOWNLOAD_HOST the host of the WebView2 download page the program was built with;
# VERSION the program's version (the build's, from its settings.json).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 4 ]; then
    echo "usage: $0 PROGRAM OUTPUT DOWNLOAD_HOST VERSION" >&2
    exit 2
fi
program=$(realpath "$1")
output=$(realpath -m "$2")
mkdir -p "$(dirname "$output")"
# -WX: a warning is an error; -INPUTCHARSET: the script's French is UTF-8.
makensis -V2 -WX -INPUTCHARSET UTF8 \
    "-DPROGRAM=$program" "-DICON=$here/../resources/icon.ico" "-DOUTFILE=$output" \
    "-DDOWNLOAD_PAGE=https://$3/microsoft-edge/webview2/" "-DVERSION=$4" "$here/installer.nsi"
