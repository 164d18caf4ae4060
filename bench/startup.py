#!/usr/bin/env python3
"""Time from process start to the main window shown and to the vendor record received, against the
test peer on loopback; median of 10 starts. Each start is a new user (fresh settings and private
folders) in report mode, and the times are read from its log lines (local time, milliseconds)."""
import datetime, glob, json, os, re, signal, statistics, subprocess, sys, tempfile, time

program, peer, certs = sys.argv[1:4]
runs = 10

folder = tempfile.mkdtemp()
peer_process = subprocess.Popen([peer, "--certs", certs, "--port-file", folder + "/ports.json"])
while not os.path.exists(folder + "/ports.json"):
    time.sleep(0.02)
time.sleep(0.05)
port = json.load(open(folder + "/ports.json"))["https"]

line_time = re.compile(r"^\d+ \w+ \d+ (\d+):(\d+):(\d+)\.(\d+) (.*)$")

def moment(log, text):
    for line in open(log, errors="replace"):
        m = line_time.match(line.rstrip("\n"))
        if m and m.group(5).startswith(text):
            h, mi, s, ms = (int(g) for g in m.groups()[:4])
            return h * 3600 + mi * 60 + s + ms / 1000.0
    return None

shown, fetched = [], []
for i in range(runs):
    home = tempfile.mkdtemp()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=runtime,
               TAVESK_SITE=f"https://127.0.0.1:{port}", TAVESK_EXTRA_CA=certs + "/ca.pem")
    now = datetime.datetime.now()
    start = now.hour * 3600 + now.minute * 60 + now.second + now.microsecond / 1e6
    app = subprocess.Popen([program, "/report"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = None
    for _ in range(500):
        logs = glob.glob(runtime + "/Tavesk/Report_*")
        if logs:
            a, b = moment(logs[0], "Now visible"), moment(logs[0], "MainWindow::COFIGURATIONDOWNLOADED")
            if a is not None and b is not None:
                got = (a, b)
                break
        time.sleep(0.01)
    app.send_signal(signal.SIGINT)
    app.wait(timeout=20)
    subprocess.run(["rm", "-rf", home, runtime])
    if got:
        shown.append((got[0] - start) * 1000)
        fetched.append((got[1] - start) * 1000)

peer_process.terminate()
peer_process.wait()
if not shown:
    sys.exit("startup: no start reached its main window")
print(f"main window shown    median {statistics.median(shown):7.1f} ms  (min {min(shown):.1f}, max {max(shown):.1f}, {len(shown)} starts)")
print(f"vendor record in     median {statistics.median(fetched):7.1f} ms  (min {min(fetched):.1f}, max {max(fetched):.1f})")
