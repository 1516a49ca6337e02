#!/bin/sh
# Installs the Debian packages that a task needs, but only those missing. Without an option: building and
# testing everything (GoogleTest, Google Benchmark, the date/tz library that checks our zone reader,
# Python for the generated-table check, and a real etcd with openssl for the cluster's test against it).
# --programs: building the two programs alone (libcurl is their HTTP and TLS to etcd). --bench adds the
# whole-process benchmark tools, --windows the Windows build and its tests, --fuzz the compiler and runtime
# of the fuzz targets, --format the formatter, --package what making and checking the packages needs.
set -eu

programs="g++ cmake ninja-build make tzdata libcurl4-openssl-dev"
tests="$programs libgtest-dev libgmock-dev libbenchmark-dev libhowardhinnant-date-dev python3 etcd-server etcd-client openssl"
case "${1:-}" in
  "") packages="$tests" ;;
  --programs) packages="$programs" ;;
  --bench) packages="$tests hyperfine curl" ;;
  # The cross-compiler, Wine to run its tests, GoogleTest's sources to build them with it, and CLDR's
  # Windows zone names for the zone data built into the programs.
  --windows) packages="$tests g++-mingw-w64-x86-64-posix wine wine64 googletest unicode-cldr-core" ;;
  --fuzz) packages="$tests clang-16 libclang-rt-16-dev" ;;
  --format) packages="clang-format-14 git" ;;
  # Packaging: dpkg-shlibdeps and file for the package's dependencies, unzip and Wine to check the zip,
  # lintian for Debian's rules, systemd's systemd-analyze for the unit, man-db for the manual pages.
  --package) packages="$tests dpkg-dev file unzip wine wine64 lintian systemd man-db" ;;
  *)
    echo "usage: $0 [--programs | --bench | --windows | --fuzz | --format | --package]" >&2
    exit 2
    ;;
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
