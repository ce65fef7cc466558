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
  # compression and pictures
  zlib1g-dev libjpeg-dev
  # spreadsheet export, barcode symbols
  libxlsxwriter-dev libzint-dev
  # spreadsheet reading: .xls files (.xlsx files are read with zlib)
  libfreexl-dev
  # tests and benchmarks; reading back what the program writes for the outside
  libgtest-dev libgmock-dev libbenchmark-dev python3-openpyxl python3-xlwt zbar-tools poppler-utils
  # djpeg reads back the pictures the program exports
  libjpeg-turbo-progs
  # certificates of the update test server (tests make their own authority)
  openssl
  # a real window for the demo, and fonts that show Chinese text
  xvfb xauth fonts-noto-cjk
  # driving and photographing the demo in a real window when checking it by hand
  xdotool x11-apps imagemagick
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
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
