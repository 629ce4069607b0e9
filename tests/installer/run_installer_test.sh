#!/usr/bin/env bash
# Runs the installer tests in a Wine prefix of their own (<build>/installer-prefix, made once per
# build tree): setup installs into Program Files and registers a mail client, which the prefix
# the other tests share must never see. Uses the display of the caller (test.sh's Xvfb).
# With win64 last, setup runs in a 64-bit prefix (<build>/installer-prefix64), where it installs
# and registers the 64-bit library too: only the tests of that run there.
# Usage: run_installer_test.sh BUILD_DIR TEST_EXE SETUP_EXE [win32|win64]
set -euo pipefail
build=$1 test_exe=$2 setup=$3 arch=${4:-win32}

if [ ! -f "$setup" ]; then
  echo "$setup is missing: build it first (cmake --build $build --target installer)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: run under test.sh, or start an X server first" >&2
  exit 1
fi

if [ "$arch" = win64 ]; then
  export WINEPREFIX="$build/installer-prefix64"
  filter="Installer64.*"
else
  export WINEPREFIX="$build/installer-prefix"
  filter="-Installer64.*"
fi
export WINEARCH=$arch
export WINEDEBUG=-all
# No .desktop files for the Start menu shortcuts on this machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
log="$build/installer-wine-$arch.log"

# This prefix's own server; its background services get their output from the first Wine
# process, which goes to the log and never to CTest's pipe.
wineserver -p >>"$log" 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >>"$log" 2>&1 </dev/null
fi
wine cmd /c exit >>"$log" 2>&1 </dev/null || true

QB_BIN_DIR="$build" QB_SETUP="$setup" wine "$test_exe" --gtest_filter="$filter"
