#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Picture quality of the halftoning methods, rastrel's and the peers' that
# are installed, on the same gray sources, as Markdown tables: per source and
# method the PSNR after a Gaussian low-pass of sigma 1 and 2 pixels, in
# linear light and in gamma-encoded values, the mean tone error (on the
# ramp) and the median wall time of the command. The figures come from
# tools/quality_metrics.cpp (see there for their exact definitions), so they
# are the same wherever the same inputs are scored.
#
#   bench/quality.sh [IMAGE ...]
#
# Sources: a ramp (quality_metrics ramp), make_chart's photo and chart, an
# ImageMagick plasma (fixed seed) when ImageMagick is installed, and any
# IMAGE named (anything rastrel reads), each first made a raw PGM by
# rastrel -pgm, which every method then gets.
#
# Environment:
#   QUALITY_BUILD   a build folder holding rastrel, make_chart and
#                   quality_metrics (default: builds build-quality/)
#   QUALITY_RUNS    timed runs per command (default 3; the median is shown)
#   QUALITY_SIZE    width of the made sources (default 1024; the ramp is
#                   square, the others 4:3)
#   QUALITY_TABLES  the tables to print, in order (default "two_level
#                   color resampling"; color is bench/color_quality.sh's
#                   table, its pictures COLOR_QUALITY_SIZE, WxH, default
#                   1165x859; resampling is bench/resample_quality.sh's)
#
# Adding a table: write a function table_NAME that prints it (the helpers
# below run, time and score one command), and name it in QUALITY_TABLES.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${QUALITY_RUNS:-3}
size=${QUALITY_SIZE:-1024}
tables=${QUALITY_TABLES:-two_level color resampling}
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 ]] || { echo "QUALITY_RUNS must be a positive number" >&2; exit 2; }
[[ $size =~ ^[0-9]+$ && $size -ge 256 && $size -le 8192 ]] || { echo "QUALITY_SIZE must be 256..8192" >&2; exit 2; }

have() { command -v "$1" >/dev/null 2>&1; }

build=${QUALITY_BUILD:-}
if [[ -z $build ]]; then
  build=$root/build-quality
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTREL_TESTS=OFF >/dev/null
  cmake --build "$build" -j 6 --target rastrel make_chart quality_metrics area_psnr >/dev/null
fi
rastrel=$build/rastrel
metrics=$build/quality_metrics
for tool in "$rastrel" "$metrics" "$build/make_chart"; do
  [[ -x $tool ]] || { echo "not built: $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- sources ------------------------------------------------------------------

sources=()
add_source() { sources+=("$1"); }

"$metrics" ramp "$size" "$size" >"$work/ramp.pgm"
add_source ramp
"$build/make_chart" "$size" $((size * 3 / 4)) photo | "$rastrel" -q -pgm - >"$work/photo.pgm"
add_source photo
"$build/make_chart" "$size" $((size * 3 / 4)) chart | "$rastrel" -q -pgm - >"$work/chart.pgm"
add_source chart
if have convert; then
  convert -seed 1 -size "${size}x$((size * 3 / 4))" plasma:fractal ppm:- | "$rastrel" -q -pgm - >"$work/plasma.pgm"
  add_source plasma
fi
n=0
for image in "$@"; do
  n=$((n + 1))
  "$rastrel" -q -pgm "$image" >"$work/user$n.pgm" || { echo "cannot read $image" >&2; exit 2; }
  add_source "user$n"
done

# ---- running, timing and scoring one command ---------------------------------

# median_ms FILE: the median of the numbers in FILE (one a line), in ms.
median_ms() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.1f", 1000 * v[int((NR + 1) / 2)] }'; }

# row LABEL SOURCE COMMAND: times COMMAND (IN in it stands for the source
# PGM; it writes a two-level PBM or PGM on standard output) and prints its
# table row: label, the four PSNR, the tone error (ramp only), the time.
row() {
  local label=$1 source=$2 command=${3//IN/$work/$2.pgm}
  : >"$work/times"
  local i start
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    if ! bash -c "$command" >"$work/out.pnm" 2>/dev/null; then
      printf '| %s | failed | | | | | |\n' "$label"
      return
    fi
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }' >>"$work/times"
  done
  local figures
  if ! figures=$("$metrics" score "$work/$source.pgm" "$work/out.pnm" 2>/dev/null); then
    printf '| %s | unreadable output | | | | | |\n' "$label"
    return
  fi
  read -r l1 l2 g1 g2 tone <<<"$figures"
  [[ $source == ramp ]] || tone=
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$l1" "$l2" "$g1" "$g2" "$tone" "$(median_ms "$work/times")"
}

# rows SOURCE METHOD...: a row for each "label :: command" METHOD whose
# command's first word is installed, an "absent" row for the others.
rows() {
  local source=$1 method label command
  shift
  for method in "$@"; do
    label=${method%% :: *}
    command=${method#* :: }
    if have "${command%% *}"; then
      row "$label" "$source" "$command"
    else
      printf '| %s | absent | | | | | |\n' "$label"
    fi
  done
}

table_head() {
  printf '\n### %s\n\n' "$1"
  echo '| method | linear, sigma 1 (dB) | linear, sigma 2 (dB) | gamma, sigma 1 (dB) | gamma, sigma 2 (dB) | ramp tone error (levels) | time (ms) |'
  echo '|---|---|---|---|---|---|---|'
}

# ---- the tables ------------------------------------------------------------------

# Two-level halftoning: rastrel's methods, then the peers'.
table_two_level() {
  local r="$rastrel -q" source
  local ours=()
  for m in ed fs atkinson jjn stucki burkes sierra3 sierra2 sierra-lite; do
    ours+=("$m :: $r -dither=$m IN" "$m -linear :: $r -dither=$m -linear IN")
  done
  ours+=("fs -linear -serpentine :: $r -dither=fs -linear -serpentine IN"
    "ed -gamma=0.4545 :: $r -gamma=0.4545 IN"
    "th :: $r -dither=th IN" "th -linear :: $r -dither=th -linear IN"
    "dt :: $r -dither=dt IN" "c4 :: $r -dither=c4 IN" "c8 :: $r -dither=c8 IN"
    "bn :: $r -dither=bn IN" "bn -linear :: $r -dither=bn -linear IN"
    "b8 :: $r -dither=b8 IN" "b8 -linear :: $r -dither=b8 -linear IN")
  local peers=()
  for m in fs atkinson hilbert dither8 cluster3 cluster4 cluster8; do
    peers+=("pamditherbw -$m :: pamditherbw -$m IN | pamtopnm")
  done
  for m in FloydSteinberg Riemersma; do
    peers+=("ImageMagick -dither $m :: convert IN -dither $m -remap pattern:gray50 pbm:-")
  done
  for m in o8x8 h4x4a h8x8a; do
    peers+=("ImageMagick -ordered-dither $m :: convert IN -ordered-dither $m pbm:-")
  done
  if have gifsicle && have giftopnm; then
    peers+=("gifsicle --dither --use-colormap=bw :: $rastrel -q -gifgray IN | gifsicle --dither --use-colormap=bw | giftopnm")
  fi
  for source in "${sources[@]}"; do
    table_head "Two-level, $source"
    rows "$source" "${ours[@]}" "${peers[@]}"
  done
}

# Colour GIFs onto 256 colours made for the picture, beside the peers'.
table_color() {
  printf '\n### Colour GIFs, 256 colours\n\n'
  QUALITY_SIZE=${COLOR_QUALITY_SIZE:-1165x859} "$root/bench/color_quality.sh" "$build" ||
    echo "(bench/color_quality.sh could not run)"
}

# Resampling: each filter and the peers' scalers, scored against area
# averages (made by area_psnr in the same build).
table_resampling() {
  printf '\n### Resampling\n'
  "$root/bench/resample_quality.sh" "$build"
}

echo "Picture quality, $(date -u +%Y-%m-%d), sources ${size} pixels wide, median of $runs runs"
for t in $tables; do
  "table_$t"
done
