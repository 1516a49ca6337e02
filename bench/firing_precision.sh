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
python3 - "$binary" "$scratch" "$duration" <<'PY'
import json, math, os, re, shutil, subprocess, sys, time
from decimal import Decimal

binary, directory, duration = sys.argv[1], sys.argv[2], float(sys.argv[3])
bash = shutil.which("bash")

def spawn_cost():
    """Milliseconds from just before posix_spawn to the child shell's own clock reading."""
    read_end, write_end = os.pipe()
    before = Decimal(repr(time.time()))
    pid = os.posix_spawn(bash, ["bash", "-c", "echo $EPOCHREALTIME"], os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1)])
    os.close(write_end)
    with os.fdopen(read_end) as output:
        started = Decimal(output.read().strip())
    os.waitpid(pid, 0)
    return float(started - before) * 1000

def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]

program = subprocess.Popen([binary], cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
costs = []
end = time.time() + duration
while time.time() < end:
    now = time.time()
    time.sleep((math.floor(now) + 1.5 - now) % 1.0)  # to the middle of a second, away from activation times
    costs.append(spawn_cost())
program.communicate(b"\n")

delays = []
for name in sorted(os.listdir(directory + "/logs")):
    if name == "tarnwick.log":
        continue
    for line in open(f"{directory}/logs/{name}", encoding="utf-8"):
        started = Decimal(re.search(r"输出： (\d+\.\d+)\n$", json.loads(line)["msg"]).group(1))
        delays.append(float(started - math.floor(started)) * 1000)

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
