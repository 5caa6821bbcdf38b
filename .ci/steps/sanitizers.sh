#!/usr/bin/env bash
# The whole test suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fault seam that makes allocations and
# output writes of the built programs fail (tests/faults). Built with -O1
# and line tables only (-g1): the sanitizers' own advice, and a third of the
# time of -O2 -g to build; their reports still name every function and line.
# The browser's layout of the drawings (label browser) runs in the main job
# alone: the drawings are the same bytes in every build.
set -euo pipefail
cd "$(dirname "$0")/../.."

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build=build-sanitize
cmake -S . -B "$build" -DPELMOR_WERROR=ON -DPELMOR_REQUIRE_TESTS=ON -DPELMOR_REQUIRE_HTSLIB=ON -DPELMOR_SANITIZE=ON \
  -DPELMOR_FAULT_SEAM=ON -DPELMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --label-exclude browser
