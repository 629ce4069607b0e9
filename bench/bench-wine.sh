# Sourced by the bench scripts after scripts/wine-env.sh: the bench's Wine environment with one
# wineserver kept for the whole run. `wineserver -p` needs the prefix to exist (it changes into
# it and exits otherwise), so a fresh prefix is made first, its first server let go, and only
# then is the kept server started; without it most Wine processes pay for the prefix's services
# starting again. Sets QB_WINESERVER_PID to the kept server.

qb_bench_wine_start() {
  local build=$1
  export WINEPREFIX="${QB_WINEPREFIX:-$build/wineprefix}"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$build"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX..." >&2
    DISPLAY= wineboot -i >>"$build/wine.log" 2>&1 </dev/null
    wineserver -w >>"$build/wine.log" 2>&1 </dev/null || true
  fi
  qb_wine_start "$build" xvfb
  QB_WINESERVER_PID=$(qb_bench_wineserver_pid)
  if [ -z "$QB_WINESERVER_PID" ]; then
    echo "no wineserver is running for $WINEPREFIX: the bench would not measure what it says" >&2
    return 1
  fi
  export QB_WINESERVER_PID
}

# The pid of the wineserver of this prefix ("" if none runs).
qb_bench_wineserver_pid() {
  local dir pid
  for dir in /proc/[0-9]*; do
    case "$(cat "$dir/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      pid=${dir#/proc/}
      echo "$pid"
      return 0
    fi
  done
}
