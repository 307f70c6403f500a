#!/usr/bin/env bash
# Every libFuzzer target of bench/fuzz for a short fixed time each (CI's
# share of fuzzing; long runs are by hand, see bench/fuzz/README.md), in a
# clang build of its own. A finding (crash, leak, time-out, sanitizer
# report) fails the run and leaves its input in the artifact folder.
#
#   scripts/fuzz-ci.sh            build-fuzz-ci/, 20 s per target
#
# BUILD_DIR changes the build folder, CV_FUZZ_SECONDS the time per target,
# JOBS the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=${BUILD_DIR:-build-fuzz-ci}
seconds=${CV_FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc)}
targets=(binary_xml_fuzz xml_text_fuzz script_compile_fuzz script_image_fuzz
         archive_zip_fuzz archive_tar_fuzz mime_fuzz http_response_fuzz)

if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCV_BUILD_FUZZ=ON
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" binary_xml_seeds script_image_seeds

corpus=$build/corpus
artifacts=$build/findings/
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target"
done
"$build/bench/fuzz/binary_xml_seeds" "$corpus/binary_xml_fuzz" >/dev/null
cp "$corpus/binary_xml_fuzz"/seed_text.xml "$corpus/xml_text_fuzz/" 2>/dev/null || true
"$build/bench/fuzz/script_image_seeds" "$corpus/script_image_fuzz" >/dev/null
# Case files of the same name live in different folders: the path names the copy.
find tests/script/cases -name '*.pas' -size -8k -exec sh -c \
  'for f; do cp "$f" "$0/$(printf %s "$f" | tr / _)"; done' "$corpus/script_compile_fuzz" {} +
cp bench/fuzz/seeds/archive_zip/* "$corpus/archive_zip_fuzz/"
cp bench/fuzz/seeds/archive_tar/* "$corpus/archive_tar_fuzz/"
cp bench/fuzz/seeds/mime/* "$corpus/mime_fuzz/"
cp bench/fuzz/seeds/http_response/* "$corpus/http_response_fuzz/"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
failed=()
for target in "${targets[@]}"; do
  echo "fuzzing $target for $seconds s"
  if ! "$build/bench/fuzz/$target" "$corpus/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -max_len=65536 -artifact_prefix="$artifacts$target-" -print_final_stats=1 >"$build/$target.log" 2>&1; then
    tail -40 "$build/$target.log"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz findings in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
