#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: rendering the
# sample scene to an image. Until the host program can render, it shows what
# the build already provides.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${BUILD_DIR:-$here/build}"
BUILD_DIR="$build" "$here/scripts/build.sh" -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCHMARKS=OFF
echo
echo "Built into $build:"
find "$build/lib" "$build/bin" "$build/LumoPlugins" -maxdepth 1 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) 2>/dev/null | sort | sed "s|$build/|  |"
echo
echo "The render of the sample scene needs the host program, which is not built yet."
