# The daylight family: the sun and the sky over a diffuse floor, against an
# independent calculation rather than Cycles (which has no twin of this
# sky model). Written from the model's documented formulas alone
# (plugins/lights/README.md, "Sun and sky"), in double precision (plain Python):
#
# - The sun's colour E: the extraterrestrial spectrum of the README's
#   stand-in (Planck's law at 5778 K times the sun's solid angle 6.794e-5 sr,
#   per cm^-1 on the grid 60 to 49960 cm^-1 in steps of 20), binned into 114
#   bins of 4 nm centred on 350 ... 802 nm (the mean per nanometre: the
#   table read linearly between its wavenumbers, times 1e7 / lambda^2, at 32
#   evenly spaced wavelengths across the bin), attenuated at the bin centres
#   by Rayleigh scattering, aerosols (beta from the turbidity), ozone, mixed
#   gases and water vapour along the air mass of the sun's zenith angle, then
#   integrated against the CIE 1931 2-degree observer read from the Debian
#   package colord-data (/usr/share/colord/cmf) at 360 to 800 nm in steps of
#   5 nm; RGB by the CIE RGB matrix; E = rgb 683 Y / mean(rgb) / (2 pi).
#   A diffuse floor of albedo rho shows 2 rho E cos(theta) under it (the
#   disc's radiance E / (1 - cosMax) over its solid angle 2 pi (1 - cosMax),
#   times rho / pi).
# - The sky: the Perez distribution of luminance and chromaticity with the
#   turbidity's coefficients, the zenith luminance and chromaticity, RGB as
#   for the sun, normalised to their mean and times the luminance. A camera
#   ray that meets no floor shows the sky in its direction (the direction's
#   cosine with the up vector clamped to at least 0.001); the floor's
#   irradiance from it is the integral of its radiance times the cosine over
#   the upper hemisphere, by the midpoint rule on 400 x 800 cells of
#   (theta, phi), the sun's disc left out (the sun's own term holds it).
# - Both colours take the record's intensity multiplier times the scene's
#   photometric scale (0.001: the host's default units).
# A pixel is the mean of 8 x 8 rays through it (the host's box of one pixel;
# 4 x 4 leaves the sky just above the horizon, which changes fast there,
# 0.4 % off in a block).
#   blender -b --factory-startup -noaudio --python twins/daylight.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
# (the calculation draws no random numbers: the seed and samples do nothing)
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calc import dot, floor_hit, floor_of, interp, main, normalise, pixels  # noqa: E402

CMF = "/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf"
PHOTOMETRIC_SCALE = 0.001

XYZ_TO_RGB = ((2.3706727, -0.9000386, -0.4706343),
              (-0.5138832, 1.4253021, 0.0885812),
              (0.0052981, -0.0146949, 1.0093969))

OZONE_NM = list(range(300, 356, 5)) + list(range(445, 611, 5)) + list(range(620, 791, 10))
OZONE_K = [10.0, 4.8, 2.7, 1.35, 0.8, 0.38, 0.16, 0.075, 0.04, 0.019, 0.007, 0.0, 0.003, 0.003, 0.004, 0.006,
           0.008, 0.009, 0.012, 0.014, 0.017, 0.021, 0.025, 0.03, 0.035, 0.04, 0.045, 0.048, 0.057, 0.063, 0.07,
           0.075, 0.08, 0.085, 0.095, 0.103, 0.11, 0.12, 0.122, 0.12, 0.118, 0.115, 0.12, 0.125, 0.13, 0.12,
           0.105, 0.09, 0.079, 0.067, 0.057, 0.048, 0.036, 0.028, 0.023, 0.018, 0.014, 0.011, 0.01, 0.009,
           0.007, 0.004, 0.0, 0.0]
GAS_NM, GAS_K = [759, 760, 770, 771], [0.0, 3.0, 0.21, 0.0]
WATER_NM = [689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800]
WATER_K = [0.0, 0.016, 0.024, 0.0125, 1.0, 0.87, 0.061, 0.001, 0.00001, 0.00001, 0.0006, 0.0175, 0.036]


def table(nm, k, lam):
    """An absorption table read linearly, 0 below its first and from its
    last wavelength on."""
    return 0.0 if lam < nm[0] or lam >= nm[-1] else interp(nm, k, lam)


def rgb_of(X, Y, Z):
    return [r[0] * X + r[1] * Y + r[2] * Z for r in XYZ_TO_RGB]


def observer():
    with open(CMF) as f:
        lines = f.read().split("BEGIN_DATA\n")[1].split("END_DATA")[0].strip().splitlines()
    rows = [[float(v) for v in line.split()] for line in lines]
    n = (800 - 360) // 5 + 1
    return [360 + 5 * i for i in range(n)], [row[:n] for row in rows]


def extraterrestrial():
    """Planck's law at 5778 K times the sun's solid angle, in W m^-2 per
    cm^-1, on the wavenumber grid of the table."""
    h, c, k = 6.62607015e-34, 2.99792458e8, 1.380649e-23
    nu = [60.0 + 20.0 * i for i in range(2496)]  # cm^-1
    s = []
    for v in nu:
        n = v * 100.0  # m^-1
        b = 2 * h * c * c * n ** 3 / math.expm1(h * c * n / (k * 5778.0))  # W m^-2 sr^-1 per m^-1
        s.append(b * 100.0 * 6.794e-5)
    return nu, s


def sun_colour(theta_s, turbidity=3.0, ozone=0.35, water=2.0):
    """E, the sun's colour for lighting (before the multipliers)."""
    if theta_s > 1.5692255:
        return [0.0, 0.0, 0.0]
    nu, s = extraterrestrial()
    centres = [350.0 + 4.0 * i for i in range(114)]
    beta = 0.046083659 * turbidity - 0.045860261
    m = 1.0 / (math.cos(theta_s) + 0.15 * (93.885 - theta_s * 180 / math.pi) ** -1.253)
    attenuated = []
    for lc in centres:
        # The bin's mean per nm: the table (on rising wavenumbers) per cm^-1
        # times d(nu)/d(lambda) at 32 evenly spaced wavelengths.
        total = 0.0
        for j in range(32):
            lam = lc - 2.0 + (j + 0.5) / 32 * 4.0
            total += interp(nu, s, 1e7 / lam) * 1e7 / lam ** 2
        l = lc / 1000.0
        tau = math.exp(-0.008735 * m * l ** -4.08) * math.exp(-beta * m * l ** -1.3)
        tau *= math.exp(-table(OZONE_NM, OZONE_K, lc) * m * ozone)
        kg = table(GAS_NM, GAS_K, lc)
        tau *= math.exp(-1.41 * kg * m / (1 + 118.93 * kg * m) ** 0.45)
        kw = table(WATER_NM, WATER_K, lc)
        tau *= math.exp(-0.2385 * kw * water * m / (1 + 20.07 * kw * water * m) ** 0.45)
        attenuated.append(total / 32 * tau)
    nm, cmf = observer()
    X = Y = Z = 0.0
    for i, lam in enumerate(nm):
        v = interp(centres, attenuated, lam)
        X += 5.0 * v * cmf[0][i]
        Y += 5.0 * v * cmf[1][i]
        Z += 5.0 * v * cmf[2][i]
    rgb = [max(0.0, c) for c in rgb_of(X / Y, 1.0, Z / Y)]
    mean = sum(rgb) / 3
    return [c * 683.0 * Y / mean / (2 * math.pi) for c in rgb]


class Sky:
    """The clear sky of a sun in direction s, the turbidity taken within 2 to
    10 as the sky's fits hold there."""

    def __init__(self, s, turbidity=3.0):
        self.s = normalise(s)
        ts = math.acos(self.s[2])
        T = min(max(turbidity, 2.0), 10.0)
        chi = (4.0 / 9.0 - T / 120.0) * (math.pi - 2 * ts)
        self.zenith = (
            ((4.0453 * T - 4.9710) * math.tan(chi) - 0.2155 * T + 2.4192) * 1000.0,
            (T * T * (0.00165 * ts ** 3 - 0.00374 * ts ** 2 + 0.00208 * ts)
             + T * (-0.02902 * ts ** 3 + 0.06377 * ts ** 2 - 0.03202 * ts + 0.00394)
             + (0.11693 * ts ** 3 - 0.21196 * ts ** 2 + 0.06052 * ts + 0.25885)),
            (T * T * (0.00275 * ts ** 3 - 0.0061 * ts ** 2 + 0.00316 * ts)
             + T * (-0.04214 * ts ** 3 + 0.0897 * ts ** 2 - 0.04153 * ts + 0.00515)
             + (0.15346 * ts ** 3 - 0.26756 * ts ** 2 + 0.06669 * ts + 0.26688)),
        )
        # Y, x, y: A .. E
        self.perez = (
            (0.17872 * T - 1.46303, -0.3554 * T + 0.42749, -0.02266 * T + 5.32505,
             0.12064 * T - 2.57705, -0.06696 * T + 0.37027),
            (-0.01925 * T - 0.25922, -0.06651 * T + 0.00081, -0.00041 * T + 0.21247,
             -0.06409 * T - 0.89887, -0.00325 * T + 0.04517),
            (-0.01669 * T - 0.26078, -0.09495 * T + 0.00921, -0.00792 * T + 0.21023,
             -0.04405 * T - 1.65369, -0.01092 * T + 0.05291),
        )
        self.f0 = [(1 + A * math.exp(B)) * (1 + C * math.exp(D * ts) + E * math.cos(ts) ** 2)
                   for A, B, C, D, E in self.perez]

    def radiance(self, d):
        """RGB radiance along the unit direction d, no sun disc."""
        c = min(max(d[2], 0.001), 1.0)
        cg = min(max(dot(d, self.s), -1.0), 1.0)
        gamma = math.acos(cg)
        q = []
        for (A, B, C, D, E), z, f0 in zip(self.perez, self.zenith, self.f0):
            q.append(z * (1 + A * math.exp(B / c)) * (1 + C * math.exp(D * gamma) + E * cg * cg) / f0)
        Y, x, y = q
        rgb = rgb_of(x / y, 1.0, (1 - x - y) / y)
        mean = sum(rgb) / 3
        if mean < 1e-6:
            return [0.0, 0.0, 0.0]
        return [max(0.0, ch / mean * Y) for ch in rgb]

    def irradiance(self, cos_max, n_theta=400, n_phi=800):
        """The irradiance of the sky on a plane facing up, the sun's disc
        (directions within cos_max of the sun) left out."""
        total = [0.0, 0.0, 0.0]
        dp = 2 * math.pi / n_phi
        dt = math.pi / 2 / n_theta
        for i in range(n_theta):
            t = (i + 0.5) * dt
            st, ct = math.sin(t), math.cos(t)
            w = ct * st * dt * dp
            for j in range(n_phi):
                p = (j + 0.5) * dp
                d = [st * math.cos(p), st * math.sin(p), ct]
                if dot(d, self.s) > cos_max:
                    continue
                L = self.radiance(d)
                for k in range(3):
                    total[k] += L[k] * w
        return total


def cos_max(size=1.0):
    return math.sqrt(1 - (size * 695000.0 / 149140000.0) ** 2)


def image(doc, sun_dir, multiplier, sky, turbidity, per_side=8):
    """The document's image, rows from the top: the floor lit by the sun
    and, with a sky, the sky's irradiance; rays that miss it show the sky
    (or black). Also the lit floor's colour."""
    s = normalise([-c for c in sun_dir])
    scale = multiplier * PHOTOMETRIC_SCALE
    floor = floor_of(doc)
    rho = floor[1]
    E = sun_colour(math.acos(s[2]), turbidity)
    lit = [2 * rho[k] * E[k] * s[2] * scale for k in range(3)]
    model = Sky(s, turbidity) if sky else None
    if model:
        irr = model.irradiance(cos_max())
        lit = [lit[k] + rho[k] / math.pi * irr[k] * scale for k in range(3)]

    def colour(loc, d):
        if floor_hit(floor, loc, d):
            return lit
        return [v * scale for v in model.radiance(d)] if model else None

    return pixels(doc, per_side, colour), lit


CASES = {
    # reference: (document, the sun's direction of travel, its multiplier,
    # with the sky[, the turbidity, 3 when not given]). floor_sun: a
    # directional light turned into a sun light by its command
    # (orvMakeSunLight), the record's defaults (turbidity 3, ozone 0.35,
    # water vapour 2, multiplier 1), the host light's direction.
    "floor_sun": ("floor_sun", None, 1.0, False),
    # floor_sky: a floor without lights under the sky of options/sky.orvopt
    # (background and GI environment), whose sun of its own (the record's
    # defaults) travels along (-0.3, 0.5, -0.6): the sun's light on the
    # floor, the sky's through the GI rays, the sky where the camera sees no
    # floor.
    "floor_sky": ("floor_sky", [-0.3, 0.5, -0.6], 1.0, True),
    # floor_sky_low: the same floor under the sky of options/sky_low.orvopt,
    # its sun 13 degrees up at turbidity 6.
    "floor_sky_low": ("floor_sky", [-0.3, 0.9, -0.22], 1.0, True, 6.0),
}


def compute(case, doc):
    _, sun_dir, multiplier, sky = case[:4]
    turbidity = case[4] if len(case) > 4 else 3.0
    if sun_dir is None:
        sun_dir = next(o for o in doc["objects"] if o["type"] == "light")["direction"]
    pixels, lit = image(doc, sun_dir, multiplier, sky, turbidity)
    print("the lit floor %s" % lit)
    return pixels


main(CASES, compute)
