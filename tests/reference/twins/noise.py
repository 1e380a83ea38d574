# The noise of references: the same case rendered with several seeds
# (DIR/seedN/CASE.exr, as make.sh --noise writes them). Prints, per case, the
# spread of the image mean and the largest spread of a block mean over the
# seeds, as fractions (the standard deviation over the mean), with the
# blocks of cases.json. A block darker than 20 % of the image mean is left
# out, as the suite's tolerance gives those blocks that floor.
#   blender -b --factory-startup -noaudio --python twins/noise.py -- DIR CASE ...
import glob
import json
import math
import os
import sys

import bpy

HERE = os.path.dirname(os.path.abspath(__file__))
BX, BY = json.load(open(os.path.join(HERE, "..", "cases.json")))["blocks"]


def stats(path):
    im = bpy.data.images.load(path)
    w, h = im.size
    px = im.pixels[:]
    blocks = [0.0] * (BX * BY)
    total = 0.0
    for y in range(h):
        row = (h - 1 - y) * BY // h  # Blender's rows run from the bottom
        for x in range(w):
            i = (y * w + x) * 4
            v = px[i] + px[i + 1] + px[i + 2]
            total += v
            blocks[row * BX + x * BX // w] += v
    n = w * h
    return total / n, [b * BX * BY / n for b in blocks]


def spread(values):
    m = sum(values) / len(values)
    var = sum((v - m) ** 2 for v in values) / (len(values) - 1)
    return m, math.sqrt(var)


a = sys.argv[sys.argv.index("--") + 1:]
root, cases = a[0], a[1:]
for case in cases:
    runs = [stats(p) for p in sorted(glob.glob(os.path.join(root, "seed*", case + ".exr")))]
    m, s = spread([r[0] for r in runs])
    worst = 0.0
    for b in range(BX * BY):
        bm, bs = spread([r[1][b] for r in runs])
        if bm > 0.2 * m:
            worst = max(worst, bs / bm)
    print("NOISE %s seeds %d image mean %.4f spread %.5f worst block spread %.5f" %
          (case, len(runs), m, s / m if m else 0, worst))
