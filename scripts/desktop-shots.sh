#!/usr/bin/env bash
# Runs the example installation on a virtual display (Xvfb, with openbox)
# and saves screenshots of its windows into docs/images/: the background
# with the banner and logo during the timed message, and the yes/no prompt
# with its countdown. Needs a build (scripts/main.sh or cmake --build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${BUILD_DIR:-build}
bin=$build/bin
shot=$build/test-tools/xshot
out=$PWD/docs/images
machine=$(mktemp -d)/machine
"$bin/winsys" init "$machine" --os w2k >/dev/null
"$bin/winsys" --machine "$machine" drive add D cdrom examples/driver-cd >/dev/null
"$bin/winsys" --machine "$machine" pci add 1D5A:0A21 >/dev/null

inner=$(mktemp)
cat >"$inner" <<INNER
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
sleep 1
(cd examples/driver-cd && "$bin/tarvex" --machine "$machine" ../install-demo.scr >/dev/null) &
run=\$!
xdotool search --sync --class TF_MSG >/dev/null
sleep 0.5
"$shot" "$out/example-background.png"
xdotool search --sync --class TF_WaitForUser >/dev/null
sleep 2.5
"$shot" "$out/example-prompt.png"
xdotool search --class TF_WaitForUser windowactivate --sync key Escape
wait \$run
"$bin/winsys" --machine "$machine" stop >/dev/null
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$inner"
rm -f "$inner"
echo "saved $out/example-background.png and $out/example-prompt.png"
