"""What the start-up, idle and share benchmarks share: the test peer, a fresh user for each start of
the program, its report log, and the processes it starts. Every process started here is ended by
its own id."""
import datetime, glob, json, os, re, shutil, signal, subprocess, tempfile, time, urllib.request


class Peer:
    """The test peer on loopback ports of its own."""

    def __init__(self, peer, certs, relay=False):
        self.folder = tempfile.mkdtemp()
        self.certs = certs
        self.process = subprocess.Popen([peer, "--certs", certs, "--port-file", self.folder + "/ports.json"]
                                        + (["--relay"] if relay else []),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ports = self.folder + "/ports.json"
        deadline = time.monotonic() + 20
        while not os.path.exists(ports) or os.path.getsize(ports) == 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("the test peer did not start")
            time.sleep(0.02)
        time.sleep(0.05)
        self.ports = json.load(open(ports))

    def https(self):
        return f"https://127.0.0.1:{self.ports['https']}"

    def http(self):
        return f"http://127.0.0.1:{self.ports['http']}"

    def control(self, method, path, body=None):
        """The control interface's answer (JSON) to a request; body is a JSON value."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.ports['control']}{path}", data=data, method=method)
        with urllib.request.urlopen(request, timeout=60) as answer:
            return json.load(answer)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class FreshUser:
    """Settings, private and data folders of a user who never ran the program, removed afterwards."""

    def __init__(self, peer):
        self.home = tempfile.mkdtemp()
        self.runtime = tempfile.mkdtemp()
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.home + "/config", XDG_DATA_HOME=self.home + "/data",
                        XDG_RUNTIME_DIR=self.runtime, TAVESK_SITE=peer.https(),
                        TAVESK_EXTRA_CA=peer.certs + "/ca.pem")

    def log_time(self, text):
        """The wall-clock time (seconds since the epoch) of the report log's first line starting with
        text, or None."""
        for log in glob.glob(self.runtime + "/Tavesk/Report_*"):
            for line in open(log, errors="replace"):
                m = _log_line.match(line.rstrip("\n"))
                if m and m.group(3).startswith(text):
                    moment = datetime.datetime.strptime(m.group(1), "%d %b %Y %H:%M:%S")
                    return moment.timestamp() + int(m.group(2)) / 1000.0
        return None

    def wait_for_log(self, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            moment = self.log_time(text)
            if moment is not None:
                return moment
            time.sleep(0.02)
        return None

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


# "16 Dec 2026 3:58:26.463 text": the log's local time with milliseconds.
_log_line = re.compile(r"^(\d+ \w+ \d+ \d+:\d+:\d+)\.(\d+) (.*)$")


def children_of():
    """Every process's children, by parent id."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    return children


def descendants(pid):
    """The ids of the processes pid started, and theirs, in no particular order."""
    children, found, todo = children_of(), [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _start_time(pid):
    """The process's start time in clock ticks since boot, which tells it from a later process that got
    the same id; None once it has ended (or is a zombie)."""
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return None if fields[0] == "Z" else int(fields[19])


def end_tree(pid, first_signal, wait, timeout=20):
    """Ends a process we started, and the processes it left behind, each by its own id: first_signal
    to the process, SIGKILL to whatever still runs after timeout seconds. wait(seconds) waits for
    the process and tells whether it ended."""
    left = [(child, _start_time(child)) for child in descendants(pid)]
    try:
        os.kill(pid, first_signal)
        if not wait(timeout):
            os.kill(pid, signal.SIGKILL)
            wait(timeout)
    except ProcessLookupError:
        pass
    still = lambda: [child for child, started in left if started is not None and _start_time(child) == started]
    deadline = time.monotonic() + 5
    while still() and time.monotonic() < deadline:
        time.sleep(0.05)
    for child in still():
        os.kill(child, signal.SIGKILL)


def waiter(process):
    """wait(seconds) for a process started with subprocess."""
    def wait(seconds):
        try:
            process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False
    return wait
