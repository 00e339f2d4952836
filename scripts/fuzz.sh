#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seeds.
#   bash scripts/fuzz.sh                 a short run: a few seconds per target (CI runs this)
#   bash scripts/fuzz.sh --runs N        N executions per target (the long run: --runs 10000000)
#   bash scripts/fuzz.sh --seconds S     S seconds per target
# Targets may be named after the options; new inputs that widen coverage go to build-fuzz/corpus.
# A finding stops the run and leaves its input in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=6)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(cd tests/fuzz/corpus && ls))
fi

bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
# The targets write their inputs to files; a memory file system keeps the syncs of saves cheap.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# Qt keeps caches that LeakSanitizer reports at exit; leaks are looked for in the test suite instead.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=0
for target in "${targets[@]}"; do
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  echo "== $target"
  if ! "build-fuzz/tests/fuzz/$target" "${limit[@]}" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
    echo "FINDING in $target: see build-fuzz/$target.log and $findings"
    tail -40 "build-fuzz/$target.log"
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "build-fuzz/$target.log" | tr '\n' ' '
    echo
  fi
done
exit $failed
