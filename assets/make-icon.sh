#!/usr/bin/env bash
# Makes notabix.ico from notabix.mvg with ImageMagick (Debian's imagemagick,
# which scripts/setup.sh installs): the one drawing rendered anew at every
# size Windows asks for (16, 20, 24, 32, 40, 48, 64 pixels as 32-bit images
# with alpha, 256 as PNG, which ImageMagick's icon writer uses from 256 up).
# The result is checked in; run this again after changing the drawing:
#
#   bash assets/make-icon.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

sizes=(16 20 24 32 40 48 64 256)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

images=()
for size in "${sizes[@]}"; do
  # The drawing is on a 48-unit grid; comments are not part of the language.
  {
    scale="$(awk -v n="$size" 'BEGIN { printf "%.6f", n / 48 }')"
    printf 'scale %s,%s\n' "$scale" "$scale"
    grep -v '^#' notabix.mvg
  } >"$work/$size.mvg"
  convert -size "${size}x${size}" xc:none -draw "$(cat "$work/$size.mvg")" -depth 8 "PNG32:$work/$size.png"
  images+=("$work/$size.png")
done
convert "${images[@]}" notabix.ico
echo "notabix.ico: ${sizes[*]} pixels"
