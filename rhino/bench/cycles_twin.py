# The Cycles twin of render_bench's bunny document, for render_bench
# --equal-noise: the reference suite's twin of a host document
# (tests/reference/twins/hostscene.py: camera, Lambert materials, the
# rectangle light's formula) with the document's OBJ mesh read in as flat
# triangles (the host gives a mesh without normals flat faces), a constant
# environment for background and light, and brute-force path tracing with
# the document's diffuse bounces. Writes a 32-bit linear EXR.
#   blender -b --factory-startup -noaudio -t THREADS --python cycles_twin.py -- \
#     DOCUMENT OUT.exr --samples N --seed N --bounces N --environment V [--scale K]
# --scale K renders K times the document's width and height (the reference
# of render_bench, whose pixels are averaged K x K back to the image's).
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "reference", "twins"))
import bpy  # noqa: E402
import hostscene  # noqa: E402


def read_obj(path):
    verts, faces = [], []
    with open(path) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            if p[0] == "v":
                verts.append([float(p[1]), float(p[2]), float(p[3])])
            elif p[0] == "f":
                idx = [int(t.split("/")[0]) for t in p[1:]]
                idx = [i - 1 if i > 0 else len(verts) + i for i in idx]
                for k in range(1, len(idx) - 1):
                    faces.append((idx[0], idx[k], idx[k + 1]))
    return verts, faces


def main():
    a = sys.argv[sys.argv.index("--") + 1:]
    doc_path, out = a[0], a[1]
    opts = {"samples": 16, "seed": 1, "bounces": 4, "environment": 0.5, "scale": 1}
    i = 2
    while i < len(a):
        key = a[i][2:]
        opts[key] = float(a[i + 1]) if key == "environment" else int(a[i + 1])
        i += 2
    with open(doc_path) as f:
        doc = json.load(f)
    for obj in doc["objects"]:
        if obj["type"] == "mesh" and "obj" in obj:
            obj["vertices"], obj["faces"] = read_obj(obj["obj"])
    b = opts["bounces"]
    scene = hostscene.reset(doc, opts["samples"], opts["seed"], {"max": b, "diffuse": b})
    scene.render.resolution_x *= opts["scale"]
    scene.render.resolution_y *= opts["scale"]
    scene.render.image_settings.color_depth = '32'
    env = opts["environment"]
    background = scene.world.node_tree.nodes["Background"]
    background.inputs["Color"].default_value = (env, env, env, 1)
    background.inputs["Strength"].default_value = 1.0
    hostscene.build(doc)
    scene.render.filepath = out
    bpy.ops.render.render(write_still=True)


main()
