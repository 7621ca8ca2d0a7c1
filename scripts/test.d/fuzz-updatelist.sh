#!/usr/bin/env bash
# Fuzzes the update-list reader and the version comparison for a bounded time (VK_FUZZ_SECONDS,
# default 30) in the clang build beside the main one; the corpus starts from a few list shapes.
set -euo pipefail
source "$(dirname "$0")/../fuzz-common.bash"
fuzz_build updatelist_fuzz
hash=$(printf 'x' | sha256sum | cut -c1-64)
printf 'VERSION=4.70\r\nDOWNLOAD=bin/a.dll\r\nUPLOADDES=help\r\n' >"$work/corpus/plain"
printf 'VERSION=4.70\r\nUPDATER SHA256:%s=UpdateVelkorWU\r\nDOWNLOAD SHA256:%s=a/b/c.dll\r\n' "$hash" "$hash" \
  >"$work/corpus/hashed"
printf 'VERSION=\r\nDOWNLOAD=../evil\r\nDOWNLOAD=/abs\r\nVERSION=' >"$work/corpus/refused"
printf '4.60.1 10.0' >"$work/corpus/versions"
fuzz_run tests/fuzz/updatelist/updatelist_fuzz fuzz-updatelist "${VK_FUZZ_SECONDS:-30}" 4096
