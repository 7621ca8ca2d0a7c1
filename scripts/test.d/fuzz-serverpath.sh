#!/usr/bin/env bash
# Fuzzes the remote-path parsers for a bounded time (VK_FUZZ_SECONDS, default 30) in the clang build
# beside the main one; seeds are paths of every server style.
set -euo pipefail
source "$(dirname "$0")/../fuzz-common.bash"
fuzz_build serverpath_fuzz
i=0
for seed in "/pub/docs" "C:\\Data\\x" "DISK\$USER:[A.B]f.txt" "'USER.PDS(MEM)'" "A.B." "4352 0 3 pub 4 docs" \
  "4097 5 DISK: 3 PUB" "//a//b/../c/" "'USER.'" "\\\\srv\\share"; do
  for t in 0 1 4 8; do
    printf "\\$(printf '%03o' $t)\\001%s" "$seed" >"$work/corpus/seed-$i"
    i=$((i + 1))
  done
done
fuzz_run tests/fuzz/serverpath/serverpath_fuzz fuzz-serverpath "${VK_FUZZ_SECONDS:-30}" 4096
