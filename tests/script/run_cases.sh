#!/usr/bin/env bash
# Runs every cases/**/*.pas through psrun and compares standard output with
# the .out beside it. Runtime-error lines lose their " bytecode pos:..."
# suffix before the comparison. Prints one line per failure and a summary.
set -uo pipefail
psrun=$(realpath "$1")
dir=$2
pass=0
fail=0
while IFS= read -r pas; do
  out="${pas%.pas}.out"
  [[ -f "$out" ]] || continue
  actual=$(cd "$(dirname "$pas")" && timeout 60 "$psrun" "$(basename "$pas")" 2>&1 | sed -E 's/ bytecode pos:[0-9]+:[0-9]+$//'; exit "${PIPESTATUS[0]}")
  rc=$?
  expected=$(cat "$out")
  group=$(basename "$(dirname "$pas")")
  want_fail=0
  [[ $group == runtime_errors || $group == compile_errors ]] && want_fail=1
  rel=${pas#$dir/}
  if [[ "$actual" == "$expected" ]] && { [[ $want_fail == 1 && $rc != 0 ]] || [[ $want_fail == 0 && $rc == 0 ]]; }; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    echo "FAIL ${pas#$dir/} (exit $rc)"
    if [[ -n "${VERBOSE:-}" ]]; then
      diff <(echo "$expected") <(echo "$actual") | head -20
    fi
  fi
done < <(find "$dir" -name '*.pas' -not -path '*/oracle/*' | sort)
echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
