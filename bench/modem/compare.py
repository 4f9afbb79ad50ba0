#!/usr/bin/env python3
"""Throughput of our Zmodem and Ymodem ends next to lrzsz's, over the same kind of link in the same
run: a socat pseudo-terminal pair set to 115200 baud (nominal: a pseudo-terminal does not pace the
bytes). For each protocol and direction the sender's side is sz (downloads) or the receiver's side
rz (uploads); the other side is either our program or lrzsz's counterpart. Best of three; the
received file is compared with the sent one every time."""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
ROWS = sys.argv[2:]  # e.g. ymodem-up: only these rows
ours = os.path.join(build, "bench", "modem", "modem_bench")
SIZE = int(os.environ.get("HV_MODEM_BENCH_KB", "1024")) * 1024
RUNS = int(os.environ.get("HV_MODEM_BENCH_RUNS", "5"))

for prog in ("socat", "sz", "rz"):
    if not shutil.which(prog):
        raise SystemExit(f"{prog} is missing (apt-get install socat lrzsz)")


def pair(tmp):
    line, modem = os.path.join(tmp, "line"), os.path.join(tmp, "modem")
    p = subprocess.Popen(["socat", f"PTY,link={line},raw,echo=0,b115200", f"PTY,link={modem},raw,echo=0,b115200"])
    for _ in range(500):
        if os.path.exists(line) and os.path.exists(modem):
            return p, line, modem
        time.sleep(0.01)
    raise SystemExit("socat did not make the pair")


def lrzsz_end(cmd, tty, cwd):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        return subprocess.Popen(cmd, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, cwd=cwd)
    finally:
        os.close(fd)


def once(proto, direction, mine, tmp, src):
    """One transfer; answers its time. direction: down (sz sends) or up (rz receives)."""
    dest = os.path.join(tmp, "dest")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    socat, line, modem = pair(tmp)
    flags = {"zmodem": [], "ymodem": ["--ymodem", "-k"], "ymodem-g": ["--ymodem", "-k"]}[proto]
    try:
        t0 = time.perf_counter()
        if direction == "down":
            peer = lrzsz_end(["sz", "-q"] + flags + [os.path.basename(src)], modem, os.path.dirname(src))
            if mine:
                end = subprocess.Popen([ours, "receive", proto, line, dest])
            else:
                rflags = {"zmodem": [], "ymodem": ["--ymodem"], "ymodem-g": ["--ymodem", "-g"]}[proto]
                end = lrzsz_end(["rz", "-q", "-y"] + rflags, line, dest)
        else:
            rflags = {"zmodem": [], "ymodem": ["--ymodem"], "ymodem-g": ["--ymodem"]}[proto]
            peer = lrzsz_end(["rz", "-q", "-y"] + rflags, modem, dest)
            if mine:
                end = subprocess.Popen([ours, "send", proto, line, src])
            else:
                end = lrzsz_end(["sz", "-q"] + flags + [src], line, os.path.dirname(src))
        try:
            rc_end = end.wait(timeout=60)
            rc_peer = peer.wait(timeout=30)
        except subprocess.TimeoutExpired:
            rc_end = rc_peer = -1
        dt = time.perf_counter() - t0
    finally:
        for p in (end, peer):
            if p.poll() is None:
                p.kill()
                p.wait()
        socat.terminate()
        socat.wait()
    got = os.path.join(dest, os.path.basename(src))
    if rc_end != 0 or rc_peer != 0 or not os.path.exists(got) or not filecmp.cmp(src, got, shallow=False):
        print(f"  {proto} {direction} ({'ours' if mine else 'lrzsz'}) failed: rc {rc_end}/{rc_peer}")
        return None
    return dt


def medians(proto, direction, tmp, src):
    """Interleaved runs of ours and lrzsz's; the median time of each, None when no run ended well."""
    times = {True: [], False: []}
    for _ in range(RUNS):
        for mine in (True, False):
            t = once(proto, direction, mine, tmp, src)
            if t is not None:
                times[mine].append(t)
    return [statistics.median(times[m]) if times[m] else None for m in (True, False)] + [
        f"{len(times[True])}/{RUNS} {len(times[False])}/{RUNS}"
    ]


def main():
    if not os.access(ours, os.X_OK):
        raise SystemExit(f"{ours} is missing: build with -DHV_BUILD_BENCH=ON")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src", "payload.bin")
        os.makedirs(os.path.dirname(src))
        with open(src, "wb") as f:
            f.write(bytes(range(256)) * 1024 + os.urandom(SIZE - 256 * 1024))
        print(f"{'transfer':<22}{'ours KB/s':>12}{'lrzsz KB/s':>12}{'ratio':>8}  ended well (ours lrzsz)")
        kb = SIZE / 1024
        for proto, direction in (("zmodem", "down"), ("zmodem", "up"), ("ymodem", "down"), ("ymodem", "up")):
            if ROWS and f"{proto}-{direction}" not in ROWS:
                continue
            t_ours, t_lrzsz, ended = medians(proto, direction, tmp, src)
            rate = lambda t: f"{kb / t:>12.0f}" if t else f"{'n/a':>12}"
            ratio = f"{t_lrzsz / t_ours:>8.2f}" if t_ours and t_lrzsz else f"{'n/a':>8}"
            print(f"{proto + ' ' + direction:<22}{rate(t_ours)}{rate(t_lrzsz)}{ratio}  {ended}", flush=True)


main()
