#!/usr/bin/env bash
# Our archive object against the command-line archivers, all as whole
# processes on the same files, in one run:
#
#   extract .zip   psrun (a script calling TZipper.Extract)  vs  bsdtar -x, unzip -q
#   extract .tgz   psrun (TZipper.Extract)                   vs  tar -xzf
#   create .tgz    psrun (TZipper.AddFiles, Save)            vs  tar -czf
#   create .zip    psrun (TZipper.AddFiles, Save)            vs  zip -r
#
#   bench/archive/bsdtar_compare.sh [BUILD_DIR] [FILES] [ROUNDS] [LEVEL]
#
# The tree is this repository's own files (those of at most 16 KiB, as the
# small files of a backup are), copied side by side, folders and all, until
# FILES files stand (default 65536); a fifth of that is measured too, for the
# growth: the time at FILES over the time at FILES/5, divided by 5 (1.00 is
# linear). The archives extracted are made by zip -r and tar -czf. LEVEL is
# the script's CompressionLevel (1..4, default 3), the peers create at the
# same deflate level (3 is deflate 6, the default of gzip and zip). Each
# contest takes ROUNDS rounds (default 3), every program once a round, the
# order turning each round; the times are medians, taken as bench/lib
# describes (a sync before each run, outside its time).
#
# psrun is built without -DCV_BUILD_BENCH (BUILD_DIR/tools/psrun/psrun).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/compare.sh"
build=${1:-$root/build}
files=${2:-65536}
rounds=${3:-3}
level=${4:-3}
psrun="$build/tools/psrun/psrun"
[[ -x $psrun ]] || { echo "no $psrun: build the psrun target" >&2; exit 1; }
for tool in bsdtar unzip zip tar gzip; do
  command -v $tool >/dev/null || { echo "$tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
done
case $level in 1) deflate=1 ;; 2) deflate=3 ;; 3) deflate=6 ;; 4) deflate=9 ;; *) echo "LEVEL is 1..4" >&2; exit 1 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_bsdtar_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The repository's files of at most 16 KiB, as paths relative to $root.
(cd "$root" && git ls-files -z | xargs -0 stat -c '%s %n' | awk '$1 <= 16384 { sub(/^[0-9]+ /, ""); print }') \
  >"$work/list"
[[ -s $work/list ]] || { echo "no files listed in $root" >&2; exit 1; }

# Copies of the tree in c0/, c1/, ... until `count` files stand in $1.
make_tree() {
  local dest=$1 count=$2 copy=0 made=0
  mkdir -p "$dest"
  while ((made < count)); do
    head -n "$((count - made))" "$work/list" >"$work/part"
    (cd "$root" && tar -cf - -T "$work/part") | (mkdir -p "$dest/c$copy" && cd "$dest/c$copy" && tar -xf -)
    made=$((made + $(wc -l <"$work/part")))
    copy=$((copy + 1))
  done
}

# The task scripts psrun runs, one per contest.
script() {
  local name=$1 body=$2
  printf 'var Z: TZipper;\nbegin\n  Z := TZipper.Create;\n%s\n  Z.Free;\nend.\n' "$body" >"$work/$name.pas"
}
script xzip "  Z.Filename := '$work/in.zip';
  Z.Extract('$work/out', nil);"
script xtgz "  Z.Filename := '$work/in.tgz';
  Z.Extract('$work/out', nil);"
for kind in tgz zip; do
  script c$kind "  Z.Filename := '$work/out.$kind';
  Z.BaseDir := '$work/src';
  Z.CompressionLevel := $level;
  Z.AddFiles('*', \$3F);
  Z.Save;"
done

contest=
count=
prepare() { rm -rf "$work/out" "$work/out.tgz" "$work/out.zip"; }
run() {
  case $contest/$1 in
    x*/ours | c*/ours) "$psrun" "$work/$contest.pas" ;;
    xzip/bsdtar) mkdir "$work/out" && bsdtar -xf "$work/in.zip" -C "$work/out" ;;
    xzip/unzip) unzip -q "$work/in.zip" -d "$work/out" ;;
    xtgz/tar) mkdir "$work/out" && tar -xzf "$work/in.tgz" -C "$work/out" ;;
    ctgz/tar) tar -I "gzip -$deflate" -cf "$work/out.tgz" -C "$work/src" . ;;
    czip/zip) (cd "$work/src" && zip -q -r -"$deflate" "$work/out.zip" .) ;;
  esac
}
# Every program did the whole work: all files extracted, or all in the archive.
check() {
  local n
  case $contest in
    x*) n=$(find "$work/out" -type f | wc -l) ;;
    ctgz) n=$(tar -tzvf "$work/out.tgz" | grep -c '^-') ;;
    czip) n=$(unzip -Z1 "$work/out.zip" | grep -vc '/$') ;;
  esac
  [[ $n == "$count" ]] || { echo "$contest: $1 handled $n files of $count" >&2; exit 1; }
}

# Medians at `count` files, as "contest name seconds" lines.
measure() {
  count=$1
  rm -rf "$work/src" "$work/in.zip" "$work/in.tgz"
  make_tree "$work/src" "$count"
  (cd "$work/src" && zip -q -r "$work/in.zip" .)
  tar -czf "$work/in.tgz" -C "$work/src" .
  local c
  for c in "xzip ours bsdtar unzip" "xtgz ours tar" "ctgz ours tar" "czip ours zip"; do
    set -- $c
    contest=$1
    shift
    cmp_rounds "$rounds" prepare run check "$@"
    for name in "$@"; do echo "$contest $name ${CMP_MEDIAN[$name]}"; done
  done
}

small=$((files / 5))
cmp_two_sizes "$files"

echo "psrun running a TZipper script against the archivers, whole processes, median of $rounds interleaved rounds"
echo "create at CompressionLevel $level (deflate $deflate for the peers); extract archives made by zip -r and tar -czf"
cmp_loads
printf '%-14s %-10s %9s %9s %9s %9s %9s\n' work peer "ours s" "peer s" "x peer" "at $small" "growth"
row() {
  local what=$1 key=$2 peer=$3 label=$4
  local o=${CMP_LARGE[$key/ours]} p=${CMP_LARGE[$key/$peer]}
  printf '%-14s %-10s %9.3f %9.3f %9s %9s %9s\n' "$what" "$label" "$o" "$p" "$(cmp_div "$o" "$p")" \
    "$(cmp_div "${CMP_SMALL[$key/ours]}" "${CMP_SMALL[$key/$peer]}")" \
    "$(cmp_growth "$o" "${CMP_SMALL[$key/ours]}" 5)/$(cmp_growth "$p" "${CMP_SMALL[$key/$peer]}" 5)"
}
echo "($files files; 'at $small' is the ratio at a fifth of them; growth over 5 x the files, ours/peer, 1.00 is linear)"
row "extract .zip" xzip bsdtar "bsdtar -x"
row "extract .zip" xzip unzip "unzip -q"
row "extract .tgz" xtgz tar "tar -xzf"
row "create .tgz" ctgz tar "tar -czf"
row "create .zip" czip zip "zip -r"
