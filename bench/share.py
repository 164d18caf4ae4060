#!/usr/bin/env python3
"""A screen share from end to end: two programs, each a new user on a virtual screen of its own,
joined through the test peer's relay. A shares its 1920x1080 desktop ("Desktop sync" from the Sync
button's menu), on which an animation window covers the bottom-right quarter and draws a new
picture 30 times a second with its frame number as a pixel code (tavesk_bench_share_picture); B
shows the share in its Sync window on a 2560x1600 screen (so that it is shown whole at its own
size) and the code is read back from B's screen. All the clocks are CLOCK_MONOTONIC.

  fps:       distinct frame numbers read on B's screen per second, over 20 s after 5 s of warm-up.
  latency:   from the picture drawn on A's screen to its number read on B's. The share's capture
             comes in between at a moment not seen from outside; the time from the next picture
             drawn gives a lower bound of the capture-to-viewer part.
  bytes:     the "StoreBlock" texts A sent (the relay's journal), per frame that sent any.
  q75:       after the animation stops, until every block it changed has been sent once more (at
             the high quality), in time and in A's frames.
  CPU:       of each program's own process (all its threads); its chromium processes, the relay
             and the two X servers apart. Per frame: the two programs' CPU over the span per
             frame number read on B.

With --vnc the same screens and animation are then shared with TigerVNC (Debian's
tigervnc-scraping-server and tigervnc-viewer): x0vncserver on A, vncviewer on B, view-only, over
loopback TCP; its frames a second, median latency and CPU per frame are printed beside ours.

With --soak the animation runs for --minutes (10 by default) and both programs' resident memory,
threads and open files are sampled every 10 s.

Usage: share.py BENCH-FOLDER PROGRAM PEER CERTS [--vnc | --soak [--minutes M]]"""
import argparse, os, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time

from program import FreshUser, Peer, descendants, end_tree, waiter

parser = argparse.ArgumentParser()
for name in ("bench", "program", "peer", "certs"):
    parser.add_argument(name)
parser.add_argument("--soak", action="store_true")
parser.add_argument("--vnc", action="store_true")
parser.add_argument("--minutes", type=float, default=10.0)
arguments = parser.parse_args()

sharer_size, viewer_size = (1920, 1080), (2560, 1600)
# The bottom-right quarter: below the main window's toolbar and the Sync menu, which it leaves free.
animation = (960, 540, 960, 540)
warm_up, span, still = 5.0, 20.0, 6.0
clock_ticks = os.sysconf("SC_CLK_TCK")


def fail(text):
    raise SystemExit("share: " + text)


def wait_until(test, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = test()
        if result:
            return result
        time.sleep(step)
    return None


class Screen:
    """A virtual X server of the size with openbox on it."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                                      "+extension", "Composite", "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], 20)[0]:
                fail("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 10, 0.1)

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def stop(self):
        for process in (self.wm, self.xvfb):
            end_tree(process.pid, signal.SIGTERM, waiter(process))


class Journal:
    """The peer's journal as it grows, without the frames' payloads: for a "StoreBlock" its text's
    size and its block key."""

    def __init__(self, peer):
        self.peer, self.since, self.entries, self.lost = peer, 0, [], 0

    def fetch(self):
        got = self.peer.control("GET", f"/journal?since={self.since}")["entries"]
        if got and got[0]["seq"] > self.since + 1:
            self.lost += got[0]["seq"] - self.since - 1
        for entry in got:
            data = entry.pop("data", None) or entry.pop("data64", "")
            entry.pop("payload", None)
            entry.pop("payload64", None)
            entry["time"] /= 1000.0
            if entry.get("event") == "StoreBlock":
                entry["size"] = len("StoreBlock|") + entry.get("datasize", len(data))
                entry["key"] = data.split("#", 1)[0]
            elif len(data) < 400:
                entry["data"] = data
            self.entries.append(entry)
        if got:
            self.since = got[-1]["seq"]

    def find(self, test):
        self.fetch()
        return next((e for e in self.entries if test(e)), None)


def cookie_of(entry):
    return next((value for name, value in entry.get("headers", []) if name.lower() == "cookie"), "")


class Member:
    """A new user's program on its screen, signed in as name through the vendor record's "signup"
    page and connected to the relay."""

    def __init__(self, name, peer, journal, screen):
        self.name, self.screen, self.journal = name, screen, journal
        self.user = FreshUser(peer)
        peer.control("POST", "/scenario", {"vq": {"relay": True},
                                           "vendorrecord": {"members": {"signup": f"{peer.https()}/signin?user={name}"}}})
        self.log = open(self.user.runtime + "/log.txt", "w")
        self.process = subprocess.Popen([arguments.program], env=dict(self.user.env, DISPLAY=screen.env["DISPLAY"]),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.conn = None

    def connect(self):
        """Waits for the program's connection to the relay; before the next member's sign-up."""
        opened = wait_until(lambda: self.journal.find(lambda e: e["type"] == "open"
                                                      and f"sid-{self.name}" in e.get("cookie", "")), 180, 0.5)
        if not opened:
            fail(f"{self.name}'s program did not connect to the session")
        self.conn = opened["conn"]

    def window(self):
        """The main window's (id, x, y, width, height): the program's largest visible window."""
        found = []
        for window in self.screen.run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).split():
            shape = dict(line.split("=", 1) for line in
                         self.screen.run("xdotool", "getwindowgeometry", "--shell", window).split())
            if "WIDTH" in shape:
                found.append((window, int(shape["X"]), int(shape["Y"]), int(shape["WIDTH"]), int(shape["HEIGHT"])))
        return max(found, key=lambda w: w[3] * w[4], default=None)

    def click(self, x, y):
        window = wait_until(self.window, 60, 0.5)
        if window is None:
            fail(f"{self.name}'s main window did not show")
        self.screen.run("xdotool", "mousemove", "--window", window[0], str(x), str(y), "click", "1")
        return window

    def sent(self, event, text=""):
        return self.journal.find(lambda e: e.get("conn") == self.conn and e.get("event") == event
                                 and text in e.get("data", ""))

    def leave_lobby(self):
        """Opens the welcome page from the lobby's links: in the lobby a member follows nobody."""
        if not wait_until(lambda: self.journal.find(lambda e: e["type"] == "request" and e.get("path") == "/"
                                                    and f"sid-{self.name}" in cookie_of(e)), 120, 0.5):
            fail(f"{self.name}'s program did not open the lobby")
        for _ in range(6):
            time.sleep(3)
            # The lobby's "Welcome" link, below the title bar, the address row and the toolbar.
            self.click(45, 178)
            if wait_until(lambda: self.sent("Url", "/welcome"), 10, 0.5):
                return
        fail(f"{self.name} did not leave the lobby")

    def share_desktop(self):
        """The Sync button (the eighth of the toolbar's eleven), then the menu's third source."""
        for _ in range(3):
            window = wait_until(self.window, 60, 0.5)
            self.click(int(window[3] * 7.5 / 11), 73)
            time.sleep(2)
            # Down skips the disabled "join" item and the separator: Netsync, the program, the desktop.
            self.screen.run("xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Return")
            if wait_until(lambda: self.sent("StartSync"), 20, 0.5):
                return
        fail(f"{self.name}'s desktop share did not start")

    def stop(self):
        end_tree(self.process.pid, signal.SIGINT, waiter(self.process))
        self.log.close()
        self.user.remove()


class Lines:
    """A program of ours whose output lines are read as they come, each with the moment it arrived."""

    def __init__(self, command, env, output=None):
        """With output (an open file), the program's output goes there and no lines are read."""
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, text=True, bufsize=1,
                                        stdout=output or subprocess.PIPE,
                                        stderr=subprocess.STDOUT if output else None)
        self.lines, self.lock = [], threading.Lock()
        if output is None:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.split())

    def find(self, key):
        with self.lock:
            return next((line for line in self.lines if line[0] == key), None)

    def all(self, key):
        with self.lock:
            return [line for line in self.lines if line[0] == key]

    def send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        # Both end at the end of their input.
        try:
            self.process.stdin.close()
        except OSError:
            pass
        end_tree(self.process.pid, signal.SIGTERM, waiter(self.process), timeout=5)


def cpu_seconds(pids):
    """CPU time (user and system) of each process, by id."""
    times = {}
    for pid in pids:
        try:
            stat = open(f"/proc/{pid}/stat").read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        times[pid] = (int(fields[11]) + int(fields[12])) / clock_ticks
    return times


def cpu_sample(members, peer):
    return {"relay": cpu_seconds([peer.process.pid]),
            **{m.name: cpu_seconds([m.process.pid]) for m in members},
            **{m.name + "'s chromium": cpu_seconds(descendants(m.process.pid)) for m in members}}


def cpu_share(before, after, seconds):
    """Share of a core over the time, also of processes that started in it."""
    return sum(t - before.get(pid, 0.0) for pid, t in after.items()) / seconds


def status_of(pid):
    """Resident memory (KiB), threads and open files of a process."""
    fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status") if ":" in line)
    return int(fields["VmRSS"].split()[0]), int(fields["Threads"]), len(os.listdir(f"/proc/{pid}/fd"))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def summary(values, unit="ms"):
    return (f"median {statistics.median(values):6.1f} {unit}, 90 % {percentile(values, 0.9):6.1f}, "
            f"max {max(values):6.1f}")


def start_share(peer, journal, screens, members):
    """Both programs off the lobby, A's desktop share started; members gets them as they start."""
    for name, screen in (("ann", screens[0]), ("bob", screens[1])):
        members.append(Member(name, peer, journal, screen))
        members[-1].connect()
    a, b = members
    a.leave_lobby()
    b.leave_lobby()
    a.share_desktop()
    # The pointers away from what is shared and from the Sync window, so neither moves anything.
    screens[0].run("xdotool", "mousemove", "2", str(sharer_size[1] - 2))
    screens[1].run("xdotool", "mousemove", str(viewer_size[0] - 2), str(viewer_size[1] - 2))


def viewer_figures(drawn, seen, t0, t1):
    """What B's screen showed in the span: the (time, number) readings, the frames shown and the latency
    of each reading from its picture drawn on A, in ms."""
    in_span = [(t, n) for t, n in seen if t0 <= t <= t1]
    if len(in_span) < 2:
        fail("the viewer's screen showed no animation")
    return in_span, len({n for _, n in in_span}), [(t - drawn[n]) * 1000 for t, n in in_span if n in drawn]


def print_viewer(in_span, shown, t0, t1):
    numbers = [n for _, n in in_span]
    print(f"fps        viewer    {shown / (t1 - t0):6.1f} frames/s read on B's screen over {t1 - t0:.0f} s"
          f" (numbers {numbers[0]}..{numbers[-1]}: {numbers[-1] - numbers[0] + 1 - shown} not shown)")


def share_figures(drawn, seen, journal, sharer, t0, t1, stopped_at):
    """Prints the share's figures from the pictures drawn and read and the relay's journal."""
    in_span, shown, latency = viewer_figures(drawn, seen, t0, t1)
    print_viewer(in_span, shown, t0, t1)
    drawn_in_span = [n for n, t in drawn.items() if t0 <= t <= t1]
    frames = [e for e in journal.entries if e.get("conn") == sharer and e.get("event") == "FrameComplete"]
    print(f"fps        sharer    {sum(1 for e in frames if t0 <= e['time'] <= t1) / (t1 - t0):6.1f} frames/s"
          f" completed by A; the animation drew {len(drawn_in_span) / (t1 - t0):.1f} pictures/s")

    after_next = [(t - min(t, drawn.get(n + 1, t))) * 1000 for t, n in in_span if n in drawn]
    print(f"latency    drawn     {summary(latency)}  (picture drawn on A to read on B)")
    print(f"latency    captured  {summary(after_next)}  (capture to read on B, at least: from the next picture drawn)")

    # A's frames in order: the blocks sent since the frame before, closed by "FrameComplete".
    frame_blocks, blocks = [], []
    for entry in journal.entries:
        if entry.get("conn") != sharer:
            continue
        if entry.get("event") == "StoreBlock":
            blocks.append(entry)
        elif entry.get("event") == "FrameComplete":
            frame_blocks.append((entry["time"], blocks))
            blocks = []
    changed = [b for t, b in frame_blocks if t0 <= t <= t1 and b]
    if not changed:
        fail("A sent no blocks while animating")
    sizes = [sum(e["size"] for e in b) for b in changed]
    print(f"bytes      per frame {statistics.mean(sizes) / 1024:6.1f} KiB a changed frame (median"
          f" {statistics.median(sizes) / 1024:.1f}, {statistics.mean(len(b) for b in changed):.1f} blocks of 128x128),"
          f" {sum(sizes) / (t1 - t0) / 1024 / 1024:.2f} MiB/s; {len(changed)} of"
          f" {sum(1 for t, _ in frame_blocks if t0 <= t <= t1)} frames changed")

    # Every block the animation changed, sent once more after the last picture: the last of them.
    animated = {e["key"] for b in changed for e in b}
    last = {}
    for entry in journal.entries:
        if entry.get("conn") == sharer and entry.get("event") == "StoreBlock" and entry["time"] > stopped_at \
                and entry["key"] in animated:
            last[entry["key"]] = entry
    if set(last) != animated:
        print(f"q75        still     {len(animated) - len(last)} of the {len(animated)} animated blocks were not sent"
              f" again within {still:.0f} s")
        return
    done = max(e["time"] for e in last.values())
    # A's frames after the last picture: the last one that sent animated blocks before the
    # high-quality ones carried that picture at the low quality (the frames between sent nothing).
    after = [(t, {e["key"] for e in b} & animated) for t, b in frame_blocks if t > stopped_at]
    final = next((i for i, (t, keys) in enumerate(after) if t >= done), len(after))
    carried = max((i for i in range(final) if after[i][1]), default=None)
    low = statistics.mean(e["size"] for b in changed for e in b)
    high = statistics.mean(e["size"] for e in last.values())
    frames_text = f"in A's frame {final + 1} after it"
    if carried is not None:
        frames_text += f", {final - carried} after the one that first sent it"
    print(f"q75        still     {(done - stopped_at) * 1000:6.0f} ms after the last picture, {frames_text}: all"
          f" {len(animated)} animated blocks again ({high / 1024:.1f} KiB a block against {low / 1024:.1f} KiB"
          " while animating)")


def soak_figures(samples, seen, started):
    print(f"soak       {len(samples)} samples over {(samples[-1][0] - samples[0][0]) / 60:.1f} min;"
          f" the viewer read {len({n for t, n in seen if t >= started}) / (time.monotonic() - started):.1f} frames/s")
    for name in samples[0][1]:
        for index, (label, unit) in enumerate((("memory", "MiB"), ("threads", ""), ("open files", ""))):
            values = [s[1][name][index] / (1024 if unit else 1) for s in samples]
            shown = [f"{v:.1f}" if unit else f"{v:.0f}" for v in (values[0], values[-1], max(values))]
            print(f"soak       {name:4s} {label:10s} first {shown[0]:>7s}, last {shown[1]:>7s}, max {shown[2]:>7s}"
                  + (" " + unit if unit else ""))


def keep_screens(screens, logs):
    """What each screen showed when a run failed, and the programs' logs, to see why."""
    kept = tempfile.mkdtemp(prefix="share-")
    for index, screen in enumerate(screens):
        screen.run("import", "-window", "root", f"{kept}/screen{index}.png")
    for name, path in logs:
        shutil.copy(path, f"{kept}/{name}.log")
    print(f"share: the screens and the programs' logs are in {kept}", file=sys.stderr)


def start_animation(screens, ours):
    """The animation on A's screen and the reader on B's, both added to ours."""
    picture = arguments.bench + "/tavesk_bench_share_picture"
    animator = Lines([picture, "animate"] + [str(v) for v in animation], screens[0].env)
    ours.append(animator)
    if not wait_until(lambda: animator.find("ready"), 20, 0.1):
        fail("the animation did not start")
    watcher = Lines([picture, "watch"], screens[1].env)
    ours.append(watcher)
    return animator, watcher


def animate(animator, watcher, sample, tick):
    """Runs the animation once the share shows on B: sample() of the CPU times at the span's two ends,
    tick() every second. (drawn, seen, t0, t1, before, after, stopped_at)."""
    if not wait_until(lambda: watcher.find("found"), 120, 0.5):
        fail("the share did not show on the viewer's screen")
    # The still picture settles (and reaches the high quality) before the animation starts.
    time.sleep(3)
    tick()
    animator.send("run")
    started = time.monotonic()
    while time.monotonic() - started < warm_up:
        time.sleep(1)
        tick()
    t0, before = time.monotonic(), sample()
    while time.monotonic() - t0 < span:
        time.sleep(1)
        tick()
    t1, after = time.monotonic(), sample()
    animator.send("stop")
    stopped = wait_until(lambda: animator.find("stopped"), 10, 0.05)
    if not stopped:
        fail("the animation did not stop")
    drawn = {int(line[2]): float(line[1]) for line in animator.all("drawn")}
    seen = [(float(line[1]), int(line[2])) for line in watcher.all("seen")]
    return drawn, seen, t0, t1, before, after, drawn[int(stopped[1])]


def screens_sample(screens):
    return {"X server A": cpu_seconds([screens[0].xvfb.pid]), "X server B": cpu_seconds([screens[1].xvfb.pid])}


def side_figures(drawn, seen, t0, t1, before, after, programs):
    """The figures the two shares are compared by: frames shown a second on B, the median latency and
    the CPU of the two programs (the names in programs) per frame shown, in ms; the CPU of each."""
    _, shown, latency = viewer_figures(drawn, seen, t0, t1)
    cpu = {name: cpu_share(before[name], after[name], t1 - t0) for name in after}
    return {"fps": shown / (t1 - t0), "latency": statistics.median(latency), "cpu": cpu,
            "per frame": sum(cpu[name] for name in programs) * (t1 - t0) / shown * 1000}


def print_cpu(cpu):
    for name, share in cpu.items():
        print(f"cpu        {name:16s} {share * 100:6.1f} % of a core")


def ours_share():
    """The share from one program to the other through the relay; its figures printed, those to
    compare returned."""
    peer = Peer(arguments.peer, arguments.certs, relay=True)
    journal = Journal(peer)
    screens, members, ours = [], [], []
    try:
        screens = [Screen(*sharer_size), Screen(*viewer_size)]
        animator, watcher = start_animation(screens, ours)
        start_share(peer, journal, screens, members)
        if arguments.soak:
            soak(animator, watcher, members)
            return None
        # The journal is read every second: the peer keeps only its latest entries.
        sample = lambda: dict(cpu_sample(members, peer), **screens_sample(screens))
        drawn, seen, t0, t1, before, after, stopped_at = animate(animator, watcher, sample, journal.fetch)
        while time.monotonic() - stopped_at < still:
            time.sleep(0.5)
            journal.fetch()
        journal.fetch()
        print(f"   ann shares her {sharer_size[0]}x{sharer_size[1]} desktop; a window on its bottom-right quarter"
              f" draws a new picture 30 times a second; bob views the share on {viewer_size[0]}x{viewer_size[1]}")
        print(f"   measured over {span:.0f} s after {warm_up:.0f} s of animation; then the animation stops")
        share_figures(drawn, seen, journal, members[0].conn, t0, t1, stopped_at)
        figures = side_figures(drawn, seen, t0, t1, before, after, ("ann", "bob"))
        print_cpu(figures["cpu"])
        print(f"cpu        per frame        {figures['per frame']:6.1f} ms of CPU a frame shown on B (ann and bob)")
        if journal.lost:
            print(f"journal    {journal.lost} entries were lost between readings: figures from the journal are short")
        return figures
    except SystemExit:
        keep_screens(screens, [(m.name, m.user.runtime + "/log.txt") for m in members])
        raise
    finally:
        for process in ours:
            process.stop()
        for member in members:
            member.stop()
        for screen in screens:
            screen.stop()
        peer.stop()


def soak(animator, watcher, members):
    if not wait_until(lambda: watcher.find("found"), 120, 0.5):
        fail("the share did not show on the viewer's screen")
    time.sleep(3)
    animator.send("run")
    started = time.monotonic()
    samples = []
    while time.monotonic() - started < arguments.minutes * 60:
        samples.append((time.monotonic(), {m.name: status_of(m.process.pid) for m in members}))
        time.sleep(10)
    samples.append((time.monotonic(), {m.name: status_of(m.process.pid) for m in members}))
    print(f"   ann shares her {sharer_size[0]}x{sharer_size[1]} desktop with an animation on a quarter of it;"
          f" bob views it on {viewer_size[0]}x{viewer_size[1]}; {arguments.minutes:g} minutes")
    print("   the programs' own processes (chromium's apart); samples every 10 s")
    soak_figures(samples, [(float(line[1]), int(line[2])) for line in watcher.all("seen")], started)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def vnc_share():
    """The same animation and screens with TigerVNC: its scraping server on A, its viewer on B, straight
    over loopback TCP with the programs' own settings but for view-only; the figures to compare."""
    screens, ours, logs = [], [], []
    home = tempfile.mkdtemp()
    try:
        screens = [Screen(*sharer_size), Screen(*viewer_size)]
        animator, watcher = start_animation(screens, ours)
        port = free_port()
        env = dict(screens[0].env, HOME=home)
        logs = [("x0vncserver", home + "/server.log"), ("vncviewer", home + "/viewer.log")]
        server = Lines(["X0tigervnc", "-display", env["DISPLAY"], "-rfbport", str(port), "-localhost",
                        "-SecurityTypes", "None"], env, output=open(logs[0][1], "w"))
        ours.append(server)
        if not wait_until(lambda: listening(port), 20, 0.1):
            fail("x0vncserver did not listen")
        viewer = Lines(["vncviewer", "-ViewOnly", "-RemoteResize=0", f"127.0.0.1::{port}"],
                       dict(screens[1].env, HOME=home), output=open(logs[1][1], "w"))
        ours.append(viewer)
        screens[1].run("xdotool", "mousemove", str(viewer_size[0] - 2), str(viewer_size[1] - 2))
        sample = lambda: dict({"x0vncserver": cpu_seconds([server.process.pid]),
                               "vncviewer": cpu_seconds([viewer.process.pid])}, **screens_sample(screens))
        run = animate(animator, watcher, sample, lambda: None)
        return side_figures(*run[:6], ("x0vncserver", "vncviewer"))
    except SystemExit:
        keep_screens(screens, logs)
        raise
    finally:
        for process in ours:
            process.stop()
        for screen in screens:
            screen.stop()
        shutil.rmtree(home, ignore_errors=True)


def side_by_side(tavesk, vnc):
    print("   tigervnc: the same screens and animation; x0vncserver on A, vncviewer on B (view-only), straight"
          " over loopback TCP, no relay")
    print(f"vnc        ratio fps      {tavesk['fps'] / vnc['fps']:6.2f}   (tavesk's frames/s on B / TigerVNC's;"
          " above 1: tavesk better)")
    print(f"vnc        ratio latency  {vnc['latency'] / tavesk['latency']:6.2f}   (TigerVNC's median latency /"
          " tavesk's; above 1: tavesk better)")
    print(f"vnc        ratio cpu      {vnc['per frame'] / tavesk['per frame']:6.2f}   (TigerVNC's CPU per frame"
          " shown / tavesk's, both programs; above 1: tavesk better)")
    print(f"{'':27s} {'tavesk':>10s} {'tigervnc':>10s}")
    print(f"side       fps            {tavesk['fps']:10.1f} {vnc['fps']:10.1f}   frames/s read on B's screen")
    print(f"side       latency        {tavesk['latency']:10.1f} {vnc['latency']:10.1f}   ms, median, drawn on A to"
          " read on B")
    print(f"side       cpu per frame  {tavesk['per frame']:10.1f} {vnc['per frame']:10.1f}   ms of CPU a frame shown"
          " (sharer and viewer)")
    pairs = (("sharer", "ann", "x0vncserver"), ("viewer", "bob", "vncviewer"), ("relay", "relay", None),
             ("X server A", "X server A", "X server A"), ("X server B", "X server B", "X server B"))
    for label, ours_name, vnc_name in pairs:
        vnc_text = f"{vnc['cpu'][vnc_name] * 100:10.1f}" if vnc_name else f"{'-':>10s}"
        print(f"side       cpu {label:11s}{tavesk['cpu'][ours_name] * 100:10.1f} {vnc_text}   % of a core")


tavesk = ours_share()
if arguments.vnc:
    side_by_side(tavesk, vnc_share())
