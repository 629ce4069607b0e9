#!/usr/bin/env python3
"""A real IMAP server (Dovecot) on 127.0.0.1 for the IMAP tests, with its certificates.

  imap_server.py start DIR   clears DIR, makes the certificates, starts Dovecot (with a config
                             of its own under DIR) and a few small TLS servers with bad
                             certificates, and returns once DIR/ports names their ports.
  imap_server.py stop DIR    ends everything that start began in DIR.
  imap_server.py dovecot-stop DIR, dovecot-start DIR
                             stops Dovecot alone, and starts it again on the same ports, mail
                             and state (an outage of the server in the middle of a run).

DIR/ports has one "name port" line each:
  imap       Dovecot, plain (STARTTLS offered)
  imaps      Dovecot, implicit TLS, certificate for "localhost"
  wrongname  a TLS server whose certificate names wrong.example
  expired    a TLS server whose certificate for "localhost" expired
  silent     accepts connections and never says a word (for timeouts)
  scripted   a plain IMAP server of ours that takes LOGIN only and misbehaves as the user
             name asks (see Scripted); it writes what it decoded to DIR/scripted.log
  scriptedtls  the same over implicit TLS with Dovecot's certificate, its records made in
             memory so that it can send part of one
With --bulk TOTAL:UNREAD, alice's INBOX is written before Dovecot starts: TOTAL messages of
which UNREAD have no \Seen, and among the unread the two hostile ones of bulk_messages().
Dovecot's Unix sockets (its base_dir) lie in a fresh short folder under /tmp, named in DIR/rundir
and removed by stop: a socket's path holds at most 107 bytes, which a build tree at an ordinary
path already exceeds.
DIR/good.der is Dovecot's certificate (DER), DIR/good.sha256 its SHA-256 in hex, DIR/bad.sha256
the SHA-256 of the wrong-name certificate. Accounts (passwd-file): alice/secret and
quote/pa"ss\\word. Alice's Maildir is DIR/mail/alice (Dovecot's own layout: .Trash, .Sent),
owned by "nobody", as whom Dovecot serves the mail when started by root; started by another
user, Dovecot runs and serves as that user.
The helper servers end by themselves after IDLE_SECONDS, so a run that never calls stop
leaves nothing behind for long.
"""
import datetime
import grp
import hashlib
import os
import pwd
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

# As long as a whole test run may take: CTest may run many tests between the fixture's start
# and the last test that needs the servers.
IDLE_SECONDS = 5400
RUNDIR_PREFIX = "qb-dovecot-"
ACCOUNTS = {"alice": "secret", "quote": 'pa"ss\\word'}


def free_ports(names):
    """A port of its own for each name: every socket stays bound until all are chosen, so the
    system cannot hand out one port twice."""
    held = []
    try:
        for _ in names:
            s = socket.socket()
            held.append(s)
            s.bind(("127.0.0.1", 0))
        return {name: s.getsockname()[1] for name, s in zip(names, held)}
    finally:
        for s in held:
            s.close()


def program(name):
    """A Dovecot program: the master lives in /usr/sbin, which an ordinary user's PATH leaves
    out on Debian."""
    path = os.environ.get("PATH", os.defpath) + os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"
    return shutil.which(name, path=path) or name


def make_certificate(directory, name, dns, expired=False):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, dns)])
    now = datetime.datetime.now(datetime.timezone.utc)
    if expired:
        start, end = now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)
    else:
        start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(dns)]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .sign(key, hashes.SHA256()))
    pem = os.path.join(directory, name + ".pem")
    keyfile = os.path.join(directory, name + ".key")
    with open(pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(keyfile, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    der = cert.public_bytes(serialization.Encoding.DER)
    with open(os.path.join(directory, name + ".der"), "wb") as f:
        f.write(der)
    with open(os.path.join(directory, name + ".sha256"), "w") as f:
        f.write(hashlib.sha256(der).hexdigest() + "\n")
    return pem, keyfile


DOVECOT_CONF = """\
base_dir = {run}
state_dir = {d}/state
log_path = {d}/dovecot.log
info_log_path = {d}/dovecot.log
protocols = imap
listen = 127.0.0.1
default_login_user = {login_user}
default_internal_user = {internal_user}
ssl = yes
ssl_cert = <{d}/good.pem
ssl_key = <{d}/good.key
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:{d}/mail/%u
namespace inbox {{
  inbox = yes
  separator = .
  mailbox Trash {{
    special_use = \\Trash
    auto = create
  }}
  mailbox Sent {{
    special_use = \\Sent
    auto = create
  }}
}}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {d}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={d}/home/%u
}}
service imap-login {{
  inet_listener imap {{
    port = {imap}
  }}
  inet_listener imaps {{
    port = {imaps}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
{unprivileged}"""

# Without root, every Dovecot process runs as the caller, and none can change its root.
UNPRIVILEGED = """\
default_internal_group = {group}
service imap-login {{
  chroot =
}}
"""


CONNECTIONS = {}  # user -> connections logged in so far (for revalidate)
CONNECTIONS_LOCK = threading.Lock()


class Scripted:
    """One connection to the scripted server. LOGIN succeeds with the password
    pa"ss\\word and any user; the user name picks what happens next:
      drop        the connection ends in the middle of the answer to UID FETCH
                  (UID SEARCH finds UIDs 1 and 2 for every user)
      longline    SELECT is answered with a line of 2,000,000 characters
      garbage     SELECT is answered with a line that is not IMAP
      hugeliteral UID FETCH announces a literal of 10^12 bytes
      wronguid    UID FETCH is answered with the envelope of UID 99, whatever was asked
      trickle     SELECT is answered one byte every half second for 20 seconds
      mutelogout  LOGOUT is never answered
      bigsearch   the folder has 25,000 messages, UID 2n for message n; a UID SEARCH of a
                  range of messages finds theirs, one without a range all 25,000 in one line
      esearch     the same, UID n + 100 for message n, with ESEARCH offered and answered
      revalidate  the first connection's folder has UIDVALIDITY 7, UIDs 1 and 2 with envelopes,
                  and ends right after the first UID FETCH; every later one has UIDVALIDITY 8
                  (the folder was made anew); each UID command is logged with the connection
      partialrecord  (TLS only) IDLE is offered; once begun, the server sends part of the
                  record of "* 3 EXISTS" and the rest only after DONE
      splitline   IDLE is offered; once begun, the server sends "* 3 EXI", and "STS" with the
                  line's end half a second later
      condstore   IDLE and CONDSTORE are offered, not QRESYNC: the folder holds UIDs 1 to 3,
                  unread, until the first IDLE after a UID SEARCH, which tells "* 2 EXPUNGE"
                  (UID 2); a CHANGEDSINCE fetch finds no change (none of flags was made), and
                  is logged as "FETCH" with its arguments
      hugevanished  the same with QRESYNC offered and enabled: the expunge is told as
                  "* VANISHED 2", and a CHANGEDSINCE fetch answers "VANISHED (EARLIER)" with
                  four billion UIDs (more than any client can hold)
      latesearch  IDLE is offered; the folder holds UIDs 1 and 2, unread, until the first
                  UID SEARCH, whose answer is followed by "* 3 EXISTS": UID 3 came while the
                  server answered and is found by every later search
      latefetch   IDLE, CONDSTORE and QRESYNC are offered and enabled, the folder holds UIDs 1
                  and 2, HIGHESTMODSEQ 10; the first IDLE after a UID SEARCH tells UID 1 read
                  (MODSEQ 11); the CHANGEDSINCE fetch that follows tells the same, and then
                  "* 3 EXISTS": UID 3 (MODSEQ 12) came while it answered, and is told by a
                  later CHANGEDSINCE fetch from below 12
    Every command's name, and each LOGIN's decoded user and password (repr), go to the log."""

    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.buffer = b""
        self.user = ""
        self.pending = b""
        self.searched = False
        self.expunged = False
        self.arrived = False  # latesearch, latefetch: UID 3 is in the folder
        self.toldRead = False  # latefetch: UID 1 was told read

    def line(self):
        while b"\r\n" not in self.buffer:
            data = self.conn.recv(65536)
            if not data:
                raise EOFError
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def exact(self, n):
        while len(self.buffer) < n:
            data = self.conn.recv(65536)
            if not data:
                raise EOFError
            self.buffer += data
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def command(self):
        """A command with its literals in place, as a list of strings and literal bytes."""
        parts = []
        line = self.line()
        while True:
            if line.endswith(b"}") and b"{" in line:
                head, count = line.rsplit(b"{", 1)
                count = count[:-1]
                sync = not count.endswith(b"+")
                n = int(count.rstrip(b"+"))
                parts.append(head)
                if sync:
                    self.conn.sendall(b"+ go on\r\n")
                parts.append(("literal", self.exact(n)))
                line = self.line()
                continue
            parts.append(line)
            return parts

    @staticmethod
    def astrings(parts):
        """The strings of a command after its tag and name: atoms, quoted, literals."""
        out = []
        for part in parts:
            if isinstance(part, tuple):
                out.append(part[1].decode("latin-1"))
                continue
            text = part.decode("latin-1")
            i = 0
            while i < len(text):
                ch = text[i]
                if ch == " ":
                    i += 1
                elif ch == '"':
                    i += 1
                    value = ""
                    while text[i] != '"':
                        if text[i] == "\\":
                            i += 1
                        value += text[i]
                        i += 1
                    i += 1
                    out.append(value)
                else:
                    j = text.find(" ", i)
                    j = len(text) if j < 0 else j
                    out.append(text[i:j])
                    i = j
        return out

    def run(self):
        send = self.conn.sendall
        send(b"* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n")
        while True:
            parts = self.command()
            words = self.astrings(parts)
            if len(words) < 2:
                send(b"* BAD what\r\n")
                continue
            tag, name = words[0], words[1].upper()
            with open(self.log, "a") as f:
                f.write("COMMAND %s\n" % name)
            extra = {"esearch": b" ESEARCH", "partialrecord": b" IDLE",
                     "splitline": b" IDLE", "condstore": b" IDLE CONDSTORE",
                     "hugevanished": b" IDLE CONDSTORE ENABLE QRESYNC",
                     "latesearch": b" IDLE",
                     "latefetch": b" IDLE CONDSTORE ENABLE QRESYNC"}.get(self.user, b"")
            if name == "CAPABILITY":
                send(b"* CAPABILITY IMAP4rev1" + extra + b"\r\n" + tag.encode() + b" OK done\r\n")
            elif name == "LOGIN":
                user, password = words[2], words[3]
                with open(self.log, "a") as f:
                    f.write("USER %r\nPASSWORD %r\n" % (user, password))
                if password == 'pa"ss\\word':
                    self.user = user
                    with CONNECTIONS_LOCK:
                        CONNECTIONS[user] = CONNECTIONS.get(user, 0) + 1
                        self.connection = CONNECTIONS[user]
                    send(tag.encode() + b" OK logged in\r\n")
                else:
                    send(tag.encode() + b" NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")
            elif name in ("SELECT", "EXAMINE"):
                if self.user == "longline":
                    send(b"* OK " + b"x" * 2000000 + b"\r\n")
                elif self.user == "garbage":
                    send(b"%% this is not IMAP ((\r\n")
                elif self.user == "trickle":
                    for ch in b"* OK " + b"x" * 35:
                        send(bytes([ch]))
                        time.sleep(0.5)
                    send(b"\r\n")
                if self.user == "revalidate":
                    validity = b"7" if self.connection == 1 else b"8"
                    send(b"* 2 EXISTS\r\n* OK [UIDVALIDITY " + validity + b"] ok\r\n" +
                         tag.encode() + b" OK [READ-WRITE] selected\r\n")
                    continue
                if self.user in ("bigsearch", "esearch"):
                    send(b"* 25000 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag.encode() +
                         b" OK [READ-WRITE] selected\r\n")
                    continue
                if self.user in ("condstore", "hugevanished", "latesearch", "latefetch"):
                    late = self.user in ("latesearch", "latefetch")
                    count = b"2" if self.expunged or late else b"3"
                    send(b"* " + count + b" EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n"
                         b"* OK [HIGHESTMODSEQ 10] ok\r\n" + tag.encode() +
                         b" OK [READ-WRITE] selected\r\n")
                    continue
                send(b"* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag.encode() +
                     b" OK [READ-WRITE] selected\r\n")
            elif name == "UID" and self.user == "revalidate":
                with open(self.log, "a") as f:
                    f.write("UID %s ON %d\n" % (words[2].upper(), self.connection))
                sub = words[2].upper()
                if sub == "SEARCH":
                    send(b"* SEARCH 1 2\r\n")
                elif sub == "FETCH" and "BODYSTRUCTURE" in " ".join(words).upper():
                    for uid in (1, 2):
                        if str(uid) in words[3].replace(":", ","):
                            headers = b"From: a@x\r\nSubject: Old %d\r\n\r\n" % uid
                            send(b"* %d FETCH (UID %d FLAGS () INTERNALDATE \"01-Jan-2026 10:00:00 "
                                 b"+0000\" BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1) "
                                 b"BODY[HEADER.FIELDS (FROM SUBJECT)] {%d}\r\n" % (uid, uid, len(headers)) +
                                 headers + b")\r\n")
                send(tag.encode() + b" OK done\r\n")
                if sub == "FETCH" and self.connection == 1:
                    self.conn.shutdown(socket.SHUT_RDWR)
                    return
            elif name == "UID" and len(words) > 2 and words[2].upper() == "SEARCH":
                with open(self.log, "a") as f:
                    f.write("SEARCH %s\n" % " ".join(words[3:]))
                if self.user in ("bigsearch", "esearch"):
                    send(self.search(tag, words[3:]))
                    continue
                if self.user in ("latesearch", "latefetch"):
                    self.searched = True
                    send(b"* SEARCH " + (b"1 2 3" if self.arrived else b"1 2") + b"\r\n")
                    if self.user == "latesearch" and not self.arrived:
                        self.arrived = True
                        send(b"* 3 EXISTS\r\n")
                    send(tag.encode() + b" OK searched\r\n")
                    continue
                if self.user in ("condstore", "hugevanished"):
                    self.searched = True
                    found = b"1 3" if self.expunged else b"1 2 3"
                    send(b"* SEARCH " + found + b"\r\n" + tag.encode() + b" OK searched\r\n")
                    continue
                send(b"* SEARCH 1 2\r\n" + tag.encode() + b" OK searched\r\n")
            elif (name == "UID" and len(words) > 2 and words[2].upper() == "FETCH" and
                  self.user == "latefetch" and "CHANGEDSINCE" in " ".join(words).upper()):
                since = int(re.search(r"CHANGEDSINCE (\d+)", " ".join(words).upper()).group(1))
                with open(self.log, "a") as f:
                    f.write("CHANGEDSINCE %d\n" % since)
                if since < 11:
                    send(b"* 1 FETCH (UID 1 FLAGS (\\Seen) MODSEQ (11))\r\n")
                if self.arrived and since < 12:
                    send(b"* 3 FETCH (UID 3 FLAGS () MODSEQ (12))\r\n")
                if not self.arrived:
                    self.arrived = True
                    send(b"* 3 EXISTS\r\n")
                send(tag.encode() + b" OK fetched\r\n")
            elif name == "UID" and len(words) > 2 and words[2].upper() == "FETCH":
                if self.user in ("condstore", "hugevanished"):
                    with open(self.log, "a") as f:
                        f.write("FETCH %s\n" % " ".join(words[3:]))
                    if self.user == "hugevanished" and "CHANGEDSINCE" in " ".join(words).upper():
                        send(b"* VANISHED (EARLIER) 1:4000000000\r\n")
                if self.user == "drop":
                    send(b"* 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2026 10:00:00 +0000\" "
                         b"BODY[HEADER.FIELDS (FROM)] {40}\r\nFrom: x")
                    self.conn.shutdown(socket.SHUT_RDWR)
                    return
                if self.user == "hugeliteral":
                    send(b"* 1 FETCH (UID 1 BODY[] {1000000000000}\r\n")
                if self.user == "wronguid":
                    headers = b"Subject: not the one asked for\r\n\r\n"
                    send(b"* 1 FETCH (UID 99 FLAGS () INTERNALDATE \"01-Jan-2026 10:00:00 +0000\" "
                         b"BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1) "
                         b"BODY[HEADER.FIELDS (SUBJECT)] {%d}\r\n" % len(headers) + headers +
                         b" BODY[] {%d}\r\n" % len(headers) + headers + b")\r\n")
                send(tag.encode() + b" OK fetched\r\n")
            elif name == "IDLE" and self.user == "partialrecord":
                send(b"+ idling\r\n")
                self.pending = self.conn.send_partial(b"* 3 EXISTS\r\n", 10)
                self.line()  # DONE
                self.conn.sock.sendall(self.pending)
                send(tag.encode() + b" OK idle done\r\n")
            elif name == "ENABLE" and self.user in ("hugevanished", "latefetch"):
                send(b"* ENABLED QRESYNC\r\n" + tag.encode() + b" OK enabled\r\n")
            elif name == "IDLE" and self.user in ("condstore", "hugevanished"):
                send(b"+ idling\r\n")
                if self.searched and not self.expunged:
                    self.expunged = True
                    send(b"* VANISHED 2\r\n" if self.user == "hugevanished" else
                         b"* 2 EXPUNGE\r\n")
                self.line()  # DONE
                send(tag.encode() + b" OK idle done\r\n")
            elif name == "IDLE" and self.user in ("latesearch", "latefetch"):
                send(b"+ idling\r\n")
                if self.user == "latefetch" and self.searched and not self.toldRead:
                    self.toldRead = True
                    send(b"* 1 FETCH (UID 1 FLAGS (\\Seen) MODSEQ (11))\r\n")
                self.line()  # DONE
                send(tag.encode() + b" OK idle done\r\n")
            elif name == "IDLE" and self.user == "splitline":
                send(b"+ idling\r\n* 3 EXI")
                time.sleep(0.5)
                send(b"STS\r\n")
                self.line()  # DONE
                send(tag.encode() + b" OK idle done\r\n")
            elif name == "LOGOUT" and self.user == "mutelogout":
                while self.conn.recv(65536):
                    pass
                return
            elif name == "LOGOUT":
                send(b"* BYE bye\r\n" + tag.encode() + b" OK done\r\n")
                return
            else:
                send(tag.encode() + b" BAD unknown command\r\n")


    def search(self, tag, criteria):
        """The answer of bigsearch and esearch to a UID SEARCH."""
        ranges = [c for c in criteria if ":" in c]
        low, high = (map(int, ranges[0].split(":"))) if ranges else (1, 25000)
        if self.user == "esearch":
            found = b" ALL %d:%d" % (low + 100, high + 100) if high >= low else b""
            return (b"* ESEARCH (TAG \"" + tag.encode() + b"\") UID" + found + b"\r\n" +
                    tag.encode() + b" OK searched\r\n")
        uids = b" ".join(b"%d" % (2 * n) for n in range(low, high + 1))
        return b"* SEARCH " + uids + b"\r\n" + tag.encode() + b" OK searched\r\n"


class MemoryTls:
    """A server's TLS over a socket through memory buffers, so that the server can send part
    of a record and hold the rest."""

    def __init__(self, sock, context):
        self.sock = sock
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self.flush()
                data = sock.recv(65536)
                if not data:
                    raise EOFError
                self.incoming.write(data)
        self.flush()

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def sendall(self, data):
        self.tls.write(data)
        self.flush()

    def send_partial(self, data, count):
        """Sends the first count bytes of data's records; returns the rest."""
        self.tls.write(data)
        records = self.outgoing.read()
        self.sock.sendall(records[:count])
        return records[count:]

    def recv(self, n):
        while True:
            try:
                return self.tls.read(n)
            except ssl.SSLWantReadError:
                data = self.sock.recv(65536)
                if not data:
                    return b""
                self.incoming.write(data)
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                return b""

    def shutdown(self, how):
        self.sock.shutdown(how)


def bulk_messages(total, unread):
    """(unique name, text, seen) of alice's INBOX for --bulk, oldest first: every
    total // unread-th message unread, and two hostile ones among the unread: one of 70 nested
    multiparts beside an attachment, one of 450 attachments."""
    step = max(1, total // max(1, unread))
    start = 1766000000
    hostile = {total // 3: "deep", 2 * total // 3: "wide"}
    count = 0
    for n in range(total):
        seen = not (n % step == 0 and count < unread) and n not in hostile
        if not seen and n not in hostile:
            count += 1
        head = ("From: Sender %d <s%d@example.org>\r\nTo: alice@example.org\r\n"
                "Message-ID: <%d@bulk.example>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n" %
                (n, n, n))
        kind = hostile.get(n)
        if kind == "deep":
            body = "--top\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n" \
                   "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nJVBERg==\r\n"
            inner = "Content-Type: text/plain\r\n\r\nDeep inside.\r\n"
            for level in range(70):
                inner = ("Content-Type: multipart/mixed; boundary=\"d%d\"\r\n\r\n--d%d\r\n%s"
                         "\r\n--d%d--\r\n" % (level, level, inner, level))
            text = (head + "Subject: Deep structure\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"top\"\r\n\r\n--top\r\n" + inner +
                    body + "--top--\r\n")
        elif kind == "wide":
            parts = "".join(
                "--w\r\nContent-Type: application/octet-stream; name=\"file%03d.bin\"\r\n"
                "Content-Disposition: attachment; filename=\"file%03d.bin\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n" % (i, i) for i in range(450))
            text = (head + "Subject: Four hundred and fifty files\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"w\"\r\n\r\n--w\r\n"
                    "Content-Type: text/plain\r\n\r\nSee the files.\r\n" + parts + "--w--\r\n")
        else:
            text = head + "Subject: Bulk %d\r\n\r\nMessage %d.\r\n" % (n, n)
        yield "%d.M%dP1.bulk" % (start + n, n), text, seen


def write_bulk(directory, total, unread, uid, gid):
    """Alice's INBOX as a Maildir, written before Dovecot first looks at it."""
    inbox = os.path.join(directory, "mail", "alice")
    for sub in ("", "cur", "new", "tmp"):
        os.makedirs(os.path.join(inbox, sub), exist_ok=True)
        os.chown(os.path.join(inbox, sub), uid, gid)
    for name, text, seen in bulk_messages(total, unread):
        path = os.path.join(inbox, "cur", name + ":2,S") if seen else os.path.join(inbox, "new", name)
        with open(path, "w", newline="") as f:
            f.write(text)
        os.chown(path, uid, gid)
        mtime = int(name.split(".")[0])
        os.utime(path, (mtime, mtime))


def serve_helpers(directory, ports, certs):
    """The bad-certificate servers and the silent one, in this (forked) process."""
    last = [time.monotonic()]

    def tls_greeter(listener, context):
        while True:
            conn, _ = listener.accept()
            last[0] = time.monotonic()
            def talk(c=conn):
                try:
                    with context.wrap_socket(c, server_side=True) as t:
                        t.sendall(b"* OK test server ready\r\n")
                        t.recv(1024)
                except (OSError, ssl.SSLError):
                    pass
            threading.Thread(target=talk, daemon=True).start()

    def silent(listener):
        held = []
        while True:
            conn, _ = listener.accept()
            last[0] = time.monotonic()
            held.append(conn)

    for name in ("wrongname", "expired"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*certs[name])
        listener = socket.socket()
        listener.bind(("127.0.0.1", ports[name]))
        listener.listen(16)
        threading.Thread(target=tls_greeter, args=(listener, context), daemon=True).start()
    def scripted(listener):
        while True:
            conn, _ = listener.accept()
            last[0] = time.monotonic()
            def talk(c=conn):
                try:
                    Scripted(c, os.path.join(directory, "scripted.log")).run()
                except (OSError, EOFError, ValueError, IndexError):
                    pass
                finally:
                    c.close()
            threading.Thread(target=talk, daemon=True).start()

    listener = socket.socket()
    listener.bind(("127.0.0.1", ports["scripted"]))
    listener.listen(16)
    threading.Thread(target=scripted, args=(listener,), daemon=True).start()

    tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls_context.load_cert_chain(*certs["good"])
    def scripted_tls(listener):
        while True:
            conn, _ = listener.accept()
            last[0] = time.monotonic()
            def talk(c=conn):
                try:
                    Scripted(MemoryTls(c, tls_context),
                             os.path.join(directory, "scripted.log")).run()
                except (OSError, EOFError, ValueError, IndexError, ssl.SSLError):
                    pass
                finally:
                    c.close()
            threading.Thread(target=talk, daemon=True).start()

    listener = socket.socket()
    listener.bind(("127.0.0.1", ports["scriptedtls"]))
    listener.listen(16)
    threading.Thread(target=scripted_tls, args=(listener,), daemon=True).start()
    listener = socket.socket()
    listener.bind(("127.0.0.1", ports["silent"]))
    listener.listen(16)
    threading.Thread(target=silent, args=(listener,), daemon=True).start()
    with open(os.path.join(directory, "helpers.ready"), "w") as f:
        f.write("ok\n")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    while not stop.wait(1.0):
        if time.monotonic() - last[0] > IDLE_SECONDS:
            break


def detach(directory, logname):
    os.setsid()
    log = os.open(os.path.join(directory, logname), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    os.dup2(log, 1)
    os.dup2(log, 2)
    os.closerange(3, 256)


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def kill_pid_file(path, grace):
    try:
        with open(path) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        os.remove(path)
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        time.sleep(0.05)
    else:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    os.remove(path)


def spawn_dovecot(directory, conf):
    pid = os.fork()
    if pid == 0:
        detach(directory, "dovecot.out")
        try:
            # By its full name: the master finds itself again through its argv[0].
            dovecot = program("dovecot")
            os.execv(dovecot, [dovecot, "-F", "-c", conf])
        except OSError as e:
            sys.stderr.write("imap_server: cannot run dovecot: %s\n" % e)
        os._exit(127)
    with open(os.path.join(directory, "dovecot.pid"), "w") as f:
        f.write("%d\n" % pid)


def read_ports(directory):
    ports = {}
    with open(os.path.join(directory, "ports")) as f:
        for line in f:
            name, port = line.split()
            ports[name] = int(port)
    return ports


def stop_dovecot(directory):
    kill_pid_file(os.path.join(directory, "dovecot.pid"), 15)
    return 0


def start_dovecot(directory):
    ports = read_ports(directory)
    stop_dovecot(directory)
    spawn_dovecot(directory, os.path.join(directory, "dovecot.conf"))
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if listening(ports["imap"]) and listening(ports["imaps"]):
            return 0
        time.sleep(0.05)
    sys.stderr.write("imap_server: Dovecot did not start again; see %s\n" % directory)
    return 1


def stop(directory):
    kill_pid_file(os.path.join(directory, "helpers.pid"), 5)
    # Dovecot's master takes a few seconds to end its children.
    kill_pid_file(os.path.join(directory, "dovecot.pid"), 15)
    rundir_file = os.path.join(directory, "rundir")
    try:
        with open(rundir_file) as f:
            rundir = f.read().strip()
    except OSError:
        return 0
    # Only a folder of the kind start makes: DIR/rundir is a plain file that anything may change.
    if os.path.basename(rundir).startswith(RUNDIR_PREFIX) and os.path.dirname(rundir) == "/tmp":
        shutil.rmtree(rundir, ignore_errors=True)
    os.remove(rundir_file)
    return 0


def start(directory, bulk=None):
    stop(directory)
    shutil.rmtree(directory, ignore_errors=True)
    for sub in ("state", "mail", "home"):
        os.makedirs(os.path.join(directory, sub))
    rundir = tempfile.mkdtemp(prefix=RUNDIR_PREFIX, dir="/tmp")
    # Dovecot's login processes (dovenull) reach the sockets through this folder.
    os.chmod(rundir, 0o755)
    with open(os.path.join(directory, "rundir"), "w") as f:
        f.write(rundir + "\n")
    if os.geteuid() == 0:
        # Dovecot refuses to serve mail as root: the mail belongs to "nobody".
        uid, gid = pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
        for sub in ("mail", "home"):
            os.chown(os.path.join(directory, sub), uid, gid)
        users = {"login_user": "dovenull", "internal_user": "dovecot", "unprivileged": ""}
    else:
        uid, gid = os.getuid(), os.getgid()
        me = pwd.getpwuid(uid).pw_name
        users = {"login_user": me, "internal_user": me,
                 "unprivileged": UNPRIVILEGED.format(group=grp.getgrgid(gid).gr_name)}
    certs = {
        "good": make_certificate(directory, "good", "localhost"),
        "wrongname": make_certificate(directory, "bad", "wrong.example"),
        "expired": make_certificate(directory, "expired", "localhost", expired=True),
    }
    ports = free_ports(("imap", "imaps", "wrongname", "expired", "silent", "scripted",
                        "scriptedtls"))
    with open(os.path.join(directory, "passwd"), "w") as f:
        for user, password in ACCOUNTS.items():
            f.write("%s:{PLAIN}%s\n" % (user, password))
    if bulk is not None:
        write_bulk(directory, bulk[0], bulk[1], uid, gid)
    conf = os.path.join(directory, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(DOVECOT_CONF.format(d=directory, run=rundir, imap=ports["imap"],
                                    imaps=ports["imaps"], uid=uid, gid=gid, **users))

    spawn_dovecot(directory, conf)
    pid = os.fork()
    if pid == 0:
        detach(directory, "helpers.log")
        try:
            serve_helpers(directory, ports, certs)
        finally:
            os._exit(0)
    with open(os.path.join(directory, "helpers.pid"), "w") as f:
        f.write("%d\n" % pid)

    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if (listening(ports["imap"]) and listening(ports["imaps"]) and
                os.path.exists(os.path.join(directory, "helpers.ready"))):
            # The accounts' mailboxes exist before any test looks at them.
            for user in ACCOUNTS:
                subprocess.run([program("doveadm"), "-c", conf, "mailbox", "create", "-u", user,
                                "Trash", "Sent"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            with open(os.path.join(directory, "ports.part"), "w") as f:
                for name, port in ports.items():
                    f.write("%s %d\n" % (name, port))
            os.rename(os.path.join(directory, "ports.part"), os.path.join(directory, "ports"))
            return 0
        time.sleep(0.05)
    sys.stderr.write("imap_server: the servers did not start; see %s\n" % directory)
    stop(directory)
    return 1


if __name__ == "__main__":
    args = sys.argv[1:]
    bulk = None
    if len(args) == 4 and args[0] == "start" and args[2] == "--bulk":
        bulk = tuple(int(n) for n in args[3].split(":"))
        args = args[:2]
    commands = {"stop": stop, "dovecot-stop": stop_dovecot, "dovecot-start": start_dovecot}
    if len(args) != 2 or (args[0] != "start" and args[0] not in commands):
        sys.stderr.write("usage: imap_server.py start DIR [--bulk TOTAL:UNREAD]"
                         " | stop|dovecot-stop|dovecot-start DIR\n")
        sys.exit(2)
    directory = os.path.abspath(args[1])
    sys.exit(start(directory, bulk) if args[0] == "start" else commands[args[0]](directory))
