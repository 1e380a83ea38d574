// The bump record, the bump sampler and its pool.
#include "materials/bump.h"

#include <cmath>

#include "lumo/bump.h"
#include "lumo/channels.h"
#include "lumo/shade.h"
#include "lumo/shadedata.h"
#include "lumo/uvwgen.h"

namespace LmUtils {

namespace {

// Turns a height or normal map into a shading normal and wraps a base sampler so that it shades
// with it. newBSDF computes the bump vector, sets the normal while the base makes its sampler, and
// stores vector and offset in a pooled wrapper. The wrapper rebuilds the normal from them in eval
// and traceForward and passes the other calls to the base. getBRDF has to run first, because it
// selects the base BRDF those calls use. giveBack reads the recorded maker to tell wrappers from
// samplers handed through unwrapped.
bool usable(const Vector &v) {
  const float l = v.length();
  return std::isfinite(l) && l > 1e-6f;
}

Vector normalizedOrSelf(const Vector &v, float minLength) {
  const float l = v.length();
  return l > minLength ? v / l : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// The bump record.

bool BumpRecord::compute(LumoContext &rc, Vector &V, Vector &O) const {
  // Cleared first, so normal maps, which never set an offset, still return a defined one.
  O = Vector(0, 0, 0);
  if (mapType != BUMP_MAP_HEIGHT) {
    if (!colorTex) return false;
    const Color c = colorTex->getTexColor(rc).color;
    // Unpacks channels from 0..1 to -1..1: (0.5, 0.5, 1) becomes (0, 0, 1). A middle grey texel
    // becomes the zero vector, has no direction and is refused by the next test.
    V = Vector(2.0f * c.r - 1.0f, 2.0f * c.g - 1.0f, 2.0f * c.b - 1.0f);
    if (!usable(V)) return false;
    switch (mapType) {
      case BUMP_MAP_NORMAL_TANGENT: {
        auto *gen = uvwgen ? static_cast<UVWGenInterface *>(uvwgen->getInterface(EXT_UVWGEN)) : nullptr;
        // Without a generator or a valid transform the unpacked vector is used as it stands.
        if (!gen) break;
        uint8_t valid = 0;
        const Transform t = gen->getUVWTransform(rc, valid);
        if (!valid) break;
        // The columns of the inverse are the world directions of u, v and w.
        Matrix m = t.inverse().m;
        // Unit columns keep the texture's scale out of the normal: a map tiled four times along u
        // has a u column a quarter as long, which would weaken that component.
        for (int i = 0; i < 3; ++i) m[i] = normalizedOrSelf(m[i], 0.0f);
        V = normalizedOrSelf(m * V, 0.0f);
        break;
      }
      case BUMP_MAP_NORMAL_OBJECT: {
        auto *object = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
        if (!object) return false;
        V = object->objectToWorldVector(rc, V);
        break;
      }
      case BUMP_MAP_NORMAL_CAMERA:
        // Only the matrix part is applied, since a direction must not take up the camera's
        // position.
        V = getShadeSettings(rc).cameraTransform.m * V;
        break;
      default:
        break;
    }
    // The shading normal must be unit length whatever the space: an object scale, a
    // camera transform or a filtered texel (shorter than 1 after 2c-1) all change it.
    if (!usable(V)) return false;
    V = V / V.length();
    return true;
  }
  float m = amount;
  if (amountTex) m *= amountTex->getTexFloat(rc);
  Vector B(0, 0, 0);
  // With both textures set, the colour texture wins, here and for the height below, so slope and
  // offset come from the same map.
  if (colorTex)
    B = getAutoBump(rc, colorTex);
  else if (floatTex)
    B = getAutoBump(rc, floatTex);
  V = B * m;
  if (offsetFlag) {
    float h = 0.0f;
    if (colorTex)
      h = colorTex->getTexColor(rc).color.intensity();
    else if (floatTex)
      h = floatTex->getTexFloat(rc);
    float d = m * h;
    // Written as a negated comparison so that NaN becomes 0 along with negative heights. The
    // offset runs against the ray: amount 2 and height 0.3 move the point 0.6 back towards the
    // ray's origin.
    if (!(d > 0.0f)) d = 0.0f;
    O = rc.unitDir * -d;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The bump sampler.

Vector BumpBRDFSampler::bumpedNormal(const LumoContext &rc) const {
  // The side is read at call time, so the stored vector stays unflipped and still fits when the
  // context has been turned over since creation.
  const Vector v = rc.backSide ? -vector : vector;
  return normalMap ? v : perturbNormal(rc.N, v);
}

Color BumpBRDFSampler::getDiffuseColor(Color &lightMult) {
  return baseBRDF ? baseBRDF->getDiffuseColor(lightMult) : Color(0.0f);
}

Vector BumpBRDFSampler::getDiffuseNormal(LumoContext &rc) {
  const Vector v = rc.backSide ? -vector : vector;
  if (normalMap) return v;
  // Perturbs the base's own diffuse normal instead of rc.N, so a bump already inside the base is
  // kept. A normal map replaces it.
  return perturbNormal(baseBRDF ? baseBRDF->getDiffuseNormal(rc) : rc.N, v);
}

Color BumpBRDFSampler::getLightMult(Color &lightMult) {
  return baseBRDF ? baseBRDF->getLightMult(lightMult) : Color(0.0f);
}

Color BumpBRDFSampler::eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed,
                            float lightDensity, int flags) {
  if (!baseBRDF) return Color(0.0f);
  // The base reads the shading normal of the context, as it was made with.
  const Vector saved = rc.N;
  rc.N = bumpedNormal(rc);
  const Color c = baseBRDF->eval(rc, dir, light, lightUnshadowed, lightDensity, flags);
  rc.N = saved;
  return c;
}

void BumpBRDFSampler::multiplyLight(float k) {
  if (baseBRDF) baseBRDF->multiplyLight(k);
}

void BumpBRDFSampler::lightFinished(int lightIndex) {
  if (baseBRDF) baseBRDF->lightFinished(lightIndex);
}

int BumpBRDFSampler::wantsLight() { return baseBRDF ? baseBRDF->wantsLight() : 0; }

void BumpBRDFSampler::traceForward(LumoContext &rc, int doDiffuse) {
  SavedSurface saved(rc);
  rc.N = bumpedNormal(rc);
  // The offset was computed for the side seen at creation; on a context turned over since then it
  // is applied with the opposite sign.
  if (!normalMap) saved.offset((rc.backSide ? 1 : 0) == backSideAtCreation ? offset : -offset);
  if (baseBRDF) baseBRDF->traceForward(rc, doDiffuse);
  RenderChannelSet *channels = rc.result.channels;
  // Written after the base has traced, so among nested wrappers the outermost writes last.
  if (channels && channels->hasChannel(RENDER_ELEMENT_BUMP_NORMAL))
    channels->setVector(RENDER_ELEMENT_BUMP_NORMAL, bumpNormalChannelValue(rc, rc.N));
}

int BumpBRDFSampler::getNumSamples(LumoContext &rc, int doDiffuse) {
  return baseBRDF ? baseBRDF->getNumSamples(rc, doDiffuse) : 0;
}

Color BumpBRDFSampler::getTransparency(LumoContext &rc) {
  return baseBRDF ? baseBRDF->getTransparency(rc) : Color(1.0f);
}

LumoContext *BumpBRDFSampler::getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) {
  return baseBRDF ? baseBRDF->getNewContext(rc, samplerId, doDiffuse) : nullptr;
}

float BumpBRDFSampler::setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) {
  return baseBRDF ? baseBRDF->setupContext(rc, nrc, u, sampleIndex) : 0.0f;
}

int BumpBRDFSampler::getNumSubBRDFs() { return baseBRDF ? baseBRDF->getNumSubBRDFs() : 0; }

BRDFSampler *BumpBRDFSampler::getSubBRDF(int index, Color &weight) {
  return baseBRDF ? baseBRDF->getSubBRDF(index, weight) : nullptr;
}

BRDFSampler *BumpBRDFSampler::getBRDF(BSDFSide side) {
  // There is one baseBRDF field, so asking for another side redirects the pointer returned earlier
  // as well; the sides cannot be used at the same time.
  baseBRDF = baseBSDF ? baseBSDF->getBRDF(side) : nullptr;
  return baseBRDF ? this : nullptr;
}

Vector bumpNormalChannelValue(const LumoContext &rc, const Vector &n) {
  const Vector X = normalizedOrSelf(rc.rayDiffs.dOdx + rc.rayDiffs.dDdx, 1e-12f);
  const Vector Y = normalizedOrSelf(rc.rayDiffs.dOdy + rc.rayDiffs.dDdy, 1e-12f);
  const Vector d = rc.unitDir;
  const float H = dot(X, cross(Y, d));
  // Missing or parallel differentials span no basis, and the negated test also catches NaN; the
  // value then faces the viewer.
  if (!(std::fabs(H) >= 1e-12f)) return Vector(0, 0, 1);
  // Cramer's rule for a X + b Y + c d = -n.
  const Vector m = -n;
  // With X = (1, 0, 0), Y = (0, 1, 0), d = (0, 0, -1) and n = (0, 0, 1), H is -1 and the result is
  // (0, 0, 1).
  const Vector v(dot(m, cross(Y, d)) / H, dot(X, cross(m, d)) / H, dot(X, cross(Y, m)) / H);
  return normalizedOrSelf(v, 1e-12f);
}

// ---------------------------------------------------------------------------
// The pool.

BSDFSampler *BumpSamplers::wrap(LumoContext &rc, BSDFSampler *s, BSDFInterface *maker, const Vector &vector,
                                const Vector &offset, bool normalMap) {
  if (!s) return nullptr;
  CachedBRDF<BumpBRDFSampler> *b = pool_.acquire(rc);
  if (!b) {
    // The wrapper would have owned s, so without one s must go back here or nobody would return
    // it.
    if (maker) maker->deleteBSDF(rc, s);
    return nullptr;
  }
  b->vector = vector;
  b->offset = offset;
  b->backSideAtCreation = rc.backSide ? 1 : 0;
  b->normalMap = normalMap ? 1 : 0;
  // Pooled objects keep old values, so this pointer must be cleared until getBRDF sets it.
  b->baseBRDF = nullptr;
  b->baseBSDF = s;
  b->baseMaker = maker;
  BSDFSampler *out = static_cast<BSDFSampler *>(b);
  makers_.add(rc, out, owner_);
  return out;
}

void BumpSamplers::giveBack(LumoContext &rc, BSDFSampler *s) {
  if (!s) return;
  BSDFInterface *maker = makers_.take(rc, s);
  // A sampler with no record on this thread is left alone, as its real type and maker are unknown.
  if (!maker) return;
  if (maker != owner_) {
    maker->deleteBSDF(rc, s);
    return;
  }
  // The downcast is valid only because the owner check above proved that this is a wrapper.
  auto *b = static_cast<CachedBRDF<BumpBRDFSampler> *>(static_cast<BumpBRDFSampler *>(s));
  // The base sampler goes back before the wrapper is released, because the pool may hand the
  // wrapper out again and overwrite its fields.
  if (b->baseMaker && b->baseBSDF) b->baseMaker->deleteBSDF(rc, b->baseBSDF);
  b->baseBSDF = nullptr;
  b->baseBRDF = nullptr;
  b->baseMaker = nullptr;
  pool_.release(rc, b);
}

BSDFSampler *BumpSamplers::newBSDF(LumoContext &rc, int flags, const BumpRecord &record) {
  BSDFInterface *base = record.baseBSDF;
  if (!base) return nullptr;
  if (record.isBypassed()) return passOn(rc, base->newBSDF(rc, flags), base);
  Vector V, O;
  // A map that yields no usable vector falls back to the plain base sampler, so the surface shades
  // without bump.
  if (!record.compute(rc, V, O)) return passOn(rc, base->newBSDF(rc, flags), base);
  const bool normalMap = record.mapType != BUMP_MAP_HEIGHT;
  SavedSurface saved(rc);
  if (normalMap) {
    // The normal is set before base->newBSDF, which may read it while making the sampler. V itself
    // goes to wrap unflipped, because bumpedNormal applies the side again.
    rc.N = rc.backSide ? -V : V;
  } else {
    rc.N = perturbNormal(rc.N, rc.backSide ? -V : V);
    saved.offset(O);
  }
  return wrap(rc, base->newBSDF(rc, flags), base, V, O, normalMap);
}

}  // namespace LmUtils
