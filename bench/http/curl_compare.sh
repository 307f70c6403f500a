#!/usr/bin/env bash
# Downloads one body from a loopback server into a file with the one-call
# HTTP download and with curl, in turn, RUNS times each, for two body
# sizes, and prints the median times, their ratio (the goal: at most 1.5)
# and our peak memory at both sizes (the goal: the same at both).
#
#   bench/http/curl_compare.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# http_bench target built; MEGABYTES defaults to 500, RUNS to 5.
set -euo pipefail

build=${1:-build}
mb=${2:-500}
runs=${3:-5}
bench="$build/bench/http/http_bench"
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build http_bench" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
  local bytes=$1 port server ours=() curls=() rss=0
  coproc SERVER { exec "$bench" serve "$bytes"; }
  server=$SERVER_PID
  read -r port <&"${SERVER[0]}"
  local url="http://127.0.0.1:$port/"
  for ((i = 0; i < runs; i++)); do
    read -r t r size < <("$bench" get "$url" "$work/ours.bin")
    [[ $size == "$bytes" ]] || { echo "short download: $size of $bytes" >&2; kill "$server"; exit 1; }
    ours+=("$t")
    ((r > rss)) && rss=$r
    local s e
    s=$(date +%s.%N)
    curl -s -o "$work/curl.bin" "$url"
    e=$(date +%s.%N)
    curls+=("$(echo "$e - $s" | bc -l)")
  done
  kill "$server"
  wait "$server" 2>/dev/null || true
  local mo mc
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mc=$(printf '%s\n' "${curls[@]}" | median)
  printf '%6d MB  ours %.3f s  curl %.3f s  ratio %.2f  our peak memory %d MiB\n' \
    "$((bytes / 1048576))" "$mo" "$mc" "$(echo "$mo / $mc" | bc -l)" "$((rss / 1024))"
}

measure $((mb / 5 * 1048576))
measure $((mb * 1048576))
