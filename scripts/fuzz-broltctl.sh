#!/usr/bin/env bash
# Fuzzes the control service's message decoder for a bounded time (CI).
#   FUZZ_SECONDS  how long to run (default 60)
#   BUILD_DIR     the clang build directory (default build-fuzz)
# Exits nonzero when the fuzzer finds a crash; the reproducer is kept in
# $BUILD_DIR/fuzz-broltctl/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVANE_BUILD_FUZZ=ON -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF -DHALVANE_DEBUG_INFO=lines -DHALVANE_LIBRARY_PCH=ON >/dev/null
cmake --build "$build" --target broltctl_message_fuzz broltctl_fuzz_seeds -j "$(nproc)"

work="$build/fuzz-broltctl"
mkdir -p "$work/corpus" "$work/artifacts"
"$build/bin/broltctl_fuzz_seeds" "$work/corpus"
"$build/bin/broltctl_message_fuzz" "$work/corpus" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1
