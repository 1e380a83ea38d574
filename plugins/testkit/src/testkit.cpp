// The plug-in test kit (see testkit.h).
#include "testkit/testkit.h"

#include <cmath>
#include <cstring>

#include "lumo/camera.h"
#include "lumo/dmc.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"

namespace TestKit {

// Lets tests load plug-ins, set their parameters, and render images or trace single rays. A Kit
// holds the plug-in manager, the loaded libraries and the parameter holders; a TestRender refers
// to a Kit, hands its manager to the renderer and supplies the sequence, frame and progress data.
// render() runs a whole sequence and fills the pixel store that pixel(), alpha() and meanPixel()
// read. begin() instead leaves a frame open for hitContext() and trace() until end().
std::string pluginDir() { return TESTKIT_LUMO_PLUGIN_DIR; }
std::string testPluginDir() { return TESTKIT_FIXTURE_DIR; }

// ---------------------------------------------------------------------------
// Kit

Kit::Kit() = default;

// Instances are deleted before the libraries are unloaded, because the code of their destructors
// lives in those libraries.
Kit::~Kit() {
  manager.deleteAllPlugins();
  manager.unloadAll(&host);
}

// load("TexBlend") opens lumo_TexBlend.so in pluginDir(). A failed load leaves libs_ unchanged, so
// library() answers null for that name.
bool Kit::load(const char *name) {
  const std::string path = pluginDir() + "/lumo_" + name + ".so";
  PluginLibDesc *desc = manager.loadLibraries(path.c_str(), &host, nullptr);
  if (!desc) return false;
  libs_.push_back({name, desc});
  return true;
}

bool Kit::loadTestPlugins() {
  const std::string path = testPluginDir() + "/lumo_TestKit.so";
  PluginLibDesc *desc = manager.loadLibraries(path.c_str(), &host, nullptr);
  if (!desc) return false;
  libs_.push_back({"TestKit", desc});
  return true;
}

PluginLibDesc *Kit::library(const char *name) const {
  for (const Loaded &l : libs_)
    if (l.name == name) return l.desc;
  return nullptr;
}

// The instance stays with the manager and is deleted in the Kit's destructor, so callers must not
// use it beyond the Kit's life.
LumoPluginInterface *Kit::create(const char *type, const char *instanceName) {
  Plugin *p = manager.createPluginByName(type, nullptr, 0);
  if (!p) return nullptr;
  if (instanceName) p->setName(instanceName);
  return static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
}

// The holder is stored before p is tested, so it is kept even when p is null and the result is 0.
// Setting a parameter again adds another holder; earlier ones stay in holders_.
int Kit::setParam(LumoPluginInterface *p, LumoPluginParameter *holder) {
  holders_.emplace_back(holder);
  return p ? p->setParameter(holder) : 0;
}

int Kit::setInt(LumoPluginInterface *p, const char *name, int v) { return setParam(p, new DefIntParam(name, v)); }
int Kit::setBool(LumoPluginInterface *p, const char *name, bool v) {
  return setParam(p, new DefIntParam(name, v ? 1 : 0));
}
int Kit::setFloat(LumoPluginInterface *p, const char *name, float v) {
  return setParam(p, new DefFloatParam(name, v));
}
int Kit::setColor(LumoPluginInterface *p, const char *name, const Color &v) {
  return setParam(p, new DefColorParam(name, v));
}
int Kit::setString(LumoPluginInterface *p, const char *name, const char *v) {
  return setParam(p, new DefStringParam(name, v));
}
int Kit::setAColor(LumoPluginInterface *p, const char *name, const AColor &v) {
  return setParam(p, new DefAColorParam(name, v));
}
int Kit::setVector(LumoPluginInterface *p, const char *name, const Vector &v) {
  return setParam(p, new DefVectorParam(name, v));
}
int Kit::setTransform(LumoPluginInterface *p, const char *name, const Transform &v) {
  return setParam(p, new DefTransformParam(name, v));
}
int Kit::setPlugin(LumoPluginInterface *p, const char *name, LumoPluginInterface *value) {
  return setParam(p, new DefPluginParam(name, value ? value->getPlugin() : nullptr));
}
// Null entries are passed on as null plug-ins rather than skipped, so later entries keep their
// position.
int Kit::setPluginList(LumoPluginInterface *p, const char *name, const std::vector<LumoPluginInterface *> &values) {
  auto *list = new DefPluginListParam(name);
  for (LumoPluginInterface *v : values) list->addPlugin(v ? v->getPlugin() : nullptr);
  return setParam(p, list);
}

// ---------------------------------------------------------------------------
// Progress and sequence data

int TestProgress::countWarnings(const char *containing) const {
  // Counts matching warnings, not occurrences: a warning holding the text twice adds one.
  int n = 0;
  for (const std::string &w : warnings)
    if (w.find(containing) != std::string::npos) ++n;
  return n;
}

// A null text is recorded as an empty string, since a std::string cannot be built from null; the
// message still counts.
void TestProgress::onText(int level, const char *text) {
  if (level == kLevelWarning) warnings.push_back(text ? text : "");
  // Error lines and the text of error records.
  if (level == kLevelError || level == kLevelErrorText) errors.push_back(text ? text : "");
}

TestSequenceData::TestSequenceData() {
  resetSlots();
  maxThreads = 2;
  params.imageSampler.type = 0;
  params.imageSampler.fixed_subdivs = 1;
  params.gi.on = 0;
}

// Each cast selects the base subobject that belongs to the requested id. With several bases their
// addresses can differ, so a plain this would not do.
PluginInterface *TestSequenceData::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_SDATA_OUTPUT_CHANNELS)) return static_cast<SequenceDataOutputChannels *>(this);
  if (sameInterfaceID(id, EXT_SDATA_OUTPUT_OPTIONS)) return static_cast<SequenceDataOutputOptions *>(this);
  if (sameInterfaceID(id, EXT_SDATA_BGMAP)) return static_cast<SequenceDataBgMap *>(this);
  if (sameInterfaceID(id, EXT_SDATA_UNITSINFO)) return static_cast<SequenceDataUnitsInfo *>(this);
  return LumoSequenceData::getInterface(id);
}

// ---------------------------------------------------------------------------
// Renders

TestRender::TestRender(Kit &k) : kit(k) {
  renderer.init(&kit.manager);
  renderer.setProgressCallback(&progress);
  fb_ = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb_->getOutput(1));
  lookAt(Vector(0, -5, 0), Vector(0, 0, 0));
}

// An open frame is ended first, while the frame buffer that the renderer writes to still exists.
TestRender::~TestRender() {
  if (begun_) end();
  deleteDefaultLumoLmFB(fb_);
}

// Builds an orthonormal basis whose third axis points from target back to eye, so the two must
// differ. With eye (0, -5, 0), target at the origin and up (0, 0, 1), back is (0, -1, 0), right
// (1, 0, 0) and camUp (0, 0, 1).
void TestRender::lookAt(const Vector &eye, const Vector &target, const Vector &up, float fovDegrees) {
  const Vector back = normalize(eye - target);
  Vector right = cross(up, back);
  // When up is parallel to the view the cross product vanishes and could not be normalized; the y
  // axis then stands in, as for a view straight down z.
  if (right.lengthSqr() < 1e-12f) right = cross(Vector(0, 1, 0), back);
  right = normalize(right);
  const Vector camUp = cross(back, right);
  fd.camTransform = Transform(Matrix(right, camUp, back), eye);
  fd.fov = fovDegrees * 3.14159265f / 180.0f;
}

void TestRender::setEnvironment(const Color &c) {
  for (int s = 0; s < SequenceDataBgMap::kNumSlots; ++s) setEnvironment(s, c);
}

void TestRender::setEnvironment(int slot, const Color &c, TextureInterface *texture) {
  sd.slots[slot].color = c;
  sd.slots[slot].texture = texture;
  sd.slots[slot].multiplier = 1.0f;
}

// Zero subdivs turn GI off; zero depth keeps the primary engine but sets the secondary to 0.
void TestRender::setGI(int subdivs, int depth) {
  sd.params.gi.on = subdivs > 0 ? 1 : 0;
  sd.params.gi.primary_engine = 2;
  sd.params.gi.secondary_engine = depth > 0 ? 2 : 0;
  sd.params.gi.primary_multiplier = 1.0f;
  sd.params.gi.secondary_multiplier = 1.0f;
  sd.params.dmcgi.subdivs = subdivs;
  sd.params.dmcgi.depth = depth;
}

void TestRender::setSampling(int subdivs) {
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = subdivs;
  sd.params.dmcSampler.adaptive_amount = 0.0f;
}

void TestRender::setCentreSampling() {
  sd.params.imageSampler.type = 2;
  sd.params.imageSampler.subdivision_minRate = 0;
  sd.params.imageSampler.subdivision_maxRate = 0;
  sd.params.imageSampler.subdivision_jitter = 0;
}

// A frame left open by begin() is closed before the size changes. The size goes to the sequence
// data, the frame data and the members that pixel lookup uses.
int TestRender::startFrame(int width, int height) {
  if (begun_) end();
  sd.width = width;
  sd.height = height;
  fd.imgWidth = width;
  fd.imgHeight = height;
  width_ = width;
  height_ = height;
  int ok = renderer.beginSequence(&sd);
  // The bitwise and does not short-circuit: beginFrame runs even after a failed beginSequence, and
  // ok stays 0.
  ok &= renderer.beginFrame(&fd);
  return ok;
}

int TestRender::render(int width, int height) {
  int ok = startFrame(width, height);
  ok &= renderer.renderImage();
  ok &= renderer.endFrame();
  ok &= renderer.endSequence();
  rgba_ = RenderTest::readChannel(fb_, 0, 1);  // RGB and the alpha channel
  return ok;
}

std::vector<float> TestRender::channel(int index) const { return RenderTest::readChannel(fb_, index); }

// rgba_ holds four floats per pixel, row by row: at width 8, pixel (3, 2) starts at (2 * 8 + 3) *
// 4 = 76. Indices past the store give black, but only the final index is checked, so x = 8 in row
// 0 reads the first pixel of row 1.
Color TestRender::pixel(int x, int y) const {
  const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 4;
  return i + 3 < rgba_.size() ? Color(rgba_[i], rgba_[i + 1], rgba_[i + 2]) : Color(0.0f);
}

float TestRender::alpha(int x, int y) const {
  const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 4;
  return i + 3 < rgba_.size() ? rgba_[i + 3] : 0.0f;
}

// Both corners are inclusive: (0, 0) to (1, 1) averages four pixels. An empty range returns black
// instead of dividing by zero.
Color TestRender::meanPixel(int x0, int y0, int x1, int y1) const {
  Color sum(0.0f);
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x, ++n) sum += pixel(x, y);
  return n ? sum / float(n) : sum;
}

// Sets up its own camera from a copy of fd, so no frame need be open. Before the first frame the
// size is taken as 8 by 8.
Ray TestRender::cameraRay(double x, double y) const {
  DefaultCamera cam;
  LumoFrameData f = fd;
  f.imgWidth = width_ > 0 ? width_ : 8;
  f.imgHeight = height_ > 0 ? height_ : 8;
  cam.setup(f, f.imgWidth, f.imgHeight);
  Ray ray;
  double tn = 0, tf = 1e18;
  cam.getScreenRay(x, y, 0, 0.5f, 0.5f, ray, tn, tf, nullptr, nullptr);
  return ray;
}

// begun_ is set even when starting failed, so end() still closes whatever was opened.
int TestRender::begin(int width, int height) {
  const int ok = startFrame(width, height);
  begun_ = true;
  return ok;
}

// Finds the hit without shading it, and needs a frame opened by begin(). The context is returned
// unreleased, so the caller must call releaseContext() on it.
LumoContext *TestRender::hitContext(const Vector &origin, const Vector &dir, int flags, int sampleIndex) {
  LumoContext *rc = renderer.getThreadData(0)->newContext();
  rc->setRay(0.5, 0.5, Ray(origin, dir), flags, 0.0, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  dmcBeginPath(*rc, 0, 0, uint32_t(sampleIndex));
  IntersectionData is;
  if (renderer.findIntersection(*rc, &is))
    rc->setRayResult(HITKIND_SURFACE, &is, 0);
  else
    rc->setRayResult(HITKIND_NONE, nullptr, 0);
  return rc;
}

// Unlike hitContext(), traces the ray in full and releases the context itself, returning a copy of
// the result.
ShadeResult TestRender::trace(const Vector &origin, const Vector &dir, int flags, int sampleIndex) {
  LumoContext *rc = renderer.getThreadData(0)->newContext();
  rc->setRay(0.5, 0.5, Ray(origin, dir), flags, 0.0, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  dmcBeginPath(*rc, 0, 0, uint32_t(sampleIndex));
  renderer.traceRay(*rc);
  ShadeResult r = rc->traceResult;
  // Cleared so that the copy carries no channel pointer beyond the release of its context.
  r.channels = nullptr;
  rc->releaseContext();
  return r;
}

// Without an open frame this does nothing and reports success, so startFrame(), the destructor and
// a test may each call it.
int TestRender::end() {
  if (!begun_) return 1;
  begun_ = false;
  int ok = renderer.endFrame();
  ok &= renderer.endSequence();
  return ok;
}

}  // namespace TestKit
