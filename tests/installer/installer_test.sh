#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own (a fresh one each run): silent install (files,
# Start-menu shortcut, uninstall entry), a second install over the first; a window of a running build
# of another version, or a file held open, makes a silent install change nothing (status 4, 5); the
# wait for a closing program (/WAITPID, bounded by /WAITSECONDS), and another instance after it; the
# installed program starting with the stand-in engine; while it runs, a silent install, a silent
# uninstall and an interactive install cancelled at the question to close it each change nothing
# (status 4); closed, the installer goes on at Retry through the pages shown to a user (screenshots
# kept in build/artifacts/); and a silent uninstall removes a staged update and leaves the rest of the
# listener's data folder untouched.
#   installer_test.sh BUILD_DIR INSTALLER
# Needs a display (DISPLAY) for the program and the pages. Ends with "N passed, M failed".
set -uo pipefail
build=$(realpath "$1")
installer=$(realpath "$2")
program="$build/bin/ZORVEK_KALMIRO_MUSIC.exe"
tools="$build/tools"
artifacts="$build/../artifacts"
work="$build/installer-test"
mkdir -p "$artifacts"

export WINEPREFIX="$work/prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $1"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $1"; }
not() { ! "$@"; }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then ok "$what"; else not_ok "$what"; fi
}
finish() {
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
appdata=$(winepath -u "$(win_var APPDATA)" 2>/dev/null)
install="$localappdata/Programs/ZORVEK KALMIRO MUSIC"
install_win=$(win_var LOCALAPPDATA)'\Programs\ZORVEK KALMIRO MUSIC'
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/ZORVEK KALMIRO MUSIC.lnk"
data="$localappdata/ZORVEK-KALMIRO-MUSIC"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZORVEK KALMIRO MUSIC'

reg_value() { # reg_value NAME: the value's data as reg.exe prints it
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
expect_value() { # expect_value NAME EXPECTED
    local actual
    actual=$(reg_value "$1")
    if [ "$actual" = "$2" ]; then ok "uninstall entry $1 = $2"; else not_ok "uninstall entry $1: '$actual', expected '$2'"; fi
}

echo "# silent install"
wine "$installer" /S
check "silent install exits with 0" [ $? -eq 0 ]
check "the program is installed, byte for byte" cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe"
check "the uninstaller is installed" test -f "$install/uninstall.exe"
check "nothing else is installed" [ "$(ls "$install" | wc -l)" -eq 2 ]
target=$(wine "$tools/shortcut_target.exe" "$(winepath -w "$shortcut")" 2>/dev/null | tr -d '\r' | head -n 1)
check "the Start-menu shortcut starts the installed program" [ "$target" = "$install_win\\ZORVEK_KALMIRO_MUSIC.exe" ]
expect_value DisplayName "ZORVEK KALMIRO MUSIC"
expect_value DisplayVersion "1.0.1"
expect_value Publisher "ZORVEK"
expect_value DisplayIcon "$install_win\\ZORVEK_KALMIRO_MUSIC.exe,0"
expect_value InstallLocation "$install_win"
expect_value UninstallString "\"$install_win\\uninstall.exe\""
expect_value QuietUninstallString "\"$install_win\\uninstall.exe\" /S"
size=$(reg_value EstimatedSize)
kib=$(( $(du -sk --apparent-size "$install" | cut -f1) ))
near() { [ $(($1)) -ge $(($2 - 8)) ] && [ $(($1)) -le $(($2 + 8)) ]; }
check "the estimated size ($size) is the folder's size in KiB ($kib)" near "$size" "$kib"

echo "# a second install over the first"
echo "an older program" >"$install/ZORVEK_KALMIRO_MUSIC.exe"
wine "$installer" /S
check "the second install exits with 0" [ $? -eq 0 ]
check "it replaced the program in place" cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe"
check "still only the program and its uninstaller" [ "$(ls "$install" | wc -l)" -eq 2 ]
check "one uninstall entry" [ "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c 'ZORVEK KALMIRO MUSIC')" -eq 1 ]

echo "# a running build of any version, a locked file: the installer refuses and changes nothing"
# tools/hold.exe holds a window, a file or a mutex until it is killed.
hold() { # hold KIND WHAT
    # Gone first: the last run's "ready" must not be read before this one has written anything.
    rm -f "$work/hold.txt"
    wine "$tools/hold.exe" "$@" </dev/null >"$work/hold.txt" 2>&1 &
    hold_pid=$!
    for _ in $(seq 120); do [ -s "$work/hold.txt" ] && break; sleep 0.5; done
    grep -q ready "$work/hold.txt"
}
release() { kill "$hold_pid" 2>/dev/null; wait "$hold_pid" 2>/dev/null; }
# The files (contents too; the folder itself may have held new files for a moment), the shortcut and
# the uninstall entry.
kept() {
    (cd "$install" && find . -type f -printf '%p %s %T@\n' | sort && md5sum ./*)
    ls -l --time-style=+%s "$shortcut" 2>&1
    wine reg query "$key" 2>/dev/null | tr -d '\r' | sort
}
echo "an older program" >"$install/ZORVEK_KALMIRO_MUSIC.exe"
wine reg add "$key" /v DisplayVersion /d 0.9 /f >/dev/null 2>&1
exe_win="$install_win\ZORVEK_KALMIRO_MUSIC.exe"
# A stale new file left by a stopped installation, held open: NSIS itself stops when it cannot write it.
stale="$install/ZORVEK_KALMIRO_MUSIC.exe.new"
while IFS='|' read -r what kind target status; do
    [ "$what" = "a stale new file held open" ] && echo "stale" >"$stale"
    before=$(kept)
    if hold "$kind" "$target"; then
        wine "$installer" /S
        check "$what: a silent install fails with status $status" [ $? -eq "$status" ]
        check "$what: and changes nothing" [ "$(kept)" = "$before" ]
    else
        not_ok "$what: hold.exe $kind: $(cat "$work/hold.txt")"
    fi
    release
    rm -f "$stale"
done <<ROWS
a build of another version (its window)|window|ZORVEK KALMIRO MUSIC · 0.9.0|4
a build while its engine starts (its window)|window|ZORVEK KALMIRO MUSIC|4
a build run with other rights (a mutex the user may not open; Wine opens it all the same)|mutex|Local\ZORVEK-KALMIRO-MUSIC-running|4
the program held open|file|$exe_win|5
the uninstaller held open|file|$install_win\uninstall.exe|5
a stale new file held open|file|$exe_win.new|5
ROWS
check "no new file is left behind" [ "$(ls "$install" | wc -l)" -eq 2 ]
# The uninstaller runs in place, waits and reports its status when told where the installation is, as
# "_?=" and the folder unquoted at the end of the command line: written by a batch file, since Wine
# would quote the folder's spaces.
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$install_win" "$install_win" >"$work/uninstall_here.bat"
before=$(kept)
if hold file "$exe_win"; then
    wine cmd.exe /c "$(winepath -w "$work/uninstall_here.bat")"
    check "the program held open: a silent uninstall fails with status 5" [ $? -eq 5 ]
    check "and removes nothing" [ "$(kept)" = "$before" ]
else
    not_ok "hold.exe file: $(cat "$work/hold.txt")"
fi
release
if hold window "Another program"; then
    wine "$installer" /S
    check "a window of the same class and another caption is no running program: status 0" [ $? -eq 0 ]
else
    not_ok "hold.exe window: $(cat "$work/hold.txt")"
fi
release
check "the program is replaced" cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe"
expect_value DisplayVersion "1.0.1"

echo "# started by a closing program: /WAITPID=ID waits for that process's end, at most /WAITSECONDS"
echo "an older program" >"$install/ZORVEK_KALMIRO_MUSIC.exe"
# The process waited for holds a window of the program: it counts as running while it lives.
if hold window "ZORVEK KALMIRO MUSIC · 0.9.0"; then
    waited_id=$(sed -n 's/^ready \([0-9]*\).*/\1/p' "$work/hold.txt")
    before=$(kept)
    wine "$installer" /S /WAITPID="$waited_id" /WAITSECONDS=1
    check "a process that outlives the wait still runs: status 4" [ $? -eq 4 ]
    check "and nothing changed" [ "$(kept)" = "$before" ]
    (sleep 3; kill "$hold_pid" 2>/dev/null) &
    wine "$installer" /S /WAITPID="$waited_id" /WAITSECONDS=120
    check "a process that ends during the wait: the install goes on, status 0" [ $? -eq 0 ]
    check "and the program is installed" cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe"
    wait
else
    not_ok "hold.exe window: $(cat "$work/hold.txt")"
fi
release
# Another instance holds the program's mutex when the closing one has ended: the update stays staged.
echo "an older program" >"$install/ZORVEK_KALMIRO_MUSIC.exe"
if hold mutex 'Local\ZORVEK-KALMIRO-MUSIC-running'; then
    before=$(kept)
    wine "$installer" /S /WAITPID=4000000 /WAITSECONDS=5
    check "another instance runs after the closing one ended: status 4" [ $? -eq 4 ]
    check "and nothing changed" [ "$(kept)" = "$before" ]
else
    not_ok "hold.exe mutex: $(cat "$work/hold.txt")"
fi
release
wine "$installer" /S
check "then installed again (status 0)" [ $? -eq 0 ]

echo "# the installed program starts with the stand-in engine"
cp "$build/engine/WebView2Loader.dll" "$install/"
wine "$install/ZORVEK_KALMIRO_MUSIC.exe" >/dev/null 2>&1 &
program_pid=$!
# The caption shows the product name alone until the engine is ready, then the title.
for _ in $(seq 60); do
    window=$(wine "$tools/ui_tool.exe" window 60000 2>/dev/null | tr -d '\r')
    grep -q '"title":"ZORVEK KALMIRO MUSIC · 1.0.1"' <<<"$window" && break
    sleep 1
done
check "the installed program opens its window ($window)" grep -q '"title":"ZORVEK KALMIRO MUSIC · 1.0.1"' <<<"$window"

echo "# while the program runs, neither the installer nor the uninstaller changes anything"
# As an earlier version left its entry: a new one must not be written either.
wine reg add "$key" /v DisplayVersion /d 0.9 /f >/dev/null 2>&1
installed() { # the install folder, the shortcut and the uninstall entry as they are
    (cd "$install" && find . -printf '%p %s %T@\n' | sort)
    ls -l --time-style=+%s "$shortcut" 2>&1
    wine reg query "$key" 2>/dev/null | tr -d '\r' | sort
}
state=$(installed)
caption="Installation de ZORVEK KALMIRO MUSIC"
asks_to_close='"text":"ZORVEK KALMIRO MUSIC est ouvert. Fermez-le, puis cliquez sur Réessayer."'
wine "$installer" /S
check "a silent install over the running program fails with status 4" [ $? -eq 4 ]
check "and changes nothing" [ "$(installed)" = "$state" ]
wine cmd.exe /c "$(winepath -w "$work/uninstall_here.bat")"
check "a silent uninstall while the program runs fails with status 4" [ $? -eq 4 ]
check "and changes nothing" [ "$(installed)" = "$state" ]
# The quiet-uninstall command itself returns at once: its copy in the temporary folder does the work.
wine "$install/uninstall.exe" /S
sleep 5
check "the quiet-uninstall command leaves everything in place too" [ "$(installed)" = "$state" ]
wine "$installer" >/dev/null 2>&1 &
setup_pid=$!
box=$(wine "$tools/ui_tool.exe" dialog "$caption" 60000 2>/dev/null | tr -d '\r')
check "an interactive install asks to close the program ($box)" grep -qF "$asks_to_close" <<<"$box"
wine "$tools/ui_tool.exe" press "$caption" 2 >/dev/null 2>&1 # Annuler
wait $setup_pid
check "cancelled there, it ends with status 4" [ $? -eq 4 ]
check "and changes nothing" [ "$(installed)" = "$state" ]

echo "# the program closed, the installer goes on at Retry"
wine "$installer" >/dev/null 2>&1 &
setup_pid=$!
box=$(wine "$tools/ui_tool.exe" dialog "$caption" 60000 2>/dev/null | tr -d '\r')
check "the installer asks to close the program" grep -qF "$asks_to_close" <<<"$box"
wine "$tools/ui_tool.exe" close >/dev/null 2>&1
for _ in $(seq 120); do kill -0 $program_pid 2>/dev/null || break; sleep 0.5; done
check "the program ends when its window is closed" not kill -0 $program_pid 2>/dev/null
kill $program_pid 2>/dev/null
rm -f "$install/WebView2Loader.dll"
check "the program made its data folder" test -d "$data"
echo "the listener's own" >"$data/marker.txt"
# The folder's own time is left out: removing the staged update changes it.
snapshot() { (cd "$data" && find . -mindepth 1 -path ./Update -prune -o -printf '%p %s %T@\n' | sort && md5sum marker.txt); }
# An update the program staged: the uninstaller removes it, and only it.
mkdir -p "$data/Update"
echo '{}' >"$data/Update/staged.json"
cp "$installer" "$data/Update/ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe"
before=$(snapshot)
wine "$tools/ui_tool.exe" press "$caption" 4 >/dev/null 2>&1 # Réessayer
echo "# the pages a user sees"
page=$(wine "$tools/ui_tool.exe" dialog "$caption" 60000 2>/dev/null | tr -d '\r')
check "the first page opens ($page)" not grep -qF "$asks_to_close" <<<"$page"
sleep 2
import -display "$DISPLAY" -window root "$artifacts/installer_first_page.png"
check "screenshot of the first page" test -s "$artifacts/installer_first_page.png"
echo "an older program" >"$install/ZORVEK_KALMIRO_MUSIC.exe"
wine "$tools/ui_tool.exe" press "$caption" 1 >/dev/null 2>&1 # Installer
for _ in $(seq 60); do cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe" && break; sleep 0.5; done
sleep 3
import -display "$DISPLAY" -window root "$artifacts/installer_finish_page.png"
check "screenshot of the finish page" test -s "$artifacts/installer_finish_page.png"
check "the interactive install replaced the program too" cmp -s "$program" "$install/ZORVEK_KALMIRO_MUSIC.exe"
expect_value DisplayVersion "1.0.1"
# The finish page offers the download page (no runtime here) and the program: close it without either.
kill $setup_pid 2>/dev/null
wine taskkill /f /im "$(basename "$installer")" >/dev/null 2>&1
wait $setup_pid 2>/dev/null

echo "# silent uninstall"
wine "$install/uninstall.exe" /S
# The uninstaller runs from a copy in the temporary folder and returns at once.
for _ in $(seq 60); do [ -e "$install" ] || break; sleep 0.5; done
check "the install folder is gone" [ ! -e "$install" ]
check "the shortcut is gone" [ ! -e "$shortcut" ]
check "the uninstall entry is gone" not wine reg query "$key" >/dev/null 2>&1
for _ in $(seq 60); do [ -e "$data/Update" ] || break; sleep 0.5; done
check "the staged update is gone" [ ! -e "$data/Update" ]
check "the data folder is left untouched" [ "$(snapshot)" = "$before" ]
