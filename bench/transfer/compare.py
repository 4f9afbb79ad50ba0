#!/usr/bin/python3
"""FTP and SFTP transfers of a large file over loopback: the plug-ins (transfer_bench) beside curl
on the same pyftpdlib server and OpenSSH's sftp client on the same sshd, in the same run. Each
figure is the best of three whole runs of the client program (start, login, transfer, logout),
in MB/s (10^6 bytes); the ratio is ours / peer's. The SFTP part needs root (it starts its own sshd
for the test user, see scripts/sftp-test-peer.sh)."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", ".."))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-bench")
mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
bench = os.path.join(build, "bench", "transfer", "transfer_bench")
size = mb * 1024 * 1024
RUNS = 3
USER, PASSWORD = "edi", "bench-pw"
SSH_USER, SSH_PASSWORD = "hvsftptest", "hv-Sftp-Test-19"


def wait_for(cond, limit=30):
    end = time.time() + limit
    while not cond():
        if time.time() > end:
            raise SystemExit("peer did not start")
        time.sleep(0.05)


def can_connect(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def best(cmd, before=None, check=None):
    times = []
    for _ in range(RUNS):
        if before:
            before()
        t0 = time.perf_counter()
        res = subprocess.run(cmd, capture_output=True, text=True, timeout=900)
        times.append(time.perf_counter() - t0)
        if res.returncode != 0:
            raise SystemExit(f"{' '.join(cmd)} failed: {res.stdout.strip()} {res.stderr.strip()}")
        if check and not check():
            raise SystemExit(f"{' '.join(cmd)}: the transferred file differs")
    return min(times)


def same_size(path):
    return lambda: os.path.exists(path) and os.path.getsize(path) == size


def rm(path):
    return lambda: os.path.exists(path) and os.remove(path)


def row(name, ours, peer, peer_name):
    r_ours, r_peer = size / ours / 1e6, size / peer / 1e6
    print(f"{name:<10} ours {r_ours:8.1f} MB/s   {peer_name:<7} {r_peer:8.1f} MB/s   ratio {r_ours / r_peer:5.2f}")


def ftp_part(tmp, data):
    ftproot = os.path.join(tmp, "ftproot")
    os.mkdir(ftproot)
    port_file = os.path.join(tmp, "ftp.port")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(root, "scripts", "ftp-test-server.py"), ftproot, USER,
                               PASSWORD, port_file])
    try:
        wait_for(lambda: os.path.exists(port_file))
        port = int(open(port_file).read())
        url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/"
        dl = os.path.join(tmp, "dl")
        os.mkdir(dl)
        put_ours = best([bench, "ftp", f"127.0.0.1:{port}", USER, PASSWORD, "put", data], rm(os.path.join(ftproot, "data.bin")),
                        same_size(os.path.join(ftproot, "data.bin")))
        put_curl = best(["curl", "-s", "-S", "-T", data, url + "curl.bin"], rm(os.path.join(ftproot, "curl.bin")),
                        same_size(os.path.join(ftproot, "curl.bin")))
        get_ours = best([bench, "ftp", f"127.0.0.1:{port}", USER, PASSWORD, "get", data, dl], rm(os.path.join(dl, "data.bin")),
                        same_size(os.path.join(dl, "data.bin")))
        get_curl = best(["curl", "-s", "-S", "-o", os.path.join(dl, "curl.bin"), url + "data.bin"],
                        rm(os.path.join(dl, "curl.bin")), same_size(os.path.join(dl, "curl.bin")))
        row("FTP put", put_ours, put_curl, "curl")
        row("FTP get", get_ours, get_curl, "curl")
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


def sftp_part(tmp, data):
    if os.geteuid() != 0 or not os.access("/usr/sbin/sshd", os.X_OK) or not shutil.which("sftp"):
        print("SFTP       skipped: needs root, /usr/sbin/sshd and sftp")
        return
    sshdir = os.path.join(tmp, "sshd")
    os.mkdir(sshdir)
    key = os.path.join(tmp, "id_bench")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
    port = free_port()
    env = dict(os.environ, AUTHORIZED_KEYS=key + ".pub")
    subprocess.run(["/bin/bash", os.path.join(root, "scripts", "sftp-test-peer.sh"), sshdir, str(port)], check=True,
                   env=env)
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(sshdir, "sshd_config")],
                            stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: can_connect(port))
        home = os.path.join(sshdir, "home")
        dl = os.path.join(tmp, "sdl")
        os.mkdir(dl)
        os.chmod(tmp, 0o755)
        os.chmod(data, 0o644)
        known = os.path.join(tmp, "known_hosts")
        ours = [bench, "sftp", "127.0.0.1", str(port), known, SSH_USER, SSH_PASSWORD]

        def sftp(batch_line):
            batch = os.path.join(tmp, "batch")
            with open(batch, "w") as f:
                f.write(batch_line + "\n")
            return ["sftp", "-q", "-P", str(port), "-i", key, "-o", "StrictHostKeyChecking=no", "-o",
                    "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-b", batch,
                    f"{SSH_USER}@127.0.0.1"]

        put_ours = best(ours + ["put", data], rm(os.path.join(home, "data.bin")), same_size(os.path.join(home, "data.bin")))
        put_peer = best(sftp(f"put {data} sftp.bin"), rm(os.path.join(home, "sftp.bin")),
                        same_size(os.path.join(home, "sftp.bin")))
        get_ours = best(ours + ["get", data, dl], rm(os.path.join(dl, "data.bin")), same_size(os.path.join(dl, "data.bin")))
        get_peer = best(sftp(f"get data.bin {dl}/sftp.bin"), rm(os.path.join(dl, "sftp.bin")),
                        same_size(os.path.join(dl, "sftp.bin")))
        row("SFTP put", put_ours, put_peer, "sftp")
        row("SFTP get", get_ours, get_peer, "sftp")
    finally:
        sshd.send_signal(signal.SIGTERM)
        sshd.wait()


def main():
    if not os.access(bench, os.X_OK):
        raise SystemExit(f"{bench} is missing: build with -DHV_BUILD_BENCH=ON")
    tmp = tempfile.mkdtemp(prefix="transfer-bench-")
    try:
        data = os.path.join(tmp, "data.bin")
        with open(data, "wb") as f:
            for _ in range(mb):
                f.write(os.urandom(1024 * 1024))
        print(f"Transfers of a {mb} MiB file over 127.0.0.1 (best of {RUNS}):")
        ftp_part(tmp, data)
        sftp_part(tmp, data)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
