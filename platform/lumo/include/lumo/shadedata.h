// Shade data and shade instances: the objects a hit record names besides
// its shadeable (IntersectionData::shadeData, ::shadeInstance).
//
// The shade data answers questions about the hit surface (its render id,
// how its map channels map it, the material id of the hit face, a rounded
// normal, the object's light list); the shade instance moves points and
// vectors between world space and the hit object's own space and knows the
// velocity of the hit point. Geometry plug-ins build both (usually inside
// their primitives) and fill them into every hit record; materials, BRDFs,
// textures, UVW generators, render channels and the core reach the further
// interfaces through getInterface, and must cope with each of them missing.
//
// Every class here is compiled into each module that uses it (header only);
// objects cross module boundaries only through getInterface and virtual
// calls. The order of the virtual operations is fixed; later additions go
// after the last one.
#pragma once
#include <cstdint>

#include "lumo/context.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

// Interface ids (high word 0 unless noted).
constexpr InterfaceID EXT_DEFAULT_SHADE_INSTANCE = 0x00000000FFFF0001ull;  // DefaultLumoShadeInstance, no name
constexpr InterfaceID EXT_DEFAULT_SHADE_DATA = 0x00000000FFFF0002ull;      // DefaultLumoShadeData, no name
constexpr InterfaceID EXT_OBJECT_SHADE_INSTANCE = 0x0000000077915061ull;   // ObjectShadeInstance, no name
constexpr InterfaceID EXT_MAPPED_SURFACE = 0x0000000077780010ull;          // "EXT_MAPPED_SURFACE"
constexpr InterfaceID EXT_SURFACE_INFO = 0x0000000077790010ull;            // "EXT_SURFACE_INFO"
constexpr InterfaceID EXT_CHAMFERED_EDGES = 0x0000000077A104B3ull;         // "EXT_CHAMFERED_EDGES"
constexpr InterfaceID EXT_REFERENCED_SURFACE = 0x0000000077A1300Cull;      // "EXT_REFERENCED_SURFACE"
constexpr InterfaceID EXT_INVERT_MAPPING = 0x0000002007070102ull;          // "EXT_INVERT_MAPPING" (high word 32)
constexpr InterfaceID EXT_LUMO_PER_PARTICLE_DATA = 0x0000000077B099C1ull;  // "EXT_LUMO_PER_PARTICLE_DATA"
// "EXT_TOON_MATERIAL_INTERFACE" (high word 46)
constexpr InterfaceID EXT_TOON_MATERIAL_INTERFACE = 0x0000002EC11ABF07ull;
constexpr InterfaceID EXT_SURFACE_DERIVATIVES = 0x0000000077780011ull;     // "EXT_SURFACE_DERIVATIVES"

// The shade data of a hit surface: a PluginBase of its own (its own table
// and attached-interface list), usually a second base of the object whose
// Shadeable part the hit record names. The core and the plug-ins reach
// everything else through getInterface.
class LumoShadeData : public PluginBase {};

// The shade instance of a hit object: a PluginBase reached through
// getInterface like the shade data.
class LumoShadeInstance : public PluginBase {};

// The shade data's core interface (0xFFFF0002, no name text).
class DefaultLumoShadeData : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_DEFAULT_SHADE_DATA; }
  const char *getInterfaceName() override { return nullptr; }
  // The render id of the hit object (the object id its node passed on);
  // the Render ID channel stores it. The context need not be read.
  virtual int getInstanceID(LumoContext &rc) = 0;
  // The object's material's answer to MaterialInterface::getSurfaceTag
  // for the context; 0 without a material.
  virtual int queryMaterial(LumoContext & /*rc*/) { return 0; }
  // 1.
  virtual int getDefaultFlag(int /*arg*/) { return 1; }
};

// The shade instance's base-space interface (0xFFFF0001, no name text).
// `useFirstSample` non-zero: the frame of the object's first motion sample;
// 0: the transform the object was created with.
class DefaultLumoShadeInstance : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_DEFAULT_SHADE_INSTANCE; }
  const char *getInterfaceName() override { return nullptr; }
  // The shading point in base space.
  virtual Vector getBasePoint(LumoContext &rc, int useFirstSample) = 0;
  // The ray direction in base space, unit length.
  virtual Vector getBaseDirection(LumoContext &rc, int useFirstSample) = 0;
  // The shading normal in base space, unit length (turned for back hits).
  virtual Vector getBaseNormal(LumoContext &rc, int useFirstSample) = 0;
  // The geometric normal in base space, unit length (turned for back hits).
  virtual Vector getBaseGeometricNormal(LumoContext &rc, int useFirstSample) = 0;
};

// Object space of the hit object (0x77915061, no name text). Transforms are
// taken at the context's ray time: an object with several motion samples
// blends the answers of the two samples around that time linearly.
class ObjectShadeInstance : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_SHADE_INSTANCE; }
  const char *getInterfaceName() override { return nullptr; }
  // The shading point in object space.
  virtual Vector getObjectPoint(LumoContext &rc) = 0;
  // World to object space: a vector (matrix part only) and a point.
  virtual Vector worldToObjectVector(LumoContext &rc, const Vector &v) = 0;
  virtual Vector worldToObjectPoint(LumoContext &rc, const Vector &p) = 0;
  // Object to world space: a vector (matrix part only) and a point.
  virtual Vector objectToWorldVector(LumoContext &rc, const Vector &v) = 0;
  virtual Vector objectToWorldPoint(LumoContext &rc, const Vector &p) = 0;
  // World-space velocity of the hit point, in world units per unit of the
  // motion samples' times; zero for a still object. The Velocity channel
  // stores it.
  virtual Vector getVelocity(LumoContext & /*rc*/) { return Vector(0, 0, 0); }
  // The world hit point.
  virtual Vector getWorldPoint(LumoContext &rc) { return rc.hit.point; }
};

// How the map channels of a surface map it (0x77780010).
class MappedSurface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_MAPPED_SURFACE; }
  const char *getInterfaceName() override { return "EXT_MAPPED_SURFACE"; }
  // The local uvw transform of map channel `channel` at the hit: the matrix
  // columns are the partial derivatives of (u, v, w) along world x, y and z,
  // the offset is the channel's uvw at the hit point. A surface without that
  // channel answers the identity with a zero offset.
  virtual Transform getMapChannelTransform(LumoContext &rc, int channel) = 0;
};

// The parametric derivatives of a surface at its hits (0x77780011). A hit
// whose shade data answers it is not a flat triangle's: its record's
// `corners` do not hold triangle corners (a parametric surface keeps its
// own data there), and the core reads the hit's tangent frame from here
// instead (bump mapping, lumo/bump.h). See docs/plugins.md "Hit records".
class SurfaceDerivativesInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SURFACE_DERIVATIVES; }
  const char *getInterfaceName() override { return "EXT_SURFACE_DERIVATIVES"; }
  // The world-space derivatives of the surface point by the surface's two
  // parameters at the context's hit; 1 when the surface gives them (the
  // outputs are then set), else 0.
  virtual int getSurfaceDerivatives(LumoContext &rc, Vector &dPdu, Vector &dPdv) = 0;
};

// Per-face information of a surface (0x77790010).
class SurfaceInfoInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SURFACE_INFO; }
  const char *getInterfaceName() override { return "EXT_SURFACE_INFO"; }
  // The material id of the hit face (0 when the surface has none).
  virtual int getMaterialID(LumoContext &rc) = 0;
  // A second face id (0 unless the surface has one).
  virtual int getSecondaryFaceID(LumoContext & /*rc*/) { return 0; }
};

// Rounded edges (0x77A104B3).
class ChamferedEdgesInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_CHAMFERED_EDGES; }
  const char *getInterfaceName() override { return "EXT_CHAMFERED_EDGES"; }
  // The unit world-space normal of the surface rounded with `radius` at the
  // hit, at the context's time. On a back-side hit (rc.backSide) it is
  // negated, so that it faces the side the ray came from; a caller working
  // with the hit's own normal (rc.N, which is not turned) negates it back.
  virtual Vector getRoundedNormal(LumoContext &rc, float radius) = 0;
};

// The reference (rest) copy of a surface (0x77A1300C, of shade instances).
class ReferencedSurface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_REFERENCED_SURFACE; }
  const char *getInterfaceName() override { return "EXT_REFERENCED_SURFACE"; }
  // The shading point's position on the reference copy, carried through the
  // instance transform; the shading point itself without a reference copy.
  virtual Vector getReferencePoint(LumoContext &rc) = 0;
};

// Finding a surface point from a map coordinate (of mesh instances; high
// word 32, low word 0x07070102).
class InvertMappingInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_INVERT_MAPPING; }
  const char *getInterfaceName() override { return "EXT_INVERT_MAPPING"; }
  // Looks up the surface point whose uvw in map channel `channel` is `uvw`
  // (`radius`, in uv units, widens the search) and fills `record` (point,
  // normal, faceNormal among its fields). Non-zero when one was found; 0
  // clears the record.
  virtual int invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) = 0;
};

// Per-particle values of a particle system's shade instance (0x77B099C1).
class LumoPerParticleDataInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LUMO_PER_PARTICLE_DATA; }
  const char *getInterfaceName() override { return "EXT_LUMO_PER_PARTICLE_DATA"; }
  // The colour stored for the particle the context hit; (0, 0, 0) when none.
  virtual Color getParticleColor(LumoContext &rc) = 0;
};

// The line pass of a toon material (high word 46, low word 0xC11ABF07): the
// material answers it besides its material and BSDF parts.
class ToonMaterialInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TOON_MATERIAL_INTERFACE; }
  const char *getInterfaceName() override { return "EXT_TOON_MATERIAL_INTERFACE"; }
  // Blends the material's line colour over the context's shaded result when
  // the hit lies on a silhouette or crease line.
  virtual void addLines(LumoContext &rc) = 0;
};

// ---------------------------------------------------------------------------
// Look-ups callers use (header only; each answers null/defaults when the
// hit has no shade data or instance, or it lacks the interface).

template <class I>
inline I *getShadeDataInterface(const LumoContext &rc, InterfaceID id) {
  PluginBase *sd = rc.hit.shadeData;
  return sd ? static_cast<I *>(sd->getInterface(id)) : nullptr;
}

template <class I>
inline I *getShadeInstanceInterface(const LumoContext &rc, InterfaceID id) {
  PluginBase *si = rc.hit.shadeInstance;
  return si ? static_cast<I *>(si->getInterface(id)) : nullptr;
}

// The render id of the context's hit: the shade data's getInstanceID, or -1.
inline int getHitRenderID(LumoContext &rc) {
  DefaultLumoShadeData *d = getShadeDataInterface<DefaultLumoShadeData>(rc, EXT_DEFAULT_SHADE_DATA);
  return d ? d->getInstanceID(rc) : -1;
}

// The velocity of the context's hit point: the shade instance's, or zero.
inline Vector getHitVelocity(LumoContext &rc) {
  ObjectShadeInstance *o = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
  return o ? o->getVelocity(rc) : Vector(0, 0, 0);
}

}  // namespace LmUtils
