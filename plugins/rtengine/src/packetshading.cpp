// The packet kernel of the shading stage: direct light through one chosen
// light, the diffuse bounce, the reflections of layered BRDFs and shadow
// rays through transparent occluders.
#include "rtengine/packetshading.h"

#include <algorithm>
#include <cmath>

#include "rtengine/samplingtables.h"

namespace LmUtils {

namespace {

constexpr int kPacketSize = RayPacket64::kSize;
// Marks a shadow context's occlusion as not set by its light sampler.
constexpr float kOcclusionUnset = -1.0f;

float seqValue(const RTSampleRecord &s, int offset, int dimension) {
  return float(sampleValue(uint32_t(s.patternKey), uint32_t(s.sampleNumber), uint32_t(offset), uint32_t(dimension)));
}

float maxComponent(const Color &c) { return std::max(c.r, std::max(c.g, c.b)); }

float norm2(const Color &c) { return c.r * c.r + c.g * c.g + c.b * c.b; }

bool finiteColour(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

void addTo(RTSampleRecord &s, const Color &c) {
  s.red += c.r;
  s.green += c.g;
  s.blue += c.b;
}

BSDFInterface *bsdfInterfaceOf(Shadeable *object) {
  if (!object) return nullptr;
  return static_cast<BSDFInterface *>(object->getInterface(EXT_BSDF));
}

// The core's shading of a hit: an opaque black result, no surface record,
// then the hit's shadeable (none: opaque black).
void shadeHit(RTRay &ctx) {
  ctx.result.setOpaqueBlack();
  ctx.surfaceProperties = nullptr;
  if (ctx.hit.shadeable) ctx.hit.shadeable->shade(ctx);
}

// The BSDF samplers of one packet, given back when the kernel leaves, last
// taken first (also when a shader throws).
struct PacketSamplers {
  // Only the entries of the packet's rays are cleared (and used).
  BSDFInterface *iface[kPacketSize];
  BSDFSampler *bsdf[kPacketSize];
  RayPacket64 *packet;
  int count;

  PacketSamplers(RayPacket64 *p, int n) : packet(p), count(n) {
    for (int i = 0; i < n; ++i) {
      iface[i] = nullptr;
      bsdf[i] = nullptr;
    }
  }
  PacketSamplers(const PacketSamplers &) = delete;
  PacketSamplers &operator=(const PacketSamplers &) = delete;
  ~PacketSamplers() {
    for (int i = count - 1; i >= 0; --i)
      if (bsdf[i]) iface[i]->deleteBSDF(packet->rays[i], bsdf[i]);
  }
};

}  // namespace

int PacketShadingKernel::chooseLight(float u, int n) {
  if (n <= 0) return -1;
  // Truncation: below 0 it gives what the clamp to 0 gives the floor.
  int i = int(u * float(n));
  return std::max(0, std::min(i, n - 1));
}

bool PacketShadingKernel::diffuseDirection(const Vector &n, float u1, float u2, Vector &dir) {
  Vector t = cross(n, Vector(0.6437820196151733f, 0.9843199849128723f, 0.3246319890022278f));
  if (dot(t, t) < 1e-12f) t = cross(n, Vector(0.4329020082950592f, 0.43222999572753906f, 0.9089530110359192f));
  t = t * (1.0f / t.length());
  Vector b = cross(n, t);
  b = b * (1.0f / b.length());
  const float phi = 6.2831855f * u2;
  const float s = std::sqrt(std::max(0.0f, 1.0f - u1));
  Vector d = n * std::sqrt(u1) + t * (std::cos(phi) * s) + b * (std::sin(phi) * s);
  const float len = d.length();
  if (!(len > 0.0f)) return false;
  d = d * (1.0f / len);
  if (!(dot(n, d) > 0.0f)) return false;
  dir = d;
  return true;
}

void PacketShadingKernel::environment(RTRay &ctx) {
  if (shading_) {
    shading_->environment(ctx);
  } else {
    ctx.result.setInvisible();
  }
}

void PacketShadingKernel::shadePacket(RayPacket64 &packet, ReflectionPacketRayCallback &record) {
  const int count = std::max(0, std::min(packet.count, kPacketSize));
  PacketSamplers s(&packet, count);

  // One walk over the rays: shadow rays, misses and hits without a BSDF end
  // here; the other hits get their samplers and are shaded on their sides.
  for (int i = 0; i < count; ++i) {
    RTRay &ctx = packet.rays[i];
    ctx.rayCallback = nullptr;
    if (!ctx.sampleRecord) continue;
    RTSampleRecord &S = *ctx.sampleRecord;
    const Color w(packet.weightR[i], packet.weightG[i], packet.weightB[i]);
    if (ctx.rayFlags & RT_RAY_SHADOW) {
      if (packet.hit[i] && std::fabs(ctx.tMax - ctx.hit.distance) >= 1e-6) {
        // Stopped at an occluder before its end: go on through what it lets
        // pass.
        shadeHit(ctx);
        const Color M = ctx.result.transparency;
        if (norm2(M) > 1e-6f && ctx.rayDepth < RT_MAX_SHADOW_DEPTH) {
          RTRay *n = host_->getRay(RT_RAY_SHADOW, ctx.rayDepth + 1);
          if (!n) continue;
          ctx.initSpawnRay(*n, 0, M, RT_RAY_SHADOW, ctx.unitDir);
          n->weight *= M;
          n->lightColour = Color(packet.lightR[i], packet.lightG[i], packet.lightB[i]);
          n->unitDir = ctx.unitDir;
          n->rayOrigin = ctx.rayOrigin;
          n->rayDir = ctx.rayDir;
          n->tMin = ctx.hit.distance * double(1.0001f);
          n->tMax = ctx.tMax;
          host_->commitRay();
        }
      } else {
        addTo(S, Color(packet.lightR[i], packet.lightG[i], packet.lightB[i]) * w);
      }
      continue;
    }
    if (!packet.hit[i]) {
      environment(ctx);
      addTo(S, ctx.result.color * w);
      continue;
    }
    BSDFInterface *iface = bsdfInterfaceOf(ctx.hit.shadeable);
    if (!iface) {
      shadeHit(ctx);
      addTo(S, ctx.result.color * w);
      continue;
    }
    s.iface[i] = iface;
    s.bsdf[i] = iface->newBSDF(ctx, 0);
    if (!s.bsdf[i]) continue;
    BRDFSampler *brdf;
    if (ctx.backSide) {
      ctx.flipNormal();
      brdf = s.bsdf[i]->getBRDF(BSDF_SIDE_BACK);
    } else {
      brdf = s.bsdf[i]->getBRDF(BSDF_SIDE_FRONT);
    }
    shadeSides(ctx, s.bsdf[i], brdf, record, w);
  }
}

void PacketShadingKernel::shadeSides(RTRay &ctx, BSDFSampler *bsdf, BRDFSampler *brdf,
                                     ReflectionPacketRayCallback &record, const Color &w) {
  // The hit side, then the other side of a surface that lets light through
  // (or whose hit side has no BRDF), while the ray's context is at hand: a
  // ray's spawns are those of a walk over the packet per side, filed into
  // their bins in another order.
  RTSampleRecord &S = *ctx.sampleRecord;
  for (int side = 0; side < 2; ++side) {
    if (brdf) {
      record.flags = ctx.rayFlags | RT_RAY_LIGHT_SAMPLE;
      record.depth = ctx.rayDepth + 1;
      ctx.rayCallback = &record;
      lightStep(ctx, brdf, record, w);
      ctx.rayCallback = nullptr;

      addTo(S, brdf->getSelfIllumination(ctx) * w);
      const float u = seqValue(S, 797, 0);
      diffuseBounce(ctx, brdf, u);
      if (ctx.rayDepth < host_->maxBounces(S)) {
        record.flags = ctx.rayFlags | RT_RAY_REFLECTION;
        record.depth = ctx.rayDepth + 1;
        ctx.rayCallback = &record;
        reflectionStep(ctx, brdf, record, u, Color(1.0f));
        ctx.rayCallback = nullptr;
      }
    }
    if (side == 1) break;
    const Color t = brdf ? brdf->getTransparency(ctx) : Color(1.0f);
    if (!(norm2(t) > 1e-6f)) break;
    ctx.flipNormal();
    brdf = bsdf->getBRDF(ctx.secondSide ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
    if (!brdf) break;
  }
}

void PacketShadingKernel::lightStep(RTRay &ctx, BRDFSampler *brdf, ReflectionPacketRayCallback &record,
                                    const Color &w) {
  const int numLights = lights_ ? int(lights_->size()) : 0;
  if (numLights == 0) return;
  const RTSampleRecord &S = *ctx.sampleRecord;
  const int index = chooseLight(seqValue(S, 800, 0), numLights);
  LightInterface *light = (*lights_)[size_t(index)];
  if (!light) return;
  LightSampler *sampler = light->newLightSampler(ctx);
  if (!sampler) return;
  int sequenceId = 0, mask = BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;
  LumoContext *spawned = sampler->init(ctx, brdf, sequenceId, mask);
  if (!spawned) {
    record.giveBack();
    light->deleteLightSampler(ctx, sampler);
    return;
  }
  if (!record.holds(spawned)) {
    // Not one of the packet slots (a context the light borrowed itself):
    // nothing the packets can trace.
    record.giveBack();
    spawned->releaseContext();
    light->deleteLightSampler(ctx, sampler);
    return;
  }
  RTRay &n = *record.last;
  const float v = seqValue(S, ctx.sequenceDepth + 1, 0);
  n.traceResult.transparency = Color(kOcclusionUnset);
  const int f = sampler->sample(ctx, n, v);
  const bool setBySampler = n.traceResult.transparency.r != kOcclusionUnset;
  if (f == 0 && !setBySampler) {
    record.giveBack();
    light->deleteLightSampler(ctx, sampler);
    return;
  }
  // The packet's trace of the shadow ray decides the occlusion; the light's
  // record is taken for an unoccluded ray. A sampler that answered 0 with its
  // own occlusion (shadows off) wants no ray: its light is added at once.
  if (f != 0) setTraced(n, Color(0.0f), Color(0.0f));
  LightSampleResult rec;
  rec.shadowed = Color(0.0f);
  rec.unshadowed = Color(0.0f);
  rec.density = DENSITY_CERTAIN;
  rec.mask = mask;
  sampler->combine(n, rec);
  Vector dir = n.unitDir;
  if (!(dot(dir, dir) > 0.0f)) {
    const float len = sampler->lightSample.dir.length();
    dir = len > 0.0f ? sampler->lightSample.dir * (1.0f / len) : Vector(0, 0, 0);
  }
  Color r(0.0f);
  if (dot(dir, dir) > 0.0f) r = brdf->eval(ctx, dir, rec.shadowed, rec.unshadowed, rec.density, rec.mask);
  const Color lc = r * float(numLights);
  if (f == 0 || !finiteColour(lc)) {
    if (finiteColour(lc) && f == 0) addTo(*ctx.sampleRecord, lc * w);
    record.giveBack();
  } else {
    n.lightColour = lc;
    host_->commitRay();
    record.committed();
  }
  light->deleteLightSampler(ctx, sampler);
}

void PacketShadingKernel::diffuseBounce(RTRay &ctx, BRDFSampler *brdf, float u) {
  const RTSampleRecord &S = *ctx.sampleRecord;
  Color one(1.0f);
  const Color c = brdf->getDiffuseColor(one);
  const Vector N = brdf->getDiffuseNormal(ctx);
  ctx.N = N;
  const float p = ctx.rayDepth == 0 ? 1.0f : maxComponent(c);
  if (u >= p * ctx.throughputScalar || ctx.rayDepth >= host_->maxBounces(S) || host_->giEnabled(S) == 0) return;
  const float u1 = seqValue(S, ctx.sequenceDepth + 1, 0);
  const float u2 = seqValue(S, ctx.sequenceDepth + 1, 1);
  Vector d;
  if (!diffuseDirection(N, u1, u2, d)) return;
  RTRay *n = host_->getRay(RT_RAY_DIFFUSE, ctx.rayDepth + 1);
  if (!n) return;
  ctx.initSpawnRay(*n, 2, c, RT_RAY_DIFFUSE, N);
  n->weight = n->weight * c * (1.0f / p);
  n->tMin = 0;
  n->tMax = double(1e18f);
  n->rayOrigin = ctx.hit.point;
  n->rayDir = d;
  n->unitDir = d;
  n->density = 2.0f * dot(N, d);
  n->throughputScalar *= p;
  host_->commitRay();
}

void PacketShadingKernel::reflectionStep(RTRay &ctx, BRDFSampler *b, ReflectionPacketRayCallback &record, float u,
                                         Color weight) {
  const int layers = b->getNumSubBRDFs();
  if (layers < 1) return;
  for (int k = 0; k < layers; ++k) {
    Color L(1.0f);
    BRDFSampler *sb = b->getSubBRDF(k, L);
    if (!sb) continue;
    const Color t = sb->getTransparency(ctx);
    Color passed;
    for (int j = 0; j < 3; ++j) passed[j] = L[j] + std::max(0.0f, 1.0f - L[j]) * t[j];
    const Color w0 = weight;
    weight = weight * passed;
    if (sb->getNumSubBRDFs() > 0) {
      Color rest;
      for (int j = 0; j < 3; ++j) rest[j] = w0[j] * std::max(0.0f, 1.0f - passed[j]);
      reflectionStep(ctx, sb, record, u, rest);
      continue;
    }
    int samplerId = 0;
    LumoContext *spawned = sb->getNewContext(ctx, samplerId, 0);
    if (!spawned) {
      record.giveBack();
      continue;
    }
    if (!record.holds(spawned)) {
      record.giveBack();
      spawned->releaseContext();
      continue;
    }
    RTRay &n = *record.last;
    const Color c = w0 * n.rayWeight;
    const float p = ctx.rayDepth == 0 ? 1.0f : maxComponent(c);
    if (u < p * ctx.throughputScalar) {
      static_cast<PathVertex &>(n).setTag(samplerId);
      const float v = seqValue(*ctx.sampleRecord, ctx.sequenceDepth + 1, 0);
      const float r = sb->setupContext(ctx, n, v, 0);
      if (r == 0.0f) {
        record.giveBack();
      } else {
        n.weight = n.weight * c * (1.0f / p);
        n.throughputScalar *= p;
        host_->commitRay();
        record.committed();
      }
    } else {
      record.giveBack();
    }
  }
}

void addEnvironmentColour(const Color &colour, const EnvironmentTaskParams *records, int count) {
  for (int i = 0; i < count; ++i) {
    RTSampleRecord *s = records[i].sample;
    if (!s) continue;
    s->red += colour.r * records[i].red;
    s->green += colour.g * records[i].green;
    s->blue += colour.b * records[i].blue;
  }
}

}  // namespace LmUtils
