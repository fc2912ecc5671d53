#!/usr/bin/env bash
# make bench: bash bench/run.sh BUILDDIR (a Release build without tests).
# Builds the C peers and the growth data generator of bench/peers into
# BUILDDIR/bench-peers, then runs bench/run.py. The peers need the SQLite,
# LMDB and LevelDB development packages; the tests never do (the key-value
# driver's check runs in make test only where they are installed).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: run.sh BUILDDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cc="${CC:-cc}"
missing=()
command -v "$cc" >/dev/null 2>&1 || missing+=(gcc)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if command -v "$cc" >/dev/null 2>&1; then
  echo '#include <sqlite3.h>' | "$cc" -E -x c - >/dev/null 2>&1 || missing+=(libsqlite3-dev)
  echo '#include <lmdb.h>' | "$cc" -E -x c - >/dev/null 2>&1 || missing+=(liblmdb-dev)
  echo '#include <leveldb/c.h>' | "$cc" -E -x c - >/dev/null 2>&1 || missing+=(libleveldb-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: the benchmark's peers need ${missing[*]}, which are not installed." >&2
  echo "bench: install them with:  apt-get install ${missing[*]}" >&2
  exit 2
fi
mkdir -p "$1/bench-peers"
build="$(cd "$1" && pwd)"
make --no-print-directory -s -C "$here/peers" OUT="$build/bench-peers" BBSRM_BUILD="$build" CC="$cc"
exec python3 "$here/run.py" "$1"
