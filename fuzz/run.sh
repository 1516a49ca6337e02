#!/bin/sh
# Runs every fuzz target built in BUILD_DIR for SECONDS each, JOBS of them at a time, each from a scratch
# copy of its seed corpus: what a run adds to its corpus goes with the copy, so the repository stays as it
# is. A crash or a property that does not hold stops the target and keeps the input that caused it in
# BUILD_DIR/fuzz-artifacts/; the script then shows the target's output and fails.
#
#   fuzz/run.sh BUILD_DIR SECONDS [JOBS]
set -eu

build_dir=$1
seconds=$2
jobs=${3:-1}
corpora=$(cd "$(dirname "$0")" && pwd)/corpus
artifacts=$build_dir/fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

start() {
  cp -R "$corpora/$1" "$work/$1"
  "$build_dir/fuzz/$1_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$1-" "$work/$1" >"$work/$1.log" 2>&1 &
  echo $! >"$work/$1.pid"
}

finish() {
  if wait "$(cat "$work/$1.pid")"; then
    echo "$1: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$1.log" | tail -n 1)"
    passed=$((passed + 1))
  else
    cat "$work/$1.log"
    echo "$1: FAILED (the input is kept in $artifacts)"
    failed=$((failed + 1))
  fi
}

passed=0
failed=0
batch=""
for source in "$corpora"/*; do
  name=$(basename "$source")
  start "$name"
  batch="$batch $name"
  if [ "$(echo $batch | wc -w)" -ge "$jobs" ]; then
    for name in $batch; do finish "$name"; done
    batch=""
  fi
done
for name in $batch; do finish "$name"; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
