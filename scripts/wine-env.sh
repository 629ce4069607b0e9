# Sourced by test.sh and run.sh: a Wine prefix for the build tree, a display, and a wineserver
# that stays up while we work. Call qb_wine_start, and qb_wine_stop when done. The prefix is
# <build>/wineprefix unless QB_WINEPREFIX names another (the demo keeps its own, away from the
# registry the tests reset).
# Wine's background services inherit the output of the first Wine process: it goes to a log,
# never to a pipe, or a reader of our output would hang after the tests end.

qb_wine_start() {
  local build=$1 want_display=${2:-xvfb}
  export WINEPREFIX="${QB_WINEPREFIX:-$build/wineprefix}"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$build"
  QB_WINE_LOG="$build/wine.log"
  QB_XVFB_PID=""
  if [ "$want_display" = xvfb ] || [ -z "${DISPLAY:-}" ]; then
    local fdfile; fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >>"$QB_WINE_LOG" 2>&1 &
    QB_XVFB_PID=$!
    for _ in $(seq 1 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >>"$QB_WINE_LOG" 2>&1 </dev/null
  fi
  # A server that stays up spares each Wine process its start; one may already be running. It
  # is started once the prefix exists: before, it finds no prefix and exits.
  wineserver -p >>"$QB_WINE_LOG" 2>&1 </dev/null || true
  # Bring the prefix's services up now, with their output in the log.
  wine cmd /c exit >>"$QB_WINE_LOG" 2>&1 </dev/null || true
}

# The 64-bit library's tests run in a 64-bit prefix of their own, <build>/wineprefix64
# (WINEARCH=win64; 32-bit programs run there under WoW64), with its own wineserver. The tests
# name the prefix themselves (tests/x64/); here it is made and its server kept up, like the
# 32-bit one. Call after qb_wine_start; qb_wine_stop ends both servers.
qb_wine64_start() {
  local build=$1
  QB_WINEPREFIX64="$build/wineprefix64"
  [ -x /usr/lib/wine/wine64 ] || { QB_WINEPREFIX64=""; return 0; }
  (
    export WINEPREFIX="$QB_WINEPREFIX64" WINEARCH=win64
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >>"$QB_WINE_LOG" 2>&1 </dev/null
    fi
    wineserver -p >>"$QB_WINE_LOG" 2>&1 </dev/null || true
    wine cmd /c exit >>"$QB_WINE_LOG" 2>&1 </dev/null || true
  )
}

qb_wine_stop() {
  if [ -n "${QB_WINEPREFIX64:-}" ]; then
    WINEPREFIX="$QB_WINEPREFIX64" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$QB_WINEPREFIX64" wineserver -w >/dev/null 2>&1 || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "${QB_XVFB_PID:-}" ]; then kill "$QB_XVFB_PID" 2>/dev/null || true; wait "$QB_XVFB_PID" 2>/dev/null || true; fi
}
