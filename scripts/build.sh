#!/usr/bin/env bash
# Configures and builds one preset (default: release, into build/); further arguments go
# to the build (for example --target NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" "$@"
