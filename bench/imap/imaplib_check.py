#!/usr/bin/env python3
"""The same work as a check by Python's imaplib: log in over TLS, select the folder, UID SEARCH
UNSEEN, and UID FETCH of the same header fields and BODYSTRUCTURE for the unseen messages (in
parts of 5,000: Dovecot refuses a longer set).
Prints "python <ms> <unread>".  Usage: imaplib_check.py PORT"""
import imaplib
import ssl
import sys
import time

FIELDS = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE " \
         "MESSAGE-ID CONTENT-TYPE CONTENT-DISPOSITION)])"

start = time.perf_counter()
client = imaplib.IMAP4_SSL("localhost", int(sys.argv[1]), ssl_context=ssl._create_unverified_context())
client.login("alice", "secret")
client.select("INBOX")
_, data = client.uid("SEARCH", None, "UNSEEN")
uids = data[0].split()
fetched = 0
for at in range(0, len(uids), 5000):
    _, answer = client.uid("FETCH", b",".join(uids[at:at + 5000]).decode(), FIELDS)
    fetched += sum(1 for item in answer if isinstance(item, tuple))
client.logout()
print("python %.2f %d" % ((time.perf_counter() - start) * 1000, fetched))
