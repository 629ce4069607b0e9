#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest (under Wine and Xvfb).
# QB_BUILD_DIR picks the build tree (default build/); each tree has its own Wine prefix.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build-env.sh
qb_build
# The setup program, which the installer test installs and removes in a prefix of its own.
cmake --build "$build" --target installer

status=0
# The rules between the rooms: which folder may include what.
bash scripts/check-layers.sh || status=1

# Header and MIME parsing also builds natively, for the sanitizers.
if [ -f maildir/core/native/CMakeLists.txt ]; then
  cmake -S maildir/core/native -B "$build-native" >/dev/null
  cmake --build "$build-native" -j"$(nproc)"
  ctest --test-dir "$build-native" --output-on-failure || status=1
fi

# The libFuzzer targets run natively beside the Wine tests, when clang is there.
fuzz_pid=""
if command -v clang++ >/dev/null 2>&1; then
  mkdir -p "$build-fuzz"
  bash scripts/run-fuzzers.sh "$build-fuzz" "${QB_FUZZ_SECONDS:-110}" >"$build-fuzz/fuzzers.log" 2>&1 &
  fuzz_pid=$!
fi

source scripts/wine-env.sh
qb_wine_start "$build" xvfb
trap qb_wine_stop EXIT
# The 64-bit library's tests have a 64-bit prefix of their own.
qb_wine64_start "$build"
ctest --test-dir "$build" --output-on-failure ${QB_CTEST_ARGS:-} || status=1
if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || status=1
  cat "$build-fuzz/fuzzers.log"
fi
exit $status
