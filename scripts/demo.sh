#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: rendering the
# sample scene to an image. Until the render plug-in is built, it shows what
# the build already does: the plug-in folder, the sample scene opened in the
# host program, and a test image written in every output format.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${BUILD_DIR:-$here/build}"
out="${OUT_DIR:-$here/out}"
BUILD_DIR="$build" "$here/scripts/build.sh" -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCHMARKS=OFF
mkdir -p "$out/formats"

echo
echo "== renderer plug-in libraries in $build/LumoPlugins =="
mkdir -p "$build/LumoPlugins"
"$build/bin/lumo-plugins" "$build/LumoPlugins" || true

echo
echo "== the sample scene in the host program =="
"$build/bin/rhinohost" --no-plugin -c "SelAll" -o "$out/scene-saved.json" "$here/examples/scene.json"
echo "saved a copy to $out/scene-saved.json"

echo
echo "== image writer: a gradient in every format =="
"$build/bin/lumo-imagetest" "$out/formats"
ls -l "$out/formats"

echo
echo "The render of the sample scene needs the render plug-in, which is not built yet."
