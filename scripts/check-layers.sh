#!/usr/bin/env bash
# Checks the rules between the rooms of the tree: which folder may include what. Fails with
# every offending include line (file:line: text). Usage: check-layers.sh (from anywhere).
set -euo pipefail
cd "$(dirname "$0")/.."

# One rule a row: "folder | folder left out of it (or -) | what its includes must not match
# (an extended regex on the whole line) | why".
rules=(
  "src/ | src/app/ | #include *\"app/ | only the application room includes app/"
  "src/mail/ | - | #include *\"(notify|props|about)/ | the mail check looks down only"
  "maildir/core/ | - | #include *<windows\.h>|#include *\"\.\./ | the core is portable and builds alone"
  "maildir/store/maildir/ | - | #include *\"(store/imap|api|send)/ | the Maildir store knows no other store and nothing above it"
  "maildir/store/imap/ | - | #include *\"(store/maildir|api|send)/ | the IMAP store knows no other store and nothing above it"
  "maildir/store/joined/ | - | #include *\"(store/maildir|store/imap|api|send)/ | the joined store knows the stores it joins through the interface only"
  "maildir/store/ | - | #include *\"(api|send)/ | the stores serve the exports and sending, never the other way round"
  "maildir/smtp/ | - | #include *\"(api|send|store)/ | the SMTP client knows nothing of what uses it"
  "maildir/imap/ | - | #include *\"(api|send|store|smtp)/ | the IMAP client knows nothing of what uses it"
  "maildir/net/ | - | #include *\"(api|send|store|smtp|imap)/ | the stream knows nothing of what uses it"
  "maildir/platform/ | - | #include *\"(api|send|store|smtp|imap|net)/ | the Win32 helpers sit below every other room but the core"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

status=0
for rule in "${rules[@]}"; do
  # Fields are parted by " | "; a pattern's own alternatives have no spaces around their '|'.
  folder=$(trim "${rule%% | *}"); rest=${rule#* | }
  except=$(trim "${rest%% | *}"); rest=${rest#* | }
  pattern=$(trim "${rest% | *}"); why=$(trim "${rest##* | }")
  [ -d "$folder" ] || { echo "check-layers: no folder $folder"; status=1; continue; }
  while IFS= read -r -d '' file; do
    if [ "$except" != "-" ] && [[ $file == "$except"* ]]; then continue; fi
    while IFS= read -r hit; do
      echo "check-layers: $file:$hit   ($why)"
      status=1
    done < <(grep -nE "$pattern" "$file" || true)
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \) -print0 | sort -z)
done
[ $status -eq 0 ] && echo "check-layers: every include keeps to its room's rules"
exit $status
