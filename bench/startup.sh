#!/usr/bin/env bash
# Start to prompt: with standard input at its end, tarnwick registers every task, prints the start-up
# message, the table and the prompt, and ends; hyperfine times the whole process.
# Targets: median <= 10 ms with 10 task definitions, <= 100 ms with 10,000.
# Usage: bench/startup.sh [BUILD_DIR]

source "$(dirname "$0")/bench_common.sh"

expressions=("0 */2 * * *" "30 4 * * 1-5" "@every 1h" "0 0 1 1 *" "15 3 1,15 * *")
status=0
for count in 10 10000; do
  target=$([ "$count" = 10 ] && echo 10 || echo 100)
  mkdir -p "$scratch/$count"
  write_config "$scratch/$count" "" "bash" "$count" "echo task {n}" "${expressions[@]}"
  (cd "$scratch/$count" && hyperfine -N --warmup 5 --min-runs 40 --style none \
      --export-json "$scratch/$count.json" "$binary" >/dev/null)
  python3 - "$scratch/$count.json" "$count" "$target" <<'PY' || status=1
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
median, count, target = result["median"] * 1000, sys.argv[2], float(sys.argv[3])
print(f"start to prompt, {count} definitions: median {median:.2f} ms, "
      f"mean {result['mean'] * 1000:.2f} ms, min {result['min'] * 1000:.2f} ms (target <= {target:g} ms)")
sys.exit(0 if median <= target else 1)
PY
done
exit $status
