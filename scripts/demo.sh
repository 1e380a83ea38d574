#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the host program
# opens the sample scene, renders it through the render plug-in and saves
# the render window as a PNG, whose path it prints last.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${BUILD_DIR:-$here/build}"
out="${OUT_DIR:-$here/out}"
BUILD_DIR="$build" "$here/scripts/build.sh" -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCHMARKS=OFF
mkdir -p "$out"
image="$out/scene.png"
rm -f "$image"

echo
echo "== rendering $here/examples/scene.json =="
"$build/bin/rhinohost" -p "$build/LumoForRhino.so" "$here/examples/scene.json" \
  -c Render -c "SaveRenderWindowAs $image"
if [ ! -s "$image" ]; then
  echo "demo: the render was not saved" >&2
  exit 1
fi
echo
echo "$image"
