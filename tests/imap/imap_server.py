#!/usr/bin/env python3
"""A real IMAP server (Dovecot) on 127.0.0.1 for the IMAP tests, with its certificates.

  imap_server.py start DIR   clears DIR, makes the certificates, starts Dovecot (with a config
                             of its own under DIR) and a few small TLS servers with bad
                             certificates, and returns once DIR/ports names their ports.
  imap_server.py stop DIR    ends everything that start began in DIR.

DIR/ports has one "name port" line each:
  imap       Dovecot, plain (STARTTLS offered)
  imaps      Dovecot, implicit TLS, certificate for "localhost"
  wrongname  a TLS server whose certificate names wrong.example
  expired    a TLS server whose certificate for "localhost" expired
  silent     accepts connections and never says a word (for timeouts)
  scripted   a plain IMAP server of ours that takes LOGIN only and misbehaves as the user
             name asks (see Scripted); it writes what it decoded to DIR/scripted.log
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
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

IDLE_SECONDS = 600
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


class Scripted:
    """One connection to the scripted server. LOGIN succeeds with the password
    pa"ss\\word and any user; the user name picks what happens next:
      drop        the connection ends in the middle of the answer to UID FETCH
                  (UID SEARCH finds UIDs 1 and 2 for every user)
      longline    SELECT is answered with a line of 200,000 characters
      garbage     SELECT is answered with a line that is not IMAP
      hugeliteral UID FETCH announces a literal of 10^12 bytes
    Every command's name, and each LOGIN's decoded user and password (repr), go to the log."""

    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.buffer = b""
        self.user = ""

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
            if name == "CAPABILITY":
                send(b"* CAPABILITY IMAP4rev1\r\n" + tag.encode() + b" OK done\r\n")
            elif name == "LOGIN":
                user, password = words[2], words[3]
                with open(self.log, "a") as f:
                    f.write("USER %r\nPASSWORD %r\n" % (user, password))
                if password == 'pa"ss\\word':
                    self.user = user
                    send(tag.encode() + b" OK logged in\r\n")
                else:
                    send(tag.encode() + b" NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")
            elif name in ("SELECT", "EXAMINE"):
                if self.user == "longline":
                    send(b"* OK " + b"x" * 200000 + b"\r\n")
                elif self.user == "garbage":
                    send(b"%% this is not IMAP ((\r\n")
                send(b"* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag.encode() +
                     b" OK [READ-WRITE] selected\r\n")
            elif name == "UID" and len(words) > 2 and words[2].upper() == "SEARCH":
                send(b"* SEARCH 1 2\r\n" + tag.encode() + b" OK searched\r\n")
            elif name == "UID" and len(words) > 2 and words[2].upper() == "FETCH":
                if self.user == "drop":
                    send(b"* 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2026 10:00:00 +0000\" "
                         b"BODY[HEADER.FIELDS (FROM)] {40}\r\nFrom: x")
                    self.conn.shutdown(socket.SHUT_RDWR)
                    return
                if self.user == "hugeliteral":
                    send(b"* 1 FETCH (UID 1 BODY[] {1000000000000}\r\n")
                send(tag.encode() + b" OK fetched\r\n")
            elif name == "LOGOUT":
                send(b"* BYE bye\r\n" + tag.encode() + b" OK done\r\n")
                return
            else:
                send(tag.encode() + b" BAD unknown command\r\n")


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


def start(directory):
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
    ports = free_ports(("imap", "imaps", "wrongname", "expired", "silent", "scripted"))
    with open(os.path.join(directory, "passwd"), "w") as f:
        for user, password in ACCOUNTS.items():
            f.write("%s:{PLAIN}%s\n" % (user, password))
    conf = os.path.join(directory, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(DOVECOT_CONF.format(d=directory, run=rundir, imap=ports["imap"],
                                    imaps=ports["imaps"], uid=uid, gid=gid, **users))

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
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: imap_server.py start|stop DIR\n")
        sys.exit(2)
    directory = os.path.abspath(sys.argv[2])
    sys.exit(start(directory) if sys.argv[1] == "start" else stop(directory))
