// Volumes along rays: the segment in front of a hit and the transmission of
// shadow segments.
#include "lumo/volume.h"

namespace LmUtils {

// Answers null both for a null plugin and for one whose interface is not volumetric; the callers
// below treat either as no volume.
VolumetricInterface *asVolume(PluginInterface *iface) {
  if (!iface || !sameInterfaceID(iface->getInterfaceID(), EXT_VOLUMETRIC)) return nullptr;
  return static_cast<VolumetricInterface *>(iface);
}

// Leaves `ior` untouched when it answers 0, and looks at the hit's volume, not the context's own.
int getVolumeIOR(LumoContext &rc, float &ior) {
  VolumetricInterface *v = asVolume(rc.hit.volume);
  if (!v) return 0;
  ior = v->getIOR(rc);
  return 1;
}

void applyVolume(LumoContext &rc) {
  VolumetricInterface *v = asVolume(rc.volume);
  if (!v) return;
  const ShadeResult s = rc.result;
  v->sampleVolume(rc);
  ShadeResult &r = rc.result;
  const Color c = r.color, t = r.transparency, a = r.alpha, u = r.alphaTransparency;
  // The volume lies in front of the earlier result: c = 0.1, t = 0.5 and s.color = 0.8 give 0.1 +
  // 0.5 * 0.8 = 0.5.
  r.color = c + t * s.color;
  r.transparency = t * s.transparency;
  r.alpha = a + u * s.alpha;
  r.alphaTransparency = u * s.alphaTransparency;
  r.channels = s.channels;
}

Color volumeTransmission(LumoContext &rc, const Vector &end) {
  VolumetricInterface *v = asVolume(rc.volume);
  if (!v) return Color(1.0f);
  const ShadeResult saved = rc.result;
  const Vector savedPoint = rc.hit.point;
  // The context is borrowed for the sampling, so its point and result are put back afterwards.
  rc.hit.point = end;
  rc.result.color = Color(0.0f);
  rc.result.transparency = Color(1.0f);
  rc.result.alpha = Color(0.0f);
  rc.result.alphaTransparency = Color(1.0f);
  v->sampleVolume(rc);
  Color t = rc.result.transparency;
  rc.result = saved;
  rc.hit.point = savedPoint;
  // The negated test also turns NaN into 0, which t[i] < 0 would miss.
  for (int i = 0; i < 3; ++i)
    if (!(t[i] >= 0.0f)) t[i] = 0.0f;
  return t;
}

}  // namespace LmUtils
