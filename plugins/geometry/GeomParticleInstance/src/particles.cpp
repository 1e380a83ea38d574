// GeomParticleSystem, its instances, generators and shade instances.
#include "geomparticle/particles.h"

#include <algorithm>
#include <cstdint>

#include "lumo/progress.h"
#include "lumo/renderer.h"

namespace LmUtils {

namespace {

// A list parameter read whole when it hands out its list, else element by
// element; empty when the parameter is not set.
template <class T, class Whole, class Element>
void readParticleList(LumoParameterList *list, const char *name, double time, RefBufferT<T> &dst, Whole whole,
                      Element element) {
  // Released before the lookup, so a parameter that is not set leaves an empty buffer and not the
  // list the caller held before.
  dst.release();
  LumoPluginParameter *p = list ? list->getParam(name) : nullptr;
  if (!p) return;
  // The two member pointers let one body serve every element type. A null list from the first
  // falls through to the element reads below.
  dst = (p->*whole)(time);
  if (dst.data) return;
  dst.release();
  // A negative count is taken as zero, so the allocation and the loop below get a valid size.
  const int n = std::max(p->getCount(time), 0);
  dst.allocate(n);
  for (int i = 0; i < n; ++i) dst.data[i] = (p->*element)(i, time);
}

// Corner j of face f of a copy scaled by r and moved to p, through tm.
Vector placedCorner(const Transform &tm, const Vector *v, const int *faces, int f, int j, float r, const Vector &p) {
  // The radius scales the corner before the position is added, so it resizes the copy about the
  // particle and leaves the position alone. Corner (1, 0, 0) with r = 0.5 and p = (4, 0, 0) gives
  // (4.5, 0, 0), which tm then takes to the node's place.
  return tm.transformPoint(v[faces[3 * f + j]] * r + p);
}

const char *nameOr(const char *name) { return name ? name : ""; }

// Reserves the ids of `count` - 1 copies of `numFaces` faces (list entry 0
// is not drawn) into `first`; false, with nothing reserved, for fewer than
// two entries, no faces, or more ids than there are (`tooMany`).
bool reserveCopies(RayServerInterface *rs, int count, int numFaces, int &first, bool &tooMany) {
  if (count <= 1 || numFaces <= 0) return false;
  // The product is formed in 64 bits because it can exceed an int: 2^28 entries of a 12-face mesh
  // need 3221225460 ids, above the limit of 2147483647. Passing this test is also what keeps the
  // int product below from overflowing.
  if (int64_t(count - 1) * int64_t(numFaces) > int64_t(INT32_MAX)) {
    tooMany = true;
    return false;
  }
  first = rs->reserveIds((count - 1) * numFaces);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// GeomParticleSystem

GeomParticleSystem::GeomParticleSystem(LumoPluginDesc *desc) : LumoPlugin(desc) {
  if (paramList_) {
    paramList_->setParamCache("mesh", &mesh);
    paramList_->setParamCache("render_type", &renderType);
  }
  mesh = nullptr;
}

// The constructor and the list readers look these rows up by name, so renaming one here means
// changing the string there too.
void GeomParticleSystem::addParams(LumoParameterListDesc &d) {
  d.addParamPlugin("mesh", EXT_STATIC_GEOM_SOURCE_ID, kParamSingle, "The triangle mesh that will be instanced");
  d.addParamInt("render_type", kParticleRenderSpheres, kParamSingle,
                "7 - Spheres; Only spheres are supported for now. Everything else gives a warning.");
  d.addParamVector("positions", Vector(0, 0, 0), kParamList, "The positions of the particles.");
  d.addParamVector("velocities", Vector(0, 0, 0), kParamList, "The velocities of the particles.");
  d.addParamInt("ids", 0, kParamList,
                "The particle ids. Some particles may disappear so we need these when storing moving triangles in "
                "MovingParticleGeomGen.");
  // The 1.0 is only the row's default. With no list set, or past the end of a short one, the
  // generators use kParticleDefaultRadius, 0.5.
  d.addParamFloat("radii", 1.0f, kParamList, "The particle radii when the particles are spheres.");
  d.addParamColor("colors", Color(1.0f, 1.0f, 1.0f), kParamList, "Per-particle diffuse color.");
}

// The class has several interface bases, and a caller casts the returned pointer back to the one
// it asked for, as frameBegin does with the mesh's. Each answer must therefore be cast to exactly
// the base its id names.
PluginInterface *GeomParticleSystem::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_MESH_INFO)) return static_cast<MeshInfoInterface *>(this);
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

void GeomParticleSystem::frameBegin(LumoRenderer *renderer) {
  LumoPlugin::frameBegin(renderer);
  // This follows the base call because mesh is one of the cached parameters. A plug-in without
  // EXT_MESH_INFO leaves meshInfo null, and getMeshInfo then returns null for every time.
  meshInfo = mesh ? static_cast<MeshInfoInterface *>(mesh->getInterface(EXT_MESH_INFO)) : nullptr;
  if (renderType == kParticleRenderSpheres) return;
  ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
  if (log)
    log->logWarning("Particle system %s render type is not supported. Using spheres instead.\n", nameOr(getName()));
}

LumoStaticGeometry *GeomParticleSystem::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                                    PluginInterface *volume, LightList *lights,
                                                    const Transform &baseTransform) {
  return new ParticleInstance(material, bsdf, objectID, volume, lights, baseTransform, this);
}

void GeomParticleSystem::deleteInstance(LumoStaticGeometry *instance) {
  // The cast holds only for instances made by newInstance, which creates nothing but
  // ParticleInstance objects.
  delete static_cast<ParticleInstance *>(instance);
}

MeshInfo *GeomParticleSystem::getMeshInfo(double time) { return meshInfo ? meshInfo->getMeshInfo(time) : nullptr; }

void GeomParticleSystem::releaseMeshInfo(MeshInfo *info) {
  if (meshInfo) meshInfo->releaseMeshInfo(info);
}

void GeomParticleSystem::getPositions(RefBufferVector &dst, double time) {
  readParticleList(paramList_, "positions", time, dst, &LumoPluginParameter::getVectorList,
                   &LumoPluginParameter::getVector);
}

void GeomParticleSystem::getVelocities(RefBufferVector &dst, double time) {
  readParticleList(paramList_, "velocities", time, dst, &LumoPluginParameter::getVectorList,
                   &LumoPluginParameter::getVector);
}

void GeomParticleSystem::getIds(RefBufferInt &dst, double time) {
  readParticleList(paramList_, "ids", time, dst, &LumoPluginParameter::getIntList, &LumoPluginParameter::getInt);
}

void GeomParticleSystem::getRadii(RefBufferFloat &dst, double time) {
  readParticleList(paramList_, "radii", time, dst, &LumoPluginParameter::getFloatList, &LumoPluginParameter::getFloat);
}

void GeomParticleSystem::getColors(RefBufferColor &dst, double time) {
  readParticleList(paramList_, "colors", time, dst, &LumoPluginParameter::getColorList, &LumoPluginParameter::getColor);
}

// ---------------------------------------------------------------------------
// Shade instances

template <int N>
void ParticleShadeInstance<N>::load(GeomParticleSystem *system, int sample) {
  // Needs the instance to be set already, so both generators call begin before load.
  const double t = this->instance->times[sample];
  system->getColors(colors.buf, t);
  if (N == 0) return;
  HeldList<Vector> v;
  system->getVelocities(v.buf, t);
  const int n = v.count();
  // The turned velocities go into a buffer of their own, since v may share the parameter's list;
  // writing there would alter the scene's data and turn it again for the next interval.
  velocities.buf.allocate(n);
  const Matrix &m = this->instance->tms[sample].m;
  // Entry 0 stays unwritten: getVelocity reads at particleOf + 1, which starts at 1. Using the
  // matrix without the offset turns and scales a velocity but does not shift it.
  for (int k = 1; k < n; ++k) velocities.buf.data[k] = m * v[k];
}

// load is defined in this source file and not in the header, so the two forms the generators use
// are instantiated here.
template class ParticleShadeInstance<0>;
template class ParticleShadeInstance<1>;

// ---------------------------------------------------------------------------
// Generators

std::vector<std::pair<int, int>> sortedParticleIds(const int *ids, int count) {
  std::vector<std::pair<int, int>> s;
  // The count test also keeps count - 1 from going negative and turning into a huge size in the
  // reserve below.
  if (!ids || count < 2) return s;
  s.reserve(size_t(count - 1));
  // Ids {5, 9, 7} give (9, 1) and (7, 2), sorted to (7, 2), (9, 1); the index keeps the way back
  // to the particle's position and radius.
  for (int i = 1; i < count; ++i) s.emplace_back(ids[i], i);
  std::sort(s.begin(), s.end());
  return s;
}

StaticParticleGeomGen::StaticParticleGeomGen(ParticleInstance *inst, RayServerInterface *rs) {
  begin(inst, rs);
  shadeInstance.load(inst->system, 0);
  mesh = inst->meshes[0];
  numFaces = mesh->getNumFaces();
  const double t = inst->times[0];
  HeldList<Vector> positions;
  HeldList<float> radii;
  inst->system->getPositions(positions.buf, t);
  inst->system->getRadii(radii.buf, t);
  const int count = positions.count();
  // On failure the generator stays valid but holds no triangles; compileGeometry reads tooMany
  // afterwards to decide on the warning.
  if (!reserveCopies(rs, count, numFaces, first, tooMany)) return;
  shadeInstance.first = first;
  shadeInstance.facesPerParticle = numFaces;
  const Vector *v = mesh->getVertices();
  const int *faces = mesh->getFaces();
  const Transform &tm = inst->tms[0];
  for (int k = 1; k < count; ++k) {
    const float r = radii.get(k, kParticleDefaultRadius);
    const Vector &p = positions[k];
    for (int f = 0; f < numFaces; ++f) {
      const Vector w[3] = {placedCorner(tm, v, faces, f, 0, r, p), placedCorner(tm, v, faces, f, 1, r, p),
                           placedCorner(tm, v, faces, f, 2, r, p)};
      // A skipped face leaves its id unused. Closing the gap would break the division by which
      // particleOf finds the particle.
      if (!usableTriangle(w)) continue;
      // With first = 100 and 12 faces, face 5 of list entry 2 gets id 117; particleOf computes
      // (117 - 100) / 12 = 1, and the colour is read from entry 2 again.
      rs->addStaticTriangle(this, first + (k - 1) * numFaces + f, w[0], w[1], w[2]);
      ++numTriangles;
    }
  }
}

MovingParticleGeomGen::MovingParticleGeomGen(ParticleInstance *inst, RayServerInterface *rs, int j) {
  begin(inst, rs, j);
  shadeInstance.load(inst->system, j);
  // The faces of meshA index the vertices of both meshes further down, so the two ends must agree
  // in vertex numbering.
  numFaces = meshA->getNumFaces();
  GeomParticleSystem *sys = inst->system;
  HeldList<Vector> p0, p1;
  HeldList<float> r0, r1;
  HeldList<int> d0, d1;
  const double ta = inst->times[j], tb = inst->times[j + 1];
  sys->getPositions(p0.buf, ta);
  sys->getRadii(r0.buf, ta);
  sys->getIds(d0.buf, ta);
  sys->getPositions(p1.buf, tb);
  sys->getRadii(r1.buf, tb);
  sys->getIds(d1.buf, tb);
  // A particle needs an id and a position at both ends.
  const int count0 = std::min(d0.count(), p0.count());
  const int count1 = std::min(d1.count(), p1.count());
  // Ids are reserved for all particles of the interval's start, including those that turn out to
  // have no partner; their ids simply stay unused.
  if (!reserveCopies(rs, count0, numFaces, first, tooMany)) return;
  shadeInstance.first = first;
  shadeInstance.facesPerParticle = numFaces;
  // An interval without length holds no ray time.
  if (!(t1 > t0)) return;
  const std::vector<std::pair<int, int>> a = sortedParticleIds(d0.buf.data, count0);
  const std::vector<std::pair<int, int>> b = sortedParticleIds(d1.buf.data, count1);
  const Vector *va = meshA->getVertices(), *vb = meshB->getVertices();
  const int *faces = meshA->getFaces();
  const Transform &startTm = inst->tms[j], &endTm = inst->tms[j + 1];
  // Both lists are sorted by id, so m only moves forward and one pass pairs them. With start ids
  // 7, 9 and end ids 9, 11, the 7 finds 9 and is skipped, then the 9 matches. A match does not
  // advance m, so start entries sharing an id all pair with the same end entry, the one with the
  // lowest list index.
  size_t m = 0;
  for (const std::pair<int, int> &e : a) {
    while (m < b.size() && b[m].first < e.first) ++m;
    // The ids still to come in a are no smaller than this one, so none of them can find a partner
    // either.
    if (m == b.size()) break;
    if (b[m].first != e.first) continue;  // gone by the interval's end
    // The same particle may stand at different places in the two lists, so k indexes only the
    // start lists and l only the end lists.
    const int k = e.second, l = b[m].second;
    const float ra = r0.get(k, kParticleDefaultRadius), rb = r1.get(l, kParticleDefaultRadius);
    for (int f = 0; f < numFaces; ++f) {
      const Vector startCorners[3] = {placedCorner(startTm, va, faces, f, 0, ra, p0[k]),
                                      placedCorner(startTm, va, faces, f, 1, ra, p0[k]),
                                      placedCorner(startTm, va, faces, f, 2, ra, p0[k])};
      const Vector endCorners[3] = {placedCorner(endTm, vb, faces, f, 0, rb, p1[l]),
                                    placedCorner(endTm, vb, faces, f, 1, rb, p1[l]),
                                    placedCorner(endTm, vb, faces, f, 2, rb, p1[l])};
      if (!usableTriangle(startCorners) || !usableTriangle(endCorners)) continue;
      // The id is built from the start index k because the shade instance loaded its colours and
      // velocities at sample j.
      rs->addMovingTriangle(this, first + (k - 1) * numFaces + f, startCorners, endCorners, t0, t1);
      ++numTriangles;
    }
  }
}

// ---------------------------------------------------------------------------
// ParticleInstance

ParticleInstance::ParticleInstance(MaterialInterface *mtl, BSDFInterface *b, int id, PluginInterface *vol,
                                   LightList *lights, const Transform &base, GeomParticleSystem *sys)
    : BaseMeshInstance(mtl, b, id, vol, lights, base, sys, sys), system(sys) {}

ParticleInstance::~ParticleInstance() { deleteGenerators(); }

// Called before each compile, on clearing and on destruction, so it may run when there are no
// generators left.
void ParticleInstance::deleteGenerators() { deleteInstanceGenerators(staticGen, movingGens, numMovingGens); }

void ParticleInstance::compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *sampleTimes,
                                       int n) {
  // The generators keep pointers to the meshes of the previous compile, so they go before the base
  // class compiles anew.
  deleteGenerators();
  // Samples that span no time cannot move: the first one places the particles.
  BaseMeshInstance::compileGeometry(renderer, transforms, sampleTimes, compiledSampleCount(sampleTimes, n));
  RayServerInterface *rs = getRayServer(renderer);
  if (!rs || sampleCount < 1 || !meshes) return;
  // All samples are checked before any generator is built, because the generator constructors use
  // their meshes without a null test. One missing mesh therefore leaves the whole instance empty.
  for (int i = 0; i < sampleCount; ++i)
    if (!meshes[i] || !motionMeshes[i]) {
      ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
      if (log) log->logWarning("Particle system %s has no mesh to instance\n", nameOr(system->getName()));
      return;
    }
  bool tooMany = false;
  if (sampleCount == 1) {
    staticGen = new StaticParticleGeomGen(this, rs);
    tooMany = staticGen->tooMany;
  } else {
    // Each generator covers the interval between two neighbouring samples, so three samples need
    // two of them.
    movingGens = geomAllocArray<MovingParticleGeomGen *>(sampleCount - 1);
    for (int j = 0; j < sampleCount - 1; ++j) {
      movingGens[j] = new MovingParticleGeomGen(this, rs, j);
      // Raised after each construction, so the count covers only entries that have been filled in.
      numMovingGens = j + 1;
      tooMany = tooMany || movingGens[j]->tooMany;
    }
  }
  // The flags are gathered first, so an instance warns once however many of its intervals ran out
  // of ids.
  ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
  if (tooMany && log)
    log->logWarning("Particle system %s has more particle triangles than primitive ids; nothing is drawn\n",
                    nameOr(system->getName()));
}

int ParticleInstance::clearGeometry(LumoRenderer *renderer) {
  // Same order as in compileGeometry: the generators go before the base class clears the data they
  // point to.
  deleteGenerators();
  return BaseMeshInstance::clearGeometry(renderer);
}

}  // namespace LmUtils
