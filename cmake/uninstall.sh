#!/bin/sh
# Removes what `make install` installed from the build tree BUILD: each file
# of BUILD/install_manifest.txt (CMake's list of the paths it installed,
# without DESTDIR) under the DESTDIR that install used, then each directory
# that held one and is now empty, going up to that DESTDIR, or to PREFIX
# without one, which is kept. The DESTDIR and PREFIX come from
# BUILD/installed_into.txt, which install writes, so that a tree staged
# under a DESTDIR is never taken for files of the same names in PREFIX.
#
#   sh cmake/uninstall.sh BUILD
set -u
build=$1
manifest=$build/install_manifest.txt
if [ ! -f "$manifest" ] || [ ! -f "$build/installed_into.txt" ]; then
  echo "uninstall: nothing was installed from $build" >&2
  exit 1
fi
destdir=$(sed -n 1p "$build/installed_into.txt")
prefix=$(sed -n 2p "$build/installed_into.txt")
destdir=${destdir%/}
if [ -n "$destdir" ]; then top=$destdir; else top=${prefix%/}; fi

status=0
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  path=$destdir$path
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path" || status=1
  fi
  directory=$(dirname -- "$path")
  while [ "$directory" != "$top" ] && [ "$directory" != "/" ] && [ "$directory" != "." ]; do
    case "$directory" in
      "$top"/*) ;;
      *) break ;;
    esac
    rmdir -- "$directory" 2>/dev/null || break
    directory=$(dirname -- "$directory")
  done
done < "$manifest"
[ $status -ne 0 ] || rm -f -- "$manifest" "$build/installed_into.txt"
exit $status
