#!/usr/bin/python3
"""A small SMTP server on 127.0.0.1 that delivers every message it receives into one Maildir,
the way a mail server does: written into tmp/, flushed, then renamed into new/. For the demo
(run.sh) and the end-to-end tests, so that Quillbell's Send Mail can mail itself.

  maildir_smtp.py start MAILDIR STATEDIR   starts the server detached from the caller and
                                           returns once STATEDIR/port holds its port
  maildir_smtp.py stop STATEDIR            ends the server started with that STATEDIR

It listens on loopback only and accepts any sender and recipient: everything sent through it
lands in MAILDIR. It ends by itself after IDLE_SECONDS without a connection (default: never;
the tests give one), so a run that never calls stop leaves nothing behind for long.
"""
import asyncio
import os
import shutil
import signal
import socket
import sys
import time

from pidfile import stop


class MaildirDelivery:
    def __init__(self, maildir):
        self.maildir = maildir
        self.count = 0
        self.last_activity = time.monotonic()
        for sub in ("tmp", "new", "cur"):
            os.makedirs(os.path.join(maildir, sub), exist_ok=True)

    def unique_name(self):
        self.count += 1
        now = time.time()
        return "%d.M%06dP%dQ%d.%s" % (int(now), int((now % 1) * 1e6), os.getpid(), self.count,
                                       socket.gethostname().replace("/", "_").replace(":", "_"))

    async def handle_DATA(self, server, session, envelope):
        self.last_activity = time.monotonic()
        name = self.unique_name()
        # What a delivery agent puts in front: where replies go and whom it was delivered to.
        trace = "Return-Path: <%s>\r\n" % (envelope.mail_from or "")
        trace += "".join("Delivered-To: %s\r\n" % r for r in envelope.rcpt_tos)
        temp = os.path.join(self.maildir, "tmp", name)
        with open(temp, "xb") as f:
            f.write(trace.encode("ascii", "replace"))
            f.write(envelope.original_content or envelope.content)
            f.flush()
            os.fsync(f.fileno())
            # The message is the Maildir owner's, as a delivery agent run as root makes it, so
            # that a server serving that Maildir as its owner (Dovecot as nobody) can read it.
            if os.geteuid() == 0:
                owner = os.stat(self.maildir)
                os.fchown(f.fileno(), owner.st_uid, owner.st_gid)
        os.rename(temp, os.path.join(self.maildir, "new", name))
        return "250 Delivered"


async def serve(maildir, state, idle_seconds):
    from aiosmtpd.smtp import SMTP

    delivery = MaildirDelivery(maildir)
    loop = asyncio.get_running_loop()

    def make():
        delivery.last_activity = time.monotonic()
        return SMTP(delivery, decode_data=False, hostname="quillbell.demo")

    server = await loop.create_server(make, host="127.0.0.1", port=0)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    with open(os.path.join(state, "port.part"), "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.rename(os.path.join(state, "port.part"), os.path.join(state, "port"))
    while not stop.is_set():
        try:
            await asyncio.wait_for(stop.wait(), timeout=1.0)
        except asyncio.TimeoutError:
            pass
        if idle_seconds and time.monotonic() - delivery.last_activity > idle_seconds:
            break
    server.close()
    await server.wait_closed()


def start(maildir, state):
    stop(state)
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    idle = int(os.environ.get("QB_SMTP_IDLE_SECONDS", "0"))
    pid = os.fork()
    if pid == 0:
        # Its own session and none of the caller's descriptors, so that the caller (ctest, a
        # shell pipe) does not wait on it.
        os.setsid()
        log = os.open(os.path.join(state, "smtp.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        os.closerange(3, 256)
        try:
            asyncio.run(serve(maildir, state, idle))
        finally:
            os._exit(0)
    with open(os.path.join(state, "pid"), "w") as f:
        f.write("%d\n" % pid)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(state, "port")):
            return 0
        if os.waitpid(pid, os.WNOHANG) != (0, 0):
            break
        time.sleep(0.05)
    sys.stderr.write("maildir_smtp: the server did not start; see %s/smtp.log\n" % state)
    stop(state)
    return 1


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "start":
        sys.exit(start(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        sys.exit(stop(os.path.abspath(sys.argv[2])))
    sys.stderr.write("usage: maildir_smtp.py start MAILDIR STATEDIR | stop STATEDIR\n")
    sys.exit(2)
