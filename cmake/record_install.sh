#!/bin/sh
# Keeps inside an install the list of what `make install` put in place:
# CMake's BUILD/install_manifest.txt (paths under PREFIX, without DESTDIR),
# then the list's own name, in PREFIX/share/bbsutils/install_manifest.txt.
# cmake/uninstall.sh reads it back given the same DESTDIR and PREFIX, so that
# every install can be removed, not only the last one made from BUILD.
#
#   sh cmake/record_install.sh BUILD DESTDIR PREFIX
set -eu
build=$1
destdir=${2%/}
prefix=${3%/}
list=$prefix/share/bbsutils/install_manifest.txt
mkdir -p -- "$destdir$prefix/share/bbsutils"
# Written aside and renamed, so that a list cut short never stands in place.
{ cat -- "$build/install_manifest.txt" && printf '\n%s\n' "$list"; } > "$destdir$list.new"
mv -f -- "$destdir$list.new" "$destdir$list"
