// The core's irradiance map: the GI engine that computes diffuse indirect
// light at a sparse, adaptive set of points in prepasses before the image
// and interpolates it in the image, and the map object it keeps them in (a
// DefaultIrradianceMap of the SDK whose lookups interpolate).
//
// The engine is the global light manager's GI_ENGINE_IRRADIANCE_MAP; the
// manager keeps it, and with it the map, from render to render (saved,
// reset and measured through DefaultGlobalLightManager). What each field of
// a sample and each parameter word of the map holds is in the README.
#pragma once
#include "lumo/globallight.h"
#include "sdk/irrmap/irradiancemap.h"

namespace LmUtils {

// Flags of the map's lookups (IrradianceMap::lookupColor, lookupColorEx).
enum IrradianceLookupFlags {
  // The prepass test: calcInterpSamples neighbours, and `found` is 0 when the
  // colour, normal or distance thresholds say interpolation would fail here.
  IRRMAP_LOOKUP_CALC = 1,
  // The light stored by the lights that store with the map, in place of GI.
  IRRMAP_LOOKUP_STORED_LIGHT = 2,
};

// A new map whose lookups interpolate (null when memory runs out); free it
// with deleteRenderIrradianceMap. Its parameters start as the SDK's.
IrradianceMap *newRenderIrradianceMap();
void deleteRenderIrradianceMap(IrradianceMap *map);

// Interpolation mode 2: the barycentric blend of `values` by the triangle of
// points (u[i], v[i]) (offsets in the tangent plane of the query point) that
// holds the point (0, 0) and has the smallest circumradius; the corners are
// taken among the kDelaunayNeighbours points nearest to (0, 0). Answers the
// number of triangles tested, negated when none held the point (`out` is
// then unchanged).
constexpr int kDelaunayNeighbours = 12;
int delaunayBlend(const float *u, const float *v, const Color *values, int m, Color &out);

// The irradiance-map GI engine (what the manager makes for
// GI_ENGINE_IRRADIANCE_MAP).
GIEngine *newIrradianceMapEngine();

}  // namespace LmUtils
