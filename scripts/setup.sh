#!/usr/bin/env bash
# Installs, only when missing, every Debian package the build, the demo and the tests need.
# Safe to run again: on a machine that has everything it does nothing.
# `setup.sh bench` also installs what only the benchmarks use (mblaze, the reference scan).
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The x86-64 compilers and wine64 are for the library's second build, for 64-bit programs, and
# its tests in a 64-bit prefix.
for p in mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
         g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 \
         cmake make googletest wine xvfb xdotool imagemagick x11-utils python3 python3-aiosmtpd nsis \
         clang libclang-rt-14-dev fp-utils python3-cryptography dovecot-imapd openssl; do
  have "$p" || need+=("$p")
done
[ "${1:-}" = bench ] && { have mblaze || need+=(mblaze); }
i386=0
have wine32:i386 || { need+=("wine32:i386"); i386=1; }
# Wine's SChannel (TLS) needs it, and libwine only recommends it.
have libgnutls30:i386 || { need+=("libgnutls30:i386"); i386=1; }

[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${need[*]}" >&2
  echo "setup: run this script as root (or install them) first" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ $i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
