# The material family: a ball of one host material on a diffuse floor under
# a plain point light (the twins of floor.py). Direct light alone, but the
# mirror's reflection rays and the glass's refraction rays: the host traces
# them with GI off, so the twin has the glossy or transmission bounces they
# take (no diffuse bounces: the floor seen in the mirror or through the
# glass shows its direct light, as in the host).
#   blender -b --factory-startup -noaudio -t 6 --python twins/materials.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostscene  # noqa: E402

MIRROR = {"max": 1, "glossy": 1}
# The glass ball: a ray through it refracts twice (in and out) before it
# meets the floor, whose direct light it shows, as in the host.
GLASS = {"max": 2, "transmission": 2}
# The glass ball with its shine: the glossy layer's reflection besides.
GLASS_BALL = {"max": 2, "glossy": 1, "transmission": 2}
CASES = {
    # reference: (document, samples, bounces)
    "material_mirror": ("material_mirror", 256, MIRROR),
    "material_glass": ("material_glass", 256, GLASS),
    # The glass of examples/scene.json (its colour, transparency 0.8 and
    # "ior" 1.5) without its shine, so without the glossy layer, which no
    # Cycles surface matches: the host's glossy layer weights light by its
    # own sampling density.
    "material_glass_ior": ("material_glass_ior", 256, GLASS),
    # The glass ball of examples/scene.json as the document has it (its
    # colour, transparency 0.8, "ior" 1.5 and shine 250: the glossy layer
    # over the diffuse and glass layers, hostscene.material) under a plain
    # rectangular light out of view (1 x 1 m, 2.4 m up, beside and in front
    # of the ball) in place of the point light: the glossy layer's lobe is
    # narrower than a pixel, so a point light's highlight would be a dot
    # that samples find or miss; the rectangle's mirror image in the ball
    # covers a few pixels, and the floor's fills the ball's lower half.
    "material_glass_ball": ("material_glass_ball", 256, GLASS_BALL),
}

hostscene.main(CASES)
