#!/usr/bin/env bash
# Extracts one zip archive of many small files with our archive object and
# with bsdtar -x, in one run, each into an empty folder, and prints both
# times and their ratio (the goal: at most 2). The archive is made by our
# object from a generated tree; both read the same file.
#
#   bench/archive/bsdtar_compare.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# archive_bench target built; FILES defaults to 65536.
set -euo pipefail

build=${1:-build}
files=${2:-65536}
bench="$build/bench/archive/archive_bench"
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build archive_bench" >&2; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar is not installed (scripts/deps.sh installs libarchive-tools)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_bsdtar_compare.XXXXXX")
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
echo "packing ..."
"$bench" pack "$work/src" "$work/many.zip" >/dev/null
rm -rf "$work/src"
sync

mkdir "$work/ours" "$work/bsdtar"
ours=$("$bench" extract "$work/many.zip" "$work/ours")
start=$(date +%s.%N)
bsdtar -xf "$work/many.zip" -C "$work/bsdtar"
theirs=$(python3 -c "print($(date +%s.%N) - $start)")
count_ours=$(find "$work/ours" -type f | wc -l)
count_theirs=$(find "$work/bsdtar" -type f | wc -l)
[[ $count_ours == "$count_theirs" ]] || { echo "the two extracted $count_ours and $count_theirs files" >&2; exit 1; }
printf 'files        %d\n' "$count_ours"
printf 'ours         %.3f s\n' "$ours"
printf 'bsdtar -x    %.3f s\n' "$theirs"
printf 'ratio        %.2f\n' "$(python3 -c "print($ours / $theirs)")"
