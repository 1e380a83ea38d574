# What the scripts of the suite that compute a reference rather than render
# one share (daylight.py, glossy.py): vectors, table lookup, the document's
# camera rays and its floor, the pixel loop, the EXR they write and their
# command line. Plain Python, run by Blender's (which writes the EXR).
import json
import math
import os
import sys

import bpy

DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "documents")


def interp(xs, ys, x):
    """ys at x, linear between the points (xs rising), the end values
    outside."""
    if x <= xs[0]:
        return ys[0]
    if x >= xs[-1]:
        return ys[-1]
    lo, hi = 0, len(xs) - 1
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if xs[mid] <= x:
            lo = mid
        else:
            hi = mid
    f = (x - xs[lo]) / (xs[hi] - xs[lo])
    return ys[lo] + f * (ys[hi] - ys[lo])


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def camera_ray(doc):
    """A function of the image position (x right, y down, in pixels from the
    top left corner) answering the unit direction of the host's camera ray
    there (the 35 mm rule of its lens with a 12 mm short half side, the
    images landscape), and the camera's location."""
    view = next(v for v in doc["views"] if v["name"] == doc["active_view"])
    loc = view["camera_location"]
    f = normalise([view["target"][k] - loc[k] for k in range(3)])
    r = normalise(cross(f, view["camera_up"]))
    u = cross(r, f)
    w, h = doc["render"]["width"], doc["render"]["height"]
    if "frustum" in view:
        # A saved view keeps its frustum (left, right, bottom, top, near,
        # far): the half side over the near distance.
        fr = view["frustum"]
        half = min(fr[1] - fr[0], fr[3] - fr[2]) / 2 / fr[4]
    else:
        half = 12.0 / view.get("lens", 50)

    def ray(x, y):
        sx = (x / w * 2 - 1) * half * w / h
        sy = (1 - y / h * 2) * half
        return normalise([f[k] + sx * r[k] + sy * u[k] for k in range(3)])

    return ray, loc


def pixels(doc, per_side, colour):
    """The document's image, rows from the top: each pixel the mean of
    per_side x per_side rays through it (the host's box of one pixel),
    colour(camera location, unit direction) the colour a ray brings (None
    for black)."""
    ray, loc = camera_ray(doc)
    w, h = doc["render"]["width"], doc["render"]["height"]
    image = []
    for py in range(h):
        row = []
        for px in range(w):
            acc = [0.0, 0.0, 0.0]
            for sy in range(per_side):
                for sx in range(per_side):
                    c = colour(loc, ray(px + (sx + 0.5) / per_side, py + (sy + 0.5) / per_side))
                    if c:
                        for k in range(3):
                            acc[k] += c[k]
            row.append([v / per_side ** 2 for v in acc])
        image.append(row)
    return image


def floor_hit(floor, loc, d):
    """Where the ray from loc along d meets the floor (a plane surface at
    z = 0, as floor_of gives it), or None."""
    if d[2] >= 0:
        return None
    t = -loc[2] / d[2]
    x, y = loc[0] + t * d[0], loc[1] + t * d[1]
    (x0, x1, y0, y1), _ = floor
    return [x, y, 0.0] if x0 <= x <= x1 and y0 <= y <= y1 else None


def floor_of(doc):
    floor = next(o for o in doc["objects"] if o["type"] == "plane_surface")
    material = doc["materials"][doc["layers"][floor["layer"]]["material"]]
    (x0, x1), (y0, y1) = floor["x_extents"], floor["y_extents"]
    ox, oy = floor["origin"][0], floor["origin"][1]
    return (ox + x0, ox + x1, oy + y0, oy + y1), [c / 255.0 for c in material["diffuse"]]


def write_exr(image, path):
    """The pixels (rows from the top, RGB) as a half-float EXR (ZIP)."""
    h, w = len(image), len(image[0])
    scene = bpy.context.scene
    # The pixels as they are: linear, no view transform.
    scene.view_settings.view_transform = 'Standard'
    scene.view_settings.look = 'None'
    scene.view_settings.exposure = 0
    scene.view_settings.gamma = 1
    scene.display_settings.display_device = 'None'
    s = scene.render.image_settings
    s.file_format = 'OPEN_EXR'
    s.color_mode = 'RGB'
    s.color_depth = '16'
    s.exr_codec = 'ZIP'
    im = bpy.data.images.new("reference", w, h, alpha=False, float_buffer=True)
    flat = []
    for row in reversed(image):  # Blender's rows run from the bottom
        for p in row:
            flat.extend((p[0], p[1], p[2], 1.0))
    im.pixels.foreach_set(flat)
    im.save_render(path, scene=scene)
    bpy.data.images.remove(im)


def main(cases, compute):
    """OUTDIR [CASE ...] [--seed N] [--samples N]: computes the named cases
    (all when none is named) to OUTDIR/CASE.exr; the seed and the samples do
    nothing, the calculations draw no random numbers. `cases` maps a
    reference's name to a tuple whose first entry is its document's name;
    compute(entry, document) answers the pixels (rows from the top)."""
    a = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    pos = []
    i = 0
    while i < len(a):
        if a[i] in ("--seed", "--samples"):
            i += 2
        else:
            pos.append(a[i])
            i += 1
    outdir, names = pos[0], pos[1:] or sorted(cases)
    for name in names:
        with open(os.path.join(DOCUMENTS, cases[name][0] + ".json")) as f:
            doc = json.load(f)
        image = compute(cases[name], doc)
        count = len(image) * len(image[0])
        print("%s: image mean %s" % (name, [sum(p[k] for row in image for p in row) / count for k in range(3)]))
        write_exr(image, os.path.abspath(os.path.join(outdir, name + ".exr")))
