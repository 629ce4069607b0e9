#!/usr/bin/env bash
# The notifier's check through MDMAPI32.DLL over an IMAP profile under Wine, against Python's
# imaplib doing the same fetch of the same headers, side by side on the same Dovecot in one
# run; and the first check after a restart against the floor of any check, the same client's
# TLS handshake, login and SELECT alone. Prints the times, their ratios and the targets, for
# each size (a Dovecot of its own each). Then a live session: another client turns over \Seen on
# 1% of the folder, and the session's next walk is timed (best of 3 rounds), its unread count
# checked against the server's. Times are reported, never asserted.
# Usage: bench/run-imap-bench.sh [messages...] (default 10000 50000). QB_BUILD_DIR picks the
# build tree (build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath -m "${QB_BUILD_DIR:-$top/build-bench}")
sizes=("${@:-}")
[ -n "${sizes[0]}" ] || sizes=(10000 50000)
runs=3

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" --target MDMAPI32 imap_bench -j"${QB_JOBS:-8}" >/dev/null

source scripts/wine-env.sh
source bench/bench-wine.sh
qb_bench_wine_start "$build"
server=""
trap '[ -z "$server" ] || { python3 tests/imap/imap_server.py stop "$server"; rm -rf "$server"; }; qb_wine_stop' EXIT

bench_size() {
messages=$1
server=$(mktemp -d)
python3 tests/imap/imap_server.py start "$server"
port=$(awk '$1 == "imaps" {print $2}' "$server/ports")
sha=$(cat "$server/good.sha256")
echo "generating $messages messages..." >&2
unread=$(python3 bench/imap/make-imap-mail.py "$server" "$messages")
results="$server/results.txt"
# Dovecot indexes the folder at its first SELECT: that is nobody's check.
python3 bench/imap/imaplib_check.py "$port" >/dev/null

bench="$build/bench/imap/imap_bench.exe"
python() { python3 bench/imap/imaplib_check.py "$port" >>"$results"; }
python
for _ in $(seq "$runs"); do
  wine "$bench" "$port" "$sha" cold | tr -d '\r' | sed 's/^first/cold/' >>"$results"
done
python
for _ in $(seq "$runs"); do
  wine "$bench" "$port" "$sha" restart 3 | tr -d '\r' | sed 's/^first/restart/' >>"$results"
  wine "$bench" "$port" "$sha" floor | tr -d '\r' >>"$results"
done
python
# The live session: one process, a change by imaplib before each timed walk.
signals="$server/signals"
mkdir -p "$signals"
wine "$bench" "$port" "$sha" live "Z:${signals//\//\\}" "$runs" >"$server/live.out" 2>&1 &
live_pid=$!
for i in $(seq "$runs"); do
  until grep -q "^ready $i" "$server/live.out"; do
    kill -0 "$live_pid" 2>/dev/null || break 2
    sleep 0.1
  done
  python3 bench/imap/change_some.py "$port" 100 "$i" | awk '{print "expect", $2, $3}' >>"$results"
  touch "$signals/changed-$i"
done
wait "$live_pid" || echo "the live session failed: $(tr -d '\r' <"$server/live.out")" >&2
tr -d '\r' <"$server/live.out" | grep '^live' >>"$results" || true
if [ "$(qb_bench_wineserver_pid)" = "$QB_WINESERVER_PID" ]; then
  kept="one wineserver (pid $QB_WINESERVER_PID) kept for the whole run"
else
  kept="the wineserver was NOT kept (pid $QB_WINESERVER_PID gone): Wine processes paid for its start"
fi

awk -v kept="$kept" -v messages="$messages" -v unread="$unread" '
  function keep(kind, total, detail, found) {
    if (!(kind in best) || total < best[kind]) { best[kind] = total; how[kind] = detail }
    if (found != unread) bad = bad sprintf("  %s found %d unread, not %d\n", kind, found, unread)
  }
  $1 == "python"  { keep("python", $2, "", $3) }
  $1 == "cold" || $1 == "restart" {
    keep($1, $2 + $3 + $4, sprintf("logon %.1f + walk %.1f + logoff %.1f", $2, $3, $4), $5) }
  $1 == "repeat"  { keep("repeat", $2, "walk only", $3) }
  $1 == "expect"  { changed = $2; expected[++expects] = $3 }
  $1 == "live"    { ++lives
                    if (!("live" in best) || $2 < best["live"]) {
                      best["live"] = $2; how["live"] = sprintf("walk only, %d messages changed", changed) }
                    if ($3 != expected[lives])
                      bad = bad sprintf("  live walk %d found %d unread, the server %d\n", lives, $3, expected[lives]) }
  $1 == "floor"   { if (!("floor" in best) || $2 + $3 < best["floor"]) {
                      best["floor"] = $2 + $3; how["floor"] = sprintf("open+select %.1f + logout %.1f", $2, $3) } }
  function row(label, kind, target, against) {
    if (against == "") against = "python"
    ratio = best[kind] / best[against]
    verdict = target == "" ? "" : (ratio <= target ? "met (<= " target ")" : "MISSED (<= " target ")")
    printf "%-36s %10.1f %8.3f  %-18s %s\n", label, best[kind], ratio, verdict, how[kind]
  }
  END {
    printf "IMAP (Dovecot, TLS): %d messages, %d unread; best of 3 each; %s\n\n", messages, unread, kept
    printf "%-36s %10s %8s  %-18s %s\n", "measure", "ms", "ratio", "target", "breakdown (ms)"
    row("Python imaplib fetch (reference)", "python", "")
    row("cold check: no index file", "cold", "1.0")
    row("first check after a restart", "restart", "0.1")
    row("repeat check, nothing new", "repeat", "0.01")
    row("live session, 1% changed: next walk", "live", "")
    printf "\nagainst the floor of any check (ratio to the floor):\n"
    row("floor: TLS + login + SELECT + logout", "floor", "", "floor")
    row("first check after a restart", "restart", "", "floor")
    if (bad != "") printf "\nCOUNTS DIFFER:\n%s", bad
  }' "$results"
python3 tests/imap/imap_server.py stop "$server"
rm -rf "$server"
server=""
echo
}

for size in "${sizes[@]}"; do
  bench_size "$size"
done
