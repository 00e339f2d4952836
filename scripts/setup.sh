#!/usr/bin/env bash
# Installs what building and testing need (Debian 12, as root). Quick when all is present.
set -euo pipefail

packages=(
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev qt6-websockets-dev
  nlohmann-json3-dev libspdlog-dev libbackward-cpp-dev libdw-dev
  cmake ninja-build g++ pkg-config xvfb xauth fonts-noto-cjk fonts-wqy-microhei
  libmd4c-dev libmd4c-html0-dev qt6-translations-l10n
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
