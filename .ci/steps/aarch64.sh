#!/usr/bin/env bash
# An aarch64 build (Debian's cross compiler, warnings fatal) whose programs
# run under qemu-aarch64: pelmor's end-to-end cases must give the same bytes
# as on x86-64, with the portable vectors instead of AVX2.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-aarch64
cmake -S . -B "$build" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DPELMOR_WERROR=ON -DBUILD_TESTING=OFF \
  -DPELMOR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmor
bash .ci/e2e_through.sh "$build/pelmor" qemu-aarch64 -L /usr/aarch64-linux-gnu
