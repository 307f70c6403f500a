#!/usr/bin/env bash
# Configures (once) and builds the tree into build/. Shared by run.sh and test.sh.
#
# BUILD_DIR changes the build folder, BUILD_TYPE the build type, JOBS the
# parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
JOBS=${JOBS:-$(nproc)}
# A build folder copied from another clone (or moved) names that clone's
# folders in its cache, which CMake refuses; it is configured afresh here
# (the compiler cache keeps the rebuild short).
cache="$BUILD_DIR/CMakeCache.txt"
if [[ -f $cache ]]; then
  cached_build=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  cached_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if [[ $(realpath -m "$cached_build") != "$(realpath "$BUILD_DIR")" ||
        $(realpath -m "$cached_source") != "$(realpath .)" ]]; then
    echo "build.sh: $BUILD_DIR was configured for $cached_source; configuring it for this folder" >&2
    rm -rf "$cache" "$BUILD_DIR/CMakeFiles" "$BUILD_DIR/build.ninja"
  fi
fi
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
