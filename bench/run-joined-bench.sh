#!/usr/bin/env bash
# A joined profile's check against its parts: two Maildirs of 5,000 generated messages each, the
# profile that joins them, and one Maildir of 10,000, through MDMAPI32.DLL under Wine, in paired
# rounds in one run. Prints the rounds and the medians (bench/README.md keeps the latest);
# times are reported, never asserted.
#
# Usage: bench/run-joined-bench.sh [--size 5000] [--rounds 7]
# QB_BUILD_DIR picks the build tree (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath -m "${QB_BUILD_DIR:-$top/build-bench}")
size=5000 rounds=7
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "run-joined-bench: unknown option $1" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" --target MDMAPI32 joined_bench -j8 >/dev/null

work=$(mktemp -d)
source scripts/wine-env.sh
qb_wine_start "$build" xvfb
trap 'rm -rf "$work"; qb_wine_stop' EXIT
# Different seeds: the two halves interleave in time as two people's mail does.
python3 bench/make-maildir.py "$work/a" "$size" 1 >/dev/null
python3 bench/make-maildir.py "$work/b" "$size" 2 >/dev/null
python3 bench/make-maildir.py "$work/c" "$((2 * size))" 3 >/dev/null
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
wine "$build/bench/joined_bench.exe" "$(winpath "$work/a")" "$(winpath "$work/b")" \
  "$(winpath "$work/c")" "$rounds" 2>>"$QB_WINE_LOG" | tr -d '\r'
