#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, through apt.
# Runs apt as root, or through sudo for another user. Quiet when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  clang libclang-rt-14-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev
  liblnk-utils
  iproute2 libcap2-bin
  # Host accounts the security tests make (useradd, groupadd) and run as (setpriv).
  passwd util-linux
  # Remote callers of the control service: TLS and SCRAM authentication.
  libssl-dev libgsasl-dev
  pci.ids pciutils libpci-dev
  # Network drives: the SMB client library, and the file server the tests start.
  libsmbclient-dev samba smbclient
  # The session's network credentials in the user's keyring.
  libkeyutils-dev
  # Tarvex's windows: Qt widgets and SVG, X11 and XTest, the metafile
  # libraries, Wine's Tahoma; sounds through ALSA; the X tests' private
  # server, window manager, xprop and xdotool; the accessibility bus.
  qt6-base-dev qt6-svg-dev
  libxcb1-dev libx11-dev libxtst-dev libasound2-dev
  libwmf-dev libemf2svg-dev
  fonts-wine fonts-dejavu-core
  xvfb xauth openbox x11-utils xdotool
  dbus dbus-x11 at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
