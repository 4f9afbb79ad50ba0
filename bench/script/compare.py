#!/usr/bin/env python3
"""Our script engine against Lua 5.4 and Python 3 on the programs of programs/.

    compare.sh BUILD_DIR [--runs N] [--baseline OLD_BUILD_DIR] [--callgrind] [--jobs N] [--markdown]
               [--growth] [--inputs DIR] [PROGRAM ...]

Each program runs in its three forms: ours through script_bench (the engine a profile runs, with
its line hook and plug-ins), `/usr/bin/lua5.4 NAME.lua` and `/usr/bin/python3 NAME.py`: the system's
interpreters by their full paths, never whichever a PATH finds first (a self-built Python ahead of
the system's may be several times slower). Which interpreter and version each column is, and the
machine's load before and after, are printed first and last. The three must print the same
result (blanks folded). Wall times include process start; each figure is the median of N runs
(default 7) taken in turn (ours, Lua, Python, ours, ...), so that a change in the machine's load
falls on all three alike. "ours run s" is the run alone as script_bench measures it (no process
start, plug-in registration, engine creation or compile): what each firing of a profile costs.

--baseline D  also runs the script_bench of another build (an older engine, "old"), in the same rounds
              (ours, old, Lua, Python, ours, ...), so that old and new figures come from the same rounds.
--inputs DIR  where the file programs' inputs are made (make_inputs.py; default: a temporary folder);
              a program whose text holds the token {DATA} gets the input's path there (its Lua and
              Python twins as their first argument).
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
    p.add_argument("--baseline", metavar="OLD_BUILD_DIR")
    p.add_argument("--inputs", metavar="DIR")
    a = p.parse_intermixed_args()
    a.runs = max(1, a.runs)
    a.jobs = min(max(1, a.jobs), 4)  # a shared machine: never more than four at once
    return a


args = parse_args()
runner = os.path.join(args.build, "bench", "script", "script_bench")
old_runner = os.path.join(args.baseline, "bench", "script", "script_bench") if args.baseline else None
scratch = tempfile.TemporaryDirectory()
inputs_dir = args.inputs or os.path.join(scratch.name, "inputs")
sys.path.insert(0, here)
import make_inputs  # noqa: E402
# the system's interpreters, by full path
lua = "/usr/bin/lua5.4"
python = "/usr/bin/python3"


def version(cmd):
    """What an interpreter says its version is (Lua prints it on standard output, older Pythons on error)."""
    res = subprocess.run(cmd, capture_output=True, text=True)
    return " ".join((res.stdout or res.stderr).split()[:2])


def load():
    return "load " + " ".join(f"{x:.1f}" for x in os.getloadavg()) + f" on {os.cpu_count()} cores"


def data_for(base):
    """The input of a program whose text holds {DATA} (made on first use), else None."""
    with open(base + ".pas") as f:
        if "{DATA}" not in f.read():
            return None
    return make_inputs.make(inputs_dir, os.path.basename(base))


def script_with_data(base, data):
    """Our program as the runner reads it: {DATA} replaced by the input's path, as the profile's
    token values replace it in the client."""
    if data is None:
        return base + ".pas"
    out = os.path.join(scratch.name, os.path.basename(base) + ".pas")
    with open(base + ".pas") as f:
        text = f.read().replace("{DATA}", data)
    with open(out, "w") as f:
        f.write(text)
    return out


def commands(base, phases=False):
    data = data_for(base) if os.path.exists(base + ".pas") else None
    pas = script_with_data(base, data)
    extra = [data] if data else []
    flags = ["--phases"] if phases else []
    cmds = {"ours": [runner] + flags + [pas]}
    if old_runner:
        cmds["old"] = [old_runner] + flags + [pas]
    cmds["lua"] = [lua, base + ".lua"] + extra
    cmds["python"] = [python, base + ".py"] + extra
    return cmds


def run_phase(stderr):
    """The run alone (seconds), from what script_bench --phases prints: no process or engine start."""
    m = re.search(r"^run 1\s+([\d.]+) ms", stderr, re.M)
    if not m:
        raise SystemExit(f"script_bench printed no run time: {stderr.strip()}")
    return float(m.group(1)) / 1000


# GNU time reports the child's own peak memory; a child started straight from this script would
# report this script's (the kernel keeps the larger of the two across exec).
gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_once(cmd):
    """Wall seconds, printed result (blanks folded), standard error, CPU seconds, peak MB (0 unknown)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile() as mem:
        full = [gnu_time, "-f", "%M", "-o", mem.name] + cmd if gnu_time else cmd
        t0 = time.perf_counter()
        proc = subprocess.Popen(full, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        dt = time.perf_counter() - t0
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
        mb = int(open(mem.name).read().split()[-1]) / 1024 if gnu_time and code == 0 else 0
    if code != 0:
        raise SystemExit(f"{' '.join(cmd)} failed ({code}): {stderr.strip()}")
    return dt, " ".join(stdout.split()), stderr, usage.ru_utime + usage.ru_stime, mb


class Figures:
    """What the rounds measured of one program: every run's figures, kept for medians and ranges."""

    def __init__(self, keys):
        self.wall = {k: [] for k in keys}
        self.cpu = {k: [] for k in keys}
        self.mb = {k: [] for k in keys}
        self.run = {k: [] for k in keys if k in ("ours", "old")}

    def median(self, key, what="wall"):
        return statistics.median(getattr(self, what)[key])

    def ratio(self, a, b, what="wall"):
        """Median and range of a/b over the rounds (each round's pair)."""
        r = [x / y for x, y in zip(getattr(self, what)[a], getattr(self, what)[b])]
        return statistics.median(r), min(r), max(r)

    def spread(self, key):
        return min(self.wall[key]), max(self.wall[key])


def wall_medians(base, runs):
    """Figures of each of the forms, runs taken in turn; stops when their results differ."""
    cmds = commands(base, phases=True)
    figs = Figures(cmds)
    for _ in range(runs):
        outs = {}
        for key, cmd in cmds.items():
            dt, outs[key], err, cpu, mb = run_once(cmd)
            figs.wall[key].append(dt)
            figs.cpu[key].append(cpu)
            figs.mb[key].append(mb)
            if key in figs.run:
                figs.run[key].append(run_phase(err))
        if len(set(outs.values())) != 1:
            raise SystemExit(f"{os.path.basename(base)}: results differ: " +
                             ", ".join(f"{k} '{v}'" for k, v in outs.items()))
    return figs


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
    """{name: {"ours": n, "lua": n} (and "old")}, counted jobs at a time."""
    keys = ("ours", "old", "lua") if old_runner else ("ours", "lua")
    todo = [(name, key, commands(os.path.join(progs, name))[key]) for name in names for key in keys]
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
    old = bool(old_runner)
    cols = ["program"] + (["old s"] if old else []) + ["ours s", "Lua 5.4 s", "Python 3 s"]
    cols += (["old/Lua"] if old else []) + ["ours/Lua (range)", "ours/Python (range)", "ours run s", "ours cpu s",
                                            "Lua cpu s", "Python cpu s", "cpu ours/Lua (range)",
                                            "cpu ours/Python (range)", "ours MB", "Lua MB", "Python MB"]
    if counts:
        cols += (["old Minstr"] if old else []) + ["ours Minstr", "Lua Minstr", "instr ours/Lua"]
    rows = []
    for name in names:
        f = walls[name]

        def ratio(a, b, what="wall"):
            m, lo, hi = f.ratio(a, b, what)
            return f"{m:.2f} ({lo:.2f}-{hi:.2f})"

        row = [name] + ([f"{f.median('old'):.3f}"] if old else [])
        row += [f"{f.median('ours'):.3f}", f"{f.median('lua'):.3f}", f"{f.median('python'):.3f}"]
        row += ([f"{f.ratio('old', 'lua')[0]:.2f}"] if old else []) + [ratio("ours", "lua"), ratio("ours", "python")]
        row += [f"{f.median('ours', 'run'):.3f}", f"{f.median('ours', 'cpu'):.3f}", f"{f.median('lua', 'cpu'):.3f}",
                f"{f.median('python', 'cpu'):.3f}", ratio("ours", "lua", "cpu"), ratio("ours", "python", "cpu"),
                f"{f.median('ours', 'mb'):.1f}", f"{f.median('lua', 'mb'):.1f}", f"{f.median('python', 'mb'):.1f}"]
        if counts:
            c = counts[name]
            row += ([millions(c["old"])] if old else []) + [millions(c["ours"]), millions(c["lua"]),
                                                             f"{c['ours'] / c['lua']:.2f}"]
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
    """What a run of an empty program costs each of the forms: process start, engine or interpreter start."""
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "empty")
        for ext, text in ((".pas", "begin\nend.\n"), (".lua", ""), (".py", "")):
            with open(base + ext, "w") as f:
                f.write(text)
        f = wall_medians(base, args.runs)

        def ms(key):
            lo, hi = f.spread(key)
            return f"{f.median(key) * 1000:.1f} ms ({lo * 1000:.1f}-{hi * 1000:.1f})"

        def cpu(key):
            return f"{f.median(key, 'cpu') * 1000:.1f}"

        old = f"old {ms('old')}, " if old_runner else ""
        m, lo, hi = f.ratio("ours", "lua")
        cm, clo, chi = f.ratio("ours", "lua", "cpu")
        print(f"start-up (an empty program): {old}ours {ms('ours')}, Lua 5.4 {ms('lua')}, Python 3 {ms('python')}; "
              f"ours/Lua {m:.2f} ({lo:.2f}-{hi:.2f})")
        print(f"start-up CPU: ours {cpu('ours')} ms, Lua 5.4 {cpu('lua')} ms, Python 3 {cpu('python')} ms; "
              f"ours/Lua {cm:.2f} ({clo:.2f}-{chi:.2f}); peak MB: ours {f.median('ours', 'mb'):.1f}, "
              f"Lua {f.median('lua', 'mb'):.1f}, Python {f.median('python', 'mb'):.1f}")
        if args.callgrind:
            cmds = commands(base)
            keys = ("old", "ours", "lua") if old_runner else ("ours", "lua")
            n = {k: instructions(cmds[k], f"empty.{k}.out") for k in keys}
            print("start-up instructions: " + ", ".join(f"{'Lua 5.4' if k == 'lua' else k} {n[k] / 1e6:.1f} million"
                                                        for k in keys))


def print_verdict(names, walls, counts):
    slower = [n for n in names if walls[n].ratio("ours", "lua")[0] > 1]
    behind = [n for n in names if walls[n].ratio("ours", "python")[0] > 1]
    print()
    print(f"median of {args.runs} interleaved rounds, process start included; ratios: median of the rounds' pairs (range)")
    print(f"{load()} at the end")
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
                f = wall_medians(sized(os.path.join(progs, name), n, tmp), max(1, args.runs // 2))
                w = {k: f.median(k) for k in ("ours", "lua", "python")}
                growth = f"{w['ours'] / previous:7.2f}" if previous else f"{'-':>7}"
                previous = w["ours"]
                print(f"{name:10} {n:7} {w['ours']:8.3f} {w['lua']:9.3f} {w['python']:10.3f} {growth}")


def main():
    for r in filter(None, (runner, old_runner)):
        if not os.access(r, os.X_OK):
            raise SystemExit(f"{r} is missing: build it with -DHV_BUILD_BENCH=ON (./run.sh bench)")
    names = sorted(f[:-4] for f in os.listdir(progs) if f.endswith(".pas"))
    if args.programs:
        unknown = set(args.programs) - set(names)
        if unknown:
            raise SystemExit(f"no such program: {', '.join(sorted(unknown))}")
        names = [n for n in names if n in args.programs]
    print(f"ours: {runner}; Lua 5.4: {lua} ({version([lua, '-v'])}); Python 3: {python} ({version([python, '--version'])})")
    print(f"{load()} at the start")
    walls = {name: wall_medians(os.path.join(progs, name), args.runs) for name in names}
    counts = instruction_counts(names) if args.callgrind else None
    print_table(names, walls, counts)
    print_verdict(names, walls, counts)
    if args.growth:
        print_growth(names)


main()
