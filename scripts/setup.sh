#!/usr/bin/env bash
# Installs what building and testing need (Debian 12, as root). Quick when all is present.
set -euo pipefail

packages=(
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev qt6-websockets-dev
  nlohmann-json3-dev libspdlog-dev libbackward-cpp-dev libdw-dev
  cmake ninja-build g++ pkg-config xvfb xauth fonts-noto-cjk fonts-wqy-microhei
  libmd4c-dev libmd4c-html0-dev qt6-translations-l10n libsimdjson-dev
  clang libclang-rt-14-dev
)

# scripts/package.sh: CPack's DEB generator (dpkg-shlibdeps, file) and the checks of the package
# (packaging/check-package.sh, packaging/check-installed.sh).
packages+=(dpkg-dev file lintian desktop-file-utils appstream x11-utils)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The answer viewer's libraries come from npm, pinned by webview/pages/vendor/package-lock.json.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The build copies their files into the pages' resources; nothing is fetched when a page runs.
vendor="$(dirname "$0")/../webview/pages/vendor"
if ! cmp -s "$vendor/package-lock.json" "$vendor/node_modules/.installed-lock.json"; then
  (cd "$vendor" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$vendor/package-lock.json" "$vendor/node_modules/.installed-lock.json"
fi
