"""The firing delay's measurement, shared by the whole-process benchmarks that time it.

A `* * * * * *` entry in the seconds model runs `echo $EPOCHREALTIME`, so each run's log record holds the
moment its shell started; the delay of a run is that moment minus its due second. The spawn cost of the
same command (posix_spawn of `bash -c 'echo $EPOCHREALTIME'` up to the child's own reading, the way tarnwick
starts it) is sampled halfway between activation times, so that its median can be taken off every delay.
"""
import json, math, os, re, shutil, time
from decimal import Decimal

BASH = shutil.which("bash")


def spawn_cost():
    """Milliseconds from just before posix_spawn to the child shell's own clock reading."""
    read_end, write_end = os.pipe()
    before = Decimal(repr(time.time()))
    pid = os.posix_spawn(BASH, ["bash", "-c", "echo $EPOCHREALTIME"], os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1)])
    os.close(write_end)
    with os.fdopen(read_end) as output:
        started = Decimal(output.read().strip())
    os.waitpid(pid, 0)
    return float(started - before) * 1000


def spawn_costs(duration):
    """Spawn costs sampled in the middle of each second for `duration` seconds."""
    costs = []
    end = time.time() + duration
    while time.time() < end:
        now = time.time()
        time.sleep((math.floor(now) + 1.5 - now) % 1.0)  # away from activation times
        costs.append(spawn_cost())
    return costs


def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]


def run_delays(directory, other_record=None):
    """The delays in milliseconds of the runs that DIRECTORY's daily logs record; every other record is
    handed to `other_record`, when given."""
    found = []
    for name in sorted(os.listdir(directory + "/logs")):
        if name == "tarnwick.log":
            continue
        for line in open(f"{directory}/logs/{name}", encoding="utf-8"):
            record = json.loads(line)
            output = re.search(r"输出： (\d+\.\d+)\n$", record["msg"])
            if output is None:
                if other_record is not None:
                    other_record(record)
                continue
            started = Decimal(output.group(1))
            found.append(float(started - math.floor(started)) * 1000)
    return found
