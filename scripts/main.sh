#!/usr/bin/env bash
# The main job: build everything, create a fresh machine, put the example
# driver CD in its CD-ROM drive, run the example installation script on it,
# show what it did (its log, report, registry entries, INI file and
# shortcut), then restart the machine so that the setup's second part runs
# from RunOnce.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
bin=$PWD/build/bin
machine=$(mktemp -d)/machine
"$bin/winsys" init "$machine" --os w2k
"$bin/winsys" --machine "$machine" drive add D cdrom examples/driver-cd
# The board HALNET.INF names, beside the host's own boards.
"$bin/winsys" --machine "$machine" pci add 1D5A:0A21
"$bin/winsys" --machine "$machine" info
echo "== the machine's PCI bus:"
"$bin/winsys" --machine "$machine" pci list
c="$machine/drives/C"
product="$c/Program Files/Halvane"

echo
echo "== running examples/install-demo.scr on $machine, from the CD's folder"
# Installations run from the CD: the script takes the PCI driver from there.
(cd examples/driver-cd && "$bin/tarvex" --machine "$machine" --headless --virtual-time ../install-demo.scr)
echo "== its log, C:\\install-demo.log:"
tr -d '\r' < "$c/install-demo.log"
echo
echo "== C:\\Program Files\\Halvane:"
ls -l "$product"
echo "== the report, install-report.txt:"
tr -d '\r' < "$product/install-report.txt"
echo "== the settings, HALNET.INI:"
tr -d '\r' < "$product/HALNET.INI"
echo "== the registry entries (regedit /e):"
export_file=$(mktemp)
WINSYS_MACHINE="$machine" "$bin/regedit" /e "$export_file" 'HKEY_LOCAL_MACHINE\SOFTWARE\Halvane'
iconv -f UTF-16 -t UTF-8 "$export_file" | tr -d '\r'
WINSYS_MACHINE="$machine" "$bin/regedit" /e "$export_file" 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'
iconv -f UTF-16 -t UTF-8 "$export_file" | tr -d '\r'
rm -f "$export_file"
echo "== the shortcut in the Start menu:"
find "$machine/drives/C" -name 'Read me.lnk' -print
if command -v lnkinfo >/dev/null; then lnkinfo "$(find "$machine/drives/C" -name 'Read me.lnk' | head -1)" | sed -n '/Local path/p;/Relative path/p'; fi

echo
echo "== winsys restart: the RunOnce entry finishes the setup"
"$bin/winsys" --machine "$machine" restart
echo "== the report after the restart:"
tr -d '\r' < "$product/install-report.txt"
echo "== HALNET.INI [State] after the restart:"
tr -d '\r' < "$product/HALNET.INI" | sed -n '/\[State\]/,$p'

echo
echo "== the priority control service: registered, started and queried"
"$bin/broltctl" --machine "$machine" /service
"$bin/sc" --machine "$machine" start HalvaneBroltCtl
"$bin/sc" --machine "$machine" query HalvaneBroltCtl
"$bin/winsys" --machine "$machine" stop
