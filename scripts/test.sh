#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
#   scripts/test.sh             optimised build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DZENKO_SANITIZE=ON)
  # The Vulkan driver allocates and frees device memory in host blocks; with
  # the default 256 MB quarantine of freed memory an upscaler test grows to
  # gigabytes and tests running side by side are killed for want of memory.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
fi

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# Tests run side by side: OpenMP threads that spin while waiting would take
# the cores from each other.
export OMP_WAIT_POLICY=passive
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
