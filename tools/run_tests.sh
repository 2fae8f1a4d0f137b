#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: the native
# suites, again under the address, undefined-behaviour and thread sanitizers,
# and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install_dependencies.sh

native_suite() {  # native_suite BUILD_DIR [CMAKE_OPTIONS...]
  local dir=$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs"
}

native_suite build
echo "=== package"
tools/check_package.sh build
# Every benchmark once, briefly: that they run, not how fast.
echo "=== benchmarks (smoke)"
tools/run_bench.sh --smoke build
native_suite build-asan -DVEX_SANITIZE=address,undefined
native_suite build-tsan -DVEX_SANITIZE=thread

echo "=== build-win32"
cmake -S . -B build-win32 -G Ninja --toolchain cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-win32
tests/wine/run_wine_checks.sh build-win32 build
echo "=== Windows zip"
tests/win/check_zip.sh build-win32
