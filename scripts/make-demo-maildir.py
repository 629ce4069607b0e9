#!/usr/bin/python3
"""Fills a fresh demo Maildir: unread mail from senders with accented names (RFC 2047 encoded
words, UTF-8 and ISO-8859-1, Q and B), one message with an attachment, and some mail already
read. Delivered as a mail server delivers: written into tmp/, then renamed into new/ (and the
read ones into cur/ with their flags).

  make-demo-maildir.py DIR      removes DIR and makes it anew
"""
import base64
import email.utils
import os
import shutil
import socket
import struct
import sys
import time
import zlib

HOST = socket.gethostname().replace("/", "_").replace(":", "_")


def moth_png():
    """A 16x16 picture of a moth, as a PNG, for the message with an attachment."""
    rows = ["................", "....KK....KK....", "...KGGK..KGGK...", "..KGGGGKKGGGGK..",
            "..KGGGGGGGGGGK..", "...KGGGKKGGGK...", "....KKGKKGKK....", "......KKKK......",
            "....KKGKKGKK....", "...KGGGKKGGGK...", "..KGGGGKKGGGGK..", "...KGGK..KGGK...",
            "....KK....KK....", "................", "................", "................"]
    colour = {".": b"\xff\xff\xff", "K": b"\x30\x20\x10", "G": b"\x98\x88\x70"}
    raw = b"".join(b"\0" + b"".join(colour[c] for c in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return base64.b64encode(png).decode("ascii")


# (minutes ago, folder and info, From, Subject, body or None, attachment)
MESSAGES = [
    (1500, "cur", ":2,S", "Ada Lovelace <ada@example.org>", "Notes, part G",
     "The engine might compose elaborate pieces of music.", None),
    (1440, "cur", ":2,RS", "Charles Babbage <charles@example.org>", "Re: Notes, part G",
     "Splendid. Bring the cards on Tuesday.", None),
    (1380, "cur", ":2,S", "=?UTF-8?Q?Fran=C3=A7oise_B=C3=A9zier?= <francoise@example.fr>",
     "=?UTF-8?Q?Les_courbes_de_B=C3=A9zier?=", "Les dessins sont prêts.", None),
    (42, "new", "", "=?UTF-8?Q?Ren=C3=A9e_Dupr=C3=A9?= <renee@example.fr>",
     "=?UTF-8?Q?Caf=C3=A9_=C3=A0_15_h=3F?=", "On se retrouve au café ?", None),
    (31, "new", "", "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>",
     "=?ISO-8859-1?B?R3L832UgYXVzIE38bmNoZW4=?=", "Viele Grüße aus München!", None),
    (20, "new", "", "Grace Hopper <grace@example.org>", "Found a moth in relay 70",
     "First actual case of bug being found. The moth is taped to the log.",
     ("moth.png", "image/png", moth_png())),
    (12, "cur", ":2,", "=?UTF-8?B?w4VzYSDDmHN0ZXJnw6VyZA==?= <asa@example.dk>",
     "=?UTF-8?Q?Sm=C3=B8rrebr=C3=B8d_p=C3=A5_fredag?=", "Vi ses på fredag.", None),
]


def message_text(when, sender, subject, body, attachment, name):
    head = [
        "From: " + sender,
        "To: You <you@quillbell.demo>",
        "Subject: " + subject,
        "Date: " + email.utils.formatdate(when, localtime=True),
        "Message-ID: <%s@quillbell.demo>" % name,
        "MIME-Version: 1.0",
    ]
    if attachment is None:
        head += ["Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"]
        return "\r\n".join(head) + "\r\n\r\n" + body + "\r\n"
    filename, mime, data = attachment
    boundary = "=_quillbell_demo_" + name.split(".")[0]
    head.append('Content-Type: multipart/mixed; boundary="%s"' % boundary)
    lines = [data[i:i + 76] for i in range(0, len(data), 76)]
    parts = [
        "--" + boundary,
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit",
        "",
        body,
        "--" + boundary,
        'Content-Type: %s; name="%s"' % (mime, filename),
        'Content-Disposition: attachment; filename="%s"' % filename,
        "Content-Transfer-Encoding: base64",
        "",
    ] + lines + ["--" + boundary + "--", ""]
    return "\r\n".join(head) + "\r\n\r\n" + "\r\n".join(parts)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    maildir = argv[1]
    shutil.rmtree(maildir, ignore_errors=True)
    for sub in ("tmp", "new", "cur"):
        os.makedirs(os.path.join(maildir, sub))
    now = time.time()
    for n, (ago, folder, info, sender, subject, body, attachment) in enumerate(MESSAGES):
        when = now - ago * 60
        name = "%d.M%06dP%dQ%d.%s" % (int(when), n, os.getpid(), n, HOST)
        temp = os.path.join(maildir, "tmp", name)
        with open(temp, "wb") as f:
            f.write(message_text(when, sender, subject, body, attachment, name).encode("utf-8"))
        os.utime(temp, (when, when))
        os.rename(temp, os.path.join(maildir, folder, name + info))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
