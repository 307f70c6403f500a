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
# any of: fib arrays strings records sieve (default: all). RUNS=n (default
# 5) runs the five programs n times in turn (psrun, lua5.4, luajit -joff,
# luajit, python3, then again), so a machine whose speed drifts moves all of
# a round alike; the table shows the median time of each and the median of
# the per-round ratios. Exit status 1 when a program fails or the checksums
# disagree.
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
runs=${RUNS:-5}
lua=${LUA:-lua5.4}
python=${PYTHON:-python3}
luajit=${LUAJIT:-luajit}

[[ -x $psrun ]] || { echo "psrun not found at $psrun: build the project first or pass its path" >&2; exit 2; }
command -v "$lua" >/dev/null || { echo "$lua not found (apt-get install lua5.4)" >&2; exit 2; }
command -v "$python" >/dev/null || { echo "$python not found (apt-get install python3)" >&2; exit 2; }
command -v "$luajit" >/dev/null || { echo "$luajit not found (apt-get install luajit)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the wall time of one run in seconds; the program's output goes to
# the file named first. Fails when the program fails.
one_time() {
  local out=$1
  shift
  local TIMEFORMAT=%R
  { time "$@" >"$out" 2>&1; } 2>&1
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Benchmark -> "size constant, larger size, work factor" for the growth.
declare -A scale=([fib]="32 35 4.2361" [arrays]="1000000 5000000 5" [records]="100000 500000 5"
                  [sieve]="5000000 25000000 5" [strings]="250000 1250000 5")
growth_rows=()

# The median time at the larger input over the median at the smaller (the
# first argument's runs), divided by the work factor.
growth() { awk -v big="$1" -v small="$2" -v f="$3" 'BEGIN { if (small > 0) printf "%.2f", big / small / f; else print "-" }'; }

# Says which program failed ($failed is "program:its output file") and
# with what output.
failure() {
  echo "$1: ${failed%%:*} failed:" >&2
  cat "${failed#*:}" >&2
  status=1
}

status=0
printf '%-9s %-22s %8s %8s %8s %8s %8s %9s %9s %9s\n' benchmark checksum psrun lua5.4 jit-off luajit python3 ours/Lua ours/JIToff ours/Py
for b in "${benchmarks[@]}"; do
  if [[ ! -f $here/$b.pas || ! -f $here/$b.lua || ! -f $here/$b.py ]]; then
    echo "$b: no such benchmark" >&2
    status=1
    continue
  fi
  tp="" tl="" ti="" tj="" ty="" rl="" ri="" ry="" failed=""
  for ((r = 0; r < runs; r++)); do
    a=$(one_time "$work/$b.ps" "$psrun" "$here/$b.pas") || { failed="psrun:$work/$b.ps"; break; }
    l=$(one_time "$work/$b.lua" "$lua" "$here/$b.lua") || { failed="lua:$work/$b.lua"; break; }
    i=$(one_time "$work/$b.jio" "$luajit" -joff "$here/$b.lua") || { failed="luajit -joff:$work/$b.jio"; break; }
    j=$(one_time "$work/$b.jit" "$luajit" "$here/$b.lua") || { failed="luajit:$work/$b.jit"; break; }
    y=$(one_time "$work/$b.py" "$python" "$here/$b.py") || { failed="python:$work/$b.py"; break; }
    tp+="$a"$'\n' tl+="$l"$'\n' ti+="$i"$'\n' tj+="$j"$'\n' ty+="$y"$'\n'
    rl+="$(ratio "$a" "$l")"$'\n' ri+="$(ratio "$a" "$i")"$'\n' ry+="$(ratio "$a" "$y")"$'\n'
  done
  if [[ -n $failed ]]; then
    failure "$b"
    continue
  fi
  sum=$(tr '\n' ' ' <"$work/$b.ps" | sed 's/ *$//')
  for other in lua jio jit py; do
    if [[ $sum != "$(tr '\n' ' ' <"$work/$b.$other" | sed 's/ *$//')" ]]; then
      echo "$b: checksums differ: psrun [$sum] $other [$(cat "$work/$b.$other")]" >&2
      sum="MISMATCH"
      status=1
    fi
  done
  printf '%-9s %-22s %7ss %7ss %7ss %7ss %7ss %9s %9s %9s\n' "$b" "$sum" \
    "$(median <<<"${tp%$'\n'}")" "$(median <<<"${tl%$'\n'}")" "$(median <<<"${ti%$'\n'}")" \
    "$(median <<<"${tj%$'\n'}")" "$(median <<<"${ty%$'\n'}")" \
    "$(median <<<"${rl%$'\n'}")" "$(median <<<"${ri%$'\n'}")" "$(median <<<"${ry%$'\n'}")"
  if [[ ${GROWTH:-1} != 0 ]]; then
    read -r from to factor <<<"${scale[$b]}"
    sed -E "s/\<$from\>/$to/" "$here/$b.pas" >"$work/$b.big.pas"
    sed -E "s/\<$from\>/$to/" "$here/$b.lua" >"$work/$b.big.lua"
    gp="" gi=""
    for ((r = 0; r < runs; r++)); do
      a=$(one_time "$work/$b.gps" "$psrun" "$work/$b.big.pas") || { failed="psrun:$work/$b.gps"; break; }
      i=$(one_time "$work/$b.gjio" "$luajit" -joff "$work/$b.big.lua") || { failed="luajit -joff:$work/$b.gjio"; break; }
      gp+="$a"$'\n' gi+="$i"$'\n'
    done
    if [[ -n $failed ]]; then
      failure "$b at the larger input"
      continue
    fi
    if [[ $(cat "$work/$b.gps") != "$(cat "$work/$b.gjio")" ]]; then
      echo "$b at the larger input: checksums differ: psrun [$(cat "$work/$b.gps")] jit-off [$(cat "$work/$b.gjio")]" >&2
      status=1
    fi
    growth_rows+=("$(printf '%-9s %9s %9s' "$b" "$(growth "$(median <<<"${gp%$'\n'}")" "$(median <<<"${tp%$'\n'}")" "$factor")" \
      "$(growth "$(median <<<"${gi%$'\n'}")" "$(median <<<"${ti%$'\n'}")" "$factor")")")
  fi
done
if ((${#growth_rows[@]} > 0)); then
  echo
  echo "growth: time at the larger input / time at the smaller / work factor (1.00 is linear)"
  printf '%-9s %9s %9s\n' benchmark psrun jit-off
  printf '%s\n' "${growth_rows[@]}"
fi
exit $status
