#!/usr/bin/env bash
# Agent benchmark, one command:  bash bench/agent/run.sh [ALERTS] [JUNK]
# Builds powerwatch (release tree BUILD_DIR, default build/native), the
# benchmark and its compiled stand-in for shutdown.sh, then measures the
# alert-to-exec latency of ./shutdown.sh (the agent's own latency) and the
# alert-to-first-line latency of a bash ./shutdown.sh (which adds bash's
# start-up), the idle agent's CPU and memory, and a matching alert behind
# JUNK junk datagrams. Never runs the real shutdown: the agent runs in a
# temporary directory with stand-ins.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build/native}
cd "$root"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target powerwatch >/dev/null
mkdir -p "$build/bench"
g++ -std=c++17 -O2 -Wall -Wextra -I tests/powerwatch bench/agent/agent_bench.cpp tests/powerwatch/agent_harness.cpp \
  -o "$build/bench/agent_bench"
# Static, so that no loader runs between the execve and the stamp; where the
# C library has no static form, a dynamic one (its loader then counts too).
g++ -std=c++17 -O2 -Wall -Wextra -static bench/agent/exec_stamp.cpp -o "$build/bench/exec_stamp" 2>/dev/null ||
  g++ -std=c++17 -O2 -Wall -Wextra bench/agent/exec_stamp.cpp -o "$build/bench/exec_stamp"
"$build/bench/agent_bench" "$build/powerwatch/source/powerwatch" "$build/bench/exec_stamp" "$@"
