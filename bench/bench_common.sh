# Shared by the whole-process benchmark scripts: finds the binary, makes a scratch folder, writes configs.
# Source it; it expects the build directory as $1 (default: build).

set -euo pipefail

build_dir=$(cd "${1:-build}" && pwd)
binary="$build_dir/tarnwick"
if [ ! -x "$binary" ]; then
  echo "error: $binary not found; build the project first" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# write_config DIR MODEL EXEC_MODE COUNT COMMAND EXPRESSION...
# COUNT definitions of COMMAND, the expressions taken in turn from the list.
write_config() {
  python3 - "$@" <<'PY'
import json, sys
directory, model, exec_mode, count, command = sys.argv[1:6]
expressions = sys.argv[6:]
definitions = [{"Cmd": command.replace("{n}", str(i)), "Crontab": expressions[i % len(expressions)]}
               for i in range(int(count))]
app = {"model": model, "exec_mode": exec_mode, "crontab_cmd": definitions}
with open(directory + "/config.json", "w") as out:
    json.dump({"app": app}, out, ensure_ascii=False)
PY
}

# start_waiting DIR: starts tarnwick in DIR with its standard input on a FIFO held open by descriptor 9,
# so that it waits; sets $pid. stop_waiting ends it as a user would, with a line, and waits for it.
start_waiting() {
  mkfifo "$1/input"
  (cd "$1" && exec "$binary" <input >/dev/null) &
  pid=$!
  exec 9>"$1/input"
}
stop_waiting() {
  echo >&9
  exec 9>&-
  wait "$pid"
}
