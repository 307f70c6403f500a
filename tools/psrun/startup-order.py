#!/usr/bin/env python3
"""Writes tools/psrun/startup.order: the functions psrun runs when it starts,
compiles and runs a script, in the order they are first met. psrun is
linked with its code laid out in that order (tools/psrun/CMakeLists.txt),
so a start touches a few dozen pages of code instead of every page the
import units, the function library and the engine are spread over: each
first touch of a page is a page fault, and a start of psrun was mostly
page faults.

The functions are read from valgrind's call counts (callgrind) of psrun
running the start-up benchmark's scripts (bench/script/startup.py): an
empty script, one naming import classes, one of many routines; and one
reading a table of a SQLite file through the ADO dataset, as the
database benchmark's script does, so that a task's database read finds
its code on the pages the start already touched. A function
missing from the list (new since the list was written) still links, only
further away; run this again after larger changes:

    tools/psrun/startup-order.py [PSRUN]

PSRUN defaults to build/tools/psrun/psrun in the repository. Needs valgrind.
"""
import importlib.util
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(HERE, "startup.order")


def bench_scripts():
    spec = importlib.util.spec_from_file_location("startup", os.path.join(ROOT, "bench", "script", "startup.py"))
    startup = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(startup)
    return [startup.SCRIPTS["empty"], startup.SCRIPTS["classes"], startup.routines(20)]


def database_script(tmp):
    """A script reading every field of a small SQLite table through the ADO
    dataset, and the file it reads."""
    db = os.path.join(tmp, "read.db")
    with sqlite3.connect(db) as conn:
        conn.execute("create table t(id integer, name varchar(40), amount numeric(12,2))")
        conn.executemany("insert into t values(?, ?, ?)", [(i, f"name {i}", round(i / 7, 2)) for i in range(100)])
    return f"""var err, s: WideString; ds: TMyAdoDataset; n: Integer;
begin
  if not CreateAdoConnect('Driver=SQLite3;Database={db}', 'conn', '', true, 30, err) then
    RaiseException(erCustomError, err);
  ds := TMyAdoDataset.Create;
  ds.Database := GetObVarValue('conn', 'TADOConnection', '');
  ds.SQL := 'select id, name, amount from t';
  ds.Open;
  n := 0;
  while not ds.Eof do begin
    s := ds.FieldValue('id'); s := ds.FieldValue('name'); s := ds.FieldValue('amount');
    n := n + 1;
    ds.PerformOperation(1);
  end;
  if n <> 100 then RaiseException(erCustomError, 'rows: ' + IntToStr(n));
  ds.Free;
end.
"""


# A name the linker can order: callgrind also reports code it has no symbol
# for (a raw address, "(below main)"), and marks a recursive call's deeper
# levels with "'2", "'3" ... after the symbol.
SYMBOL = re.compile(r"[A-Za-z_.$][A-Za-z0-9_.$]*")


def symbol_of(name):
    """The linker symbol a callgrind function name stands for, or None."""
    name = re.sub(r"'[0-9]+$", "", name)
    return name if SYMBOL.fullmatch(name) else None


def functions_run(psrun, script_path, out_path):
    """The mangled names of psrun's own functions that ran, first met first."""
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                    "--callgrind-out-file=" + out_path, psrun, script_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    names, obj = [], None
    with open(out_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                obj = line[3:].strip()
            elif line.startswith("fn=") and obj and os.path.realpath(obj) == os.path.realpath(psrun):
                names.append(line[3:].strip())
    return names


def main():
    psrun = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tools", "psrun", "psrun")
    if not shutil.which("valgrind"):
        sys.exit("startup-order: valgrind is needed (apt install valgrind)")
    if not os.access(psrun, os.X_OK):
        sys.exit(f"startup-order: no psrun at {psrun}; build it first")
    order, seen = [], set()
    with tempfile.TemporaryDirectory() as tmp:
        for i, text in enumerate(bench_scripts() + [database_script(tmp)]):
            script = os.path.join(tmp, f"s{i}.pas")
            with open(script, "w") as f:
                f.write(text)
            for name in map(symbol_of, functions_run(psrun, script, os.path.join(tmp, f"cg{i}.out"))):
                if name and name not in seen:
                    seen.add(name)
                    order.append(name)
        if not order:
            sys.exit("startup-order: valgrind reported no function of psrun")
        # Written whole or not at all: a half list would still link.
        part = os.path.join(HERE, ".startup.order.part")
        with open(part, "w") as f:
            f.write("".join(name + "\n" for name in order))
        os.replace(part, OUT)
    print(f"startup-order: {len(order)} functions written to {OUT}")


if __name__ == "__main__":
    main()
