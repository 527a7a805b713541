# The release folder (dist/HOST/ of scripts/release.sh): the program and the deployment check signed
# when a certificate is given, the installer built around the program as signed and signed in turn, the
# update manifest for it, and SHA256SUMS. Sourced; one function:
#   write_release_folder DIST PROGRAM CHECK VERSION DOWNLOAD_HOST [CERT.p12]
# DIST is emptied first. The certificate's password comes from the caller's ZKM_SIGN_PASSWORD (a shell
# variable is enough: it is handed to scripts/sign.sh alone). The tests of the update path release
# their programs through it too (tests/update/update_e2e_test.sh).
write_release_folder() {
    local dist=$1 program=$2 check=$3 version=$4 download_host=$5 certificate=${6:-}
    local lib setup installer
    lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    rm -rf "$dist"
    mkdir -p "$dist"
    cp "$program" "$dist/ZORVEK_KALMIRO_MUSIC.exe"
    cp "$check" "$dist/zkm-check.exe"
    if [ -n "$certificate" ]; then
        ZKM_SIGN_PASSWORD=$ZKM_SIGN_PASSWORD "$lib/../sign.sh" "$certificate" "$dist/ZORVEK_KALMIRO_MUSIC.exe" \
            "$dist/zkm-check.exe" || return 1
    fi
    # The installer carries the program as signed.
    setup="ZORVEK_KALMIRO_MUSIC_Setup_$version.exe"
    installer="$dist/$setup"
    "$lib/../../installer/build.sh" "$dist/ZORVEK_KALMIRO_MUSIC.exe" "$installer" "$download_host" "$version" || return 1
    if [ -n "$certificate" ]; then
        ZKM_SIGN_PASSWORD=$ZKM_SIGN_PASSWORD "$lib/../sign.sh" "$certificate" "$installer" || return 1
    fi
    # The update manifest, for the installer as it is handed out (signed): published beside it.
    . "$lib/update-manifest.sh"
    write_update_manifest "$installer" "$version" "$dist/update.json" || return 1
    (cd "$dist" && sha256sum ZORVEK_KALMIRO_MUSIC.exe "$setup" zkm-check.exe update.json >SHA256SUMS)
}
