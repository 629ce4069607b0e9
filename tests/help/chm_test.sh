#!/usr/bin/env bash
# The built help as a viewer reads it: every topic is in Quillbell.chm, the contents and the
# default topic are set, each context number the windows use opens its topic, and every link
# of every topic leads to a page in the file.
# Usage: chm_test.sh Quillbell.chm resource.h
set -uo pipefail
chm=$1 header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -s "$chm" ] || { echo "FAIL: no help file $chm"; exit 1; }
listing=$(chmls -n -p list "$chm" 2>/dev/null)
topics="contents.htm default_settings.htm custom_notification.htm envelope_window.htm
        maildir_mapi.htm kestrune.htm"
for f in $topics toc.hhc help.css; do
  grep -qx "/$f" <<<"$listing" || fail "$f is not in the help file"
done

system=$(chmls printsystem "$chm" 2>/dev/null | tr -d '\0')
grep -q 'Default topic from \[options\] *:contents.htm' <<<"$system" || fail "default topic is not contents.htm"
grep -q 'Contents file from \[options\] *:toc.hhc' <<<"$system" || fail "contents file is not toc.hhc"

# The context map: number -> topic, for each number of the resource header. chmls writes the
# map beside the file it reads, so it reads a copy.
cp "$chm" "$work/map.chm"
chmls extractalias "$work/map.chm" map ctx >/dev/null 2>&1
alias_file=$(ls "$work"/map.ali 2>/dev/null | head -n1)
[ -n "$alias_file" ] || fail "the help file has no context map"
declare -A want=([IDH_DEFAULT_SETTINGS]=default_settings.htm [IDH_CUSTOM_NOTIFICATION]=custom_notification.htm
                 [IDH_ABOUT_KESTRUNE]=kestrune.htm [IDH_ENVELOPE_WINDOW]=envelope_window.htm)
numbers=0
while read -r _ name number; do
  numbers=$((numbers + 1))
  topic=${want[$name]:-}
  [ -n "$topic" ] || { fail "$name has no topic in this test"; continue; }
  got=$(grep -E "^ctx$number=" "${alias_file:-/dev/null}" | cut -d= -f2)
  # The map names a page as the file holds it, so a viewer finds it.
  [ "$got" = "/$topic" ] || fail "context $number ($name) opens '${got}', not /$topic"
done < <(grep -E '^#define IDH_[A-Z_]+ [0-9]+$' "$header")
[ "$numbers" -eq 4 ] || fail "the resource header has $numbers help context numbers, not 4"
for n in 11 12 15 18; do
  grep -q "^ctx$n=" "${alias_file:-/dev/null}" || fail "context $n is not in the map"
done

# Every link and the contents' entries lead to pages of the file.
for f in $topics toc.hhc; do
  (cd "$work" && chmls extract "$chm" "/$f" "$f" >/dev/null 2>&1) || { fail "cannot extract $f"; continue; }
  for target in $(grep -oE '(href|value)="[^"#:]+\.(htm|css)"' "$work/$f" | sed -E 's/.*="([^"]+)"/\1/'); do
    grep -qx "/$target" <<<"$listing" || fail "$f links to $target, which is not in the file"
  done
done

[ $failures -eq 0 ] && echo "help file: all checks passed"
exit $((failures > 0))
