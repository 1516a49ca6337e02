#!/usr/bin/env bash
# Checks the release artefacts as a user meets them, without installing anything: the Debian package's
# fields and files, its programs run from where dpkg-deb unpacks them, and the Windows zip's programs under
# Wine; the version in the package names, in --version and in CMakeLists.txt must agree.
# Usage: tools/check-packages.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail

linux_dir=$(cd "$1" && pwd)
windows_dir=$(cd "$2" && pwd)
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tarnwick VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "FAILED: no version in CMakeLists.txt"; exit 1; }
deb="$linux_dir/tarnwick_${version}_amd64.deb"
zip="$windows_dir/tarnwick-${version}-windows-x86_64.zip"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-packages-XXXXXX")
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# tarnwick on an example configuration, standard input at its end: the start-up line, the task table, exit 0.
check_start() {
  local folder=$1
  shift
  local status=0
  (cd "$folder" && timeout 60 "$@" </dev/null >out.txt 2>err.txt) || status=$?
  [ "$status" -eq 0 ] || fail "$* ended with status $status: $(cat "$folder/err.txt")"
  grep -q "程序已启动" "$folder/out.txt" || fail "$*: no start-up line"
  grep -q "任务ID" "$folder/out.txt" || fail "$*: no task table"
}

echo "== $deb"
[ -f "$deb" ] || fail "no $deb (make package)"
info=$(dpkg-deb --info "$deb")
echo "$info"
for field in "Package: tarnwick" "Version: $version" "Architecture: amd64" "Depends: .*tzdata" \
  "Depends: .*libc6" "Depends: .*libstdc++6" "Description: console cron runner"; do
  grep -q "$field" <<<"$info" || fail "$deb: no field matching '$field'"
done
dpkg-deb -x "$deb" "$scratch/deb"
for file in usr/bin/tarnwick usr/bin/tarnwick-calendar usr/share/doc/tarnwick/README.md \
  usr/share/doc/tarnwick/examples/config.json; do
  [ -f "$scratch/deb/$file" ] || fail "$deb: no $file"
done
shown=$("$scratch/deb/usr/bin/tarnwick-calendar" --version)
[ "$shown" = "tarnwick-calendar $version" ] || fail "the package's tarnwick-calendar --version says '$shown'"
mkdir "$scratch/deb-run"
cp "$scratch/deb/usr/share/doc/tarnwick/examples/config.json" "$scratch/deb-run/"
check_start "$scratch/deb-run" "$scratch/deb/usr/bin/tarnwick"

echo "== $zip"
[ -f "$zip" ] || fail "no $zip (make package)"
unzip -q "$zip" -d "$scratch/zip"
for file in tarnwick.exe tarnwick-calendar.exe README.md examples/config.json; do
  [ -f "$scratch/zip/$file" ] || fail "$zip: no $file"
done
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true
shown=$("$wine" "$scratch/zip/tarnwick-calendar.exe" --version | tr -d '\r')
[ "$shown" = "tarnwick-calendar $version" ] || fail "the zip's tarnwick-calendar.exe --version says '$shown'"
mkdir "$scratch/zip-run"
cp "$scratch/zip/examples/config.json" "$scratch/zip-run/"
check_start "$scratch/zip-run" "$wine" "$scratch/zip/tarnwick.exe"
echo "packages: both checked, version $version"
