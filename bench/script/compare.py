#!/usr/bin/env python3
"""Runs each program of programs/ with our engine, Lua 5.4 and Python 3, checks that all three print
the same result, and prints the wall times (best of three runs, process start included) and ratios."""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
runner = os.path.join(build, "bench", "script", "script_bench")
progs = os.path.join(here, "programs")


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


print(f"{'program':10} {'ours s':>8} {'lua5.4 s':>9} {'python3 s':>10} {'ours/lua':>9} {'ours/py':>8}")
worst = 0.0
for name in sorted(f[:-4] for f in os.listdir(progs) if f.endswith(".pas")):
    ours, o1 = timed([runner, os.path.join(progs, name + ".pas")])
    lua, o2 = timed(["lua5.4", os.path.join(progs, name + ".lua")])
    py, o3 = timed(["python3", os.path.join(progs, name + ".py")])
    if not (o1 == o2 == o3):
        raise SystemExit(f"{name}: results differ: ours '{o1}', lua '{o2}', python '{o3}'")
    worst = max(worst, ours / lua)
    print(f"{name:10} {ours:8.3f} {lua:9.3f} {py:10.3f} {ours / lua:9.2f} {ours / py:8.2f}")
print(f"slowest against Lua 5.4: {worst:.2f}x (target: 1.00x or less)")
