#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo Maildir with a few messages, points Quillbell
# at Maildir MAPI, and starts Quillbell under Wine. Deliver more mail while it runs with
#   scripts/deliver-mail.sh build/demo-maildir "Someone <a@b.example>" "Hello"
# With --imap the demo mail is on a local Dovecot instead (over TLS, user alice), reached
# through an IMAP profile; deliver into build/demo-imap/mail/alice the same way.
# QB_BUILD_DIR picks the build tree (default build/).
set -euo pipefail
cd "$(dirname "$0")"
imap=0
[ "${1:-}" = --imap ] && imap=1
source scripts/build-env.sh
qb_build --target Quillbell MDMAPI32 imap_remember_password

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
if [ $imap -eq 1 ]; then
  server="$build/demo-imap"
  python3 tests/imap/imap_server.py start "$server"
  trap 'python3 tests/imap/imap_server.py stop "$server"; qb_wine_stop' EXIT
  demo="$server/mail/alice"
fi
if [ $imap -eq 1 ] || [ ! -d "$demo/new" ]; then
  scripts/deliver-mail.sh "$demo" "Grace Hopper <grace@example.org>" "Found a moth in relay 70" >/dev/null
  scripts/deliver-mail.sh "$demo" "Alan Turing <alan@example.org>" "Lunch on Thursday?" >/dev/null
  scripts/deliver-mail.sh "$demo" "Ada Lovelace <ada@example.org>" "Notes, part G" >/dev/null
fi

winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >>"$QB_WINE_LOG" 2>&1; }
qbkey='HKCU\Software\Kestrune\Quillbell'
if [ $imap -eq 1 ]; then
  mdkey='HKCU\Software\Kestrune\Maildir MAPI\Profiles\Demo IMAP'
  reg "$mdkey" ImapServer REG_SZ "localhost:$(awk '$1 == "imaps" {print $2}' "$server/ports")"
  reg "$mdkey" ImapUser REG_SZ alice
  # The demo server's certificate is self-signed: trusted by its SHA-256.
  reg "$mdkey" CertificateSha256 REG_SZ "$(cat "$server/good.sha256")"
  wine "$build/tests/imap/imap_remember_password.exe" "Demo IMAP" secret >>"$QB_WINE_LOG" 2>&1
  reg "$qbkey" Profile REG_SZ "Demo IMAP"
else
  mdkey='HKCU\Software\Kestrune\Maildir MAPI\Profiles\Demo'
  reg "$mdkey" Maildir REG_SZ "$(winpath "$demo")"
  reg "$qbkey" Profile REG_SZ Demo
fi
reg "$qbkey" MapiDLL REG_SZ "$(winpath "$build/maildir/MDMAPI32.DLL")"
# The "mail program" of the demo opens the Maildir's new/ folder.
reg "$qbkey" MailPath REG_SZ "$(winpath "$demo/new")"
wine reg query "$qbkey" /v Audio >/dev/null 2>&1 || reg "$qbkey" Audio REG_DWORD 1

echo "run: Quillbell is starting; its icon is in Wine's notification area."
echo "run: new mail: scripts/deliver-mail.sh $demo \"Someone <a@b.example>\" \"Hello\""
wine "$build/src/Quillbell.exe" >>"$QB_WINE_LOG" 2>&1
