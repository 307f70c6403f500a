# Sourced by the whole-process comparisons under bench/: one clock for our
# program and its peers, rounds that take them in turn, medians, ratios and
# the machine's load. Every program is timed the same way: started from
# this shell as a process of its own, from before its start to after its
# end, after a sync (outside the timing) so no run pays for the unwritten
# data of the one before.

export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in awk

# Seconds the command takes as a whole process; its output is discarded.
cmp_time() {
  sync
  local t0=$EPOCHREALTIME
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

cmp_median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cmp_div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# The growth from one size to `times` times it: 1.00 is linear.
cmp_growth() { awk -v big="$1" -v small="$2" -v k="$3" 'BEGIN { printf "%.2f", (small > 0 ? big / small / k : 0) }'; }
cmp_load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"; }

# Runs ROUNDS rounds of every contestant once; the order turns by one each
# round, so none always runs first or right after the same other. Around
# each timed "RUN NAME": "PREPARE NAME" before and "CHECK NAME" after, both
# untimed. The medians land in CMP_MEDIAN[NAME].
declare -A CMP_MEDIAN
cmp_rounds() {
  local rounds=$1 prepare=$2 run=$3 check=$4
  shift 4
  local names=("$@") n=$# r i name t
  local -A times=()
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      name=${names[(i + r) % n]}
      "$prepare" "$name"
      t=$(cmp_time "$run" "$name") || exit 1
      times[$name]+="$t "
      "$check" "$name"
    done
  done
  for name in "${names[@]}"; do
    # shellcheck disable=SC2086  # the times are words
    CMP_MEDIAN[$name]=$(printf '%s\n' ${times[$name]} | cmp_median)
  done
}

# Runs the script's `measure COUNT`, which prints "ROW NAME SECONDS" lines,
# at a fifth of COUNT and at COUNT, for the growth: the seconds land in
# CMP_SMALL[ROW/NAME] and CMP_LARGE[ROW/NAME]. cmp_loads then tells the
# load before and after.
declare -A CMP_SMALL CMP_LARGE
cmp_two_sizes() {
  local count=$1 row name seconds
  CMP_LOAD_BEFORE=$(cmp_load)
  while read -r row name seconds; do CMP_SMALL[$row/$name]=$seconds; done < <(measure $((count / 5)))
  while read -r row name seconds; do CMP_LARGE[$row/$name]=$seconds; done < <(measure "$count")
}
cmp_loads() { echo "before: $CMP_LOAD_BEFORE; after: $(cmp_load) (a shared machine: compare the medians of one run)"; }
