#!/usr/bin/env bash
# The long soak, on demand: builds what it needs, runs the real notifier under the soak's load
# for SECONDS (default 3600, at most an hour) in the build tree's Wine prefix, and prints the
# checkpoints, the figures per 1,000 notifications, and how much of the notifier's memory lies
# in Wine's host-side C heap. CI runs the short soak with the tests.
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
samples="$build/long-soak-memory.log"
: >"$samples"
# Where the notifier's memory lies, from the host's side every 30 s: the soak's private bytes
# are Wine's RssAnon, and the C heap of Wine's own host side ([heap]) is part of them.
(
  start=$SECONDS
  while sleep 30; do
    for pid in $(pgrep -f 'Quillbell\.exe' || true); do
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
      anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
      host=$(awk '/\[heap\]/ {h = 1; next} /^[0-9a-f]+-/ {h = 0} h && /^Anonymous:/ {s += $2} END {print s + 0}' \
        "/proc/$pid/smaps" 2>/dev/null)
      echo "memory: after $((SECONDS - start)) s: RssAnon ${anon:-?} KB, of it Wine's host-side C heap ${host:-?} KB" >>"$samples"
    done
  done
) &
sampler=$!
status=0
QB_BIN_DIR="$build" QB_SOAK_SECONDS="$seconds" \
  bash tests/soak/run-soak.sh "$build/tests/soak/soak.exe" >"$log" 2>&1 || status=$?
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
grep '^soak:' "$log" || true
# The first sample after the warm-up and the last.
sed -n '2p;$p' "$samples"
if [ "$status" -eq 0 ]; then
  echo "long soak: passed ($seconds s); the whole output is in $log"
else
  echo "long soak: FAILED ($seconds s); the whole output is in $log"
fi
exit $status
