#!/usr/bin/env python3
"""The whole program at rest: CPU and wake-ups of the program and of the chromium processes it
started, told apart, while it shows a still page, against the same chromium with the same switches
alone showing the same page. CPU is the time the threads ran (schedstat); a wake-up is a voluntary
context switch (the thread slept, so something woke it). Threads and processes that start or end
within the measuring time count too, from their first sample to their last.

A browser keeps busy for half a minute after it starts and does work of its own now and then, so
the program is measured from 30 s after its page was shown, and chromium alone from the same age
of its browser process, each over the same span.

Usage: idle.py PROGRAM PEER CERTS [SECONDS]"""
import os, signal, subprocess, sys, tempfile, time, shutil

from program import FreshUser, Peer, descendants, end_tree, waiter

program, peer_program, certs = sys.argv[1:4]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
settle = 30.0


def read(path):
    try:
        return open(path).read()
    except OSError:
        return None


def process_name(pid):
    """The program's name, or chromium's process type ("browser" for the one without a type)."""
    arguments = (read(f"/proc/{pid}/cmdline") or "").split("\0")
    # chromium's children rewrite their command line as one text with blanks.
    if len([a for a in arguments if a]) == 1:
        arguments = arguments[0].split()
    arguments = arguments or ["?"]
    if "chromium" not in os.path.basename(arguments[0]):
        return os.path.basename(arguments[0]) or "?"
    kind = next((a.split("=", 1)[1] for a in arguments if a.startswith("--type=")), "browser")
    sub = next((a.split("=", 1)[1] for a in arguments if a.startswith("--utility-sub-type=")), None)
    return "chromium " + kind + (f" ({sub.split('.')[0]})" if sub else "")


def threads_of(pid):
    """Per thread of the process: (name, nanoseconds run, voluntary switches)."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        comm, schedstat, status = read(base + "/comm"), read(base + "/schedstat"), read(base + "/status")
        if comm is None or schedstat is None or status is None:
            continue
        switches = next(int(line.split()[1]) for line in status.splitlines()
                        if line.startswith("voluntary_ctxt_switches"))
        # Threads without a name of their own carry the process's: the main thread is told apart.
        threads[tid] = (comm.strip() + (" (main)" if tid == str(pid) else ""), int(schedstat.split()[0]), switches)
    return threads


def measure(root):
    """Per process of root and its descendants over the measuring time: (name, share of a core,
    {thread name: [count, wake-ups/s]}), and how many threads started and ended within it. Sampled
    every 0.1 s, so that what starts or ends within the time counts: a thread that starts counts
    from zero, one that ends as of its last sample."""
    names, first, last, born = {}, {}, {}, set()
    start, initial = time.monotonic(), True
    while True:
        now = time.monotonic()
        seen = set()
        for pid in [root] + descendants(root):
            for tid, (comm, ns, switches) in threads_of(pid).items():
                if pid not in names:
                    names[pid] = process_name(pid)
                if (pid, tid) not in first:
                    first[(pid, tid)] = (ns, switches) if initial else (0, 0)
                    if not initial:
                        born.add((pid, tid))
                last[(pid, tid)] = (comm, ns, switches)
                seen.add((pid, tid))
        initial = False
        if now - start >= seconds:
            break
        time.sleep(0.1)
    elapsed = now - start
    figures = []
    for pid, name in names.items():
        ran, groups = 0, {}
        for (owner, tid), (comm, ns, switches) in last.items():
            if owner != pid:
                continue
            ran += ns - first[(owner, tid)][0]
            group = groups.setdefault(comm, [0, 0.0])
            group[0] += 1
            group[1] += (switches - first[(owner, tid)][1]) / elapsed
        figures.append((name, ran / 1e9 / elapsed, groups))
    return figures, (len(born), len(set(last) - seen))


def age(pid):
    """Seconds since the process started."""
    stat = read(f"/proc/{pid}/stat")
    started = int(stat[stat.rindex(")") + 2:].split()[19]) / os.sysconf("SC_CLK_TCK")
    return float(read("/proc/uptime").split()[0]) - started


def total(figures):
    return sum(f[1] for f in figures), sum(sum(g[1] for g in f[2].values()) for f in figures)


def report(label, figures):
    cpu, wakeups = total(figures)
    print(f"whole      {label:9s} {cpu * 100:6.2f} % of a core, {wakeups:7.1f} wake-ups/s"
          f" in {len(figures)} processes")
    for name, share, groups in sorted(figures, key=lambda f: -f[1]):
        print(f"  process  {name:32s} {share * 100:6.2f} %  {sum(g[1] for g in groups.values()):7.1f} wake-ups/s")
        quiet = [0, 0.0]
        for comm, (count, rate) in sorted(groups.items(), key=lambda g: -g[1][1]):
            if rate < 1.0:
                quiet[0] += count
                quiet[1] += rate
                continue
            each = f", {rate / count:.1f}/s each" if count > 1 else ""
            print(f"    thread {comm:24s} x{count:<3d}  {rate:7.1f} wake-ups/s{each}")
        if quiet[0]:
            print(f"    thread {'(the others)':24s} x{quiet[0]:<3d}  {quiet[1]:7.1f} wake-ups/s")


peer = Peer(peer_program, certs)
user = FreshUser(peer)
try:
    app = subprocess.Popen([program, "/report"], env=user.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if user.wait_for_log("OnNavigationCompletedEvent success", 90) is None:
        end_tree(app.pid, signal.SIGINT, waiter(app))
        sys.exit("idle: the program did not show its first page")
    time.sleep(settle)
    # The browser the program started, to start the same one alone.
    browser = next((pid for pid in descendants(app.pid)
                    if read(f"/proc/{pid}/comm") == "chromium\n" and "--type=" not in read(f"/proc/{pid}/cmdline")),
                   None)
    if browser is None:
        end_tree(app.pid, signal.SIGINT, waiter(app))
        sys.exit("idle: the program's browser was not found")
    browser_age = age(browser)
    switches = read(f"/proc/{browser}/cmdline").split("\0")
    ours, ours_churn = measure(app.pid)
    end_tree(app.pid, signal.SIGINT, waiter(app))

    # The same switches without the program's pipe and profile; the page over plain HTTP, as TLS
    # costs nothing at rest and the program's extra trust is its own.
    profile = tempfile.mkdtemp()
    command = [a for a in switches if a and a != "--remote-debugging-pipe" and not a.startswith("--user-data-dir=")]
    # A home of its own too, as the program gives its browser, so nothing is left in the user's.
    alone = subprocess.Popen(command + ["--user-data-dir=" + profile, peer.http() + "/welcome"],
                             env=dict(os.environ, HOME=profile), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    time.sleep(max(0.0, browser_age - age(alone.pid)))
    reference, reference_churn = measure(alone.pid)
    end_tree(alone.pid, signal.SIGTERM, waiter(alone))
    shutil.rmtree(profile, ignore_errors=True)
finally:
    user.remove()
    peer.stop()

program_figures = [f for f in ours if not f[0].startswith("chromium")]
chromium_figures = [f for f in ours if f[0].startswith("chromium")]
print("   tavesk:   the program showing the test peer's welcome page, still: its process and the chromium it started")
print("   chromium: the same chromium with the same switches, alone (no pipe, no program), showing the same page")
print(f"idle       ratio     {total(reference)[0] / max(total(ours)[0], 1e-9):7.2f}"
      f"      (chromium alone's CPU / the whole program's over {seconds:.0f} s; above 1: tavesk costs less)")
print(f"whole      program   {total(ours)[0] * 100:6.2f} % of a core: the program {total(program_figures)[0] * 100:.2f} %,"
      f" its chromium {total(chromium_figures)[0] * 100:.2f} %")
print(f"measured from {settle:.0f} s after the page was shown, when its browser had run {browser_age:.0f} s")
for label, (started, ended) in (("tavesk", ours_churn), ("chromium", reference_churn)):
    print(f"threads    {label:9s} {started} started and {ended} ended within the time (sampled every 0.1 s)")
report("tavesk", ours)
report("chromium", reference)
