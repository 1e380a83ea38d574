// The render framework driver, render frames, render meshes and
// object-properties pages.
#include <chrono>
#include <string>
#include <thread>

#include "host_internal.h"

// Runs one render from start to end and answers mesh and selection queries for plug-ins. Render
// and RenderWindow both lead to Drive, which collects the visible meshes and lights, opens a
// frame, launches the renderer through the object's hooks and waits until it stops running. Frames
// belong to the list in the host state, not to the render object. Closing a frame only marks it,
// and the object is freed at the next sweep, at the start of a Drive or in CloseRenderFrames.
static RhinoHostState& St() { return RhinoHostState::Get(); }

// ---------------------------------------------------------------------------
// Frames

CRhinoSdkRenderFrame::CRhinoSdkRenderFrame(CRhinoDoc& doc) : m_doc(doc) {}
CRhinoSdkRenderFrame::~CRhinoSdkRenderFrame() = default;

// Messages other than create and close are ignored with 0. A result of -1 for WM_CREATE is what
// Drive takes as a failed creation.
LRESULT CRhinoSdkRenderFrame::WindowProc(UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_CLOSE: OnClose(); return 0;
    default: return 0;
  }
}
CRhinoSdkRenderViewWnd* CRhinoSdkRenderFrame::CreateViewWnd() { return new CRhinoSdkRenderViewWnd(*this); }
int CRhinoSdkRenderFrame::OnCreate() {
  m_bCreated = true;
  return 0;
}
// The flag makes a second close do nothing, so the message is printed once. The object stays in
// the list, and pointers to it stay good until FreeClosedFrames runs.
void CRhinoSdkRenderFrame::OnClose() {
  if (m_bClosed) return;
  m_bClosed = true;
  RhinoHost::Message("render window \"" + RhinoHost::ToUtf8(m_caption.Array()) + "\" closed");
}

namespace RhinoHost {
// Closed frames can still be in the list, so its size is not the answer.
int OpenRenderFrameCount() {
  int n = 0;
  for (auto& f : St().frames) n += f->IsClosed() ? 0 : 1;
  return n;
}
// Erasing moves the next frame into slot i, so i advances only past a frame that is kept. With
// closed, open, closed, slot 0 is erased, the open frame now in slot 0 is kept, and slot 1 is
// erased.
static void FreeClosedFrames() {
  auto& frames = St().frames;
  for (size_t i = 0; i < frames.size();) {
    if (frames[i]->IsClosed()) frames.erase(frames.begin() + static_cast<long>(i));
    else ++i;
  }
}
// The size is read again on each pass, so a close handler that adds a frame does not break the
// loop.
void CloseRenderFrames() {
  auto& frames = St().frames;
  for (size_t i = 0; i < frames.size(); ++i)
    if (!frames[i]->IsClosed()) {
      // A handler that throws must not keep the remaining frames from being closed.
      try {
        frames[i]->WindowProc(WM_CLOSE, 0, 0);
      } catch (...) {
        Message("a render window failed to close");
      }
      // A handler may throw or ignore the message. OnClose is then called directly, so that the
      // sweep below can free the frame.
      if (!frames[i]->IsClosed()) frames[i]->OnClose();
    }
  FreeClosedFrames();
}
}  // namespace RhinoHost

// ---------------------------------------------------------------------------
// Render meshes

int RhinoGetRenderMeshes(const ON_SimpleArray<const CRhinoObject*>& objects, ON_SimpleArray<const ON_Mesh*>& meshes,
                         bool bOkToCreate, bool bReturnAllObjects) {
  // Counts real meshes only, not the null placeholders. If three objects give 2, 0 and 1 meshes
  // and bReturnAllObjects is set, the list grows by 4 entries and the result is 3.
  int added = 0;
  for (int i = 0; i < objects.Count(); ++i) {
    auto* o = const_cast<CRhinoObject*>(objects[i]);
    int before = meshes.Count();
    if (o && !o->IsDeleted() && o->IsMeshable(ON::render_mesh)) {
      // Existing meshes are reused. New ones are made only when there are none and the caller
      // allows it.
      if (o->MeshCount(ON::render_mesh) == 0 && bOkToCreate) o->CreateMeshes(ON::render_mesh);
      o->GetMeshes(ON::render_mesh, meshes);
    }
    added += meshes.Count() - before;
    // The null marks an object that gave nothing, including a null or deleted one. An object with
    // two meshes still takes two entries, so an index in the list is not an object index.
    if (meshes.Count() == before && bReturnAllObjects) meshes.Append(nullptr);
  }
  return added;
}

// ---------------------------------------------------------------------------
// The driver

CRhinoSdkRender::CRhinoSdkRender(CRhinoDoc& doc, CRhinoRenderPlugIn& plugin, bool bPreview)
    : m_doc(doc), m_plugin(plugin), m_bPreview(bPreview) {}
CRhinoSdkRender::~CRhinoSdkRender() = default;

ON_wString CRhinoSdkRender::RenderReturnCodesToString(RenderReturnCodes rc) {
  switch (rc) {
    case render_ok: return L"Render completed";
    case render_empty_scene: return L"Nothing to render: the scene is empty";
    case render_cancelled: return L"Render cancelled";
    case render_no_active_view: return L"Nothing to render: there is no active view";
    case render_error_creating_frame: return L"Render failed: the render window could not be made";
    case render_error_starting_render: return L"Render failed: the renderer did not start";
    case render_collect_failed: return L"Render failed: the scene could not be collected";
  }
  // Reached only by a value outside the listed codes.
  return L"Render failed";
}

CRhinoSdkRender::RenderReturnCodes CRhinoSdkRender::Render(const CRhinoCommandContext& context,
                                                           const ON_2iSize& size, const wchar_t* caption,
                                                           UINT menu_id) {
  // With no view given, Drive takes the active one, and with no region it passes 0 to
  // setRenderRegion.
  return Drive(context, nullptr, size, caption, menu_id, nullptr);
}

CRhinoSdkRender::RenderReturnCodes CRhinoSdkRender::RenderWindow(const CRhinoCommandContext& context,
                                                                 CRhinoView* view, const RECT& rect, bool) {
  // No caption is passed, so the frame gets the plug-in's title.
  return Drive(context, view, ON_2iSize(), nullptr, 0, &rect);
}

// Meshes of one object for the render: an instance object gives its
// definition's objects placed by its transform.
namespace {
// State of one walk over the scene. It must outlive the render, because the plug-in is handed bare
// pointers to the meshes held in placed.
struct Collector {
  CRhinoSdkRender& render;
  // False when the geometry is unchanged: objects are then looked at but no mesh is sent.
  bool send;
  int count = 0;
  bool has_geometry = false;
  std::vector<std::unique_ptr<ON_Mesh>> placed;  // meshes of instances, alive for the render

  // Walks instances depth first. The transform and parent material are null for an object that
  // stands directly in the document.
  void Object(CRhinoObject& o, const ON_Xform* xform, const CRhinoMaterial* parent_material) {
    if (const CRhinoInstanceObject* inst = CRhinoInstanceObject::Cast(&o)) {
      const CRhinoInstanceDefinition* idef = inst->InstanceDefinition();
      if (!idef) return;
      // The inner transform applies first, then the outer one. If the inner moves x by 1 and the
      // outer scales by 2, a point at x = 3 ends at (3 + 1) * 2 = 8.
      ON_Xform x = xform ? (*xform * inst->InstanceXform()) : inst->InstanceXform();
      // The nearest enclosing instance supplies the parent material for the members of its
      // definition.
      const CRhinoMaterial& m = o.ObjectMaterial();
      for (int i = 0; i < idef->ObjectCount(); ++i)
        Object(const_cast<CRhinoObject&>(*idef->Object(i)), &x, &m);
      return;
    }
    if (!o.IsMeshable(ON::render_mesh)) return;
    // Set before the send test, so that an unchanged scene is not mistaken for an empty one.
    has_geometry = true;
    if (!send) return;
    if (o.MeshCount(ON::render_mesh) == 0) o.CreateMeshes(ON::render_mesh);
    ON_SimpleArray<const ON_Mesh*> meshes;
    o.GetMeshes(ON::render_mesh, meshes);
    // The parent's material is used only if the object asks for it and has a parent. A top-level
    // object set to material_from_parent falls back to its own.
    const CRhinoMaterial& material =
        (parent_material && o.Attributes().m_material_source == ON::material_from_parent) ? *parent_material
                                                                                         : o.ObjectMaterial();
    for (int i = 0; i < meshes.Count(); ++i) {
      const ON_Mesh* mesh = meshes[i];
      if (!mesh) continue;
      if (xform) {
        // The mesh belongs to the definition's object and may serve several instances, so a copy
        // is moved into place, one for each instance.
        auto copy = std::make_unique<ON_Mesh>(*mesh);
        copy->Transform(*xform);
        mesh = copy.get();
        // Moving the pointer into the vector leaves the mesh at the same address, so the pointer
        // taken above stays valid even when the vector grows.
        placed.push_back(std::move(copy));
      }
      render.collectRenderMesh(&o, material, mesh);
      ++count;
    }
  }
};
}  // namespace

// Document keys that the stand-in keeps but a render plug-in does not
// receive as render settings: a light's intensity (the plug-in's light
// records carry their own multiplier) and an object's shadow switches. One
// warning line per render names each key set away from its default on a
// visible object, with how many objects set it and the first one's name.
namespace {
void WarnUnrenderedKeys(CRhinoDoc& doc) {
  struct Key {
    const char* name;
    const char* kind;
    int count = 0;
    std::string first;
  };
  // The order matters: the calls below pick the keys by index.
  Key keys[] = {{"intensity", "light", 0, {}}, {"casts_shadows", "object", 0, {}}, {"receives_shadows", "object", 0, {}}};
  auto note = [](Key& key, const CRhinoObject& o) {
    if (key.count++ == 0) key.first = RhinoHost::ToUtf8(o.Attributes().m_name.Array());
  };
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  it.EnableVisibleFilter();
  for (CRhinoObject* o = it.First(); o; o = it.Next()) {
    // A light is tested for its intensity and then, like other objects, for the shadow switches.
    if (const CRhinoLight* light = CRhinoLight::Cast(o))
      if (light->Light().Intensity() != 1.0) note(keys[0], *o);
    const ON_3dmObjectAttributes& a = o->Attributes();
    if (!a.m_rendering_attributes.m_bCastsShadows) note(keys[1], *o);
    if (!a.m_rendering_attributes.m_bReceivesShadows) note(keys[2], *o);
  }
  std::string line;
  for (const Key& key : keys) {
    if (key.count == 0) continue;
    // Two lights with a changed intensity, the first named Key, give: "intensity" of 2 lights
    // (first "Key"). Further keys follow after a comma.
    line += std::string(line.empty() ? "" : ", ") + "\"" + key.name + "\" of " + std::to_string(key.count) + " " +
            key.kind + (key.count == 1 ? "" : "s") + " (first \"" + key.first + "\")";
  }
  if (!line.empty()) RhinoHost::Message("warning: the render does not use these document keys: " + line);
}
}  // namespace

CRhinoSdkRender::RenderReturnCodes CRhinoSdkRender::Drive(const CRhinoCommandContext&, CRhinoView* view,
                                                          const ON_2iSize& size, const wchar_t* caption,
                                                          UINT menu_id, const RECT* region) {
  // Frees frames left closed by earlier renders. m_frame may point to one of them, so it is
  // cleared next.
  RhinoHost::FreeClosedFrames();
  m_frame = nullptr;
  m_mesh_count = m_light_count = 0;
  CRhinoView* v = view ? view : m_doc.ActiveView();
  if (!v) return render_no_active_view;

  m_size = size;
  // One bad dimension discards both: 640 x 0 is replaced as a whole. The document's custom size
  // comes first, for example 800 x 600, and otherwise the view's port size is used.
  if (m_size.cx <= 0 || m_size.cy <= 0) {
    const ON_3dmRenderSettings& rs = m_doc.Properties().RenderSettings();
    if (rs.m_bCustomImageSize && rs.m_image_width > 0 && rs.m_image_height > 0) {
      m_size = ON_2iSize(rs.m_image_width, rs.m_image_height);
    } else {
      m_size = ON_2iSize(v->Viewport().VP().ScreenPortWidth(), v->Viewport().VP().ScreenPortHeight());
    }
  }

  WarnUnrenderedKeys(m_doc);

  // Geometry.
  Collector geometry{*this, geometryChanged(), 0, false, {}};
  {
    CRhinoObjectIterator it(m_doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
    it.EnableVisibleFilter();
    // Lights are sent separately below.
    it.IncludeLights(false);
    std::vector<CRhinoObject*> objects;
    // The walk ends before collecting starts, so meshes are created and plug-in hooks called with
    // no iteration under way.
    for (CRhinoObject* o = it.First(); o; o = it.Next()) objects.push_back(o);
    for (CRhinoObject* o : objects) geometry.Object(*o, nullptr, nullptr);
  }
  m_mesh_count = geometry.count;

  // Lights: every visible light, switched on or not.
  if (wantsLights() && lightsChanged()) {
    for (int i = 0; i < m_doc.m_light_table.LightCount(); ++i) {
      const CRhinoLight& light = m_doc.m_light_table[i];
      if (light.IsDeleted() || !light.IsVisible()) continue;
      collectLight(light);
      ++m_light_count;
    }
  }

  // Tests has_geometry and not the mesh count, which is 0 when the geometry is unchanged. Lights
  // alone do not make a scene.
  if (!geometry.has_geometry && !acceptsEmptyScene()) return render_empty_scene;

  resetRenderState();

  CRhinoSdkRenderFrame* frame = createRenderFrame(m_doc);
  if (!frame) return render_error_creating_frame;
  // The list takes ownership at once, so a failure below only has to mark the frame closed for the
  // next sweep to free it.
  St().frames.emplace_back(frame);
  // Caption, menu id and size are set before WM_CREATE, so the frame's create handler can read
  // them.
  frame->m_caption = caption ? caption : m_plugin.PlugInTitle();
  frame->m_menu_id = menu_id;
  frame->m_size = m_size;
  if (frame->WindowProc(WM_CREATE, 0, 0) == -1) {
    frame->OnClose();
    return render_error_creating_frame;
  }
  frame->m_view.reset(frame->CreateViewWnd());
  // Set only after creation succeeded, so a frame that failed to open never appears here.
  m_frame = frame;
  RhinoHost::Message("render window \"" + RhinoHost::ToUtf8(frame->m_caption.Array()) + "\" " +
                     std::to_string(m_size.cx) + " x " + std::to_string(m_size.cy) + ", " +
                     std::to_string(m_mesh_count) + " meshes, " + std::to_string(m_light_count) + " lights");

  setRenderRegion(region ? 1 : 0, region);
  if (!launchRender()) return render_error_starting_render;
  // The windowed host's loop keeps running while the host waits. An
  // interrupt asks the render to stop, once.
  bool stopped = false;
  // Waits on the renderer even after asking it to stop, so finishRender does not run while it is
  // still working. The stopped flag keeps stopRender from being called on every pass, as the
  // interrupt stays set.
  while (isRenderRunning()) {
    if (!stopped && RhinoHost::InterruptRequested()) {
      stopped = true;
      stopRender();
      continue;
    }
    RhinoHost::PumpEvents();
    // Keeps the wait from using a whole processor core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  finishRender();
  // The user may have closed the window while events were pumped. Closing only marks the frame, so
  // m_frame stays usable after the return.
  if (!frame->KeepFrameOpen() && !frame->IsClosed()) frame->WindowProc(WM_CLOSE, 0, 0);
  // Only an interrupt noticed inside the loop counts as cancelled. One that arrives after the last
  // check still gives render_ok.
  return stopped ? render_cancelled : render_ok;
}

// ---------------------------------------------------------------------------
// Object-properties pages

CRhinoObjectPropertiesDialogPage::CRhinoObjectPropertiesDialogPage(UINT dialog_id, HWND parent)
    : m_dialog_id(dialog_id), m_parent(parent) {}
CRhinoObjectPropertiesDialogPage::~CRhinoObjectPropertiesDialogPage() = default;

// Walks the document anew on each call, and unlike the render it includes reference objects.
static std::vector<const CRhinoObject*> SelectedObjects() {
  std::vector<const CRhinoObject*> v;
  CRhinoObjectIterator it(St().Doc(), CRhinoObjectIterator::normal_or_locked_objects,
                          CRhinoObjectIterator::active_and_reference_objects);
  it.EnableSelectedFilter();
  for (CRhinoObject* o = it.First(); o; o = it.Next()) v.push_back(o);
  return v;
}
int CRhinoObjectPropertiesDialogPage::SelectedObjectCount() const { return static_cast<int>(SelectedObjects().size()); }
// The index refers to the selection at the moment of the call, so it holds only while the
// selection stays as it is. A negative index or one past the end gives null: with two objects
// selected, index 2 does.
const CRhinoObject* CRhinoObjectPropertiesDialogPage::GetSelectedObject(int i) const {
  auto v = SelectedObjects();
  return (i >= 0 && i < static_cast<int>(v.size())) ? v[static_cast<size_t>(i)] : nullptr;
}
