#!/usr/bin/env bash
# Regenerates the gallery of the README: the test chart of make_chart,
# 256 x 192, converted by rastrel
#   - with each of the seven -dither methods to a two-level GIF
#     (dither-ed.gif ... dither-c8.gif; dither-ed.gif is also the plain
#     -gifmono conversion, error diffusion being the default), and
#   - to a colour GIF (chart-gif.gif) and a gray GIF (chart-gifgray.gif).
#
#   docs/make-gallery.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds the built rastrel and make_chart (default: build/ of the
# source tree); OUT_DIR receives the GIF files (default: docs/gallery/).
# Commit the files after a change to rastrel's output; the test suite checks
# that the committed gallery is what the current build writes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/gallery}

for tool in rastrel make_chart; do
  if [[ ! -x $build/$tool ]]; then
    echo "make-gallery.sh: $build/$tool not found; build the project first" >&2
    exit 1
  fi
done

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/make_chart" 256 192 chart >"$work/chart.ppm"

# convert NAME OPTION...: rastrel's report goes to the bin; a failure stops
# the script.
convert() {
  local name=$1
  shift
  "$build/rastrel" "$@" "$work/chart.ppm" >"$work/$name" 2>/dev/null
  mv "$work/$name" "$out/$name"
}

for method in ed th dt c3 c4 c6 c8; do
  convert "dither-$method.gif" -gifmono "-dither=$method"
done
convert chart-gif.gif -gif
convert chart-gifgray.gif -gifgray
