#!/usr/bin/env bash
# Builds the SFTP tests (sshd, scripted helper) and the helper programs with ThreadSanitizer in a
# folder of their own and runs them; any data race fails the step.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${VK_BUILD_DIR:-$top/build}/tsan-sftp
cmake -S "$top/tests/tsan/sftp" -B "$out" -G Ninja >/dev/null
cmake --build "$out" -j "${VK_JOBS:-6}"
# ThreadSanitizer needs a fixed address-space layout on kernels with high mmap randomisation.
run=("$out/sftp_tsan_tests" --gtest_brief=1)
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R "${run[@]}")
fi
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "${run[@]}"
