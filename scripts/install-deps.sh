#!/usr/bin/env bash
# Installs every Debian package that building, running and testing RV_ERP needs.
# Run as root on Debian 12. Safe to run again: apt skips what is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache lld python3
  # fuzz targets: clang with libFuzzer and the sanitizers
  clang
  # Qt 6 Widgets, PrintSupport, Network
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev libvulkan-dev
  # Qt's own dialogs (file choosers, standard buttons) in Chinese
  qt6-translations-l10n
  # script editor
  libqscintilla2-qt6-dev
  # Firebird 3: client library, headers, embedded engine, isql-fb
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  # the server the demo and the tests start as a process of their own
  # (scripts/server-demo.sh), run as the firebird user this package makes;
  # its system service stays off
  firebird3.0-server
  # compression and pictures
  zlib1g-dev libjpeg-dev
  # spreadsheet export, barcode symbols
  libxlsxwriter-dev libzint-dev
  # spreadsheet reading: .xls files (.xlsx files are read with zlib)
  libfreexl-dev
  # tests and benchmarks; reading back what the program writes for the outside
  libgtest-dev libgmock-dev libbenchmark-dev python3-openpyxl python3-xlwt zbar-tools poppler-utils
  # zipinfo reads back the end records of the zips the program writes
  unzip
  # djpeg reads back the pictures the program exports
  libjpeg-turbo-progs
  # certificates of the update test server (tests make their own authority)
  openssl
  # a real window for the demo, and fonts that show Chinese text
  xvfb xauth fonts-noto-cjk
  # driving and photographing the demo in a real window when checking it by hand
  # (openbox: without a window manager the focus never moves between windows)
  xdotool x11-apps imagemagick openbox
  # document fields open through the desktop's opener; a PDF viewer for it
  xdg-utils mupdf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  # No service the packages bring may start while they install (the Firebird
  # server's would take port 3050 for nothing); an existing policy is kept.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  status=0
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$own_policy" ] || $SUDO rm -f "$policy"
  [ "$status" -eq 0 ] || exit "$status"
fi

# The server runs only when the demo or a test starts it: never at boot.
if [ -e /lib/systemd/system/firebird3.0.service ] && command -v systemctl >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if systemctl is-enabled --quiet firebird3.0 2>/dev/null; then
    $SUDO systemctl disable --now firebird3.0 >/dev/null 2>&1 || true
  fi
fi
