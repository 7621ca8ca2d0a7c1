#!/usr/bin/env bash
# Builds the unit and headless integration tests with AddressSanitizer and leak detection in a folder
# of their own and runs them; a memory error or a leak fails the step.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${VK_BUILD_DIR:-$top/build}/asan
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$top" -B "$out" -G Ninja -DVK_TSAN=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" "${launcher[@]}" >/dev/null
cmake --build "$out" -j "${VK_JOBS:-6}" --target headless_tests
cd "$out"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=66:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$top/tests/asan/lsan.supp:print_suppressions=0"
ctest -L '^(unit|integration)$' -j "${VK_JOBS:-6}" --timeout 600 --output-on-failure
