# The room family: five diffuse walls facing inward (the front open, the
# camera just outside it), a diffuse ball and one light: a narrow spot (30
# degrees, hard edge), a wide spot (89 degrees, hard edge) or a 0.5 m
# rectangle near the front of the ceiling, out of the camera's view. The
# wide-spot room with every wall facing outward (room_outward_spot89) shares
# the references of room_spot89: Cycles surfaces have no back, so the twins
# of the two documents are the same scene.
# Each room has three references: direct light alone (no bounces; the twins
# of floor.py, checked there), with 30 diffuse bounces, the host's
# secondary bounce count, for the renders with GI on, and with one diffuse
# bounce (direct light and one indirect bounce: the first bounce alone, what
# secondary engine "none" gives behind brute force, the irradiance map and
# the light cache).
#   blender -b --factory-startup -noaudio -t 6 --python twins/rooms.py -- OUTDIR [CASE ...] [--seed N] [--samples N]
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostscene  # noqa: E402



def bounces(n):
    return {"max": n, "diffuse": n}


CASES = {}
for room in ("room_spot30", "room_spot89", "room_rectangle"):
    CASES[room + "_direct"] = (room, 64 if "spot" in room else 256, {})
    CASES[room + "_gi"] = (room, 2048, bounces(30))
    CASES[room + "_gi1"] = (room, {"room_spot30": 4096, "room_spot89": 2048}.get(room, 512), bounces(1))

hostscene.main(CASES)
