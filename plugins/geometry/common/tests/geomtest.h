// What the geometry tests share: parameter holders for meshes (lists, the
// map-channel list of lists, a transform that moves with time) and a mesh
// builder that hands them to a GeomStaticMesh or straight to a DefMeshInfo.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "geometry/meshinfo.h"
#include "lumo/params.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

namespace GeomTest {

using namespace LmUtils;

// "map_channels": channel c is (index, uvw vertices, uvw faces); a channel
// marked missing cannot be entered.
class MapChannelsParam : public LumoPluginParameter {
 public:
  struct Channel {
    int index = 0;
    std::vector<Vector> uvw;
    std::vector<int> faces;
    bool missing = false;
  };
  std::vector<Channel> channels;

  const char *getName() override { return "map_channels"; }
  int getCount(double) override {
    if (stack_.empty()) return int(channels.size());
    if (stack_.size() == 2) return stack_[1] == 1 ? int(cur().uvw.size()) : int(cur().faces.size());
    return -1;
  }
  int enterElement(int i) override {
    if (stack_.empty()) {
      if (i < 0 || i >= int(channels.size()) || channels[i].missing) return 0;
      stack_.push_back(i);
      return 1;
    }
    if (stack_.size() == 1 && (i == 1 || i == 2)) {
      stack_.push_back(i);
      return i;
    }
    return 0;
  }
  void leaveElement(int) override {
    if (!stack_.empty()) stack_.pop_back();
  }
  int getInt(int i, double) override {
    if (stack_.size() == 1) return cur().index;
    if (stack_.size() == 2 && stack_[1] == 2 && i >= 0 && i < int(cur().faces.size())) return cur().faces[i];
    return 0;
  }
  Vector getVector(int i, double) override {
    return stack_.size() == 2 && stack_[1] == 1 && i >= 0 && i < int(cur().uvw.size()) ? cur().uvw[i] : Vector();
  }
  RefBufferInt getIntList(double) override {
    if (stack_.size() == 2 && stack_[1] == 2) return RefBufferInt(cur().faces.data(), int(cur().faces.size()));
    return RefBufferInt();
  }
  RefBufferVector getVectorList(double) override {
    if (stack_.size() == 2 && stack_[1] == 1) return RefBufferVector(cur().uvw.data(), int(cur().uvw.size()));
    return RefBufferVector();
  }
  int getType(int, double) override { return stack_.size() == 2 && stack_[1] == 2 ? kParamTypeInt : kParamTypeNone; }
  bool balanced() const { return stack_.empty(); }

 private:
  Channel &cur() { return channels[stack_[0]]; }
  std::vector<int> stack_;
};

// "transform" moving linearly from `a` (time 0) to `b` (time 1).
class MovingTransformParam : public LumoPluginParameter {
 public:
  MovingTransformParam(const Transform &a, const Transform &b) : a_(a), b_(b) {}
  const char *getName() override { return "transform"; }
  Transform getTransform(int, double t) override {
    Transform r;
    const float f = float(t);
    for (int c = 0; c < 3; ++c) r.m[c] = a_.m[c] * (1.0f - f) + b_.m[c] * f;
    r.offs = a_.offs * (1.0f - f) + b_.offs * f;
    return r;
  }
  int getType(int, double) override { return kParamTypeTransform; }

 private:
  Transform a_, b_;
};

// A mesh as lists; params() hands the holders out, unset lists as null.
struct MeshLists {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  std::vector<Vector> normals;
  std::vector<int> faceNormals;
  std::vector<int> mtlIDs;
  std::vector<MapChannelsParam::Channel> channels;
  bool hasNormals = false, hasFaceNormals = false, hasMtlIDs = false;

  // Holders made by make(); kept alive with the lists.
  std::shared_ptr<DefVectorListParam> v, n;
  std::shared_ptr<DefIntListParam> f, fn, m;
  std::shared_ptr<MapChannelsParam> mc;

  static std::shared_ptr<DefVectorListParam> vectors(const char *name, const std::vector<Vector> &values) {
    auto p = std::make_shared<DefVectorListParam>(name);
    for (const Vector &x : values) p->addElement(x);
    return p;
  }
  static std::shared_ptr<DefIntListParam> ints(const char *name, const std::vector<int> &values) {
    auto p = std::make_shared<DefIntListParam>(name);
    for (int x : values) p->addElement(x);
    return p;
  }
  MeshParams make() {
    MeshParams p;
    v = vectors("vertices", vertices);
    f = ints("faces", faces);
    p.vertices = v.get();
    p.faces = f.get();
    if (hasNormals) p.normals = (n = vectors("normals", normals)).get();
    if (hasFaceNormals) p.faceNormals = (fn = ints("faceNormals", faceNormals)).get();
    if (hasMtlIDs) p.faceMtlIDs = (m = ints("face_mtlIDs", mtlIDs)).get();
    if (!channels.empty()) {
      mc = std::make_shared<MapChannelsParam>();
      mc->channels = channels;
      p.mapChannels = mc.get();
    }
    return p;
  }
};

// A DefMeshInfo named "mesh1" compiled from lists (with a smooth-derivative
// list and a weld threshold when given).
struct Compiled {
  MeshLists lists;
  std::unique_ptr<DefMeshInfo> mesh;
  TestKit::TestProgress progress;
  explicit Compiled(MeshLists l, LumoPluginParameter *extra = nullptr, LumoPluginParameter *weld = nullptr)
      : lists(std::move(l)) {
    MeshParams p = lists.make();
    if (extra) p.smoothDerivs = extra;
    p.weldThreshold = weld;
    mesh = std::make_unique<DefMeshInfo>(p, "mesh1", 0.0);
    mesh->compile(&progress);
  }
};

// A diffuse material of the given albedo (BRDFDiffuse in MtlSingleBRDF).
inline LumoPluginInterface *diffuseMaterial(TestKit::Kit &kit, float albedo) {
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  kit.setColor(d, "color", Color(albedo));
  LumoPluginInterface *m = kit.create("MtlSingleBRDF");
  kit.setPlugin(m, "brdf", d);
  return m;
}

// A node placing the geometry with the material.
inline LumoPluginInterface *placeNode(TestKit::Kit &kit, LumoPluginInterface *geometry, LumoPluginInterface *mtl,
                                      const Transform &tm, const char *name) {
  LumoPluginInterface *n = kit.create("Node", name);
  kit.setPlugin(n, "geometry", geometry);
  kit.setPlugin(n, "material", mtl);
  kit.setTransform(n, "transform", tm);
  return n;
}

// The hit of a ray at a time, found through the render's core on thread 0
// (the context is released).
inline bool hitAt(TestKit::TestRender &r, const Vector &o, const Vector &d, double time, IntersectionData &is) {
  LumoContext *rc = r.renderer.getThreadData(0)->newContext();
  rc->setRay(0.5, 0.5, Ray(o, d), RAYFLAG_COLOR, time, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  const bool hit = r.renderer.findIntersection(*rc, &is) != 0;
  rc->releaseContext();
  return hit;
}

// A mesh plug-in of `type` made by the kit with the lists as its
// parameters (vertices, faces, and the normals, face normals, map channels
// and material ids when there are any); the kit keeps the holders.
inline LumoPluginInterface *meshPlugin(TestKit::Kit &kit, const MeshLists &m, const char *type = "GeomStaticMesh",
                                       const char *name = "mesh1") {
  LumoPluginInterface *p = kit.create(type, name);
  auto *v = new DefVectorListParam("vertices");
  for (const Vector &x : m.vertices) v->addElement(x);
  kit.setParam(p, v);
  auto *f = new DefIntListParam("faces");
  for (int x : m.faces) f->addElement(x);
  kit.setParam(p, f);
  if (m.hasNormals) {
    auto *n = new DefVectorListParam("normals");
    for (const Vector &x : m.normals) n->addElement(x);
    kit.setParam(p, n);
  }
  if (m.hasFaceNormals) {
    auto *fn = new DefIntListParam("faceNormals");
    for (int x : m.faceNormals) fn->addElement(x);
    kit.setParam(p, fn);
  }
  if (!m.channels.empty()) {
    auto *mc = new MapChannelsParam();
    mc->channels = m.channels;
    kit.setParam(p, mc);
  }
  if (m.hasMtlIDs) {
    auto *ids = new DefIntListParam("face_mtlIDs");
    for (int x : m.mtlIDs) ids->addElement(x);
    kit.setParam(p, ids);
  }
  return p;
}

// The unit quad [0, 1]^2 at z = 0 (normal +z), two faces, uvw = (x, y, 0).
inline MeshLists unitQuad() {
  MeshLists q;
  q.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  q.faces = {0, 1, 2, 0, 2, 3};
  MapChannelsParam::Channel c;
  c.index = 1;
  c.uvw = q.vertices;
  c.faces = q.faces;
  q.channels.push_back(c);
  return q;
}

// The cube [-1, 1]^3, 12 outward faces.
inline MeshLists cube() {
  MeshLists c;
  for (int i = 0; i < 8; ++i) c.vertices.push_back(Vector(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  c.faces = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  return c;
}

}  // namespace GeomTest
