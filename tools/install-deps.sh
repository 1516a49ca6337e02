#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need, but only those missing.
# --bench adds the whole-process benchmark tools, --fuzz the compiler and runtime of the fuzz targets.
set -eu

packages="g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev libhowardhinnant-date-dev tzdata"
case "${1:-}" in
  --bench) packages="$packages hyperfine python3" ;;
  # The Windows build: the cross-compiler, Wine to run its tests, GoogleTest's sources to build them with
  # it, and CLDR's Windows zone names for the zone data built into the programs.
  --windows) packages="$packages g++-mingw-w64-x86-64-posix wine wine64 googletest unicode-cldr-core python3" ;;
  --fuzz) packages="$packages clang-16 libclang-rt-16-dev" ;;
esac

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing Debian packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing"
  fi
  echo "error: these packages are missing and installing them needs root:$missing" >&2
  echo "Run as root: apt-get install$missing" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
