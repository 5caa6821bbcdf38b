#!/usr/bin/env bash
# The whole test suite once more on two CPUs (taskset -c 0,1), as on the
# smallest machine the project runs on: no test may depend on the count of
# CPUs it finds. Uses the main job's build/.
set -euo pipefail
cd "$(dirname "$0")/../.."
taskset -c 0,1 ctest --test-dir build --output-on-failure -j2
