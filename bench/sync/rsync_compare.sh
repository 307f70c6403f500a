#!/usr/bin/env bash
# Synchronises one generated tree of small files with our TSyncComp and with
# rsync -a, in one run, into two empty destinations, then once more with
# nothing changed; prints both times and their ratio.
#
#   bench/sync/rsync_compare.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# sync_bench target built; FILES defaults to 100000.
set -euo pipefail

build=${1:-build}
files=${2:-100000}
bench="$build/bench/sync/sync_bench"
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build sync_bench" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_rsync_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating $files files ..."
python3 - "$work/src" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%d" % (i // 1000), "e%d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d.txt" % i), "w") as f:
        f.write("content of file %d\n" % i)
PY
sync

timed() {  # seconds taken by the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}

ours_first=$("$bench" "$work/src" "$work/ours/")
rsync_first=$(timed rsync -a "$work/src/" "$work/rsync/")
ours_again=$("$bench" "$work/src" "$work/ours")
rsync_again=$(timed rsync -a "$work/src/" "$work/rsync/")

diff -r "$work/ours" "$work/rsync" >/dev/null || { echo "the two copies differ" >&2; exit 1; }

printf '%-22s %10s %10s %8s\n' "$files files" "TSyncComp" "rsync -a" "ratio"
printf '%-22s %10.3f %10.3f %8.2f\n' "first run (copy all)" "$ours_first" "$rsync_first" \
  "$(python3 -c "print($ours_first / $rsync_first)")"
printf '%-22s %10.3f %10.3f %8.2f\n' "nothing changed" "$ours_again" "$rsync_again" \
  "$(python3 -c "print($ours_again / $rsync_again)")"
