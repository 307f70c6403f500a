#!/usr/bin/env bash
# The tests of the code that meets outside bytes again, in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/): the file
# readers, the script engine, and the script library and its import units
# (archives, MIME, the network clients, serial ports). Only those test
# programs are built, so the run stays within CI's budget; the script
# engine's unit tests run a second time with leak detection on.
#
#   scripts/sanitize-tests.sh          rtl, forall, script, scriptlib and
#                                      scriptimport (what CI runs)
#   scripts/sanitize-tests.sh --all    also classes, engine and the script
#                                      golden cases (builds most of the tree)
#
# BUILD_DIR changes the build folder; JOBS the parallel jobs (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
# The modules that read outside bytes (ini, streams, binary XML, section
# files, compiled images, archives, mail, network peers) and the script
# engine. Each module's tests carry its name as a label.
modules=(rtl forall script scriptlib scriptimport)
# The golden cases need psrun, which links the whole tree.
skip='^script_golden_cases'
extra=()
if [[ ${1:-} == --all ]]; then
  modules+=(classes engine)
  extra=(psrun)
  skip='^$'
fi
targets=("${modules[@]/#/test_}" "${extra[@]}")

# -O1 with line tables: about half the compile time of -O2 -g under the
# sanitizers, and stack traces still name file and line.
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DCV_SANITIZE=ON
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Leaks are looked for only where the tests ask for it (ctest sets it for the
# leak runs); abort_on_error makes a finding fail its test.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
# The other modules' programs are not built here: ctest stands each in with
# a <program>_NOT_BUILT test, which is not one of ours.
labels="^($(IFS='|'; echo "${modules[*]}"))\$"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" -L "$labels" -E "$skip|_NOT_BUILT\$" \
  --no-tests=error
