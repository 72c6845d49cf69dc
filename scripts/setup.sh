#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run more than once.
# Vulkan: libvulkan-dev (headers) and libvulkan-volk-dev (volk, which opens the loader at
# run time) build it; libvulkan1 (the loader) and mesa-vulkan-drivers (lavapipe, Vulkan on
# the CPU) run it; vulkan-validationlayers is for the tests only.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build clang
  libsdl2-dev libepoxy-dev libgtk-3-dev libstb-dev libpng-dev libfreetype-dev
  libgl1-mesa-dri libegl-mesa0 libegl-dev libgl-dev mesa-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  glslang-tools
  libvulkan-dev libvulkan-volk-dev libvulkan1 mesa-vulkan-drivers vulkan-validationlayers
  xvfb xauth xdotool x11-utils imagemagick python3
  fonts-ipafont-gothic fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
