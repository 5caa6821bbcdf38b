#!/usr/bin/env bash
# What pelmor-vcf's reading of the header costs, beside bcftools:
#   - a VCF of 20 sites whose small header declares a tag at dictionary
#     index 8,000,000 (IDX=), which htslib holds as a table of that many
#     entries, on 1, 4 and all threads;
#   - header-only VCFs of 250,000, 500,000 and 1,000,000 samples (pelmor-vcf
#     then ends with "no site is left to write", after matching the map).
# Prints the wall time, the CPU time and the peak memory of each run. Takes
# about a minute; not part of the tests or of CI.
#
#   bash bench/vcf_header_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmor-vcf >/dev/null
pelmor_vcf=$(pwd)/$build/tools/pelmor-vcf/pelmor-vcf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

{
  printf '##fileformat=VCFv4.2\n##contig=<ID=chr1,length=1000>\n'
  printf '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype",IDX=8000000>\n'
  printf '#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n'
  for pos in $(seq 1 20); do printf 'chr1\t%d\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\n' "$pos"; done
} > indexed.vcf
printf 'a p\nb p\n' > two.map

header_only() {
  awk -v n="$1" 'BEGIN {
    printf "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    printf "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT"
    for (i = 1; i <= n; i++) printf "\ts%d", i
    printf "\n" }' > "samples_$1.vcf"
}
printf 's1 p\ns2 p\n' > samples.map

# "wall-seconds cpu-seconds peak-KB" of one run, its output thrown away.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>/dev/null || true
  tail -n 1 time.txt | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}

echo "$(nproc) CPUs; indexed.vcf $(wc -c < indexed.vcf) bytes"
printf '%-36s %-10s %8s %8s %10s\n' input command wall_s cpu_s peak_KB
for threads in 1 4 "$(nproc)"; do
  read -r wall cpu memory <<<"$(measure "$pelmor_vcf" --threads "$threads" --popmap two.map indexed.vcf)"
  printf '%-36s %-10s %8s %8s %10s\n' "indexed.vcf, --threads $threads" pelmor-vcf "$wall" "$cpu" "$memory"
done
read -r wall cpu memory <<<"$(measure bcftools view -Ou indexed.vcf)"
printf '%-36s %-10s %8s %8s %10s\n' "indexed.vcf" "view -Ou" "$wall" "$cpu" "$memory"
for n in 250000 500000 1000000; do
  header_only "$n"
  read -r wall cpu memory <<<"$(measure "$pelmor_vcf" --popmap samples.map "samples_$n.vcf")"
  printf '%-36s %-10s %8s %8s %10s\n' "header only, $n samples" pelmor-vcf "$wall" "$cpu" "$memory"
  read -r wall cpu memory <<<"$(measure bcftools query -l "samples_$n.vcf")"
  printf '%-36s %-10s %8s %8s %10s\n' "header only, $n samples" "query -l" "$wall" "$cpu" "$memory"
done
