#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run more than once.
#
#   scripts/setup.sh            building and running the benchmark
#   scripts/setup.sh --package  ... and building the Debian package (scripts/package.sh)
#   scripts/setup.sh --tests    ... and the tests, perf/ and CI (scripts/test.sh, .ci/run)
#
# As root it installs with apt-get, otherwise through sudo; with neither it names the
# missing packages and exits 1.
set -euo pipefail

# Building and running: compiler and build tools, the libraries' headers, Mesa's
# drivers, and the fonts the content and the dialog are drawn with. Vulkan:
# libvulkan-dev (headers) and libvulkan-volk-dev (volk, which opens the loader at run
# time) build it; libvulkan1 (the loader) and mesa-vulkan-drivers (lavapipe, Vulkan on
# the CPU) run it.
run_packages=(
  g++ cmake pkg-config ninja-build
  libsdl2-dev libepoxy-dev libgtk-3-dev libwayland-dev libstb-dev libpng-dev libfreetype-dev
  nlohmann-json3-dev glslang-tools
  libgl1-mesa-dri libegl-mesa0
  libvulkan-dev libvulkan-volk-dev libvulkan1 mesa-vulkan-drivers
  fonts-ipafont-gothic fonts-dejavu-core
)

# Building the Debian package: dpkg-shlibdeps.
package_packages=(
  dpkg-dev
)

# Tests, perf/ and CI: test frameworks, the fuzzing compiler, Vulkan's validation layer,
# X servers and tools for the window and dialog runs, Wayland compositors (headless sway
# and weston) and tools (a virtual keyboard, screenshots) for the Wayland runs, the
# checkers of the package and of the harness profile, and valgrind for the frame cost in
# instructions (perf/frame_cost.py).
test_packages=(
  clang googletest libgtest-dev libgmock-dev libbenchmark-dev vulkan-validationlayers
  xvfb xauth xdotool x11-utils imagemagick python3 mesa-utils
  sway weston wtype grim
  desktop-file-utils appstream groff-base php-cli php-xml
  valgrind
)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  --package) packages+=("${package_packages[@]}") ;;
  --tests) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [--package | --tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=""
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "setup.sh: ${#missing[@]} Debian packages are missing, and installing them needs root" \
    "(sudo is not installed). As root, run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
