#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seeds.
#   bash scripts/fuzz.sh                 a short run: a few seconds per target (CI runs this)
#   bash scripts/fuzz.sh --runs N        N executions per target (the long run: --runs 10000000)
#   bash scripts/fuzz.sh --seconds S     S seconds per target
#   --jobs J                             J processes per target sharing its corpus; --runs N is then
#                                        split between them (N/J each, rounded up)
# Targets may be named after the options; new inputs that widen coverage go to build-fuzz/corpus.
# A finding stops the run and leaves its input in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=""
seconds=6
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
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

if [ -n "$runs" ]; then
  limit=(-runs=$(((runs + jobs - 1) / jobs)))
else
  limit=(-max_total_time="$seconds")
fi
if [ "$jobs" -gt 1 ]; then
  limit+=(-jobs="$jobs" -workers="$jobs")
fi

top=$(pwd)
failed=0
for target in "${targets[@]}"; do
  work="$top/build-fuzz/corpus/$target"
  findings="$top/build-fuzz/findings/$target"
  logs="$top/build-fuzz/logs/$target"
  rm -rf "$logs"
  mkdir -p "$work" "$findings" "$logs"
  echo "== $target"
  start=$(date +%s)
  # With -jobs, libFuzzer writes one fuzz-<n>.log per process into the working folder.
  if ! (cd "$logs" && "$top/build-fuzz/tests/fuzz/$target" "${limit[@]}" -rss_limit_mb=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$top/tests/fuzz/corpus/$target" \
      >"$logs/run.log" 2>&1); then
    echo "FINDING in $target: see $logs and $findings"
    tail -n 40 "$logs"/*.log
    failed=1
  fi
  if [ -n "$(ls -A "$findings")" ]; then
    echo "FINDING in $target: $(ls "$findings" | tr '\n' ' ')"
    failed=1
  fi
  # With jobs, run.log repeats the processes' logs.
  if [ "$jobs" -gt 1 ]; then counted=("$logs"/fuzz-*.log); else counted=("$logs/run.log"); fi
  executed=$(cat "${counted[@]}" | awk '/^stat::number_of_executed_units/ { n += $2 } END { print n + 0 }')
  echo "$target: $executed executions in $(($(date +%s) - start)) s"
done
exit $failed
