#!/usr/bin/env bash
# Every C++ file of the tree is as clang-format writes it with the
# .clang-format at the root: a change that is not formatted fails, each
# place named as FILE:LINE:COLUMN. Format the tree with
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/../.."

report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --style=file --dry-run --Werror 2>"$report"; then
  echo "not as clang-format-14 writes them (.clang-format): $(grep -c 'error:' "$report") places in $(grep 'error:' "$report" | cut -d: -f1 | sort -u | wc -l) files" >&2
  head -n 60 "$report" >&2
  exit 1
fi
echo "$(git ls-files '*.cpp' '*.h' | wc -l) C++ files, each as clang-format-14 writes it"
