#!/usr/bin/env bash
# The long crash-consistency run: a child process saving the settings and the chat store in a loop
# is killed with SIGKILL at random moments, and after every kill both files must load and hold
# exactly the generation before or after the save it was killed in.
#   bash scripts/reliability.sh          1,000 kills
#   bash scripts/reliability.sh N        N kills
# The test run (scripts/test.sh) does the same 30 times.
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-1000}"

bash scripts/setup.sh
bash scripts/build.sh
cmake --build build --target tst_crashconsistency chat_save_helper

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen

start=$(date +%s)
QM_KILL_ROUNDS="$kills" build/tests/reliability/tst_crashconsistency killedSaverLeavesOldOrNewState
echo "$kills kills in $(( $(date +%s) - start )) s"
