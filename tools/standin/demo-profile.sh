#!/usr/bin/env bash
# Starts the local stand-in of the chat service in demo mode and runs the client against it in an
# isolated demo profile (its own data, configuration and cache folders), so nothing touches the
# person's real settings. Log in with demo / demo123.
#
#   tools/standin/demo-profile.sh [--build DIR] [--profile DIR] [--port N] [--no-client] [-- client args...]
#
# --no-client only starts the stand-in and prints the environment to use.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build"
profile=""
port=0
run_client=1
client_args=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --profile) profile="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --no-client) run_client=0; shift ;;
    --) shift; client_args=("$@"); break ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "demo-profile: unknown option $1" >&2; exit 2 ;;
  esac
done

profile="${profile:-$build/demo-profile}"
standin="$build/tools/standin/quillmarsh-standin"
client="$build/app/quillmarsh"
if [[ ! -x "$standin" ]]; then
  echo "demo-profile: $standin is missing; build it first (ninja -C $build quillmarsh-standin)" >&2
  exit 1
fi

mkdir -p "$profile"/{data,config,cache,home,appdata,runtime}
chmod 700 "$profile/runtime"

log="$profile/standin.log"
"$standin" --port "$port" --demo >"$log" 2>&1 &
standin_pid=$!
trap 'kill "$standin_pid" 2>/dev/null || true' EXIT

url=""
for _ in $(seq 1 100); do
  url="$(sed -n 's/^quillmarsh-standin listening on \(http:[^ ]*\)$/\1/p' "$log" | head -n 1)"
  [[ -n "$url" ]] && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ -z "$url" ]]; then
  echo "demo-profile: the stand-in did not start" >&2
  exit 1
fi

# The client's settings file in the demo profile: created with the demo account remembered, or,
# when it exists, only its "serverAddress" is pointed at this stand-in.
appdata="$profile/data/Orvelle/Quillmarsh"
config="$appdata/config.json"
mkdir -p "$appdata"
if [[ -f "$config" ]] && grep -q '"serverAddress": ' "$config"; then
  sed -i "s|\"serverAddress\": \"[^\"]*\"|\"serverAddress\": \"$url\"|" "$config"
else
  printf '{\n  "authCode": "",\n  "authName": "岚舟",\n  "defaultEffort": "normal",\n  "defaultLimit": 2000,\n  "defaultThink": 80,\n  "isDarkTheme": false,\n  "isRemember": true,\n  "lastChatGuid": "",\n  "password": "demo123",\n  "serverAddress": "%s",\n  "userName": "demo"\n}' "$url" >"$config"
fi

export HOME="$profile/home"
export XDG_DATA_HOME="$profile/data"
export XDG_CONFIG_HOME="$profile/config"
export XDG_CACHE_HOME="$profile/cache"
export XDG_RUNTIME_DIR="$profile/runtime"
export APPDATA="$profile/appdata"

echo "Stand-in: $url (log: $log)"
echo "Demo profile: $profile (settings: $config)"
echo "Demo account: demo / demo123"

if [[ $run_client -eq 1 && -x "$client" ]]; then
  if [[ "$(id -u)" -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display found: starting the client under Xvfb."
    xvfb-run -a "$client" "${client_args[@]}"
  else
    "$client" "${client_args[@]}"
  fi
else
  [[ $run_client -eq 1 ]] && echo "demo-profile: $client is missing; only the stand-in runs" >&2
  echo "To run a client against it:"
  echo "  HOME='$HOME' XDG_DATA_HOME='$XDG_DATA_HOME' XDG_CONFIG_HOME='$XDG_CONFIG_HOME' \\"
  echo "  XDG_CACHE_HOME='$XDG_CACHE_HOME' XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' APPDATA='$APPDATA' $client"
  echo "Press Ctrl+C to stop the stand-in."
  wait "$standin_pid"
fi
