#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo Maildir with a few messages, points Quillbell
# at Maildir MAPI, and starts Quillbell under Wine. Deliver more mail while it runs with
#   scripts/deliver-mail.sh build/demo-maildir "Someone <a@b.example>" "Hello"
# QB_BUILD_DIR picks the build tree (default build/).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build-env.sh
qb_build --target Quillbell MDMAPI32 qbhelp

source scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ]; then
  qb_wine_start "$build" user
  echo "run: showing Quillbell on your display $DISPLAY"
else
  qb_wine_start "$build" xvfb
  echo "run: no display here, so Quillbell runs on a virtual one (Xvfb $DISPLAY)."
  echo "run: take a look with: DISPLAY=$DISPLAY import -window root shot.png"
fi
trap qb_wine_stop EXIT

demo="$build/demo-maildir"
if [ ! -d "$demo/new" ]; then
  scripts/deliver-mail.sh "$demo" "Grace Hopper <grace@example.org>" "Found a moth in relay 70" >/dev/null
  scripts/deliver-mail.sh "$demo" "Alan Turing <alan@example.org>" "Lunch on Thursday?" >/dev/null
  scripts/deliver-mail.sh "$demo" "Ada Lovelace <ada@example.org>" "Notes, part G" >/dev/null
fi

winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >>"$QB_WINE_LOG" 2>&1; }
mdkey='HKCU\Software\Kestrune\Maildir MAPI\Profiles\Demo'
qbkey='HKCU\Software\Kestrune\Quillbell'
reg "$mdkey" Maildir REG_SZ "$(winpath "$demo")"
reg "$qbkey" Profile REG_SZ Demo
reg "$qbkey" MapiDLL REG_SZ "$(winpath "$build/maildir/MDMAPI32.DLL")"
# The "mail program" of the demo opens the Maildir's new/ folder.
reg "$qbkey" MailPath REG_SZ "$(winpath "$demo/new")"
wine reg query "$qbkey" /v Audio >/dev/null 2>&1 || reg "$qbkey" Audio REG_DWORD 1

echo "run: Quillbell is starting; its icon is in Wine's notification area."
echo "run: new mail: scripts/deliver-mail.sh $demo \"Someone <a@b.example>\" \"Hello\""
wine "$build/src/Quillbell.exe" >>"$QB_WINE_LOG" 2>&1
