#!/usr/bin/env bash
# Soak benchmark (not part of the tests): runs the real program under Wine with the stand-in engine for
# ZKM_SOAK_SECONDS (default 600) while its pages make bridge calls and navigate continuously, sampling
# its private bytes and handle count every 10 s (tests/e2e/soak.mjs). Needs the win64 build. Writes
# build/artifacts/soak.csv and, with ImageMagick, build/artifacts/soak.png.
#   scripts/bench/soak.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display
start_wine
(cd tests/e2e && node soak.mjs)

# A small plot: private bytes (blue) and handle count (red) over time, each from 0 to its highest value
# (so a flat series looks flat); the legend gives each one's range.
csv=build/artifacts/soak.csv
command -v convert >/dev/null || exit 0
[ "$(wc -l <"$csv")" -gt 2 ] || exit 0
read -r points_memory points_handles legend < <(awk -F, 'NR > 1 { t[NR] = $1; m[NR] = $2; h[NR] = $3; n = NR }
    END {
        tmax = t[n]; mmin = mmax = m[2]; hmin = hmax = h[2]
        for (i = 2; i <= n; i++) { if (m[i] < mmin) mmin = m[i]; if (m[i] > mmax) mmax = m[i]
                                   if (h[i] < hmin) hmin = h[i]; if (h[i] > hmax) hmax = h[i] }
        if (mmax == 0) mmax = 1; if (hmax == 0) hmax = 1
        for (i = 2; i <= n; i++) {
            x = 40 + 560 * t[i] / tmax
            pm = pm sprintf("%.0f,%.0f_", x, 230 - 200 * m[i] / mmax)
            ph = ph sprintf("%.0f,%.0f_", x, 230 - 200 * h[i] / hmax)
        }
        printf "%s %s private_bytes_%.2f-%.2f_MiB__handles_%d-%d__%ds\n", pm, ph, mmin / 1048576, mmax / 1048576, hmin, hmax, tmax
    }' "$csv")
convert -size 640x260 xc:white -stroke gray -draw "line 40,230 600,230" -draw "line 40,30 40,230" \
    -fill none -stroke blue -draw "polyline ${points_memory//_/ }" \
    -stroke red -draw "polyline ${points_handles//_/ }" \
    -stroke none -fill black -pointsize 12 -annotate +45+20 "${legend//_/ }" build/artifacts/soak.png
