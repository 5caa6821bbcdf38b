#!/usr/bin/env bash
# A machine without GoogleTest and Google Benchmark: the programs are
# configured and built all the same, a status line says what was left out,
# and the test command's configuration (PELMOR_REQUIRE_TESTS) refuses to go
# on without them. The packages are hidden from CMake, not removed.
set -euo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

cmake -S . -B "$tmp/build" "${hide[@]}" >"$tmp/configure.txt"
for line in "-- GoogleTest not found: the tests are left out (BUILD_TESTING)" \
            "-- Google Benchmark not found: the benchmarks are left out (PELMOR_BENCH)"; do
  grep -qxF -- "$line" "$tmp/configure.txt" || { echo "no status line: $line" >&2; cat "$tmp/configure.txt" >&2; exit 1; }
done
cmake --build "$tmp/build" -j"$(nproc)" >/dev/null
for program in pelmor tools/pelmor-genepop/pelmor-genepop tools/pelmor-tree/pelmor-tree; do
  [ -x "$tmp/build/$program" ] || { echo "the build without test packages left no $program" >&2; exit 1; }
done
[ ! -e "$tmp/build/tests" ] || { echo "tests configured without GoogleTest" >&2; exit 1; }

if cmake -S . -B "$tmp/required" -DPELMOR_REQUIRE_TESTS=ON "${hide[@]}" >"$tmp/required.txt" 2>&1; then
  echo "PELMOR_REQUIRE_TESTS configured without GoogleTest" >&2
  exit 1
fi
echo "built without GoogleTest and Google Benchmark; PELMOR_REQUIRE_TESTS refuses to"
