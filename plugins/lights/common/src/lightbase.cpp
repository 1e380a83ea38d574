// The light bases (lights/lightbase.h).
#include "lights/lightbase.h"

#include <algorithm>
#include <cmath>

#include "lumo/framedata.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"

namespace LmUtils {

namespace {

// Each kind of light hands the same sequence number to sampleAdaptive and to the caller of its
// sampler's init, so the two roads agree. The area and point numbers must stay different to keep
// their sequences apart.
constexpr int kAreaSequence = 14713793;
constexpr int kPointSequence = 1194860971;

}  // namespace

const char *const kLightSubdivsBound =
    "Subdivisions of the light's samples, 0 to 256: the samples of a shading point are their square, and more "
    "than 65,536 of them would keep a render of a few pixels busy for minutes";

const char *const kLightEnabledText =
    "true if the light is casting light (turned on) and false otherwise; it only makes sense to use this "
    "parameter if it is animated, or if another object depends on this node but it must not be rendered";

namespace {

inline bool finite3(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool finiteColor(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Falls back to one shared set of defaults when there is no renderer or no shade engine, so
// callers need no null test.
const ShadeSettings &settingsOf(LumoRenderer *renderer) {
  static const ShadeSettings kDefaults;
  ShadeEngine *e = renderer ? getShadeEngine(renderer) : nullptr;
  return e ? e->getSettings() : kDefaults;
}

int threadCount(LumoRenderer *renderer) { return renderer ? std::max(1, renderer->getNumThreads()) : 1; }

// Direction differentials of a sample towards a light at a finite distance
// (the context's position differentials over the distance) or at infinity
// (the context's direction differentials mirrored about the direction).
void lightDifferentials(const LumoContext &rc, LumoContext &sub, const Vector &d, float dist, bool finite) {
  // A distance of 0 gives zero differentials instead of infinite ones. The other branch needs d at
  // unit length.
  if (finite) {
    const float inv = dist > 0.0f ? 1.0f / dist : 0.0f;
    sub.rayDiffs.dDdx = -(rc.dPdx * inv);
    sub.rayDiffs.dDdy = -(rc.dPdy * inv);
  } else {
    sub.rayDiffs.dDdx = rc.rayDiffs.dDdx - d * (2.0f * dot(d, rc.rayDiffs.dDdx));
    sub.rayDiffs.dDdy = rc.rayDiffs.dDdy - d * (2.0f * dot(d, rc.rayDiffs.dDdy));
  }
}

}  // namespace

void lightFrame(const Vector &n, Vector &e1, Vector &e2) {
  // Builds two unit vectors perpendicular to n and to each other. If n is nearly parallel to the
  // first fixed vector, the cross product almost vanishes, so a second one is tried. n must not be
  // zero.
  Vector a = cross(n, Vector(0.643782f, 0.98432f, 0.324632f));
  if (a.lengthSqr() < 1e-12f) a = cross(n, Vector(0.432902f, 0.43223f, 0.908953f));
  e1 = normalize(a);
  e2 = normalize(cross(n, e1));
}

uint32_t packIrradianceWord(float a, float b, float c) {
  // Packs three signed values into three bytes with a shared power of two in the top byte. For 1,
  // 0.5, -0.25 the largest is 1 = 0.5 * 2^1, so k is 64, the bytes are 64, 32 and -16, the
  // exponent byte is 129, and the word is 0x81F02040.
  const float m = std::max(std::fabs(a), std::max(std::fabs(b), std::fabs(c)));
  // Magnitudes too small to hold, and infinite ones, are stored as 0.
  if (!(m >= 1e-32f) || !std::isfinite(m)) return 0;
  int e = 0;
  const float f = std::frexp(m, &e);
  const float k = f * 128.0f / m;
  // Goes through a signed int first, since converting a negative float straight to an unsigned
  // type is undefined. The fraction is dropped, not rounded.
  auto byte = [k](float v) { return uint32_t(int32_t(v * k)) & 0xFFu; };
  return byte(a) | (byte(b) << 8) | (byte(c) << 16) | (uint32_t(e + 128) & 0xFFu) << 24;
}

void ActiveLightStack::writeGrowing(int depth, int rayId, int active) {
  // Writes the mark of one ray depth, growing the array as needed. A negative depth is ignored.
  if (depth < 0) return;
  if (depth >= count) {
    const int newCount = depth + 2;
    if (newCount > capacity) {
      // Rounds up to a whole multiple of step that is above newCount, so not every deeper ray
      // reallocates.
      const int newCapacity = (newCount / step + 1) * step;
      Entry *grown = new Entry[size_t(newCapacity)];
      for (int i = 0; i < newCapacity; ++i) grown[i] = i < count ? entries[i] : Entry{0, 0};
      delete[] entries;
      entries = grown;
      capacity = newCapacity;
    }
    // Depths skipped on the way down start as zero entries, also when the old array was large
    // enough and no copy was made.
    for (int i = count; i < newCount; ++i) entries[i] = Entry{0, 0};
    count = newCount;
  }
  entries[depth] = Entry{rayId, active};
}

// ---------------------------------------------------------------------------
// LumoLight, CommonLight, PhotoLight

PluginInterface *LumoLight::getInterface(InterfaceID id) {
  // An id with high bits set is neither of these two and goes straight to the attached interfaces.
  // The casts matter: with several base classes each interface may have its own address within the
  // object.
  if ((id >> 32) == 0) {
    if (sameInterfaceID(id, EXT_LIGHT)) return static_cast<LightInterface *>(this);
    if (sameInterfaceID(id, EXT_LUMO_PLUGIN)) return static_cast<LumoPluginInterface *>(this);
  }
  return findAttachedInterface(id);
}

CommonLight::CommonLight(LumoPluginDesc *desc) : LumoLight(desc) {
  // Ties parameter names to the fields; the names must match the rows of addCommonRows letter for
  // letter.
  bind("enabled", &enabled);
  bind("transform", &transform);
  bind("color", &color);
  bind("shadows", &shadows);
  bind("shadowColor", &shadowColor);
  bind("shadowBias", &shadowBias);
  bind("photonSubdivs", &photonSubdivs);
  bind("causticSubdivs", &causticSubdivs);
  bind("cutoffThreshold", &cutoffThreshold);
  bind("affectDiffuse", &affectDiffuse);
  bind("affectSpecular", &affectSpecular);
}

void CommonLight::addCommonRows(LumoParameterListDesc &d) {
  d.addParamBool("enabled", 1, kParamSingle, kLightEnabledText);
  d.addParamTransform("transform", Transform());
  d.addParamColor("color", Color(1.0f), kParamSingle, "Color of the light");
  d.addParamBool("shadows", 1, kParamSingle, "true if the light casts shadows and false otherwise");
  d.addParamColor("shadowColor", Color(0.0f), kParamSingle,
                  "The shadow color. Anything but black is not physically accurate.");
  d.addParamFloat("shadowBias", 0.0f, kParamSingle,
                  "Shadow offset from the surface. Helps to prevent polygonal shadow artifacts on low-poly surfaces.");
  d.addParamInt("photonSubdivs", 500);
  d.addParamInt("causticSubdivs", 1000);
  d.addParamFloat("cutoffThreshold", 0.005f, kParamSingle,
                  "Light cut-off threshold (speed optimization). If the light intensity for a point is below this "
                  "threshold, the light will not be computed.");
  d.addParamBool("affectDiffuse", 1, kParamSingle, "true if the light produces diffuse lighting and false otherwise");
  d.addParamBool("affectSpecular", 1, kParamSingle,
                 "true if the light produces specular hilights and false otherwise");
}

// Only reports: the value itself is not changed here. A negative value is announced as 0, one
// above the limit as the limit.
void warnSubdivsBound(LumoRenderer *renderer, const char *type, const char *name, const char *param, int value) {
  if (value >= 0 && value <= kMaxLightSubdivs) return;
  ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
  if (!progress) return;
  progress->logWarning("[%s] \"%s\": %s %d is outside 0 to %d; %d is used\n", type ? type : "", name ? name : "", param,
                       value, kMaxLightSubdivs, value < 0 ? 0 : kMaxLightSubdivs);
}

// Derived lights call this first in their own frameBegin and then work with the fields it sets up.
void CommonLight::frameBegin(LumoRenderer *r) {
  renderer = r;
  LumoPluginInterface::frameBegin(r);
  const float det = transform.m.determinant();
  // A transform that cannot be inverted, such as one scaled to 0 on an axis, gets a zero inverse
  // and the singular flag instead of infinite or NaN entries.
  singular = (det != 0.0f && std::isfinite(det)) ? 0 : 1;
  inverse = singular ? Transform(Matrix::zero(), Vector(0, 0, 0)) : transform.inverse();
  // Light mode 2 overrides the light's own switch.
  if (settingsOf(r).lightMode == 2) enabled = 1;
  // Bit 1 is diffuse, bit 2 specular; AreaLightGeomGen::shade tests bit 1 again for GI rays.
  affectMask = (affectDiffuse ? 1 : 0) + (affectSpecular ? 2 : 0);
}

int CommonLight::componentMask(const LumoContext &rc) const { return componentMask(rc, getShadeSettings(rc)); }

int CommonLight::componentMask(const LumoContext &rc, const ShadeSettings &s) const {
  int m = affectMask;
  // For a GI ray the specular part is dropped unless reflective caustics are on and the second GI
  // switch is off.
  if ((rc.rayFlags & RAYFLAG_GI) && (!s.giReflectCaustics || s.giSecondSwitch)) m &= ~BRDF_COMPONENT_SPECULAR;
  return m;
}

PhotoLight::PhotoLight(LumoPluginDesc *desc, bool bindUnits) : CommonLight(desc) {
  // Without bindUnits, units and intensity are not tied to parameters and keep the values the
  // object holds.
  if (bindUnits) {
    bind("units", &units);
    bind("intensity", &intensity);
  }
}

void PhotoLight::addUnitRows(LumoParameterListDesc &d) {
  d.addParamInt("units", 0, kParamSingle,
                "Units for the intensity (0 - default, 1 - lumens, 2 - lm/m/m/sr, 3 - watts, 4 - w/m/m/sr)");
  d.addParamFloat("intensity", 1.0f, kParamSingle, "Light intensity");
}

float PhotoLight::unitsFactor(double R) {
  // The caller multiplies color by the result, so dividing by the color's average leaves the
  // brightness to intensity. A grey of 0.5 with unit 2, R = 1 and intensity 100 gives 200, and the
  // product averages 100.
  const float a = (color.r + color.g + color.b) / 3.0f;
  // A black light stays black in every unit (the division by its average
  // would make it not a number).
  if (units >= 1 && units <= 4 && !(a > 0.0f)) return 0.0f;
  switch (units) {
    case 1: {
      // Units 1 and 3 state the power of the whole light, so it is spread over the emitting area;
      // a light without area gives nothing instead of dividing by zero.
      const float area = getEmittingArea();
      return area > 0.0f ? float(R * intensity / a) / area : 0.0f;
    }
    case 2:
      return float(R * intensity / a);
    case 3: {
      const float area = getEmittingArea();
      // 683 lumens per watt turn radiant units into photometric ones, here and in unit 4.
      return area > 0.0f ? float(R * intensity / a * 683.0) / area : 0.0f;
    }
    case 4:
      return float(R * intensity / a * 683.0);
    default:
      return intensity;
  }
}

void PhotoLight::frameBegin(LumoRenderer *renderer) {
  // Must come first, since unitsFactor below reads color.
  CommonLight::frameBegin(renderer);
  double R = 1.0;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  PluginInterface *i = sd ? sd->getInterface(EXT_SDATA_UNITSINFO) : nullptr;
  // The id is checked before the downcast, which itself checks nothing.
  if (i && sameInterfaceID(i->getInterfaceID(), EXT_SDATA_UNITSINFO)) {
    auto *u = static_cast<SequenceDataUnitsInfo *>(i);
    // A scale of 0.01 metres per scene unit with a photometric scale of 1 gives R = 10000. A zero
    // scale leaves R at 1.
    if (u->meters_scale != 0.0) R = u->photometric_scale / (u->meters_scale * u->meters_scale);
  }
  // Worked out before color is multiplied, because it depends on the average of the unscaled
  // color. shadowColor takes the same factor, so its relation to color stays as set.
  const float S = unitsFactor(R);
  unitScale = S;
  color *= S;
  shadowColor *= S;
}

// ---------------------------------------------------------------------------
// Area lights: parameters and life cycle

PhotoAreaLight::PhotoAreaLight(LumoPluginDesc *desc, int flags) : PhotoLight(desc, true), areaLightFlags(flags) {
  // The flags say which optional parameters a kind of light has: 1 noDecay, 2 lightPortal, 4
  // doubleSided. addAreaRows must be given the same flags, so that rows and bound fields agree.
  bind("subdivs", &subdivs);
  bind("storeWithIrradianceMap", &storeWithIrradianceMap);
  bind("invisible", &invisible);
  bind("affectReflections", &affectReflections);
  if (flags & 1) bind("noDecay", &noDecay);
  if (flags & 4) bind("doubleSided", &doubleSided);
  if (flags & 2) bind("lightPortal", &lightPortal);
}

PhotoAreaLight::~PhotoAreaLight() {
  // Both are null after renderEnd; this frees them when a render was never ended.
  delete[] markers;
  delete lightSamplerPool;
}

void PhotoAreaLight::addAreaRows(LumoParameterListDesc &d, int flags) {
  addCommonRows(d);
  addUnitRows(d);
  d.addParamInt("subdivs", 8, kParamSingle, kLightSubdivsBound);
  d.addParamBool("storeWithIrradianceMap", 0);
  d.addParamBool("invisible", 0);
  d.addParamBool("affectReflections", 1, kParamSingle,
                 "true if the light appears in reflections and false otherwise");
  if (flags & 1) d.addParamBool("noDecay", 0);
  if (flags & 4) d.addParamBool("doubleSided", 0);
  if (flags & 2) d.addParamBool("lightPortal", 0);
}

PluginInterface *PhotoAreaLight::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_GEOM_GEN_ID)) return static_cast<GeomGenInterface *>(this);
  return PhotoLight::getInterface(id);
}

void PhotoAreaLight::renderBegin(LumoRenderer *r) {
  renderer = r;
  renderID = newRenderIdentifier(r);
  // Frees the stacks of an earlier render that was not ended. Each thread gets a stack of its own,
  // indexed by its thread number, so threads do not share marks.
  delete[] markers;
  numMarkers = threadCount(r);
  markers = new ActiveLightStack[size_t(numMarkers)];
  if (!lightSamplerPool) lightSamplerPool = new SamplerPool<PhotoAreaLightSampler1>();
  lightSamplerPool->setThreadCount(numMarkers);
}

void PhotoAreaLight::renderEnd(LumoRenderer *) {
  delete[] markers;
  // The null pointer makes isOwnShadowRay answer false, and the null pool makes newLightSampler
  // return null, until the next renderBegin.
  markers = nullptr;
  numMarkers = 0;
  delete lightSamplerPool;
  lightSamplerPool = nullptr;
}

void PhotoAreaLight::frameBegin(LumoRenderer *r) {
  renderer = r;
  PhotoLight::frameBegin(r);
  warnSubdivsBound(r, getTypeName(), getName(), "subdivs", subdivs);
  // The light shines along the negative z axis of its transform: the identity gives (0, 0, -1). An
  // axis too short to normalize is kept as it is, without the division.
  const Vector z = transform.m.f[2];
  const float len = z.length();
  normal = len < 1e-6f ? -z : -(z / len);
  position = transform.offs;
}

void PhotoAreaLight::frameEnd(LumoRenderer *) {
  // Clears the pool's objects but keeps the pool itself for the next frame.
  if (lightSamplerPool) lightSamplerPool->clearObjects();
}

// ---------------------------------------------------------------------------
// Area lights: lighting

bool PhotoAreaLight::storedLightAllows(const LumoContext &rc) const {
  // A light stored with the irradiance map is passed over in ordinary shading; it answers when the
  // context carries the stored-light flag or is an estimate.
  return !storeWithIrradianceMap || rc.storedLight != 0 || rc.rayKind == RAYMODE_ESTIMATE;
}

bool PhotoAreaLight::isOwnShadowRay(const LumoContext &rc) const {
  // Tells whether a shadow ray was sent by this light: mark noted the depth and id of the shading
  // context, which is the ray's parent, in that thread's stack. shade relies on it to let the
  // light's own rays arrive.
  const LumoContext *parent = rc.parentContext;
  if (!parent || !markers || (parent->rayFlags & RAYFLAG_MARK_NONE)) return false;
  const int t = contextThreadIndex(*parent);
  if (t < 0 || t >= numMarkers) return false;
  return markers[t].isActive(parent->rayDepth, int(parent->rayId));
}

// The displayed test alone cut real light: an area light's light falls off
// with the distance, so at multiplier 1 a dark render lost the far floor,
// and where it was cut moved with the light's power. With the beam's test
// every point the light reaches from a direction holding more than the
// threshold's share of its peak is lit at any exposure and power; nothing
// the displayed test lit goes dark.
bool PhotoAreaLight::passesCutoff(const LumoContext &rc, const ShadeSettings &settings, BRDFSampler *brdf, float w,
                                  Color &E) const {
  // A portal is judged as white, since its light comes from the scene behind it; its real
  // brightness is not known here, so it passes whatever the thresholds. E is filled in on every
  // path.
  Color L0 = lightPortal ? Color(1.0f) : color;
  E = brdf->getLightMult(L0) * w;
  if (lightPortal) return true;
  if (settings.lightCutoffScale * E.intensity() > cutoffThreshold) return true;
  if (!((color.r + color.g + color.b) > 0.0f)) return false;  // a black light gives nothing
  return beamShare(rc.hit.point) > cutoffThreshold;
}

// (The cut-off and the rest of the set-up in place: once a shading point.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
Color &PhotoAreaLight::areaLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is,
                                 PhotoAreaLightSampler &s) {
  // Lights one shading point by sampling. Once mark(rc, 1) has run, each way out must pass
  // mark(rc, 0), or later rays at this depth could be taken for this light's own.
  out = Color(0.0f);
  if (!enabled || !brdf) return out;
  // An irradiance sample is gathered only for lights stored with the irradiance map.
  if (is && !storeWithIrradianceMap) return out;
  if (!storedLightAllows(rc)) return out;
  s.brdf = brdf;
  s.irradSample = is;
  s.light = this;
  s.origin = shadowRayOrigin(rc, getDiffuseNormal(rc), shadowBias);
  const float w = s.prepare(rc);
  s.weight = w;
  // A zero weight means the light cannot reach the point; a NaN would spoil the sum.
  if (w == 0.0f || std::isnan(w)) return out;
  mark(rc, 1);
  // The shading switches once for the point: the cut-off, the mask and
  // every sample's shadow ray.
  const ShadeSettings &settings = getShadeSettings(rc);
  Color E;
  if (!passesCutoff(rc, settings, brdf, w, E)) {
    mark(rc, 0);
    return out;
  }
  LumoContext *sub = rc.newSpawnContext(2, E, RAYFLAG_SHADOW | (lightPortal ? RAYFLAG_GI : 0), rc.N);
  int n = subdivs;
  // Estimate rays get no subdivisions, unless the full budget is flagged.
  if (!(rc.rayFlags & RAYFLAG_FULL_BUDGET) && rc.rayKind == RAYMODE_ESTIMATE) n = 0;
  // sampleOnce adds to the gradients, so they must start at zero.
  if (is) s.gradient[0] = s.gradient[1] = s.gradient[2] = Vector(0, 0, 0);
  s.mask = componentMask(rc, settings);
  s.traceShadows = settings.doShadows && shadows ? 1 : 0;
  // sub may be null; sampleOnce then returns black. Subdivisions enter squared: 8 ask for 64
  // samples.
  Color result = sampleAdaptive(s, rc, sub, squaredSubdivs(n), kAreaSequence);
  if (sub) sub->releaseContext();
  if (is) {
    is->packedLight = packIrradianceWord(result.r, result.g, result.b);
    for (int c = 0; c < 3; ++c)
      is->packedGradient[c] = packIrradianceWord(s.gradient[c].x, s.gradient[c].y, s.gradient[c].z);
  }
  mark(rc, 0);
  out = finiteColor(result) ? result : Color(0.0f);
  return out;
}

void PhotoAreaLightSampler::setDifferentials(LumoContext &rc, LumoContext &sub, const AreaLightSample &s) const {
  lightDifferentials(rc, sub, s.dir, s.toLight.length(), finite != 0);
}

void PhotoAreaLightSampler::setShadowRay(LumoContext &sub, const AreaLightSample &s) const {
  // A light at infinity, or a portal, needs a ray that runs on to the far limit. Otherwise toLight
  // is left unnormalized and the ray ends at 1, the light's sample point, so nothing behind it
  // casts a shadow.
  if (!finite || light->lightPortal)
    sub.setRayFields(origin, s.dir, 0.0, LUMO_RAY_FAR);
  else
    sub.setRayFields(origin, s.toLight, 0.0, 1.0);
}

void PhotoAreaLightSampler::shade(LumoContext &sub, bool traced, const AreaLightSample &s, Color &shadowed,
                                  Color &unshadowed) const {
  // Without a trace nothing is occluded and the full light arrives.
  const Color o = traced ? getOcclusion(sub) : Color(0.0f);
  const Color L = s.color;
  Color sh;
  if (finite && light->lightPortal) {
    // For a portal the trace itself brings the light: the color seen through the opening, as set
    // in AreaLightGeomGen::shade.
    sh = traced ? sub.traceResult.color : L;
  } else {
    for (int c = 0; c < 3; ++c) {
      sh[c] = L[c] * std::max(0.0f, 1.0f - o[c]);
      // Divided by the weight because the sum is multiplied by it below, so the shadow color comes
      // out unweighted: with full occlusion, weight 0.5 and 0.2 it adds 0.4, then 0.4 * 0.5 = 0.2.
      if (finite && weight != 0.0f) sh[c] += o[c] * light->shadowColor[c] / weight;
    }
  }
  shadowed = sh * weight;
  unshadowed = L * weight;
}

// (The sample's differentials, shadow ray and shading in place.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
Color PhotoAreaLightSampler::sampleOnce(LumoContext &rc, LumoContext *sub, float u, int) {
  if (!sub) return Color(0.0f);
  // The second sample coordinate comes from the spawned context, which is why a null sub was
  // turned away above.
  const float v = getAdaptiveValue(*sub, 1);
  AreaLightSample s;
  if (!sampleDirection(rc, u, v, s)) return Color(0.0f);
  setDifferentials(rc, *sub, s);
  const bool traced = traceShadows != 0;
  if (traced) {
    setShadowRay(*sub, s);
    sub->traceCurrentRay();
  }
  Color shadowed, unshadowed;
  shade(*sub, traced, s, shadowed, unshadowed);
  Color result = brdf->eval(rc, s.dir, shadowed, unshadowed, s.density, mask);
  if (irradSample) {
    const float c2 = s.cosine * s.cosine;
    // The tangent of the angle to the surface normal, from its cosine: 0.5 gives sqrt(4 - 1) =
    // 1.73. The square is capped at 10 so that grazing directions do not blow up the gradient.
    const float t = std::sqrt(std::min(10.0f, std::max(0.0f, c2 > 0.0f ? 1.0f / c2 - 1.0f : 10.0f)));
    // Points along the axis about which turning the normal changes this sample's share; each color
    // channel sums its own gradient.
    const Vector g = cross(rc.N, s.dir) * t;
    gradient[0] += g * result.r;
    gradient[1] += g * result.g;
    gradient[2] += g * result.b;
  }
  return result;
}

// Gradients and the light held by the BRDF sampler are sums over the same samples, so both must
// take the same factor.
void PhotoAreaLightSampler::scale(float k) {
  if (irradSample)
    for (Vector &g : gradient) g *= k;
  brdf->multiplyLight(k);
}

// ---------------------------------------------------------------------------
// Area lights: the light-sampler road

LightSampler *PhotoAreaLight::newLightSampler(LumoContext &rc) {
  // There is no pool outside renderBegin and renderEnd. A sampler handed out here must come back
  // through deleteLightSampler, which also frees its area part.
  if (!lightSamplerPool) return nullptr;
  PhotoAreaLightSampler *a = newSampler(rc);
  if (!a) return nullptr;
  PhotoAreaLightSampler1 *ls = lightSamplerPool->acquire(rc);
  if (!ls) {
    // The area sampler was made first and would leak if returning null skipped this.
    deleteSampler(rc, a);
    return nullptr;
  }
  ls->light = this;
  ls->area = a;
  return ls;
}

void PhotoAreaLight::deleteLightSampler(LumoContext &rc, LightSampler *ls) {
  if (!ls) return;
  // The pool holds a wrapper type, so the pointer is cast down in two steps; ls must come from
  // this light's newLightSampler.
  auto *s = static_cast<CachedBRDF<PhotoAreaLightSampler1> *>(static_cast<PhotoAreaLightSampler1 *>(ls));
  // init marked the context; its shadow rays are done.
  mark(rc, 0);
  // The inner sampler is given back and its pointer nulled before the outer one returns to the
  // pool, where it can be handed out again.
  deleteSampler(rc, s->area);
  s->area = nullptr;
  if (lightSamplerPool)
    lightSamplerPool->release(rc, s);
  else
    delete s;
}

LumoContext *PhotoAreaLightSampler1::init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &maskOut) {
  // Makes the same checks in the same order as areaLight. A null return means the light adds
  // nothing here; otherwise the caller receives the spawned context that sample and combine then
  // work on.
  PhotoAreaLight *l = light;
  if (!l->enabled || !brdf || !l->storedLightAllows(rc)) return nullptr;
  PhotoAreaLightSampler &a = *area;
  a.brdf = brdf;
  // This road gathers no irradiance, so gradient sums stay off.
  a.irradSample = nullptr;
  a.light = l;
  a.origin = shadowRayOrigin(rc, getDiffuseNormal(rc), l->shadowBias);
  const float w = a.prepare(rc);
  a.weight = w;
  if (w == 0.0f || std::isnan(w)) return nullptr;
  const ShadeSettings &settings = getShadeSettings(rc);
  Color E;
  if (!l->passesCutoff(rc, settings, brdf, w, E)) return nullptr;
  LumoContext *sub = rc.newSpawnContext(2, E, RAYFLAG_SHADOW | (l->lightPortal ? RAYFLAG_GI : 0), rc.N);
  if (!sub) return nullptr;
  // The same mask, shadow rule and own-surface rule as getLight.
  mask = a.mask = l->componentMask(rc, settings);
  traceShadows = settings.doShadows && l->shadows ? 1 : 0;
  maskOut = mask;
  sequenceId = kAreaSequence;
  // Set last, after every failing return, so a refused point leaves no mark. It stays set while
  // the caller traces the shadow rays.
  l->mark(rc, 1);
  return sub;
}

// Returns 1 when sub holds a shadow ray still to be traced, and 0 when there is none. The sample
// stays in own for combine.
int PhotoAreaLightSampler1::sample(LumoContext &rc, LumoContext &sub, float u) {
  const float v = getDMCParam(sub, 1);
  // Reset first, so that combine does not read the occlusion of an earlier ray after an early
  // return.
  traced = 0;
  if (!area->sampleDirection(rc, u, v, own)) return 0;
  // Refuses directions below the surface; written as a negation so that a NaN is refused too.
  if (!(dot(own.dir, getDiffuseNormal(rc)) >= 1e-6f)) return 0;
  lightSample.toLight = own.toLight;
  lightSample.dir = own.dir;
  lightSample.color = own.color;
  lightSample.cosine = own.cosine;
  lightSample.density = own.density;
  area->setDifferentials(rc, sub, own);
  if (!traceShadows) {
    setTraced(sub, Color(0.0f), Color(0.0f));
    return 0;
  }
  area->setShadowRay(sub, own);
  traced = 1;
  return 1;
}

void PhotoAreaLightSampler1::combine(LumoContext &sub, LightSampleResult &out) {
  area->shade(sub, traced != 0, own, out.shadowed, out.unshadowed);
  out.density = own.density;
  out.mask = mask;
}

// ---------------------------------------------------------------------------
// Area lights: photons

double CommonLight::photonTime(PhotonContext &pc) {
  LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
  // Draws a random number only when the frame samples time; otherwise photons all start at time 0.
  return fd && fd->timeSampling ? double(pc.getRandom()) : 0.0;
}

void PhotoAreaLight::startPhoton(PhotonContext &pc, const Vector &o, const Vector &d, const Color &power,
                                 double time) {
  pc.setupPhoton(o, d, time, LUMO_RAY_FAR, Color(1.0f));
  pc.power = power;
  // With noDecay the light is registered for the photon's first hit, so it can adjust the power
  // there.
  pc.firstHit = noDecay ? this : nullptr;
  // Marks the photon's context as belonging to this light, as areaLight does for a shading point.
  mark(pc, 1);
}

// ---------------------------------------------------------------------------
// The visible surface

PluginInterface *AreaLightGeomGen::getInterface(InterfaceID id) {
  if ((id >> 32) == 0 && sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA)) return static_cast<DefaultLumoShadeData *>(this);
  return static_cast<LumoShadeData *>(this)->PluginBase::getInterface(id);
}

int AreaLightGeomGen::getInstanceID(LumoContext &) { return light->renderID; }
int AreaLightGeomGen::getDefaultFlag(int) { return light->invisible ? 0 : 1; }

void AreaLightGeomGen::fillHit(const RayRecord &rr, IntersectionData *is) {
  is->shadeable = static_cast<Shadeable *>(this);
  is->shadeData = static_cast<LumoShadeData *>(this);
  // Hit ids start one above baseId: with baseId 10, id 12 is face 1.
  is->faceIndex = rr.hitId - baseId - 1;
}

// Decides what a ray that hits the light's surface sees. Shadow rays are settled first; for the
// others k becomes 0 for transparent, 1 for black or 2 for the light's emission. Later tests
// override earlier ones, so their order matters.
void AreaLightGeomGen::shade(LumoContext &rc) {
  PhotoAreaLight &l = *light;
  ShadeResult &r = rc.result;
  auto transparent = [&r] { r.setInvisible(); };
  auto black = [&r] { r.setOpaqueBlack(); };
  const int flags = rc.rayFlags;
  if (flags & RAYFLAG_INDIRECT) return transparent();
  const ShadeSettings &s = getShadeSettings(rc);
  if (flags & RAYFLAG_SHADOW) {
    if (l.isOwnShadowRay(rc)) {
      if (l.lightPortal) {
        LumoContext *nrc = rc.newSpawnContext(0, Color(1.0f), 0x8010, rc.unitDir);
        Color traced(0.0f);
        if (nrc) {
          // The continued ray has to bring back the color of what lies behind the portal, so it
          // must no longer count as a shadow ray.
          nrc->rayFlags &= ~RAYFLAG_SHADOW;
          Color scratch;
          nrc->density = l.getDirectionDensity(rc, scratch);
          // Goes on along the same ray from the hit distance, so the portal's own surface is left
          // behind.
          nrc->traceRay(rc.rayOrigin, rc.rayDir, rc.hit.distance, rc.tMax);
          traced = nrc->traceResult.color;
          nrc->releaseContext();
        }
        // The light seen through the portal, the shadow ray ending here
        // occluded (an alpha of 0 would read as the light's own surface).
        r.color = traced;
        r.alpha = Color(1.0f);
        r.transparency = Color(0.0f);
        r.alphaTransparency = Color(0.0f);
      } else {
        // Neither covers nor passes: the shadow ray has reached its light.
        r.color = r.transparency = r.alpha = r.alphaTransparency = Color(0.0f);
      }
      return;
    }
    // Shadow rays of other lights are blocked by a visible light and pass an invisible one or a
    // portal.
    return (l.invisible || l.lightPortal) ? transparent() : black();
  }
  int k;
  bool front = true;
  // A ray travelling along the normal comes from behind. For lights with the doubleSided parameter
  // the back then shines only if it is switched on, and never for a portal.
  if ((l.areaLightFlags & 4) && dot(rc.rayDir, l.normal) > 0.0f) front = l.doubleSided && !l.lightPortal;
  if (!front) {
    k = (!l.invisible && !l.lightPortal) ? 1 : 0;
  } else {
    if (flags & RAYFLAG_GI) {
      k = ((flags & (RAYFLAG_REFLECT | RAYFLAG_REFRACT)) && s.giSecondSwitch) ? 1 : 2;
    } else {
      k = (l.lightPortal || s.hideLights) ? 0 : 2;
      // An invisible light still shows in reflections; affectReflections below can remove it
      // there.
      if (l.invisible && !(flags & RAYFLAG_REFLECT)) k = 0;
    }
    if (!(l.affectMask & 1) && (flags & RAYFLAG_GI)) k = 0;
    if (flags & RAYFLAG_REFLECT) {
      if (!l.affectReflections) {
        k = 0;
      } else if (rc.parentContext) {
        // A reflection shows the light only if the reflecting surface is lit by it: it must be in
        // that surface's light list. Where no list is found, nothing changes. The cast gives the
        // same pointer type the list holds.
        if (auto *ll = getShadeDataInterface<LightListInterface>(*rc.parentContext, EXT_LIGHT_LIST))
          if (LightList *list = ll->getLightList()) {
            bool found = false;
            for (int i = 0; i < list->count && list->lights; ++i)
              if (list->lights[i] == static_cast<LightInterface *>(&l)) found = true;
            if (!found) k = 0;
          }
      }
    }
  }
  if (k == 1) return black();
  if (k == 2) {
    Color Le;
    const float p = l.getDirectionDensity(rc, Le);
    const float q = rc.density;
    float f = 1.0f;
    // The ray may have found the light by chance with density q, while direct sampling reaches it
    // with density p. The share q^2 / (p^2 + q^2) keeps it from counting twice: p = 1 and q = 3
    // give 0.9. A certain ray keeps the full light. Doubles prevent large densities from
    // overflowing when squared.
    if (q < DENSITY_CERTAIN) {
      const double p2 = double(p) * p, q2 = double(q) * q;
      f = p2 + q2 > 0.0 ? float(q2 / (p2 + q2)) : 1.0f;
    }
    if (l.lightPortal) {
      r.color = Color(0.0f);
      // A portal has no emission of its own, so the share goes into transparency and the scene
      // behind shows through by that amount.
      r.transparency = Color(f);
      r.alpha = Color(std::max(0.0f, 1.0f - f));
      r.alphaTransparency = Color(f);
    } else {
      r.color = Le * f;
      r.transparency = Color(0.0f);
      r.alpha = Color(1.0f);
      r.alphaTransparency = Color(0.0f);
    }
    return;
  }
  // At the transparency limit the ray ends in black instead of passing on, which bounds a chain of
  // transparent surfaces.
  if (rc.rayDepth >= s.transpMaxLevels) return black();
  transparent();
}

// ---------------------------------------------------------------------------
// Point lights

PhotoPointLight::PhotoPointLight(LumoPluginDesc *desc, int flags) : PhotoLight(desc, !(flags & 1)) {
  // Flag 1 leaves out the unit parameters and flag 2 the shadow radius, for lights that do without
  // them.
  if (!(flags & 2)) bind("shadowRadius", &shadowRadius);
  bind("shadowSubdivs", &shadowSubdivs);
}

PhotoPointLight::~PhotoPointLight() { delete pool; }

void PhotoPointLight::addPointRows(LumoParameterListDesc &d) {
  addCommonRows(d);
  addUnitRows(d);
  d.addParamFloat("shadowRadius", 0.0f);
  d.addParamInt("shadowSubdivs", 8, kParamSingle, kLightSubdivsBound);
}

void PhotoPointLight::renderBegin(LumoRenderer *r) {
  renderer = r;
  // A pool left from a render that was not ended is reused and only resized to the thread count.
  if (!pool) pool = new SamplerPool<PhotoPointLightSampler>();
  pool->setThreadCount(threadCount(r));
}

void PhotoPointLight::renderEnd(LumoRenderer *) {
  delete pool;
  pool = nullptr;
}

void PhotoPointLight::frameBegin(LumoRenderer *r) {
  renderer = r;
  PhotoLight::frameBegin(r);
  // A radius this small is treated as a point: one hard shadow ray without random numbers. The
  // subdivisions matter only for soft shadows, so the warning does too.
  softShadows = shadowRadius > 1e-6f ? 1 : 0;
  if (softShadows) warnSubdivsBound(r, getTypeName(), getName(), "shadowSubdivs", shadowSubdivs);
}

// Skips the light where its average brightness is at or below the threshold: I = 0.01 with average
// 0.4 and scale 1 gives 0.004, under the default 0.005. A black light never passes a threshold of
// 0 or more.
bool PhotoPointLight::passesCutoff(const LumoContext &rc, float I) const {
  const float avg = (color.r + color.g + color.b) / 3.0f;
  return I * avg * getShadeSettings(rc).lightCutoffScale > cutoffThreshold;
}

bool PhotoPointLight::shadowsOn(const LumoContext &rc) const { return shadows && getShadeSettings(rc).doShadows; }

LumoContext *PhotoPointLight::newShadowContext(LumoContext &rc) {
  // Soft shadows ask for 2 here because their samples draw a second number, at index 1, from this
  // context.
  return rc.newSpawnContext(softShadows ? 2 : 1, color, RAYFLAG_SHADOW, rc.N);
}

void PhotoPointLight::lightColors(const Color &T, float I, Color &shadowed, Color &unshadowed) const {
  // T is the share of light let through, per channel; the blocked rest takes on the shadow color.
  // T = 0.25, I = 2, color 1 and shadow color 0.2 give 2 * (0.25 + 0.75 * 0.2) = 0.8.
  for (int c = 0; c < 3; ++c) shadowed[c] = I * (T[c] * color[c] + std::max(0.0f, 1.0f - T[c]) * shadowColor[c]);
  unshadowed = color * I;
}

Color &PhotoPointLight::getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) {
  return pointLight(out, rc, brdf, is, nullptr);
}

Color &PhotoPointLight::pointLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is,
                                   const DiskFrame *extra) {
  out = Color(0.0f);
  // Point lights give nothing to an irradiance sample.
  if (!enabled || is || !brdf) return out;
  const float I = getIntensityAt(rc);
  if (!passesCutoff(rc, I)) return out;
  int n = softShadows ? squaredSubdivs(shadowSubdivs) : 0;
  // Estimates take no subdivisions even with soft shadows.
  if (rc.rayKind == RAYMODE_ESTIMATE) n = 0;
  SoftPointShadowSampler s;
  s.point = biasedPoint(rc);
  s.light = this;
  s.brdf = brdf;
  s.intensity = I;
  s.extra = extra;
  s.mask = componentMask(rc);
  LumoContext *sub = newShadowContext(rc);
  Color result = sampleAdaptive(s, rc, sub, n, kPointSequence);
  if (sub) sub->releaseContext();
  out = finiteColor(result) ? result : Color(0.0f);
  return out;
}

Color SoftPointShadowSampler::sampleOnce(LumoContext &rc, LumoContext *sub, float u0, int) {
  float u1 = 0.0f;
  if (light->softShadows && sub) {
    u1 = getAdaptiveValue(*sub, 1);
  } else {
    // A hard shadow aims at the same point each time, so both coordinates are 0.
    u0 = 0.0f;
  }
  float t = 1.0f;
  const Vector v = light->samplePoint(rc, point, u0, u1, t, extra);
  // The first test also turns away a zero vector, so the division by its length below is sound.
  if (!(dot(v, getDiffuseNormal(rc)) >= 1e-6f) || !finite3(v)) return Color(0.0f);
  Color T(1.0f);
  const float len = v.length();
  const Vector d = v / len;
  if (sub) {
    sub->rayDiffs.dDdx = -(rc.dPdx / len);
    sub->rayDiffs.dDdy = -(rc.dPdy / len);
    if (light->shadowsOn(rc)) {
      // v is not normalized: the ray parameter runs from 0 to t, with t = 1 at the end of v unless
      // samplePoint changes it.
      sub->traceRay(point, v, 0.0, double(t));
      T = Color::whiteComplement(getOcclusion(*sub));
    }
  }
  Color L, L0;
  light->lightColors(T, intensity, L, L0);
  // The certain density tells the BRDF sampler that this direction was not drawn from a spread of
  // directions.
  return brdf->eval(rc, d, L, L0, DENSITY_CERTAIN, mask);
}

LightSampler *PhotoPointLight::newLightSampler(LumoContext &rc) {
  // Null outside a render, when there is no pool.
  PhotoPointLightSampler *s = pool ? pool->acquire(rc) : nullptr;
  if (s) s->light = this;
  return s;
}

void PhotoPointLight::deleteLightSampler(LumoContext &rc, LightSampler *ls) {
  if (!ls) return;
  auto *s = static_cast<CachedBRDF<PhotoPointLightSampler> *>(static_cast<PhotoPointLightSampler *>(ls));
  // If renderEnd has already removed the pool, the sampler is deleted directly.
  if (pool)
    pool->release(rc, s);
  else
    delete s;
}

LumoContext *PhotoPointLightSampler::init(LumoContext &rc, BRDFSampler *, int &sequenceId, int &maskOut) {
  PhotoPointLight *l = light;
  if (!l->enabled) return nullptr;
  // Kept for combine, so all samples of this point share one intensity. The cut-off is tested
  // before a context is spawned, so a refused light has nothing to release.
  intensity = l->getIntensityAt(rc);
  if (!l->passesCutoff(rc, intensity)) return nullptr;
  LumoContext *sub = l->newShadowContext(rc);
  if (!sub) return nullptr;
  point = l->biasedPoint(rc);
  // The same disc and mask as getLight.
  hasDisk = l->softShadows && l->getDiskFrame(rc, disk) ? 1 : 0;
  mask = l->componentMask(rc);
  maskOut = mask;
  sequenceId = kPointSequence;
  return sub;
}

// Follows SoftPointShadowSampler::sampleOnce, but leaves the trace to the caller: 1 means that sub
// holds a ray to trace, 0 that it does not.
int PhotoPointLightSampler::sample(LumoContext &rc, LumoContext &sub, float u0) {
  traced = 0;
  const float u1 = light->softShadows ? getDMCParam(sub, 1) : 0.0f;
  if (!light->softShadows) u0 = 0.0f;
  float t = 1.0f;
  const Vector v = light->samplePoint(rc, point, u0, u1, t, hasDisk ? &disk : nullptr);
  if (!(dot(v, getDiffuseNormal(rc)) >= 1e-6f) || !finite3(v)) return 0;
  const float len = v.length();
  lightSample.toLight = v;
  lightSample.dir = v / len;
  sub.rayDiffs.dDdx = -(rc.dPdx / len);
  sub.rayDiffs.dDdy = -(rc.dPdy / len);
  if (!light->shadowsOn(rc)) {
    // Unoccluded without a trace: the core uses the sample as it is.
    setTraced(sub, Color(0.0f), Color(0.0f));
    return 0;
  }
  sub.setRayFields(point, v, 0.0, double(t));
  traced = 1;
  return 1;
}

void PhotoPointLightSampler::combine(LumoContext &sub, LightSampleResult &out) {
  // traced tells whether sub holds an occlusion for this sample; without one the light arrives in
  // full.
  const Color T = traced ? Color::whiteComplement(getOcclusion(sub)) : Color(1.0f);
  light->lightColors(T, intensity, out.shadowed, out.unshadowed);
  out.density = DENSITY_CERTAIN;
  out.mask = mask;
}

void PhotoPointLight::startPhoton(PhotonContext &pc, const Vector &o, const Vector &d, const Color &power,
                                  double time) {
  pc.setupPhoton(o, d, time, LUMO_RAY_FAR, Color(1.0f));
  pc.power = power;
  // Only lights whose photons follow the intensity ask to be called at the first hit, where
  // photonFirstHitScale applies.
  pc.firstHit = photonsFollowIntensity ? this : nullptr;
}

float PhotoPointLight::photonFirstHitScale(LumoContext &hit) {
  // Spreading photons already thin out with the square of the distance, so that falloff is
  // multiplied back out of the intensity. An intensity of 1 / d^2 gives 1 everywhere; a constant 1
  // gives 4 at distance 2.
  const float d2 = (transform.offs - hit.hit.point).lengthSqr();
  return getIntensityAt(hit) * d2;
}

}  // namespace LmUtils
