#!/usr/bin/env bash
# Extracts a zip archive of a real source tree with our archive object,
# with bsdtar -x and with unzip -q, in turn, each into an empty folder, and
# prints the median times, the ratios and the growth, in one run.
#
#   bench/archive/bsdtar_compare.sh [BUILD_DIR] [FILES] [ROUNDS]
#
# The tree is this repository's own files (those of at most 16 KiB, as
# the small files of a backup are), copied side by side, folders and all,
# until FILES files stand (default 65536); a quarter of that is extracted
# too, for the growth: the time at FILES over the time at FILES/4, divided
# by 4 (1.00 is linear). The archive is made by our object, deflated at
# level 1; all three read the same file. Ours includes its one sync of the
# disk per extraction, as a script's Extract does; the peers do not sync.
# Each round runs ours, bsdtar and unzip once (ROUNDS, default 3), so a
# machine whose speed drifts moves all alike; the machine is shared, so
# compare the medians of one run, not runs made at different times.
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# archive_bench target built.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
files=${2:-65536}
rounds=${3:-3}
bench="$build/bench/archive/archive_bench"
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build archive_bench" >&2; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar is not installed (scripts/deps.sh installs libarchive-tools)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "unzip is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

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
    local want=$((count - made))
    head -n "$want" "$work/list" >"$work/part"
    (cd "$root" && tar -cf - -T "$work/part") | (mkdir -p "$dest/c$copy" && cd "$dest/c$copy" && tar -xf -)
    made=$((made + $(wc -l <"$work/part")))
    copy=$((copy + 1))
  done
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Median seconds of ours, bsdtar and unzip at `count` files, printed as
# "ours bsdtar unzip".
measure() {
  local count=$1
  rm -rf "$work/src" "$work/many.zip"
  make_tree "$work/src" "$count"
  "$bench" pack "$work/src" "$work/many.zip" >/dev/null
  rm -rf "$work/src"
  sync -f "$work"
  local o=() b=() u=() t0
  for ((r = 0; r < rounds; r++)); do
    mkdir "$work/ours" "$work/bsdtar" "$work/unzip"
    o+=("$("$bench" extract "$work/many.zip" "$work/ours")")
    t0=$(now)
    bsdtar -xf "$work/many.zip" -C "$work/bsdtar"
    b+=("$(awk -v a="$(now)" -v b="$t0" 'BEGIN { print a - b }')")
    t0=$(now)
    unzip -q "$work/many.zip" -d "$work/unzip"
    u+=("$(awk -v a="$(now)" -v b="$t0" 'BEGIN { print a - b }')")
    local n_ours n_bsdtar n_unzip
    n_ours=$(find "$work/ours" -type f | wc -l)
    n_bsdtar=$(find "$work/bsdtar" -type f | wc -l)
    n_unzip=$(find "$work/unzip" -type f | wc -l)
    if [[ $n_ours != "$count" || $n_bsdtar != "$count" || $n_unzip != "$count" ]]; then
      echo "extracted $n_ours, $n_bsdtar and $n_unzip files of $count" >&2
      exit 1
    fi
    if ((r == 0)) && ! diff -r -q "$work/ours" "$work/bsdtar" >/dev/null; then
      echo "ours and bsdtar extracted different trees" >&2
      exit 1
    fi
    rm -rf "$work/ours" "$work/bsdtar" "$work/unzip"
  done
  echo "$(printf '%s\n' "${o[@]}" | median) $(printf '%s\n' "${b[@]}" | median) $(printf '%s\n' "${u[@]}" | median)"
}

small=$((files / 4))
printf '%8s %9s %9s %9s %9s %9s\n' files 'ours s' 'bsdtar s' 'unzip s' 'x bsdtar' 'x unzip'
read -r os bs us < <(measure "$small")
printf '%8d %9.3f %9.3f %9.3f %9s %9s\n' "$small" "$os" "$bs" "$us" "$(div "$os" "$bs")" "$(div "$os" "$us")"
read -r ol bl ul < <(measure "$files")
printf '%8d %9.3f %9.3f %9.3f %9s %9s\n' "$files" "$ol" "$bl" "$ul" "$(div "$ol" "$bl")" "$(div "$ol" "$ul")"
printf 'growth %d -> %d files (4 x), over 4: ours %s, bsdtar %s, unzip %s\n' "$small" "$files" \
  "$(awk -v a="$ol" -v b="$os" 'BEGIN { printf "%.2f", a / b / 4 }')" \
  "$(awk -v a="$bl" -v b="$bs" 'BEGIN { printf "%.2f", a / b / 4 }')" \
  "$(awk -v a="$ul" -v b="$us" 'BEGIN { printf "%.2f", a / b / 4 }')"
