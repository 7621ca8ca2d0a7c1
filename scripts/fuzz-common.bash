# Shared by the fuzz steps in scripts/test.d: builds one libFuzzer target in the clang build beside the
# main one and runs it for a bounded time on a corpus. Source it, then call fuzz_build and fuzz_run.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
main_build=${VK_BUILD_DIR:-$top/build}
fuzz_build=${VK_FUZZ_BUILD_DIR:-$main_build-fuzz}
jobs=${VK_JOBS:-6}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"

# fuzz_build TARGET
fuzz_build() {
  if ! { CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -G Ninja -DVK_FUZZ=ON -DVK_WERROR=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$fuzz_build" -j "$jobs" --target "$1"; } \
    >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    exit 1
  fi
}

# fuzz_run BINARY (below the fuzz build) NAME SECONDS MAX_LEN: runs on $work/corpus, shows any crash input.
# The seed is fixed (VK_FUZZ_SEED to change it), so a run repeats the inputs of earlier runs of the same
# build: a CI run explores no path that a longer run here has not already passed.
fuzz_run() {
  if ! "$fuzz_build/$1" -seed="${VK_FUZZ_SEED:-1}" -max_total_time="$3" -max_len="$4" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"; then
    tail -n 60 "$work/log"
    for f in "$work/artifacts"/*; do
      [ -f "$f" ] && { echo "== $f"; od -c "$f" | head -n 40; }
    done
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$work/log" || true
  echo "$2: no crash in ${3}s"
}
