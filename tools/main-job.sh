#!/usr/bin/env bash
# Installs, builds and runs the main job: the sample page (or the PNG named as
# the first argument) through the rendering plug-in, on the sample printer
# model that the build writes into build/samples.
#
# The plug-in, the halftone library (libZRHR_HTQ9.so, on the model's engine
# halftone resource), the microweave library (libZRHR_MWQ9.so) and the ink
# library (libzran009.so) are the real ones. Every output type renders:
# spool type 3 writes one PNG per ink; spool type 2 prints the page's ink
# amounts per ink; spool types 0 and 1 write the command stream (without and
# with its command phases), 5 the level-3 page data, 6 and 7 the DTF and UV
# print files. Each is read back with the test kit's readers and compared
# with the planes (the level-3 data with the page's pixels), one verdict line
# each; the ink library's estimate from the counted dots is printed last.
# Then the older Q3 family renders its own kit (build/samples/q3) through its
# plug-in, halftone and microweave libraries, read back the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
if [ "${ZR_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-deps.sh; fi
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF "${LAUNCHER[@]}"
cmake --build build -j "${ZR_JOBS:-$(nproc)}"

IMAGE=${1:-$ROOT/build/samples/page.png}
status=0
build/out/zrhr-render --image "$IMAGE" --out-dir "$ROOT/samples-out" --spool-types 3,2,0,1,5,6,7 || status=$?
# The older Q3 family: its plug-in over its halftone and microweave libraries
# on the Q3 kit (no ink library, no level-3 writer), every output type it has.
echo
echo "Q3 family (ZRHR_RDQ3.so, libZRHR_HTQ3.so, libZRHR_MWQ3.so):"
build/out/zrhr-render --plugin "$ROOT/build/out/ZRHR_RDQ3.so" --ini "$ROOT/build/samples/q3/sample.ini" \
  --image "$IMAGE" --out-dir "$ROOT/samples-out-q3" --spool-types 3,2,0,1,6,7 || status=$?
echo
echo "Planes (one PNG per ink) and every output file (page.prn, page-T.prn for spool type T) are in $ROOT/samples-out"
echo "(the Q3 family's in $ROOT/samples-out-q3)."
echo "Deliverables built in build/out:"
ls -1 build/out
exit "$status"
