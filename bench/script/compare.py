#!/usr/bin/env python3
"""Runs each program of programs/ with our engine, Lua 5.4 and Python 3, checks that all three print
the same result, and prints the wall times (best of three runs, process start included) and ratios.
Programs with a size constant ("Lines = 100000" in the Pascal text, "lines = " in Lua, "LINES = " in
Python) are then run at several sizes, to show how the time grows (about 2x per doubling is linear;
sorting adds a log factor). "compare.sh BUILD_DIR NAME" runs only the program NAME."""
import os
import re
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
runner = os.path.join(build, "apps", "run_script")
progs = os.path.join(here, "programs")
only = sys.argv[2] if len(sys.argv) > 2 else None
sizes = [50000, 100000, 200000]
size_patterns = {".pas": r"Lines = \d+", ".lua": r"lines = \d+", ".py": r"LINES = \d+"}


def timed(cmd):
    best, out = None, None
    for _ in range(3):
        t0 = time.perf_counter()
        res = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        dt = time.perf_counter() - t0
        if res.returncode != 0:
            raise SystemExit(f"{' '.join(cmd)} failed: {res.stderr.strip()}")
        out = " ".join(res.stdout.split())
        best = dt if best is None or dt < best else best
    return best, out


def all_three(base):
    ours, o1 = timed([runner, base + ".pas"])
    lua, o2 = timed(["lua5.4", base + ".lua"])
    py, o3 = timed([sys.executable, base + ".py"])
    if not (o1 == o2 == o3):
        raise SystemExit(f"{base}: results differ: ours '{o1}', lua '{o2}', python '{o3}'")
    return ours, lua, py


def sized(base, n, tmp):
    """Copies of the three programs with the size constant set to n; answers their base path."""
    out = os.path.join(tmp, f"{os.path.basename(base)}{n}")
    for ext, pattern in size_patterns.items():
        with open(base + ext) as f:
            text = f.read()
        key = pattern.split(" ")[0]
        with open(out + ext, "w") as f:
            f.write(re.sub(pattern, f"{key} = {n}", text, count=1))
    return out


names = sorted(f[:-4] for f in os.listdir(progs) if f.endswith(".pas") and (not only or f[:-4] == only))
print(f"{'program':10} {'ours s':>8} {'lua5.4 s':>9} {'python3 s':>10} {'ours/lua':>9} {'ours/py':>8}")
worst = 0.0
for name in names:
    ours, lua, py = all_three(os.path.join(progs, name))
    worst = max(worst, ours / lua)
    print(f"{name:10} {ours:8.3f} {lua:9.3f} {py:10.3f} {ours / lua:9.2f} {ours / py:8.2f}")
print(f"slowest against Lua 5.4: {worst:.2f}x (target: 1.00x or less)")

scalable = [n for n in names if re.search(size_patterns[".pas"], open(os.path.join(progs, n + ".pas")).read())]
if scalable:
    print()
    print(f"{'program':10} {'lines':>7} {'ours s':>8} {'lua5.4 s':>9} {'python3 s':>10} {'growth':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        for name in scalable:
            previous = None
            for n in sizes:
                ours, lua, py = all_three(sized(os.path.join(progs, name), n, tmp))
                growth = f"{ours / previous:7.2f}" if previous else f"{'-':>7}"
                previous = ours
                print(f"{name:10} {n:7} {ours:8.3f} {lua:9.3f} {py:10.3f} {growth}")
