// GeomStaticSmoothedMesh: parameters, instances and their compile.
#include "geometry/smoothedmesh.h"

#include <algorithm>
#include <cmath>

#include "lumo/rayserver.h"

namespace LmUtils {

// Turns a mesh source with displacement settings into ray tracing primitives whose boxes enclose
// the displaced smooth surface. The source creates and deletes the instances; an instance, when
// compiled, reads the displacement settings, lets its base class compile, and then makes either
// one static primitive or one moving primitive per interval between time samples. Each box is the
// union of the mesh displaced along its own normals and the plain vertex box widened by the
// largest displacement. Clearing or recompiling first drops the primitives made before.
void GeomStaticSmoothedMesh::addParams(LumoParameterListDesc &d) {
  static const char *const order[] = {"mesh",        "displacement_tex_color", "displacement_tex_float",
                                      "displacement_amount", "displacement_shift", "keep_continuity",
                                      "water_level", "use_globals",            "view_dep",
                                      "edge_length", "max_subdivs"};
  addParamRows(d, order, int(sizeof(order) / sizeof(order[0])));
}

LumoStaticGeometry *GeomStaticSmoothedMesh::newInstance(MaterialInterface *material, BSDFInterface *bsdf,
                                                        int objectID, PluginInterface *volume, LightList *lights,
                                                        const Transform &baseTransform) {
  return new SmoothedMeshInstance(material, bsdf, objectID, volume, lights, baseTransform, this, meshPlugin());
}

void GeomStaticSmoothedMesh::deleteInstance(LumoStaticGeometry *instance) {
  delete static_cast<SmoothedMeshInstance *>(instance);
}

// The limit surface lies in the convex hull of the mesh's vertices and a
// displacement moves it along unit normals: the vertices' box grown by the
// largest displacement holds the displaced surface wherever its normals
// point. `box` (the mesh pushed along its own normals) grows to hold it.
void SmoothedMeshInstance::widenByReach(StaticBox hull, StaticBox &box) const {
  // An empty hull has no bounds to grow, so the box stays as it came.
  if (hull.isEmpty()) return;
  // Displacement can point inwards, so the larger magnitude counts: limits of -2 and 0.5 give a
  // reach of 2. The hull is a copy, and growing it leaves the caller's box alone.
  const float r = std::max(std::fabs(displacementParams.minDisp), std::fabs(displacementParams.maxDisp));
  hull.pmin = hull.pmin - Vector(r, r, r);
  hull.pmax = hull.pmax + Vector(r, r, r);
  padForRounding(hull);
  box.add(hull);
}

void SmoothedMeshInstance::compileGeometry(LumoRenderer *r, const Transform *transforms, const double *t, int n) {
  deletePrimitives();
  auto *source = static_cast<GeomStaticSmoothedMesh *>(geomSource);
  displacementParams = source->getDisplacementParams(r);
  compiled = 1;
  BaseDisplacedMeshInstance::compileGeometry(r, transforms, t, n);
  if (!meshSource) {
    source->warnNoMeshInfo(r, "smoothed mesh");
    return;
  }
  const DisplacementParams &p = displacementParams;
  addPrimitives(
      *this, r,
      [&](MeshInfo *mesh) {
        StaticBox box, hull;
        mesh->getDisplacedBox(box, p.minDisp, p.maxDisp, tms[0], normalTms[0], p.keepContinuity);
        // Zero limits give the box of the undisplaced vertices under the same transforms, which is
        // what widenByReach expects as its hull.
        mesh->getDisplacedBox(hull, 0.0f, 0.0f, tms[0], normalTms[0], p.keepContinuity);
        widenByReach(hull, box);
        return new StaticSmoothedMeshPrimitive(this, 0, mesh, motionMeshes[0], box);
      },
      [&](int i) {
        // Interval i as a fraction of the whole time range: with 3 samples, interval 0 runs from 0
        // to 0.5 and interval 1 from 0.5 to 1. The division needs at least two samples.
        const float t0 = float(i) / float(sampleCount - 1), t1 = float(i + 1) / float(sampleCount - 1);
        MovingBox box, hull;
        meshes[i]->getMovingDisplacedBox(box, p.minDisp, p.maxDisp, p.keepContinuity, t0, t1, tms[i], tms[i + 1],
                                         normalTms[i], normalTms[i + 1], motionMeshes[i]);
        meshes[i]->getMovingDisplacedBox(hull, 0.0f, 0.0f, p.keepContinuity, t0, t1, tms[i], tms[i + 1],
                                         normalTms[i], normalTms[i + 1], motionMeshes[i]);
        widenByReach(hull.pos, box.pos);
        return new MovingSmoothedMeshPrimitive(this, i, meshes[i], motionMeshes[i], box);
      });
}

int SmoothedMeshInstance::clearGeometry(LumoRenderer *r) {
  // The primitives were built with pointers to the meshes and motion meshes, so they go before the
  // base class clears its own data.
  deletePrimitives();
  BaseDisplacedMeshInstance::clearGeometry(r);
  return 0;
}

}  // namespace LmUtils
