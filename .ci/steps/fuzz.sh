#!/usr/bin/env bash
# The libFuzzer target over the data file, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, run for 60 seconds from
# the seed corpus. Any crash, sanitizer report, leak, hang or end of the
# process found in that time fails the step; the input is left in the log.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz-ci
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPELMOR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DPELMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target data_file_fuzz

# The fuzzer adds what it finds to its first corpus folder: a copy, so that
# the checked-in seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
status=0
"$build/fuzz/data_file_fuzz" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -dict=fuzz/pelmor.dict -artifact_prefix="$work/finding-" -print_final_stats=1 "$work" \
  >"$work/log" 2>&1 || status=$?
grep -E '^(INFO: seed corpus|Done |stat::)' "$work/log" || true
if [ "$status" -ne 0 ]; then
  grep -v '^#[0-9]' "$work/log" | tail -n 80
  for finding in "$work"/finding-*; do
    [ -e "$finding" ] || continue
    echo "== $finding"
    od -A d -c "$finding" | head -n 60
  done
  exit "$status"
fi
