#!/usr/bin/env bash
# Agent benchmark, one command:  bash bench/agent/run.sh [ALERTS] [JUNK]
# Builds powerwatch (release tree BUILD_DIR, default build/native) and the
# benchmark, then measures alert-to-script latency, the idle agent's CPU and
# memory, and a matching alert behind JUNK junk datagrams. Never runs the
# real shutdown: the agent runs in a temporary directory with stand-ins.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build/native}
cd "$root"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target powerwatch >/dev/null
mkdir -p "$build/bench"
g++ -std=c++17 -O2 -Wall -Wextra -I tests/powerwatch bench/agent/agent_bench.cpp tests/powerwatch/agent_harness.cpp \
  -o "$build/bench/agent_bench"
"$build/bench/agent_bench" "$build/powerwatch/source/powerwatch" "$@"
