#!/usr/bin/env python3
"""The morning rush: a fleet of workstations starting their application against one FTP server.

N workstations (default 500), each a machine of its own: machine root, application directory,
loopback address 127.240.x.y (its FTP connections come from there, its urgent listener binds
it). Their clients start as processes at random moments within a window of W seconds (default
60) against vsftpd set up as the administrator's guide recommends (FTPS, one account for the
console and one for the workstations, its own configuration and user database in a private
mount namespace), or against pyftpdlib where vsftpd cannot run here (not root, no mount
namespace): the output says which server ran.

Scenarios, in this order on the same fleet:
  1. first install of a version of F files (200) of M MiB (20) in all;
  2. the next version, two files changed;
  3. a start with nothing new; then one client alone on the idle server, for comparison.
Each scenario starts every workstation once; those that did not get the version start a second
time (same rate). Then one urgent pass over every listener, and `report` and `computers` of the
console over the N records, each timed. The figures are printed against the goals.

Usage: bench_fleet [-n N] [-w SECONDS] [--max-running K] [--dir DIR] [--keep] ...
(bench_fleet in the build's bin directory passes the programs' paths.)
"""
import argparse
import os
import random
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# The client's log line for a retry of the connection (counted per scenario).
RETRY_PATTERN = re.compile(r"TUpdate\.Create - Retry ")
# The client's log lines for a server that refused the connection: busy (421) or closed port.
REFUSED_421_PATTERN = re.compile(r"\b421\b")
REFUSED_PORT_PATTERN = re.compile(r"refused", re.IGNORECASE)

NET = "127.240."            # the fleet's addresses: 127.240.<i / 250>.<i % 250 + 2>
CONSOLE_ADDRESS = "127.240.255.1"
FTP_ADDRESS = "127.0.0.1"
APP_START_WAIT_S = 10       # the application is started without waiting for it

# Goals of the fleet.
GOAL_STARTS = 2             # every workstation has the version after at most this many starts
GOAL_NOTHING_NEW_RATIO = 3  # p95 of a start with nothing new, against the idle server's time
GOAL_URGENT_S = 10
GOAL_CONSOLE_S = 1


def log(text):
    print(text, flush=True)


def address(i):
    return f"{NET}{i // 250}.{i % 250 + 2}"


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    k = (len(v) - 1) * p / 100
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def port_block(size):
    """A block of free ports below the kernel's ephemeral range (the passive data ports)."""
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    rng = random.Random()
    for _ in range(50):
        start = rng.randrange(10000, max(10001, low - size - 1))
        ok = True
        for p in (start, start + size // 2, start + size - 1):
            with socket.socket() as s:
                try:
                    s.bind((FTP_ADDRESS, p))
                except OSError:
                    ok = False
        if ok:
            return start, start + size - 1
    raise RuntimeError("no free block of passive ports")


def proc_cpu(pid, children=True):
    """CPU seconds of a process (with the children it waited for)."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    tick = os.sysconf("SC_CLK_TCK")
    used = int(fields[11]) + int(fields[12])
    if children:
        used += int(fields[13]) + int(fields[14])
    return used / tick


def children_cpu():
    """CPU seconds of the programs this process started and waited for (the clients)."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def machine_busy():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:9]]
    return (v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) / os.sysconf("SC_CLK_TCK")


def children_of(pid):
    out = []
    for e in os.listdir("/proc"):
        if not e.isdigit():
            continue
        try:
            if open(f"/proc/{e}/stat").read().rsplit(")", 1)[1].split()[1] == str(pid):
                out.append(int(e))
        except OSError:
            pass
    return out


def read_ini_value(path, section, key):
    current = None
    try:
        text = open(path, encoding="latin-1").read()
    except OSError:
        return None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and "=" in line and line.split("=", 1)[0] == key:
            return line.split("=", 1)[1]
    return None


class Server:
    """vsftpd in a private mount namespace (or pyftpdlib): the application's area."""

    def __init__(self, work, choice, max_clients, max_per_ip, pasv_ports):
        self.work = work
        self.area = os.path.join(work, "area")
        self.port = free_port(FTP_ADDRESS)
        self.password = "console-secret"
        self.ws_password = "workstation-secret"
        self.proc = None
        self.log_path = os.path.join(work, "server.log")
        self.kind, self.why = self.choose(choice)
        self.max_clients, self.max_per_ip, self.pasv_ports = max_clients, max_per_ip, pasv_ports
        os.makedirs(self.area)

    @staticmethod
    def choose(choice):
        reasons = []
        if os.geteuid() != 0:
            reasons.append("not root (vsftpd's sessions change user)")
        if not os.access("/usr/sbin/vsftpd", os.X_OK):
            reasons.append("vsftpd is not installed")
        if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
            reasons.append("no private mount namespace here")
        if subprocess.run(["id", "ftp"], capture_output=True).returncode != 0:
            reasons.append("no user ftp")
        if choice == "vsftpd" and reasons:
            raise RuntimeError("vsftpd cannot run here: " + "; ".join(reasons))
        if choice == "pyftpdlib" or reasons:
            return "pyftpdlib", "; ".join(reasons) or "chosen with --server"
        return "vsftpd", ""

    def start(self):
        if self.kind == "vsftpd":
            self.start_vsftpd()
        else:
            self.start_pyftpdlib()
        deadline = time.time() + 10
        while time.time() < deadline:
            with socket.socket() as s:
                if s.connect_ex((FTP_ADDRESS, self.port)) == 0:
                    return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError(f"the FTP server did not start: {open(self.log_path).read()[-2000:]}")

    def start_vsftpd(self):
        w = self.work
        run = lambda *a: subprocess.run(a, check=True, capture_output=True)
        ftp_uid = int(subprocess.run(["id", "-u", "ftp"], capture_output=True, text=True).stdout)
        ftp_gid = int(subprocess.run(["id", "-g", "ftp"], capture_output=True, text=True).stdout)
        used = {int(l.split(":")[2]) for l in open("/etc/passwd") if l.count(":") >= 6}
        self.ws_uid = next(u for u in range(60000, 65000) if u not in used)
        os.makedirs(os.path.join(w, "empty"), mode=0o555)
        for d in ("computers", "updatedcomp"):
            os.makedirs(os.path.join(self.area, d))
            os.chown(os.path.join(self.area, d), self.ws_uid, self.ws_uid)
            os.chmod(os.path.join(self.area, d), 0o755)
        os.chown(self.area, ftp_uid, ftp_gid)
        os.chmod(self.area, 0o755)
        shutil.copy("/etc/passwd", os.path.join(w, "passwd"))
        shutil.copy("/etc/shadow", os.path.join(w, "shadow"))
        hash_of = lambda p: subprocess.run(["openssl", "passwd", "-6", p], capture_output=True,
                                           text=True, check=True).stdout.strip()
        with open(os.path.join(w, "passwd"), "a") as f:
            f.write(f"sample:x:{ftp_uid}:{ftp_gid}:fleet console:{self.area}:/bin/sh\n")
            f.write(f"sample-ws:x:{self.ws_uid}:{self.ws_uid}:fleet workstations:{self.area}:/bin/sh\n")
        with open(os.path.join(w, "shadow"), "a") as f:
            f.write(f"sample:{hash_of(self.password)}:19000:0:99999:7:::\n")
            f.write(f"sample-ws:{hash_of(self.ws_password)}:19000:0:99999:7:::\n")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=fleet CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", f"{w}/ca.key", "-out", f"{w}/ca.pem")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={FTP_ADDRESS}",
            "-keyout", f"{w}/ftp.key", "-out", f"{w}/ftp.csr")
        with open(f"{w}/ftp.ext", "w") as f:
            f.write(f"subjectAltName=IP:{FTP_ADDRESS}\n")
        run("openssl", "x509", "-req", "-in", f"{w}/ftp.csr", "-CA", f"{w}/ca.pem", "-CAkey", f"{w}/ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", f"{w}/ftp.ext", "-out", f"{w}/ftp.pem")
        low, high = port_block(self.pasv_ports)
        conf = f"""listen=YES
listen_address={FTP_ADDRESS}
listen_port={self.port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
pasv_enable=YES
pasv_min_port={low}
pasv_max_port={high}
max_clients={self.max_clients}
max_per_ip={self.max_per_ip}
pam_service_name=vsftpd
secure_chroot_dir={w}/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=YES
vsftpd_log_file={self.log_path}
ssl_enable=YES
rsa_cert_file={w}/ftp.pem
rsa_private_key_file={w}/ftp.key
force_local_logins_ssl=YES
force_local_data_ssl=YES
"""
        with open(f"{w}/vsftpd.conf", "w") as f:
            f.write(conf)
        out = open(f"{w}/vsftpd.out", "w")
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "sh", "-c",
             f'mount --bind "{w}/passwd" /etc/passwd && mount --bind "{w}/shadow" /etc/shadow && '
             f'exec /usr/sbin/vsftpd "{w}/vsftpd.conf"'], stdout=out, stderr=subprocess.STDOUT)
        open(self.log_path, "a").close()

    def start_pyftpdlib(self):
        for d in ("computers", "updatedcomp"):
            os.makedirs(os.path.join(self.area, d))
        script = os.path.join(self.work, "pyftpd.py")
        with open(script, "w") as f:
            f.write(f"""import logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(filename={self.log_path!r}, level=logging.INFO)
a = DummyAuthorizer()
a.add_user("sample", {self.password!r}, {self.area!r}, perm="elradfmwMT")
a.add_user("sample-ws", {self.ws_password!r}, {self.area!r}, perm="elr")
for d in ("computers", "updatedcomp"):
    a.override_perm("sample-ws", {self.area!r} + "/" + d, perm="elradfmw", recursive=True)
h = FTPHandler
h.authorizer = a
h.max_cons_per_ip = {self.max_per_ip}
s = FTPServer(({FTP_ADDRESS!r}, {self.port}), h)
s.max_cons = {self.max_clients}
s.serve_forever()
""")
        self.proc = subprocess.Popen(["/usr/bin/python3", script], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.work, "pyftpd.out"), "w"))

    def tls(self):
        return self.kind == "vsftpd"

    def cpu(self):
        if self.proc is None:
            return 0.0
        pid = self.proc.pid
        return proc_cpu(pid) + sum(proc_cpu(c) for c in children_of(pid))

    def settle(self, bound_s=30):
        """Waits until the server's sessions have ended (their CPU is then counted)."""
        if self.kind != "vsftpd":
            return True
        deadline = time.time() + bound_s
        while time.time() < deadline:
            if not children_of(self.proc.pid):
                return True
            time.sleep(0.1)
        return False

    def log_size(self):
        try:
            return os.path.getsize(self.log_path)
        except OSError:
            return 0

    def bytes_served(self, since):
        with open(self.log_path, "rb") as f:
            f.seek(since)
            text = f.read().decode("latin-1")
        if self.kind == "vsftpd":
            downloads = [int(m) for m in re.findall(r"OK DOWNLOAD: .*?, (\d+) bytes", text)]
            failed = len(re.findall(r"FAIL DOWNLOAD", text))
            logins = len(re.findall(r"OK LOGIN", text))
        else:
            downloads = [int(m) for m in re.findall(r"RETR \S.* completed=1 bytes=(\d+)", text)]
            failed = len(re.findall(r"RETR \S.* completed=0", text))
            logins = len(re.findall(r"USER '[^']*' logged in", text))
        return sum(downloads), len(downloads), failed, logins

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


class Fleet:
    def __init__(self, args):
        self.args = args
        self.bin = args.bin
        self.work = args.dir or tempfile.mkdtemp(prefix="qor-fleet.", dir=args.tmp)
        os.makedirs(self.work, exist_ok=True)
        os.chmod(self.work, 0o755)  # the FTP accounts reach their area from outside
        self.console = os.path.join(self.work, "console")
        self.upload = os.path.join(self.console, "upload", "Sample")
        self.backup = os.path.join(self.work, "backup")
        self.server = Server(self.work, args.server, args.max_clients, args.max_per_ip, args.pasv_ports)
        self.listener_port = free_port(CONSOLE_ADDRESS)
        self.rng = random.Random(args.seed)
        self.ws = []
        self.results = {}
        self.setup_s = 0.0
        self.hung_dir = self.work.rstrip("/") + "-hung"

    # --- the console ----------------------------------------------------------------------
    def cli(self, *a, check=True, quiet=True, stdin=None):
        argv = [os.path.join(self.bin, "UpdateQOR-cli"), "--config", os.path.join(self.console, "UpdateConnectC.ini"),
                "--no-progress"] + (["--quiet"] if quiet else []) + list(a)
        r = subprocess.run(argv, capture_output=True, text=True, cwd=self.console, input=stdin)
        if check and r.returncode != 0:
            raise RuntimeError(f"UpdateQOR-cli {' '.join(a)} failed ({r.returncode}): {r.stdout}{r.stderr}")
        return r

    def set_up_console(self):
        os.makedirs(self.upload)
        os.makedirs(self.backup)
        s = self.server
        self.cli("add", "Sample")
        self.cli("set", f"FTPAddress={FTP_ADDRESS}", f"FTPPort={s.port}", "FTPUserName=sample", "FTPPassiveMode=1",
                 "DontUseUrgentServer=0", f"CfgUpdateNPort={self.listener_port}", f"tmpHDD={self.backup}")
        self.cli("set", "--ftp-password-stdin", stdin=s.password + "\n")
        self.cli("set", "WorkstationUser=sample-ws")
        self.cli("set", "--workstation-password-stdin", stdin=s.ws_password + "\n")
        if s.tls():
            self.cli("set", "FTPSSLMode=1", "FTPSSLCAFile=ca.pem")
            shutil.copy(os.path.join(self.work, "ca.pem"), self.console)
        self.cli("init-file", "--run-file", "app", "--run-always")

    def payload_file(self, i):
        return os.path.join(self.upload, f"d{i // 20}", f"f{i:03d}.bin")

    def write_payload(self, indices, generation):
        size = self.args.mib * 1024 * 1024 // self.args.files
        for i in indices:
            path = self.payload_file(i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(random.Random(generation * 100003 + i).randbytes(size))

    def publish(self, version):
        t0 = time.time()
        self.cli("generate", "--run-file", "app", "--header", f"Fleet {version}", "--set-version", version,
                 "--upload", "--yes")
        return time.time() - t0

    # --- the workstations -----------------------------------------------------------------
    def set_up_workstations(self):
        init = os.path.join(self.console, "_Initialization_", "Sample")
        shared = [os.path.join(init, "UpdateConnect.ini"), os.path.join(init, "QORversion.ver")]
        for i in range(self.args.workstations):
            root = os.path.join(self.work, "ws", f"{i:04d}")
            app = os.path.join(root, "app")
            os.makedirs(app)
            os.makedirs(os.path.join(root, "machine"))
            for f in shared:
                shutil.copy(f, app)
            # Read-only programs are shared: hard links, not N copies.
            os.link(os.path.join(self.bin, "QORUpdateC"), os.path.join(app, "QORUpdateC"))
            if self.server.tls():
                os.link(os.path.join(self.work, "ca.pem"), os.path.join(app, "ca.pem"))
            env = dict(os.environ)
            env.update(QOR_PLATFORM_ROOT=os.path.join(root, "machine") + "/", QOR_MACHINE_ADDRESS=address(i),
                       QOR_URGENT_BIND=address(i))
            self.ws.append({"i": i, "root": root, "app": app + "/", "env": env})

    def version_of(self, ws):
        v = os.path.join(ws["app"], "QORversion.ver")
        parts = [read_ini_value(v, "VersionInfo", k) for k in ("MajorVersion", "MinorVersion", "SubVersion")]
        return ".".join(p or "0" for p in parts)

    def log_size(self, ws):
        try:
            return os.path.getsize(ws["app"] + "QORErrorC.log")
        except OSError:
            return 0

    def log_since(self, ws, since):
        try:
            with open(ws["app"] + "QORErrorC.log", "rb") as f:
                f.seek(since)
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def start_round(self, group, window, label):
        """Starts the clients of group at random moments within window seconds; waits for all."""
        max_running = self.args.max_running
        offsets = sorted(self.rng.uniform(0, window) for _ in group)
        pending = list(zip(offsets, self.rng.sample(group, len(group))))
        running, runs = {}, []
        slip = []
        peak = 0
        t0 = time.time()
        while pending or running:
            now = time.time() - t0
            while pending and pending[0][0] <= now and (max_running == 0 or len(running) < max_running):
                due, ws = pending.pop(0)
                marker = ws["app"] + "started.ns"
                if os.path.exists(marker):
                    os.remove(marker)
                run = {"ws": ws, "log": self.log_size(ws), "start_ns": time.time_ns()}
                slip.append(time.time() - t0 - due)
                out = open(os.path.join(ws["root"], f"out-{label}.txt"), "ab")
                run["proc"] = subprocess.Popen([ws["app"] + "QORUpdateC"], cwd=ws["app"], env=ws["env"],
                                               stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                out.close()
                running[run["proc"].pid] = run
                runs.append(run)
            peak = max(peak, len(running))
            for pid, run in list(running.items()):
                rc = run["proc"].poll()
                if rc is None and time.time_ns() - run["start_ns"] > self.args.client_bound * 1e9:
                    self.record_hang(run, label)
                    run["proc"].kill()
                    run["hung"] = True
                    rc = run["proc"].wait()
                if rc is not None:
                    run["end_ns"] = time.time_ns()
                    run["rc"] = rc
                    del running[pid]
            # Polling hundreds of clients costs the cores they need: the more run, the less
            # often (their times come from the application's own record, not from here).
            pause = min(0.05, max(0.005, 0.0002 * len(running)))
            if pending and (max_running == 0 or len(running) < max_running):
                pause = max(0.0, min(pause, pending[0][0] - (time.time() - t0)))
            time.sleep(pause)
        self.finish_runs(runs)
        return runs, peak, max(slip) if slip else 0.0

    def record_hang(self, run, label):
        """What a client that runs far too long waits on, kept beside the work directory."""
        ws, pid = run["ws"], run["proc"].pid
        read = lambda path: open(path, errors="replace").read().strip() if os.path.exists(path) else ""
        lines = [f"workstation {ws['i']} ({address(ws['i'])}), {label}, pid {pid},"
                 f" {(time.time_ns() - run['start_ns']) / 1e9:.0f} s after its start"]
        for p in [pid] + children_of(pid):
            try:
                lines.append(f"process {p} {read(f'/proc/{p}/cmdline').replace(chr(0), ' ')}:"
                             f" wchan {read(f'/proc/{p}/wchan')}")
                lines.append(read(f"/proc/{p}/stack"))
                lines.append("open: " + ", ".join(sorted(os.readlink(f"/proc/{p}/fd/{fd}")
                                                         for fd in os.listdir(f"/proc/{p}/fd"))))
            except OSError:
                pass
        lines.append("--- its output\n" + read(os.path.join(ws["root"], f"out-{label}.txt"))[-3000:])
        lines.append("--- its error log since the start\n" + self.log_since(ws, run["log"])[-3000:])
        os.makedirs(self.hung_dir, exist_ok=True)
        path = os.path.join(self.hung_dir, f"hung-{ws['i']:04d}-{label}.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        log(f"  hung client: {lines[0]}; details in {path}")

    @staticmethod
    def app_started_at(ws):
        """When the stand-in application wrote its start (realtime ns; 0: not yet)."""
        try:
            return int(open(ws["app"] + "started.ns").read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def finish_runs(self, runs):
        """The application is started without waiting for it: one bound for all of them."""
        deadline = time.time() + APP_START_WAIT_S
        waiting = [r for r in runs if os.path.exists(r["ws"]["app"] + "app")]
        while waiting and time.time() < deadline:
            waiting = [r for r in waiting if not self.app_started_at(r["ws"])]
            time.sleep(0.02)
        for run in runs:
            self.finish_run(run)

    def finish_run(self, run):
        ws = run["ws"]
        started = self.app_started_at(ws)
        # A new installation whose first version did not come has no application to start.
        run["no_app"] = not os.path.exists(ws["app"] + "app")
        run["app_s"] = (started - run["start_ns"]) / 1e9 if started >= run["start_ns"] else None
        run["version"] = self.version_of(ws)
        text = self.log_since(ws, run["log"])
        run["retries"] = sum(1 for l in text.splitlines() if RETRY_PATTERN.search(l))
        run["busy421"] = sum(1 for l in text.splitlines() if REFUSED_421_PATTERN.search(l))
        run["refused"] = sum(1 for l in text.splitlines() if REFUSED_PORT_PATTERN.search(l))
        run["connect_failed"] = "Connect to ftp server fail" in text

    def scenario(self, name, version):
        """Every workstation starts once within the window; those without the version once more."""
        s = self.server
        log_at = s.log_size()
        cpu0, busy0, clients0, t0 = s.cpu(), machine_busy(), children_cpu(), time.time()
        runs, peak, slip = self.start_round(self.ws, self.args.window, name)
        missing = [r["ws"] for r in runs if r["version"] != version]
        second, peak2, slip2 = [], 0, 0.0
        if missing:
            window = self.args.window * len(missing) / len(self.ws)
            second, peak2, slip2 = self.start_round(missing, window, name + "-again")
        wall = time.time() - t0
        settled = s.settle()
        served, files, failed, logins = s.bytes_served(log_at)
        r = {
            "name": name, "version": version, "runs": runs, "second": second, "peak": max(peak, peak2),
            "slip": max(slip, slip2), "wall": wall, "server_cpu": s.cpu() - cpu0, "clients_cpu": children_cpu() - clients0, "busy": machine_busy() - busy0,
            "served": served, "files": files, "failed": failed, "logins": logins, "settled": settled,
            "first_ok": sum(1 for x in runs if x["version"] == version),
            "after_two": len(self.ws) - sum(1 for x in second if x["version"] != version),
        }
        self.results[name] = r
        self.print_scenario(r)
        return r

    def idle(self, runs):
        """One client alone on the idle server, nothing new: the reference for the fleet."""
        ws = self.ws[0]
        times = []
        for _ in range(runs):
            got, _, _ = self.start_round([ws], 0, "idle")
            if got[0]["app_s"] is not None:
                times.append(got[0]["app_s"])
        return times

    # --- printing -------------------------------------------------------------------------
    def print_scenario(self, r):
        n = len(self.ws)
        all_runs = r["runs"] + r["second"]
        app = [x["app_s"] for x in r["runs"] if x["app_s"] is not None]
        never = [x for x in all_runs if x["app_s"] is None and (x.get("hung") or not x["no_app"])]
        no_app = [x for x in all_runs if x["no_app"] and not x.get("hung")]
        hung = [x for x in all_runs if x.get("hung")]
        log(f"\n== {r['name']}: version {r['version']}, {n} workstations in {self.args.window} s"
            f" ({r['wall']:.1f} s in all, at most {r['peak']} clients running at once"
            + (f", started up to {r['slip']:.1f} s late by the cap of {self.args.max_running}"
               if self.args.max_running else "") + ")")
        log(f"  got the version on that start:      {r['first_ok']} of {n}")
        if r["second"]:
            log(f"  after a second start:               {r['after_two']} of {n}"
                f" ({len(r['second'])} started again)")
        if app:
            log(f"  start to application start:         median {statistics.median(app):.3f} s,"
                f" p95 {percentile(app, 95):.3f} s, max {max(app):.3f} s")
        log(f"  application never started:          {len(never)} runs" + (f" ({len(hung)} clients hung, killed"
                                                                           f" after {self.args.client_bound:g} s)" if hung else ""))
        if no_app:
            log(f"  no application yet (first version never came): {len(no_app)} runs")
        log(f"  server CPU:                         {r['server_cpu']:.2f} s"
            f" (machine busy {r['busy']:.1f} CPU s over {r['wall']:.1f} s)"
            + ("" if r["settled"] else " (sessions still open at the end: CPU undercounted)"))
        log(f"  clients' CPU:                       {r['clients_cpu']:.2f} s,"
            f" {r['clients_cpu'] / max(1, len(all_runs)):.3f} s per start")
        log(f"  connections refused:                {sum(x['busy421'] for x in all_runs)} busy (421),"
            f" {sum(x['refused'] for x in all_runs)} refused (closed port);"
            f" runs that gave up connecting: {sum(1 for x in all_runs if x['connect_failed'])}")
        log(f"  retries (log lines /{RETRY_PATTERN.pattern}/):     {sum(x['retries'] for x in all_runs)}")
        log(f"  served:                             {r['served'] / 2**20:.1f} MiB in {r['files']} files,"
            f" {r['failed']} failed transfers, {r['logins']} logins")

    def print_goals(self, idle_times, urgent, report_s, computers_s):
        n = len(self.ws)
        log("\n== goals")
        for name, r in self.results.items():
            runs = r["runs"] + r["second"]
            never = sum(1 for x in runs if x["app_s"] is None and (x.get("hung") or not x["no_app"]))
            ok = r["after_two"] == n and never == 0
            log(f"  {name}: every workstation has the version after at most {GOAL_STARTS} starts and each"
                f" started its application: {'met' if ok else 'NOT met'}"
                f" ({r['after_two']} of {n}; {never} runs without the application)")
        nothing = self.results.get("nothing-new")
        if nothing and idle_times:
            app = [x["app_s"] for x in nothing["runs"] if x["app_s"] is not None]
            idle = statistics.median(idle_times)
            p95 = percentile(app, 95)
            log(f"  nothing new: p95 {p95:.3f} s against {GOAL_NOTHING_NEW_RATIO} x idle"
                f" {idle:.3f} s = {GOAL_NOTHING_NEW_RATIO * idle:.3f} s ({p95 / idle:.1f}x):"
                f" {'met' if p95 <= GOAL_NOTHING_NEW_RATIO * idle else 'NOT met'}"
                f" (idle: median of {len(idle_times)} starts, p95 {percentile(idle_times, 95):.3f} s)")
        if urgent:
            log(f"  urgent pass over {n} listeners: {urgent[0]:.2f} s (goal < {GOAL_URGENT_S} s:"
                f" {'met' if urgent[0] < GOAL_URGENT_S else 'NOT met'}); {urgent[1]}")
        for what, t in (("report", report_s), ("computers", computers_s)):
            if t is not None:
                log(f"  {what} over {n} records: {t:.3f} s (goal < {GOAL_CONSOLE_S} s:"
                    f" {'met' if t < GOAL_CONSOLE_S else 'NOT met'})")

    # --- urgent pass and the console's lists ----------------------------------------------
    def listeners_up(self, bound_s=60):
        """Waits until every workstation's listener answers a connection on its address."""
        deadline = time.time() + bound_s
        waiting = list(self.ws)
        while waiting and time.time() < deadline:
            still = []
            for ws in waiting:
                with socket.socket() as s:
                    s.settimeout(0.5)
                    try:
                        s.bind((CONSOLE_ADDRESS, 0))
                        s.connect((address(ws["i"]), self.listener_port))
                    except OSError:
                        still.append(ws)
            waiting = still
            if waiting:
                time.sleep(0.2)
        return len(self.ws) - len(waiting)

    def urgent_pass(self):
        up = self.listeners_up()
        t0 = time.time()
        r = self.cli("urgent", "--from-server", "--bind", CONSOLE_ADDRESS, "--timeout", "2", "--interval", "0", "--until", "1",
                     check=False, quiet=False)
        took = time.time() - t0
        m = re.search(r"(\d+) passed, (\d+) failed", r.stdout + r.stderr)
        flagged = sum(1 for ws in self.ws
                      if read_ini_value(ws["app"] + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate") == "1")
        what = (m.group(0) if m else f"exit {r.returncode}: {(r.stdout + r.stderr).strip()[-300:]}")
        return took, f"{what}; {up} listeners were up, {flagged} connect files marked"

    def time_console(self, command, expect):
        times, out = [], ""
        for _ in range(3):
            t0 = time.time()
            r = self.cli(command, check=False, quiet=False)
            times.append(time.time() - t0)
            out = r.stdout
        rows = sum(1 for l in out.splitlines() if expect(l))
        if self.args.verbose:
            log(out)
        log(f"  {command}: {rows} rows; runs {', '.join(f'{t:.3f}' for t in times)} s")
        return statistics.median(times), rows

    # --- clean-up ---------------------------------------------------------------------------
    def stop_listeners(self):
        for ws in self.ws:
            d = os.path.join(ws["root"], "machine", "runtime", "services")
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                if not name.endswith(".status"):
                    continue
                try:
                    pid = int(open(os.path.join(d, name)).read().split("\t")[3])
                    cmd = open(f"/proc/{pid}/cmdline", "rb").read().decode("utf-8", "replace")
                except (OSError, ValueError, IndexError):
                    continue
                if ws["root"] in cmd:
                    os.kill(pid, signal.SIGTERM)

    def disk_needed(self):
        per_ws = self.args.mib * 2**20 * 1.1 + 3 * 2**20  # the version, its listener, logs
        return int(self.args.workstations * per_ws + 4 * self.args.mib * 2**20 + 2**30)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", required=True, help="directory of QORUpdateC, UpdateQOR-cli, QORUpdateNsvr")
    p.add_argument("--marker", required=True, help="the stand-in application that records its start")
    p.add_argument("-n", "--workstations", type=int, default=500)
    p.add_argument("-w", "--window", type=float, default=60, help="seconds over which the clients start")
    p.add_argument("--max-running", type=int, default=8 * (os.cpu_count() or 1),
                   help="clients running at once at most (default 8 per core; 0: no cap); a start waits for a"
                        " free slot. Without a cap, 500 first installs on 2 cores thrash: 400 clients at once,"
                        " a fifth of the throughput, and the server too slow to greet within the client's bound")
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--mib", type=int, default=20, help="size of the version's payload")
    p.add_argument("--server", choices=["auto", "vsftpd", "pyftpdlib"], default="auto")
    p.add_argument("--max-clients", type=int, default=1000, help="vsftpd max_clients (the guide: 1000; 0: unlimited)")
    p.add_argument("--max-per-ip", type=int, default=4, help="vsftpd max_per_ip (the guide: 4)")
    p.add_argument("--pasv-ports", type=int, default=1000, help="size of the passive port range")
    p.add_argument("--idle-runs", type=int, default=10)
    p.add_argument("--client-bound", type=float, default=300,
                   help="seconds after which a client still running is taken for hung, looked at and killed")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--tmp", default=None, help="where the work directory is made (default: TMPDIR or /tmp)")
    p.add_argument("--dir", default=None, help="work directory (default: a new one under --tmp)")
    p.add_argument("--keep", action="store_true", help="keep the work directory")
    p.add_argument("-v", "--verbose", action="store_true", help="print the console's report and computers")
    args = p.parse_args()
    if not 1 <= args.workstations <= 250 * 250:
        p.error("--workstations: 1 to 62500")

    fleet = Fleet(args)
    free = shutil.disk_usage(fleet.work).free
    if free < fleet.disk_needed():
        print(f"bench_fleet: {fleet.work} has {free / 2**30:.1f} GiB free, the fleet needs about"
              f" {fleet.disk_needed() / 2**30:.1f} GiB", file=sys.stderr)
        shutil.rmtree(fleet.work, ignore_errors=True)
        return 1
    started = time.time()
    try:
        s = fleet.server
        s.start()
        log(f"fleet of {args.workstations} workstations, window {args.window:g} s, work directory {fleet.work}")
        log(f"server: {s.kind}" + (f", plain FTP, one process (instead of vsftpd: {s.why})" if s.kind != "vsftpd" else
                                   f" as the guide recommends (FTPS, two accounts), max_clients={args.max_clients},"
                                   f" max_per_ip={args.max_per_ip}, {args.pasv_ports} passive ports"))
        log(f"machine: {os.cpu_count()} cores; clients "
            + (f"in waves: at most {args.max_running} running at once" if args.max_running else
               "all started on schedule (no cap)"))
        fleet.set_up_console()
        fleet.set_up_workstations()
        fleet.setup_s = time.time() - started

        fleet.write_payload(range(args.files), 1)
        shutil.copy(args.marker, os.path.join(fleet.upload, "app"))
        shutil.copy(os.path.join(args.bin, "QORUpdateNsvr"), fleet.upload)
        log(f"published 1.0.0 ({args.files} files, {args.mib} MiB) in {fleet.publish('1.0.0'):.1f} s")
        fleet.scenario("first-install", "1.0.0")

        fleet.write_payload([0, args.files // 2], 2)
        log(f"published 1.0.1 (2 files changed) in {fleet.publish('1.0.1'):.1f} s")
        fleet.scenario("two-changed", "1.0.1")

        fleet.scenario("nothing-new", "1.0.1")
        idle_times = fleet.idle(args.idle_runs)
        if idle_times:
            log(f"\n== idle server, one client alone, nothing new: median {statistics.median(idle_times):.3f} s,"
                f" p95 {percentile(idle_times, 95):.3f} s, max {max(idle_times):.3f} s ({len(idle_times)} starts)")

        log("\n== console")
        urgent = fleet.urgent_pass()
        log(f"  urgent pass: {urgent[0]:.2f} s, {urgent[1]}")
        report_s, _ = fleet.time_console("report", lambda l: l.split(" ", 1)[0] in ("latest", "older", "newer", "none"))
        computers_s, _ = fleet.time_console("computers", lambda l: l.startswith("{"))
        fleet.print_goals(idle_times, urgent, report_s, computers_s)
        log(f"\nwhole run: {time.time() - started:.0f} s (set-up {fleet.setup_s:.0f} s)")
    finally:
        t0 = time.time()
        fleet.stop_listeners()
        fleet.server.stop()
        t1 = time.time()
        if args.keep:
            log(f"kept {fleet.work}")
        else:
            subprocess.run(["rm", "-rf", "--one-file-system", fleet.work])
        log(f"clean-up: {time.time() - t0:.0f} s (listeners and server {t1 - t0:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
