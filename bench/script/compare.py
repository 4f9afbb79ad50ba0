#!/usr/bin/env python3
"""Our script engine against Lua 5.4 and Python 3 on the programs of programs/.

    compare.sh BUILD_DIR [--runs N] [--callgrind] [--jobs N] [--markdown] [--growth] [PROGRAM ...]

Each program runs in its three forms: ours through script_bench (the engine a profile runs, with
its line hook and plug-ins), `lua5.4 NAME.lua` and `python3 NAME.py`. The three must print the same
result (blanks folded). Wall times include process start; each figure is the median of N runs
(default 7) taken in turn (ours, Lua, Python, ours, ...), so that a change in the machine's load
falls on all three alike. "ours run s" is the run alone as script_bench measures it (no process
start, plug-in registration, engine creation or compile): what each firing of a profile costs.

--callgrind   also counts the instructions of ours and of Lua with valgrind's callgrind (whole
              process, deterministic); --jobs runs that many counts at once (default 4, at most 4).
--keep DIR    keeps callgrind's output files in DIR (NAME.ours.out, NAME.lua.out) for callgrind_annotate.
--markdown    prints the table as Markdown, as bench/script/README.md holds it.
--growth      then runs the programs with a size constant ("Lines = 100000" in the Pascal text,
              "lines = " in Lua, "LINES = " in Python) at 50,000, 100,000 and 200,000 lines, to show
              how the time grows (about 2x per doubling is linear).
"""
import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
progs = os.path.join(here, "programs")
sizes = [50000, 100000, 200000]
size_patterns = {".pas": r"Lines = \d+", ".lua": r"lines = \d+", ".py": r"LINES = \d+"}


def parse_args():
    p = argparse.ArgumentParser(description="Script engine against Lua 5.4 and Python 3")
    p.add_argument("build", nargs="?", default=os.path.join(here, "..", "..", "build-bench"))
    p.add_argument("programs", nargs="*")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--callgrind", action="store_true")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--keep", metavar="DIR")
    p.add_argument("--markdown", action="store_true")
    p.add_argument("--growth", action="store_true")
    a = p.parse_intermixed_args()
    a.runs = max(1, a.runs)
    a.jobs = min(max(1, a.jobs), 4)  # a shared machine: never more than four at once
    return a


args = parse_args()
runner = os.path.join(args.build, "bench", "script", "script_bench")
# the interpreter running this script, not a version manager's wrapper that would add its own start
python = sys.executable or "python3"


def commands(base, phases=False):
    ours = [runner, "--phases", base + ".pas"] if phases else [runner, base + ".pas"]
    return {"ours": ours, "lua": ["lua5.4", base + ".lua"], "python": [python, base + ".py"]}


def run_phase(stderr):
    """The run alone (seconds), from what script_bench --phases prints: no process or engine start."""
    m = re.search(r"^run 1\s+([\d.]+) ms", stderr, re.M)
    if not m:
        raise SystemExit(f"script_bench printed no run time: {stderr.strip()}")
    return float(m.group(1)) / 1000


def run_once(cmd):
    t0 = time.perf_counter()
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    dt = time.perf_counter() - t0
    if res.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed ({res.returncode}): {res.stderr.strip()}")
    return dt, " ".join(res.stdout.split()), res.stderr


def wall_medians(base, runs):
    """Median wall time of each of the three, runs taken in turn; stops when their results differ."""
    cmds = commands(base, phases=True)
    times = {k: [] for k in list(cmds) + ["ours run"]}
    for _ in range(runs):
        outs = {}
        for key, cmd in cmds.items():
            dt, outs[key], err = run_once(cmd)
            times[key].append(dt)
            if key == "ours":
                times["ours run"].append(run_phase(err))
        if len(set(outs.values())) != 1:
            raise SystemExit(f"{os.path.basename(base)}: results differ: " +
                             ", ".join(f"{k} '{v}'" for k, v in outs.items()))
    return {k: statistics.median(v) for k, v in times.items()}


def instructions(cmd, name):
    """Instructions the whole process executes, counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(args.keep or tmp, name)
        res = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
                             capture_output=True, text=True, timeout=3600)
        if res.returncode != 0:
            raise SystemExit(f"callgrind {' '.join(cmd)} failed: {res.stderr.strip()[-2000:]}")
        with open(out) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    raise SystemExit(f"callgrind {' '.join(cmd)}: no total in its output")


def instruction_counts(names):
    """{name: {"ours": n, "lua": n}}, counted jobs at a time."""
    todo = [(name, key, commands(os.path.join(progs, name))[key]) for name in names for key in ("ours", "lua")]
    counts = {name: {} for name in names}
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(instructions, cmd, f"{name}.{key}.out"): (name, key) for name, key, cmd in todo}
        for fut in concurrent.futures.as_completed(futures):
            name, key = futures[fut]
            counts[name][key] = fut.result()
    return counts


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


def millions(n):
    return f"{n / 1e6:,.0f}"


def print_table(names, walls, counts):
    cols = ["program", "ours s", "ours run s", "Lua 5.4 s", "Python 3 s", "ours/Lua", "ours/Python"]
    if counts:
        cols += ["ours Minstr", "Lua Minstr", "instr ours/Lua"]
    rows = []
    for name in names:
        w = walls[name]
        row = [name, f"{w['ours']:.3f}", f"{w['ours run']:.3f}", f"{w['lua']:.3f}", f"{w['python']:.3f}",
               f"{w['ours'] / w['lua']:.2f}", f"{w['ours'] / w['python']:.2f}"]
        if counts:
            c = counts[name]
            row += [millions(c["ours"]), millions(c["lua"]), f"{c['ours'] / c['lua']:.2f}"]
        rows.append(row)
    if args.markdown:
        print("| " + " | ".join(cols) + " |")
        print("|" + "|".join(["---"] + ["---:"] * (len(cols) - 1)) + "|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
    else:
        widths = [max(len(c), *(len(r[i]) for r in rows)) for i, c in enumerate(cols)]
        print("  ".join(c.rjust(wd) if i else c.ljust(wd) for i, (c, wd) in enumerate(zip(cols, widths))))
        for row in rows:
            print("  ".join(v.rjust(wd) if i else v.ljust(wd) for i, (v, wd) in enumerate(zip(row, widths))))


def print_start_up():
    """What a run of an empty program costs each of the three: process start, engine or interpreter start."""
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "empty")
        for ext, text in ((".pas", "begin\nend.\n"), (".lua", ""), (".py", "")):
            with open(base + ext, "w") as f:
                f.write(text)
        w = wall_medians(base, args.runs)
        print(f"start-up (an empty program): ours {w['ours'] * 1000:.1f} ms, Lua 5.4 {w['lua'] * 1000:.1f} ms, "
              f"Python 3 {w['python'] * 1000:.1f} ms")
        if args.callgrind:
            cmds = commands(base)
            ours, lua = (instructions(cmds[k], f"empty.{k}.out") for k in ("ours", "lua"))
            print(f"start-up instructions: ours {ours / 1e6:.1f} million, Lua 5.4 {lua / 1e6:.1f} million")


def print_verdict(names, walls, counts):
    slower = [n for n in names if walls[n]["ours"] > walls[n]["lua"]]
    behind = [n for n in names if walls[n]["ours"] > walls[n]["python"]]
    print()
    print(f"median of {args.runs} interleaved runs, process start included")
    print_start_up()
    print("slower than Lua 5.4 (wall): " + (", ".join(slower) if slower else "none"))
    if counts:
        more = [n for n in names if counts[n]["ours"] > counts[n]["lua"]]
        print("more instructions than Lua 5.4: " + (", ".join(more) if more else "none"))
    print("slower than Python 3 (wall): " + (", ".join(behind) if behind else "none"))


def print_growth(names):
    scalable = [n for n in names if re.search(size_patterns[".pas"], open(os.path.join(progs, n + ".pas")).read())]
    if not scalable:
        return
    print()
    print(f"{'program':10} {'lines':>7} {'ours s':>8} {'lua5.4 s':>9} {'python3 s':>10} {'growth':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        for name in scalable:
            previous = None
            for n in sizes:
                w = wall_medians(sized(os.path.join(progs, name), n, tmp), max(1, args.runs // 2))
                growth = f"{w['ours'] / previous:7.2f}" if previous else f"{'-':>7}"
                previous = w["ours"]
                print(f"{name:10} {n:7} {w['ours']:8.3f} {w['lua']:9.3f} {w['python']:10.3f} {growth}")


def main():
    if not os.access(runner, os.X_OK):
        raise SystemExit(f"{runner} is missing: build it with -DHV_BUILD_BENCH=ON (./run.sh bench)")
    names = sorted(f[:-4] for f in os.listdir(progs) if f.endswith(".pas"))
    if args.programs:
        unknown = set(args.programs) - set(names)
        if unknown:
            raise SystemExit(f"no such program: {', '.join(sorted(unknown))}")
        names = [n for n in names if n in args.programs]
    walls = {name: wall_medians(os.path.join(progs, name), args.runs) for name in names}
    counts = instruction_counts(names) if args.callgrind else None
    print_table(names, walls, counts)
    print_verdict(names, walls, counts)
    if args.growth:
        print_growth(names)


main()
