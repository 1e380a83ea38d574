# The floor family: one host light over a diffuse floor, seen at a slant,
# direct light alone (no bounces). Each light kind's twin is checked here
# against the host with nothing else in the way. The two-sided cases: a
# plane facing down (its normal -z) with a point light and the camera on
# either side; Cycles surfaces have no back, so the twin is the same plane.
#   blender -b --factory-startup -noaudio -t 6 --python twins/floor.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostscene  # noqa: E402

CASES = {
    # reference: (document, samples, bounces)
    "floor_point": ("floor_point", 64, {}),
    "floor_spot": ("floor_spot", 64, {}),
    "floor_directional": ("floor_directional", 64, {}),
    "floor_rectangle": ("floor_rectangle", 256, {}),
    # The plain linear light; documents/floor_linear_mm.json is the same
    # scene in millimetres and shares this reference.
    "floor_linear": ("floor_linear", 256, {}),
    # Lights carrying renderer data (the host light's own colour is red, so
    # a render that took it instead of the record's would show): an omni
    # record and a spot record with inverse-square decay, their multipliers
    # and colours as written into the documents.
    "floor_point_data": ("floor_point_data", 64, {},
                         {"Lamp": {"intensity": 2.0, "decay": 2, "color": [1.0, 0.9, 0.8]}}),
    "floor_spot_data": ("floor_spot_data", 64, {},
                        {"Lamp": {"intensity": 3.0, "decay": 2, "color": [0.8, 0.9, 1.0]}}),
    # A directional record (multiplier 0.5) and a rectangle record
    # (multiplier 2, no decay, one-sided) with colours of their own.
    "floor_directional_data": ("floor_directional_data", 64, {},
                               {"Lamp": {"intensity": 0.5, "decay": 0, "color": [1.0, 0.8, 0.6]}}),
    "floor_rectangle_data": ("floor_rectangle_data", 256, {},
                             {"Lamp": {"intensity": 2.0, "decay": 0, "color": [0.9, 1.0, 0.8]}}),
    # A sphere light as its command makes it (a point light carrying the
    # sphere record, grouped with a sphere of 0.5 m) and saves it, its
    # multiplier then set to 20 (the record's defaults otherwise: white,
    # default units), and the sphere's radius.
    "floor_sphere": ("floor_sphere", 1024, {},
                     {"Lamp": {"intensity": 20.0, "decay": 0, "color": [1.0, 1.0, 1.0], "radius": 0.5}}),
    # A photometric light as its command makes it (`orvIESLight`: a spot
    # light carrying the IES record, aimed 2 m down at a slant), its file
    # the downlight of tests/reference/ies (I(v) = 10000 cos v cd down to
    # the horizon, 0 above it), the record's defaults otherwise (white,
    # power 1), in metres at the default photometric scale 0.001. The
    # document is what the host saved (-o) after the command, the record's
    # empty file name then set to ../ies/downlight.ies in its bytes (the
    # 32-bit length and the UTF-8 bytes, taken out of the record block's
    # zero padding); documents/floor_ies_mm.json is the same scene in
    # millimetres and shares this reference. Twin against host (adaptive
    # image sampler, 8 x 6 blocks): within 0.13 % in every block.
    "floor_ies": ("floor_ies", 64, {},
                  {"Lamp": {"intensity": 0.001 / math.pi, "decay": 2, "color": [1.0, 1.0, 1.0],
                            "candela": lambda n, c: n.math('MULTIPLY', n.math('MAXIMUM', c, 0.0), 10000.0)}}),
}
for light in ("above", "below"):
    for cam in ("above", "below"):
        name = "twosided_light_%s_camera_%s" % (light, cam)
        CASES[name] = (name, 64, {})

hostscene.main(CASES)
