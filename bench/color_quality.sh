#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The quality of rastrel's colour GIFs beside the peers', as one Markdown
# table: for the chart and the photo of make_chart and an ImageMagick plasma
# (fixed seed), each converted by
#   rastrel -gif (the fixed table), rastrel -gif -colors=256,
#   ImageMagick -dither FloydSteinberg -colors 256,
#   pnmcolormap 256 + pnmremap -fs, pngquant 256,
# the PSNR against the source (ImageMagick's compare) raw, after a Gaussian
# low-pass of sigma 1 of both (in stored values: the eye's view of a
# dithered picture), and after the same low-pass in linear light; and the
# size of the GIF (pngquant's PNG converted to GIF by ImageMagick).
#
#   bench/color_quality.sh [BUILD_DIR]
#
# BUILD_DIR holds rastrel and make_chart (default: build/). Environment:
#   QUALITY_SIZE   the pictures' size, WxH (default 1165x859)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
size=${QUALITY_SIZE:-1165x859}
w=${size%x*}
h=${size#*x}
for tool in rastrel make_chart; do
  [[ -x $build/$tool ]] || { echo "color_quality.sh: $build/$tool not found; build first" >&2; exit 1; }
done
for tool in convert compare pnmcolormap pnmremap pamtogif pnmtopng pngquant; do
  command -v "$tool" >/dev/null || { echo "color_quality.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/make_chart" "$w" "$h" chart >"$work/chart.ppm"
"$build/make_chart" "$w" "$h" photo >"$work/photo.ppm"
convert -seed 7 -size "${w}x$h" plasma:fractal -depth 8 "ppm:$work/plasma.ppm"

# psnr A B [OPTIONS]: ImageMagick's PSNR of the two pictures after OPTIONS.
psnr() {
  local a=$1 b=$2
  shift 2
  convert "$a" "$@" -depth 16 "$work/a.pam"
  convert "$b" "$@" -depth 16 "$work/b.pam"
  compare -metric PSNR "$work/a.pam" "$work/b.pam" null: 2>&1 || true
}

echo "| picture | converter | PSNR raw (dB) | PSNR low-pass (dB) | PSNR low-pass, linear (dB) | GIF bytes |"
echo "|---|---|---|---|---|---|"
for pic in chart photo plasma; do
  src=$work/$pic.ppm
  "$build/rastrel" -q -gif "$src" >"$work/fixed.gif"
  "$build/rastrel" -q -gif -colors=256 "$src" >"$work/colors.gif"
  convert "$src" -dither FloydSteinberg -colors 256 "$work/im.gif"
  pnmcolormap 256 "$src" 2>/dev/null >"$work/map.ppm"
  pnmremap -fs -mapfile="$work/map.ppm" "$src" 2>/dev/null | pamtogif 2>/dev/null >"$work/netpbm.gif"
  pnmtopng "$src" 2>/dev/null | pngquant 256 - >"$work/pq.png"
  convert "$work/pq.png" "$work/pq.gif"
  for entry in "rastrel -gif:fixed.gif" "rastrel -gif -colors=256:colors.gif" \
    "ImageMagick -dither FloydSteinberg -colors 256:im.gif" "pnmcolormap 256 + pnmremap -fs:netpbm.gif" \
    "pngquant 256:pq.png"; do
    label=${entry%%:*}
    file=$work/${entry#*:}
    gif=$file
    [[ $file != *.png ]] || gif=${file%.png}.gif
    raw=$(psnr "$src" "$file")
    low=$(psnr "$src" "$file" -gaussian-blur 0x1)
    linear=$(psnr "$src" "$file" -colorspace RGB -gaussian-blur 0x1)
    echo "| $pic | $label | $raw | $low | $linear | $(stat -c %s "$gif") |"
  done
done
