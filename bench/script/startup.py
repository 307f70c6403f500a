#!/usr/bin/env python3
"""psrun's start-up against LuaJIT's (`luajit -e ''`), both started without a
shell, in turn: psrun, luajit, psrun, luajit, ... Each run's wall time is
read around the child, its processor time (user + system) from the system's
accounting of the finished child. The ratio is taken pair by pair and the
median of the pairs printed, so a machine that slows down during the call
moves both sides of a pair alike.

Two scripts: an empty one, and one that names classes of the import units
(a string list and an ini file object), whose members are bound on first
use. With --callgrind the instruction counts of both programs are printed
too (valgrind), which repeat exactly from run to run.

Last, the growth: a script of 100 routines, each making a string list and
calling a library routine, and one of 500 (five times the input), run in
turn; printed is the median time of the larger over that of the smaller.
A start-up that grows with the script only (not with the imports) stays
well under 5.

    bench/script/startup.py [--runs N] [--callgrind] [PSRUN]

PSRUN defaults to build/tools/psrun/psrun in the repository.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SCRIPTS = {
    "empty": "begin\nend.\n",
    "classes": (
        "var L: TStringList; F: TIniFile;\n"
        "begin\n"
        "  L := TStringList.Create;\n"
        "  L.Add('a');\n"
        "  F := TIniFile.Create('/nonexistent/none.ini');\n"
        "  L.Add(F.ReadString('s', 'k', 'b'));\n"
        "  F.Free;\n"
        "  L.Free;\n"
        "end.\n"
    ),
}


def routines(n):
    """A script of n routines that each name an import class and a library
    routine, and a main block that calls them all."""
    parts = []
    for i in range(n):
        parts.append(f"procedure P{i};\nvar L: TStringList;\nbegin\n  L := TStringList.Create;\n"
                     f"  L.Add(IntToStr({i}));\n  L.Free;\nend;\n")
    parts.append("begin\n" + "".join(f"  P{i};\n" for i in range(n)) + "end.\n")
    return "".join(parts)


def run(argv):
    """Wall seconds and processor seconds of one run; fails on a bad exit."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err}")
    return wall, usage.ru_utime + usage.ru_stime


def instructions(argv):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cg.out")
        p = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        m = re.search(r"Collected : (\d+)", p.stderr)
        return int(m.group(1)) if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("psrun", nargs="?", default=os.path.join(ROOT, "build/tools/psrun/psrun"))
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--luajit", default="luajit")
    a = ap.parse_args()
    if not os.access(a.psrun, os.X_OK):
        sys.exit(f"psrun not found at {a.psrun}: build it first or pass its path")
    peer = [a.luajit, "-e", ""]
    print(f"{'script':8} {'psrun ms':>9} {'luajit ms':>10} {'wall ratio':>11} "
          f"{'psrun cpu':>10} {'luajit cpu':>11} {'cpu ratio':>10}")
    with tempfile.TemporaryDirectory() as d:
        for name, text in SCRIPTS.items():
            path = os.path.join(d, name + ".pas")
            with open(path, "w") as f:
                f.write(text)
            ours = [a.psrun, path]
            run(ours), run(peer)  # warm-up: both programs into the page cache
            pw, pc, lw, lc, rw, rc = [], [], [], [], [], []
            for _ in range(a.runs):
                w1, c1 = run(ours)
                w2, c2 = run(peer)
                pw.append(w1), pc.append(c1), lw.append(w2), lc.append(c2)
                rw.append(w1 / w2)
                if c2 > 0:
                    rc.append(c1 / c2)
            med = statistics.median
            cpu_ratio = f"{med(rc):10.2f}" if rc else f"{'-':>10}"
            print(f"{name:8} {med(pw) * 1e3:9.2f} {med(lw) * 1e3:10.2f} {med(rw):11.2f} "
                  f"{med(pc) * 1e3:10.2f} {med(lc) * 1e3:11.2f} {cpu_ratio}")
            if a.callgrind:
                ip, il = instructions(ours), instructions(peer)
                if ip and il:
                    print(f"{'':8} instructions: psrun {ip:,}, luajit {il:,}, ratio {ip / il:.1f}")
        small, big = os.path.join(d, "routines100.pas"), os.path.join(d, "routines500.pas")
        for path, n in ((small, 100), (big, 500)):
            with open(path, "w") as f:
                f.write(routines(n))
        run([a.psrun, small]), run([a.psrun, big])
        ws, wb = [], []
        for _ in range(a.runs):
            ws.append(run([a.psrun, small])[0])
            wb.append(run([a.psrun, big])[0])
        med = statistics.median
        print(f"growth: psrun on 500 routines {med(wb) * 1e3:.2f} ms / on 100 routines {med(ws) * 1e3:.2f} ms "
              f"= {med(wb) / med(ws):.2f} (5 x the script)")
    print("ratios are medians of paired runs; processor times under a few ms are coarse (the system counts in ticks)")


if __name__ == "__main__":
    main()
