# The glossy family: a floor of a host material with shine under a plain
# rectangular light, against a quadrature of the glossy layer's documented
# BRDF rather than a Cycles twin (no Cycles surface weights light by its
# own sampling density). Written from the layers' documented rules alone
# (plugins/materials/README.md, the Blinn lobe and the Fresnel texture):
#
# - The host material of shine s (0 < s / 255 <= 0.99) is a Blinn layer of
#   the specular colour and glossiness g = s / 255 over the diffuse layer.
#   The Blinn layer's transparency is the Fresnel texture: its white 1 and
#   its black 65 / 255 mixed by the dielectric reflectance F of IOR 1.55 at
#   the view direction, T = 1 - (1 - 65 / 255) F; its filter is the
#   specular colour times 1 - T, and it lets T of the light through to the
#   diffuse layer.
# - The Blinn layer weighs light by its own sampling density: its eval is
#   filter x light x 0.5 x d, d = c^n (n + 1) 0.5 / a (c the cosine of the
#   half vector with the normal, a = 2 (view . half vector), n = 1 / (1 -
#   g)^3.5 - 1), where the diffuse layer's is filter x light x 0.5 x 2 pi f
#   cos; so the layer's f cos is d / (2 pi), the density of its reflection
#   rays per steradian, and the light samples and the reflection rays that
#   meet the light (weighed against each other) add up to filter x the
#   integral of L d / (2 pi) over the light.
# - The plain rectangular light (multiplier 1, no decay) has the radiance
#   pi c / Omega(p) seen from the shading point p, Omega(p) its solid angle
#   there (plugins/lights/README.md: with noDecay it answers pi over its
#   solid angle at the hit), c the host light's colour; one-sided, facing
#   along the host light's direction.
# - A pixel = T rho / pi x the irradiance + the glossy term, the integrals
#   by the midpoint rule on 8 x 8 points of the light, the pixel the mean of
#   2 x 2 rays through it. The light is out of the camera's view and the
#   floor fills it; the background is black, which is what the reflection
#   rays that miss the light see.
#   blender -b --factory-startup -noaudio --python twins/glossy.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
# (the calculation draws no random numbers: the seed and samples do nothing)
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calc import cross, dot, floor_hit, floor_of, main, normalise, pixels  # noqa: E402

FRESNEL_IOR = 1.55
FRESNEL_BLACK = 65.0 / 255.0


def fresnel(cos_i, ior):
    """The unpolarised reflectance of a dielectric entered from air."""
    sin_t = math.sqrt(max(0.0, 1 - cos_i * cos_i)) / ior
    if sin_t >= 1:
        return 1.0
    cos_t = math.sqrt(1 - sin_t * sin_t)
    rs = (cos_i - ior * cos_t) / (cos_i + ior * cos_t)
    rp = (ior * cos_i - cos_t) / (ior * cos_i + cos_t)
    return 0.5 * (rs * rs + rp * rp)


def solid_angle(p, corners):
    """The solid angle of the quad from p (Van Oosterom and Strackee over
    two triangles)."""
    def tri(a, b, c):
        a, b, c = [[v[k] - p[k] for k in range(3)] for v in (a, b, c)]
        la, lb, lc = (math.sqrt(dot(v, v)) for v in (a, b, c))
        num = abs(dot(a, cross(b, c)))
        den = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la
        return 2 * math.atan2(num, den)
    return tri(corners[0], corners[1], corners[2]) + tri(corners[0], corners[2], corners[3])


def exponent(g):
    return 1.0 / (1.0 - g) ** 3.5 - 1.0


def image(doc, per_side=2, light_side=8):
    floor = floor_of(doc)
    rho = floor[1]
    fobj = next(o for o in doc["objects"] if o["type"] == "plane_surface")
    mat = doc["materials"][doc["layers"][fobj["layer"]]["material"]]
    spec = [c / 255.0 for c in mat["specular"]]
    n = exponent(mat["shine"] / 255.0)
    light = next(o for o in doc["objects"] if o["type"] == "light")
    tint = [c / 255.0 for c in light["diffuse"]]
    o, lv, wv = light["location"], light["length"], light["width"]
    corners = [o, [o[k] + lv[k] for k in range(3)], [o[k] + lv[k] + wv[k] for k in range(3)],
               [o[k] + wv[k] for k in range(3)]]
    facing = normalise(light["direction"])
    area = math.sqrt(dot(cross(lv, wv), cross(lv, wv)))
    points = [[o[k] + (i + 0.5) / light_side * lv[k] + (j + 0.5) / light_side * wv[k] for k in range(3)]
              for i in range(light_side) for j in range(light_side)]
    dA = area / len(points)

    def colour(loc, v):
        p = floor_hit(floor, loc, v)
        if not p:
            return None
        F = fresnel(-v[2], FRESNEL_IOR)
        T = 1 - (1 - FRESNEL_BLACK) * F
        irradiance = glossy = 0.0
        for q in points:
            to = [q[k] - p[k] for k in range(3)]
            r2 = dot(to, to)
            l = [c / math.sqrt(r2) for c in to]
            cos_l = -dot(l, facing)
            if cos_l <= 0 or l[2] <= 0:
                continue
            dw = dA * cos_l / r2
            irradiance += l[2] * dw
            hv = [l[k] - v[k] for k in range(3)]
            hl = math.sqrt(dot(hv, hv))
            c = min(hv[2] / hl, 1.0)
            a = -2 * dot(v, hv) / hl
            if c < 1e-6 or a < 1e-6:
                continue
            d = c ** n * (n + 1) * 0.5 / a
            glossy += d / (2 * math.pi) * dw
        radiance = math.pi / solid_angle(p, corners)
        return [tint[k] * radiance * (T * rho[k] / math.pi * irradiance + spec[k] * (1 - T) * glossy)
                for k in range(3)]

    return pixels(doc, per_side, colour)


CASES = {
    # reference: (document,)
    "material_glossy": ("material_glossy",),
}

main(CASES, lambda case, doc: image(doc))
