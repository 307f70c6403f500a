#!/usr/bin/env bash
# The one-call HTTP download into a file as a whole process, psrun running a
# task script that calls HttpGetBinary into a TFileStream, against curl -o,
# from the same loopback server, for two body sizes (MEGABYTES/5 and
# MEGABYTES), in one run; prints the median times, their ratio, the growth
# and both programs' peak memory (the goal for ours: the same at both sizes).
#
#   bench/http/curl_compare.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# http_bench target (the server) and psrun built; MEGABYTES defaults to 500,
# RUNS to 5. Both programs run once a round, the order alternating; the
# times are medians, taken as bench/lib describes, each program started
# under /usr/bin/time for its peak memory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/compare.sh"
build=${1:-$root/build}
mb=${2:-500}
runs=${3:-5}
bench="$build/bench/http/http_bench"
psrun="$build/tools/psrun/psrun"
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build http_bench" >&2; exit 1; }
[[ -x $psrun ]] || { echo "no $psrun: build the psrun target" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (scripts/deps.sh installs time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_curl_compare.XXXXXX")
server=
trap '[[ -z $server ]] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

url=
bytes=
prepare() { rm -f "$work/$1.bin"; }
run() {
  case $1 in
    ours) /usr/bin/time -f %M -o "$work/ours.mem" "$psrun" "$work/get.pas" ;;
    curl) /usr/bin/time -f %M -o "$work/curl.mem" curl -s -o "$work/curl.bin" "$url" ;;
  esac
}
declare -A peak
check() {
  local size mem
  size=$(stat -c %s "$work/$1.bin")
  [[ $size == "$bytes" ]] || { echo "$1: short download, $size of $bytes bytes" >&2; exit 1; }
  mem=$(tail -n 1 "$work/$1.mem")
  ((mem > ${peak[$1]:-0})) && peak[$1]=$mem
  return 0
}

# Median seconds of ours and curl for a body of `bytes` bytes.
measure() {
  bytes=$1
  coproc SERVER { exec "$bench" serve "$bytes"; }
  server=$SERVER_PID
  local port
  read -r port <&"${SERVER[0]}"
  url="http://127.0.0.1:$port/"
  cat >"$work/get.pas" <<PAS
var F: TFileStream;
begin
  F := TFileStream.Create('$work/ours.bin', fmCreate);
  try
    if not HttpGetBinary('$url', F) then RaiseException(erCustomError, 'the download failed');
  finally
    F.Free;
  end;
end.
PAS
  peak=()
  cmp_rounds "$runs" prepare run check ours curl
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}

echo "psrun running HttpGetBinary into a file against curl -o, whole processes, median of $runs interleaved rounds"
cmp_load
declare -A first
for size in $((mb / 5)) "$mb"; do
  measure $((size * 1048576))
  o=${CMP_MEDIAN[ours]} c=${CMP_MEDIAN[curl]}
  growth=
  [[ -z ${first[ours]:-} ]] || growth="  growth $(cmp_growth "$o" "${first[ours]}" 5)/$(cmp_growth "$c" "${first[curl]}" 5) (ours/curl, 1.00 linear)"
  first[ours]=$o first[curl]=$c
  printf '%6d MB  ours %.3f s  curl %.3f s  ratio %s  peak memory ours %d MiB, curl %d MiB%s\n' \
    "$size" "$o" "$c" "$(cmp_div "$o" "$c")" "$((peak[ours] / 1024))" "$((peak[curl] / 1024))" "$growth"
done
echo "after: $(cmp_load)"
