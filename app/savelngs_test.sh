#!/usr/bin/env bash
# Check: "/SAVELNGS" in lower case as the third argument writes every plug-in
# translation file (English and each user-interface language) and exits 0
# without a display; a ".cvpm" file of another kind among the plug-ins is
# named on standard error and every translation file is still written, the
# same as without it, with exit code 0; with a plug-in file it cannot read it
# writes nothing and exits 1.
set -euo pipefail
exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/cv_savelngs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/product/Plugins" "$work/product/Languages"
cp "$exe" "$work/bin/CorvanDesigner"
printf '[Main]\nDir=%s\n' "$work/product" > "$work/bin/CorvanDesigner.ini"
printf '[Info]\nLanguage=German\n' > "$work/product/Languages/German.lng"

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$work/bin/CorvanDesigner" one two /savelngs
for f in English_Plugins.plg German_Plugins.plg; do
  grep -q "^Language=" "$work/product/Languages/$f" || { echo "missing $f"; exit 1; }
done
grep -q "^Language=German" "$work/product/Languages/German_Plugins.plg"

# The sample plug-ins, then once more beside a stray file: an actions-tree
# document under a plug-in file's name.
samples=$(cd "$(dirname "$0")/../samples/Product/Plugins" && pwd)
rm "$work/product/Languages/"*_Plugins.plg
cp "$samples/"* "$work/product/Plugins/"
env -u DISPLAY "$work/bin/CorvanDesigner" /SAVELNGS
mkdir "$work/expected"
mv "$work/product/Languages/"*_Plugins.plg "$work/expected/"
cp "$samples/AT.cvpma" "$work/product/Plugins/Stray.cvpm"
env -u DISPLAY "$work/bin/CorvanDesigner" /SAVELNGS 2>"$work/err" || { cat "$work/err"; echo "a stray file must not fail the run"; exit 1; }
grep -q "Stray.cvpm" "$work/err" || { echo "the stray file is not named"; exit 1; }
for f in English_Plugins.plg German_Plugins.plg; do
  cmp "$work/expected/$f" "$work/product/Languages/$f" || { echo "$f differs"; exit 1; }
done
rm "$work/product/Plugins/Stray.cvpm"

rm "$work/product/Languages/"*_Plugins.plg
printf 'not a plugin file' > "$work/product/Plugins/Broken.cvpm"
if env -u DISPLAY "$work/bin/CorvanDesigner" /SaveLngs 2>"$work/err"; then
  echo "a broken plug-in file must fail the run"; exit 1
fi
grep -q "Broken.cvpm" "$work/err"
if ls "$work/product/Languages/"*_Plugins.plg >/dev/null 2>&1; then echo "files written"; exit 1; fi
echo ok
