#!/usr/bin/env bash
# The checklists of docs/checklists.md stay true to the tree: every file or
# folder they name in backquotes exists (a name with NAME in it stands for
# the file the change adds).
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=0
for path in $(grep -o '`[A-Za-z0-9_./-]*/[A-Za-z0-9_./-]*`' docs/checklists.md | tr -d '`' | sort -u); do
  case "$path" in *NAME*) continue ;; esac
  if [ ! -e "$path" ]; then
    echo "docs/checklists.md names $path, which is not in the tree" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "every file the checklists name is in the tree"
exit "$missing"
