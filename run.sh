#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillbell under Wine on a demo Maildir, with a
# mail server of the demo's own on 127.0.0.1: mail sent from Quillbell's Send Mail arrives in
# the demo Maildir and is notified. Run with --help for the options.
# QB_BUILD_DIR picks the build tree (default build/).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'TEXT'
Usage: ./run.sh [--maildir PATH | --imap] [--first-run]

Starts Quillbell under Wine. Without options it watches a demo Maildir of a few messages and
sends mail through a small mail server of the demo's own, which delivers into that Maildir:
send yourself a message from the icon's menu (Send Mail...) and watch it arrive.

  --maildir PATH  watch your own Maildir (a folder with cur/, new/ and tmp/) instead of the
                  demo. Quillbell only peeks: checking marks nothing read. With your own
                  Maildir no demo mail server runs, so Send Mail cannot send.
  --imap          the demo's mail lies on a local IMAP server (Dovecot over TLS, user alice)
                  instead of a plain Maildir, reached through an IMAP profile of Maildir MAPI;
                  Quillbell watches a profile that joins it with an (empty) demo Maildir.
  --first-run     start as on a machine where Quillbell never ran: its settings are removed,
                  so it shows its setup message and the property sheet first.
  -h, --help      this text.

With an X display ($DISPLAY) everything shows there; without one, Quillbell runs on a virtual
display (Xvfb) and the script says how to take a look.
TEXT
}

maildir="" first_run=0 imap=0
while [ $# -gt 0 ]; do
  case $1 in
    --maildir) [ $# -ge 2 ] || { echo "run: --maildir needs a folder" >&2; exit 2; }
               maildir=$2; shift 2 ;;
    --maildir=*) maildir=${1#--maildir=}; shift ;;
    --first-run) first_run=1; shift ;;
    --imap) imap=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run: unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [ -n "$maildir" ] && [ $imap -eq 1 ]; then
  echo "run: --maildir and --imap do not go together" >&2
  exit 2
fi
if [ -n "$maildir" ]; then
  for sub in cur new tmp; do
    if [ ! -d "$maildir/$sub" ]; then
      echo "run: $maildir is not a Maildir: it has no $sub/ folder" >&2
      exit 2
    fi
  done
  maildir=$(realpath "$maildir")
fi

source scripts/build-env.sh
targets=(Quillbell MDMAPI32 qbhelp)
[ $imap -eq 0 ] || targets+=(imap_remember_password)
qb_build --target "${targets[@]}"

smtp_state="$build/demo-smtp"
imap_state="$build/demo-imap"
cleanup() {
  /usr/bin/python3 scripts/maildir_smtp.py stop "$smtp_state" || true
  [ $imap -eq 0 ] || /usr/bin/python3 tests/imap/imap_server.py stop "$imap_state" || true
  qb_wine_stop
}
source scripts/wine-env.sh
export QB_WINEPREFIX="$build/demo-wineprefix"
if [ -n "${DISPLAY:-}" ]; then
  qb_wine_start "$build" user
  echo "run: showing Quillbell on your display $DISPLAY"
else
  qb_wine_start "$build" xvfb
  echo "run: no display here, so Quillbell runs on a virtual one (Xvfb $DISPLAY)."
  echo "run: take a look with:  DISPLAY=$DISPLAY import -window root shot.png"
fi
trap cleanup EXIT

winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >>"$QB_WINE_LOG" 2>&1; }
unreg() { wine reg delete "$1" ${2:+/v "$2"} /f >>"$QB_WINE_LOG" 2>&1 || true; }
mdroot='HKCU\Software\Kestrune\Maildir MAPI'
qbkey='HKCU\Software\Kestrune\Quillbell'

if [ -n "$maildir" ]; then
  profile=Mine
  reg "$mdroot\\Profiles\\$profile" Maildir REG_SZ "$(winpath "$maildir")"
  unreg "$mdroot\\Profiles\\$profile" SmtpServer
  shown="$maildir"
elif [ $imap -eq 1 ]; then
  profile="Demo IMAP"
  /usr/bin/python3 tests/imap/imap_server.py start "$imap_state"
  demo="$imap_state/mail/alice"
  /usr/bin/python3 scripts/make-demo-maildir.py "$demo"
  # Dovecot serves the mail as the owner of mail/ (nobody when this runs as root) and writes
  # its index into the Maildir: the Maildir is that user's.
  chown -R --reference="$imap_state/mail" "$demo"
  /usr/bin/python3 scripts/maildir_smtp.py start "$demo" "$smtp_state"
  port=$(cat "$smtp_state/port")
  reg "$mdroot\\Profiles\\$profile" ImapServer REG_SZ "localhost:$(awk '$1 == "imaps" {print $2}' "$imap_state/ports")"
  reg "$mdroot\\Profiles\\$profile" ImapUser REG_SZ alice
  # The demo server's certificate is self-signed: trusted by its SHA-256.
  reg "$mdroot\\Profiles\\$profile" CertificateSha256 REG_SZ "$(cat "$imap_state/good.sha256")"
  wine "$build/tests/imap/imap_remember_password.exe" "$profile" secret >>"$QB_WINE_LOG" 2>&1
  reg "$mdroot\\Profiles\\$profile" SmtpServer REG_SZ "127.0.0.1:$port"
  reg "$mdroot\\Profiles\\$profile" SmtpSecurity REG_SZ none
  reg "$mdroot\\Profiles\\$profile" Address REG_SZ "you@quillbell.demo"
  reg "$mdroot\\Profiles\\$profile" Name REG_SZ "You"
  shown="$demo"
  # The demo Maildir (empty here) joins the account in one profile, which Quillbell watches:
  # mail delivered to either arrives in the one envelope window. Sending is the account's.
  local_demo="$build/demo-maildir"
  rm -rf "$local_demo" && mkdir -p "$local_demo"/{cur,new,tmp}
  reg "$mdroot\\Profiles\\Demo" Maildir REG_SZ "$(winpath "$local_demo")"
  unreg "$mdroot\\Profiles\\Demo Joined"
  reg "$mdroot\\Profiles\\Demo Joined" Mailboxes REG_MULTI_SZ 'Demo IMAP\0Demo'
  profile="Demo Joined"
else
  profile=Demo
  demo="$build/demo-maildir"
  /usr/bin/python3 scripts/make-demo-maildir.py "$demo"
  /usr/bin/python3 scripts/maildir_smtp.py start "$demo" "$smtp_state"
  port=$(cat "$smtp_state/port")
  reg "$mdroot\\Profiles\\$profile" Maildir REG_SZ "$(winpath "$demo")"
  reg "$mdroot\\Profiles\\$profile" SmtpServer REG_SZ "127.0.0.1:$port"
  reg "$mdroot\\Profiles\\$profile" Address REG_SZ "you@quillbell.demo"
  reg "$mdroot\\Profiles\\$profile" Name REG_SZ "You"
  shown="$demo"
fi
# The "mail program" of the demo: a small command file that opens the Maildir's new/ folder in
# Wine's file browser (a file, so that the Default Settings page finds it).
mailprogram="$build/open-maildir.cmd"
printf '@start "" explorer "%s"\r\n' "$(winpath "$shown/new")" >"$mailprogram"
reg "$mdroot" DefaultProfile REG_SZ "$profile"
# Maildir MAPI as the system's mail client, so that MAPI32.DLL reaches it (what a first run uses).
wine regsvr32 /s "$build/maildir/MDMAPI32.DLL" >>"$QB_WINE_LOG" 2>&1 || true

if [ $first_run -eq 1 ]; then
  unreg "$qbkey"
  # What a mail system installed on the machine leaves for a first run to find.
  reg 'HKCU\Software\Microsoft\Windows Messaging Subsystem\Profiles' DefaultProfile REG_SZ "$profile"
  reg 'HKLM\SOFTWARE\Microsoft' Exchange REG_SZ "$(winpath "$mailprogram")"
  echo "run: first run: Quillbell shows its setup message, then its properties; click OK."
else
  reg "$qbkey" Profile REG_SZ "$profile"
  reg "$qbkey" MapiDLL REG_SZ "$(winpath "$build/maildir/MDMAPI32.DLL")"
  reg "$qbkey" MailPath REG_SZ "$(winpath "$mailprogram")"
  wine reg query "$qbkey" /v Audio >/dev/null 2>&1 || reg "$qbkey" Audio REG_DWORD 1
  # The demo's messages are new whenever it starts, whatever an earlier run's Run Mail said.
  [ -n "$maildir" ] || unreg "$qbkey" LastInbox
fi

echo "run: Quillbell is starting; its icon is in Wine's notification area."
if [ -n "$maildir" ]; then
  echo "run: watching your Maildir $maildir"
else
  echo "run: send yourself mail: right-click the icon, Send Mail..., To: you@quillbell.demo"
  echo "run: or deliver some from another terminal:"
  echo "run:   scripts/deliver-mail.sh $demo \"Someone <a@b.example>\" \"Hello\""
  [ $imap -eq 0 ] || echo "run:   scripts/deliver-mail.sh $local_demo \"Someone <a@b.example>\" \"Hello\"   (the joined Maildir)"
fi
status=0
wine "$build/src/Quillbell.exe" >>"$QB_WINE_LOG" 2>&1 || status=$?
echo "run: Quillbell has ended (exit code $status)."
exit $status
