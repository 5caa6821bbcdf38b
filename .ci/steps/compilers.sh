#!/usr/bin/env bash
# The whole build and test suite with clang as well (gcc is the main job's
# compiler), warnings fatal: the same bytes from both compilers. The suite
# runs on two CPUs (taskset -c 0,1), as on the smallest machine the project
# runs on, so that no test can depend on the count of CPUs it finds. The
# browser's layout of the drawings (label browser) runs in the main job
# alone: the drawings are the same bytes from both compilers.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-clang
CXX=clang++ cmake -S . -B "$build" -DPELMOR_WERROR=ON -DPELMOR_REQUIRE_TESTS=ON -DPELMOR_REQUIRE_HTSLIB=ON -DPELMOR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
taskset -c 0,1 ctest --test-dir "$build" --output-on-failure -j2 --label-exclude browser
