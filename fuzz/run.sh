#!/usr/bin/env bash
# Short fuzz run of the os_tools parsers and of the setup program's picture
# reading (not part of scripts/test.sh):
#   bash fuzz/run.sh [seconds]       # default 60 seconds per target
#   FUZZ_TARGETS=picture_fuzz bash fuzz/run.sh 10   # only the targets named
# Builds each libFuzzer target with clang -fsanitize=fuzzer,address,undefined
# into build/fuzz, runs it for the given time on one core, and prints one line
# per target with its execution count. A crash input is left in
# build/fuzz/artifacts/<target>/ and must become a regression case in
# tests/base/os_tools (tests/pkgsetup/frame for picture_fuzz) before it is
# fixed. Corpora grow in build/fuzz/corpus. picture_fuzz links Debian's
# libpng and libjpeg, which are not instrumented: their copies into our
# buffers are checked, their inner workings are not explored.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=$root/build/fuzz
src=$root/base/os_tools
frame=$root/pkgsetup/frame
mkdir -p "$out"

CXX=${CXX_FUZZ:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
lib_sources=("$src"/parse.cpp "$src"/nstring.cpp "$src"/profile.cpp "$src"/profile_property.cpp
             "$src"/profile_lines.cpp "$src"/gdf.cpp "$src"/inet_socket.cpp)

seed() { # target, name, bytes (printf format)
  mkdir -p "$out/corpus/$1"
  printf "$3" >"$out/corpus/$1/seed-$2"
}
seed gdf_fuzz a '{uid:ABC123;alert:4;esxi:1;}'
seed gdf_fuzz b '{ uid : A\\ B ; alert : 68 ; }'
seed gdf_fuzz c '{uid:ABC\\:1;nest:{uid:zz;};list:[a,b];}'
seed gdf_fuzz d '{a:[,b,{x:1;},[]];b;}'
seed profile_fuzz a '=\n k1 = v 1 \nk2=\nk3\n=x\nk1=again'
seed profile_fuzz b ' \ngw  10.0.0.1\tUG\r\n# c\nx=1 ## y\n'
seed profile_fuzz c ',,a,,b'
seed addr_fuzz a '\000192.168.1.20'
seed addr_fuzz b '\0012001:db8::1'
seed addr_fuzz c '\0030101A8C0'
seed addr_fuzz d '\003192.0.2.33'
# Picture seeds: small PNGs of every colour type and JPEGs, from the test
# writers.
mkdir -p "$out/corpus/picture_fuzz"
if ! { "$CXX" -std=c++17 -O1 -I "$root/tests/pkgsetup/frame" "$root/fuzz/picture_seeds.cpp" \
         "$root/tests/pkgsetup/frame/picture_fixtures.cpp" -lpng16 -ljpeg -lz -o "$out/picture_seeds" &&
       "$out/picture_seeds" "$out/corpus/picture_fuzz"; }; then
  echo "picture_fuzz: seeds could not be made"; status_seeds=1
fi

status=${status_seeds:-0}
summary=()
for target in ${FUZZ_TARGETS:-gdf_fuzz profile_fuzz addr_fuzz picture_fuzz}; do
  bin=$out/$target
  case $target in
    picture_fuzz)
      # The decoders' messages on standard error would drown the log.
      target_flags=(-I "$frame"); sources=("$frame/picture_rows.cpp"); libs=(-lpng16 -ljpeg -lz)
      run_flags=(-close_fd_mask=2) ;;
    *)
      target_flags=(-I "$src"); sources=("${lib_sources[@]}"); libs=(); run_flags=() ;;
  esac
  if ! "$CXX" "${flags[@]}" "${target_flags[@]}" "$root/fuzz/$target.cpp" "${sources[@]}" "${libs[@]}" -o "$bin"; then
    echo "$target: build failed"; status=1; continue
  fi
  mkdir -p "$out/artifacts/$target"
  log=$out/$target.log
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${run_flags[@]}" \
    -artifact_prefix="$out/artifacts/$target/" "$out/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  if [ "$rc" = 0 ]; then
    summary+=("$target: ${runs:-?} executions in ${seconds} s, no finding")
  else
    summary+=("$target: FINDING after ${runs:-?} executions (rc $rc), see $log and $out/artifacts/$target/")
    status=1
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
