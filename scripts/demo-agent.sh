#!/usr/bin/env bash
# Agent demo: runs the real powerwatch in a temporary directory with a
# stand-in `shutdown` first on PATH (it only records its arguments), fires a
# drill alert at it over loopback with pw-alert, shows the halt it would have
# done, and stops it. The host's real `shutdown` is never reached.
#
# Uses dist/powerwatch and dist/pw-alert (override with POWERWATCH=, PW_ALERT=).
# Runs in a private network namespace when the machine allows one, so the
# agent's fixed port 9601 cannot clash with anything else on the host.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
POWERWATCH=${POWERWATCH:-$root/dist/powerwatch}
PW_ALERT=${PW_ALERT:-$root/dist/pw-alert}

for f in "$POWERWATCH" "$PW_ALERT"; do
  [ -x "$f" ] || { echo "demo-agent: $f is missing; build it first (cmake --build build/native)" >&2; exit 1; }
done

if [ -z "${PW_DEMO_NETNS:-}" ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n env PW_DEMO_NETNS=1 POWERWATCH="$POWERWATCH" PW_ALERT="$PW_ALERT" bash "$0" "$@"
fi
if [ "${PW_DEMO_NETNS:-}" = 1 ]; then
  ip link set lo up
  where="a private network namespace"
else
  where="the host's loopback"
fi

port_bound() { grep -q '^ *[0-9]*: [0-9A-F]*:2581 ' /proc/net/udp; }
wait_until() { # seconds, command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
if port_bound; then
  echo "demo-agent: UDP port 9601 is already in use here; stop that agent first" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/powerwatch-demo.XXXXXX")
agent=""
cleanup() {
  if [ -n "$agent" ] && kill -0 "$agent" 2>/dev/null; then kill -TERM "$agent"; wait "$agent" || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir "$dir/bin"
cat >"$dir/bin/shutdown" <<STANDIN
#!/bin/sh
# Stand-in for the real shutdown: records the call and halts nothing.
echo "shutdown \$*" >> "$dir/halts.txt"
STANDIN
chmod +x "$dir/bin/shutdown"
cp "$POWERWATCH" "$dir/powerwatch"
cat >"$dir/config.inf" <<'CONF'
[ups]
uid=DEMO-UPS-1
time=2
allow=127.0.0.1
[]
CONF

echo "== agent demo in $dir ($where)"
echo "-- config.inf:"; sed 's/^/   /' "$dir/config.inf"
PATH="$dir/bin:$PATH" "$dir/powerwatch" &
agent=$!
wait_until 30 port_bound || { echo "demo-agent: the agent did not start listening" >&2; exit 1; }
echo "-- agent running: supervisor pid $agent, listening on UDP 9601"

echo "-- an alert for another device (ignored):"
"$PW_ALERT" --uid OTHER-UPS --code 68 | sed 's/^/   /'
echo "-- a drill alert for this device, code 68 (halt after time=2 seconds):"
"$PW_ALERT" --uid DEMO-UPS-1@drill --code 68 | sed 's/^/   /'
wait_until 30 test -s "$dir/halts.txt" || { echo "demo-agent: no halt was recorded" >&2; exit 1; }
echo "-- the agent would have halted the host with:"
sed 's/^/   /' "$dir/halts.txt"

kill -TERM "$agent"
wait "$agent" && status=0 || status=$?
agent=""
echo "-- agent stopped with SIGTERM (exit status $status); log.txt lines: $(cat "$dir/log.txt" 2>/dev/null | wc -l)"
echo "== agent demo done"
