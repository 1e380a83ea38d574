// Bump vectors from target normals and from height textures.
#include "lumo/bump.h"

#include <cmath>

#include "lumo/params.h"
#include "lumo/shadedata.h"

namespace LmUtils {

Vector getBumpVector(const Vector &n, const Vector &t) {
  float ln = n.length(), lt = t.length();
  if (!(ln > 0.0f) || !(lt > 0.0f)) return Vector(0, 0, 0);
  Vector un = n / ln, ut = t / lt;
  float c = std::fabs(dot(un, ut));
  if (c < 1e-3f) c = 1e-3f;
  return cross(un, ut) / c;
}

Vector perturbNormal(const Vector &n, const Vector &b) {
  Vector p = n + cross(n, b);
  float lp = p.length();
  if (!(lp > 1e-6f)) return n;
  return p * (n.length() / lp);
}

namespace {

// Moves the context's shading point to p. A flat triangle's hit (the hit
// record's corners: corner 0 and the two edges) also moves its point and
// barycentric weights, for textures that map through them. A parametric
// surface's hit (its shade data answers EXT_SURFACE_DERIVATIVES; its corners
// are not triangle corners) keeps its point and weights: its mapping
// transforms carry the moved shading point through the surface's dP/du and
// dP/dv.
struct MovedPoint {
  LumoContext &rc;
  Vector P, hitPoint, bary;
  int flags;
  bool parametric = false;
  Vector dPdu, dPdv;
  explicit MovedPoint(LumoContext &c) : rc(c), P(c.P), hitPoint(c.hit.point), bary(c.hit.bary), flags(c.rayFlags) {
    if (SurfaceDerivativesInterface *sd =
            getShadeDataInterface<SurfaceDerivativesInterface>(c, EXT_SURFACE_DERIVATIVES))
      parametric = sd->getSurfaceDerivatives(c, dPdu, dPdv) != 0;
    rc.rayFlags |= RAYFLAG_NO_EXCLUSION;  // textures do not answer from their per-ray caches
  }
  void moveTo(const Vector &p) {
    rc.P = p;
    if (parametric) return;
    rc.hit.point = p;
    const Vector &e1 = rc.hit.corners[1], &e2 = rc.hit.corners[2];
    float a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
    float det = a * c - b * b;
    if (std::fabs(det) > 1e-20f) {
      Vector d = p - rc.hit.corners[0];
      float d1 = dot(d, e1), d2 = dot(d, e2);
      float u = (c * d1 - b * d2) / det, v = (a * d2 - b * d1) / det;
      rc.hit.bary = Vector(1.0f - u - v, u, v);
    }
  }
  ~MovedPoint() {
    rc.P = P;
    rc.hit.point = hitPoint;
    rc.hit.bary = bary;
    rc.rayFlags = flags;
  }
};

template <class H>
Vector autoBump(LumoContext &rc, H &&height) {
  Vector n = rc.N;
  float ln = n.length();
  if (!(ln > 0.0f)) return Vector(0, 0, 0);
  n = n / ln;
  // Two tangent steps: the pixel's footprint projected on the tangent plane.
  Vector a = rc.dPdx - n * dot(n, rc.dPdx);
  Vector b = rc.dPdy - n * dot(n, rc.dPdy);
  float scale = rc.P.length() + 1.0f;
  float minLen = 1e-6f * scale;
  float aa = dot(a, a), bb = dot(b, b), ab = dot(a, b);
  float det = aa * bb - ab * ab;
  if (!(aa > minLen * minLen) || !(bb > minLen * minLen) || !(det > 1e-6f * aa * bb)) {
    // A frame of the tangent plane: along the surface's dP/du where the hit
    // has one, else along a fixed direction.
    Vector u;
    Vector dPdu, dPdv;
    SurfaceDerivativesInterface *sd = getShadeDataInterface<SurfaceDerivativesInterface>(rc, EXT_SURFACE_DERIVATIVES);
    if (sd && sd->getSurfaceDerivatives(rc, dPdu, dPdv)) u = dPdu - n * dot(n, dPdu);
    if (u.lengthSqr() < 1e-12f) u = cross(n, Vector(0.643782f, 0.98432f, 0.324632f));
    if (u.lengthSqr() < 1e-12f) u = cross(n, Vector(0.432902f, 0.43223f, 0.908953f));
    u = normalize(u);
    Vector v = normalize(cross(n, u));
    float eps = 1e-3f * scale;
    a = u * eps;
    b = v * eps;
    aa = bb = eps * eps;
    ab = 0;
    det = aa * bb;
  }
  float h0, ha, hb;
  {
    MovedPoint moved(rc);
    h0 = height();
    moved.moveTo(moved.P + a);
    ha = height();
    moved.moveTo(moved.P + b);
    hb = height();
  }
  float da = ha - h0, db = hb - h0;
  if (!std::isfinite(da) || !std::isfinite(db)) return Vector(0, 0, 0);
  // The tangent gradient g with g . a = da and g . b = db.
  float ca = (bb * da - ab * db) / det, cb = (aa * db - ab * da) / det;
  Vector g = a * ca + b * cb;
  return cross(n, g);
}

}  // namespace

Vector getAutoBump(LumoContext &rc, TextureInterface *texture) {
  if (!texture) return Vector(0, 0, 0);
  return autoBump(rc, [&]() { return texture->getTexColor(rc).color.intensity(); });
}

Vector getAutoBump(LumoContext &rc, TextureFloatInterface *texture) {
  if (!texture) return Vector(0, 0, 0);
  return autoBump(rc, [&]() { return texture->getTexFloat(rc); });
}

}  // namespace LmUtils
