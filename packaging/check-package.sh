#!/usr/bin/env bash
# Checks a built quillmarsh_*.deb without installing it: what it holds (the client, not the stand-in;
# the desktop entry, every icon size, the metadata, the documents), its dependencies, and what
# desktop-file-validate, appstreamcli and lintian say. Fails on any error; lintian's warnings and
# notes are printed.
#
#   packaging/check-package.sh build-package/packages/quillmarsh_1.0.0_amd64.deb
set -euo pipefail

deb="${1:?usage: check-package.sh PACKAGE.deb}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_id="cn.orvelle.quillmarsh"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"

# What it holds.
[[ -x "$work/root/usr/bin/quillmarsh" ]] || fail "/usr/bin/quillmarsh is missing or not executable"
if grep -q standin "$work/files"; then fail "the stand-in service is in the package: $(grep standin "$work/files")"; fi
for path in /usr/share/applications/quillmarsh.desktop "/usr/share/metainfo/$app_id.metainfo.xml" \
  /usr/share/man/man1/quillmarsh.1.gz /usr/share/doc/quillmarsh/copyright /usr/share/doc/quillmarsh/changelog.gz; do
  grep -qx "$path" "$work/files" || fail "$path is missing"
done
for size in 16 32 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/quillmarsh.png"
  if [[ ! -f "$icon" ]]; then
    fail "no ${size}x${size} icon"
  elif ! file -b "$icon" | grep -q "^PNG image data, $size x $size,"; then
    fail "the ${size}x${size} icon is $(file -b "$icon")"
  fi
done

# The desktop entry: validated, and the keys the launcher and the window's grouping rely on.
desktop="$work/root/usr/share/applications/quillmarsh.desktop"
echo "== desktop-file-validate"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in "Name=岚舟" "Name[en]=Quillmarsh" "Exec=quillmarsh" "Icon=quillmarsh" \
  "Categories=Network;Chat;InstantMessaging;" "StartupWMClass=Quillmarsh"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=.*[^ -~]' "$desktop" || fail "the desktop entry has no Chinese comment"

# The metadata: validated; its release is the package's version; its screenshots are the README's.
metainfo="$work/root/usr/share/metainfo/$app_id.metainfo.xml"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
version="$(dpkg-deb -f "$deb" Version)"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
zcat "$work/root/usr/share/doc/quillmarsh/changelog.gz" | head -n 1 | grep -qF "quillmarsh ($version)" ||
  fail "the changelog does not start with version $version"
named="$(grep -o '<image type="source">[^<]*' "$metainfo" | sed 's|.*/||' | sort)"
shipped="$(cd "$root/docs/screenshots" && ls -- *.png | sort)"
[[ "$named" == "$shipped" ]] || fail "the metadata's screenshots ($(echo $named)) are not docs/screenshots ($(echo $shipped))"
for pattern in "<summary>" '<summary xml:lang="zh-CN">' "<description>" '<p xml:lang="zh-CN">'; do
  grep -qF "$pattern" "$metainfo" || fail "the metadata lacks $pattern"
done

# Dependencies: the libraries found in the binary, and what the client loads by name.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "== Depends: $depends"
for needed in libqt6webenginewidgets6 libqt6widgets6 "fonts-noto-cjk | fonts-wqy-microhei" qt6-translations-l10n; do
  grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done

echo "== lintian"
# Its errors fail the check; warnings and notes are shown. It says it should not run as root, and
# runs all the same.
status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian" || true
[[ $status -eq 0 ]] || fail "lintian found errors (exit $status)"

if [[ $failures -gt 0 ]]; then
  echo "check-package: $failures failed" >&2
  exit 1
fi
echo "check-package: $deb is fine"
