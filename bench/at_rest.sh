#!/usr/bin/env bash
# At rest: with 10 tasks (most of them in one named zone), none due during the measurement, no thread of
# tarnwick wakes up (the context-switch counters in /proc/PID/task/*/status stay still) and the resident
# set stays within 5 MB. Then, with one entry due every 5 seconds, the scheduler thread wakes only at
# activation times. With reload on, the watching thread looks at the configuration once a second and
# wakes for nothing else, and every other thread stays still.
# Usage: bench/at_rest.sh [BUILD_DIR] [SECONDS, default 10]

source "$(dirname "$0")/bench_common.sh"
duration=${2:-10}

# Sum of voluntary and involuntary context switches of each thread: "NAME SWITCHES" per line.
switches() {
  for task in /proc/"$pid"/task/*; do
    echo "$(cat "$task/comm") $(awk '/ctxt_switches/ { sum += $2 } END { print sum }' "$task/status")"
  done | sort
}

# measure_at_rest DIR: runs tarnwick in DIR for the duration, after a second to settle; sets $rss and the
# per-thread switches $before and $after.
measure_at_rest() {
  start_waiting "$1"
  sleep 1
  rss=$(awk '/VmRSS/ { print $2 }' /proc/"$pid"/status)
  before=$(switches)
  sleep "$duration"
  after=$(switches)
  stop_waiting
}

mkdir -p "$scratch/idle" "$scratch/timed"
write_config "$scratch/idle" "" "bash" 10 "echo task {n}" "CRON_TZ=Europe/Berlin 0 0 1 1 *" "@every 2h" \
  "CRON_TZ=Europe/Berlin 30 4 * * 1-5"
measure_at_rest "$scratch/idle"
echo "idle, 10 tasks, ${duration} s: RSS ${rss} kB (target <= 5120 kB)"
echo "context switches per thread, before and after:"
join <(echo "$before") <(echo "$after") | awk '{ printf "  %-10s %6d -> %6d\n", $1, $2, $3 }'
status=0
[ "$before" = "$after" ] || { echo "some thread woke up while nothing was due"; status=1; }
[ "$rss" -le 5120 ] || status=1

write_config "$scratch/timed" "s" "bash" 1 "true" "*/5 * * * * *"
start_waiting "$scratch/timed"
sleep 1
before=$(switches | awk '$1 == "scheduler" { print $2 }')
sleep "$duration"
after=$(switches | awk '$1 == "scheduler" { print $2 }')
stop_waiting
echo "one entry every 5 s, ${duration} s: scheduler thread switched $((after - before)) times" \
  "for about $((duration / 5)) activation times"
mkdir -p "$scratch/watched"
write_config "$scratch/watched" "" "bash" 10 "echo task {n}" "CRON_TZ=Europe/Berlin 0 0 1 1 *" "@every 2h"
python3 - "$scratch/watched/config.json" <<'PY'
import json, sys
with open(sys.argv[1]) as source:
    configuration = json.load(source)
configuration["app"]["reload"] = True
with open(sys.argv[1], "w") as out:
    json.dump(configuration, out)
PY
measure_at_rest "$scratch/watched"
reload_switches=$(join <(echo "$before") <(echo "$after") | awk '$1 == "reload" { print $3 - $2 }')
others_before=$(echo "$before" | grep -v '^reload ')
others_after=$(echo "$after" | grep -v '^reload ')
echo "idle with reload on, ${duration} s: RSS ${rss} kB; the watching thread switched ${reload_switches:-?} times" \
  "(target <= $((duration + 1)), one look a second); other threads $([ "$others_before" = "$others_after" ] &&
  echo still || echo "woke up")"
[ -n "$reload_switches" ] && [ "$reload_switches" -le $((duration + 1)) ] || status=1
[ "$others_before" = "$others_after" ] || status=1
[ "$rss" -le 5120 ] || status=1
exit $status
