# The update manifest the program reads (update/manifest.hpp, docs/shipping.md), written beside the
# installer by scripts/release.sh. Sourced; one function:
#   write_update_manifest INSTALLER VERSION OUT
# writes OUT for the installer file as it is now (signed or not): its version, file name, size and
# SHA-256. The file name must be the one the program expects for that version.
write_update_manifest() {
    local installer=$1 version=$2 out=$3
    local name size sha256
    name=$(basename "$installer")
    if [ "$name" != "ZORVEK_KALMIRO_MUSIC_Setup_$version.exe" ]; then
        echo "update-manifest: $name is not the installer of version $version" >&2
        return 1
    fi
    if [[ ! "$version" =~ ^(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){1,3}$ ]]; then
        echo "update-manifest: \"$version\" is not a version the program reads" >&2
        return 1
    fi
    size=$(stat -c %s "$installer")
    sha256=$(sha256sum "$installer" | cut -d' ' -f1)
    printf '{\n  "version": "%s",\n  "installer": "%s",\n  "size": %s,\n  "sha256": "%s"\n}\n' \
        "$version" "$name" "$size" "$sha256" >"$out.tmp"
    mv -f "$out.tmp" "$out"
}
