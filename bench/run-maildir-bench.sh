#!/usr/bin/env bash
# The notifier's check through MDMAPI32.DLL under Wine against a native Linux scan of the same
# generated Maildir, side by side in one run; prints the times, their ratios and the targets.
# Times are reported, never asserted. Usage: bench/run-maildir-bench.sh [messages]
# QB_BUILD_DIR picks the build tree (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath -m "${QB_BUILD_DIR:-$top/build-bench}")
messages=${1:-10000}
runs=3

command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null || bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" --target MDMAPI32 maildir_bench -j"$(nproc)" >/dev/null
mkdir -p "$build/bench-native"
g++ -O2 -std=c++17 -Wall -Wextra bench/native/maildir_scan.cpp -o "$build/bench-native/maildir_scan"

source scripts/wine-env.sh
qb_wine_start "$build" xvfb
work=$(mktemp -d)
trap 'rm -rf "$work"; qb_wine_stop' EXIT

echo "generating $messages messages..." >&2
unread=$(python3 bench/make-maildir.py "$work/Maildir" "$messages")
maildir="Z:$(printf '%s' "$work/Maildir" | tr / '\\')"
results="$work/results.txt"

# The native runs are spread over the Wine runs, so a busy moment of the machine weighs on
# both sides alike.
native() { "$build/bench-native/maildir_scan" "$work/Maildir" 1 >>"$results"; }
bench="$build/bench/maildir_bench.exe"
native
for _ in $(seq "$runs"); do
  wine "$bench" "$maildir" cold | tr -d '\r' | sed 's/^first/cold/' >>"$results"
done
native
for _ in $(seq "$runs"); do
  wine "$bench" "$maildir" restart 1 | tr -d '\r' | sed 's/^first/restart/' >>"$results"
done
native
# The index of a Maildir that is about to go is of no use to anyone.
wine "$bench" "$maildir" forget

awk -v messages="$messages" -v unread="$unread" '
  function keep(kind, total, detail, found) {
    if (!(kind in best) || total < best[kind]) { best[kind] = total; how[kind] = detail }
    if (found != unread) bad = bad sprintf("  %s found %d unread, not %d\n", kind, found, unread)
  }
  $1 == "native"  { keep("native", $2, "", $3) }
  $1 == "cold" || $1 == "restart" {
    keep($1, $2 + $3 + $4, sprintf("logon %.1f + walk %.1f + logoff %.1f", $2, $3, $4), $5) }
  $1 == "repeat"  { keep("repeat", $2, "walk only", $3) }
  $1 == "parts" && (parts == "" || $2 + $3 + $4 < partsBest) {
    partsBest = $2 + $3 + $4
    parts = sprintf("FindNext %.1f, ReadMail %.1f, FreeBuffer %.1f", $2, $3, $4) }
  function row(label, kind, target) {
    ratio = best[kind] / best["native"]
    verdict = target == "" ? "" : (ratio <= target ? "met (<= " target ")" : "MISSED (<= " target ")")
    printf "%-36s %10.1f %8.2f  %-18s %s\n", label, best[kind], ratio, verdict, how[kind]
  }
  END {
    printf "Maildir: %d messages, %d unread; best of 3 each\n\n", messages, unread
    printf "%-36s %10s %8s  %-18s %s\n", "measure", "ms", "ratio", "target", "breakdown (ms)"
    row("native scan (reference)", "native", "")
    row("cold: no index file", "cold", "")
    row("first check after a restart", "restart", "1.0")
    row("repeat check, same session", "repeat", "0.1")
    if (parts != "") printf "%-36s %10s %8s  %-18s %s\n", "  its calls, each in a pass of its own", "", "", "", parts
    if (bad != "") printf "\nCOUNTS DIFFER:\n%s", bad
  }' "$results"
