#!/usr/bin/env bash
# The main job: build everything, then create a fresh machine and show it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
machine=$(mktemp -d)/machine
build/bin/winsys init "$machine" --os w2k
build/bin/winsys --machine "$machine" info
