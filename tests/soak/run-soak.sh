#!/usr/bin/env bash
# Runs the soak program inside a Wine virtual desktop, where Wine manages the windows itself
# (without a window manager every window that closes costs about 2 s, and the soak opens and
# closes hundreds). explorer does not hand back the program's exit code, so the run is judged
# by the program's own test report.   run-soak.sh SOAK_EXE
set -u
exe=$1
report=$(mktemp -u /tmp/qb-soak-XXXXXX.xml)
wine explorer /desktop=QuillbellSoak,1024x768 "$exe" --gtest_output="xml:Z:$report"
if [ ! -f "$report" ]; then
  echo "soak: no test report: the soak program did not finish"
  exit 1
fi
head -3 "$report" | grep -o '<testsuites [^>]*>' | grep -q 'tests="1" failures="0"' &&
  head -3 "$report" | grep -q 'errors="0"'
status=$?
rm -f "$report"
exit $status
