#!/usr/bin/env python3
"""Start-up time of a tray program under an XEmbed tray host (trayer): from
the exec of the command to its icon docked in the tray and the program idle.

    startup_time.py RUNS COMMAND... :: REFERENCE-COMMAND...

DISPLAY names the X server that trayer serves. The two commands are started
in turns, RUNS times each, one at a time (no other tray icon may be docked
meanwhile), and stopped again with SIGTERM. Prints the two medians in
milliseconds on one line, each run's figures on standard error.

Docked: trayer's panel window holds a socket window with the program's icon
window embedded in it (a window two levels below the panel), polled with
xwininfo every POLL seconds. Idle: the process's CPU time (all its threads,
nanoseconds from /proc/PID/task/*/schedstat) grows by less than QUIET_CPU
over QUIET seconds; the program counts as idle from the start of that quiet
span. A run's figure is the later of the two instants. Every wait is
bounded (TIMEOUT seconds per run)."""

import os
import re
import signal
import statistics
import subprocess
import sys
import time

POLL = 0.01
QUIET = 0.5
QUIET_CPU = 1_000_000  # ns
TIMEOUT = 30.0


def xwininfo(*args):
    return subprocess.run(["xwininfo", *args], capture_output=True, text=True, timeout=5).stdout


def panel_window():
    for line in xwininfo("-root", "-tree").splitlines():
        if '("panel" "trayer")' in line:
            return line.split()[0]
    sys.exit("startup_time.py: trayer's panel window is not on $DISPLAY")


WINDOW_LINE = re.compile(r"^( +)0x[0-9a-f]+ ")


def docked(panel):
    """The number of icon windows embedded in the panel's sockets."""
    depths = [len(m.group(1)) for m in map(WINDOW_LINE.match, xwininfo("-tree", "-id", panel).splitlines()) if m]
    if not depths:
        return 0
    top = min(depths)
    return sum(1 for d in depths if d > top)


def cpu_ns(pid):
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return None
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def stop(proc, panel):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)
    # The tray drops the socket of an icon whose window is gone.
    end = time.monotonic() + 5
    while docked(panel) and time.monotonic() < end:
        time.sleep(0.05)


def one_run(command, panel):
    """Seconds from exec to docked and idle, with the two instants apart."""
    if docked(panel):
        raise RuntimeError("an icon is still docked before the start")
    t0 = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        t_dock = None
        quiet_t, quiet_cpu = t0, 0
        t_idle = None
        while True:
            now = time.monotonic()
            if now - t0 > TIMEOUT:
                raise RuntimeError(f"not docked and idle within {TIMEOUT:.0f} s "
                                   f"(docked: {t_dock is not None}, idle: {t_idle is not None})")
            if proc.poll() is not None:
                raise RuntimeError(f"the program ended with status {proc.returncode}")
            if t_dock is None and docked(panel):
                t_dock = time.monotonic()
            cpu = cpu_ns(proc.pid)
            if cpu is None:
                continue
            now = time.monotonic()
            if cpu - quiet_cpu >= QUIET_CPU:
                quiet_t, quiet_cpu, t_idle = now, cpu, None
            elif t_idle is None and now - quiet_t >= QUIET:
                t_idle = quiet_t
            if t_dock is not None and t_idle is not None:
                return max(t_dock, t_idle) - t0, t_dock - t0, t_idle - t0, cpu / 1e9
            time.sleep(POLL)
    finally:
        stop(proc, panel)


def main(argv):
    if len(argv) < 4 or "::" not in argv[2:]:
        sys.exit(__doc__)
    runs = int(argv[1])
    cut = argv.index("::", 2)
    commands = {"ours": argv[2:cut], "reference": argv[cut + 1:]}
    if not commands["ours"] or not commands["reference"]:
        sys.exit(__doc__)
    panel = panel_window()
    times = {name: [] for name in commands}
    for i in range(runs):
        for name, command in commands.items():
            try:
                total, dock, idle, cpu = one_run(command, panel)
            except RuntimeError as e:
                sys.exit(f"startup_time.py: {name}, run {i + 1}: {e}")
            times[name].append(total)
            print(f"{name:9} run {i + 1}: {total * 1000:7.1f} ms (docked {dock * 1000:.1f} ms, "
                  f"idle from {idle * 1000:.1f} ms, CPU {cpu * 1000:.1f} ms)", file=sys.stderr)
    print(" ".join(f"{statistics.median(times[n]) * 1000:.1f}" for n in ("ours", "reference")))


if __name__ == "__main__":
    main(sys.argv)
