#!/usr/bin/env bash
# A machine without GoogleTest, Google Benchmark and htslib: the programs are
# configured and built all the same, status lines say what was left out
# (the tests, the benchmarks, pelmor-vcf and pelmor-run's VCF and BCF
# input), no source reads an htslib header, pelmor-run refuses a VCF, a BCF
# and a compressed file with the reason, and the test command's
# configuration (PELMOR_REQUIRE_TESTS, PELMOR_REQUIRE_HTSLIB) refuses to go
# on without them. The packages are hidden from CMake (htslib by hiding
# pkg-config, through which it is found), not removed.
set -euo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "build_without_optional_packages: $*" >&2; exit 1; }
hide_tests=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
hide_htslib=(-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)

# Unoptimised and without debug information: what is checked is the
# configuration, the compiling and the link, in a third of the time of -O3.
cmake -S . -B "$tmp/build" -DPELMOR_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  "${hide_tests[@]}" "${hide_htslib[@]}" >"$tmp/configure.txt"
for line in "-- GoogleTest not found: the tests are left out (BUILD_TESTING)" \
            "-- Google Benchmark not found: the benchmarks are left out (PELMOR_BENCH)" \
            "-- htslib not found: pelmor-vcf and pelmor-run's VCF and BCF input are left out (libhts-dev)"; do
  grep -qxF -- "$line" "$tmp/configure.txt" || { cat "$tmp/configure.txt" >&2; fail "no status line: $line"; }
done
cmake --build "$tmp/build" -j"$(nproc)" >/dev/null
for program in pelmor tools/pelmor-genepop/pelmor-genepop tools/pelmor-tree/pelmor-tree tools/pelmor-run/pelmor-run; do
  [ -x "$tmp/build/$program" ] || fail "the build without the optional packages left no $program"
done
[ ! -e "$tmp/build/tools/pelmor-vcf" ] || fail "pelmor-vcf configured without htslib"
[ ! -e "$tmp/build/tests" ] || fail "tests configured without GoogleTest"
# The compiler's lists of the headers each object read.
if grep -rl --include='*.o.d' 'htslib/' "$tmp/build" >"$tmp/readers.txt"; then
  fail "built without htslib, these objects read its headers: $(cat "$tmp/readers.txt")"
fi

# pelmor-run on genotype files it cannot read: the message, exit status 1,
# no output folder.
run=$tmp/run
mkdir "$run"
cp tests/pelmor-vcf/fixtures/four_herds.vcf tests/pelmor-vcf/fixtures/four_herds.map "$run/"
(cd "$run" && bcftools view -Ou four_herds.vcf >herds.bcf && bgzip -c four_herds.vcf >herds.vcf.gz)
refused() {
  local file=$1 expected=$2 status=0
  (cd "$run" && "$tmp/build/tools/pelmor-run/pelmor-run" --popmap four_herds.map "$file" >stdout.txt 2>stderr.txt) ||
    status=$?
  [ "$status" -eq 1 ] || fail "pelmor-run on $file: exit status $status, not 1"
  [ ! -s "$run/stdout.txt" ] || fail "pelmor-run on $file wrote to the standard output: $(cat "$run/stdout.txt")"
  printf '%s\n' "$expected" | cmp -s - "$run/stderr.txt" ||
    fail "pelmor-run on $file said: $(cat "$run/stderr.txt")
expected: $expected"
  [ ! -e "$run/${file%%.*}-pelmor" ] || fail "pelmor-run on $file left a folder"
}
unread="which this pelmor-run does not read: it was built without htslib (build it again where Debian's libhts-dev is installed)"
refused four_herds.vcf "four_herds.vcf: is a VCF file, $unread"
refused herds.bcf "herds.bcf: is a BCF file, $unread"
refused herds.vcf.gz "herds.vcf.gz: is gzip-compressed data, which this pelmor-run, built without htslib, cannot look into: a data file or a GENEPOP file it reads uncompressed (decompress it first, as with gunzip), and a VCF or BCF file not at all"
# The data file itself is read as ever.
cp data/example.dat "$run/"
(cd "$run" && "$tmp/build/tools/pelmor-run/pelmor-run" -q example.dat) || fail "pelmor-run without htslib did not read example.dat"
[ -s "$run/example-pelmor/summary.txt" ] || fail "pelmor-run without htslib left no summary.txt"

# The tests' configuration without htslib (GoogleTest there) generates.
cmake -S . -B "$tmp/tests" "${hide_htslib[@]}" -DPELMOR_REQUIRE_TESTS=ON >"$tmp/tests.txt" 2>&1 ||
  { cat "$tmp/tests.txt" >&2; fail "the tests do not configure without htslib"; }

if cmake -S . -B "$tmp/required" -DPELMOR_REQUIRE_TESTS=ON "${hide_tests[@]}" >"$tmp/required.txt" 2>&1; then
  fail "PELMOR_REQUIRE_TESTS configured without GoogleTest"
fi
if cmake -S . -B "$tmp/required-htslib" -DPELMOR_REQUIRE_HTSLIB=ON "${hide_htslib[@]}" >"$tmp/required.txt" 2>&1; then
  fail "PELMOR_REQUIRE_HTSLIB configured without htslib"
fi
grep -qF "htslib not found: install the Debian packages libhts-dev and pkg-config" "$tmp/required.txt" ||
  { cat "$tmp/required.txt" >&2; fail "PELMOR_REQUIRE_HTSLIB refused without saying why"; }
echo "built without GoogleTest, Google Benchmark and htslib; pelmor-run refuses VCF, BCF and compressed files; PELMOR_REQUIRE_TESTS and PELMOR_REQUIRE_HTSLIB refuse to"
