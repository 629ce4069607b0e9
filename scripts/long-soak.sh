#!/usr/bin/env bash
# The long soak, on demand: builds what it needs, runs the real notifier under the soak's load
# for SECONDS (default 3600, at most an hour) in the build tree's Wine prefix, and prints the
# checkpoints and the figures per 1,000 notifications. CI runs the short soak with the tests.
#   scripts/long-soak.sh [SECONDS]        QB_BUILD_DIR picks the build tree (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
source scripts/build-env.sh
qb_build --target Quillbell MDMAPI32 soak soak_deliver
source scripts/wine-env.sh
qb_wine_start "$build" xvfb
trap qb_wine_stop EXIT
log="$build/long-soak.log"
status=0
QB_BIN_DIR="$build" QB_SOAK_SECONDS="$seconds" \
  bash tests/soak/run-soak.sh "$build/tests/soak/soak.exe" >"$log" 2>&1 || status=$?
grep '^soak:' "$log" || true
if [ "$status" -eq 0 ]; then
  echo "long soak: passed ($seconds s); the whole output is in $log"
else
  echo "long soak: FAILED ($seconds s); the whole output is in $log"
fi
exit $status
