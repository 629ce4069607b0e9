"""The pid file of a small server started in the background: DIR/pid, and stopping it."""

import os
import signal
import time


def read_pid(directory):
    try:
        with open(os.path.join(directory, "pid")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def stop(directory):
    """Ends the server named by DIR/pid (TERM, then KILL after 10 s); 0 also when none runs."""
    pid = read_pid(directory)
    if pid is None:
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
    os.remove(os.path.join(directory, "pid"))
    return 0
