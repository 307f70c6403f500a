#!/usr/bin/env bash
# Check: scripts/build.sh, copied into a tiny project laid out as this tree
# is (scripts/ beside CMakeLists.txt), builds with the parallel jobs JOBS
# gives and with every core without it; a build folder configured for its
# own clone is built as it is, and one copied from another clone, whose
# cache CMake refuses, is configured afresh for the copy and built, leaving
# the original clone's folder alone. The cmake calls are logged by a wrapper
# before the real cmake runs.
set -euo pipefail
build_sh=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/cv_build_sh.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; exit 1; }

real_cmake=$(command -v cmake)
mkdir -p "$work/path"
cat > "$work/path/cmake" <<WRAP
#!/usr/bin/env bash
printf '%s\n' "\$*" >> "$work/cmake.log"
exec "$real_cmake" "\$@"
WRAP
chmod +x "$work/path/cmake"
export PATH="$work/path:$PATH"
unset BUILD_DIR BUILD_TYPE JOBS

mkdir -p "$work/a/scripts"
cp "$build_sh" "$work/a/scripts/build.sh"
cat > "$work/a/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(tiny NONE)
add_custom_target(stamp ALL COMMAND ${CMAKE_COMMAND} -E touch built.stamp)
CMAKE

run() {  # clone, then the environment's assignments
  local clone=$1
  shift
  : > "$work/cmake.log"
  env "$@" "$work/$clone/scripts/build.sh" > "$work/out" 2>&1 || { cat "$work/out"; fail "build.sh failed in $clone"; }
}
cache_dir() { sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$work/$1/build/CMakeCache.txt"; }

# The first run configures; JOBS sets the jobs.
run a JOBS=3
grep -q -- "-S \. -B build" "$work/cmake.log" || fail "the first run did not configure: $(cat "$work/cmake.log")"
grep -qx -- "--build build -j 3" "$work/cmake.log" || fail "JOBS=3 was not passed on: $(cat "$work/cmake.log")"
[[ -f $work/a/build/built.stamp ]] || fail "nothing was built"

# Without JOBS, every core; the folder is not configured again.
run a
grep -qx -- "--build build -j $(nproc)" "$work/cmake.log" || fail "the default jobs: $(cat "$work/cmake.log")"
grep -q -- "-S" "$work/cmake.log" && fail "a folder of this clone was configured again"
grep -q "configuring it for this folder" "$work/out" && fail "a folder of this clone was taken for a copy"

# A copy of the clone with its build folder: configured afresh and built.
cp -a "$work/a" "$work/b"
rm "$work/b/build/built.stamp"
run b JOBS=2
grep -q "build was configured for $work/a; configuring it for this folder" "$work/out" ||
  fail "the copied folder was not named: $(cat "$work/out")"
[[ $(cache_dir b) == "$work/b/build" ]] || fail "the copy's cache names $(cache_dir b)"
[[ -f $work/b/build/built.stamp ]] || fail "the copy was not built"
[[ $(cache_dir a) == "$work/a/build" ]] || fail "the original's cache was changed"
echo ok
