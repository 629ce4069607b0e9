#!/usr/bin/env bash
# Delivers one message into a Maildir the way mail delivery agents do: written into tmp/,
# then renamed into new/. Usage: deliver-mail.sh MAILDIR [FROM] [SUBJECT] [BODY]
set -euo pipefail
maildir=${1:?usage: deliver-mail.sh MAILDIR [FROM] [SUBJECT] [BODY]}
from=${2:-"Ada Lovelace <ada@example.org>"}
subject=${3:-"Notes on the Analytical Engine"}
body=${4:-"The engine might compose elaborate pieces of music."}
case "$from$subject" in *$'\n'*|*$'\r'*) echo "deliver-mail: no line breaks in From or Subject" >&2; exit 2;; esac
mkdir -p "$maildir"/{tmp,new,cur}
now=$(date +%s)
name="$now.M$(date +%N | cut -c1-6)P$$Q$RANDOM.$(hostname 2>/dev/null || echo localhost)"
{
  printf 'From: %s\r\n' "$from"
  printf 'To: you@example.org\r\n'
  printf 'Subject: %s\r\n' "$subject"
  printf 'Date: %s\r\n' "$(LC_ALL=C date -R)"
  printf 'Message-ID: <%s@quillbell.demo>\r\n' "$name"
  printf 'MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n'
  printf '%s\r\n' "$body"
} > "$maildir/tmp/$name"
# Delivered as its owner's mail: a server that serves the Maildir as that user (Dovecot as
# nobody) reads it whoever delivers it.
if [ "$(id -u)" -eq 0 ]; then chown --reference="$maildir" "$maildir/tmp/$name"; fi
mv "$maildir/tmp/$name" "$maildir/new/$name"
echo "delivered $maildir/new/$name"
