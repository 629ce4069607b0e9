#!/usr/bin/env bash
# Compiles the help project into Quillbell.chm.
# Usage: build-chm.sh HELP_SOURCE_DIR RESOURCE_HEADER OUT.chm WORK_DIR
#
# Design rationale: chmcmd 3.2 writes each topic of the context map with the project's absolute
# folder in front ("/home/me/build/help/default_settings.htm"), a name that is not in the file,
# so every context number would open a missing page. Compiled with its project in a root of
# its own, that folder is "/", and the map names the topics as the file holds them
# ("/default_settings.htm"). So chmcmd runs in a chroot holding the project, itself and its libraries.
set -euo pipefail
src=$1 header=$2 out=$3 work=$4

chmcmd=$(readlink -f "$(command -v chmcmd)")
rm -rf "$work"
mkdir -p "$work"
cp "$src"/*.htm "$src"/*.hhc "$src"/*.css "$src"/Quillbell.hhp "$work"/
# The map's numbers are the ones the windows use, from the one resource header.
grep -E '^#define IDH_[A-Z_]+ [0-9]+$' "$header" >"$work/help_context.h"

copy_in() { mkdir -p "$work$(dirname "$1")"; cp -L "$1" "$work$1"; }
copy_in "$chmcmd"
for lib in $(ldd "$chmcmd" | grep -oE '/[^ ]+'); do copy_in "$lib"; done
# Its thread support is loaded at run time, not linked.
libdir=$(dirname "$(ldd "$chmcmd" | grep -oE '/[^ ]+/libc\.so\.[0-9]+')")
for lib in libpthread.so.0 libdl.so.2; do
  if [ -e "$libdir/$lib" ]; then copy_in "$libdir/$lib"; fi
done

log="$work/chmcmd.log"
# chroot lives in /usr/sbin, which an ordinary user's PATH leaves out on Debian.
chroot=$(PATH="$PATH:/usr/sbin:/sbin" command -v chroot)
if [ "$(id -u)" -eq 0 ]; then
  runroot=("$chroot" "$work")
else
  runroot=(unshare --map-root-user "$chroot" "$work")
fi
if ! "${runroot[@]}" "$chmcmd" Quillbell.hhp >"$log" 2>&1 || [ ! -s "$work/Quillbell.chm" ]; then
  cat "$log" >&2
  echo "build-chm: chmcmd could not build the help" >&2
  exit 1
fi
if grep -qE '^(Error|Warning)' "$log"; then
  cat "$log" >&2
  echo "build-chm: chmcmd reported problems" >&2
  exit 1
fi
mv "$work/Quillbell.chm" "$out"
