#!/usr/bin/env bash
# Builds the two libFuzzer targets natively with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them side by side for a bounded time over the seed
# corpora in tests/fuzz/, after replaying every regression case. Prints each target's
# execution count; fails on any finding. Usage: run-fuzzers.sh OUT_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
seconds=${2:-110}
mkdir -p "$out"

# Only the core: its own source list, nothing else on the include path.
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer)
core=()
while read -r source; do
  [[ -z $source || $source == \#* ]] || core+=("maildir/core/$source")
done < maildir/core/sources.list
clang++ "${flags[@]}" maildir/core/fuzz_envelope.cpp "${core[@]}" -o "$out/fuzz_envelope" &
clang++ "${flags[@]}" maildir/core/fuzz_index.cpp "${core[@]}" -o "$out/fuzz_index" &
wait %1 && wait %2

run() { # target seeds regressions
  local target=$1 seeds=$2 regressions=$3 work="$out/$1-corpus" log="$out/$1.log"
  rm -rf "$work" "$out/$1-findings"; mkdir -p "$work" "$out/$1-findings"
  local cases=("$regressions"/*)
  if [ -e "${cases[0]}" ]; then
    "$out/$target" "${cases[@]}" >"$out/$1-regressions.log" 2>&1 ||
      { echo "fuzz: $target: a regression case fails again"; tail -40 "$out/$1-regressions.log"; return 1; }
  fi
  # New inputs go to the work folder; the seeds in tests/ stay as they are.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$out/$target" "$work" "$seeds" \
       -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$out/$1-findings/" >"$log" 2>&1; then
    echo "fuzz: $target found a fault (cases in $out/$1-findings):"; tail -60 "$log"; return 1
  fi
  echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') executions in ${seconds} s, no finding ($(ls "$work" | wc -l) corpus entries)"
}
status=0
run fuzz_envelope tests/fuzz/envelope tests/fuzz/regressions/envelope > "$out/envelope.result" 2>&1 &
p1=$!
run fuzz_index tests/fuzz/index tests/fuzz/regressions/index > "$out/index.result" 2>&1 &
p2=$!
wait $p1 || status=1
wait $p2 || status=1
cat "$out/envelope.result" "$out/index.result"
exit $status
