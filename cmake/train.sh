#!/usr/bin/env bash
# The training run of a profile-guided build: the programs of an
# instrumented build do the work they are made for, on data of their own,
# and each leaves a profile of which branches it took and how often. The
# optimising build then lays out and inlines its per-record paths by them.
#
#   bash cmake/train.sh BUILD
#
# BUILD is an instrumented build tree (its programs write their profiles
# where they were built to). The data is made here, in BUILD/training:
# 30,000 mail records and 100,000 records of the eight-key growth layout
# from the benchmark's generator (counts the benchmark does not use), and
# the demo's sample data for the utilities that work on small files.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: train.sh BUILD" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
bin=$build/bin
work=$build/training
rm -rf "$work"
mkdir -p "$work"
cd "$work"

peers=$source_dir/bench/peers
cc=${CC:-$(command -v cc || command -v clang || echo cc)}
"$cc" -O2 -I"$peers" -o mailgen "$peers/mailgen.c" "$peers/mail_record.c" "$peers/unload_file.c"
./mailgen 30000 mail.unl
./mailgen 100000 growth.unl

# The layouts the benchmark measures, one segment a word.
layout() { grep -v '^#' "$source_dir/bench/layouts/$1.keys"; }
read -ra mail_keys <<<"$(layout mail | tr '\n' ' ')"
read -ra growth_keys <<<"$(layout growth | tr '\n' ' ')"

"$bin/rmutil" create MAILINDX.BTR 275 1024 "${mail_keys[@]}" >/dev/null
"$bin/rmutil" load MAILINDX.BTR mail.unl >/dev/null
"$bin/mailpurge" >/dev/null
"$bin/mailfix" >/dev/null
"$bin/rmutil" save MAILINDX.BTR mail-saved.unl >/dev/null

"$bin/rmutil" create GROWTH.BTR 275 1024 "${growth_keys[@]}" >/dev/null
"$bin/rmutil" load GROWTH.BTR growth.unl >/dev/null
"$bin/rmutil" save GROWTH.BTR growth-saved.unl >/dev/null

bash "$source_dir/examples/demo.sh" "$build" "$work/demo" >/dev/null
