#!/usr/bin/env bash
# Fuzzes the library-service reply parsers and the item table for a bounded time (VK_FUZZ_SECONDS,
# default 30) in the clang build beside the main one; seeds are one empty packet of every reply code.
set -euo pipefail
source "$(dirname "$0")/../fuzz-common.bash"
fuzz_build libraryreplies_fuzz
for i in $(seq 0 13); do printf "\\$(printf '%03o' "$i")" >"$work/corpus/seed-$i"; done
fuzz_run tests/fuzz/libraryreplies/libraryreplies_fuzz fuzz-libraryreplies "${VK_FUZZ_SECONDS:-30}" 2048
