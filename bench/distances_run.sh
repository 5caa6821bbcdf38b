#!/usr/bin/env bash
# The cost of the further distances in a whole run: a seeded data file of
# 200 populations x 2000 loci (pelmor_generate_data), and
#   pelmor-run -d ds -t nj -b 1000
#   pelmor-run -d ds,da,nei72,dm,chord,reynolds,edwards,rogers,provesti -t nj -b 1000
# each with its wall time, CPU time and peak memory, and the ratios of the
# second to the first.
#
#   bash bench/distances_run.sh [BUILD_DIR] [--size 200x2000] [--replicates 1000]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
size=200x2000
replicates=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    --replicates) replicates=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target pelmor-run pelmor_generate_data >/dev/null
run=$(pwd)/$build/tools/pelmor-run/pelmor-run
generate=$(pwd)/$build/bench/pelmor_generate_data

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generate" "${size%x*}" "${size#*x}" 1 data.dat

# Prints "wall cpu peak_kB" of one run.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' time.txt
}

all=ds,da,nei72,dm,chord,reynolds,edwards,rogers,provesti
echo "pelmor-run, $size, NJ, $replicates replicates: $(nproc) CPUs usable; load average $(cut -d' ' -f1-3 /proc/loadavg)"
read -r wall1 cpu1 peak1 < <(measure "$run" -q -d ds -t nj -b "$replicates" -o one data.dat)
read -r wall9 cpu9 peak9 < <(measure "$run" -q -d "$all" -t nj -b "$replicates" -o all data.dat)
printf '  -d ds:             %8.2f s wall %9.2f s CPU %8.0f MB peak\n' "$wall1" "$cpu1" "$((peak1 / 1000))"
printf '  -d (all nine):     %8.2f s wall %9.2f s CPU %8.0f MB peak\n' "$wall9" "$cpu9" "$((peak9 / 1000))"
awk -v w1="$wall1" -v w9="$wall9" -v c1="$cpu1" -v c9="$cpu9" -v p1="$peak1" -v p9="$peak9" \
  'BEGIN { printf "  all nine / ds:     %8.2f x wall %8.2f x CPU %+8.0f MB peak\n", w9 / w1, c9 / c1, (p9 - p1) / 1000 }'
