#!/usr/bin/env bash
# pelmor-tree on a real run: pelmor's main job on the bundled example, then
# each of its tree files through pelmor-tree. The drawing must be well-formed
# XML and valid against the SVG 1.1 DTD, with every population named once;
# the Newick, read back by DendroPy, must be the tree of the file.
set -euo pipefail
cd "$(dirname "$0")/../.."

root=$(pwd)
pelmor=$root/build/pelmor
tool=$root/build/tools/pelmor-tree/pelmor-tree
svg11=/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/example.dat "$work/"
(cd "$work" && echo y | "$pelmor" -o -ds -da -tu -tn -r100 -s-5 -fexample.dat >/dev/null 2>&1)

for tree in stdupgma stdnj daupgma danj; do
  file=$work/$tree.tre
  "$tool" --svg "$work/$tree.svg" "$file" >"$work/$tree.nwk"
  xmllint --noout "$work/$tree.svg"
  xmllint --noout --dtdvalid "$svg11" "$work/$tree.svg"
  otus=$(head -1 "$file" | cut -d' ' -f1)
  sed -n "2,$((otus + 1))p" "$file" | cut -d' ' -f2- | sed 's/ *$//' | while IFS= read -r name; do
    count=$(grep -cF ">$name</text>" "$work/$tree.svg" || true)
    if [ "$count" != 1 ]; then
      echo "$tree.svg: '$name' appears $count times" >&2
      exit 1
    fi
  done
  echo "$tree.tre: $(cat "$work/$tree.nwk")"
done
/usr/bin/python3 tests/pelmor-tree/check_newick.py "$tool" "$work"/*.tre
