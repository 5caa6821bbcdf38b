#!/usr/bin/env bash
# The end-to-end cases of pelmor (tests/e2e/cases, threads_match,
# option_values) run through a command that starts the program: a wrapper
# `COMMAND... PROGRAM ARGS` stands in for pelmor, so that the same expected
# bytes are compared whether pelmor runs under taskset, an emulator or a
# sanitizer. A program that is not there fails every case.
#
#   bash .ci/e2e_through.sh PROGRAM [COMMAND...]
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath -m "$1")
shift
[ -x "$program" ] || { echo "no program $program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo '#!/bin/sh'
  printf 'exec'
  printf ' %q' "$@" "$program"
  echo ' "$@"'
} >"$work/pelmor"
chmod +x "$work/pelmor"

failed=0
ran=0
for case in tests/e2e/cases/*/; do
  ran=$((ran + 1))
  if ! python3 tests/e2e/run_case.py "$work/pelmor" "$case" >"$work/log" 2>&1; then
    failed=$((failed + 1))
    head -c 4000 "$work/log"
  fi
done
for script in threads_match.py option_values.py; do
  ran=$((ran + 1))
  args=("$work/pelmor")
  [ "$script" = threads_match.py ] && args+=(tests/fixtures)
  if ! python3 "tests/e2e/$script" "${args[@]}" >"$work/log" 2>&1; then
    failed=$((failed + 1))
    echo "$script:"
    head -c 4000 "$work/log"
  fi
done
echo "$ran e2e runs through '$*': $((ran - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
