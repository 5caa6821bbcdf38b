#!/usr/bin/env bash
# ThreadSanitizer over everything that runs threads: the bootstrap's and the
# input's unit tests (the thread pool, the batches, the loading pass's
# helpers), pelmor-vcf's tests (its threads parse through views of one VCF
# header), then pelmor's end-to-end cases on one CPU and on all. Any report
# fails the run (exit status 66, and the streams differ from the expected).
# Built with -O1 and line tables only (-g1), as for the other sanitizers.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-tsan
cmake -S . -B "$build" -DPELMOR_WERROR=ON -DPELMOR_REQUIRE_TESTS=ON -DPELMOR_REQUIRE_HTSLIB=ON -DPELMOR_TSAN=ON \
  -DPELMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmor test_bootstrap test_input \
  pelmor-vcf test_pelmor_vcf
export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
for test in tests/test_bootstrap tests/test_input tools/pelmor-vcf/test_pelmor_vcf; do
  log="$build/$(basename "$test").log"
  "$build/$test" --gtest_brief=1 >"$log" 2>&1 || { tail -n 80 "$log"; exit 1; }
  tail -n 1 "$log"
done
bash .ci/e2e_through.sh "$build/pelmor" taskset -c 0
bash .ci/e2e_through.sh "$build/pelmor" env
