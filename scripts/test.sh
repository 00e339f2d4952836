#!/usr/bin/env bash
# Sets up, builds and runs every test; fuzzes each parser briefly (scripts/fuzz.sh); then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests again under them
# (tests marked NO_SANITIZE in CMake are left out of that run, with their reason). Fails when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

ctest --test-dir build --output-on-failure -j "$jobs" "$@"

# Every parser a stranger can feed, fuzzed for a few seconds each (scripts/fuzz.sh runs them longer).
if [ "${QM_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/fuzz.sh
fi

if [ "${QM_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
