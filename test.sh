#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The exit code is the
# test result. Pass ctest options through, e.g. ./test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
cd build
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
