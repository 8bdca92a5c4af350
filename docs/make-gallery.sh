#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the gallery of the README:
#   - the test chart of make_chart, 256 x 192, converted by rastrel
#     - with each of the seven -dither methods to a two-level GIF
#       (dither-ed.gif ... dither-c8.gif; dither-ed.gif is also the plain
#       -gifmono conversion, error diffusion being the default), and
#     - to a colour GIF (chart-gif.gif) and a gray GIF (chart-gifgray.gif);
#   - the test chart of make_chart at 1024 x 768, reduced 4 times to a gray
#     GIF of 256 x 192 by each resampling filter (filter-nearest.gif,
#     filter-box.gif, filter-triangle.gif, filter-lanczos3.gif);
#   - a contact sheet of the photo-like image of make_chart, 192 x 144
#     (photo-sheet.png, made with ImageMagick's montage): three rows of
#     four, each row the source followed by three of rastrel's results:
#       source  -gif        -gifgray     -gifmono (ed)
#       source  -dither=th  -dither=dt   -dither=c3
#       source  -dither=c4  -dither=c6   -dither=c8
#     (the -dither ones are -gifmono conversions). The tiles keep their
#     pixels (4 pixels of white around each), so that the screens show as
#     they are on a page 800 pixels wide;
#   - the photo-like image, 256 x 192, as -gif, -gif -colors=256,
#     -gif -palette=acep7 and -gif -palette=bwr (palettegif.gif,
#     palettegifcolors256.gif, palettegifpaletteacep7.gif,
#     palettegifpalettebwr.gif), among the GIF files.
#
#   - a contact sheet of every further two-level method on one crop, the
#     same photo-like image at 128 x 96 (methods-sheet.png), five tiles a
#     row, each a -gifmono conversion:
#       -linear (ed)         -dither=fs            fs -linear
#       fs -linear -serpentine  atkinson           |  first row
#       atkinson -linear     jjn -linear           stucki -linear
#       burkes -linear       sierra3 -linear       |  second row
#       sierra2 -linear      sierra-lite -linear   -strength=70 -linear
#       bn                   bn -linear            |  third row
#       b2   b4   b8   b16   b8 -linear            |  fourth row
#
#   docs/make-gallery.sh [BUILD_DIR [OUT_DIR [PART]]]
#
# BUILD_DIR holds the built rastrel and make_chart (default: build/ of the
# source tree); OUT_DIR receives the files (default: docs/gallery/); PART
# is "gifs" for the GIF files alone (no montage needed), "sheet" for the
# contact sheets alone, or "all" (the default).
# Commit the files after a change to rastrel's output; the test suite checks
# that the committed gallery is what the current build writes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/gallery}
part=${3:-all}
case $part in
  all | gifs | sheet) ;;
  *) echo "make-gallery.sh: PART must be all, gifs or sheet" >&2; exit 1 ;;
esac

for tool in rastrel make_chart; do
  if [[ ! -x $build/$tool ]]; then
    echo "make-gallery.sh: $build/$tool not found; build the project first" >&2
    exit 1
  fi
done
if [[ $part != gifs ]] && ! command -v montage >/dev/null 2>&1; then
  echo "make-gallery.sh: montage not found; install ImageMagick (Debian: imagemagick)" >&2
  exit 1
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/make_chart" 256 192 chart >"$work/chart.ppm"

# writes_png RASTREL: whether that build writes PNG (one made without libpng
# refuses the PNG targets).
writes_png() {
  printf 'P1\n1 1\n0\n' | "$1" -pngmono - >/dev/null 2>&1
}

# convert SOURCE NAME OPTION...: rastrel converts SOURCE (a file in the
# work folder) into NAME there; its report goes to the bin; a failure stops
# the script.
convert() {
  local source=$1 name=$2
  shift 2
  "$build/rastrel" "$@" "$work/$source" >"$work/$name" 2>/dev/null
}

if [[ $part != sheet ]]; then
  for method in ed th dt c3 c4 c6 c8; do
    convert chart.ppm "dither-$method.gif" -gifmono "-dither=$method"
  done
  convert chart.ppm chart-gif.gif -gif
  convert chart.ppm chart-gifgray.gif -gifgray
  made=(dither-{ed,th,dt,c3,c4,c6,c8}.gif chart-gif.gif chart-gifgray.gif)
  # The PNG targets, and the colour GIF read back as a PNG source: its
  # palette PNG keeps the GIF's table. A build made without libpng writes
  # none of them.
  if writes_png "$build/rastrel"; then
    convert chart.ppm chart-png.png -png
    convert chart.ppm chart-pnggray.png -pnggray
    convert chart.ppm chart-pngmono.png -pngmono
    convert chart-gif.gif chart-gif-png.png -png
    made+=(chart-png.png chart-pnggray.png chart-pngmono.png chart-gif-png.png)
  else
    echo "make-gallery.sh: $build/rastrel was built without libpng: the PNG files are left out" >&2
  fi
  for name in "${made[@]}"; do
    mv "$work/$name" "$out/$name"
  done
  "$build/make_chart" 1024 768 chart >"$work/chart-large.ppm"
  for filter in nearest box triangle lanczos3; do
    convert chart-large.ppm "filter-$filter.gif" -gifgray "-filter=$filter" -hsize=256 -vsize=192
    mv "$work/filter-$filter.gif" "$out/filter-$filter.gif"
  done
  # The photo-like image at 256 x 192 onto the fixed table and onto palettes.
  "$build/make_chart" 256 192 photo >"$work/palette-photo.ppm"
  for opts in "-gif" "-gif -colors=256" "-gif -palette=acep7" "-gif -palette=bwr"; do
    name=palette${opts//[ =-]/}.gif
    # shellcheck disable=SC2086 # the options are separate arguments
    convert palette-photo.ppm "$name" $opts
    mv "$work/$name" "$out/$name"
  done
fi
[[ $part != gifs ]] || exit 0

"$build/make_chart" 192 144 photo >"$work/photo.ppm"
sheet=()
for opts in "-gif" "-gifgray" "-gifmono" \
  "-gifmono -dither=th" "-gifmono -dither=dt" "-gifmono -dither=c3" \
  "-gifmono -dither=c4" "-gifmono -dither=c6" "-gifmono -dither=c8"; do
  # Each row starts with the source.
  ((${#sheet[@]} % 4 == 0)) && sheet+=("$work/photo.ppm")
  name=photo${opts// /}.gif
  # shellcheck disable=SC2086 # the options are separate arguments
  convert photo.ppm "$name" $opts
  sheet+=("$work/$name")
done
# No labels (their pixels would depend on the fonts installed) and no
# ancillary chunks (time stamps), so that the same pixels give the same file.
montage "${sheet[@]}" -tile 4x -geometry +4+4 -background white -strip \
  -define png:exclude-chunks=all -define png:compression-level=9 "$work/photo-sheet.png"
mv "$work/photo-sheet.png" "$out/photo-sheet.png"

"$build/make_chart" 128 96 photo >"$work/crop.ppm"
sheet=()
k=0
for opts in "-linear" "-dither=fs" "-dither=fs -linear" "-dither=fs -linear -serpentine" "-dither=atkinson" \
  "-dither=atkinson -linear" "-dither=jjn -linear" "-dither=stucki -linear" "-dither=burkes -linear" \
  "-dither=sierra3 -linear" "-dither=sierra2 -linear" "-dither=sierra-lite -linear" "-strength=70 -linear" \
  "-dither=bn" "-dither=bn -linear" "-dither=b2" "-dither=b4" "-dither=b8" "-dither=b16" "-dither=b8 -linear"; do
  k=$((k + 1))
  # shellcheck disable=SC2086 # the options are separate arguments
  convert crop.ppm "method$k.gif" -gifmono $opts
  sheet+=("$work/method$k.gif")
done
montage "${sheet[@]}" -tile 5x -geometry +4+4 -background white -strip \
  -define png:exclude-chunks=all -define png:compression-level=9 "$work/methods-sheet.png"
mv "$work/methods-sheet.png" "$out/methods-sheet.png"
