#!/usr/bin/env python3
"""Makes (or removes, with --remove) the Maildir of the many-messages test natively: Wine
creates files in a crowded folder slowly, Python does it in seconds. Every third message is
read (cur/ with S), the others unread in new/.

Usage: make_many.py <folder> <messages> | make_many.py --remove <folder>
"""
import os
import shutil
import sys

if sys.argv[1] == "--remove":
    shutil.rmtree(sys.argv[2], ignore_errors=True)
    sys.exit(0)
root, count = sys.argv[1], int(sys.argv[2])
shutil.rmtree(root, ignore_errors=True)
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(root, sub))
body = b"From: a@x\r\nTo: someone@example.org\r\nSubject: one of many\r\n\r\nHello.\r\n"
for i in range(count):
    name = "%d.M%dP1.host" % (1000000000 + i, i)
    path = os.path.join(root, "cur", name + ":2,S") if i % 3 == 0 else os.path.join(root, "new", name)
    with open(path, "wb") as f:
        f.write(body)
