#!/usr/bin/env python3
"""Runs each program of programs/ with our engine, Lua 5.4 and Python 3 at several sizes (the
program's "Lines = 100000" constant replaced), checks that all three print the same result, and prints
the wall times (best of three runs, process start included), the ratios, and how the time grows with
the size (about 2x per doubling is linear; sorting adds a log factor)."""
import os
import re
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
runner = os.path.join(build, "bench", "scriptrtl", "script_rtl_bench")
progs = os.path.join(here, "programs")
sizes = [50000, 100000, 200000]
patterns = {".pas": r"Lines = \d+", ".lua": r"lines = \d+", ".py": r"LINES = \d+"}


def sized(path, n, tmp):
    ext = os.path.splitext(path)[1]
    with open(path) as f:
        text = f.read()
    key = patterns[ext].split(" ")[0]
    text = re.sub(patterns[ext], f"{key} = {n}", text, count=1)
    out = os.path.join(tmp, f"p{n}{ext}")
    with open(out, "w") as f:
        f.write(text)
    return out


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


print(f"{'program':12} {'lines':>7} {'ours s':>8} {'lua5.4 s':>9} {'python3 s':>10} {'ours/lua':>9} {'ours/py':>8} {'growth':>7}")
with tempfile.TemporaryDirectory() as tmp:
    for name in sorted(f[:-4] for f in os.listdir(progs) if f.endswith(".pas")):
        previous = None
        for n in sizes:
            base = os.path.join(progs, name)
            ours, o1 = timed([runner, sized(base + ".pas", n, tmp)])
            lua, o2 = timed(["lua5.4", sized(base + ".lua", n, tmp)])
            py, o3 = timed(["python3", sized(base + ".py", n, tmp)])
            if not (o1 == o2 == o3):
                raise SystemExit(f"{name}: results differ: ours '{o1}', lua '{o2}', python '{o3}'")
            growth = f"{ours / previous:7.2f}" if previous else f"{'-':>7}"
            previous = ours
            print(f"{name:12} {n:7} {ours:8.3f} {lua:9.3f} {py:10.3f} {ours / lua:9.2f} {ours / py:8.2f} {growth}")
