// A tiny render plug-in for the stand-in host: a command, a render request
// that reports what the host hands it, user data and document data.
#include <atomic>
#include <chrono>
#include <thread>

#include "rhino/sdk.h"

// Prints what the host does with a plug-in, so that a test can follow the exchange in the output.
// The static plug-in and command objects exist as soon as the library is loaded. A render request
// reaches RenderScene, which builds a TestRender on the stack; the host hands that its meshes and
// lights, launches it, polls until the worker thread is done and finishes it. Successful renders
// are counted in m_renders, which WriteDocument stores and ReadDocument restores. TestTag takes
// the same kind of versioned chunk into the file as data of single objects.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The value is compiled in from the SDK header, so it tells what this library was built with and
// not what the host is.
TEST_EXPORT int RhinoPlugInSdkVersion() { return RHINO_SDK_VERSION; }
TEST_EXPORT int RhinoPlugInSdkServiceRelease() { return RHINO_SDK_SERVICE_RELEASE; }
TEST_EXPORT const wchar_t* RhinoPlugInDeveloperOrganization() { return L"Test plug-in makers"; }

// Statics of one source file are initialised from top to bottom, so both identifiers must stay
// above the class record, the plug-in and the commands.
static const ON_UUID kPlugInId = ON_UuidFromString("0D7A4E1C-52B6-4C37-9F2E-8B1A6C3D5E70");
static const ON_UUID kTagDataId = ON_UuidFromString("7E1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");

// ---------------------------------------------------------------------------
// User data: a tag text and a counter

class TestTag : public ON_UserData {
 public:
  static const ON_ClassId m_class_id;
  TestTag() {
    m_userdata_uuid = kTagDataId;
    m_application_uuid = kPlugInId;
    // A count above zero lets the tag go along when its owner is copied. With 0 the copy of the
    // attributes would lose it.
    m_userdata_copycount = 1;
  }
  const ON_ClassId* ClassId() const override { return &m_class_id; }
  // The implicit copy constructor takes over text, count and the base's identifiers. The new
  // object belongs to the caller.
  ON_Object* DuplicateObject() const override { return new TestTag(*this); }
  // Asks for the tag to be saved with its owner; the save test looks for its class name in the
  // document.
  bool Archive() const override { return true; }
  bool GetDescription(ON_wString& d) override {
    d = L"Test tag";
    return true;
  }
  // Writes version 1.0, then the text, then the count. Read takes them in the same order, so a
  // change to one needs the same change to the other.
  bool Write(ON_BinaryArchive& a) const override {
    if (!a.BeginWrite3dmChunk(0x40008000u, 0)) return false;
    bool ok = a.Write3dmChunkVersion(1, 0) && a.WriteString(m_text) && a.WriteInt(m_count);
    // EndWrite3dmChunk stands first because && stops at the first false: the chunk is closed even
    // when a write before it failed.
    return a.EndWrite3dmChunk() && ok;
  }
  bool Read(ON_BinaryArchive& a) override {
    unsigned int tc = 0;
    ON__INT64 v = 0;
    if (!a.BeginRead3dmChunk(&tc, &v)) return false;
    int major = 0, minor = 0;
    // Any minor version of major version 1 is accepted. With another type code or major version
    // the next line reads nothing, and text and count keep their values.
    bool ok = tc == 0x40008000u && a.Read3dmChunkVersion(&major, &minor) && major == 1;
    ok = ok && a.ReadString(m_text) && a.ReadInt(&m_count);
    return a.EndRead3dmChunk() && ok;
  }
  ON_wString m_text;
  int m_count = 0;
};

static ON_Object* CreateTag() { return new TestTag(); }
// The casts give null for a null pointer and for an object of another class, and both end in
// false. Copying a tag onto itself changes nothing and counts as success.
static bool CopyTag(const ON_Object* src, ON_Object* dst) {
  auto* s = dynamic_cast<const TestTag*>(src);
  auto* d = dynamic_cast<TestTag*>(dst);
  if (!s || !d) return false;
  if (s != d) *d = *s;
  return true;
}
// Ties the class name to the functions that create and copy a tag. The name is written into saved
// documents, so renaming it would cut them off from this class.
const ON_ClassId TestTag::m_class_id("TestTag", "ON_UserData", CreateTag, CopyTag,
                                     "2B3C4D5E-6F70-4819-A2B3-C4D5E6F70819");

// ---------------------------------------------------------------------------
// The plug-in

class TestWatcher : public CRhinoEventWatcher {
 public:
  void OnBeginCommand(const CRhinoCommand& c, const CRhinoCommandContext&) override {
    RhinoApp().Print(L"watcher: begin %s\n", c.EnglishCommandName());
  }
  void OnEndCommand(const CRhinoCommand& c, const CRhinoCommandContext&, CRhinoCommand::result rc) override {
    RhinoApp().Print(L"watcher: end %s %d\n", c.EnglishCommandName(), static_cast<int>(rc));
  }
  // Counts quietly; the sum is printed and set back to zero when a document has been opened, so
  // each report covers the objects added since the one before.
  void OnAddObject(CRhinoDoc&, CRhinoObject&) override { ++added; }
  void OnEndOpenDocument(CRhinoDoc&, const wchar_t*, bool bMerge, bool) override {
    RhinoApp().Print(L"watcher: opened (merge %d), %d objects added\n", bMerge ? 1 : 0, added);
    added = 0;
  }
  void MaterialTableEvent(material_event e, const CRhinoMaterialTable&, int index, const ON_Material*) override {
    // Other material events, such as an added material, are passed over without a line.
    if (e == material_modified) RhinoApp().Print(L"watcher: material %d modified\n", index);
  }
  int added = 0;
};

class TestPlugIn : public CRhinoRenderPlugIn {
 public:
  GUID PlugInGuid() const override { return kPlugInId; }
  const wchar_t* PlugInTitle() const override { return L"Test Renderer"; }
  const wchar_t* PlugInVersionText() const override { return L"1.0"; }
  int OnLoadPlugIn() override {
    RhinoApp().Print(L"Loading %s, version %s\n", PlugInTitle(), PlugInVersionText());
    m_watcher.Register();
    m_watcher.Enable(true);
    return 1;
  }
  void OnUnloadPlugIn() override {
    // Undoes the loading steps in reverse. The watcher is a member of a static object in this
    // library, so the host must have let go of it before the library is unloaded.
    m_watcher.Enable(false);
    m_watcher.UnRegister();
    RhinoApp().Print(L"Unloading %s\n", PlugInTitle());
  }
  void OnRendererSwitched(bool b) override { RhinoApp().Print(L"current renderer: %d\n", b ? 1 : 0); }
  CRhinoCommand::result RenderScene(const CRhinoCommandContext& context, bool bPreview) override;
  // Asks for WriteDocument on every save, also when nothing has been rendered and the count is 0.
  bool CallWriteDocument(const CRhinoFileWriteOptions&) override { return true; }
  bool WriteDocument(CRhinoDoc&, ON_BinaryArchive& a, const CRhinoFileWriteOptions&) override {
    if (!a.BeginWrite3dmChunk(0x40008000u, 0)) return false;
    bool ok = a.Write3dmChunkVersion(1, 0) && a.WriteInt(m_renders) && a.WriteString(ON_wString(L"test settings"));
    return a.EndWrite3dmChunk() && ok;
  }
  bool ReadDocument(CRhinoDoc&, ON_BinaryArchive& a, const CRhinoFileReadOptions& options) override {
    // Data is taken over only when a document is opened. On an import the count of the document
    // already there stays, and leaving the chunk unread is reported as success.
    if (!options.Mode(CRhinoFileReadOptions::OpenMode)) return true;
    unsigned int tc = 0;
    ON__INT64 v = 0;
    if (!a.BeginRead3dmChunk(&tc, &v)) return false;
    int major = 0, minor = 0;
    ON_wString text;
    bool ok = tc == 0x40008000u && a.Read3dmChunkVersion(&major, &minor) && a.ReadInt(&m_renders) && a.ReadString(text);
    ok = a.EndRead3dmChunk() && ok;
    RhinoApp().Print(L"document data: %d renders, \"%s\"\n", m_renders, text.Array());
    return ok;
  }
  // Goes up by one for a render that ended with render_ok. Opening a document replaces it with the
  // stored number.
  int m_renders = 0;

 private:
  TestWatcher m_watcher;
};

static TestPlugIn thePlugIn;

// The render request: reports what the host hands it and "renders" on a
// thread of its own while the host polls.
class TestRender : public CRhinoSdkRender {
 public:
  TestRender(CRhinoDoc& doc, CRhinoRenderPlugIn& plugin) : CRhinoSdkRender(doc, plugin) {}
  ~TestRender() override {
    // Destroying a std::thread that is still joinable ends the program, and the worker writes to
    // m_running of this object, so the destructor has to wait for it.
    if (m_thread.joinable()) m_thread.join();
  }
  int collectRenderMesh(const CRhinoObject* object, const CRhinoMaterial& material, const ON_Mesh* mesh) override {
    // The host's mesh is const and stays as it is; splitting and normals are done on a copy.
    ON_Mesh copy(*mesh);
    // Splitting comes before the counting, so the face count printed below is a number of
    // triangles: a single quad is reported as 2.
    copy.ConvertQuadsToTriangles();
    if (!copy.HasVertexNormals()) copy.ComputeVertexNormals();
    ON_BoundingBox b = copy.BoundingBox();
    RhinoApp().Print(L"mesh \"%s\" %d vertices %d triangles normals %d material \"%s\" box %g %g %g %g %g %g\n",
                     object->Attributes().m_name.Array(), copy.VertexCount(), copy.FaceCount(),
                     copy.m_N.Count(), material.m_material_name.Array(), b.m_min.x, b.m_min.y, b.m_min.z,
                     b.m_max.x, b.m_max.y, b.m_max.z);
    return 1;
  }
  int collectLight(const CRhinoLight& light) override {
    const ON_Light& l = light.Light();
    ON_3dPoint p = l.Location();
    RhinoApp().Print(L"light \"%s\" style %d on %d at %g %g %g\n", l.LightName().Array(), static_cast<int>(l.Style()),
                     l.IsEnabled() ? 1 : 0, p.x, p.y, p.z);
    return 1;
  }
  int launchRender() override {
    RhinoApp().Print(L"launch %d x %d\n", RenderSize().cx, RenderSize().cy);
    // Set before the thread starts. The other way round, a worker that finished early could have
    // its false overwritten, and isRenderRunning would report true for good.
    m_running = true;
    m_thread = std::thread([this] {
      // The short sleep stands for the work and leaves the host a time in which it has to poll.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      m_running = false;
    });
    return 1;
  }
  bool isRenderRunning() override { return m_running; }
  int finishRender() override {
    RhinoApp().Print(L"render finished\n");
    return 1;
  }

 private:
  // Atomic because the worker clears it while the host's thread reads it through isRenderRunning.
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

// The request lives on the stack, so its destructor joins the worker before this method returns,
// on failure too. A failed render leaves m_renders alone.
CRhinoCommand::result TestPlugIn::RenderScene(const CRhinoCommandContext& context, bool) {
  TestRender render(context.m_doc, *this);
  // The size of 0 x 0 leaves the choice to the host: for the example scene launchRender then
  // reports 320 x 240.
  CRhinoSdkRender::RenderReturnCodes rc = render.Render(context, ON_2iSize(0, 0), PlugInTitle(), 12006);
  RhinoApp().Print(L"%s\n", CRhinoSdkRender::RenderReturnCodesToString(rc).Array());
  if (rc != CRhinoSdkRender::render_ok) return CRhinoCommand::failure;
  ++m_renders;
  return CRhinoCommand::success;
}

// ---------------------------------------------------------------------------
// Commands

class CommandTestHello : public CRhinoCommand {
 public:
  CommandTestHello() : CRhinoCommand(false, false, nullptr, false) {}
  ON_UUID CommandUUID() override { return ON_UuidFromString("5A6B7C8D-9EAF-4B0C-8D1E-2F3A4B5C6D7E"); }
  const wchar_t* EnglishCommandName() override { return L"TestHello"; }
  result RunCommand(const CRhinoCommandContext& context) override {
    ON_wString name;
    result rc = RhinoGetString(L"Whom to greet", nullptr, name);
    // Passes the prompt's result on unchanged, so an Escape ends the command as cancelled and not
    // as failed.
    if (rc != success) return rc;
    RhinoApp().Print(L"Hello, %s (%s)\n", name.Array(), context.IsInteractive() ? L"interactive" : L"scripted");
    return success;
  }
};
static CommandTestHello theHelloCommand;

// Tags the selected objects with user data.
class CommandTestTag : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("5A6B7C8D-9EAF-4B0C-8D1E-2F3A4B5C6D7F"); }
  const wchar_t* EnglishCommandName() override { return L"TestTag"; }
  // Works on a copy of each selected object's attributes and hands it back through
  // ModifyAttributes. When one object fails the command stops, and the objects before it keep
  // their new tags.
  result RunCommand(const CRhinoCommandContext& context) override {
    ON_wString text;
    result rc = RhinoGetString(L"Tag text", nullptr, text);
    if (rc != success) return rc;
    CRhinoObjectIterator it(context.m_doc, CRhinoObjectIterator::normal_or_locked_objects,
                            CRhinoObjectIterator::active_objects);
    it.EnableSelectedFilter();
    int n = 0;
    for (CRhinoObject* o = it.First(); o; o = it.Next()) {
      ON_3dmObjectAttributes a = o->Attributes();
      auto* tag = new TestTag();
      tag->m_text = text;
      // Numbers the tags in the order of the iteration: three selected objects get 1, 2 and 3.
      tag->m_count = ++n;
      // An owner takes one data per identifier, so an earlier tag has to go first. Deleting it
      // also detaches it, and deleting null does nothing when there was none.
      delete a.GetUserData(kTagDataId);
      if (!a.AttachUserData(tag)) {
        // A refused tag still belongs to this command. An accepted one belongs to the attributes
        // and must not be deleted here.
        delete tag;
        return failure;
      }
      if (!o->ModifyAttributes(a, true, false)) return failure;
    }
    RhinoApp().Print(L"tagged %d objects\n", n);
    // An empty selection is a failure, so a script that forgot to select something does not pass
    // unnoticed.
    return n > 0 ? success : failure;
  }
};
static CommandTestTag theTagCommand;

// Runs a nested script: only a script command may.
class CommandTestScript : public CRhinoScriptCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("5A6B7C8D-9EAF-4B0C-8D1E-2F3A4B5C6D80"); }
  const wchar_t* EnglishCommandName() override { return L"TestScript"; }
  result RunCommand(const CRhinoCommandContext&) override {
    // The dash runs the greeting as a scripted command, with "Script" as the answer to its prompt.
    return RhinoApp().RunScript(L"-TestHello Script", 1) ? success : failure;
  }
};
static CommandTestScript theScriptCommand;

// Does nothing but fail, which lets a test see how the host deals with a failed command.
class CommandTestFail : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("5A6B7C8D-9EAF-4B0C-8D1E-2F3A4B5C6D81"); }
  const wchar_t* EnglishCommandName() override { return L"TestFail"; }
  result RunCommand(const CRhinoCommandContext&) override { return failure; }
};
static CommandTestFail theFailCommand;
