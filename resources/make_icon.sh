#!/usr/bin/env bash
# Draws the program's icon with ImageMagick: a gold pair of beamed notes on the dark violet of the
# fallback page, at 16, 32, 48 and 256 pixels, each an 8-bit RGB PNG without alpha, then assembles
# resources/icon.ico with make_ico.py. Run it again after changing the drawing; the .ico is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert # a stand-in named convert may come first on PATH

violet='#160e22'
gold='#e6c888'

# The master drawing, 1024 pixels square: two tilted note heads, their stems and a double beam,
# inside a thin gold ring.
"$convert" -size 1024x1024 "xc:$violet" \
    -fill none -stroke "$gold" -strokewidth 40 -draw "circle 512,512 512,60" \
    -stroke none -fill "$gold" \
    -draw "translate 352,700 rotate -22 ellipse 0,0 100,72 0,360" \
    -draw "translate 652,640 rotate -22 ellipse 0,0 100,72 0,360" \
    -draw "rectangle 404,300 450,690" \
    -draw "rectangle 704,240 750,630" \
    -draw "polygon 404,300 750,240 750,330 404,390" \
    -draw "polygon 404,430 750,370 750,430 404,490" \
    "$work/master.png"

images=()
for size in 16 32 48 256; do
    "$convert" "$work/master.png" -filter Lanczos -resize "${size}x${size}" -alpha off \
        -define png:color-type=2 -depth 8 "PNG24:$work/icon-$size.png"
    images+=("$work/icon-$size.png")
done
python3 "$here/make_ico.py" "$here/icon.ico" "${images[@]}"
echo "wrote $here/icon.ico"
