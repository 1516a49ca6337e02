#!/usr/bin/env bash
# Firing precision: a `* * * * * *` entry in the seconds model runs `echo $EPOCHREALTIME`, so each run's log
# record holds the moment its shell started; the delay of a run is that moment minus its due second.
# The spawn cost of the same command (posix_spawn of `bash -c 'echo $EPOCHREALTIME'` up to the child's own
# reading, the way tarnwick starts it) is sampled in the same run, halfway between activation times, and
# its median is taken off every delay.
# Targets: median <= 1 ms and p99 <= 5 ms after the spawn cost is taken off.
# Usage: bench/firing_precision.sh [BUILD_DIR] [SECONDS, default 60]

source "$(dirname "$0")/bench_common.sh"
duration=${2:-60}

write_config "$scratch" "s" "bash" 1 'echo $EPOCHREALTIME' "* * * * * *"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$binary" "$scratch" "$duration" <<'PY'
import subprocess, sys
from firing_delay import percentile, run_delays, spawn_costs

binary, directory, duration = sys.argv[1], sys.argv[2], float(sys.argv[3])

program = subprocess.Popen([binary], cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
costs = spawn_costs(duration)
program.communicate(b"\n")
delays = run_delays(directory)

cost = percentile(costs, 50)
net = [delay - cost for delay in delays]
median, p99 = percentile(net, 50), percentile(net, 99)
print(f"runs: {len(delays)}; spawn cost: median {cost:.3f} ms, p99 {percentile(costs, 99):.3f} ms "
      f"over {len(costs)} samples")
print(f"raw delay from the due second to the child's start: median {percentile(delays, 50):.3f} ms, "
      f"p99 {percentile(delays, 99):.3f} ms, max {max(delays):.3f} ms")
print(f"firing delay less spawn cost: median {median:.3f} ms (target <= 1 ms), p99 {p99:.3f} ms (target <= 5 ms)")
sys.exit(0 if median <= 1 and p99 <= 5 else 1)
PY
