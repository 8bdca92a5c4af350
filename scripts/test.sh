#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds rastrel and runs every test:
#   build/        Release build, the whole test suite;
#   build-asan/   AddressSanitizer + UndefinedBehaviorSanitizer build (no
#                 recovery), the whole test suite again;
#   build-clang/  a clang++ build, the whole test suite (skipped with a
#                 notice when clang++ is absent, unless RASTREL_REQUIRE_CLANG=1);
#   build-plain/  a Release build with the plain forms of the inline
#                 assembly and the baseline paths of the code built for
#                 processor extensions (RASTREL_PLAIN_C), the whole suite;
#   build-nolib/  a Release build without libpng and libjpeg, the whole
#                 suite (their tests skipped).
# Then converts generated test images with each build and checks that every
# build writes the same bytes, messages and exit status as the Release build.
# Stops at the first failure with a non-zero status. Uses every core.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==> %s\n' "$*"; }

# configure_build DIR CMAKE-ARGS...: configures with the tests, stops when
# CMake has left them out for want of GoogleTest, then builds.
configure_build() {
  local dir=$1
  shift
  step "configure and build $dir"
  cmake -S . -B "$dir" -DRASTREL_TESTS=ON "$@"
  if ! grep -qx 'RASTREL_TESTS_BUILT:INTERNAL=ON' "$dir/CMakeCache.txt"; then
    echo "GoogleTest was not found, and the tests need it: install it" \
      "(Debian: apt-get install libgtest-dev) and run scripts/test.sh again" >&2
    exit 1
  fi
  cmake --build "$dir" -j "$jobs"
}

# Prints how many tests CTest skipped and why: the tests that its output
# lists as skipped, each with the message of its GTEST_SKIP (the line after
# "Skipped" in the test's output in LastTest.log) or, for a check script,
# the last line that it wrote. Equal reasons are counted together.
report_skips() {
  local dir=$1 output=$2
  awk -v list="$output" '
    BEGIN {
      while ((getline line < list) > 0) {
        if (line !~ /^[[:space:]]*[0-9]+ - .* \(Skipped\)$/) continue
        sub(/^[[:space:]]*[0-9]+ - /, "", line)
        sub(/ \(Skipped\)$/, "", line)
        skipped[line] = 1
        total++
      }
      printf "%d tests skipped\n", total
    }
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
    /^Output:$/ { getline; inside = 1; reason = ""; last = ""; after_marker = 0; next }
    inside && /^<end of output>$/ {
      inside = 0
      if (name in skipped) count[reason != "" ? reason : (last != "" ? last : "no reason given")]++
      next
    }
    inside {
      if (after_marker && reason == "") reason = $0
      after_marker = $0 ~ /: Skipped$/
      if ($0 != "") last = $0
    }
    END { for (r in count) printf "%7d  %s\n", count[r], r | "sort -k1,1nr"; close("sort -k1,1nr") }
  ' "$dir/Testing/Temporary/LastTest.log"
}

# CTest runs each test in a process of its own; the whole suite then runs
# once more in one process, in a random order (a fixed seed, so that a
# failure can be repeated), which catches tests that depend on one another.
run_tests() {
  step "ctest in $1"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" | tee "$1/ctest-output.txt"
  step "skipped tests in $1"
  report_skips "$1" "$1/ctest-output.txt"
  step "all tests in one process, shuffled, in $1"
  "$1/rastrel_tests" --gtest_shuffle --gtest_random_seed="${RASTREL_TEST_SEED:-3}" --gtest_brief=1
}

configure_build build -DCMAKE_BUILD_TYPE=Release -DRASTREL_WERROR=ON
run_tests build

# A sanitizer report must never pass for one of rastrel's own exit statuses
# (0, 1, 255), so the sanitizers end the process with a status of their own.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=87:print_stacktrace=1:halt_on_error=1"

configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DRASTREL_SANITIZE=ON -DRASTREL_WERROR=ON
run_tests build-asan

# The plain forms of the inline assembly and the baseline paths of the code
# built for processor extensions: the whole suite, and the conversions below.
configure_build build-plain -DCMAKE_BUILD_TYPE=Release -DRASTREL_PLAIN_C=ON -DRASTREL_WERROR=ON
step "ctest in build-plain"
ctest --test-dir build-plain --output-on-failure -j "$jobs"

# A build without the optional libraries (libpng, libjpeg): it builds, and
# its suite passes, the tests of those formats skipped.
configure_build build-nolib -DCMAKE_BUILD_TYPE=Release -DRASTREL_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
step "ctest in build-nolib"
ctest --test-dir build-nolib --output-on-failure -j "$jobs" >"build-nolib/ctest-output.txt" ||
  { cat "build-nolib/ctest-output.txt"; exit 1; }
tail -n 3 "build-nolib/ctest-output.txt"

builds=(build build-asan build-plain)
if command -v clang++ >/dev/null 2>&1; then
  configure_build build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DRASTREL_WERROR=ON
  run_tests build-clang
  builds+=(build-clang)
elif [[ ${RASTREL_REQUIRE_CLANG:-0} == 1 ]]; then
  echo "clang++ not found, and RASTREL_REQUIRE_CLANG=1" >&2
  exit 1
else
  step "clang++ not found: clang build skipped"
fi

# Cross-build check: every build converts the same images with the same
# options; standard output, the error stream and the exit status must be
# byte-identical to the Release build's. This catches behaviour that depends
# on the compiler or on undefined behaviour, and runs the chart generator
# itself under the sanitizers.
step "cross-build conversions: ${builds[*]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=()
for chart in "97 61 chart" "320 240 chart" "203 151 photo" "1 1 chart" "2 3 photo"; do
  name=$(echo "$chart" | tr ' ' _)
  # shellcheck disable=SC2086 # the size and kind are separate arguments
  build/make_chart $chart >"$work/$name.ppm"
  for b in "${builds[@]:1}"; do
    # shellcheck disable=SC2086
    "$b/make_chart" $chart >"$work/again.ppm"
    cmp -s "$work/$name.ppm" "$work/again.ppm" || {
      echo "make_chart $chart differs between build and $b" >&2
      exit 1
    }
  done
  inputs+=("$work/$name.ppm")
done
# The same chart as plain PPM and as PGM, through netpbm when it is installed.
if command -v pnmtoplainpnm >/dev/null 2>&1 && command -v ppmtopgm >/dev/null 2>&1; then
  pnmtoplainpnm <"$work/97_61_chart.ppm" >"$work/plain.ppm"
  ppmtopgm <"$work/203_151_photo.ppm" >"$work/photo.pgm"
  inputs+=("$work/plain.ppm" "$work/photo.pgm")
fi

# 16-bit samples, as a plain PPM: the filters tone them and take them to
# linear light at their own precision.
awk 'BEGIN {
  w = 53; h = 37; print "P3"; print w, h; print 65535
  for (y = 0; y < h; y++)
    for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 1237 + y * 311) % 65536, (x * y * 97) % 65536, 65535 - (x * 1011) % 65536
}' >"$work/wide.ppm"
inputs+=("$work/wide.ppm")

option_sets=(
  ""
  "-pgm"
  "-ppm"
  "-dither=th"
  "-dither=dt"
  "-dither=c3"
  "-dither=c4"
  "-dither=c6"
  "-dither=c8"
  "-gamma=2.2 -r"
  "-ppm -hsize=123"
  "-pgm -vsize=77 -trim=3;5;7;9"
  "-gif"
  "-gifgray"
  "-gifmono -dither=dt"
  "-ppm -hsize=41 -filter=box"
  "-ppm -hsize=123 -vsize=40 -filter=triangle"
  "-pgm -hsize=30 -vsize=200 -filter=lanczos3"
  "-ppm -hsize=500 -filter=lanczos3 -trim=3;5;7;9"
  "-gif -hsize=60 -filter=box -gamma=2.2 -r"
  "-dither=c4 -hsize=71 -filter=triangle"
  "-ppm -hsize=77 -vsize=300 -filter=lanczos3 -linear"
  "-linear -hsize=90 -filter=box"
  "-pgm -hsize=31 -filter=triangle -gamma=1.8"
  "-gif -hsize=50 -filter=lanczos3 -linear -r"
  "-hsize=40 -filter=box -linear -dither=fs -gamma=0.7"
  "-ppm -hsize=45 -filter=box -linear -colors=6"
  "-ppm -hsize=60 -filter=lanczos3 -linear -palette=acep7"
  "-gif -palette=acep7"
  "-ppm -palette=bwr -dither=fs"
  "-pgm -palette=gray4"
  "-gif -palette=web216"
  "-ppm -colors=40"
  "-gif -colors=200 -hsize=150 -filter=box"
)

compared=0
for input in "${inputs[@]}"; do
  for opts in "${option_sets[@]}"; do
    for b in "${builds[@]}"; do
      status=0
      # shellcheck disable=SC2086 # the options are separate arguments
      "$b/rastrel" $opts "$input" >"$work/out.$b" 2>"$work/err.$b" || status=$?
      echo "$status" >"$work/status.$b"
      if [[ $status -ne 0 && $status -ne 1 && $status -ne 255 ]]; then
        echo "$b/rastrel $opts $(basename "$input"): exit status $status" >&2
        cat "$work/err.$b" >&2
        exit 1
      fi
      [[ $b == build ]] && continue
      for part in out err status; do
        cmp -s "$work/$part.build" "$work/$part.$b" || {
          echo "rastrel $opts $(basename "$input"): $part differs between build and $b" >&2
          exit 1
        }
      done
    done
    compared=$((compared + 1))
  done
done
echo "$compared conversions identical across ${#builds[@]} builds"

step "all tests passed"
