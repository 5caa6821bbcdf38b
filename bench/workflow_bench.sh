#!/usr/bin/env bash
# The Snakemake workflow against one run on the same CPUs: a seeded
# synthetic BCF (by default 2500 diploid samples in 26 populations, 100,000
# biallelic sites over 10 contigs of 100 Mb, so 1,000 blocks of 1 Mb), then
#   pelmor-run --popmap MAP --block-bp 1000000 IN.bcf     the single run
#   snakemake --cores 4 (workflow/Snakefile)              10 pelmor-vcf --sums
#                                                         jobs and one
#                                                         pelmor-run --sums
# each on CPUs 0-3 (taskset), with all nine distances, NJ and 1000
# replicates; the wall time and peak memory of both, the load average, and
# whether every result file but summary.txt, the NEXUS files' titles and
# missing.tsv has the same bytes. Not part of the tests or of CI.
#
#   bash bench/workflow_bench.sh [BUILD_DIR] [--sites N] [--samples N] [--populations N]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

build=build
samples=2500
populations=26
sites=100000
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
cmake --build "$build" -j"$(nproc)" --target pelmor-vcf pelmor-run pelmor_generate_vcf >/dev/null
pelmor_vcf=$(pwd)/$build/tools/pelmor-vcf/pelmor-vcf
pelmor_run=$(pwd)/$build/tools/pelmor-run/pelmor-run
generate=$(pwd)/$build/bench/pelmor_generate_vcf
distances=ds,da,nei72,dm,chord,reynolds,edwards,rogers,provesti

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The text goes through a pipe: at a million sites it would take 10 GB.
mkfifo synthetic.vcf
bcftools view -Ob -o synthetic.bcf synthetic.vcf &
"$generate" "$samples" "$populations" "$sites" 1 synthetic.vcf synthetic.map 10
wait
bcftools index synthetic.bcf
cat > config.yaml <<CONFIG
vcf: synthetic.bcf
popmap: synthetic.map
out: gathered
work: shards
block_bp: 1000000
vcf_options: []
run_options: ["-d", "$distances", "-t", "nj", "-b", "1000"]
pelmor_vcf: $pelmor_vcf
pelmor_run: $pelmor_run
CONFIG

measure() {  # NAME COMMAND...: wall seconds and peak memory of COMMAND
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$name.time" "$@" >/dev/null 2>"$name.err"
  read -r seconds kilobytes < "$name.time"
  echo "$name: $seconds s, peak $((kilobytes / 1024)) MB (load average $(cut -d' ' -f1-3 /proc/loadavg))"
}

echo "$samples diploid samples in $populations populations, $sites sites over 10 contigs, on CPUs 0-3"
measure single taskset -c 0-3 "$pelmor_run" -q -o single --popmap synthetic.map --block-bp 1000000 \
  -d "$distances" -t nj -b 1000 synthetic.bcf
measure workflow taskset -c 0-3 snakemake -s "$source_dir/workflow/Snakefile" --configfile config.yaml --cores 4 \
  --quiet
differ=0
for file in single/*; do
  name=$(basename "$file")
  case "$name" in
    summary.txt | missing.tsv) continue ;;
    *.nex) cmp -s <(grep -v '^\[pelmor-run ' "$file") <(grep -v '^\[pelmor-run ' "gathered/$name") || differ=1 ;;
    *) cmp -s "$file" "gathered/$name" || { echo "differs: $name"; differ=1; } ;;
  esac
done
[ "$differ" = 0 ] && echo "the same bytes in every result file"
