#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The resampling table of the quality benchmark: rastrel's filters and the
# peers' scalers (netpbm's pamscale, ImageMagick's -scale and -resize, vips
# resize and shrink) on make_chart's chart and photo, reduced 2, 4 and 7.3
# times and enlarged 2.5 times. For each, the PSNR (dB) against the area
# average of the source at the target size, made in linear light and made
# in gamma-encoded (stored) values (build/area_psnr), and the median wall
# time of three runs of the 4 x reduction. Each reference favours the
# scalers that average as it does: box-like averaging of stored values
# scores high against the gamma-encoded one, averaging in linear light
# against the linear one.
#
#   bench/resample_quality.sh [BUILD_DIR]      prints Markdown tables
#
# BUILD_DIR holds rastrel, make_chart and area_psnr (default: build/, built
# when missing). SOURCE_W and SOURCE_H set the sources' size (default 800 x
# 600). A peer that is not installed is left out.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
sw=${SOURCE_W:-800}
sh_=${SOURCE_H:-600}
if [[ ! -x $build/rastrel || ! -x $build/make_chart || ! -x $build/area_psnr ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$build" -j 6 --target rastrel make_chart area_psnr >&2
fi
rastrel=$build/rastrel
have() { command -v "$1" >/dev/null 2>&1; }
im=""
for c in magick convert; do
  if have "$c"; then im=$(command -v "$c"); break; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The target sizes: name, width, height.
sizes=(
  "2x $((sw / 2)) $((sh_ / 2))"
  "4x $((sw / 4)) $((sh_ / 4))"
  "7.3x $(((sw * 10 + 36) / 73)) $(((sh_ * 10 + 36) / 73))"
  "2.5x-up $((sw * 5 / 2)) $((sh_ * 5 / 2))"
)

# Each method: a label and a command template, @IN@ the source, @W@ and @H@
# the target size, @SX@ and @SY@ the scale factors (target / source) and
# @KX@ and @KY@ their inverses, @OUT@ a PPM file that the command writes.
methods=()
add() { methods+=("$1"$'\t'"$2"); }
add "rastrel -filter=nearest" "$rastrel -q -ppm -hsize=@W@ -vsize=@H@ @IN@ >@OUT@"
for f in box triangle lanczos3; do
  add "rastrel -filter=$f" "$rastrel -q -ppm -filter=$f -hsize=@W@ -vsize=@H@ @IN@ >@OUT@"
done
# -linear where the build has it.
"$build/make_chart" 2 2 chart >"$work/tiny.ppm"
if "$rastrel" -q -ppm -linear "$work/tiny.ppm" >/dev/null 2>&1; then
  for f in box triangle lanczos3; do
    add "rastrel -filter=$f -linear" "$rastrel -q -ppm -filter=$f -linear -hsize=@W@ -vsize=@H@ @IN@ >@OUT@"
  done
fi
if have pamscale; then
  add "pamscale" "pamscale -width=@W@ -height=@H@ @IN@ >@OUT@"
  for f in box triangle lanczos; do
    add "pamscale -filter=$f" "pamscale -filter=$f -width=@W@ -height=@H@ @IN@ >@OUT@"
  done
fi
if [[ -n $im ]]; then
  add "ImageMagick -scale" "$im @IN@ -scale @W@x@H@! ppm:@OUT@"
  add "ImageMagick -resize" "$im @IN@ -resize @W@x@H@! ppm:@OUT@"
  add "ImageMagick -filter Triangle -resize" "$im @IN@ -filter Triangle -resize @W@x@H@! ppm:@OUT@"
  add "ImageMagick -filter Lanczos -resize" "$im @IN@ -filter Lanczos -resize @W@x@H@! ppm:@OUT@"
fi
if have vips; then
  add "vips resize" "vips resize @IN@ @OUT@ @SX@ --vscale @SY@"
  add "vips shrink" "vips shrink @IN@ @OUT@ @KX@ @KY@"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a / b }'; }

# run TEMPLATE SOURCE W H OUT: the command, its output in OUT.
run() {
  local cmd=$1
  cmd=${cmd//@IN@/$2}
  cmd=${cmd//@W@/$3}
  cmd=${cmd//@H@/$4}
  cmd=${cmd//@SX@/$(ratio "$3" "$sw")}
  cmd=${cmd//@SY@/$(ratio "$4" "$sh_")}
  cmd=${cmd//@KX@/$(ratio "$sw" "$3")}
  cmd=${cmd//@KY@/$(ratio "$sh_" "$4")}
  cmd=${cmd//@OUT@/$5}
  bash -c "$cmd" 2>/dev/null
}

# Median of three wall times in milliseconds.
median_ms() {
  local t=() i s e
  for i in 1 2 3; do
    s=$EPOCHREALTIME
    run "$@" || return 1
    e=$EPOCHREALTIME
    t+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.0f", (e - s) * 1000 }')")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 2p
}

for kind in chart photo; do
  src=$work/$kind.ppm
  "$build/make_chart" "$sw" "$sh_" "$kind" >"$src"
  echo
  echo "$kind, ${sw} x ${sh_}: PSNR (dB) against the area average in linear light / in gamma-encoded values"
  echo
  header="| method |"
  rule="|---|"
  for s in "${sizes[@]}"; do
    read -r name _ _ <<<"$s"
    header+=" $name |"
    rule+="---|"
  done
  echo "$header time of 4x (ms) |"
  echo "$rule---|"
  for m in "${methods[@]}"; do
    label=${m%%$'\t'*}
    tmpl=${m#*$'\t'}
    row="| $label |"
    for s in "${sizes[@]}"; do
      read -r name tw th <<<"$s"
      out=$work/out.ppm
      rm -f "$out"
      if run "$tmpl" "$src" "$tw" "$th" "$out" && [[ -s $out ]] &&
        scores=$("$build/area_psnr" "$src" "$out" 2>/dev/null); then
        read -r _ lin _ gam <<<"$scores"
        row+=" $lin / $gam |"
      else
        row+=" failed |"
      fi
    done
    read -r _ tw th <<<"${sizes[1]}"
    ms=$(median_ms "$tmpl" "$src" "$tw" "$th" "$work/timed.ppm" || echo failed)
    echo "$row $ms |"
  done
done
