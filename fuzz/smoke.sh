#!/bin/sh
# SPDX-License-Identifier: MIT
# A short fuzz run over every target from the committed corpus, for CI.
#
#   fuzz/smoke.sh [SECONDS]
#
# SECONDS (default 90) is the whole budget, shared by the six targets,
# which run side by side. With AFL++ installed this is a real AFL++ run on
# the sanitizer build; without it, a deterministic mutator (mutate-replay.py)
# replays mutated corpus inputs through a sanitizer build of rastrel_fuzz.
# Fails on any crash, sanitizer report, status other than 0, 1 or 255, or a
# run that does not end within 180 seconds. SMOKE_WITHOUT_AFL=1 forces the
# replay of mutations even where AFL++ is installed.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUDGET=${1:-90}
TARGETS="pnm gif aa_mono aa_color png jpeg"
OUT=$ROOT/build-smoke/out
rm -rf "$OUT"
mkdir -p "$OUT"

if [ -z "${SMOKE_WITHOUT_AFL:-}" ] && command -v afl-fuzz >/dev/null 2>&1 &&
  command -v afl-clang-fast++ >/dev/null 2>&1; then
  cmake -S "$ROOT" -B "$ROOT/build-smoke-afl" -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DRASTREL_SANITIZE=ON \
    -DRASTREL_FUZZ=ON -DRASTREL_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build-smoke-afl" -j4 --target rastrel_fuzz >/dev/null
  BIN=$ROOT/build-smoke-afl/rastrel_fuzz
  export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
  export AFL_BENCH_UNTIL_CRASH=1
  export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_limit_mb=16:allocator_may_return_null=0
  export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
  pids=""
  for t in $TARGETS; do
    afl-fuzz -i "$ROOT/fuzz/corpus/$t" -o "$OUT/$t" -x "$ROOT/fuzz/rastrel.dict" -t 2000 -m none \
      -V "$BUDGET" -- "$BIN" @@ >"$OUT/$t.log" 2>&1 &
    pids="$pids $!"
  done
  for p in $pids; do wait "$p" || true; done
  failed=0
  not_run=0
  for t in $TARGETS; do
    stats=$OUT/$t/default/fuzzer_stats
    if [ ! -f "$stats" ]; then
      # afl-fuzz refuses some machines (no shared memory, say): that is no
      # finding, so the mutation replay below takes over.
      echo "smoke: $t: afl-fuzz did not run (see $OUT/$t.log)"
      not_run=1
      continue
    fi
    echo "smoke: $t: $(sed -n 's/^execs_done *: *//p' "$stats") runs," \
      "$(sed -n 's/^corpus_count *: *//p' "$stats") paths"
    for f in "$OUT/$t"/default/crashes/id:*; do
      [ -f "$f" ] || continue
      echo "smoke: $t: crash $f"
      failed=1
    done
    # A hang at the fuzzing timeout may just be a large declared image
    # (time is linear in the pixels declared); only one that never ends
    # is a failure.
    for f in "$OUT/$t"/default/hangs/id:*; do
      [ -f "$f" ] || continue
      rc=0
      timeout 180 "$BIN" "$f" >/dev/null 2>&1 || rc=$?
      if [ "$rc" -eq 124 ]; then
        echo "smoke: $t: hang $f"
        failed=1
      fi
    done
  done
  if [ "$failed" -eq 0 ] && [ "$not_run" -eq 1 ]; then
    echo "smoke: falling back to the mutation replay"
    SMOKE_WITHOUT_AFL=1 exec "$0" "$BUDGET"
  fi
  exit $failed
fi

if ! command -v python3 >/dev/null 2>&1; then
  echo "smoke: neither AFL++ nor python3 is installed; skipped"
  exit 0
fi
echo "smoke: without AFL++: replaying mutated corpus inputs"
cmake -S "$ROOT" -B "$ROOT/build-smoke" -DRASTREL_SANITIZE=ON -DRASTREL_FUZZ=ON -DRASTREL_TESTS=OFF >/dev/null
cmake --build "$ROOT/build-smoke" -j4 --target rastrel_fuzz >/dev/null
pids=""
for t in $TARGETS; do
  python3 "$ROOT/fuzz/mutate-replay.py" "$ROOT/build-smoke/rastrel_fuzz" "$ROOT/fuzz/corpus/$t" \
    "$ROOT/fuzz/rastrel.dict" "$BUDGET" "$OUT/$t" &
  pids="$pids $!"
done
failed=0
for p in $pids; do wait "$p" || failed=1; done
exit $failed
