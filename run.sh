#!/usr/bin/env bash
# Installs what is missing, builds, and starts the designer. On the first
# start (no settings file beside the program yet) the designer opens a copy
# of the sample product folder, so there is something real to look at; the
# samples in the repository stay untouched.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
if [ ! -e build/app/CorvanDesigner.ini ]; then
  if [ ! -e build/SampleProduct ]; then cp -r samples/Product build/SampleProduct; fi
  printf '[Main]\r\nDir=%s\r\n' "$PWD/build/SampleProduct" > build/app/CorvanDesigner.ini
fi
exec build/app/CorvanDesigner "$@"
