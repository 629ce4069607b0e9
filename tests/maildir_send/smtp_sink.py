#!/usr/bin/env python3
"""An SMTP server on 127.0.0.1 for the send tests (aiosmtpd), run in the background.

  smtp_sink.py start DIR   clears DIR, starts the server detached from the caller, and
                           returns once DIR/port holds its port (at most 20 s). A second
                           port, DIR/helo_port, plays an old server that knows no EHLO.
                           Three more need a login (user alice, password pa"ss\\word) over
                           TLS with a self-signed certificate for "localhost" (DIR/smtp.sha256
                           is its SHA-256): DIR/starttls_port (STARTTLS required, PLAIN and
                           LOGIN), DIR/login_port (the same with LOGIN only) and
                           DIR/smtps_port (implicit TLS). DIR/plain_auth_port asks for
                           the same login over a connection that is not encrypted.
  smtp_sink.py stop DIR    ends the server started in DIR.

Each received message becomes DIR/spool/<n>.eml (the data as received, dot-stuffing undone)
and DIR/spool/<n>.env ("FROM <address>", one "RCPT <address>" line per recipient and, after
a login, "AUTH <mechanism> <user>"),
written before the server answers the DATA. Every login tried, on any port, adds
"<mechanism> <user>" to DIR/logins (never the password). A sender or a recipient whose address starts
with "refuse" gets a 550. The server ends by itself after IDLE_SECONDS without a connection,
so a test run that never calls stop leaves nothing behind for long.
"""
import asyncio
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from pidfile import stop  # noqa: E402

# A sink left behind by a run that died ends by itself after this long without a connection.
# CTest starts it early in a whole run, with the IMAP tests, the soak and both setups' tests
# still to come before the tests that send: the idle time covers all of them.
IDLE_SECONDS = 1800


class Sink:
    def __init__(self, spool):
        self.spool = spool
        self.count = 0
        self.last_activity = time.monotonic()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.last_activity = time.monotonic()
        if address.lower().startswith("refuse"):
            return "550 5.7.1 Sender not allowed"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.last_activity = time.monotonic()
        if address.lower().startswith("refuse"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.last_activity = time.monotonic()
        self.count += 1
        base = os.path.join(self.spool, "%04d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(base + ".eml.part", base + ".eml")
        lines = ["FROM " + (envelope.mail_from or "")]
        lines += ["RCPT " + r for r in envelope.rcpt_tos]
        if getattr(session, "auth_data", None):
            lines.append("AUTH " + session.auth_data)
        with open(base + ".env.part", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".env.part", base + ".env")
        return "250 Message accepted"


def write_port(directory, name, server):
    with open(os.path.join(directory, name + ".part"), "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.rename(os.path.join(directory, name + ".part"), os.path.join(directory, name))


USER, PASSWORD = b"alice", b'pa"ss\\word'
LOGINS = None  # DIR/logins


def authenticator(server, session, envelope, mechanism, auth_data):
    from aiosmtpd.smtp import AuthResult, LoginPassword
    if LOGINS is not None and isinstance(auth_data, LoginPassword):
        with open(LOGINS, "a") as f:
            f.write("%s %s\n" % (mechanism, auth_data.login.decode("latin-1")))
    if (isinstance(auth_data, LoginPassword) and auth_data.login == USER and
            auth_data.password == PASSWORD):
        return AuthResult(success=True, auth_data="%s %s" % (mechanism, USER.decode()))
    return AuthResult(success=False, handled=False)


def tls_context(directory):
    """A self-signed certificate for "localhost", made for this run."""
    import datetime
    import hashlib
    import ssl
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost")]),
                           critical=False)
            .sign(key, hashes.SHA256()))
    pem, keyfile = os.path.join(directory, "smtp.pem"), os.path.join(directory, "smtp.key")
    with open(pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(keyfile, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    with open(os.path.join(directory, "smtp.sha256"), "w") as f:
        f.write(hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).hexdigest() + "\n")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, keyfile)
    return context


async def serve(directory):
    from aiosmtpd.smtp import SMTP

    class HeloOnlySMTP(SMTP):
        async def smtp_EHLO(self, hostname):
            await self.push("502 5.5.2 Error: command 'EHLO' not recognized")

    global LOGINS
    LOGINS = os.path.join(directory, "logins")
    sink = Sink(os.path.join(directory, "spool"))
    loop = asyncio.get_running_loop()

    def factory(kind, **options):
        def make():
            sink.last_activity = time.monotonic()
            return kind(sink, decode_data=False, hostname="sink.test", **options)
        return make

    context = tls_context(directory)
    secure = dict(tls_context=context, require_starttls=True, authenticator=authenticator,
                  auth_required=True)
    server = await loop.create_server(factory(SMTP), host="127.0.0.1", port=0)
    helo_server = await loop.create_server(factory(HeloOnlySMTP), host="127.0.0.1", port=0)
    starttls_server = await loop.create_server(factory(SMTP, **secure), host="127.0.0.1", port=0)
    login_server = await loop.create_server(
        factory(SMTP, auth_exclude_mechanism=["PLAIN"], **secure), host="127.0.0.1", port=0)
    plain_auth_server = await loop.create_server(
        factory(SMTP, authenticator=authenticator, auth_required=True, auth_require_tls=False),
        host="127.0.0.1", port=0)
    smtps_server = await loop.create_server(
        factory(SMTP, authenticator=authenticator, auth_required=True, auth_require_tls=False),
        host="127.0.0.1", port=0, ssl=context)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    write_port(directory, "helo_port", helo_server)
    write_port(directory, "starttls_port", starttls_server)
    write_port(directory, "login_port", login_server)
    write_port(directory, "smtps_port", smtps_server)
    write_port(directory, "plain_auth_port", plain_auth_server)
    write_port(directory, "port", server)
    while not stop.is_set():
        try:
            await asyncio.wait_for(stop.wait(), timeout=1.0)
        except asyncio.TimeoutError:
            pass
        if time.monotonic() - sink.last_activity > IDLE_SECONDS:
            break
    for s in (server, helo_server, starttls_server, login_server, smtps_server,
              plain_auth_server):
        s.close()
        await s.wait_closed()


def start(directory):
    stop(directory)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, "spool"))
    pid = os.fork()
    if pid == 0:
        # The server: its own session, and no descriptor of the caller's, so that whoever
        # ran "start" (ctest) does not wait on it.
        os.setsid()
        log = os.open(os.path.join(directory, "sink.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        os.closerange(3, 256)
        try:
            asyncio.run(serve(directory))
        finally:
            os._exit(0)
    with open(os.path.join(directory, "pid"), "w") as f:
        f.write("%d\n" % pid)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(directory, "port")):
            return 0
        if os.waitpid(pid, os.WNOHANG) != (0, 0):
            break
        time.sleep(0.05)
    sys.stderr.write("smtp_sink: the server did not start; see %s/sink.log\n" % directory)
    stop(directory)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: smtp_sink.py start|stop DIR\n")
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
