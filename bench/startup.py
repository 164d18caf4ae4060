#!/usr/bin/env python3
"""Start-up as a user waits for it: from process start to the main window mapped and to its first
drawing, as the X server sees them (tavesk_bench_window_watch), against the framework's own
one-window application at the same size; and to the vendor record received (from the report log).
Each start of the program is a new user (fresh settings and private folders) in report mode,
against the test peer on loopback; starts of the two alternate; medians of 10.

Usage: startup.py BENCH-FOLDER PROGRAM PEER CERTS"""
import signal, statistics, subprocess, sys

from program import FreshUser, Peer, end_tree, waiter

bench, program, peer_program, certs = sys.argv[1:5]
runs = 10


def watched_start(title, command, env):
    """Starts command under the window watch; its pid and the watch's figures once the window is
    painted (None when it never is), with the watch process to wait on."""
    watch = subprocess.Popen([bench + "/tavesk_bench_window_watch", title, "--"] + command, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    figures = {}
    for line in watch.stdout:
        key, *values = line.split()
        figures[key] = values
        if key in ("painted", "ended", "timeout"):
            break
    pid = int(figures["pid"][0]) if "pid" in figures else None
    return pid, (figures if "painted" in figures else None), watch


def summary(values):
    return f"median {statistics.median(values):7.1f} ms (min {min(values):.1f}, max {max(values):.1f})"


peer = Peer(peer_program, certs)
ours = {"mapped": [], "painted": [], "record": []}
reference = {"mapped": [], "painted": []}
size = None
try:
    for _ in range(runs):
        user = FreshUser(peer)
        pid, figures, watch = watched_start("Tavesk", [program, "/report"], user.env)
        if figures:
            ours["mapped"].append(float(figures["mapped"][0]))
            ours["painted"].append(float(figures["painted"][0]))
            size = size or figures["window"]
            record = user.wait_for_log("MainWindow::COFIGURATIONDOWNLOADED", 20)
            if record is not None:
                ours["record"].append((record - float(figures["spawned"][0])) * 1000.0)
        if pid is not None:
            end_tree(pid, signal.SIGINT, waiter(watch))
        watch.wait()
        user.remove()

        if size:
            # The framework's application does not end on SIGINT while it sleeps.
            pid, figures, watch = watched_start("Reference", [bench + "/tavesk_bench_reference_window"] + size, None)
            if figures:
                reference["mapped"].append(float(figures["mapped"][0]))
                reference["painted"].append(float(figures["painted"][0]))
            if pid is not None:
                end_tree(pid, signal.SIGTERM, waiter(watch))
            watch.wait()
finally:
    peer.stop()

if not ours["painted"] or not reference["painted"]:
    sys.exit("startup: no start reached a painted window")
print("   tavesk:    a new user's start in report mode against the test peer, until the main window is drawn into")
print(f"   reference: the framework's one-window application at the same size ({size[0]}x{size[1]}), until drawn into")
print(f"start-up   ratio     {statistics.median(reference['painted']) / statistics.median(ours['painted']):7.2f}"
      "      (reference's time to painted / tavesk's; above 1: tavesk faster)")
for name, figures in (("tavesk", ours), ("reference", reference)):
    print(f"mapped     {name:9s} {summary(figures['mapped'])}")
    print(f"painted    {name:9s} {summary(figures['painted'])}  ({len(figures['painted'])} starts)")
if ours["record"]:
    print(f"vendor record in     {summary(ours['record'])}  (from the report log)")
