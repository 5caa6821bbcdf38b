#!/usr/bin/env bash
# The manual: every man page must render without a single warning, both
# through groff and through man itself; the build must install the three
# programs and their pages under a fresh prefix, and the installed pelmor
# must run the bundled example from there.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
for package in groff-base man-db; do
  dpkg -s "$package" >/dev/null 2>&1 || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pages=(man/pelmor.1 man/pelmor-genepop.1 man/pelmor-tree.1 man/pelmor-vcf.1 man/pelmor-run.1)
for page in "${pages[@]}"; do
  groff -man -Tutf8 -ww -z "$page" 2>"$tmp/groff.err"
  MANWIDTH=80 man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/man.err"
  if [ -s "$tmp/groff.err" ] || [ -s "$tmp/man.err" ]; then
    echo "$page does not render cleanly:" >&2
    cat "$tmp/groff.err" "$tmp/man.err" >&2
    exit 1
  fi
  grep -q '^NAME' "$tmp/page.txt" || { echo "$page: no NAME section" >&2; exit 1; }
  echo "$page renders without warnings"
done

prefix=$tmp/prefix
cmake --install build --prefix "$prefix" >/dev/null
for file in bin/pelmor bin/pelmor-genepop bin/pelmor-tree bin/pelmor-vcf bin/pelmor-run \
            share/man/man1/pelmor.1 share/man/man1/pelmor-genepop.1 share/man/man1/pelmor-tree.1 \
            share/man/man1/pelmor-vcf.1 share/man/man1/pelmor-run.1; do
  [ -f "$prefix/$file" ] || { echo "cmake --install left no $file" >&2; exit 1; }
done
# man finds the installed pages from the prefix alone.
MANWIDTH=80 man -M "$prefix/share/man" pelmor 2>/dev/null | grep -q 'pelmor' \
  || { echo "man -M $prefix/share/man pelmor shows nothing" >&2; exit 1; }

run=$tmp/run
mkdir "$run"
cp data/example.dat "$run/"
(cd "$run" && echo y | "$prefix/bin/pelmor" -o -ds -tn -r10 -s-5 -fexample.dat >progress.txt 2>messages.txt) \
  || { echo "the installed pelmor failed:" >&2; cat "$run/messages.txt" >&2; exit 1; }
for file in pelmor.dst stdnj.tre; do
  [ -s "$run/$file" ] || { echo "the installed pelmor left no $file" >&2; exit 1; }
done
"$prefix/bin/pelmor-tree" "$run/stdnj.tre" >/dev/null
echo "installed under a fresh prefix; the installed pelmor ran the example: $(head -1 "$run/stdnj.tre")"
