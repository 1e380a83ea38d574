#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential clang libclang-rt-14-dev lld cmake ninja-build ccache pkg-config file
  libgtest-dev libgmock-dev libbenchmark-dev
  libembree-dev  # the reference ray tracer raytrace_bench compares with (benchmarks only)
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libopenexr-dev libopenimageio-dev libzip-dev
  libwxgtk3.2-dev libgl1-mesa-dev libglu1-mesa-dev uuid-dev
  nlohmann-json3-dev libtinyobjloader-dev
  glmark2-data  # the bunny mesh of the ray and render benchmarks
  libasio-dev libsodium-dev
  colord-data
  xvfb xauth
  openbox  # the window manager of the window tests that need one (core/gui/testkit)
  locales
  python3  # scripts/check-doc-refs.py, run as a test
)

# The comma-decimal locale that tests of number parsing switch to.
ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_locale
