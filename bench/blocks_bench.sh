#!/usr/bin/env bash
# pelmor-run over genome blocks against bcftools decoding the same file: a
# seeded synthetic VCF (by default 2500 diploid samples in 26 populations,
# 100,000 biallelic sites over 10 contigs of 100 Mb), bgzipped and as BCF:
#   bcftools view -Ou IN > /dev/null     decoding the file and no more
#   pelmor-run --block-bp 1000000 -d (all nine) -t nj -b 1000 --popmap MAP IN
# with the wall time and the peak memory of each, and the load average
# (the machine may be shared). Not part of the tests or of CI.
#
#   bash bench/blocks_bench.sh [BUILD_DIR] [--samples N] [--sites N] [--populations N] [--replicates N]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
samples=2500
populations=26
sites=100000
replicates=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --samples) samples=$2; shift ;;
    --sites) sites=$2; shift ;;
    --populations) populations=$2; shift ;;
    --replicates) replicates=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target pelmor-run pelmor_generate_vcf >/dev/null
pelmor_run=$(pwd)/$build/tools/pelmor-run/pelmor-run
generate=$(pwd)/$build/bench/pelmor_generate_vcf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generate" "$samples" "$populations" "$sites" 1 synthetic.vcf synthetic.map 10
bgzip -@ 8 -c synthetic.vcf > synthetic.vcf.gz
rm synthetic.vcf
bcftools view -Ob -o synthetic.bcf synthetic.vcf.gz
echo "$samples diploid samples in $populations populations, $sites sites over 10 contigs, $replicates replicates;" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"

# "NAME: S s, M MB": wall time and peak resident memory of one command.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt || { cat err.txt >&2; exit 1; }
  read -r seconds kilobytes < time.txt
  printf '%-34s %8.2f s %8.1f MB\n' "$name:" "$seconds" "$(echo "$kilobytes / 1000" | bc -l)"
}

all=ds,da,nei72,dm,chord,reynolds,edwards,rogers,provesti
for file in synthetic.bcf synthetic.vcf.gz; do
  measure "bcftools view -Ou $file" bcftools view -Ou "$file"
  measure "pelmor-run blocks $file" "$pelmor_run" -q --force -o out --popmap synthetic.map --block-bp 1000000 \
    -d "$all" -t nj -b "$replicates" "$file"
done
echo "$(grep -E '^(sites|blocks)' out/summary.txt | tr '\t' ' ' | tr '\n' ';') load average $(cut -d' ' -f1-3 /proc/loadavg)"
