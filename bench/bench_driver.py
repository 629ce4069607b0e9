#!/usr/bin/env python3
"""Runs the Maildir benchmark cases, each paired run by run with mblaze's `mlist -s | mscan` as
the reference, and prints the table (medians, min-max, ratios, targets). Started by
bench/run-maildir-bench.sh inside its Wine environment; times are reported, never asserted.

Usage: bench_driver.py --build DIR --native EXE --work DIR [--sizes 1000,10000] [--runs 7]
                       [--idle SECONDS] [--out FILE]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

CHANGED = 100  # a 1% change of 10,000 messages: this many arrive and as many are read elsewhere


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.native = os.path.abspath(args.native)
        self.work = os.path.abspath(args.work)
        self.runs = args.runs
        self.log = open(os.path.join(self.build, "wine.log"), "ab")
        self.output = os.path.join(self.work, "output.txt")
        self.rows = []      # (size, label, whole stats, in stats, ratio text, target, verdict)
        self.library_heap = {}  # size -> (heap bytes the library holds after a check, unread)
        self.cold_phases = {}  # size -> (logon, listing, reads, logoff) ms of the cold check
        self.notes = []
        # The wineserver started with -p for the whole run; every Wine process is checked
        # against it, as a server that ended would make each later process pay for its start.
        self.server = int(os.environ.get("QB_WINESERVER_PID") or 0)
        self.server_lost = None

    def server_check(self, what):
        if self.server_lost is None and not (self.server and os.path.exists("/proc/%d" % self.server)):
            self.server_lost = what

    # ---- processes ----

    def wine(self, exe, *args):
        """Whole-process ms and the output lines of a Wine program. Its output goes to a file,
        never a pipe: a Wine service that the program starts (the desktop process) inherits
        it, and a pipe would stay open, and be waited for, as long as that service lives."""
        with open(self.output, "w+b") as out:
            start = time.perf_counter()
            code = subprocess.run(["wine", os.path.join(self.build, exe)] + list(args),
                                  stdout=out, stderr=self.log, stdin=subprocess.DEVNULL).returncode
            took = (time.perf_counter() - start) * 1000
        self.server_check("%s %s" % (exe, " ".join(args)))
        with open(self.output, "rb") as out:
            text = out.read()
        if code != 0:
            raise RuntimeError("%s %s failed (%d)" % (exe, " ".join(args), code))
        return took, text.decode("latin-1").replace("\r", "").splitlines()

    def mscan(self, maildir):
        start = time.perf_counter()
        subprocess.run("mlist -s '%s' | mscan >/dev/null" % maildir, shell=True, check=True,
                       stderr=subprocess.DEVNULL)
        return (time.perf_counter() - start) * 1000

    def mscan_count(self, maildir):
        out = subprocess.run("mlist -s '%s' | mscan" % maildir, shell=True, check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return len(out.stdout.splitlines())

    # ---- the Maildir and its 1% change ----

    def make(self, size):
        root = os.path.join(self.work, "m%d" % size)
        spare = os.path.join(self.work, "spare%d" % size)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(spare, ignore_errors=True)
        here = os.path.dirname(os.path.abspath(__file__))
        out = subprocess.run([sys.executable, os.path.join(here, "make-maildir.py"), root,
                              str(size), "5", "--spare", str(CHANGED), spare],
                             stdout=subprocess.PIPE, check=True)
        unread = int(out.stdout.split()[0])
        # Folder times a minute old, as in a Maildir that has been quiet for a while.
        old = time.time() - 60
        for sub in ("new", "cur", "tmp", ""):
            os.utime(os.path.join(root, sub), (old, old))
        return root, spare, unread

    def change(self, root, spare, apply):
        """Apply: CHANGED messages arrive in new/ and as many unread ones in cur/ are marked
        read; revert puts everything back."""
        cur = os.path.join(root, "cur")
        if apply:
            self.arrived = sorted(os.listdir(spare))
            for name in self.arrived:
                os.rename(os.path.join(spare, name), os.path.join(root, "new", name))
            unread = sorted(n for n in os.listdir(cur) if "S" not in n.split(":2,")[-1])
            self.marked = unread[:CHANGED]
            for name in self.marked:
                os.rename(os.path.join(cur, name), os.path.join(cur, name + "S"))
        else:
            for name in self.arrived:
                os.rename(os.path.join(root, "new", name), os.path.join(spare, name))
            for name in self.marked:
                os.rename(os.path.join(cur, name + "S"), os.path.join(cur, name))

    # ---- one case: paired runs ----

    def paired(self, root, candidate, setup=None, teardown=None):
        """Runs reference and candidate alternately; returns (mscan ms list, whole ms list,
        in-process ms list)."""
        ref, whole, inside = [], [], []
        # One run first that counts for nothing: the first start of a program under Wine, and
        # the first read of its files, cost more than every later one.
        if setup:
            setup()
        candidate()
        if teardown:
            teardown()
        for i in range(self.runs):
            if i % 2 == 0:
                ref.append(self.mscan(root))
            if setup:
                setup()
            w, n = candidate()
            if teardown:
                teardown()
            whole.append(w)
            inside.append(n)
            if i % 2 == 1:
                ref.append(self.mscan(root))
        return ref, whole, inside

    def rotation(self, root, candidates):
        """Runs the reference and each candidate in turn, run after run (the order turning each
        run), so that a busy machine weighs on all of them alike; one warm-up run of each first.
        Returns (mscan ms list, [(whole ms list, in-process ms list)] per candidate)."""
        for candidate in candidates:
            candidate()
        ref, results = [], [([], []) for _ in candidates]
        for i in range(self.runs):
            order = list(range(len(candidates)))
            order = order[i % len(order):] + order[:i % len(order)]
            ref.append(self.mscan(root))
            for k in order:
                w, n = candidates[k]()
                results[k][0].append(w)
                results[k][1].append(n)
        return ref, results

    def row(self, size, label, ref, whole, inside, target=None, judge="whole", against=None):
        base = statistics.median(against if against is not None else ref)
        w = [x for x in whole if x is not None]
        n = [x for x in inside if x is not None]
        ratio_w = statistics.median(w) / base if w else None
        ratio_n = statistics.median(n) / base if n else None
        verdict = ""
        if target is not None:
            ratio = ratio_w if judge == "whole" else ratio_n
            verdict = ("met" if ratio <= target else "MISSED") + " (<= %.2g, %s)" % (target, judge)
        self.rows.append((size, label, w, n, ratio_w, ratio_n, verdict))

    # ---- the cases of one size ----

    def size_cases(self, size):
        root, spare, unread = self.make(size)
        wroot = winpath(root)
        counted = self.mscan_count(root)
        if counted != unread:
            self.notes.append("%d: mscan listed %d, the Maildir holds %d unread" % (size, counted, unread))

        def check(lines, kind, field):
            for line in lines:
                parts = line.split()
                if parts and parts[0] == kind:
                    found = int(parts[field])
                    if found != self.expect:
                        self.notes.append("%d: %s found %d unread, not %d" % (size, kind, found, self.expect))
                    return parts
            raise RuntimeError("no %s line in %r" % (kind, lines))

        def check_load(lines):
            for line in lines:
                if line.startswith("load "):
                    return line.split()[1]
            raise RuntimeError("no load line in %r" % lines)

        self.expect = unread
        # mscan's own series, alternating with the native scan.
        def native():
            start = time.perf_counter()
            out = subprocess.run([self.native, root, "1"], stdout=subprocess.PIPE, check=True)
            took = (time.perf_counter() - start) * 1000
            parts = out.stdout.decode().split()
            if int(parts[2]) != unread:
                self.notes.append("%d: native scan found %s" % (size, parts[2]))
            return took, float(parts[1])
        ref, w, n = self.paired(root, native)
        self.row(size, "`mlist -s \\| mscan` (reference)", ref, ref, [None] * len(ref))
        allref = list(ref)
        self.row(size, "native scan (no decoding, prints nothing)", ref, w, n)

        def floor(kind):
            def run():
                took, lines = self.wine("bench/io_floor.exe", wroot, "1", "1", kind)
                parts = check(lines, "floor", 2)
                self.floor_bytes[kind] = int(parts[3])
                return took, float(parts[1])
            return run
        self.floor_bytes = {}

        phases = []
        def cold():
            took, lines = self.wine("bench/maildir_bench.exe", wroot, "cold")
            parts = check(lines, "first", 4)
            listed = float(next(l.split()[1] for l in lines if l.startswith("listed ")))
            logon, walk, logoff = (float(p) for p in parts[1:4])
            phases.append([logon, listed, walk - listed, logoff])
            return took, logon + walk + logoff
        # The floors and the cold check take turns run by run: their ratios are what is judged.
        ref, ((floor_w, floor_n), (whole_w, whole_n), (w, n)) = self.rotation(
            root, [floor("head"), floor("whole"), cold])
        allref += ref
        # The run that counts for nothing is left out, as in the other figures.
        self.cold_phases[size] = [statistics.median(p[i] for p in phases[1:]) for i in range(4)]
        self.row(size, "I/O floor, 8 KiB (Win32: list, open, read the first 8 KiB)", ref, floor_w,
                 floor_n)
        self.row(size, "I/O floor, whole files (Win32: list, open, read every unread file whole: "
                 "%.0f MB)" % (self.floor_bytes["whole"] / 1e6), ref, whole_w, whole_n)
        self.row(size, "cold: no index file", ref, w, n)
        for label, fw, fn, target in (("the 8 KiB floor", floor_w, floor_n, None),
                                      ("the whole-file floor", whole_w, whole_n, 1.2)):
            # The median of the ratios of runs made side by side.
            rw = statistics.median(a / b for a, b in zip(w, fw))
            rn = statistics.median(a / b for a, b in zip(n, fn))
            verdict = "" if target is None else (("met" if rn <= target else "MISSED") +
                                                 " (<= %.2g of the floor, in process)" % target)
            self.rows.append((size, "  cold against " + label, [], [], rw, rn, verdict))

        repeats, loads = [], []
        def restart():
            took, lines = self.wine("bench/maildir_bench.exe", wroot, "restart", "1")
            loads.append(float(check_load(lines)))
            for line in lines:
                if line.startswith("heap "):
                    a, b = (int(x) for x in line.split()[1:3])
                    self.library_heap[size] = (b - a, unread)
            parts = check(lines, "first", 4)
            rep = check(lines, "repeat", 2)
            repeats.append(float(rep[1]))
            return took, float(parts[1]) + float(parts[2]) + float(parts[3])
        ref, w, n = self.paired(root, restart)
        allref += ref
        self.row(size, "first check after a restart, index present", ref, w, n, 0.5, "whole")
        self.row(size, "  of which LoadLibrary of MDMAPI32.DLL", ref, [None] * len(loads),
                 loads[1:])
        # (the lists hold the warm-up run first, which counts for nothing)
        self.row(size, "repeat check, same session", ref, [None] * len(repeats), repeats[1:], 0.05,
                 "in process")

        # The real notifier over the same Maildir, index present: from `wine Quillbell.exe`
        # to its first count stored. The floor's icon program runs meanwhile: Wine's desktop
        # and tray host (explorer.exe) end a little after the last program with a window, and
        # on a real desktop the tray host is always there, not started for the notifier.
        self.wine("bench/notifier_bench.exe", "setup", wroot)
        desktop = subprocess.Popen(["wine", os.path.join(self.build, "bench/notifier_bench.exe"),
                                    "icon"], stdout=self.log, stderr=self.log,
                                   stdin=subprocess.DEVNULL)
        time.sleep(3)
        def notifier_start():
            numnew, took = self.time_notifier_start()
            if numnew != 0:
                self.notes.append("%d: the notifier counted %d new messages, not 0" % (size, numnew))
            return took, None
        ref, w, n = self.paired(root, notifier_start)
        allref += ref
        self.row(size, "Quillbell.exe start to its first count, index present", ref, w, n, 0.8,
                 "whole")
        self.wine("bench/notifier_bench.exe", "exit-icon")
        desktop.wait(60)
        self.wine("bench/notifier_bench.exe", "clean")

        # A 1% change, then a new process.
        self.expect = unread  # CHANGED arrive, CHANGED are read: the count stays
        def changed_process():
            took, lines = self.wine("bench/maildir_bench.exe", wroot, "restart", "0")
            parts = check(lines, "first", 4)
            return took, float(parts[1]) + float(parts[2]) + float(parts[3])
        def resync():
            self.change(root, spare, False)
            self.wine("bench/maildir_bench.exe", wroot, "restart", "0")
        ref, w, n = self.paired(root, changed_process, lambda: self.change(root, spare, True), resync)
        allref += ref
        self.row(size, "1%% change (%d new, %d read), new process" % (CHANGED, CHANGED), ref, w, n,
                 1.0, "whole")

        # The same change seen by a session that stays open.
        live = subprocess.Popen(["wine", os.path.join(self.build, "bench/maildir_bench.exe"),
                                 wroot, "live"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=self.log)
        def expect_ready():
            line = live.stdout.readline().decode().strip()
            if line.startswith("load "):
                line = live.stdout.readline().decode().strip()
            if line != "ready":
                raise RuntimeError("live session said %r" % line)
        def tell(word):
            live.stdin.write((word + "\n").encode())
            live.stdin.flush()
        def live_check():
            tell("go")
            line = live.stdout.readline().decode().split()
            if line[0] != "live" or int(line[2]) != unread:
                self.notes.append("%d: live session found %s" % (size, line))
            expect_ready()
            return None, float(line[1])
        def live_back():
            self.change(root, spare, False)
            time.sleep(0.2)
            tell("go")
            live.stdout.readline()
            expect_ready()
        expect_ready()
        def live_apply():
            self.change(root, spare, True)
            time.sleep(0.2)  # let the change be seen by anything that watches the folders
        ref, w, n = self.paired(root, live_check, live_apply, live_back)
        tell("quit")
        live.wait(60)
        allref += ref
        self.row(size, "the same change seen by a live session", ref, w, n, 0.2, "in process")
        self.wine("bench/maildir_bench.exe", wroot, "forget")
        return root

    # ---- memory and idle CPU of the notifier ----

    def wine_pids(self, name):
        prefix = os.environ["WINEPREFIX"]
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("latin-1")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if name.lower() in cmd.lower() and ("WINEPREFIX=" + prefix).encode() in env:
                found.append(int(pid))
        return found

    @staticmethod
    def cpu_seconds(pid):
        """User and system time of the whole process, its ended threads included."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return 0.0
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    @staticmethod
    def linux_memory(pid):
        values = {}
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon"):
                    values[key] = int(rest.split()[0]) * 1024
        return values

    def start_notifier(self, maildir):
        self.wine("bench/notifier_bench.exe", "setup", winpath(maildir))
        proc = subprocess.Popen(["wine", os.path.join(self.build, "src/Quillbell.exe")],
                                stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        _, lines = self.wine("bench/notifier_bench.exe", "wait", "300")
        time.sleep(3)  # let the first check's leftovers settle
        _, mem = self.wine("bench/notifier_bench.exe", "memory")
        ws, private = (int(x) for x in mem[0].split()[1:3])
        pids = self.wine_pids("Quillbell.exe")
        linux = self.linux_memory(pids[0]) if pids else {}
        checked = [l for l in lines if l.startswith("checked")][0]
        return proc, int(checked.split()[1]), ws, private, linux, pids

    def time_notifier_start(self):
        """Starts Quillbell.exe (its settings already set up) and times it from outside, from
        `wine Quillbell.exe` to the first check's count stored, seen by a waiter started (and
        ready) before; then ends it. Returns (NumNew, ms)."""
        waited = os.path.join(self.work, "waiter.txt")
        with open(waited, "w+b") as out:
            waiter = subprocess.Popen(["wine", os.path.join(self.build, "bench/notifier_bench.exe"),
                                       "wait", "300", "5", "forget"], stdout=out, stderr=self.log,
                                      stdin=subprocess.DEVNULL)
            limit = time.time() + 60
            while b"waiting" not in open(waited, "rb").read():
                if time.time() > limit or waiter.poll() is not None:
                    raise RuntimeError("the waiter did not start")
                time.sleep(0.01)
            start = time.time()
            proc = subprocess.Popen(["wine", os.path.join(self.build, "src/Quillbell.exe")],
                                    stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
            if waiter.wait(330) != 0:
                raise RuntimeError("the notifier did not finish its first check")
        line = [l for l in open(waited, "rb").read().decode().split("\n") if l.startswith("checked")]
        parts = line[0].split()
        self.stop_notifier(proc)
        self.server_check("Quillbell.exe")
        return int(parts[1]), float(parts[3]) - start * 1000

    def stop_notifier(self, proc):
        self.wine("bench/notifier_bench.exe", "exit")
        proc.wait(60)

    def sample(self, pids, seconds):
        """CPU seconds of each process over the interval; a process that ended meanwhile
        counts for nothing (its last seconds are lost with it)."""
        before = {p: self.cpu_seconds(p) for p in pids}
        time.sleep(seconds)
        after = {p: self.cpu_seconds(p) if os.path.exists("/proc/%d" % p) else None for p in pids}
        return {p: 0.0 if after[p] is None else after[p] - before[p] for p in pids}

    def settle(self, limit=180):
        """Waits until the prefix's own processes are quiet (a fresh prefix keeps working for a
        while after its first start), so that work is not taken for the bench's."""
        start = time.time()
        while time.time() - start < limit:
            pids = self.wine_pids(".exe") + self.wine_pids("wineserver")
            before = sum(self.cpu_seconds(p) for p in pids)
            time.sleep(2)
            if sum(self.cpu_seconds(p) for p in pids) - before < 0.04:
                return time.time() - start
        return time.time() - start

    def notifier_cases(self, size, idle):
        root, spare, unread = self.make(size)
        empty = os.path.join(self.work, "empty")
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(empty, sub), exist_ok=True)
        # The index of the big Maildir is written by a first check, as in daily use.
        self.wine("bench/maildir_bench.exe", winpath(root), "cold")
        proc, _, ws0, pr0, lin0, _ = self.start_notifier(empty)
        self.stop_notifier(proc)
        proc, numnew, ws1, pr1, lin1, qpids = self.start_notifier(root)
        tracked = unread  # all of them old and unread: no new mail
        if numnew != 0:
            self.notes.append("the notifier counted %d new messages, not 0" % numnew)
        mb = 1024 * 1024
        # Wine's GetProcessMemoryInfo gives another process's working set (its resident size)
        # but no private bytes; the private part is the resident memory that no file backs.
        self.memory = [
            ("working set (GetProcessMemoryInfo)", ws0, ws1),
            ("private bytes (Linux RssAnon)", lin0.get("RssAnon", 0), lin1.get("RssAnon", 0)),
        ]
        if pr1:
            self.memory.append(("private bytes (GetProcessMemoryInfo)", pr0, pr1))
        self.tracked = tracked
        self.idle = None
        if idle > 0:
            helpers = {"explorer.exe (tray host)": self.wine_pids("explorer.exe"),
                       "wineserver": self.wine_pids("wineserver")}
            xvfb = os.environ.get("QB_XVFB_PID")
            if xvfb:
                helpers["Xvfb (X server)"] = [int(xvfb)]
            every = [p for ps in helpers.values() for p in ps]
            with_notifier = self.sample(every + qpids, idle)
            self.stop_notifier(proc)
            proc = None
            # The floor: any program with an icon and a one-second timer, doing nothing else.
            floor = subprocess.Popen(["wine", os.path.join(self.build, "bench/notifier_bench.exe"),
                                      "icon"], stdout=self.log, stderr=self.log,
                                     stdin=subprocess.DEVNULL)
            time.sleep(5)
            fpids = self.wine_pids("notifier_bench.exe icon")
            helpers_now = {label: self.wine_pids(label.split()[0]) if "Xvfb" not in label else ps
                           for label, ps in helpers.items()}
            fevery = [p for ps in helpers_now.values() for p in ps]
            with_floor = self.sample(fevery + fpids, idle)
            self.wine("bench/notifier_bench.exe", "exit-icon")
            floor.wait(60)
            per_hour = 3600.0 / idle
            self.idle = {"seconds": idle, "rows": []}
            self.idle["rows"].append(("the program itself",
                                      sum(with_notifier[p] for p in qpids) * per_hour,
                                      sum(with_floor[p] for p in fpids) * per_hour))
            for label, ps in helpers.items():
                self.idle["rows"].append((label, sum(with_notifier[p] for p in ps) * per_hour,
                                          sum(with_floor[p] for p in helpers_now[label]) * per_hour))
        if proc is not None:
            self.stop_notifier(proc)
        self.wine("bench/notifier_bench.exe", "clean")
        self.wine("bench/maildir_bench.exe", winpath(root), "forget")
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(spare, ignore_errors=True)
        shutil.rmtree(empty, ignore_errors=True)

    # ---- the table ----

    def report(self, out):
        def stat(values):
            if not values:
                return "-"
            return "%.1f (%.1f-%.1f)" % (statistics.median(values), min(values), max(values))
        if self.server_lost is None:
            kept = ("One wineserver (pid %d, started with -p after the prefix was made) was kept "
                    "for the whole run." % self.server)
        else:
            kept = ("THE WINESERVER WAS NOT KEPT (pid %d had ended after %s): the whole-process "
                    "times include Wine's services starting again." % (self.server, self.server_lost))
        lines = ["Medians of %d paired runs (min-max), ms; ratios are medians over the median of "
                 "the reference runs paired with the case. %s" % (self.runs, kept), ""]
        lines.append("| messages | case | whole process | in process | ratio (whole) | ratio (in) | target |")
        lines.append("|---|---|---|---|---|---|---|")
        for size, label, w, n, rw, rn, verdict in self.rows:
            fmt = lambda r: "-" if r is None else "%.2f" % r
            lines.append("| %d | %s | %s | %s | %s | %s | %s |" % (size, label, stat(w), stat(n),
                                                                 fmt(rw), fmt(rn), verdict))
        if self.cold_phases:
            lines += ["", "Where the cold check's time goes (in process, medians, ms):", "",
                      "| messages | MAPILogon | to the first MAPIFindNext: both folders listed, the "
                      "walk built | the rest of the walk: unread files opened, headers parsed | "
                      "MAPILogoff: the index file written |", "|---|---|---|---|---|"]
            for size, phase in sorted(self.cold_phases.items()):
                lines.append("| %d | %.1f | %.1f | %.1f | %.1f |" % ((size,) + tuple(phase)))
        if self.library_heap:
            lines += ["", "The library's heap after the first check of a new process (index present):", "",
                      "| messages | unread | heap bytes | per message |", "|---|---|---|---|"]
            for size, (heap, unread) in sorted(self.library_heap.items()):
                lines.append("| %d | %d | %.2f MB | %.0f B |" % (size, unread, heap / 1048576.0, heap / size))
        if getattr(self, "memory", None):
            mb = 1024 * 1024
            lines += ["", "The notifier's memory, tracking %d unread messages (no new mail), against "
                      "an empty Maildir:" % self.tracked, "", "| measure | empty | tracking | difference |", "|---|---|---|---|"]
            for label, a, b in self.memory:
                lines.append("| %s | %.1f MB | %.1f MB | %+.2f MB |" % (label, a / mb, b / mb, (b - a) / mb))
            d = self.memory[1][2] - self.memory[1][1]
            each = d / max(self.tracked, 1)
            lines.append("")
            lines.append("Per tracked message: %.0f bytes of private memory, %.2f MB for 10,000. "
                         "Target: at most 3 MB for 10,000: %s" %
                         (each, each * 10000 / mb, "met" if each * 10000 <= 3 * mb else "MISSED"))
        if getattr(self, "idle", None):
            lines += ["", "Idle CPU, %d s each: the notifier tracking them, no new mail; then the "
                      "floor, a program with an icon and a one-second timer that does nothing, in "
                      "the same prefix. The notifier's cost is the difference: the wineserver wakes "
                      "every 16 ms whoever runs. CPU seconds an hour:" % self.idle["seconds"], "",
                      "| process | notifier | floor | difference |", "|---|---|---|---|"]
            total = 0.0
            for label, a, f in self.idle["rows"]:
                lines.append("| %s | %.2f | %.2f | %+.2f |" % (label, a, f, a - f))
                total += a - f
            lines.append("| all | | | %+.2f |" % total)
            lines.append("")
            lines.append("Target: at most 2 CPU seconds an hour more than the floor: %s (a 10 ms tick "
                         "over %d s is %.2f s an hour)" % ("met" if round(total, 2) <= 2 else "MISSED",
                                                          self.idle["seconds"], 36.0 / self.idle["seconds"]))
        if self.notes:
            lines += ["", "COUNTS DIFFER:"] + ["  " + n for n in self.notes]
        text = "\n".join(lines) + "\n"
        sys.stdout.write(text)
        if out:
            with open(out, "w") as f:
                f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1000,10000,30000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=int, default=180)
    parser.add_argument("--notifier-size", type=int, default=15000)
    parser.add_argument("--out")
    args = parser.parse_args()
    bench = Bench(args)
    waited = bench.settle()
    print("the prefix was quiet after %.0f s" % waited, file=sys.stderr)
    for size in (int(s) for s in args.sizes.split(",") if s):
        print("case set: %d messages..." % size, file=sys.stderr)
        root = bench.size_cases(size)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(os.path.join(bench.work, "spare%d" % size), ignore_errors=True)
    if args.notifier_size > 0:
        print("notifier: memory and idle (%d s twice)..." % args.idle, file=sys.stderr)
        bench.notifier_cases(args.notifier_size, args.idle)
    bench.report(args.out)


if __name__ == "__main__":
    main()
