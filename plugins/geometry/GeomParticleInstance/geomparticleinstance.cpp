// lumo_GeomParticleInstance: the particle system ("GeomParticleSystem").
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
