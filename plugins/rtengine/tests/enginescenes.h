// Scenes of the render tests built from the real geometry libraries
// (GeomStaticMesh placed by Node), so that their triangles reach the
// engine's ray server, with the real diffuse BRDF, material and omni light.
#pragma once

#include <cmath>
#include <vector>

#include "sdk/defparams.h"
#include "testkit/testkit.h"

namespace EngineScenes {

using namespace LmUtils;
using TestKit::Kit;

// The libraries the scenes need (load them before creating anything).
inline const char *const kSceneLibraries[] = {"GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF", "LightOmni"};

struct Mesh {
  std::vector<Vector> vertices;
  std::vector<int> faces;
};

// A quad from corner c spanned by edges u and v (normal u x v), two faces.
inline Mesh quadMesh(const Vector &c, const Vector &u, const Vector &v) {
  Mesh m;
  m.vertices = {c, c + u, c + u + v, c + v};
  m.faces = {0, 1, 2, 0, 2, 3};
  return m;
}

// A closed sphere of `rings` x `segments` quads (poles as fans), faces
// turned outwards.
inline Mesh sphereMesh(const Vector &centre, float radius, int rings, int segments) {
  const double pi = 3.14159265358979323846;
  Mesh m;
  m.vertices.push_back(centre + Vector(0, 0, radius));
  for (int i = 1; i < rings; ++i) {
    const double t = pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double p = 2 * pi * j / segments;
      m.vertices.push_back(
          centre +
          Vector(float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)), float(std::cos(t))) * radius);
    }
  }
  m.vertices.push_back(centre - Vector(0, 0, radius));
  const int south = int(m.vertices.size()) - 1;
  auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
  for (int j = 0; j < segments; ++j) {
    m.faces.insert(m.faces.end(), {0, at(1, j), at(1, j + 1)});
    for (int i = 1; i + 1 < rings; ++i)
      m.faces.insert(m.faces.end(),
                     {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    m.faces.insert(m.faces.end(), {at(rings - 1, j), south, at(rings - 1, j + 1)});
  }
  return m;
}

inline LumoPluginInterface *diffuseMaterial(Kit &kit, const Color &albedo) {
  LumoPluginInterface *b = kit.create("BRDFDiffuse");
  kit.setColor(b, "color", albedo);
  LumoPluginInterface *m = kit.create("MtlSingleBRDF");
  kit.setPlugin(m, "brdf", b);
  return m;
}

// The mesh as a GeomStaticMesh placed (identity transform) by a Node with
// the material.
inline LumoPluginInterface *placeMesh(Kit &kit, const Mesh &mesh, LumoPluginInterface *material) {
  LumoPluginInterface *g = kit.create("GeomStaticMesh");
  auto *v = new DefVectorListParam("vertices");
  for (const Vector &x : mesh.vertices) v->addElement(x);
  kit.setParam(g, v);
  auto *f = new DefIntListParam("faces");
  for (int x : mesh.faces) f->addElement(x);
  kit.setParam(g, f);
  LumoPluginInterface *n = kit.create("Node");
  kit.setPlugin(n, "geometry", g);
  kit.setPlugin(n, "material", material);
  kit.setTransform(n, "transform", Transform::identity());
  return n;
}

// An omni light with decay 2: a point at distance d under angle theta gets
// the irradiance pi I cos(theta) / d^2 in the core's light conventions.
inline LumoPluginInterface *omniLight(Kit &kit, const Vector &at, float intensity) {
  LumoPluginInterface *l = kit.create("LightOmni");
  kit.setTransform(l, "transform", Transform(Matrix(), at));
  kit.setFloat(l, "decay", 2.0f);
  kit.setFloat(l, "intensity", intensity);
  return l;
}

// The small room of the comparisons: floor, ceiling and three walls of
// albedo 0.3 (or `albedo`), a closed ball above the floor as the occluder,
// one omni light; seen from `roomEye` towards `roomTarget` with `roomFov`.
// Answers its parts and the instance id of the walls' BRDF.
inline const Vector roomEye(0, -1.9f, 1.5f), roomTarget(0, 2, 1.0f);
constexpr float kRoomFov = 1.4f;

struct Room {
  LumoPluginInterface *wall = nullptr;  // the material of every surface
  LumoPluginInterface *ball = nullptr;  // the ball's node
  LumoPluginInterface *light = nullptr;
  uint64_t brdfId = 0;                  // instance id of the walls' BRDF
};

inline Room buildRoom(Kit &kit, float albedo = 0.3f) {
  Room room;
  LumoPluginInterface *brdf = kit.create("BRDFDiffuse");
  kit.setColor(brdf, "color", Color(albedo));
  LumoPluginInterface *wall = kit.create("MtlSingleBRDF");
  kit.setPlugin(wall, "brdf", brdf);
  room.wall = wall;
  room.brdfId = Kit::pluginOf(brdf) ? Kit::pluginOf(brdf)->getInstanceID() : 0;
  placeMesh(kit, quadMesh(Vector(-2, -2, 0), Vector(4, 0, 0), Vector(0, 4, 0)), wall);  // floor, up
  placeMesh(kit, quadMesh(Vector(-2, -2, 3), Vector(0, 4, 0), Vector(4, 0, 0)), wall);  // ceiling, down
  placeMesh(kit, quadMesh(Vector(-2, 2, 0), Vector(4, 0, 0), Vector(0, 0, 3)), wall);   // back, towards -y
  placeMesh(kit, quadMesh(Vector(-2, -2, 0), Vector(0, 4, 0), Vector(0, 0, 3)), wall);  // left, towards +x
  placeMesh(kit, quadMesh(Vector(2, -2, 0), Vector(0, 0, 3), Vector(0, 4, 0)), wall);   // right, towards -x
  room.ball = placeMesh(kit, sphereMesh(Vector(0.3f, 0.4f, 0.8f), 0.35f, 12, 24), wall);
  room.light = omniLight(kit, Vector(0.2f, 0.3f, 2.4f), 6.0f);
  return room;
}

// The core's render of the room as the comparisons make it: seen from
// `roomEye` towards `roomTarget` with `kRoomFov` in a black environment, GI
// with 4 primary and 3 secondary bounces, one sample a pixel, two threads.
inline void setUpCoreRoomRender(TestKit::TestRender &core) {
  core.setEnvironment(Color(0.0f));
  core.setGI(4, 3);
  core.setSampling(1);
  core.setThreads(2);
  core.lookAt(roomEye, roomTarget, Vector(0, 0, 1), float(kRoomFov * 180.0 / 3.14159265358979323846));
}

// The transform of a camera at `eye` looking at `target` (down its minus
// third axis, its second axis up as near `up` as it can be).
inline Transform lookAtTransform(const Vector &eye, const Vector &target, const Vector &up = Vector(0, 0, 1)) {
  const Vector back = normalize(eye - target);
  const Vector right = normalize(cross(up, back));
  return Transform(Matrix(right, cross(back, right), back), eye);
}

// The room's camera as a plug-in of the test kit's library (load it first),
// so that a scene change can move it: at `eye`, towards `roomTarget`, with
// `kRoomFov`. Answers its instance id.
inline uint64_t roomCamera(Kit &kit, const Vector &eye = roomEye) {
  LumoPluginInterface *c = kit.create("TestCameraView");
  if (!c) return 0;
  kit.setTransform(c, "transform", lookAtTransform(eye, roomTarget));
  kit.setFloat(c, "fov", kRoomFov);
  return Kit::pluginOf(c)->getInstanceID();
}

}  // namespace EngineScenes
