#!/usr/bin/env bash
# "Load on Windows Startup" across a logon, in a Wine prefix of its own (<build>/startup-prefix,
# made once per build tree): its Startup folder gets a shortcut and its session is ended, which
# the prefix the other tests share must never see. Uses the display of the caller.
# Usage: run_startup_logon_test.sh BUILD_DIR TEST_EXE
set -euo pipefail
build=$1 test_exe=$2

if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: run under test.sh, or start an X server first" >&2
  exit 1
fi
export WINEPREFIX="$build/startup-prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export QB_BIN_DIR="$build"
log="$build/startup-wine.log"

end_session() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap end_session EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >>"$log" 2>&1 </dev/null
fi
wineserver -p >>"$log" 2>&1 </dev/null || true
wine cmd /c exit >>"$log" 2>&1 </dev/null || true

wine "$test_exe" --gtest_filter=StartupLogon.TickTheBoxAndPressOk
# The user logs off and on again: the session ends, and a logon runs the Startup folder.
end_session
wineboot >>"$log" 2>&1 </dev/null
wine "$test_exe" --gtest_filter=StartupLogon.QuillbellRunsAfterTheLogon
