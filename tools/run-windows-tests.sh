#!/usr/bin/env bash
# Runs the Windows unit tests under Wine, then the end-to-end suite (Linux programs) against the Windows
# binaries through Wine. Every run uses a fresh Wine prefix in a temporary folder and one wineserver kept
# alive for the whole run, so that each program costs tenths of a second rather than a prefix start-up.
# Usage: tools/run-windows-tests.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail

windows_dir=$(cd "$1" && pwd)
linux_dir=$(cd "$2" && pwd)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine-XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installers, and a crash must not be swallowed by the debugger (it can exit 0).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true
# The prefix's first start leaves two service control managers behind, which refuse and lose service starts
# for a minute; a restart of the server on the finished prefix leaves one.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1 || true

# However a program fails, it fails within this many seconds; a hang must not wait for CI's own limit.
limit=900

# The zones built into the programs are checked against the files they were made from, through Wine's Z:.
export TARNWICK_TEST_ZONEINFO="Z:/usr/share/zoneinfo"

status=0
# The programs are single files to copy: no DLL beyond the system's own, at most 8 MB each.
for program in tarnwick.exe tarnwick-calendar.exe; do
  size=$(stat -c %s "$windows_dir/$program")
  foreign=$(x86_64-w64-mingw32-objdump -p "$windows_dir/$program" | awk '/DLL Name/ { print tolower($3) }' |
    grep -v -x -E 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|winhttp\.dll' || true)
  echo "== $program: $size bytes, DLLs beyond the system's: ${foreign:-none}"
  if [ "$size" -gt $((8 * 1024 * 1024)) ] || [ -n "$foreign" ]; then
    echo "FAILED: $program"
    status=1
  fi
done

for test in "$windows_dir"/tarnwick_*_tests.exe; do
  echo "== $(basename "$test")"
  if ! timeout "$limit" "$wine" "$test" --gtest_brief=1; then
    echo "FAILED: $(basename "$test")"
    status=1
  fi
done

# Whether no folder from / down to FOLDER lets its group or others write in it.
closed_to_others() {
  local folder
  folder=$(cd "$1" && pwd -P)
  while [ -z "$(find "$folder" -maxdepth 0 -perm /022)" ]; do
    [ "$folder" = / ] && return 0
    folder=$(dirname "$folder")
  done
  return 1
}

# The end-to-end tests' folders go below folders that others may not write, rather than below the system's
# temporary folder: Wine shows a folder that everyone may write, sticky or not, as one whose entries everyone
# may rename, and the service refuses such a folder above its own. Below the Linux build folder when the
# checkout lies so, else in a folder of this run's own under /run.
if closed_to_others "$linux_dir"; then
  TMPDIR="$linux_dir/windows-e2e-folders"
  mkdir -p "$TMPDIR"
else
  TMPDIR=$(mktemp -d /run/tarnwick-windows-e2e-XXXXXX)
  trap 'cleanup; rm -rf "$TMPDIR"' EXIT
fi
chmod 0755 "$TMPDIR"
export TMPDIR
export TARNWICK_E2E_LAUNCHER="$wine"
export TARNWICK_E2E_BINARY="$windows_dir/tarnwick.exe"
export TARNWICK_E2E_CALENDAR_BINARY="$windows_dir/tarnwick-calendar.exe"
for test in "$linux_dir"/tests/*_e2e_test; do
  echo "== $(basename "$test") (Windows binaries under Wine)"
  if ! timeout "$limit" "$test" --gtest_brief=1; then
    echo "FAILED: $(basename "$test")"
    status=1
  fi
done
exit $status
