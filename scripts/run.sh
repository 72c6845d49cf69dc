#!/usr/bin/env bash
# Sets up the machine, builds, and runs the benchmark from its content folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
mkdir -p build/data
cd build/data
exec ../tolvanne-bench
