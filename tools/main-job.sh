#!/usr/bin/env bash
# Installs, builds and runs the main job: a page image through the rendering
# plug-in to the spool output, on sample resources that the build generates.
#
# The halftone and microweave libraries are not part of this build yet: the
# plug-in loads the project's scripted stand-in libraries in their place, so
# the spool output shows the band and page calls that reached the microweave
# stage, not printable raster commands.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
if [ "${ZR_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-deps.sh; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"

OUT=$ROOT/samples-out
mkdir -p "$OUT"
STUBS=$ROOT/build/testkit/stublibs
build/bin/zr-make-samples "$OUT" "$STUBS/stub_htif.so" "$STUBS/stub_mwif.so" "$STUBS/stub_an.so"
build/out/zrhr-render --plugin build/out/ZRHR_RDQ9.so --ini "$OUT/sample.ini" \
  --image "$OUT/page.pnm" --out "$OUT/page.prn" --resolution 720 --print-modes
echo "--- spool output ($OUT/page.prn):"
cat "$OUT/page.prn"
echo
echo "Deliverables built in build/out:"
ls -1 build/out
