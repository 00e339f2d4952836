#!/usr/bin/env bash
# Builds the Debian package of the client, quillmarsh_<version>_amd64.deb (with its debug symbols in
# quillmarsh-dbgsym_<version>_amd64.ddeb), and checks it (packaging/check-package.sh).
#
#   scripts/package.sh [--build DIR]     # default build-package/; the packages land in DIR/packages
#
# A release build with Debian's hardening flags; CPack's DEB generator makes the package from the
# project's install rules and computes its library dependencies with dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

build="${QM_PACKAGE_BUILD_DIR:-$root/build-package}"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "package: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$build"
build="$(cd "$build" && pwd)"

bash scripts/setup.sh

# Debian's own flags for packages: stack protector, fortified functions, full RELRO and bind-now;
# source paths in the debug information are taken relative to the project.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags="$(flags LDFLAGS)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCHMARKS=OFF -DQM_SANITIZE=OFF -DQM_FUZZ=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --target quillmarsh

out="$build/packages"
rm -rf "$out"
(cd "$build" && cpack --config CPackConfig.cmake -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

deb="$(ls "$out"/quillmarsh_*.deb)"
bash packaging/check-package.sh "$deb"
echo "Package: $deb"
