// GeomParticleSystem: one copy of a triangle mesh per particle, scaled by
// the particle's radius and moved to its position; the copies of a node
// follow the particles by id between motion samples, and each particle's
// colour and velocity reach shading.
//
//   GeomParticleSystem        the plug-in: its rows, the per-frame render
//                             type check, the readers of the particle lists;
//                             passes EXT_MESH_INFO on to its "mesh"
//   ParticleShadeInstance<N>  the shade instance of particle hits (N = 0
//                             still, 1 moving): EXT_LUMO_PER_PARTICLE_DATA
//                             and the particle's velocity
//   StaticParticleGeomGen     every particle's faces as still triangles
//   MovingParticleGeomGen     moving triangles of the particles found by id
//                             at both ends of one sample interval (both the
//                             mesh instance's generators, one copy a particle)
//   ParticleInstance          the instance of a node (one static or n - 1
//                             moving generators)
//
// List entry 0 of every particle list is never drawn: particle k (0-based)
// is list entry k + 1 of the positions, radii, colours and velocities.
// A generator's triangle of face f of particle k has the id
// first + k * F + f (F faces per copy).
#pragma once
#include <utility>
#include <vector>

#include "geometry/meshinfo.h"
#include "geometry/meshinstance.h"
#include "lumo/geom.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"

namespace LmUtils {

constexpr PluginID GEOM_PARTICLE_SYSTEM_ID = 2007111901ull;
// The one render type: a copy of the mesh per particle.
constexpr int kParticleRenderSpheres = 7;
// The radius of a particle past the end of the radii list.
constexpr float kParticleDefaultRadius = 0.5f;

// One reference to a counted list, released with the holder; entries are
// read only within the count.
template <class T>
class HeldList {
 public:
  HeldList() = default;
  HeldList(const HeldList &) = delete;
  HeldList &operator=(const HeldList &) = delete;
  ~HeldList() { buf.release(); }

  int count() const { return buf.data && buf.count > 0 ? buf.count : 0; }
  bool has(int i) const { return i >= 0 && i < count(); }
  const T &operator[](int i) const { return buf.data[i]; }
  // Entry i, or `fallback` outside the list.
  T get(int i, const T &fallback) const { return has(i) ? buf.data[i] : fallback; }

  RefBufferT<T> buf;
};

class ParticleInstance;

class GeomParticleSystem : public LumoPlugin, public StaticGeomSourceInterface, public MeshInfoInterface {
 public:
  explicit GeomParticleSystem(LumoPluginDesc *desc);

  // The parameter rows, in their order.
  static void addParams(LumoParameterListDesc &d);

  // EXT_MESH_INFO, EXT_STATIC_GEOM_SOURCE, EXT_LUMO_PLUGIN, then the list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // The frame's parameters, the mesh's EXT_MESH_INFO, and a warning for a
  // render type other than 7 (which renders the same).
  void frameBegin(LumoRenderer *renderer) override;

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;

  // The mesh plug-in's meshes (null without a mesh that gives them).
  MeshInfo *getMeshInfo(double time) override;
  void releaseMeshInfo(MeshInfo *info) override;

  // The particle lists at a time: shared with the parameter when it hands
  // out its list, else copied element by element; empty when unset.
  void getPositions(RefBufferVector &dst, double time);
  void getVelocities(RefBufferVector &dst, double time);
  void getIds(RefBufferInt &dst, double time);
  void getRadii(RefBufferFloat &dst, double time);
  void getColors(RefBufferColor &dst, double time);

  PluginBase *mesh = nullptr;
  MeshInfoInterface *meshInfo = nullptr;
  int renderType = kParticleRenderSpheres;
};

// The shade instance of the hits on one generator's particles: the base's
// object space plus the particles' colours (and, moving, their velocities
// in world space), all read at the generator's first sample.
template <int N>
class ParticleShadeInstance : public BaseShadeInstance<N>, public LumoPerParticleDataInterface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_LUMO_PER_PARTICLE_DATA)) return static_cast<LumoPerParticleDataInterface *>(this);
    return BaseShadeInstance<N>::getInterface(id);
  }
  PluginBase *getPlugin() override { return nullptr; }

  // The particle (0-based) of a hit on the generator's triangles.
  int particleOf(const IntersectionData &hit) const {
    return facesPerParticle > 0 ? (hit.faceId - first) / facesPerParticle : 0;
  }
  // The hit particle's colour; black past the end of the list.
  Color getParticleColor(LumoContext &rc) override {
    return colors.get(particleOf(rc.hit) + 1, Color(0.0f, 0.0f, 0.0f));
  }
  // The hit particle's velocity (moving generators); zero past the end of
  // the list and for still ones.
  Vector getVelocity(LumoContext &rc) override {
    if (N == 0) return Vector(0, 0, 0);
    return velocities.get(particleOf(rc.hit) + 1, Vector(0, 0, 0));
  }

  // Reads the lists at the sample; the velocities are turned by the
  // sample's transform (its matrix only).
  void load(GeomParticleSystem *system, int sample);

  HeldList<Color> colors;
  HeldList<Vector> velocities;
  // The generator's first id and faces per copy (set when it generates).
  int first = 0;
  int facesPerParticle = 0;
};

// The generators: the mesh instance's still and moving generators
// (geometry/meshinstance.h) with one copy of the mesh per particle and the
// particles' shade instances; the face index of a hit goes into the record,
// the shade instance finds the particle from the id.
class StaticParticleGeomGen : public StillMeshGeomGen<ParticleShadeInstance<0>> {
 public:
  StaticParticleGeomGen(ParticleInstance *inst, RayServerInterface *rs);
  bool tooMany = false;  // the copies would need more ids than there are
};

class MovingParticleGeomGen : public MovingMeshGeomGenT<ParticleShadeInstance<1>> {
 public:
  MovingParticleGeomGen(ParticleInstance *inst, RayServerInterface *rs, int interval);
  bool tooMany = false;
};

// (id, list index) pairs of one sample, sorted by id (then list index);
// list entry 0 and entries past `count` are left out.
std::vector<std::pair<int, int>> sortedParticleIds(const int *ids, int count);

class ParticleInstance : public BaseMeshInstance {
 public:
  ParticleInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
                   LightList *lightList, const Transform &baseTM, GeomParticleSystem *system);
  ~ParticleInstance() override;

  // The meshes (BaseMeshInstance), then one static generator, or one moving
  // generator per interval. Samples whose first and last times coincide
  // compile as still particles at the first sample. Without a mesh at some
  // sample, or with more triangles than primitive ids, the instance adds
  // nothing (and warns).
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;

  StaticParticleGeomGen *staticGen = nullptr;
  MovingParticleGeomGen **movingGens = nullptr;
  int numMovingGens = 0;
  GeomParticleSystem *system = nullptr;

 private:
  void deleteGenerators();
};

}  // namespace LmUtils
