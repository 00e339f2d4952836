#!/usr/bin/env bash
# Sets up, builds and starts the client in an isolated demo profile under build/demo-profile.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

profile="$PWD/build/demo-profile"
mkdir -p "$profile/data" "$profile/config" "$profile/appdata" "$profile/runtime"
chmod 700 "$profile/runtime"
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" APPDATA="$profile/appdata"
export XDG_RUNTIME_DIR="$profile/runtime"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the client under Xvfb."
  exec xvfb-run -a build/app/quillmarsh "$@"
fi
exec build/app/quillmarsh "$@"
