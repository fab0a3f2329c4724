#!/usr/bin/env bash
# Installs, builds and runs every test: the sanitizer suites (AddressSanitizer +
# UndefinedBehaviorSanitizer), the threaded suites under ThreadSanitizer, and a
# short run of every libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

if [ "${ZR_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-deps.sh; fi

# Rebuilds of the three trees reuse earlier compilations where ccache exists;
# paths are taken relative to the checkout, so any clone of it hits the cache.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZR_SANITIZE=address,undefined -DZR_BUILD_BENCH=ON "${LAUNCHER[@]}"
cmake --build build-asan -j "$JOBS"
# intercept_tls_get_addr=0: gcc 12's sanitizer runtime can take a dynamic TLS
# block of a loaded library for an old glibc's header and read past it while
# the leak check stops the world at exit ("Tracer caught signal 11"), which
# fails a clean run now and then. Leaks are still checked.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
( cd build-asan && ctest --output-on-failure -j "$JOBS" --timeout 600 )

echo "== ThreadSanitizer build (threaded suites)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZR_SANITIZE=thread -DZR_BUILD_BENCH=OFF "${LAUNCHER[@]}"
cmake --build build-tsan -j "$JOBS" --target zr_all_tests
( cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j "$JOBS" -L threaded --no-tests=ignore --timeout 600 )

echo "== libFuzzer targets, ${FUZZ_SECONDS}s each"
if [ -f /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ] || \
   ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZR_BUILD_FUZZ=ON -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF "${LAUNCHER[@]}"
  cmake --build build-fuzz -j "$JOBS" --target fuzzers
  bash tools/run-fuzzers.sh build-fuzz/fuzzers "$FUZZ_SECONDS"
else
  echo "clang's fuzzer runtime is not installed; fuzz targets skipped"
fi
