#!/usr/bin/env bash
# Firing precision: a `* * * * * *` entry in the seconds model runs `echo $EPOCHREALTIME`, so each run's log
# record holds the moment its shell started. The delay of a run is that moment minus its due second. The
# spawn cost of the same command (the time from a shell before starting `bash -c` to the child's own
# reading) is measured in the same run, halfway between activation times, and taken off.
# Targets: median <= 1 ms and p99 <= 5 ms after the spawn cost is taken off.
# Usage: bench/firing_precision.sh [BUILD_DIR] [SECONDS, default 60]

source "$(dirname "$0")/bench_common.sh"
duration=${2:-60}

write_config "$scratch" "s" "bash" 1 'echo $EPOCHREALTIME' "* * * * * *"
start_waiting "$scratch"

costs=()
end=$((EPOCHSECONDS + duration))
while [ "$EPOCHSECONDS" -lt "$end" ]; do
  # Sleep to the middle of the next second, away from the activation times.
  now=$EPOCHREALTIME
  sleep "0.$(printf '%06d' $(( (1500000 - 10#${now#*.}) % 1000000 )))"
  before=$EPOCHREALTIME
  after=$(bash -c 'echo $EPOCHREALTIME')
  costs+=("$before $after")
done
stop_waiting

printf '%s\n' "${costs[@]}" >"$scratch/costs"
cat "$scratch"/logs/tarnwick-*.log >"$scratch/records"
python3 - "$scratch/records" "$scratch/costs" <<'PY'
import json, math, re, sys
from decimal import Decimal

def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]

delays = []
for line in open(sys.argv[1], encoding="utf-8"):
    match = re.search(r"输出： (\d+\.\d+)\n$", json.loads(line)["msg"])
    started = Decimal(match.group(1))
    delays.append(float(started - int(started)) * 1000)
costs = [float(Decimal(after) - Decimal(before)) * 1000
         for before, after in (line.split() for line in open(sys.argv[2]))]
cost = percentile(costs, 50)
net = [delay - cost for delay in delays]
print(f"runs: {len(delays)}; spawn cost of `bash -c`: median {cost:.3f} ms over {len(costs)} samples")
print(f"raw delay from the due second to the child's start: median {percentile(delays, 50):.3f} ms, "
      f"p99 {percentile(delays, 99):.3f} ms, max {max(delays):.3f} ms")
median, p99 = percentile(net, 50), percentile(net, 99)
print(f"firing delay less spawn cost: median {median:.3f} ms (target <= 1 ms), p99 {p99:.3f} ms (target <= 5 ms)")
sys.exit(0 if median <= 1 and p99 <= 5 else 1)
PY
