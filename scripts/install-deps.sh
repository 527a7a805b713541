#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and nothing twice: apt packages that are
# missing, and the end-to-end driver's npm packages when they are not installed yet.
#   scripts/install-deps.sh [release]    release: only what scripts/release.sh needs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What a release needs: both builds of the program and its check, the installer and signing.
release_packages=(
    cmake make g++ g++-mingw-w64-x86-64-posix nlohmann-json3-dev
    libcurl4-openssl-dev                                   # the deployment check's Linux build
    nsis osslsigncode openssl                              # the installer; signing
)
packages=(
    "${release_packages[@]}"
    cmake make g++ python3                                # native build and unit tests
    g++-mingw-w64-x86-64-posix wine wine64 xvfb            # the Windows build, run under Wine on a virtual display
    googletest nlohmann-json3-dev                          # test framework (built from source) and JSON
    clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev  # fuzzing (libFuzzer, sanitizers, std::expected)
    clang-format-16                                        # the house format, checked by scripts/format.sh
    imagemagick x11-utils openssl                          # screenshots; the throwaway certificates of tests
    chromium fonts-dejavu-core                             # the browser engine of the end-to-end tests
    nodejs npm
)
if [ "${1:-}" = release ]; then
    packages=("${release_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Node and npm may come from elsewhere than Debian (as on the build machines): keep those.
    if command -v node >/dev/null && command -v npm >/dev/null; then
        filtered=()
        for package in "${missing[@]}"; do
            case "$package" in nodejs|npm) ;; *) filtered+=("$package") ;; esac
        done
        missing=("${filtered[@]}")
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        "${sudo[@]}" apt-get update -q
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
    fi
fi

# The end-to-end driver drives Debian's Chromium through playwright-core, which downloads no browser.
e2e="$root/tests/e2e"
if [ "${1:-}" != release ] && [ -f "$e2e/package.json" ]; then
    stamp="$e2e/node_modules/.installed-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$e2e/package-lock.json" "$stamp"; then
        (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
        cp "$e2e/package-lock.json" "$stamp"
    fi
fi

# Microsoft's WebView2 SDK, the reference that the program's WebView2 declarations and built-in loader are
# checked against: restored with the .NET SDK's own NuGet client into build/sdk (never committed), where
# dotnet exists. Without it the reference tests say they were skipped.
if command -v dotnet >/dev/null; then
    sdk="$root/build/sdk"
    project="$root/tests/reference/webview2_sdk.csproj"
    stamp="$sdk/.restored"
    if [ ! -f "$stamp" ] || ! cmp -s "$project" "$stamp"; then
        DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$project" --packages "$sdk" \
            -p:BaseIntermediateOutputPath="$root/build/sdk-obj/" -v quiet
        cp "$project" "$stamp"
    fi
fi
