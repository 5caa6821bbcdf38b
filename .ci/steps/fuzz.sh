#!/usr/bin/env bash
# Every libFuzzer target of fuzz/, built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, each run for 30 seconds from its seed
# corpus (fuzz/corpus/NAME/ for the target NAME_fuzz) with its dictionary
# (fuzz/NAME.dict) where the format has one. Any crash, sanitizer report,
# leak, hang or end of the process found in that time fails the step; the
# input is left in the log. Line tables only (-g1) are enough for the
# reports' functions and lines, and build in half the time of -g.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz-ci
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPELMOR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DPELMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
targets=()
for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

seconds=${PELMOR_FUZZ_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target="$build/fuzz/${name}_fuzz"
  if [ ! -x "$target" ]; then
    echo "== ${name}_fuzz was not built"
    failed=1
    continue
  fi
  # The fuzzer adds what it finds to its first corpus folder: a copy, so
  # that the checked-in seeds stay as they are.
  mkdir -p "$work/$name"
  cp "$seeds"* "$work/$name/"
  dictionary=()
  [ -e "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
  echo "== ${name}_fuzz"
  status=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    "${dictionary[@]}" -artifact_prefix="$work/finding-$name-" -print_final_stats=1 "$work/$name" \
    >"$work/$name.log" 2>&1 || status=$?
  grep -E '^(INFO: seed corpus|Done |stat::(number_of_executed_units|new_units_added|peak_rss_mb))' \
    "$work/$name.log" || true
  grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1 || true
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -v '^#[0-9]' "$work/$name.log" | tail -n 80
    for finding in "$work"/finding-"$name"-*; do
      [ -e "$finding" ] || continue
      echo "== $finding"
      od -A d -c "$finding" | head -n 60
    done
  fi
done
exit "$failed"
