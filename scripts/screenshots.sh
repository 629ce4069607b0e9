#!/usr/bin/env bash
# Makes the README's pictures (docs/screenshots/*.png) from the real program: Quillbell runs
# under Wine in a virtual desktop on a virtual display (Xvfb), on a demo Maildir with its mail
# server, and tests/e2e/shots/qbshots.cpp opens each window as a user would and saves what the
# screen shows of it. Run it again after a change to any window. QB_BUILD_DIR picks the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh
qb_build --target Quillbell MDMAPI32 qbhelp qbshots

out=docs/screenshots
shots="$build/shots"
rm -rf "$shots"
mkdir -p "$shots/bmp" "$out"
maildir="$shots/maildir"

source scripts/wine-env.sh
export QB_WINEPREFIX="$build/shots-wineprefix"
cleanup() {
  /usr/bin/python3 scripts/maildir_smtp.py stop "$shots/smtp" || true
  qb_wine_stop
}
qb_wine_start "$build" xvfb
trap cleanup EXIT

/usr/bin/python3 scripts/make-demo-maildir.py "$maildir"
/usr/bin/python3 scripts/maildir_smtp.py start "$maildir" "$shots/smtp"

winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >>"$QB_WINE_LOG" 2>&1; }
profile='HKCU\Software\Kestrune\Maildir MAPI\Profiles\Demo'
qbkey='HKCU\Software\Kestrune\Quillbell'
wine reg delete "$qbkey" /f >>"$QB_WINE_LOG" 2>&1 || true
reg "$profile" Maildir REG_SZ "$(winpath "$maildir")"
reg "$profile" SmtpServer REG_SZ "127.0.0.1:$(cat "$shots/smtp/port")"
reg "$profile" Address REG_SZ "you@quillbell.demo"
reg "$profile" Name REG_SZ "You"
reg "$qbkey" Profile REG_SZ Demo
reg "$qbkey" MapiDLL REG_SZ "$(winpath "$build/maildir/MDMAPI32.DLL")"
# Shown on the Default Settings page; the pictures never run it.
reg "$qbkey" MailPath REG_SZ 'C:\Program Files\Mail\mail.exe'
reg "$qbkey" Audio REG_DWORD 0
# The envelope window is opened by the pictures' program when its turn comes.
reg "$qbkey" DisplayEnvelope REG_DWORD 0
# A rule that gives Grace Hopper's mail a message window of its own.
rule="$qbkey\\Custom Notifications\\1"
reg "$rule" AuthorCond REG_DWORD 3
reg "$rule" Author REG_SZ "Grace"
reg "$rule" SubjectCond REG_DWORD 0
reg "$rule" Subject REG_SZ ""
reg "$rule" NoNotify REG_DWORD 0
reg "$rule" Beep REG_DWORD 0
reg "$rule" MessageFlag REG_DWORD 1
reg "$rule" Message REG_SZ "The moth from relay 70 is taped into the log book."
reg "$rule" MediaFlag REG_DWORD 0
reg "$rule" MediaFile REG_SZ ""

wine explorer /desktop=Quillbell,800x600 "$build/tests/e2e/qbshots.exe" \
  "$(winpath "$build/src/Quillbell.exe")" "$(winpath "$shots/bmp")" 2>>"$QB_WINE_LOG" | tee "$shots/qbshots.log"

made=0
for bmp in "$shots"/bmp/*.bmp; do
  [ -e "$bmp" ] || continue
  name=$(basename "$bmp" .bmp)
  convert "$bmp" -strip "PNG24:$out/$name.png"
  made=$((made + 1))
done
echo "screenshots: $made picture(s) in $out/"
[ "$made" -gt 0 ]
