#!/usr/bin/env bash
# The slower resource bounds (tests/bounds/bounds.py --slow): pelmor-vcf on a
# VCF of a million sites of one population and on a population map of a
# million samples must grow in CPU time and peak memory in proportion to the
# input. The quick cases run in the test suite. Uses the main job's build/.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 tests/bounds/bounds.py build --slow
