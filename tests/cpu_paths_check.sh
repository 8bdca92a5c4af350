#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The paths chosen by what the processor offers give the same bytes: runs the
# built program and the unit tests of those paths under qemu's user-mode
# emulation of processors without AVX-512, without AVX2 and without SSSE3
# (so that the plain luminance, column sampling, PBM packing and tone lookup
# paths, the 256-bit paths and the baseline builds of the functions built
# twice run), and compares each
# conversion with the same run on this processor: standard output, error
# stream and exit status.
# Usage: cpu_paths_check.sh BUILD-DIR. Exit status 77 (skipped) without
# qemu-x86_64 or on another architecture.
set -u
build=${1:?usage: cpu_paths_check.sh BUILD-DIR}
qemu=$(command -v qemu-x86_64 || true)
if [[ -z $qemu || $(uname -m) != x86_64 ]]; then
  echo "qemu-x86_64 not found, or not an x86-64 machine: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/make_chart" 203 151 photo >"$work/photo.ppm"
"$build/make_chart" 37 29 chart >"$work/chart.ppm"
"$build/rastrel" -pgm "$work/photo.ppm" >"$work/photo.pgm" 2>/dev/null
"$build/rastrel" -gif "$work/chart.ppm" >"$work/chart.gif" 2>/dev/null

option_sets=(
  ""
  "-gifmono"
  "-pgm"
  "-gif"
  "-ppm -hsize=500"
  "-pgm -hsize=431 -vsize=300"
  "-ppm -hsize=77 -trim=3;5;7;9"
  "-hsize=1000 -vsize=40"
  "-gif -hsize=600 -vsize=50"
  "-ppm -hsize=250 -gamma=2.2"
  "-dither=c4 -hsize=300"
  "-dither=th -hsize=333"
  "-ppm -hsize=50 -filter=box"
  "-ppm -hsize=20 -vsize=300 -filter=lanczos3"
  "-pgm -hsize=40 -filter=triangle"
  "-linear"
  "-linear -hsize=500 -vsize=60"
  "-linear -dither=bn -hsize=301"
  "-gif -linear -hsize=333 -vsize=40"
)

bad=0
compared=0
# qemu64: the x86-64 baseline; Nehalem: SSSE3 without AVX2; Haswell: AVX2
# without AVX-512 (the paths of the 256-bit vectors).
for cpu in qemu64 Nehalem Haswell; do
  for input in "$work/photo.ppm" "$work/photo.pgm" "$work/chart.ppm" "$work/chart.gif"; do
    for opts in "${option_sets[@]}"; do
      # shellcheck disable=SC2086 # the options are separate arguments
      "$build/rastrel" $opts "$input" >"$work/out.native" 2>"$work/err.native"
      native=$?
      # shellcheck disable=SC2086
      "$qemu" -cpu "$cpu" "$build/rastrel" $opts "$input" >"$work/out.emulated" 2>"$work/err.qemu"
      emulated=$?
      # qemu's own warnings about the features it does not emulate.
      grep -v '^qemu-x86_64: warning: ' "$work/err.qemu" >"$work/err.emulated"
      compared=$((compared + 1))
      if ! cmp -s "$work/out.native" "$work/out.emulated" || ! cmp -s "$work/err.native" "$work/err.emulated" ||
        [[ $native != "$emulated" ]]; then
        echo "differs on $cpu: rastrel $opts $(basename "$input") (status $native / $emulated)" >&2
        bad=1
      fi
    done
  done
  # The unit tests of those paths, on the emulated processor.
  if ! "$qemu" -cpu "$cpu" "$build/rastrel_tests" --gtest_brief=1 \
    --gtest_filter='Wavefront.*:LuminanceRow.*:RowSampler.*:PbmRows.*:ToneSamples.*:WideSamples.*:*LinearPaths.*:LinearColor.*' >"$work/unit.log" 2>&1; then
    echo "unit tests fail on $cpu:" >&2
    cat "$work/unit.log" >&2
    bad=1
  fi
done
echo "$compared conversions compared with this processor's"
exit $bad
