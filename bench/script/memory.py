#!/usr/bin/env python3
"""Peak memory of a large Boolean array: psrun against Python's bytearray.

    bench/script/memory.py [--runs N] [PSRUN]

Both programs make an array of 25,000,000 Booleans, set every third one and
count them. Each runs as a child of GNU time, and its peak resident size
comes from the kernel (wait4's ru_maxrss), so nothing is measured inside the
program. The table shows the median peak of each, the ratio psrun / Python,
and the growth: the peak above an empty array's at 25,000,000 elements over
that at 5,000,000, divided by 5 (1.00 is linear). Both print the count; the
run fails when they disagree.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

TIME = "/usr/bin/time"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

PAS = """const Count = {n};
var a: array of Boolean; i, k: Integer;
begin
  SetLength(a, Count);
  for i := 0 to Count - 1 do a[i] := i mod 3 = 0;
  k := 0;
  for i := 0 to Count - 1 do if a[i] then k := k + 1;
  Writeln(IntToStr(k));
end.
"""

PY = """import sys
n = int(sys.argv[1])
a = bytearray(n)
for i in range(n):
    a[i] = i % 3 == 0
print(a.count(1))
"""


def peak(argv, work):
    """Runs argv; returns (its output, its peak resident size in MiB).

    GNU time starts it: a child's peak counts the pages of the process it
    was forked from, which for a child of this script would be Python's
    own; time's are few."""
    report = os.path.join(work, "peak")
    with tempfile.TemporaryFile() as out:
        rc = subprocess.call([TIME, "-f", "%M", "-o", report] + argv, stdout=out, stderr=subprocess.STDOUT)
        out.seek(0)
        text = out.read().decode(errors="replace").strip()
    if rc != 0:
        sys.exit(f"{argv[0]} failed ({rc}): {text}")
    with open(report) as f:
        return text, int(f.read().split()[-1]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("psrun", nargs="?", default=os.path.join(ROOT, "build/tools/psrun/psrun"))
    args = ap.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} not found (apt-get install time)")
    if not os.access(args.psrun, os.X_OK):
        sys.exit(f"psrun not found at {args.psrun}: build the project first or pass its path")
    sizes = [0, 5_000_000, 25_000_000]
    with tempfile.TemporaryDirectory() as work:
        scripts = {}
        for n in sizes:
            scripts[n] = os.path.join(work, f"booleans{n}.pas")
            with open(scripts[n], "w") as f:
                f.write(PAS.format(n=n))
        py = os.path.join(work, "booleans.py")
        with open(py, "w") as f:
            f.write(PY)
        ours = {n: [] for n in sizes}
        theirs = {n: [] for n in sizes}
        # In turn, so a machine whose load drifts moves both alike.
        for _ in range(args.runs):
            for n in sizes:
                a, pa = peak([args.psrun, scripts[n]], work)
                b, pb = peak([sys.executable, py, str(n)], work)
                if a != b:
                    sys.exit(f"checksums differ at {n}: psrun {a!r}, python {b!r}")
                ours[n].append(pa)
                theirs[n].append(pb)
    med = {n: (statistics.median(ours[n]), statistics.median(theirs[n])) for n in sizes}
    print(f"{'elements':>12} {'psrun MiB':>10} {'python MiB':>11} {'ours/Py':>8}")
    for n in sizes:
        o, t = med[n]
        print(f"{n:>12,} {o:>10.1f} {t:>11.1f} {o / t:>8.2f}")
    for name, k in (("psrun", 0), ("python", 1)):
        small = med[5_000_000][k] - med[0][k]
        big = med[25_000_000][k] - med[0][k]
        growth = big / small / 5 if small > 0 else float("nan")
        print(f"growth {name}: {growth:.2f} (peak above an empty array, 25M over 5M, / 5)")


if __name__ == "__main__":
    main()
