#!/usr/bin/env bash
# make bench: bash bench/run.sh BUILDDIR (a Release build without tests).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: run.sh BUILDDIR" >&2
  exit 2
fi
exec python3 "$(dirname "${BASH_SOURCE[0]}")/run.py" "$1"
