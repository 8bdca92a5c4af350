#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs an AFL++ campaign over the rastrel fuzz targets.
#
#   fuzz/run-campaign.sh [SECONDS [CORES [TARGET...]]]
#
# SECONDS (default 1200) is the wall time of each target; CORES (default 3)
# the fuzzer instances per target: one main (-M) and the rest secondaries
# (-S), one of them with CmpLog. All targets run at once, so the machine
# needs TARGETS x CORES free cores. TARGET is any of pnm gif aa_mono
# aa_color (default: all). The instrumented binaries are built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-afl/ (CmpLog:
# build-afl-cmplog/); the findings go to $OUT (default build-afl/campaign),
# crashes and real hangs are minimised with afl-tmin into $OUT/min/.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-1200}
CORES=${2:-3}
shift 2 2>/dev/null || shift $# 2>/dev/null || true
TARGETS=${*:-pnm gif aa_mono aa_color}
OUT=${OUT:-$ROOT/build-afl/campaign}
TIMEOUT_MS=${TIMEOUT_MS:-2000}

if ! command -v afl-fuzz >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y afl++ >/dev/null
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get install -y afl++ >/dev/null
  else
    echo "afl-fuzz is not installed (Debian: apt-get install afl++), and this user cannot install it" >&2
    exit 1
  fi
fi
CXX_AFL=afl-clang-fast++
command -v "$CXX_AFL" >/dev/null 2>&1 || CXX_AFL=afl-g++-fast

build() { # build DIR EXTRA-CMAKE-ARGS...
  dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_CXX_COMPILER="$CXX_AFL" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRASTREL_FUZZ=ON -DRASTREL_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j8 --target rastrel_fuzz >/dev/null
}
build "$ROOT/build-afl" -DRASTREL_SANITIZE=ON
AFL_LLVM_CMPLOG=1 build "$ROOT/build-afl-cmplog" -DRASTREL_SANITIZE=OFF
FUZZ_BIN=$ROOT/build-afl/rastrel_fuzz
CMPLOG_BIN=$ROOT/build-afl-cmplog/rastrel_fuzz

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
# No allocation of the program is above 100 KB, and its whole footprint is a
# few hundred KB: anything larger is a finding.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_limit_mb=16:hard_rss_limit_mb=512:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0

mkdir -p "$OUT"
pids=""
for t in $TARGETS; do
  mkdir -p "$OUT/$t"
  i=0
  while [ "$i" -lt "$CORES" ]; do
    if [ "$i" -eq 0 ]; then role="-M main"; else role="-S s$i"; fi
    extra=""
    [ "$i" -eq 1 ] && extra="-c $CMPLOG_BIN"
    # shellcheck disable=SC2086
    afl-fuzz $role $extra -i "$ROOT/fuzz/corpus/$t" -o "$OUT/$t" -x "$ROOT/fuzz/rastrel.dict" \
      -t "$TIMEOUT_MS" -m none -V "$SECONDS_PER_TARGET" -- "$FUZZ_BIN" @@ \
      >"$OUT/$t/afl-$i.log" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
  done
done
for p in $pids; do wait "$p" || true; done

# Minimise every crash, and every hang that is a real one: a "hang" at the
# fuzzing timeout that ends within HANG_LIMIT seconds is a large declared
# image (time is linear in the pixels declared); it is only listed.
HANG_LIMIT=${HANG_LIMIT:-60}
for t in $TARGETS; do
  mkdir -p "$OUT/min/$t"
  : >"$OUT/min/$t/slow.txt"
  for f in "$OUT/$t"/*/crashes/id:* "$OUT/$t"/*/hangs/id:*; do
    [ -f "$f" ] || continue
    kind=$(basename "$(dirname "$f")")
    inst=$(basename "$(dirname "$(dirname "$f")")")
    name=$kind-$inst-$(basename "$f" | cut -d, -f1 | tr ':' '_')
    tmin_flag=""
    if [ "$kind" = hangs ]; then
      rc=0
      timeout "$HANG_LIMIT" "$FUZZ_BIN" "$f" >/dev/null 2>&1 || rc=$?
      if [ "$rc" -ne 124 ]; then
        echo "$f: ends with status $rc" >>"$OUT/min/$t/slow.txt"
        continue
      fi
      tmin_flag="-H"
    fi
    afl-tmin $tmin_flag -t "$TIMEOUT_MS" -m none -i "$f" -o "$OUT/min/$t/$name" -- "$FUZZ_BIN" @@ >/dev/null 2>&1 ||
      cp "$f" "$OUT/min/$t/$name"
  done
  execs=0
  for s in "$OUT/$t"/*/fuzzer_stats; do
    e=$(sed -n 's/^execs_done *: *//p' "$s")
    execs=$((execs + e))
  done
  main=$OUT/$t/main/fuzzer_stats
  echo "$t: execs $execs, corpus $(sed -n 's/^corpus_count *: *//p' "$main")," \
    "edges $(sed -n 's/^edges_found *: *//p' "$main")/$(sed -n 's/^total_edges *: *//p' "$main")," \
    "crashes $(cat "$OUT/$t"/*/fuzzer_stats | sed -n 's/^saved_crashes *: *//p' | paste -sd+ | bc)," \
    "hangs $(cat "$OUT/$t"/*/fuzzer_stats | sed -n 's/^saved_hangs *: *//p' | paste -sd+ | bc)"
done | tee "$OUT/summary.txt"
