#!/usr/bin/env bash
# Load: 500 entries in the seconds model, all due at every second of one minute (or of its first SECONDS
# seconds), each running `echo $EPOCHREALTIME` through bash. After the last activation time the program is
# left running until its log stops growing, then ended with a line. Every run must be in the log (500 for
# each activation time, none lost) and every log line must be a complete record. Also reported: how late
# runs started, tarnwick's own CPU time (children excluded), its peak resident set and thread count.
# Usage: bench/load.sh [BUILD_DIR] [SECONDS, 1..60, default 60]
# ENTRIES=N changes the number of entries (default 500).
# With LOAD_SHELL=/path/to/a/shell the runs use that shell under the name bash (e.g. LOAD_SHELL=/bin/dash),
# to tell tarnwick's own capacity apart from the cost of starting bash 500 times a second.

source "$(dirname "$0")/bench_common.sh"

python3 - "$binary" "$scratch" "${2:-60}" <<'PY'
import json, math, os, re, subprocess, sys, time
from decimal import Decimal

binary, directory, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
entries = int(os.environ.get("ENTRIES", "500"))

# The activation times: seconds 0..seconds-1 of the next minute that is at least 3 seconds away.
first = (math.floor(time.time()) + 3 + 59) // 60 * 60
minute = time.localtime(first)
expression = f"0-{seconds - 1} {minute.tm_min} {minute.tm_hour} {minute.tm_mday} {minute.tm_mon} *"
definitions = [{"Cmd": "echo $EPOCHREALTIME", "Crontab": expression} for _ in range(entries)]
with open(directory + "/config.json", "w") as config:
    json.dump({"app": {"model": "s", "exec_mode": "bash", "crontab_cmd": definitions}}, config)

environment = dict(os.environ)
if os.environ.get("LOAD_SHELL"):
    os.mkdir(directory + "/shell")
    os.symlink(os.environ["LOAD_SHELL"], directory + "/shell/bash")
    environment["PATH"] = directory + "/shell:" + environment["PATH"]
program = subprocess.Popen([binary], cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           env=environment)

def log_size():
    logs = directory + "/logs"
    if not os.path.isdir(logs):
        return 0
    return sum(os.path.getsize(f"{logs}/{name}") for name in os.listdir(logs) if name != "tarnwick.log")

peak_threads = 0
def sample():
    global peak_threads
    with open(f"/proc/{program.pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                peak_threads = max(peak_threads, int(line.split()[1]))

while time.time() < first + seconds + 1:
    sample()
    time.sleep(0.05)
size, quiet_since = log_size(), time.time()
while time.time() - quiet_since < 2:  # wait for the runs still in progress to finish
    sample()
    time.sleep(0.1)
    if log_size() != size:
        size, quiet_since = log_size(), time.time()
with open(f"/proc/{program.pid}/stat") as stat:
    fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
with open(f"/proc/{program.pid}/status") as status:
    peak_rss = next(line.split()[1] for line in status if line.startswith("VmHWM:"))
program.communicate(b"\n")

runs, broken, errors = [], 0, 0
for name in sorted(os.listdir(directory + "/logs")):
    if name == "tarnwick.log":
        continue
    with open(f"{directory}/logs/{name}", "rb") as records:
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
            started = re.search(r"输出： (\d+\.\d+)\n$", record["msg"])
            runs.append(Decimal(started.group(1)) if started else None)  # a shell without EPOCHREALTIME

expected = entries * seconds
# A run belongs to the latest activation time at or before its start; its delay is counted from there.
late = sorted(float(run - min(math.floor(run), first + seconds - 1)) * 1000 for run in runs if run) or [0.0]
print(f"{entries} entries x {seconds} activation times: {len(runs)} runs logged of {expected} expected; "
      f"{errors} error records; {broken} incomplete or malformed lines")
print(f"start delay after the activation time: median {late[len(late) // 2]:.1f} ms, "
      f"p99 {late[math.ceil(0.99 * len(late)) - 1]:.1f} ms, max {late[-1]:.1f} ms")
print(f"tarnwick itself: {cpu:.2f} s CPU ({1000 * cpu / max(1, len(runs)):.3f} ms a run), "
      f"peak RSS {peak_rss} kB, peak threads {peak_threads}")
sys.exit(0 if len(runs) == expected and broken == 0 and errors == 0 else 1)
PY
