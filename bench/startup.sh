#!/usr/bin/env bash
# Start to prompt: with standard input at its end, tarnwick registers every task, prints the start-up
# message, the table and the prompt, and ends; hyperfine times the whole process. One of the expressions
# names a zone, so the zone is read while the tasks register.
# Targets: median <= 10 ms with 10 task definitions, <= 100 ms with 10,000, and 10 definitions within
# 0.5 ms of an empty configuration (both measured in the same run).
# Usage: bench/startup.sh [BUILD_DIR]

source "$(dirname "$0")/bench_common.sh"

expressions=("0 */2 * * *" "30 4 * * 1-5" "@every 1h" "CRON_TZ=Europe/Berlin 0 9 * * *" "15 3 1,15 * *")
for count in 0 10 10000; do
  mkdir -p "$scratch/$count"
  write_config "$scratch/$count" "" "bash" "$count" "echo task {n}" "${expressions[@]}"
  (cd "$scratch/$count" && hyperfine -N --warmup 5 --min-runs 60 --style none \
      --export-json "$scratch/$count.json" "$binary" >/dev/null)
done
python3 - "$scratch" <<'PY'
import json, sys
median = {}
for count, target in (("0", None), ("10", 10.0), ("10000", 100.0)):
    result = json.load(open(f"{sys.argv[1]}/{count}.json"))["results"][0]
    median[count] = result["median"] * 1000
    goal = f" (target <= {target:g} ms)" if target else ""
    print(f"start to prompt, {count} definitions: median {median[count]:.2f} ms, "
          f"mean {result['mean'] * 1000:.2f} ms, min {result['min'] * 1000:.2f} ms{goal}")
extra = median["10"] - median["0"]
print(f"10 definitions over an empty configuration: {extra:+.2f} ms (target <= 0.5 ms)")
sys.exit(0 if median["10"] <= 10 and median["10000"] <= 100 and extra <= 0.5 else 1)
PY
