#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs of the build, then the whole-process measurements.
# Each whole-process script prints its figures and fails when a target is missed; all run regardless.
# Usage: bench/run-all.sh [BUILD_DIR]
set -uo pipefail

here=$(dirname "$0")
build_dir=${1:-build}
status=0
for program in "$build_dir"/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || status=1
done
for script in startup calendar firing_precision at_rest load cluster; do
  echo "== $script"
  "$here/$script.sh" "$build_dir" || status=1
done
exit $status
