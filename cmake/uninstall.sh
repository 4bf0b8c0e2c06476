#!/bin/sh
# Removes exactly the files the last whole install wrote, where it wrote them, as its manifest
# (install-manifest.cmake) lists them, then the folders of the project's own that they leave
# empty. Nothing is removed unless every file is still there as the install wrote it; else one
# line says why, and the exit status is 1. With DESTDIR set, it must be the one the install
# used.
#   cmake/uninstall.sh BUILD/doviv_install_manifest.txt
set -u
manifest=$1
refuse() {
  echo "uninstall: $*; nothing removed" >&2
  exit 1
}
[ -f "$manifest" ] || refuse "no install to undo ($manifest is missing: it is written by make install)"
{
  IFS= read -r magic && IFS= read -r destdir_line && IFS= read -r prefix_line
} <"$manifest" || refuse "$manifest is not a manifest of this project's install"
[ "$magic" = "doviv install manifest 1" ] && [ "${destdir_line%% *}" = destdir ] &&
  [ "${prefix_line%% *}" = prefix ] ||
  refuse "$manifest is not a manifest of this project's install"
recorded=${destdir_line#destdir}
recorded=${recorded# }
root=$recorded${prefix_line#prefix }
if [ -n "${DESTDIR:-}" ]; then
  given=$(cd "$DESTDIR" 2>/dev/null && pwd -P) || given=$DESTDIR
  was=$(cd "$recorded" 2>/dev/null && pwd -P) || was=$recorded
  [ -n "$recorded" ] && [ "$given" = "$was" ] ||
    refuse "the last install went to ${recorded:-the prefix itself, without DESTDIR}, not under DESTDIR=$DESTDIR"
fi

# Every file first, so that a mismatch leaves everything in place.
count=0
bad=0
first=""
while IFS= read -r line; do
  [ -n "$line" ] || continue
  sum=${line%%  *}
  path=${line#*  }
  count=$((count + 1))
  if [ ! -f "$path" ] || [ -L "$path" ]; then
    problem="$path is missing"
  elif [ "$(sha256sum <"$path" | cut -d' ' -f1)" != "$sum" ]; then
    problem="$path changed since the install"
  else
    continue
  fi
  bad=$((bad + 1))
  [ -n "$first" ] || first=$problem
done <<LIST
$(tail -n +4 "$manifest")
LIST
if [ "$bad" -gt 1 ]; then
  refuse "$first, and $((bad - 1)) more of the $count files of the last install do not match it"
elif [ "$bad" = 1 ]; then
  refuse "$first: the manifest $manifest no longer matches what is on disk"
fi

tail -n +4 "$manifest" | while IFS= read -r line; do
  path=${line#*  }
  echo "-- Removing $path"
  rm -f -- "$path" || exit 1
done || refuse "a file could not be removed"
# The folders named after the project under the prefix (share/doviv/web, share/doc/doviv-relay),
# once empty; the shared ones (bin, share/man/man1...) stay.
ours() {  # ours DIR: DIR is below the prefix, and a folder of its path there is doviv or doviv-*
  case "$1" in "$root"/*) ;; *) return 1 ;; esac
  case "/${1#"$root"/}/" in */doviv/* | */doviv-*/*) return 0 ;; esac
  return 1
}
tail -n +4 "$manifest" | while IFS= read -r line; do
  dir=$(dirname -- "${line#*  }")
  while ours "$dir" && rmdir -- "$dir" 2>/dev/null; do dir=$(dirname -- "$dir"); done
done
rm -f -- "$manifest"
