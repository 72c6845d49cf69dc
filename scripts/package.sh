#!/usr/bin/env bash
# Sets up the machine for packaging, builds the programs into build/ (without the tests
# and perf/), and writes the Debian package build/tolvanne-bench_VERSION_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package
cmake --preset release -DTOLVANNE_BUILD_TESTS=OFF -DTOLVANNE_BUILD_PERF=OFF >/dev/null
cmake --build --preset release -j"$(nproc)"
cpack --config build/CPackConfig.cmake -B build
