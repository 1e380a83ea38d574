// lumo_GeomParticleInstance: the particle system ("GeomParticleSystem").
//
// Parameters of "GeomParticleSystem" (type, default, unit: meaning):
//   mesh         plug-in      none       -  The triangle mesh that will be instanced
//   render_type  int          7          -  7 - Spheres; Only spheres are supported for now. Everything else gives a
//                                           warning.
//   positions    vector list  (0, 0, 0)  -  The positions of the particles.
//   velocities   vector list  (0, 0, 0)  -  The velocities of the particles.
//   ids          int list     0          -  The particle ids. Some particles may disappear so we need these when
//                                           storing moving triangles in MovingParticleGeomGen.
//   radii        float list   1          -  The particle radii when the particles are spheres.
//   colors       colour list  (1, 1, 1)  -  Per-particle diffuse color.
#include "geomparticle/particles.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<GeomParticleSystem> gDesc(gDescs, GEOM_PARTICLE_SYSTEM_ID, "GeomParticleSystem", EXT_STATIC_GEOM_SOURCE_ID,
                                   GeomParticleSystem::addParams);
LibDesc gLib("GeomParticleSystem", "Particle system plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
