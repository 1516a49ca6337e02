#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# What the cluster costs a machine, against a three-member etcd of its own on loopback (data in the scratch
# folder, its members ended by their process ids):
# - firing delay: two tarnwicks run side by side for the same seconds, one without and one with app.cluster,
#   each with a `* * * * * *` entry in the seconds model that runs `echo $EPOCHREALTIME` (the method of
#   firing_precision.sh: a run's delay is the moment its shell started minus its due second, less the
#   median spawn cost sampled meanwhile). Targets: the cluster adds <= 3 ms at the median, <= 10 ms at p99.
# - memory: the resident set of the two at the end of those seconds. Target: the cluster adds <= 2048 kB.
# - quiet between activations: a tarnwick with one `@every 20s` entry; the gRPC requests that all members
#   began (grpc_server_started_total: the JSON gateway goes through gRPC) are counted over a window between
#   two activations, after the start-up's. Target: 0. A window across the next activation must count its
#   claim, or the count proves nothing.
# Usage: bench/cluster.sh [BUILD_DIR] [SECONDS, default 60]

# shellcheck source=bench_common.sh
source "$(dirname "$0")/bench_common.sh"
duration=${2:-60}

etcd_pids=()
stop_etcd() {
  for etcd_pid in "${etcd_pids[@]}"; do
    kill -KILL "$etcd_pid" 2>/dev/null || true
    wait "$etcd_pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_etcd EXIT

# Free loopback ports, two per member (client and peer), all held open until all are picked.
read -r -a ports <<<"$(python3 - <<'PY'
import socket
held = [socket.socket() for _ in range(6)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
)"
client_urls=() initial_cluster=""
for member in 0 1 2; do
  client_urls+=("http://127.0.0.1:${ports[$((2 * member))]}")
  initial_cluster+="${initial_cluster:+,}m$member=http://127.0.0.1:${ports[$((2 * member + 1))]}"
done
mkdir -p "$scratch/etcd"
for member in 0 1 2; do
  peer_url="http://127.0.0.1:${ports[$((2 * member + 1))]}"
  etcd --name "m$member" --data-dir "$scratch/etcd/m$member" \
    --listen-client-urls "${client_urls[$member]}" --advertise-client-urls "${client_urls[$member]}" \
    --listen-peer-urls "$peer_url" --initial-advertise-peer-urls "$peer_url" \
    --initial-cluster "$initial_cluster" --initial-cluster-token tarnwick-bench \
    >"$scratch/etcd/m$member.log" 2>&1 </dev/null &
  etcd_pids+=($!)
done
# A read answers once the members have elected a leader.
for url in "${client_urls[@]}"; do
  for _ in $(seq 100); do
    curl -sf -m 1 -X POST "$url/v3/kv/range" -d '{"key":"AA=="}' >/dev/null && break
    sleep 0.2
  done
  curl -sf -m 1 -X POST "$url/v3/kv/range" -d '{"key":"AA=="}' >/dev/null ||
    { echo "error: etcd at $url did not answer; its log:" >&2; cat "$scratch/etcd/"*.log >&2; exit 1; }
done

# with_cluster DIR NAME: adds app.cluster, with the members' URLs and NAME, to DIR's configuration.
with_cluster() {
  python3 - "$1/config.json" "$2" "${client_urls[@]}" <<'PY'
import json, sys
path, name, urls = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(path) as source:
    configuration = json.load(source)
configuration["app"]["cluster"] = {"etcd": urls, "name": name}
with open(path, "w") as out:
    json.dump(configuration, out, ensure_ascii=False)
PY
}

mkdir -p "$scratch/alone" "$scratch/clustered" "$scratch/quiet"
for folder in alone clustered; do
  # shellcheck disable=SC2016 # the command's own shell expands it
  write_config "$scratch/$folder" "s" "bash" 1 'echo $EPOCHREALTIME' "* * * * * *"
done
with_cluster "$scratch/clustered" "firing"
write_config "$scratch/quiet" "s" "bash" 1 "true" "@every 20s"
with_cluster "$scratch/quiet" "quiet"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$binary" "$scratch" "$duration" "${client_urls[@]}" <<'PY'
import json, math, os, subprocess, sys, time, urllib.request
from firing_delay import percentile, run_delays, spawn_costs

binary, scratch, duration, urls = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]

def memory(pid):
    """VmRSS, VmHWM and RssAnon (the part no other process can share) of the process, in kB."""
    fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
    return tuple(int(fields[name].split()[0]) for name in ("VmRSS", "VmHWM", "RssAnon"))

def delays(directory):
    """The delays of the runs the log records; a warning or an error is shown, as it may be a failed claim."""
    def show(record):
        if record["level"] != "info":
            print(f"{os.path.basename(directory)}: {record['level']}: {record['msg'].strip()}")
    return run_delays(directory, show)

def start_record(directory):
    """tarnwick's own record of reaching the cluster, or of failing to."""
    for line in open(f"{directory}/logs/tarnwick.log", encoding="utf-8"):
        if "cluster " in json.loads(line)["msg"]:
            return json.loads(line)["msg"]
    return "(no record of the cluster)"

def grpc_started():
    """The gRPC requests begun at all members so far."""
    total = 0
    for url in urls:
        with urllib.request.urlopen(url + "/metrics", timeout=5) as answer:
            for line in answer.read().decode().splitlines():
                if line.startswith("grpc_server_started_total{"):
                    total += int(float(line.rsplit(" ", 1)[1]))
    return total

def sleep_until(moment):
    time.sleep(max(0.0, moment - time.time()))

status = 0

# Firing delay and memory, the two side by side.
programs = {folder: subprocess.Popen([binary], cwd=f"{scratch}/{folder}", stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL) for folder in ("alone", "clustered")}
costs = spawn_costs(duration)
resident = {folder: memory(program.pid) for folder, program in programs.items()}
for program in programs.values():
    program.communicate(b"\n")

cost = percentile(costs, 50)
print(f"etcd: 3 members on loopback; {start_record(scratch + '/clustered')}")
print(f"spawn cost: median {cost:.3f} ms, p99 {percentile(costs, 99):.3f} ms over {len(costs)} samples")
figures, runs = {}, {folder: delays(f"{scratch}/{folder}") for folder in programs}
for folder, title in (("alone", "without cluster"), ("clustered", "with cluster   ")):
    net = [delay - cost for delay in runs[folder]]
    figures[folder] = (percentile(net, 50), percentile(net, 99))
    print(f"firing delay less spawn cost, {title}: p50 {figures[folder][0]:.3f} ms, "
          f"p99 {figures[folder][1]:.3f} ms, max {max(net):.3f} ms over {len(net)} runs")
added_p50 = figures["clustered"][0] - figures["alone"][0]
added_p99 = figures["clustered"][1] - figures["alone"][1]
print(f"added by the cluster: p50 {added_p50:+.3f} ms (target <= 3 ms), p99 {added_p99:+.3f} ms (target <= 10 ms)")
if len(runs["clustered"]) < len(runs["alone"]) - 1:
    print("the clustered tarnwick ran fewer activations: some claims failed")
    status = 1
if added_p50 > 3 or added_p99 > 10:
    status = 1
extra = resident["clustered"][0] - resident["alone"][0]
print(f"RSS without cluster {resident['alone'][0]} kB (peak {resident['alone'][1]} kB), with cluster "
      f"{resident['clustered'][0]} kB (peak {resident['clustered'][1]} kB): {extra:+d} kB (target <= 2048 kB); "
      f"of it anonymous {resident['clustered'][2] - resident['alone'][2]:+d} kB, the rest pages of shared libraries")
if extra > 2048:
    status = 1

# Requests between activations: a window from 2 s after one activation of `@every 20s` to 1 s before the
# next, then one across the next.
baseline = grpc_started()
program = subprocess.Popen([binary], cwd=f"{scratch}/quiet", stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
time.sleep(1)
started_up = grpc_started()
activation = (math.floor(time.time()) // 20 + 1) * 20
sleep_until(activation + 2)
before = grpc_started()
sleep_until(activation + 19)
after = grpc_started()
sleep_until(activation + 22)
across = grpc_started()
program.communicate(b"\n")
print(f"requests, @every 20s: {started_up - baseline} at the start, {after - before} in the 17 s between two "
      f"activations (target 0), {across - after} across the next activation (its claim: at least 1)")
if after != before or across == after:
    status = 1
sys.exit(status)
PY
