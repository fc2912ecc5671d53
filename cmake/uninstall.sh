#!/bin/sh
# Removes what `make install` installed: each file of MANIFEST (CMake's
# install_manifest.txt, one installed path a line, without DESTDIR) under
# DESTDIR, then each directory that held one and is now empty, going up
# until TOP, which is kept.
#
#   sh cmake/uninstall.sh MANIFEST DESTDIR TOP
set -u
manifest=$1
destdir=${2%/}
top=${3%/}
if [ ! -f "$manifest" ]; then
  echo "uninstall: no $manifest: nothing was installed from this tree" >&2
  exit 1
fi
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
exit $status
