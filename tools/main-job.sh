#!/usr/bin/env bash
# Installs, builds and runs the main job: the sample page (or the PNG named as
# the first argument) through the rendering plug-in, on the sample printer
# model that the build writes into build/samples.
#
# The plug-in and the microweave library are the real ones. The sample model
# does not yet carry the halftone library's engine resources and print-mode
# values, so it names the testkit's stand-in halftone library, told here to
# hand over a plain 4 x 4 ordered dither of the page (not the product's
# halftoning). The command stream is read back and its dots compared with
# those planes.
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
WIDTH=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print(struct.unpack('>I', d[16:20])[0])" "$IMAGE" 2>/dev/null || echo 720)
# The stand-in halftone library: lines of the page's width, ordered dither.
export ZR_STUB_SCRIPT="HTIF.line_bytes=$(( (WIDTH + 7) / 8 ));HTIF.dither=1"
build/out/zrhr-render --image "$IMAGE" --out-dir "$ROOT/samples-out" --spool-types 3,0
echo
echo "Planes (one PNG per ink) and the command stream are in $ROOT/samples-out."
echo "Deliverables built in build/out:"
ls -1 build/out
