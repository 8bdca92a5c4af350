#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the committed gallery under docs/gallery/ is what the given
# build writes: regenerates one part of it into a temporary folder with that
# build's rastrel and make_chart and compares the two, file by file, both
# ways (no file missing, none left over).
#   gifs   rastrel's own files, the GIFs and the PNGs of the chart, the same
#          byte for byte;
#   sheet  the contact sheet (PNG, made by ImageMagick's montage), the same
#          pixels: its compressed bytes may change with the version of
#          ImageMagick or zlib. Exits 77 (skipped) when montage is not
#          installed.
#
#   tests/gallery_check.sh SOURCE_DIR BUILD_DIR gifs|sheet
set -euo pipefail

src=$1
build=$2
part=$3
committed=$src/docs/gallery
# A build made without libpng writes no PNG file: the GIFs are still
# compared, and the check then counts as skipped.
without_png=0
if [[ $part == gifs ]] && ! printf 'P1\n1 1\n0\n' | "$build/rastrel" -pngmono - >/dev/null 2>&1; then
  without_png=1
fi
case $part in
  gifs) patterns=('*.gif' 'chart-*.png'); ((without_png)) && patterns=('*.gif') ;;
  sheet) patterns=('*-sheet.png') ;;
  *) echo "gallery_check.sh: the part must be gifs or sheet" >&2; exit 2 ;;
esac
if [[ $part == sheet ]] && ! command -v montage >/dev/null 2>&1; then
  echo "ImageMagick's montage is not installed: skipped" >&2
  exit 77
fi
# ImageMagick 7 reads and writes through magick, 6 through convert.
decoder=convert
command -v magick >/dev/null 2>&1 && decoder=magick
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/gallery"
"$src/docs/make-gallery.sh" "$build" "$work/gallery" "$part"

# same_content A B: the same bytes, or for the contact sheet the same size
# and pixels.
same_content() {
  case $part in
    sheet)
      "$decoder" "$1" -depth 8 ppm:- >"$work/a.ppm" &&
        "$decoder" "$2" -depth 8 ppm:- >"$work/b.ppm" &&
        cmp -s "$work/a.ppm" "$work/b.ppm"
      ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

status=0
shopt -s nullglob
committed_files=()
for pattern in "${patterns[@]}"; do committed_files+=("$committed"/$pattern); done
for f in "${committed_files[@]}"; do
  name=$(basename "$f")
  if [[ ! -f $work/gallery/$name ]]; then
    echo "docs/gallery/$name is committed but no longer made" >&2
    status=1
  elif ! same_content "$f" "$work/gallery/$name"; then
    echo "docs/gallery/$name differs from what this build writes;" \
      "run docs/make-gallery.sh and commit the result" >&2
    status=1
  fi
done
for f in "$work/gallery"/*; do
  name=$(basename "$f")
  if [[ ! -f $committed/$name ]]; then
    echo "docs/gallery/$name is made but not committed" >&2
    status=1
  fi
done
if ((status == 0 && without_png)); then
  echo "this build was made without libpng: the GIF files were checked, the PNG files skipped" >&2
  exit 77
fi
exit "$status"
