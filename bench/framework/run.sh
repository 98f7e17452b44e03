#!/usr/bin/env bash
# Benchmarks of the message framework: idle cost over 30 s and a burst of
# 100,000 loopback datagrams. Builds an optimised copy of the framework into
# build/frame-bench (independent of the CMake trees) and runs both.
#   IDLE_SECONDS=30 BURST=100000 bash bench/framework/run.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$root/build/frame-bench
mkdir -p "$out"
g++ -std=c++17 -O2 -Wall -Wextra -fno-exceptions \
  -I"$root/base/app_frame" -I"$root/base/app_frame/linux" -I"$root/base/os_linux" \
  "$root/bench/framework/framework_bench.cpp" \
  "$root"/base/app_frame/fmessage.cpp "$root"/base/app_frame/fmessage_timer.cpp \
  "$root"/base/app_frame/fmessage_socket.cpp "$root"/base/app_frame/linux/fmessage_signal.cpp \
  "$root"/base/os_linux/os_time.cpp "$root"/base/os_linux/os_signal.cpp \
  -pthread -o "$out/framework_bench"
status=0
"$out/framework_bench" burst "${BURST:-100000}" || status=1
"$out/framework_bench" idle "${IDLE_SECONDS:-30}" || status=1
"$out/framework_bench" baseline "${IDLE_SECONDS:-30}"
exit $status
