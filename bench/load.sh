#!/usr/bin/env bash
# Load: 500 entries of `* * * * * *` in the seconds model, each running `echo $EPOCHREALTIME`, for a minute.
# Every run started at or before the last whole second well before the end must be in the log, 500 for each
# activation time, and every log line must be a complete record.
# Usage: bench/load.sh [BUILD_DIR] [SECONDS, default 60]

source "$(dirname "$0")/bench_common.sh"
duration=${2:-60}
entries=500

write_config "$scratch" "s" "bash" "$entries" 'echo $EPOCHREALTIME' "* * * * * *"
start_waiting "$scratch"
started=$EPOCHREALTIME
sleep "$duration"
stopped=$EPOCHREALTIME
stop_waiting

cat "$scratch"/logs/tarnwick-*.log >"$scratch/records"
python3 - "$scratch/records" "$entries" "$started" "$stopped" <<'PY'
import collections, json, math, re, sys
from decimal import Decimal

path, entries, started, stopped = sys.argv[1], int(sys.argv[2]), Decimal(sys.argv[3]), Decimal(sys.argv[4])
runs, broken, errors = [], 0, 0
with open(path, "rb") as records:
    for raw in records:
        try:
            record = json.loads(raw)
            assert raw.endswith(b"\n") and list(record) == ["level", "msg", "time"]
        except Exception:
            broken += 1
            continue
        if record["level"] != "info":
            errors += 1
            continue
        runs.append(Decimal(re.search(r"输出： (\d+\.\d+)\n$", record["msg"]).group(1)))

# Activation times are the whole seconds after the start; a run counts for the second in which it started.
first, last = math.floor(started) + 1, math.floor(stopped) - 2
per_second = collections.Counter(math.floor(run) for run in runs)
window = range(first, last + 1)
counted = sum(per_second[second] for second in window)
expected = entries * len(window)
delays = sorted(float(run - math.floor(run)) * 1000 for run in runs)
print(f"records: {len(runs)} runs, {errors} error records, {broken} incomplete or malformed lines")
print(f"activation times {first}..{last}: {counted} runs of {expected} expected; "
      f"per second min {min(per_second[s] for s in window)}, max {max(per_second[s] for s in window)}")
print(f"start delay within its second: median {delays[len(delays) // 2]:.1f} ms, max {delays[-1]:.1f} ms")
sys.exit(0 if broken == 0 and errors == 0 and counted == expected else 1)
PY
