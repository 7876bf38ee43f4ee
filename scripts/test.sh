#!/usr/bin/env bash
# Builds and runs every test: once in the normal build with warnings as
# errors, once again under the address and undefined-behaviour sanitizers,
# then fuzzes the control service's message decoder for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset ci
cmake --build --preset ci
ctest --preset ci

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz-broltctl.sh
