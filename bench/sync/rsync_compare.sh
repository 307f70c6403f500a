#!/usr/bin/env bash
# Local synchronisation as whole processes: psrun running a task script whose
# TSyncComp copies a tree of small files against rsync -a doing the same, on
# the same tree, in one run:
#
#   first run        an empty destination, every file copied
#   nothing changed  the same again onto the full destination
#
#   bench/sync/rsync_compare.sh [BUILD_DIR] [FILES] [ROUNDS]
#
# FILES defaults to 100000, ROUNDS to 3; a fifth of FILES is measured too,
# for the growth (the time at FILES over the time at FILES/5, divided by 5:
# 1.00 is linear). Each row takes ROUNDS rounds, both programs once a round,
# the order alternating; the times are medians, taken as bench/lib describes
# (a sync before each run, outside its time). psrun is built without
# -DCV_BUILD_BENCH (BUILD_DIR/tools/psrun/psrun).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/compare.sh"
build=${1:-$root/build}
files=${2:-100000}
rounds=${3:-3}
psrun="$build/tools/psrun/psrun"
[[ -x $psrun ]] || { echo "no $psrun: build the psrun target" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_rsync_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/sync.pas" <<PAS
var Y: TSyncComp;
begin
  Y := TSyncComp.Create;
  Y.SourceDir := '$work/src';
  Y.DestDir := '$work/ours/';
  Y.CreateDestDir := True;
  if not Y.StartSync then RaiseException(erCustomError, Y.ErrorDescription);
  Y.Free;
end.
PAS

# `count` small files in folders of 100, two levels deep.
make_tree() {
  rm -rf "$work/src"
  python3 - "$work/src" "$1" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%d" % (i // 1000), "e%d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d.txt" % i), "w") as f:
        f.write("content of file %d\n" % i)
PY
}

fresh=1
prepare() { ((fresh == 0)) || rm -rf "${work:?}/$1"; }
run() {
  case $1 in
    ours) "$psrun" "$work/sync.pas" ;;
    rsync) rsync -a "$work/src/" "$work/rsync/" ;;
  esac
}
check() { :; }

# Medians at `count` files, as "row name seconds" lines.
measure() {
  make_tree "$1"
  fresh=1
  cmp_rounds "$rounds" prepare run check ours rsync
  echo "first ours ${CMP_MEDIAN[ours]}"
  echo "first rsync ${CMP_MEDIAN[rsync]}"
  diff -r "$work/ours" "$work/rsync" >/dev/null || { echo "the two copies differ" >&2; exit 1; }
  fresh=0
  cmp_rounds "$rounds" prepare run check ours rsync
  echo "again ours ${CMP_MEDIAN[ours]}"
  echo "again rsync ${CMP_MEDIAN[rsync]}"
  rm -rf "$work/ours" "$work/rsync"
}

small=$((files / 5))
cmp_two_sizes "$files"

echo "psrun running a TSyncComp script against rsync -a, whole processes, median of $rounds interleaved rounds"
cmp_loads
printf '%-17s %9s %9s %9s %9s %11s\n' "$files files" "ours s" "rsync s" "x rsync" "at $small" "growth o/r"
for w in first again; do
  o=${CMP_LARGE[$w/ours]} p=${CMP_LARGE[$w/rsync]}
  printf '%-17s %9.3f %9.3f %9s %9s %11s\n' "$([[ $w == first ]] && echo "first run" || echo "nothing changed")" \
    "$o" "$p" "$(cmp_div "$o" "$p")" "$(cmp_div "${CMP_SMALL[$w/ours]}" "${CMP_SMALL[$w/rsync]}")" \
    "$(cmp_growth "$o" "${CMP_SMALL[$w/ours]}" 5)/$(cmp_growth "$p" "${CMP_SMALL[$w/rsync]}" 5)"
done
