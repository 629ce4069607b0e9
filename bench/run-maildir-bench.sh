#!/usr/bin/env bash
# The notifier's check through MDMAPI32.DLL under Wine against mblaze's `mlist -s | mscan` over
# the same generated Maildir, run by run in one run, beside a native scan and the Win32 I/O floor;
# then the real notifier's memory and idle CPU. Prints the table (bench/README.md keeps the
# latest); times are reported, never asserted.
#
# Usage: bench/run-maildir-bench.sh [--sizes 1000,10000,30000] [--runs 7] [--idle SECONDS]
#                                   [--notifier-size N] [--out FILE]
# QB_BUILD_DIR picks the build tree (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath -m "${QB_BUILD_DIR:-$top/build-bench}")

bash scripts/setup.sh bench
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" --target MDMAPI32 Quillbell maildir_bench io_floor notifier_bench \
  -j"${QB_JOBS:-8}" >/dev/null
mkdir -p "$build/bench-native"
g++ -O2 -std=c++17 -Wall -Wextra bench/native/maildir_scan.cpp -o "$build/bench-native/maildir_scan"

source scripts/wine-env.sh
source bench/bench-wine.sh
qb_bench_wine_start "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"; qb_wine_stop' EXIT

QB_XVFB_PID=${QB_XVFB_PID:-} QB_WINESERVER_PID=$QB_WINESERVER_PID python3 bench/bench_driver.py --build "$build" \
  --native "$build/bench-native/maildir_scan" --work "$work" "$@"
