#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the test suite, the same suite once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, and every fuzz target for a fixed number
# of runs. Set KVX_QUICK=1 to run only the plain test suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/ensure-deps.sh
export QT_QPA_PLATFORM=offscreen
# The compiler cache is shared by every checkout of the project on this machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
jobs=$(nproc)

echo "== Build and test"
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

if [[ "${KVX_QUICK:-0}" == 1 ]]; then exit 0; fi

echo "== Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
[[ -f build-asan/build.ninja ]] || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKVX_SANITIZE=ON -DKVX_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== Fuzz targets"
[[ -f build-fuzz/build.ninja ]] || cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DKVX_BUILD_FUZZ=ON -DKVX_BUILD_TESTS=OFF -DKVX_BUILD_BENCH=OFF -DKVX_BUILD_GUI=OFF
cmake --build build-fuzz -j "$jobs"
scripts/run-fuzzers.sh build-fuzz/bin/fuzz "${KVX_FUZZ_RUNS:-20000}"
