# Builds a Cycles scene from a host document (tests/reference/documents) and
# renders it to a linear EXR. The family scripts (floor.py, rooms.py ...)
# call render_case with the case's settings; this module holds what every
# family shares: geometry, materials, the camera and the host light twins.
#
# Run by Blender's Python through a family script:
#   blender -b --factory-startup -noaudio -t 6 --python twins/floor.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
#
# How each part is matched (checked on direct light alone, never adjusted to
# a render with bounces):
# - Camera: the host's lens follows the 35 mm rule with a 12 mm short half
#   side, so the twin's camera uses the same lens on a 24 mm sensor fitted
#   vertically (the images are landscape).
# - Albedo: a material's diffuse byte / 255 is the linear reflectance of a
#   Lambert surface (Diffuse BSDF, roughness 0).
# - Plane surfaces are one quad; spheres are smooth-shaded UV spheres fine
#   enough that their outline is within a tenth of a pixel at 320 x 240.
#   The twin keeps the document's sphere: the host renders its render mesh
#   (32 facets around, 16 pole to pole, their middles 0.96 % of the radius
#   inside the sphere), which a case allows for where it shows (in its
#   noise entry).
# - Lights: see the light functions below; each names the formula it
#   reproduces. Agreement with the host on direct light alone (the floor
#   family, host at subdivs 4 and 12, 8 x 6 blocks): point and directional
#   within 0.01 % in every block, the spot with its linear penumbra within
#   0.1 %, the rectangle within 0.2 %; the rooms' spots within 0.2 % in the
#   image mean. The twin of the rectangle also matches its formula worked
#   out by hand on the room's back wall within 0.1 %. The IES light's twin
#   (floor_ies) within 0.13 % in every block; the glass ball's
#   (material_glass, GI off but the refraction rays) within 1.1 %, its
#   worst block below the ball; the glass ball with its shine
#   (material_glass_ball, GI off but the reflection and refraction rays,
#   host at subdivs 12) within 0.08 % in the image mean and 0.3 % in the
#   blocks of the ball's upper half (0.05 % in the block of the light's
#   mirror image), 1.5 % at worst (the shadow edge of the host's render
#   mesh).
import json
import math
import os
import sys

import bpy

PI = math.pi


def args():
    a = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    opts = {"seed": 1, "samples": None}
    pos = []
    i = 0
    while i < len(a):
        if a[i] in ("--seed", "--samples"):
            opts[a[i][2:]] = int(a[i + 1])
            i += 2
        else:
            pos.append(a[i])
            i += 1
    return pos, opts


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def add(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def scale(a, s):
    return [a[0] * s, a[1] * s, a[2] * s]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(a):
    n = math.sqrt(dot(a, a))
    return [a[0] / n, a[1] / n, a[2] / n]


def frame_matrix(x, y, z, origin):
    from mathutils import Matrix
    return Matrix(((x[0], y[0], z[0], origin[0]), (x[1], y[1], z[1], origin[1]),
                   (x[2], y[2], z[2], origin[2]), (0, 0, 0, 1)))


def pointing(direction, origin):
    """A frame whose -Z is `direction` (Blender lamps shine down their -Z)."""
    z = norm(scale(direction, -1))
    helper = [0, 1, 0] if abs(z[1]) < 0.9 else [1, 0, 0]
    x = norm(cross(helper, z))
    y = cross(z, x)
    return frame_matrix(x, y, z, origin)


def reset(doc, samples, seed, bounces):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = 'CYCLES'
    c = scene.cycles
    c.device = 'CPU'
    c.samples = samples
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.sample_clamp_direct = 0.0
    c.sample_clamp_indirect = 0.0
    c.filter_type = 'BOX'
    c.filter_width = 1.0
    c.seed = seed
    c.caustics_reflective = bounces.get("caustics", False)
    c.caustics_refractive = bounces.get("caustics", False)
    c.blur_glossy = 0.0
    c.max_bounces = bounces.get("max", 0)
    c.diffuse_bounces = bounces.get("diffuse", 0)
    c.glossy_bounces = bounces.get("glossy", 0)
    c.transmission_bounces = bounces.get("transmission", 0)
    c.transparent_max_bounces = 8
    c.volume_bounces = 0
    scene.view_settings.view_transform = 'Standard'
    scene.view_settings.look = 'None'
    scene.view_settings.exposure = 0
    scene.view_settings.gamma = 1
    r = scene.render
    r.resolution_x = doc["render"]["width"]
    r.resolution_y = doc["render"]["height"]
    r.resolution_percentage = 100
    r.film_transparent = False
    r.use_persistent_data = False
    r.image_settings.file_format = 'OPEN_EXR'
    r.image_settings.color_mode = 'RGB'
    r.image_settings.color_depth = '16'
    r.image_settings.exr_codec = 'ZIP'
    world = bpy.data.worlds.new("World")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
    scene.world = world
    return scene


# The host's mirror layer, and the glossy layer of a shine below the
# mirror's, let through (to the layers below them) the Fresnel texture's mix
# of its white colour 1 and its black colour 65 / 255 by the dielectric
# reflectance F of IOR 1.55 (the core's defaults), and reflect the rest
# times their colour.
MIRROR_IOR = 1.55
MIRROR_BLACK = 65.0 / 255.0
# The glass layer's own index of refraction, which a host material's "ior"
# above 1 replaces (the host's default 1.0 would refract nothing).
GLASS_IOR = 1.55
# The least lobe exponent for which a glossy layer's twin is the exact
# specular (Glossy BSDF, Sharp): the lobe c^n of the half vector has the
# width 1 / sqrt(n), its reflection twice that, 0.0063 rad (0.36 degrees) at
# n = 1e5, a pixel's width at 160 x 120 and a fraction of a percent of the
# mirror image of a light that covers a few pixels (what a case that has
# such a twin needs: its highlight as a mirror image, not a lobe below a
# pixel). Broader lobes have no twin here (twins/glossy.py computes the
# glossy floor).
SHARP_EXPONENT = 1e5


def glossy_exponent(g):
    """The glossy layer's lobe exponent of a glossiness g (shine / 255)."""
    return 1.0 / (1.0 - g) ** 3.5 - 1.0


def fresnel_weight(nodes, links):
    """(1 - MIRROR_BLACK) F, F the reflectance of IOR MIRROR_IOR: on the
    front from outside, on the back as the host's Fresnel texture takes a
    back-side hit (the normal turned to the ray, the ray entering a medium of
    IOR 1.55 at the angle it meets the surface at, no total internal
    reflection). Cycles' Fresnel node uses 1 / IOR on a back face, so the
    twin gives it 1 / 1.55 there."""
    back = nodes.new("ShaderNodeNewGeometry").outputs["Backfacing"]
    ior = nodes.new("ShaderNodeMath")
    ior.operation = 'MULTIPLY_ADD'
    links.new(back, ior.inputs[0])
    ior.inputs[1].default_value = 1.0 / MIRROR_IOR - MIRROR_IOR
    ior.inputs[2].default_value = MIRROR_IOR
    fresnel = nodes.new("ShaderNodeFresnel")
    links.new(ior.outputs[0], fresnel.inputs["IOR"])
    weight = nodes.new("ShaderNodeMath")
    weight.operation = 'MULTIPLY'
    links.new(fresnel.outputs[0], weight.inputs[0])
    weight.inputs[1].default_value = 1.0 - MIRROR_BLACK
    return weight.outputs[0], back


def material(spec, name):
    """A host material of a diffuse colour: a Lambert surface (Diffuse BSDF,
    roughness 0). With the greatest shine (above 0.99 of 255: the host's
    mirror layer of the specular colour over the diffuse layer), a mix of the
    Lambert surface and a perfect mirror (Glossy BSDF, Sharp) of the specular
    colour, the mirror's weight (1 - MIRROR_BLACK) F, F from the Fresnel node
    of IOR 1.55: the mirror layer lets the diffuse one have 1 - (1 -
    MIRROR_BLACK) F of the light and reflects its colour times the rest.
    With a transparency t, the glass below, and with it a shine whose lobe is
    sharp (SHARP_EXPONENT), the glossy layer over it as below."""
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes = m.node_tree.nodes
    links = m.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    shine = spec.get("shine", 0) / 255.0
    mirror = shine > 0.99
    glossy_layer = 0.001 < shine <= 0.99
    transparency = spec.get("transparency", 0)
    if (mirror and transparency) or (glossy_layer and not (transparency > 0.001 and
                                                           glossy_exponent(shine) >= SHARP_EXPONENT)):
        raise ValueError("no twin for the glossy or glossy transparent material " + name)
    d = spec.get("diffuse", [0, 0, 0])
    bsdf = nodes.new("ShaderNodeBsdfDiffuse")
    bsdf.inputs["Color"].default_value = (d[0] / 255, d[1] / 255, d[2] / 255, 1)
    bsdf.inputs["Roughness"].default_value = 0.0
    c = spec.get("specular", [0, 0, 0])
    if transparency > 0.001:
        # The host's glass: the diffuse layer keeps 1 - t of the light and
        # lets t through to its glass layer (white, of the document's "ior"
        # when it is above 1, else the core's default 1.55), which refracts
        # all it is given as one ray, without a Fresnel reflection, and blocks
        # shadow rays. The twin: the Lambert surface and a sharp Refraction
        # BSDF (no Fresnel either) of that IOR mixed by t; Cycles blocks
        # shadow rays at it too. A sphere has no total internal reflection
        # (a ray leaves at the angle it entered), where the two differ.
        glass = nodes.new("ShaderNodeBsdfRefraction")
        glass.distribution = 'SHARP'
        glass.inputs["Color"].default_value = (1, 1, 1, 1)
        ior = spec.get("ior", 1.0)
        glass.inputs["IOR"].default_value = ior if ior > 1.0 else GLASS_IOR
        mix = nodes.new("ShaderNodeMixShader")
        mix.inputs["Fac"].default_value = transparency
        links.new(bsdf.outputs[0], mix.inputs[1])
        links.new(glass.outputs[0], mix.inputs[2])
        if not glossy_layer:
            links.new(mix.outputs[0], out.inputs["Surface"])
            return m
        # The glossy layer on top (the host's Blinn layer of the specular
        # colour, glossiness shine / 255): on the front it reflects its
        # colour times (1 - MIRROR_BLACK) F and lets the rest through to the
        # diffuse and glass layers; its lobe, of the exponent
        # glossy_exponent(shine) (near 9.5e5 at shine 250, a reflection
        # 0.002 rad wide), is the exact specular here (SHARP_EXPONENT): the
        # layer's reflection weighs light by its own sampling density, so it
        # reflects its filter of what its rays meet, a mirror of that weight.
        # On the back (the inner hits of a glass ball) the layer is off
        # (its back_side is off): it reflects nothing and what the host
        # traces below it (the glass's refraction out, the diffuse layer)
        # passes its Fresnel transparency, 1 - (1 - MIRROR_BLACK) F of the
        # back side (fresnel_weight); the light it would reflect there is
        # dropped. The twin: on a front face the mix of that weight between
        # the layers below and a sharp Glossy BSDF of the specular colour,
        # on a back face between them and black (an Emission of strength 0).
        weight, back = fresnel_weight(nodes, links)
        glossy = nodes.new("ShaderNodeBsdfGlossy")
        glossy.distribution = 'SHARP'
        glossy.inputs["Color"].default_value = (c[0] / 255, c[1] / 255, c[2] / 255, 1)
        black = nodes.new("ShaderNodeEmission")
        black.inputs["Strength"].default_value = 0.0
        top = nodes.new("ShaderNodeMixShader")
        links.new(back, top.inputs["Fac"])
        links.new(glossy.outputs[0], top.inputs[1])
        links.new(black.outputs[0], top.inputs[2])
        layers = nodes.new("ShaderNodeMixShader")
        links.new(weight, layers.inputs["Fac"])
        links.new(mix.outputs[0], layers.inputs[1])
        links.new(top.outputs[0], layers.inputs[2])
        links.new(layers.outputs[0], out.inputs["Surface"])
        return m
    if not mirror:
        links.new(bsdf.outputs[0], out.inputs["Surface"])
        return m
    glossy = nodes.new("ShaderNodeBsdfGlossy")
    glossy.distribution = 'SHARP'
    glossy.inputs["Color"].default_value = (c[0] / 255, c[1] / 255, c[2] / 255, 1)
    # (An opaque stack shades a back-side hit as a front-side one: the
    # weight is the front's formula on either face.)
    weight = fresnel_weight(nodes, links)[0]
    mix = nodes.new("ShaderNodeMixShader")
    links.new(weight, mix.inputs["Fac"])
    links.new(bsdf.outputs[0], mix.inputs[1])
    links.new(glossy.outputs[0], mix.inputs[2])
    links.new(mix.outputs[0], out.inputs["Surface"])
    return m


def object_material(doc, obj, mats):
    if obj.get("material_source", "layer") == "object" and obj.get("material", -1) >= 0:
        return mats[obj["material"]]
    layer = doc["layers"][obj.get("layer", 0)]
    return mats[layer["material"]] if layer.get("material", -1) >= 0 else mats[0]


def add_mesh(name, verts, faces, mat, smooth=False):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    mesh.update()
    if smooth:
        for p in mesh.polygons:
            p.use_smooth = True
    ob = bpy.data.objects.new(name, mesh)
    ob.data.materials.append(mat)
    bpy.context.scene.collection.objects.link(ob)
    return ob


def plane(obj, mat):
    o, x, y = obj["origin"], norm(obj["x_axis"]), obj["y_axis"]
    y = norm(sub(y, scale(x, dot(x, y))))
    (x0, x1), (y0, y1) = obj["x_extents"], obj["y_extents"]
    corners = [add(o, add(scale(x, u), scale(y, v))) for u, v in ((x0, y0), (x1, y0), (x1, y1), (x0, y1))]
    return add_mesh(obj["name"], corners, [(0, 1, 2, 3)], mat)


def sphere(obj, mat, rings=96, segments=192):
    c, r = obj["center"], obj["radius"]
    verts = [add(c, [0, 0, -r])]
    for i in range(1, rings):
        t = PI * i / rings - PI / 2
        for j in range(segments):
            p = 2 * PI * j / segments
            verts.append(add(c, [r * math.cos(t) * math.cos(p), r * math.cos(t) * math.sin(p), r * math.sin(t)]))
    verts.append(add(c, [0, 0, r]))
    faces = []
    for j in range(segments):
        faces.append((0, 1 + (j + 1) % segments, 1 + j))
    for i in range(rings - 2):
        a, b = 1 + i * segments, 1 + (i + 1) * segments
        for j in range(segments):
            k = (j + 1) % segments
            faces.append((a + j, a + k, b + k, b + j))
    top = len(verts) - 1
    a = 1 + (rings - 2) * segments
    for j in range(segments):
        faces.append((a + j, a + (j + 1) % segments, top))
    return add_mesh(obj["name"], verts, faces, mat, smooth=True)


def box(obj, mat):
    (x0, y0, z0), (x1, y1, z1) = obj["min"], obj["max"]
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    f = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    return add_mesh(obj["name"], v, f, mat)


def camera(doc):
    view = next(v for v in doc["views"] if v["name"] == doc["active_view"])
    loc, tgt, up = view["camera_location"], view["target"], view["camera_up"]
    f = norm(sub(tgt, loc))
    r = norm(cross(f, up))
    u = cross(r, f)
    cam = bpy.data.cameras.new("Camera")
    cam.sensor_fit = 'VERTICAL'
    cam.sensor_height = 24.0
    if "frustum" in view:
        # A saved view keeps its frustum (left, right, bottom, top, near,
        # far): the lens whose 12 mm short half side spans it.
        fr = view["frustum"]
        cam.lens = 12.0 * fr[4] / min(fr[1] - fr[0], fr[3] - fr[2]) * 2.0
    else:
        cam.lens = view.get("lens", 50)
    cam.clip_start = 0.001
    cam.clip_end = 1000
    ob = bpy.data.objects.new("Camera", cam)
    ob.matrix_world = frame_matrix(r, u, scale(f, -1), loc)
    bpy.context.scene.collection.objects.link(ob)
    bpy.context.scene.camera = ob


# ---------------------------------------------------------------------------
# Light twins. A host colour c is byte / 255.

class Nodes:
    """Builds a light's emission node tree: math helpers over sockets."""

    def __init__(self, tree):
        self.tree = tree
        tree.nodes.clear()

    def link(self, a, b):
        self.tree.links.new(a, b)

    def _in(self, socket_or_value, target):
        if isinstance(socket_or_value, (int, float)):
            target.default_value = socket_or_value
        elif isinstance(socket_or_value, (list, tuple)):
            target.default_value = socket_or_value
        else:
            self.link(socket_or_value, target)

    def math(self, op, a, b=None, clamp=False):
        n = self.tree.nodes.new("ShaderNodeMath")
        n.operation = op
        n.use_clamp = clamp
        self._in(a, n.inputs[0])
        if b is not None:
            self._in(b, n.inputs[1])
        return n.outputs[0]

    def vmath(self, op, a, b=None):
        n = self.tree.nodes.new("ShaderNodeVectorMath")
        n.operation = op
        self._in(a, n.inputs[0])
        if b is not None:
            self._in(b, n.inputs[1])
        return n.outputs["Value"] if op in ("DOT_PRODUCT", "LENGTH", "DISTANCE") else n.outputs["Vector"]

    def emit(self, colour, strength):
        em = self.tree.nodes.new("ShaderNodeEmission")
        em.inputs["Color"].default_value = (colour[0], colour[1], colour[2], 1)
        self._in(strength, em.inputs["Strength"])
        out = self.tree.nodes.new("ShaderNodeOutputLight")
        self.link(em.outputs[0], out.inputs["Surface"])

    def decay(self, exponent):
        """Light Falloff: Constant takes the lamp's own 1/d^2 out (no decay),
        Linear leaves 1/d, Quadratic the lamp's 1/d^2."""
        f = self.tree.nodes.new("ShaderNodeLightFalloff")
        f.inputs["Strength"].default_value = 1.0
        f.inputs["Smooth"].default_value = 0.0
        outputs = {0: "Constant", 1: "Linear", 2: "Quadratic"}
        if exponent not in outputs:
            raise ValueError("no twin for the decay exponent %r" % exponent)
        return f.outputs[outputs[exponent]]

    def geometry(self, name):
        return self.tree.nodes.new("ShaderNodeNewGeometry").outputs[name]

    def ray_length(self):
        return self.tree.nodes.new("ShaderNodeLightPath").outputs["Ray Length"]


def lamp(name, kind, matrix):
    data = bpy.data.lights.new(name, kind)
    data.use_nodes = True
    data.color = (1, 1, 1)
    ob = bpy.data.objects.new(name, data)
    ob.matrix_world = matrix
    bpy.context.scene.collection.objects.link(ob)
    return data, ob


def plain_record(light):
    """The record a plain host light renders with: multiplier 1, no decay,
    the host light's colour. A light carrying renderer data renders with its
    record's values instead, which the family script gives (the document
    holds them as the record's archive)."""
    d = light.get("diffuse", [255, 255, 255])
    return {"intensity": 1.0, "decay": 0, "color": [d[0] / 255, d[1] / 255, d[2] / 255]}


def point_light(light, record, extra_factor=None):
    """A host point light (the omni record, default units): E = pi I c
    cos(theta) / d^decay, I the record's multiplier and c its colour. A
    zero-radius Cycles point lamp of P W gives P / (4 pi) cos(theta) / d^2,
    so P = 4 pi^2 I with c in the emission node; Light Falloff turns the
    lamp's 1/d^2 into 1/d^decay (Constant for no decay)."""
    from mathutils import Matrix
    data, ob = lamp(light["name"], 'POINT', Matrix.Translation(light["location"]))
    data.shadow_soft_size = 0.0
    data.energy = 4 * PI * PI * record["intensity"]
    n = Nodes(data.node_tree)
    strength = n.decay(record["decay"])
    if extra_factor:
        strength = n.math('MULTIPLY', strength, extra_factor(n))
    n.emit(record["color"], strength)
    return ob


def spot_light(light, record):
    """A host spot light (the spot record, linear falloff, no barn doors):
    the host's spot angle S (whole cone) and hot spot h give a full light
    inside h S / 2 from the axis, falling linearly in angle to 0 at S / 2,
    times the point light's pi I c / d^decay. The twin is the lamp of
    point_light with the
    factor clamp((S/2 - alpha) / (S/2 - h S/2), 0, 1), alpha = acos of the
    emission direction against the spot axis (Texture Coordinate > Normal of
    the lamp, in the lamp's frame whose -Z is the host direction)."""
    s = math.radians(light["spot_angle"])
    inner, outer = light.get("hotspot", 1) * s / 2, s / 2

    def factor(n):
        tc = n.tree.nodes.new("ShaderNodeTexCoord")
        sep = n.tree.nodes.new("ShaderNodeSeparateXYZ")
        n.link(tc.outputs["Normal"], sep.inputs[0])
        # The normal of a lamp sample is the emitted ray's direction in the
        # lamp's frame: the cosine against -Z is minus its z component.
        c = n.math('MINIMUM', n.math('MAXIMUM', n.math('MULTIPLY', sep.outputs["Z"], -1.0), -1.0), 1.0)
        alpha = n.math('ARCCOSINE', c)
        if outer - inner < 1e-6:
            return n.math('LESS_THAN', alpha, outer)
        return n.math('MULTIPLY', n.math('SUBTRACT', outer, alpha), 1.0 / (outer - inner), clamp=True)

    ob = point_light(light, record, factor)
    ob.matrix_world = pointing(light["direction"], light["location"])
    return ob


def ies_light(light, record):
    """A host light carrying a photometric (IES) record: a point light at
    the host light's location whose web's nadir lies along the host light's
    direction, its light towards a point the web's candela value I(v) over
    pi (the web's scale), times the record's tint normalised to an average
    of 1, its power and the scene's photometric scale over metres squared
    k (0.001 at the defaults), over d^2: E = k I(v) cos(theta) / d^2. The
    twin is the lamp of point_light with the multiplier k / pi (the record
    gives it), inverse-square decay and the factor I(v) from the formula the
    family script gives (`candela`: a function building I(v) from the
    cosine of v against the nadir), the cosine taken as in spot_light."""
    def factor(n):
        tc = n.tree.nodes.new("ShaderNodeTexCoord")
        sep = n.tree.nodes.new("ShaderNodeSeparateXYZ")
        n.link(tc.outputs["Normal"], sep.inputs[0])
        c = n.math('MINIMUM', n.math('MAXIMUM', n.math('MULTIPLY', sep.outputs["Z"], -1.0), -1.0), 1.0)
        return record["candela"](n, c)

    ob = point_light(light, record, factor)
    ob.matrix_world = pointing(light["direction"], light["location"])
    return ob


def directional_light(light, record):
    """A plain host directional light (the directional record, colour times
    multiplier 1): E = pi c cos(theta). A Cycles sun of strength S gives
    S cos(theta), so S = pi, angle 0."""
    data, ob = lamp(light["name"], 'SUN', pointing(light["direction"], [0, 0, 0]))
    data.angle = 0.0
    data.energy = PI * record["intensity"]
    Nodes(data.node_tree).emit(record["color"], 1.0)
    return ob


def rectangle_light(light, record):
    """A plain host rectangular light (the rectangle record: multiplier 1,
    no decay): its radiance c is spread over the solid angle Omega(p) it
    fills from the shading point p, E(p) = pi c F(p) / Omega(p) with F the
    polygon's form factor integral (Lambert's formula / pi); one-sided, its
    back black. The twin: a Cycles rectangle area lamp of power P = 4 A
    (radiance 1: Cycles gives an area lamp of P W the radiance P / (4 A),
    measured on this floor as a constant ratio of 4 / pi over every block
    against a lamp of P = pi A), whose emission strength is pi / Omega(p), Omega from the
    four corners by Van Oosterom and Strackee over two triangles, p the
    sample point on the lamp plus Incoming times the ray length. A black
    quad a millimetre behind the lamp stands for its back."""
    o, lv, wv = light["location"], light["length"], light["width"]
    centre = add(o, scale(add(lv, wv), 0.5))
    corners = [o, add(o, lv), add(o, add(lv, wv)), add(o, wv)]
    z = norm(scale(light["direction"], -1))
    x = norm(lv)
    y = cross(z, x)
    data, ob = lamp(light["name"], 'AREA', frame_matrix(x, y, z, centre))
    data.shape = 'RECTANGLE'
    data.size = math.sqrt(dot(lv, lv))
    data.size_y = math.sqrt(dot(wv, wv))
    data.spread = PI
    data.energy = 4 * data.size * data.size_y
    n = Nodes(data.node_tree)
    pos = n.geometry("Position")
    inc = n.geometry("Incoming")
    sc = n.tree.nodes.new("ShaderNodeVectorMath")
    sc.operation = 'SCALE'
    n.link(inc, sc.inputs[0])
    n.link(n.ray_length(), sc.inputs["Scale"])
    p = n.vmath('ADD', pos, sc.outputs["Vector"])

    def tri_omega(c0, c1, c2):
        a = n.vmath('SUBTRACT', list(c0), p)
        b = n.vmath('SUBTRACT', list(c1), p)
        c = n.vmath('SUBTRACT', list(c2), p)
        la, lb, lc = n.vmath('LENGTH', a), n.vmath('LENGTH', b), n.vmath('LENGTH', c)
        num = n.math('ABSOLUTE', n.vmath('DOT_PRODUCT', a, n.vmath('CROSS_PRODUCT', b, c)))
        den = n.math('MULTIPLY', n.math('MULTIPLY', la, lb), lc)
        den = n.math('ADD', den, n.math('MULTIPLY', n.vmath('DOT_PRODUCT', a, b), lc))
        den = n.math('ADD', den, n.math('MULTIPLY', n.vmath('DOT_PRODUCT', a, c), lb))
        den = n.math('ADD', den, n.math('MULTIPLY', n.vmath('DOT_PRODUCT', b, c), la))
        return n.math('MULTIPLY', n.math('ARCTAN2', num, den), 2.0)

    omega = n.math('ADD', tri_omega(corners[0], corners[1], corners[2]), tri_omega(corners[0], corners[2], corners[3]))
    if record.get("physical"):
        # Its decay on (the record's no-decay switch off): a Lambert emitter
        # of radiance I c, E(p) = pi I c F(p).
        n.emit(record["color"], record["intensity"])
    elif record["decay"] != 0:
        raise ValueError("no twin for a rectangle light with decay")
    else:
        n.emit(record["color"], n.math('DIVIDE', PI * record["intensity"], n.math('MAXIMUM', omega, 1e-9)))
    # The back.
    back = scale(z, 0.001)
    black = bpy.data.materials.new("Back")
    black.use_nodes = True
    black.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0, 0, 0, 1)
    black.node_tree.nodes["Principled BSDF"].inputs["Specular"].default_value = 0.0
    add_mesh(light["name"] + " back", [add(c, back) for c in corners], [(0, 3, 2, 1)], black)
    return ob


def linear_light(light, record):
    """A plain host linear light: the rectangle light that the host makes
    of it, one metre wide whatever the document's units, its colour the
    host colour times 30 and the record's defaults otherwise (multiplier
    30, default units, its decay on, one-sided): a Lambert emitter of
    radiance 30 x 30 c (rectangle_light with "physical"). The strip runs
    from the light's location along its length x and one metre along y, the
    part of (1, 1, 1) across x, and shines towards -(x cross y)."""
    lv = light["length"]
    x = norm(lv)
    h = [1.0, 1.0, 1.0]
    y = norm(sub(h, scale(x, dot(h, x))))
    z = cross(x, y)
    strip = {"name": light["name"], "location": light["location"], "length": lv, "width": y,
             "direction": scale(z, -1)}
    c = record["color"]
    return rectangle_light(strip, {"intensity": 30.0, "decay": 0, "physical": True,
                                   "color": [30.0 * c[0], 30.0 * c[1], 30.0 * c[2]]})


def sphere_light(light, record):
    """A host point light carrying a sphere-light record (the command that
    makes a sphere light groups it with a sphere surface of the same centre
    and radius, which renders as nothing): a sphere of radius r around the
    light's location whose surface has the radiance I c (its record's
    multiplier and colour, default units), seen from a point outside it in
    the cone it subtends: E = pi I c sin^2(theta_max) cos(theta) for a point
    facing it. The twin: an emitting UV sphere (Emission of strength I,
    colour c) of that radius; its near side hides its far side."""
    c = light["location"]
    m = bpy.data.materials.new(light["name"] + " emitter")
    m.use_nodes = True
    nodes = m.node_tree.nodes
    nodes.clear()
    em = nodes.new("ShaderNodeEmission")
    em.inputs["Color"].default_value = (record["color"][0], record["color"][1], record["color"][2], 1)
    em.inputs["Strength"].default_value = record["intensity"]
    out = nodes.new("ShaderNodeOutputMaterial")
    m.node_tree.links.new(em.outputs[0], out.inputs["Surface"])
    return sphere({"name": light["name"] or "Sphere light", "center": c, "radius": record["radius"]}, m)


LIGHTS = {"point": point_light, "spot": spot_light, "directional": directional_light,
          "rectangular": rectangle_light, "linear": linear_light, "sphere": sphere_light, "ies": ies_light}


def user_data_class(entries):
    return next((e.get("class") for e in entries or []), None)


def light_kind(light):
    """The light kind a host light renders as: its style, or the kind of the
    renderer record it carries where that record makes it another kind."""
    if user_data_class(light.get("user_data")) == "LumoForRhinoSphereLight":
        return "sphere"
    if user_data_class(light.get("user_data")) == "LumoForRhinoIESLight":
        return "ies"
    return light["style"]


def build(doc, records=None):
    """The document's objects; `records` maps a light's name to the values
    of the renderer data it carries (see plain_record)."""
    mats = [material(m, m["name"]) for m in doc["materials"]]
    for obj in doc["objects"]:
        if not obj.get("visible", True):
            continue
        # The sphere that stands for a sphere light in the document.
        if user_data_class(obj.get("attribute_user_data")) == "LumoForRhinoSphereLight":
            continue
        t = obj["type"]
        if t == "plane_surface":
            plane(obj, object_material(doc, obj, mats))
        elif t == "sphere":
            sphere(obj, object_material(doc, obj, mats))
        elif t == "box":
            box(obj, object_material(doc, obj, mats))
        elif t == "mesh":
            add_mesh(obj["name"], obj["vertices"], [tuple(f) for f in obj["faces"]], object_material(doc, obj, mats))
        elif t == "light":
            if obj.get("on", True):
                record = (records or {}).get(obj["name"])
                if obj.get("user_data") and record is None:
                    raise ValueError("the light %s carries renderer data: its family script must give its values"
                                     % obj["name"])
                LIGHTS[light_kind(obj)](obj, record or plain_record(obj))
        else:
            raise ValueError("no twin for object type " + t)
    camera(doc)


def render_case(document, out, samples, seed, bounces, records=None):
    with open(document) as f:
        doc = json.load(f)
    scene = reset(doc, samples, seed, bounces)
    build(doc, records)
    scene.render.filepath = out
    bpy.ops.render.render(write_still=True)


DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "documents")


def main(cases):
    """OUTDIR [CASE ...] [--seed N] [--samples N]: renders the named cases
    (all of the family's when none is named) to OUTDIR/CASE.exr. `cases`
    maps a reference's name to (document name, samples, bounces[, records])."""
    pos, opts = args()
    outdir, names = pos[0], pos[1:] or sorted(cases)
    for name in names:
        document, samples, bounces = cases[name][:3]
        records = cases[name][3] if len(cases[name]) > 3 else None
        render_case(os.path.join(DOCUMENTS, document + ".json"), os.path.join(outdir, name + ".exr"),
                    opts["samples"] or samples, opts["seed"], bounces, records)
