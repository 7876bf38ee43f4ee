#!/usr/bin/env bash
# Builds and runs every test: once in the normal build with warnings as
# errors, once again under the address and undefined-behaviour sanitizers
# (all but the suites on an X server, against Samba or across network
# namespaces, which run once), then fuzzes the control service's message
# decoder for a bounded time. Each phase prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
phase_start=$SECONDS
phase() {
  echo "test.sh: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

cmake --preset ci
cmake --build --preset ci
phase "the normal build"
ctest --preset ci --parallel "$jobs"
phase "the normal tests"

cmake --preset asan
cmake --build --preset asan
phase "the sanitizer build"
ctest --preset asan --parallel "$jobs"
phase "the sanitizer tests"

FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz-broltctl.sh
phase "fuzzing"
echo "test.sh: everything took $SECONDS s"
