// The core's built-in types: the list that registerBuiltinTypes adds, and the
// "RenderView" type (the camera of a host's export).
#include "lumo/renderview.h"

#include <vector>

#include "lumo/bitmapbuffer.h"
#include "lumo/framedata.h"
#include "lumo/geom.h"
#include "lumo/hostinterfaces.h"
#include "lumo/params.h"
#include "lumo/sequencedata.h"
#include "sdk/pluginmanager.h"

namespace LmUtils {

namespace {

// Default of the "fov" row that RenderViewDesc registers, so it reaches fd->fov when nothing else
// has been set.
constexpr float kDefaultFov = 0.7853982f;

// Turns its parameter values into the camera fields of a LumoFrameData. setupSequence has to run
// before setupFrame, because motionBlur_ decides there how the transform is sampled.
class RenderView : public RenderViewBase {
 public:
  explicit RenderView(LumoPluginDesc *desc) : RenderViewBase(desc), projection_(this) {}

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_LUMO_SETUP_FOR_PROJECTION)) return &projection_;
    return RenderViewBase::getInterface(id);
  }

  void setupSequence(LumoSequenceData *sequenceData) override {
    motionBlur_ = sequenceData && sequenceData->params.motionBlur.on ? 1 : 0;
  }

  void setupFrame(LumoFrameData *fd) override {
    // A field is written only when its parameter is found. Otherwise it keeps what the caller put
    // there.
    if (!fd) return;
    if (LumoPluginParameter *p = param("transform")) {
      if (motionBlur_) {
        // With motion blur the camera is sampled at both ends of the interval rather than at
        // frameTime, giving a start and an end pose.
        fd->camTransform = p->getTransform(0, fd->intervalStart);
        fd->camTransformEnd = p->getTransform(0, fd->intervalEnd);
      } else {
        fd->camTransform = p->getTransform(0, fd->frameTime);
        // The end pose is overwritten with a zero matrix, so that none from an earlier setup stays
        // in fd.
        fd->camTransformEnd = Transform(Matrix::zero(), Vector());
      }
    }
    if (LumoPluginParameter *p = param("fov")) fd->fov = p->getFloat(0, fd->frameTime);
    if (LumoPluginParameter *p = param("focalDistance")) fd->targetDistance = p->getFloat(0, fd->frameTime);
    if (LumoPluginParameter *p = param("orthographic")) {
      // Any non-zero value becomes 1, and both orthographic fields always get the same value.
      fd->orthographic = p->getInt(0, fd->frameTime) ? 1 : 0;
      fd->orthographic2 = fd->orthographic;
    }
    if (LumoPluginParameter *p = param("orthoZoom")) fd->orthoZoom = p->getFloat(0, fd->frameTime);
  }

 private:
  // Fills a caller's private sequence and frame data as the view fills the
  // renderer's (the projection mapping's camera).
  class Projection : public LumoSetupForProjectionInterface {
   public:
    // Holds no state of its own: a setupSequence call through this interface changes the same
    // motionBlur_ that the view's own setupFrame reads.
    explicit Projection(RenderView *view) : view_(view) {}
    PluginBase *getPlugin() override { return view_; }
    void setupSequence(LumoSequenceData *sd) override { view_->setupSequence(sd); }
    void setupFrame(LumoFrameData *fd) override { view_->setupFrame(fd); }

   private:
    RenderView *view_;
  };

  // Gives null while there is no parameter list, which callers treat like a missing parameter.
  LumoPluginParameter *param(const char *name) { return paramList_ ? paramList_->getParam(name) : nullptr; }

  int motionBlur_ = 0;
  Projection projection_;
};

class RenderViewDesc : public LumoPluginDesc {
 public:
  // The row names must match the strings RenderView::setupFrame looks up; a row renamed only here
  // would leave its frame field unset.
  RenderViewDesc() : LumoPluginDesc(&params_) {
    params_.addParamTransform("transform", Transform(Matrix::identity(), Vector(0, 0, 0)));
    params_.addParamFloat("fov", kDefaultFov);
    params_.addParamFloat("focalDistance", 1.0f);
    params_.addParamInt("orthographic", 0);
    params_.addParamFloat("orthoZoom", 1.0f);
  }
  PluginID getPluginID() override { return RENDER_VIEW_ID; }
  Plugin *newPlugin(void *) override { return new RenderView(this); }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_LUMO_PLUGIN) || sameInterfaceID(id, EXT_RENDER_VIEW);
  }
  const char *getName() override { return "RenderView"; }

 private:
  LumoParameterListDesc params_;
};

}  // namespace

LumoPluginDesc *getRenderViewDesc() {
  // Built on the first call and kept until the program ends, so callers share one descriptor and
  // must not delete it.
  static RenderViewDesc desc;
  return &desc;
}

// Returns how many types were newly added. A type whose id the manager already knows is skipped
// and not counted, as is one the manager declines; a null manager gives 0.
int registerBuiltinTypes(PluginManager *manager, LumoPluginHost *host) {
  if (!manager) return 0;
  std::vector<LumoPluginDesc *> descs;
  for (int i = 0; i < getNumBuiltinGeomDescs(); ++i) descs.push_back(getBuiltinGeomDesc(i));
  descs.push_back(getBitmapBufferDesc());
  descs.push_back(getRenderViewDesc());
  int added = 0;
  for (LumoPluginDesc *d : descs)
    if (d && !manager->findPluginDesc(d->getPluginID()) && manager->addSystemPluginDesc(d, host)) ++added;
  return added;
}

}  // namespace LmUtils
