#!/usr/bin/env bash
# Sets up the machine for building and running (not the tests), builds the programs
# into build/ (without the tests and perf/), and runs the benchmark in build/data/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release -DTOLVANNE_BUILD_TESTS=OFF -DTOLVANNE_BUILD_PERF=OFF >/dev/null
cmake --build --preset release -j"$(nproc)"
cd build/data
exec ../tolvanne-bench
