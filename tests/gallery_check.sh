#!/usr/bin/env bash
# Checks that the committed gallery under docs/gallery/ is exactly what the
# given build writes: regenerates it into a temporary folder with that
# build's rastrel and make_chart and compares the two folders file by file,
# byte for byte, both ways (no file missing, none left over).
#
#   tests/gallery_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

src=$1
build=$2
committed=$src/docs/gallery
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$src/docs/make-gallery.sh" "$build" "$work/gallery"

status=0
for f in "$committed"/*.gif; do
  name=$(basename "$f")
  if [[ ! -f $work/gallery/$name ]]; then
    echo "docs/gallery/$name is committed but no longer made" >&2
    status=1
  elif ! cmp -s "$f" "$work/gallery/$name"; then
    echo "docs/gallery/$name differs from what this build writes;" \
      "run docs/make-gallery.sh and commit the result" >&2
    status=1
  fi
done
for f in "$work/gallery"/*.gif; do
  name=$(basename "$f")
  if [[ ! -f $committed/$name ]]; then
    echo "docs/gallery/$name is made but not committed" >&2
    status=1
  fi
done
exit "$status"
