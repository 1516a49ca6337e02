#!/usr/bin/env bash
# Checks the release artefacts as a user meets them, without installing anything: the Debian package's
# fields and files, its programs run from where dpkg-deb unpacks them, its systemd unit as systemd reads it,
# its manual pages as man shows them, its copyright file and changelog, lintian's verdict on it, and the
# Windows zip's programs under Wine; the version in the package names, in --version, in the changelog and in
# CMakeLists.txt must agree, and both packages carry the licence of LICENSE.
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
  usr/share/doc/tarnwick/examples/config.json usr/share/doc/tarnwick/copyright \
  usr/share/doc/tarnwick/changelog.Debian.gz usr/share/man/man1/tarnwick.1.gz \
  usr/share/man/man1/tarnwick-calendar.1.gz lib/systemd/system/tarnwick.service; do
  [ -f "$scratch/deb/$file" ] || fail "$deb: no $file"
done

# Everything is root's, which the service insists on for its folder; the folder is there, empty, and only
# root may write to it.
contents=$(dpkg-deb --contents "$deb")
not_root=$(awk '$2 != "root/root"' <<<"$contents")
[ -z "$not_root" ] || fail "$deb: not owned by root:"$'\n'"$not_root"
grep -q '^drwxr-xr-x root/root .* \./var/lib/tarnwick/$' <<<"$contents" ||
  fail "$deb: no folder /var/lib/tarnwick of mode 0755"
! grep -q ' \./var/lib/tarnwick/.' <<<"$contents" || fail "$deb: /var/lib/tarnwick is not empty"
# Installing the package neither enables nor starts the service: no maintainer scripts.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v -x -e './' -e './control' -e './md5sums' || true)
[ -z "$control_files" ] || fail "$deb: control files beyond control and md5sums: $control_files"

# The unit runs the package's tarnwick on the service's folder and can be enabled. systemd-analyze verify
# reads it as systemd would, with two changes that let it check against the unpacked package: ExecStart
# names the unpacked program (verify wants it to exist), and MANPATH leads the Documentation key's
# man:tarnwick(1) to the package's page. Verify reports some faults (an unknown key, a bad dependency) on
# its output with status 0, so any output fails.
unit="$scratch/deb/lib/systemd/system/tarnwick.service"
for line in "ExecStart=/usr/bin/tarnwick --service /var/lib/tarnwick" 'ExecReload=/bin/kill -HUP $MAINPID' \
  "Restart=on-failure" "WantedBy=multi-user.target"; do
  grep -q -x -F -e "$line" "$unit" || fail "$unit: no line '$line'"
done
mkdir "$scratch/unit"
sed "s|^ExecStart=/usr/bin/tarnwick |ExecStart=$scratch/deb/usr/bin/tarnwick |" "$unit" >"$scratch/unit/tarnwick.service"
verified=$(MANPATH="$scratch/deb/usr/share/man" systemd-analyze verify "$scratch/unit/tarnwick.service" 2>&1) ||
  fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"

# The manual pages render without a warning, in a UTF-8 locale (they quote tarnwick's Chinese lines), and
# show what they are about, with the version filled in.
check_manual_page() {
  local page=$1
  shift
  local rendered warnings
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$scratch/man-warnings")
  warnings=$(cat "$scratch/man-warnings")
  [ -z "$warnings" ] || fail "$page: man warns: $warnings"
  for text in "$@"; do
    grep -q -F -e "$text" <<<"$rendered" || fail "$page: no '$text' in the rendered page"
  done
}
man_dir="$scratch/deb/usr/share/man/man1"
check_manual_page "$man_dir/tarnwick.1.gz" "tarnwick $version" "--service FOLDER" "Timeout" "Overlap" \
  "systemctl enable --now tarnwick" "journalctl -u tarnwick" "EXIT STATUS"
check_manual_page "$man_dir/tarnwick-calendar.1.gz" "tarnwick $version" "--config FILE" "EXIT STATUS"

# The copyright file in Debian's machine-readable format, carrying LICENSE's notice and text; the
# changelog's latest entry is this version.
copyright="$scratch/deb/usr/share/doc/tarnwick/copyright"
for line in "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "Upstream-Name: tarnwick" "Files: *" "License: Expat"; do
  grep -q -x -F -e "$line" "$copyright" || fail "$copyright: no line '$line'"
done
notice=$(sed -n 's/^Copyright: //p' "$copyright")
[ "Copyright (c) $notice" = "$(head -n 1 LICENSE)" ] || fail "$copyright: Copyright: $notice, unlike LICENSE"
licence_text=$(sed -n '/^License: Expat$/,$p' "$copyright" | sed -e '1d' -e 's/^ //' -e 's/^\.$//')
[ "$licence_text" = "$(tail -n +3 LICENSE)" ] || fail "$copyright: the licence text is not LICENSE's"
changelog="$scratch/deb/usr/share/doc/tarnwick/changelog.Debian.gz"
zcat "$changelog" >"$scratch/changelog"
latest=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$latest" = "$version" ] || fail "$changelog: the latest entry is $latest, not $version"

# lintian, with every warning and error failing, but one: the changelog keeps the name
# changelog.Debian.gz although a version without a Debian revision makes the package native.
lintian --display-info --fail-on error,warning \
  --suppress-tags wrong-name-for-changelog-of-native-package "$deb" ||
  fail "lintian finds errors or warnings in $deb"

shown=$("$scratch/deb/usr/bin/tarnwick-calendar" --version)
[ "$shown" = "tarnwick-calendar $version" ] || fail "the package's tarnwick-calendar --version says '$shown'"
shown=$(timeout 60 "$scratch/deb/usr/bin/tarnwick" --version </dev/null) || fail "the package's tarnwick --version failed"
[ "$shown" = "tarnwick $version" ] || fail "the package's tarnwick --version says '$shown'"
mkdir "$scratch/deb-run"
cp "$scratch/deb/usr/share/doc/tarnwick/examples/config.json" "$scratch/deb-run/"
check_start "$scratch/deb-run" "$scratch/deb/usr/bin/tarnwick"

echo "== $zip"
[ -f "$zip" ] || fail "no $zip (make package)"
unzip -q "$zip" -d "$scratch/zip"
for file in tarnwick.exe tarnwick-calendar.exe README.md LICENSE examples/config.json; do
  [ -f "$scratch/zip/$file" ] || fail "$zip: no $file"
done
cmp -s LICENSE "$scratch/zip/LICENSE" || fail "$zip: LICENSE differs from the repository's"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true
shown=$("$wine" "$scratch/zip/tarnwick-calendar.exe" --version | tr -d '\r')
[ "$shown" = "tarnwick-calendar $version" ] || fail "the zip's tarnwick-calendar.exe --version says '$shown'"
mkdir "$scratch/zip-run"
cp "$scratch/zip/examples/config.json" "$scratch/zip-run/"
check_start "$scratch/zip-run" "$wine" "$scratch/zip/tarnwick.exe"
echo "packages: both checked, version $version"
