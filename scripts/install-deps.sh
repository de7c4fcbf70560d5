#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again; works as root (CI) or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libopencv-dev libopencv-contrib-dev
  nlohmann-json3-dev libstb-dev libpolyclipping-dev libsvm-dev libarchive-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev  # image files read without OpenCV
  libdnnl-dev libvulkan-dev glslang-dev glslang-tools mesa-vulkan-drivers vulkan-validationlayers
  libinih-dev libgif-dev libgtest-dev libgmock-dev libbenchmark-dev
  libtorch-dev  # the PyTorch bridge (leave out with -DZENKO_TORCH_BRIDGE=OFF)
  xvfb xclip
  mate-backgrounds python3-numpy python3-scipy python3-skimage opencv-data
  tesseract-ocr  # the peer of bench/ocr_vs_tesseract
  fonts-dejavu-core fonts-liberation  # printed text the OCR tests render
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
