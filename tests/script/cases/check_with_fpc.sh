#!/usr/bin/env bash
# Checks every golden case against Free Pascal in Delphi mode, the oracle the
# .out files were written with. Not part of CI (the golden tests compare with
# psrun only); run it after adding or changing a case:
#
#   tests/script/cases/check_with_fpc.sh [-v] [case.pas ...]
#
# Each case is compiled with a prelude unit (oracle/psprelude.pp) that binds
# Writeln(s) to standard output and supplies the engine's exception routines.
# The "uses" clause goes onto the case's first line so line numbers stay put;
# GetArrayLength and SetArrayLength become fpc's Length and SetLength.
#   compile_errors/*  fpc must refuse the program
#   runtime_errors/*  fpc (with -Cr) must stop with an error after printing
#                     every line of the .out before its "Runtime Error:" line
#   checks/*          like anything else, compiled with range checks (-Cr)
#   anything else     fpc's output must equal the .out
# README.md lists the cases where the dialect differs from Free Pascal:
#   "- `path.pas` [fpc: skip] ..."    not compiled here at all
#   "- `path.pas` [fpc: differs] ..." compiled and run; a difference is
#                                     expected and a match is reported as stale
set -uo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8  # fpc converts wide text through the locale

here=$(cd "$(dirname "$0")" && pwd)
verbose=0
if [[ ${1:-} == -v ]]; then
  verbose=1
  shift
fi
command -v fpc >/dev/null || { echo "fpc not found (apt-get install fp-compiler fp-units-fcl)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

note_of() { # prints skip, differs or nothing for a case path relative to $here
  grep -oE "^- \`$1\` \[fpc: (skip|differs)\]" "$here/README.md" 2>/dev/null |
    sed -E 's/.*\[fpc: (skip|differs)\]/\1/'
}

if (($# > 0)); then
  cases=()
  for c in "$@"; do cases+=("$(realpath --relative-to="$here" "$c")"); done
else
  mapfile -t cases < <(cd "$here" && find . -name '*.pas' -not -path './oracle/*' | sed 's|^\./||' | sort)
fi

fpc -Mdelphi -O- -v0 -FU"$work" "$here/oracle/psprelude.pp" >"$work/prelude.log" 2>&1 ||
  { cat "$work/prelude.log"; exit 2; }

pass=0 fail=0 skipped=0 differs=0
for rel in "${cases[@]}"; do
  src="$here/$rel"
  out="${src%.pas}.out"
  note=$(note_of "$rel")
  if [[ ! -f $out ]]; then
    fail=$((fail + 1)); echo "FAIL     $rel: no ${rel%.pas}.out beside it"; continue
  fi
  if [[ $note == skip ]]; then
    skipped=$((skipped + 1))
    ((verbose)) && echo "skip     $rel"
    continue
  fi
  name=$(basename "${rel%.pas}" | tr -c 'A-Za-z0-9_\n' '_')
  dir="$work/${rel%/*}"
  mkdir -p "$dir"
  prog="$dir/c_$name.pas"
  usesline="uses cwstring, SysUtils, Variants, psprelude;"
  # A case may start with "program X;"; the uses clause follows it on line 1.
  sed -E -e '1{/^[[:space:]]*program[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;/I! s/^/'"$usesline"' /}' \
         -e '1s/^([[:space:]]*program[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;)/\1 '"$usesline"'/I' \
         -e 's/\bGetArrayLength\b/Length/Ig' -e 's/\bSetArrayLength\b/SetLength/Ig' \
         "$src" >"$prog"
  flags=(-Mdelphi -O- -v0 -Fu"$work" -FU"$dir" -FE"$dir")
  # fpc refuses a constant outside its type's range only with range checks on (Delphi always).
  [[ $rel == runtime_errors/* || $rel == checks/* || $rel == compile_errors/* ]] && flags+=(-Cr)
  group=${rel%%/*}
  if ! fpc "${flags[@]}" "$prog" >"$dir/$name.log" 2>&1; then
    if [[ $group == compile_errors ]]; then
      pass=$((pass + 1)); ((verbose)) && echo "ok       $rel (refused: $(grep -m1 -E 'Error|Fatal' "$dir/$name.log"))"
    else
      fail=$((fail + 1)); echo "FAIL     $rel: fpc could not compile it"; sed 's/^/    /' "$dir/$name.log"
    fi
    continue
  fi
  if [[ $group == compile_errors ]]; then
    fail=$((fail + 1)); echo "FAIL     $rel: fpc compiled a program that must be refused"
    continue
  fi
  actual="$dir/$name.actual"
  (cd "$dir" && timeout 60 "./c_$name" >"$actual" 2>/dev/null </dev/null) 2>/dev/null
  rc=$?
  expected="$dir/$name.expected"
  if [[ $group == runtime_errors ]]; then
    n=$(grep -n -m1 '^Runtime Error: ' "$out" | cut -d: -f1)
    if [[ -z $n ]]; then
      fail=$((fail + 1)); echo "FAIL     $rel: the .out has no Runtime Error line"; continue
    fi
    head -n $((n - 1)) "$out" >"$expected"
    head -n $((n - 1)) "$actual" >"$actual.cut"
    mv "$actual.cut" "$actual"
    if ((rc == 0)); then
      fail=$((fail + 1)); echo "FAIL     $rel: fpc ran to the end without an error"; continue
    fi
  else
    cp "$out" "$expected"
    if ((rc != 0)); then
      fail=$((fail + 1)); echo "FAIL     $rel: fpc run exited with $rc"
      diff -u "$expected" "$actual" | sed 's/^/    /'; continue
    fi
  fi
  if cmp -s "$expected" "$actual"; then
    if [[ $note == differs ]]; then
      fail=$((fail + 1)); echo "STALE    $rel: README says it differs from fpc, but it matches"
    else
      pass=$((pass + 1)); ((verbose)) && echo "ok       $rel"
    fi
  elif [[ $note == differs ]]; then
    differs=$((differs + 1))
    echo "differs  $rel (expected, see README.md)"
    ((verbose)) && diff -u --label "$rel (dialect)" --label fpc "$expected" "$actual" | sed 's/^/    /'
  else
    fail=$((fail + 1)); echo "FAIL     $rel"
    diff -u --label "$rel (expected)" --label fpc "$expected" "$actual" | sed 's/^/    /'
  fi
done
echo "fpc oracle: $pass agree, $differs differ as noted, $skipped skipped, $fail failed"
((fail == 0))
