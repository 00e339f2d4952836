#!/usr/bin/env bash
# The long soak: 1,000 questions answered by the in-process stand-in in one run of the real client
# window with its real web views. Prints the memory of the whole process tree (the client and its
# web engine processes: RSS, PSS and private) and the pages' script heaps after 50 questions, every
# 100 and at the end, and the open files; fails when the resident memory grew more than 10 % after
# question 50, when a page's script heap grew by 1 MiB, when files stayed open, or when the log or
# Qt warned.
#   bash scripts/soak.sh          1,000 questions
#   bash scripts/soak.sh N        N questions (at least 60)
# The test run (scripts/test.sh) does 60 with a looser memory bound.
set -euo pipefail
cd "$(dirname "$0")/.."
questions="${1:-1000}"

bash scripts/setup.sh
bash scripts/build.sh
cmake --build build --target tst_soak

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
export QTEST_DISABLE_STACK_DUMP=1

start=$(date +%s)
QM_SOAK_QUESTIONS="$questions" QM_SOAK_MEMORY_TOLERANCE=0.10 build/tests/ui/tst_soak
echo "$questions questions in $(( $(date +%s) - start )) s"
