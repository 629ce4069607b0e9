#!/usr/bin/env python3
"""Another client's change to alice's INBOX while a session is open: the \\Seen flag turned over
on one message in every STEP (unread ones read, read ones unread again), over TLS by imaplib.
Prints "changed <messages> <unread now>".  Usage: change_some.py PORT STEP OFFSET (OFFSET < STEP picks which
message of each STEP, so that rounds change different ones)."""
import imaplib
import ssl
import sys

port, step, offset = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
client = imaplib.IMAP4_SSL("localhost", port, ssl_context=ssl._create_unverified_context())
client.login("alice", "secret")
client.select("INBOX")
_, data = client.uid("SEARCH", None, "ALL")
uids = data[0].split()[offset::step]
_, data = client.uid("SEARCH", None, "UNSEEN")
unseen = set(data[0].split())
read = [u for u in uids if u in unseen]
unread = [u for u in uids if u not in unseen]
for at in range(0, len(read), 1000):
    client.uid("STORE", b",".join(read[at:at + 1000]).decode(), "+FLAGS.SILENT", "(\\Seen)")
for at in range(0, len(unread), 1000):
    client.uid("STORE", b",".join(unread[at:at + 1000]).decode(), "-FLAGS.SILENT", "(\\Seen)")
_, data = client.uid("SEARCH", None, "UNSEEN")
now = len(data[0].split())
client.logout()
print("changed %d %d" % (len(uids), now))
