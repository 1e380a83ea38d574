// lumo_AAFilters: the antialiasing filters. Each plug-in installs its kernel
// into the sequence data's imageFilter slot at sequence set-up; the core's
// sampling threads then weight every image sample with it.
//
// Parameters of "FilterGaussian" (type, default, unit: meaning):
//   size  float  3  -  Filter width
//
// Parameters of "FilterSinc" (type, default, unit: meaning):
//   size  float  4  -  Filter width
//
// Parameters of "FilterLanczos", "FilterTriangle", "FilterBox", "FilterArea" (type, default, unit: meaning):
//   size  float  1.5  -  Filter width
#include <cmath>
#include <type_traits>

#include "lumo/filter.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

namespace LmUtils {

namespace {
constexpr double kPi = double(3.1415927f);
constexpr double kTiny = 1e-6;
double sinc(double t) { return t > kTiny ? std::sin(t) / t : 1.0; }
}  // namespace

// A square, closed on the low side and open on the high side.
class BoxFilter : public ImageFilter {
 public:
  double getWeight(double x, double y) override {
    const double r = radius;
    return (x >= -r && x < r && y >= -r && y < r) ? 1.0 : 0.0;
  }
};

// A disc, its circle included.
class DiscFilter : public ImageFilter {
 public:
  double getWeight(double x, double y) override {
    const double r = radius;
    return x * x + y * y <= r * r ? 1.0 : 0.0;
  }
};

// A radial cone: 1 at the centre, 0 on the circle.
class TriangleFilter : public ImageFilter {
 public:
  double getWeight(double x, double y) override {
    const double r = radius, d2 = x * x + y * y;
    return d2 <= r * r ? 1.0 - std::sqrt(d2) / r : 0.0;
  }
};

// The central lobe of the sinc function stretched over the radius.
class LanczosFilter : public ImageFilter {
 public:
  double getWeight(double x, double y) override {
    const double r = radius, d2 = x * x + y * y;
    if (d2 > r * r) return 0.0;
    return sinc(std::sqrt(d2) / r * kPi);
  }
};

// The sinc windowed by a Lanczos window of parameter a = radius.
class SincLanczosFilter : public ImageFilter {
 public:
  double getWeight(double x, double y) override {
    const double r = radius, d2 = x * x + y * y;
    if (d2 > r * r) return 0.0;
    const double t = std::sqrt(d2) * kPi;
    return sinc(t) * sinc(t / r);
  }
};

}  // namespace LmUtils

using namespace LmUtils;

namespace {

constexpr float kDefaultSize = 1.5f;

// Sizes of 0 or less give no finite kernel: they take the type's default
// size, with a warning.
float checkedSize(float size, float fallback, const char *type, LumoSequenceData *sd) {
  if (size > 0.0f) return size;
  if (sd->progress)
    sd->progress->logWarning("[%s] Filter size %g is not positive; the default size %g is used.\n", type,
                             double(size), double(fallback));
  return fallback;
}

// A filter whose kernel is a member object of class K.
template <class K>
class MemberKernelFilter : public LumoRenderSettings {
 public:
  explicit MemberKernelFilter(LumoPluginDesc *desc) : LumoRenderSettings(desc) {
    if (paramList_) paramList_->setParamCache("size", &size);
  }
  ~MemberKernelFilter() override { releaseSlot(); }
  void setupSequence(LumoSequenceData *sd) override {
    if (paramList_) paramList_->cacheParams(0.0);
    kernel.radius = checkedSize(size, defaultSize(), desc_->getName(), sd) * 0.5f;
    sd->imageFilter = &kernel;
    filled_ = sd;
  }
  void renderEnd(LumoRenderer *) override { releaseSlot(); }

  float size = kDefaultSize;
  K kernel;

 private:
  float defaultSize() const { return std::is_same<K, SincLanczosFilter>::value ? 4.0f : kDefaultSize; }
  void releaseSlot() {
    if (filled_ && filled_->imageFilter == &kernel) filled_->imageFilter = nullptr;
    filled_ = nullptr;
  }
  LumoSequenceData *filled_ = nullptr;
};

class FilterSinc : public MemberKernelFilter<SincLanczosFilter> {
 public:
  using MemberKernelFilter::MemberKernelFilter;
};
class FilterLanczos : public MemberKernelFilter<LanczosFilter> {
 public:
  using MemberKernelFilter::MemberKernelFilter;
};
class FilterTriangle : public MemberKernelFilter<TriangleFilter> {
 public:
  using MemberKernelFilter::MemberKernelFilter;
};
class FilterBox : public MemberKernelFilter<BoxFilter> {
 public:
  using MemberKernelFilter::MemberKernelFilter;
};
class FilterArea : public MemberKernelFilter<DiscFilter> {
 public:
  using MemberKernelFilter::MemberKernelFilter;
};

// Filters that are their own kernel.
class SelfKernelFilter : public LumoRenderSettings, public ImageFilter {
 public:
  explicit SelfKernelFilter(LumoPluginDesc *desc) : LumoRenderSettings(desc) {}
  ~SelfKernelFilter() override { releaseSlot(); }
  void renderEnd(LumoRenderer *) override { releaseSlot(); }

 protected:
  void install(LumoSequenceData *sd) {
    sd->imageFilter = this;
    filled_ = sd;
  }

 private:
  void releaseSlot() {
    if (filled_ && filled_->imageFilter == static_cast<ImageFilter *>(this)) filled_->imageFilter = nullptr;
    filled_ = nullptr;
  }
  LumoSequenceData *filled_ = nullptr;
};

// The normalised Gaussian of standard deviation size / 4, not cut off at the
// radius.
class FilterGaussian : public SelfKernelFilter {
 public:
  explicit FilterGaussian(LumoPluginDesc *desc) : SelfKernelFilter(desc) {
    radius = 3.0f;
    if (paramList_) paramList_->setParamCache("size", &radius);
  }
  void setupSequence(LumoSequenceData *sd) override {
    if (paramList_) paramList_->cacheParams(0.0);
    const float r = checkedSize(radius, 3.0f, "FilterGaussian", sd) * 0.5f;
    radius = r;
    spread = (r / 2.0f) * r;
    norm = spread * 3.1415927f;
    install(sd);
  }
  double getWeight(double x, double y) override { return std::exp(-(x * x + y * y) / spread) / norm; }

  float spread = 1.125f;
  float norm = 1.125f * 3.1415927f;
};

// The Catmull-Rom cubic over a fixed radius of 4 pixels (its weights vanish
// beyond 2 pixels).
class FilterCatmullRom : public SelfKernelFilter {
 public:
  explicit FilterCatmullRom(LumoPluginDesc *desc) : SelfKernelFilter(desc) { radius = 4.0f; }
  void setupSequence(LumoSequenceData *sd) override { install(sd); }
  double getWeight(double x, double y) override {
    const double d2 = x * x + y * y;
    const double c = std::sqrt(d2) * 4.0 / radius;
    if (c < 1.0) return (3.0 * c * c * c - 5.0 * c * c + 2.0) / 2.0;
    if (c < 2.0) return (-c * c * c + 5.0 * c * c - 8.0 * c + 4.0) / 2.0;
    return 0.0;
  }
};

template <int kDefaultTenths>
void addSize(LumoParameterListDesc &d) {
  d.addParamFloat("size", float(kDefaultTenths) / 10.0f, -1, "Filter width");
}

// Constructed from FilterArea to FilterGaussian, so the library hands them out
// from FilterGaussian to FilterArea.
PluginDescList gDescs;
TypeDesc<FilterArea> gAreaDesc(gDescs, 2005052601, "FilterArea", EXT_RENDER_SETTINGS, addSize<15>);
TypeDesc<FilterBox> gBoxDesc(gDescs, 2005052602, "FilterBox", EXT_RENDER_SETTINGS, addSize<15>);
TypeDesc<FilterTriangle> gTriangleDesc(gDescs, 2005052603, "FilterTriangle", EXT_RENDER_SETTINGS, addSize<15>);
TypeDesc<FilterLanczos> gLanczosDesc(gDescs, 2005052604, "FilterLanczos", EXT_RENDER_SETTINGS, addSize<15>);
TypeDesc<FilterCatmullRom> gCatmullRomDesc(gDescs, 2005052605, "FilterCatmullRom", EXT_RENDER_SETTINGS, nullptr);
TypeDesc<FilterSinc> gSincDesc(gDescs, 2005052606, "FilterSinc", EXT_RENDER_SETTINGS, addSize<40>);
TypeDesc<FilterGaussian> gGaussianDesc(gDescs, 2007020101, "FilterGaussian", EXT_RENDER_SETTINGS, addSize<30>);
LibDesc gLib("Filters", "AA filters for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
