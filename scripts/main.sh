#!/usr/bin/env bash
# The main job: build everything, create a fresh machine, run the example
# installation script on it and show what it did (its log).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
machine=$(mktemp -d)/machine
build/bin/winsys init "$machine" --os w2k
build/bin/winsys --machine "$machine" info
echo
echo "== running examples/install-demo.scr on $machine"
build/bin/tarvex --machine "$machine" --headless --virtual-time examples/install-demo.scr
echo "== its log, $machine/drives/C/install-demo.log:"
tr -d '\r' < "$machine/drives/C/install-demo.log"
