#!/usr/bin/env bash
# Fails when an include runs up the layers (see check-layers.py).
set -euo pipefail
exec python3 "$(dirname "$0")/check-layers.py"
