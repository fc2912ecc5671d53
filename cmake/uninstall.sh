#!/bin/sh
# Removes the install that `make install` made with DESTDIR and PREFIX: each
# file of its list PREFIX/share/bbsutils/install_manifest.txt (written by
# cmake/record_install.sh; paths under PREFIX, without DESTDIR) under that
# DESTDIR, then each directory that held one and is now empty, going up to
# the DESTDIR, or to PREFIX without one, which is kept. The list goes last,
# and only when everything else went, so that a failed run can be repeated.
#
#   sh cmake/uninstall.sh DESTDIR PREFIX
set -u
destdir=${1%/}
prefix=${2%/}
list=$prefix/share/bbsutils/install_manifest.txt
if [ ! -f "$destdir$list" ]; then
  where=$prefix
  [ -z "$destdir" ] || where="$prefix under DESTDIR $destdir"
  echo "uninstall: nothing was installed in $where (no $destdir$list); give the PREFIX and DESTDIR of the install" >&2
  exit 1
fi
if [ -n "$destdir" ]; then top=$destdir; else top=$prefix; fi

# Removes PATH (under DESTDIR) and the directories it leaves empty.
remove() {
  target=$destdir$1
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target" || return 1
  fi
  # Python leaves the bytecode of a module it imported beside the module.
  case "$target" in
    *.py)
      rm -f -- "$(dirname -- "$target")/__pycache__/$(basename -- "$target" .py)".*.pyc || return 1
      rmdir -- "$(dirname -- "$target")/__pycache__" 2>/dev/null
      ;;
  esac
  directory=$(dirname -- "$target")
  while [ "$directory" != "$top" ] && [ "$directory" != "/" ] && [ "$directory" != "." ]; do
    case "$directory" in
      "$top"/*) ;;
      *) break ;;
    esac
    rmdir -- "$directory" 2>/dev/null || break
    directory=$(dirname -- "$directory")
  done
}

status=0
while IFS= read -r path || [ -n "$path" ]; do
  if [ -z "$path" ] || [ "$path" = "$list" ]; then continue; fi
  # A list that names something outside the install is not followed there.
  case "$path" in
    */../* | */..) ;;
    "$prefix"/*)
      remove "$path" || status=1
      continue
      ;;
  esac
  echo "uninstall: $path is not under $prefix; left alone" >&2
  status=1
done < "$destdir$list"
[ $status -ne 0 ] || remove "$list" || status=1
exit $status
