#!/usr/bin/env bash
# Runs each benchmark program in our engine (psrun), Lua 5.4, LuaJIT's
# interpreter (luajit -joff), LuaJIT with its compiler and Python 3 in one
# go, checks that all print the same checksum, and prints a table of
# wall-clock times and ratios. The Lua programs are plain Lua 5.1, so LuaJIT
# runs them as they are. Builds nothing: psrun must exist.
#
#   bench/script/run.sh [PSRUN] [BENCHMARK ...]
#
# PSRUN defaults to build/tools/psrun/psrun in the repository. BENCHMARK is
# any of: fib arrays strings records sieve (default: all). RUNS=n times each
# program n times and keeps the best. Exit status 1 when a program fails or
# the checksums disagree.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
psrun="$root/build/tools/psrun/psrun"
if (($# > 0)) && [[ $1 == */* || -x $1 ]]; then
  psrun=$1
  shift
fi
benchmarks=("$@")
((${#benchmarks[@]} > 0)) || benchmarks=(fib arrays strings records sieve)
runs=${RUNS:-1}
lua=${LUA:-lua5.4}
python=${PYTHON:-python3}
luajit=${LUAJIT:-luajit}

[[ -x $psrun ]] || { echo "psrun not found at $psrun: build the project first or pass its path" >&2; exit 2; }
command -v "$lua" >/dev/null || { echo "$lua not found (apt-get install lua5.4)" >&2; exit 2; }
command -v "$python" >/dev/null || { echo "$python not found (apt-get install python3)" >&2; exit 2; }
command -v "$luajit" >/dev/null || { echo "$luajit not found (apt-get install luajit)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the best wall time of $runs runs in seconds; the program's output
# goes to the file named first. Fails when the program fails.
best_time() {
  local out=$1 best="" t
  shift
  local TIMEFORMAT=%R
  for ((r = 0; r < runs; r++)); do
    t=$( { time "$@" >"$out" 2>&1; } 2>&1 ) || return 1
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

status=0
printf '%-9s %-22s %8s %8s %8s %8s %8s %9s %9s %9s\n' benchmark checksum psrun lua5.4 jit-off luajit python3 ours/Lua ours/JIToff ours/Py
for b in "${benchmarks[@]}"; do
  if [[ ! -f $here/$b.pas || ! -f $here/$b.lua || ! -f $here/$b.py ]]; then
    echo "$b: no such benchmark" >&2
    status=1
    continue
  fi
  tp=$(best_time "$work/$b.ps" "$psrun" "$here/$b.pas") || { echo "$b: psrun failed:" >&2; cat "$work/$b.ps" >&2; status=1; continue; }
  tl=$(best_time "$work/$b.lua" "$lua" "$here/$b.lua") || { echo "$b: lua failed:" >&2; cat "$work/$b.lua" >&2; status=1; continue; }
  ti=$(best_time "$work/$b.jio" "$luajit" -joff "$here/$b.lua") || { echo "$b: luajit -joff failed:" >&2; cat "$work/$b.jio" >&2; status=1; continue; }
  tj=$(best_time "$work/$b.jit" "$luajit" "$here/$b.lua") || { echo "$b: luajit failed:" >&2; cat "$work/$b.jit" >&2; status=1; continue; }
  ty=$(best_time "$work/$b.py" "$python" "$here/$b.py") || { echo "$b: python failed:" >&2; cat "$work/$b.py" >&2; status=1; continue; }
  sum=$(tr '\n' ' ' <"$work/$b.ps" | sed 's/ *$//')
  for other in lua jio jit py; do
    if [[ $sum != "$(tr '\n' ' ' <"$work/$b.$other" | sed 's/ *$//')" ]]; then
      echo "$b: checksums differ: psrun [$sum] $other [$(cat "$work/$b.$other")]" >&2
      sum="MISMATCH"
      status=1
    fi
  done
  printf '%-9s %-22s %7ss %7ss %7ss %7ss %7ss %9s %9s %9s\n' "$b" "$sum" "$tp" "$tl" "$ti" "$tj" "$ty" \
    "$(ratio "$tp" "$tl")" "$(ratio "$tp" "$ti")" "$(ratio "$tp" "$ty")"
done
exit $status
