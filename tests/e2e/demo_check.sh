#!/usr/bin/env bash
# The demo as its user sees it: ./run.sh [--imap] starts Quillbell, the icon's tip counts the
# demo's unread mail, a message from scripts/deliver-mail.sh arrives at a scheduled check, and
# Exit ends the notifier and everything the demo started.
# Usage: tests/e2e/demo_check.sh [--imap]. QB_BUILD_DIR picks the build tree (default build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${QB_BUILD_DIR:-build}")
export QB_BUILD_DIR=$build
mode=${1:-}
if [ "$mode" = --imap ]; then demo="$build/demo-imap/mail/alice"; else demo="$build/demo-maildir"; fi
mkdir -p "$build"
log="$build/demo-check${mode:+-imap}.log"

./run.sh $mode >"$log" 2>&1 </dev/null &
run=$!
fail() {
  echo "demo_check: $*" >&2
  echo "demo_check: what ./run.sh${mode:+ $mode} said:" >&2
  sed 's/^/  /' "$log" >&2
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  exit 1
}
for _ in $(seq 1 600); do
  grep -q '^run: Quillbell is starting' "$log" && break
  kill -0 "$run" 2>/dev/null || fail "./run.sh ended before Quillbell started"
  sleep 0.5
done
grep -q '^run: Quillbell is starting' "$log" || fail "Quillbell did not start within 5 minutes"

# The display run.sh chose: the caller's, or a virtual one it names.
display=$(sed -n 's/^run: showing Quillbell on your display \(.*\)$/\1/p; s/^run: no display here.*(Xvfb \(:[0-9]*\)).*/\1/p' "$log" | head -n1)
[ -n "$display" ] || fail "run.sh named no display"
export DISPLAY=$display WINEPREFIX="$build/demo-wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
probe() { wine "$build/tests/e2e/demo_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The demo's mail: three new messages and one more unread in cur/ (scripts/make-demo-maildir.py).
probe tip "4 unread" 60 || fail "the icon does not count the demo's 4 unread messages"
scripts/deliver-mail.sh "$demo" "Someone <someone@example.org>" "Delivered by the check" >/dev/null
# The next scheduled check comes within the demo's CheckMinutes (1).
probe tip "5 unread" 150 || fail "the delivered message did not arrive"
probe exit || fail "no notifier to end"
for _ in $(seq 1 120); do kill -0 "$run" 2>/dev/null || break; sleep 0.5; done
kill -0 "$run" 2>/dev/null && fail "./run.sh did not end after Exit"
status=0
wait "$run" || status=$?
[ $status -eq 0 ] || fail "./run.sh ended with $status"
echo "demo_check: ./run.sh${mode:+ $mode}: the icon counted the demo's mail and the delivery arrived"
