#!/usr/bin/env bash
# Check: the sections tool, and the product's folder loading it runs, reads
# section files only: a FIFO with no writer and one with a writer that never
# stops are each refused at once with their name (not waited on, not read
# into memory), a sparse file of 4 GiB is refused by its size without being
# read, and the other sections of the folder still load. Each run has a
# deadline and a memory cap, so a regression fails here instead of hanging
# the suite or taking the machine's memory.
set -euo pipefail
exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/cv_sections_files.XXXXXX")
writer=
cleanup() {
  if [ -n "$writer" ]; then kill "$writer" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs the tool on a folder; prints its exit code ("hung" past the deadline)
# and its peak memory in KiB; its errors go to $work/err.
run() {
  python3 - "$exe" "$1" "$work/err" <<'PY'
import resource, subprocess, sys
exe, folder, err = sys.argv[1:4]
def cap():
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
try:
    with open(err, "w") as e:
        rc = subprocess.run([exe, folder], stdout=subprocess.DEVNULL, stderr=e, timeout=120, preexec_fn=cap).returncode
except subprocess.TimeoutExpired:
    rc = "hung"
print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

# A run that must end at once with exit code 1, name the file with the
# reason, and keep its memory small.
expect_refused() {
  local folder=$1 name=$2 reason=$3
  read -r rc rss < <(run "$folder")
  [ "$rc" = 1 ] || { echo "$name: exit code $rc"; cat "$work/err"; exit 1; }
  grep -q "Section file $name was not loaded: .*$name.*$reason" "$work/err" ||
    { echo "$name: not refused with '$reason'"; cat "$work/err"; exit 1; }
  [ "$rss" -lt 262144 ] || { echo "$name: $rss KiB of memory"; exit 1; }
}

section() { printf '<?xml version="1.0" encoding="utf-8"?>\n<Corvanta SectionName="%s"/>\n' "$1"; }

mkdir -p "$work/idle"
mkfifo "$work/idle/Idle.cvsc"
section Daily > "$work/idle/Daily.cvsc"
expect_refused "$work/idle" Idle.cvsc "It is not a regular file"
out=$("$exe" "$work/idle" 2>/dev/null) || true
grep -q '^section Daily' <<<"$out" || { echo "the other section did not load"; exit 1; }

mkdir -p "$work/endless"
mkfifo "$work/endless/Endless.cvsc"
yes '<x>' > "$work/endless/Endless.cvsc" &
writer=$!
expect_refused "$work/endless" Endless.cvsc "It is not a regular file"

mkdir -p "$work/sparse"
truncate -s 4G "$work/sparse/Big.cvsc"
expect_refused "$work/sparse" Big.cvsc "larger than"
echo ok
