#!/usr/bin/env bash
# tarnwick-calendar listing 200,000 activation times of "*/5 * * * *" into /dev/null, in UTC and in a zone
# with daylight saving; hyperfine times the whole process, and a listing of none gives the start-up cost
# to take off. The figure per printed line covers the search, the text and the output.
# Target: median <= 150 ns per printed activation time, start-up taken off, in each zone.
# Usage: bench/calendar.sh [BUILD_DIR]

source "$(dirname "$0")/bench_common.sh"

calendar="$build_dir/tarnwick-calendar"
count=200000
for zone in UTC Europe/Berlin; do
  for listed in 0 "$count"; do
    TZ=$zone hyperfine -N --warmup 3 --min-runs 30 --style none --output null \
        --export-json "$scratch/${zone//\//_}-$listed.json" \
        "$calendar --from '2025-01-01 00:00:00' --count $listed '*/5 * * * *'" >/dev/null
  done
done
python3 - "$scratch" "$count" <<'PY'
import json, sys
scratch, count = sys.argv[1], int(sys.argv[2])
status = 0
for zone in ("UTC", "Europe_Berlin"):
    median = {listed: json.load(open(f"{scratch}/{zone}-{listed}.json"))["results"][0]["median"]
              for listed in (0, count)}
    per_line = (median[count] - median[0]) / count * 1e9
    print(f"{zone}: {count} lines median {median[count] * 1000:.1f} ms, none {median[0] * 1000:.1f} ms, "
          f"{per_line:.0f} ns per printed activation time (target <= 150 ns)")
    status |= per_line > 150
sys.exit(status)
PY
