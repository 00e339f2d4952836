#!/usr/bin/env bash
# Installs a built package with apt, starts the installed client against the stand-in service in a
# private profile until its login page shows and its web pages are ready, ends it with SIGTERM (it
# must close its window, save and exit with 0); does the same once more under Xvfb to compare the
# window's class with the desktop entry's StartupWMClass; then purges the package and whatever it
# brought, so that the machine's packages are as they were. Needs root.
#
#   packaging/check-installed.sh PACKAGE.deb STANDIN
#   packaging/check-installed.sh build-package/packages/quillmarsh_1.0.0_amd64.deb \
#     build/tools/standin/quillmarsh-standin
set -euo pipefail

deb="$(realpath "${1:?usage: check-installed.sh PACKAGE.deb STANDIN}")"
standin="$(realpath "${2:?usage: check-installed.sh PACKAGE.deb STANDIN}")"
# Generous for a first start of the web engine on a busy machine; the wait ends as soon as it shows.
start_seconds=120
stop_seconds=30

if [[ "$(id -u)" -ne 0 ]]; then
  echo "check-installed: installing needs root" >&2
  exit 1
fi
if dpkg-query -W -f='${db:Status-Status}' quillmarsh 2>/dev/null | grep -qv '^not-installed$'; then
  echo "check-installed: quillmarsh is (or was) installed here; purge it first" >&2
  exit 1
fi

work="$(mktemp -d)"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Every package dpkg knows as installed or with configuration left, with its version and state.
packages_state() {
  dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Status}\n' |
    grep -v ' not-installed$' | sort
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

packages_state >"$work/before"
client_pid=""
standin_pid=""
xvfb_pid=""
finish() {
  if [[ -n "$client_pid" ]]; then kill -KILL "$client_pid" 2>/dev/null || true; fi
  for pid in "$client_pid" "$standin_pid" "$xvfb_pid"; do
    if [[ -n "$pid" ]]; then { kill "$pid" && wait "$pid"; } 2>/dev/null || true; fi
  done
  # The package and every package its installation brought in, purged.
  packages_state >"$work/installed"
  mapfile -t added < <(comm -13 <(cut -d' ' -f1 "$work/before") <(cut -d' ' -f1 "$work/installed"))
  if [[ ${#added[@]} -gt 0 ]]; then
    echo "== apt-get purge ${added[*]}"
    apt_get purge "${added[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge"; }
  fi
  packages_state >"$work/after"
  if ! diff -u "$work/before" "$work/after" >"$work/difference"; then
    cat "$work/difference" >&2
    fail "the machine's packages are not as they were"
  fi
  [[ -e /usr/bin/quillmarsh ]] && fail "/usr/bin/quillmarsh is still there"
  rm -rf "$work"
  if [[ $failures -gt 0 ]]; then
    echo "check-installed: $failures failed" >&2
    exit 1
  fi
  echo "check-installed: installed, started, closed and removed cleanly"
}
trap finish EXIT

echo "== apt-get install $deb"
apt_get install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; exit 1; }
grep -E '^(The following NEW packages|Need to get)' -A3 "$work/install.log" || true
[[ "$(command -v quillmarsh)" == /usr/bin/quillmarsh ]] || fail "quillmarsh is not /usr/bin/quillmarsh on PATH"

# The stand-in on a free port of 127.0.0.1.
"$standin" --port 0 >"$work/standin.log" 2>&1 &
standin_pid=$!
url=""
for _ in $(seq 1 200); do
  url="$(sed -n 's/^quillmarsh-standin listening on \(http:[^ ]*\)$/\1/p' "$work/standin.log" | head -n 1)"
  [[ -n "$url" ]] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.05
done
[[ -n "$url" ]] || { cat "$work/standin.log" >&2; fail "the stand-in did not start"; exit 1; }

# A private profile: nothing of this machine's user is read or written.
profile="$work/profile"
mkdir -p "$profile"/{data,config,cache,home,appdata,runtime}
chmod 700 "$profile/runtime"
data="$profile/data/Orvelle/Quillmarsh"
crash="$profile/appdata/Orvelle/Quillmarsh"
mkdir -p "$data"
printf '{\n  "serverAddress": "%s"\n}\n' "$url" >"$data/config.json"
# The web engine's sandbox does not run as root, which this check is.
client_env=(HOME="$profile/home" XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
  XDG_CACHE_HOME="$profile/cache" XDG_RUNTIME_DIR="$profile/runtime" APPDATA="$profile/appdata"
  QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu CRASHGUARD_NO_UI=1)

client_status=""
# Starts the installed client with the profile's environment and more (NAME=value ...), and waits
# until the log has said "主窗口已显示" `shows` times.
start_client() {
  local shows="$1"
  shift
  env "${client_env[@]}" "$@" /usr/bin/quillmarsh >>"$work/client.out" 2>&1 &
  client_pid=$!
  for _ in $(seq 1 $((start_seconds * 5))); do
    if [[ -f "$log" && "$(grep -c '主窗口已显示' "$log")" -ge "$shows" ]] && ready "$shows"; then
      return 0
    fi
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.2
  done
  cat "$work/client.out" "$log" >&2 2>/dev/null || true
  fail "the login page and the web pages were not shown within $start_seconds s"
  exit 1
}
# Both web pages loaded (from the binary's own resources), as often as the window was shown.
ready() {
  [[ "$(grep -c '提问编辑器就绪' "$log")" -ge "$1" && "$(grep -c '回答视图就绪' "$log")" -ge "$1" ]]
}
# SIGTERM: the client must close its window (which saves and logs it) and exit with 0.
stop_client() {
  local closes="$1"
  kill -TERM "$client_pid"
  client_status=""
  for _ in $(seq 1 $((stop_seconds * 10))); do
    if ! kill -0 "$client_pid" 2>/dev/null; then
      client_status=0
      wait "$client_pid" || client_status=$?
      client_pid=""
      break
    fi
    sleep 0.1
  done
  if [[ -z "$client_status" ]]; then
    fail "the client did not end within $stop_seconds s of SIGTERM"
  elif [[ "$client_status" -ne 0 ]]; then
    fail "the client exited with $client_status after SIGTERM"
  fi
  [[ "$(grep -c '应用关闭，已保存所有数据' "$log")" -ge "$closes" ]] ||
    fail "the client did not close its window (no line 应用关闭 in the log)"
  echo "closed with status ${client_status:-none}"
}

# The login page is the first page of the window; the two web pages load while it shows.
log="$data/Quillmarsh.log"
echo "== /usr/bin/quillmarsh, offscreen (stand-in at $url)"
start_client 1 QT_QPA_PLATFORM=offscreen
echo "login page shown: $(grep -m1 '主窗口已显示' "$log")"

# The same folders as the built client, made for their owner only.
for folder in "$data" "$crash"; do
  [[ -d "$folder" ]] || fail "$folder was not made"
done
[[ "$(stat -c %a "$data")" == 700 ]] || fail "$data is $(stat -c %a "$data"), not 700"
# Qt's Chinese translation, from the installed Qt: the client says so at start when it is missing.
if grep -q 'Qt 中文翻译未能加载' "$work/client.out" "$crash/Quillmarsh_crash.log" 2>/dev/null; then
  fail "Qt's Chinese translation was not found: $(grep -h 'Qt 中文翻译未能加载' "$work/client.out")"
fi
stop_client 1

# On X11 the window's class is what the desktop entry's StartupWMClass names, so that the running
# window groups with its launcher.
echo "== /usr/bin/quillmarsh, X11 (Xvfb)"
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
display=":$(cat "$work/display")"
start_client 2 DISPLAY="$display" QT_QPA_PLATFORM=xcb
wanted="$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/quillmarsh.desktop)"
classes=""
for _ in $(seq 1 100); do
  classes="$(DISPLAY="$display" xwininfo -root -tree |
    sed -n 's/^ *0x[0-9a-f]* "岚舟": ("\([^"]*\)" "\([^"]*\)").*/\1 \2/p' | sort -u | tr '\n' ' ' || true)"
  [[ -n "$classes" ]] && break
  sleep 0.1
done
echo "window classes (instance class): ${classes:-none}; StartupWMClass=$wanted"
[[ -n "$wanted" && " $classes " == *" $wanted "* ]] || fail "no window of class $wanted (found: ${classes:-none})"
stop_client 2

dumps=("$crash"/*.dmp)
[[ -e "${dumps[0]}" ]] && fail "crash dumps were written: ${dumps[*]}"
if [[ $failures -gt 0 ]]; then
  echo "--- client output" >&2
  tail -n 40 "$work/client.out" >&2
  echo "--- log" >&2
  tail -n 40 "$log" >&2
fi
