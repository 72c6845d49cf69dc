#!/usr/bin/env bash
# Sets up the machine for the tests, builds, and runs every test (headless: offscreen
# video, dummy audio; the dialog, signal and Wayland suites start their own Xvfb, sway or
# weston).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
bash scripts/build.sh release
ctest --preset release -j"$(nproc)" --timeout 300
