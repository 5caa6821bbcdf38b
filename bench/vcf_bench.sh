#!/usr/bin/env bash
# pelmor-vcf against bcftools on one seeded synthetic VCF (by default 1000
# diploid samples in 20 populations, 50,000 sites), bgzipped and as BCF:
#   pelmor-vcf --popmap MAP IN            the conversion
#   bcftools +fill-tags IN -- -S MAP -t AN,AC
#                                         the same counting per population
#   bcftools view -Ou IN                  decoding the file and no more
# with the wall time and the peak memory of each. Runs in about a minute;
# not part of the tests or of CI.
#
#   bash bench/vcf_bench.sh [BUILD_DIR] [--samples N] [--sites N] [--populations N]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
samples=1000
populations=20
sites=50000
while [ $# -gt 0 ]; do
  case "$1" in
    --samples) samples=$2; shift ;;
    --sites) sites=$2; shift ;;
    --populations) populations=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmor-vcf pelmor_generate_vcf >/dev/null
pelmor_vcf=$(pwd)/$build/tools/pelmor-vcf/pelmor-vcf
generate=$(pwd)/$build/bench/pelmor_generate_vcf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generate" "$samples" "$populations" "$sites" 1 synthetic.vcf synthetic.map
bgzip -@ "$(nproc)" -c synthetic.vcf > synthetic.vcf.gz
bcftools view -Ob -o synthetic.bcf synthetic.vcf.gz
echo "$samples diploid samples in $populations populations, $sites sites;" \
     "VCF $(du -m synthetic.vcf | cut -f1) MB, bgzip $(du -m synthetic.vcf.gz | cut -f1) MB, BCF $(du -m synthetic.bcf | cut -f1) MB;" \
     "$(nproc) CPUs"

# Prints "seconds peak-KB" of one run, its output thrown away; a run that
# fails prints "failed".
measure() {
  if /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null 2>err.txt; then
    cat time.txt
  else
    echo "failed: $(head -1 err.txt)"
  fi
}

# Debian's bcftools 1.16 refuses every file given to fill-tags -S ("Could
# not parse the file"); the counting of all samples together, -t AN,AC
# alone, then stands in for it as the least work fill-tags does.
fill_tags() {
  if bcftools +fill-tags synthetic.vcf.gz -Ou -- -S synthetic.map -t AN,AC >/dev/null 2>&1; then
    echo "-S synthetic.map -t AN,AC"
  else
    echo "-t AN,AC"
  fi
}
tags=$(fill_tags)

printf '%-7s %-46s %9s %10s\n' input command seconds peak_KB
for input in synthetic.vcf.gz synthetic.bcf; do
  for run in pelmor-vcf fill-tags view; do
    case $run in
      pelmor-vcf) command=("$pelmor_vcf" --popmap synthetic.map "$input"); shown="pelmor-vcf --popmap MAP" ;;
      fill-tags) read -r -a extra <<<"$tags"; command=(bcftools +fill-tags "$input" -Ou -- "${extra[@]}"); shown="bcftools +fill-tags -- $tags" ;;
      view) command=(bcftools view -Ou "$input"); shown="bcftools view -Ou" ;;
    esac
    read -r seconds memory <<<"$(measure "${command[@]}")"
    printf '%-7s %-46s %9s %10s\n' "${input##*.}" "$shown" "$seconds" "$memory"
  done
done
