#!/usr/bin/env bash
# Agent demo: runs the real powerwatch in a temporary directory with a
# stand-in `shutdown` first on PATH (it only records its arguments), checks
# its config.inf, fires drill alerts at it over loopback with pw-alert, shows
# the halt it would have done, lets the supervisor replace a killed worker,
# runs the sample ESXi shutdown.sh under DRY_RUN=1 (it only prints what it
# would do; stand-ins for poweroff and logger are first on PATH as well),
# and stops it. The host's real `shutdown` and `poweroff` are never reached.
#
# This is also the way to test an agent without halting the host: a test
# instance in its own network namespace, never a second agent beside a
# running service (that service would take the drill and halt the host).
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
# The sample shutdown.sh runs nothing under DRY_RUN=1; these stand-ins make
# sure of it even so.
printf '#!/bin/sh\necho "stand-in poweroff: would power the host off" >> "%s/halts.txt"\n' "$dir" >"$dir/bin/poweroff"
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/logger"
chmod +x "$dir/bin/shutdown" "$dir/bin/poweroff" "$dir/bin/logger"
cp "$POWERWATCH" "$dir/powerwatch"
cp "$root/powerwatch/shutdown.sh" "$dir/shutdown.sh"
chmod +x "$dir/shutdown.sh"
cat >"$dir/config.inf" <<'CONF'
[ups]
uid=DEMO-UPS-1
time=2
allow=127.0.0.1
[]
CONF

echo "== agent demo in $dir ($where)"
echo "-- config.inf:"; sed 's/^/   /' "$dir/config.inf"
echo "-- powerwatch --check (exit 0: a matching alert would halt this host):"
"$dir/powerwatch" --check | sed 's/^/   /'
# DRY_RUN=1 reaches ./shutdown.sh through the agent's environment.
# Its PATH: the stand-ins first, then no directory that holds a real
# `shutdown` or `poweroff`, so even a stand-in gone missing cannot halt.
agent_path=$dir/bin
IFS=: read -ra entries <<<"$PATH"
for entry in "${entries[@]}"; do
  [ -n "$entry" ] && [ ! -e "$entry/shutdown" ] && [ ! -e "$entry/poweroff" ] && agent_path+=":$entry"
done
PATH="$agent_path" DRY_RUN=1 "$dir/powerwatch" >"$dir/journal.txt" 2>&1 &
agent=$!
wait_until 30 port_bound || { echo "demo-agent: the agent did not start listening" >&2; exit 1; }
echo "-- agent running: supervisor pid $agent, listening on UDP 9601; its standard error says:"
sed 's/^/   /' "$dir/journal.txt"

echo "-- an alert for another device (ignored):"
"$PW_ALERT" --uid OTHER-UPS --code 68 | sed 's/^/   /'
echo "-- a drill alert for this device, code 68 (halt after time=2 seconds):"
"$PW_ALERT" --uid DEMO-UPS-1@drill --code 68 | sed 's/^/   /'
wait_until 30 test -s "$dir/halts.txt" || { echo "demo-agent: no halt was recorded" >&2; exit 1; }
echo "-- the agent would have halted the host with:"
sed 's/^/   /' "$dir/halts.txt"

worker=$(pgrep -P "$agent" | head -n 1)
echo "-- the worker (pid $worker) is killed; the supervisor starts a new one with a clear latch:"
kill -KILL "$worker"
wait_until 30 sh -c "[ -s '$dir/log.txt' ] && pgrep -P $agent >/dev/null" || { echo "demo-agent: no new worker" >&2; exit 1; }
wait_until 30 port_bound || { echo "demo-agent: the new worker did not listen" >&2; exit 1; }
sed 's/^/   log.txt: /' "$dir/log.txt"
echo "-- an ESXi drill (esxi:1): the sample ./shutdown.sh runs at once, under DRY_RUN=1 it only prints:"
: >"$dir/halts.txt"
"$PW_ALERT" --uid DEMO-UPS-1@drill --code 68 --esxi 1 | sed 's/^/   /'
wait_until 30 grep -q 'shutdown.sh ended' "$dir/journal.txt" || { echo "demo-agent: shutdown.sh did not run" >&2; exit 1; }
grep -v '^powerwatch:' "$dir/journal.txt" | sed 's/^/   /' || true
[ ! -s "$dir/halts.txt" ] || { echo "demo-agent: DRY_RUN was not honoured" >&2; exit 1; }
echo "-- the agent's standard error (the journal under systemd):"
grep '^powerwatch:' "$dir/journal.txt" | sed 's/^/   /'

kill -TERM "$agent"
wait "$agent" && status=0 || status=$?
agent=""
echo "-- agent stopped with SIGTERM (exit status $status); log.txt lines: $(cat "$dir/log.txt" 2>/dev/null | wc -l)"
echo "== agent demo done"
