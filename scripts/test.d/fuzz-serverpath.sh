#!/usr/bin/env bash
# Fuzzes the remote-path parsers for a bounded time (VK_FUZZ_SECONDS, default 30) in the clang build
# beside the main one; seeds are paths of every server style.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
main_build=${VK_BUILD_DIR:-$top/build}
fuzz_build=${VK_FUZZ_BUILD_DIR:-$main_build-fuzz}
seconds=${VK_FUZZ_SECONDS:-30}
jobs=${VK_JOBS:-6}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"

if ! { CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -G Ninja -DVK_FUZZ=ON -DVK_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$fuzz_build" -j "$jobs" --target serverpath_fuzz; } \
  >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  exit 1
fi
i=0
for seed in "/pub/docs" "C:\\Data\\x" "DISK\$USER:[A.B]f.txt" "'USER.PDS(MEM)'" "A.B." "4352 0 3 pub 4 docs" \
  "4097 5 DISK: 3 PUB" "//a//b/../c/" "'USER.'" "\\\\srv\\share"; do
  for t in 0 1 4 8; do
    printf "\\$(printf '%03o' $t)\\001%s" "$seed" >"$work/corpus/seed-$i"
    i=$((i + 1))
  done
done
if ! "$fuzz_build/tests/fuzz/serverpath/serverpath_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"; then
  tail -n 60 "$work/log"
  for f in "$work/artifacts"/*; do
    [ -f "$f" ] && { echo "== $f"; od -c "$f" | head -n 40; }
  done
  exit 1
fi
grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$work/log" || true
echo "fuzz-serverpath: no crash in ${seconds}s"
