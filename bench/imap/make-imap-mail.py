#!/usr/bin/env python3
"""Fills alice's Maildir of a Dovecot run (imap_server.py) with N messages, one in ten seen.
Prints the number of unseen ones.  Usage: make-imap-mail.py SERVER_DIR N"""
import os
import pwd
import sys

directory, count = sys.argv[1], int(sys.argv[2])
cur = os.path.join(directory, "mail", "alice", "cur")
nobody = pwd.getpwnam("nobody")
unseen = 0
for i in range(count):
    seen = i % 10 == 9
    unseen += 0 if seen else 1
    name = "%d.M%dP1.bench:2,%s" % (1700000000 + i, i, "S" if seen else "")
    body = ("From: =?utf-8?q?Sender_N=C2=B0%d?= <sender%d@example.org>\r\n"
            "To: alice@example.org\r\nSubject: Message number %d about things\r\n"
            "Date: Mon, 21 Dec 2026 10:00:00 +0000\r\nMessage-ID: <%d@bench>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "Hello %d.\r\n" % (i, i, i, i, i))
    path = os.path.join(cur, name)
    with open(path, "w") as f:
        f.write(body)
    os.utime(path, (1700000000 + i, 1700000000 + i))
    os.chown(path, nobody.pw_uid, nobody.pw_gid)
print(unseen)
