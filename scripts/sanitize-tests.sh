#!/usr/bin/env bash
# The script engine's and the file readers' tests again, in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Uses every
# core the machine has.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# The modules that read outside bytes (ini, streams, form stream, binary
# XML, section files, compiled images) and the script engine.
asan_tests=(test_rtl test_classes test_forall test_engine test_script)
if [[ ! -f build-asan/build.ninja ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_SANITIZE=ON
fi
cmake --build build-asan -j "$(nproc)" --target "${asan_tests[@]}" psrun
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
for t in "${asan_tests[@]}"; do
  exe=$(find build-asan/tests -type f -name "$t" -perm -u+x | head -n 1)
  echo "== $t (sanitizers)"
  (cd "$(dirname "$exe")" && timeout 1200 "./$t" --gtest_brief=1)
done
echo "== script golden cases (sanitizers, leak detection on)"
ASAN_OPTIONS=detect_leaks=1 tests/script/run_cases.sh build-asan/tools/psrun/psrun tests/script/cases
