#!/usr/bin/env bash
# The expected files of pelmor's end-to-end cases are made from the
# independent model (tests/e2e/make_cases.py), never by hand: made anew
# here, they must be the checked-in cases byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tests/e2e/make_cases.py "$work/cases"
# git keeps no empty folder (a case that starts from no file).
find "$work/cases" -type d -empty -delete
if ! diff -r tests/e2e/cases "$work/cases" >"$work/diff.txt"; then
  echo "tests/e2e/cases differ from what tests/e2e/make_cases.py makes:" >&2
  head -n 60 "$work/diff.txt" >&2
  exit 1
fi
echo "tests/e2e/cases: $(ls tests/e2e/cases | wc -l) cases, as the model makes them"
