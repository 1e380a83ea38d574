# Writes the millimetre twin of a metre document: every length times 1000
# (points, extents, a light's vectors, the sphere's radius, the view's
# frustum; a surface's parameter domain stays),
# the units millimetres at a tolerance of 0.01 mm; everything else, light
# records included, as it stands. The twin shares the metre document's
# reference: a document's units must not change its image.
#   python3 tests/reference/twins/millimetres.py documents/NAME.json documents/NAME_mm.json
import json
import sys

LENGTHS = ("origin", "x_extents", "y_extents", "location", "length", "width", "center", "radius", "camera_location",
           "camera_direction", "target", "frustum")


def scaled(value):
    return [v * 1000.0 for v in value] if isinstance(value, list) else value * 1000.0


def main(source, target):
    with open(source) as f:
        doc = json.load(f)
    if doc["units"]["system"] != "meters":
        sys.exit("%s: not a metre document" % source)
    doc["units"] = {"system": "millimeters", "absolute_tolerance": 0.01}
    for item in doc.get("objects", []) + doc.get("views", []):
        for key in LENGTHS + (("direction",) if item.get("type") == "light" else ()):
            if key in item:
                item[key] = scaled(item[key])
    with open(target, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main(*sys.argv[1:3])
