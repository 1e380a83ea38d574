// The scene of a running render and its command queue: edits through the
// scene change the plug-ins and come out of copySceneChangesToBuffer as
// records that the work-block codec reads back; the data index hands each
// batch out once; refused edits leave no record.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/scene.h"
#include "sdk/pluginmanager.h"
#include "sdk/workblock.h"

using namespace LmUtils;

namespace {

// Declaration order matters: members are destroyed in reverse, so the manager outlives the
// renderer that was initialised with it. The scene and queue pointers are borrowed through
// getInterface and are never deleted here.
struct SceneRig {
  DefaultPluginManager manager;
  LumoPluginRenderer renderer;
  LumoScene *scene = nullptr;
  CommandQueue *queue = nullptr;
  SceneRig() {
    // init has to come before the two lookups, because a renderer without a manager answers null
    // for the scene interface.
    renderer.init(&manager);
    scene = static_cast<LumoScene *>(renderer.getInterface(EXT_LUMO_SCENE));
    queue = static_cast<CommandQueue *>(renderer.getInterface(EXT_COMMAND_QUEUE));
  }
  // The destructor body runs before the members are destroyed, so the plug-ins go while the
  // renderer and its scene still exist.
  ~SceneRig() { manager.deleteAllPlugins(); }

  // A render view and two planes (instance ids 500 and 600), made through
  // the scene.
  void viewAndTwoPlanes(Plugin *&view, Plugin *&a, Plugin *&b) {
    // Instance id 0 asks for a fresh id rather than naming one: repeated creations with 0 succeed,
    // although a taken id is refused. Tests that need the view's id read it back with
    // getInstanceID. The three creations are recorded in the open batch, so a test closes that
    // batch before it looks at its own edits.
    view = scene->createPlugin(0, "RenderView", 0);
    a = scene->createPlugin(0, "GeomInfinitePlane", 500);
    b = scene->createPlugin(0, "GeomInfinitePlane", 600);
    // A failed ASSERT returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(view && a && b);
  }

  // The changes after `dataIndex`, through the two-call protocol. The
  // parsed records point into the buffer, which the rig keeps.
  ChangeBuffer changesAfter(int32_t dataIndex, std::vector<unsigned char> *raw = nullptr) {
    // Set by the sizing call to the newest batch it counted, then handed back to the copying call
    // so that both cover the same range.
    int32_t upTo = dataIndex;
    // With a null destination the call returns the byte count, which becomes the length of the new
    // buffer.
    buffers.emplace_back(queue->copySceneChangesToBuffer(nullptr, dataIndex, &upTo));
    std::vector<unsigned char> &buf = buffers.back();
    EXPECT_EQ(queue->copySceneChangesToBuffer(buf.data(), dataIndex, &upTo), buf.size());
    ChangeBuffer out;
    parseChangeBuffer(buf.data(), buf.size(), out);
    EXPECT_TRUE(out.warning.empty()) << out.warning;
    // An answer without changes has no parsed block, so its index can be compared only when one is
    // present. Callers that care about the empty answer look at the raw bytes instead.
    if (out.present) {
      EXPECT_EQ(out.dataIndex, upTo);
    }
    if (raw) *raw = buf;
    return out;
  }
  // A list does not move its elements when it grows, so the records of an earlier call stay
  // readable while later calls add buffers. They become invalid when the rig is destroyed.
  std::list<std::vector<unsigned char>> buffers;
};

// Reads the plug-in itself and not the queue, which lets a test tell an edit that was carried out
// from one that was merely recorded. Null means either that the plug-in lacks the interface or
// that it has no such parameter.
LumoPluginParameter *paramOf(Plugin *p, const char *name) {
  auto *lp = static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
  return lp ? lp->getParameter(name) : nullptr;
}

// Gives the floats' bytes in host order, the form in which record payloads are compared: {0.5f}
// becomes 4 bytes, a transform's twelve floats 48.
std::vector<unsigned char> floatBytes(std::initializer_list<float> values) {
  std::vector<unsigned char> out;
  for (float f : values) {
    unsigned char b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Takes paramValueSize bytes, so a comparison with the result checks the payload's length along
// with its content.
std::vector<unsigned char> payloadOf(const ChangeRecord &r) {
  return std::vector<unsigned char>(r.paramValue, r.paramValue + r.paramValueSize);
}

}  // namespace

TEST(LumoScene, TheRendererOffersTheSceneAndItsQueueOnlyUnderTheirFullIds) {
  SceneRig rig;
  ASSERT_NE(rig.scene, nullptr);
  ASSERT_NE(rig.queue, nullptr);
  EXPECT_EQ(rig.scene->getCommandQueue(), rig.queue);
  // Masking clears the upper 32 bits. A lookup that compared just the low word would wrongly
  // return the queue here.
  EXPECT_EQ(rig.renderer.getInterface(EXT_COMMAND_QUEUE & 0xFFFFFFFFull), nullptr) << "the high word counts";
  LumoPluginRenderer bare;
  EXPECT_EQ(bare.getInterface(EXT_LUMO_SCENE), nullptr) << "no scene before init with a manager";
}

TEST(LumoScene, EditsComeOutAsRecordsTheCodecReadsBackAndEachBatchOnce) {
  SceneRig rig;
  LumoScene &scene = *rig.scene;
  Plugin *view = scene.createPlugin(77, "RenderView", 0);
  ASSERT_NE(view, nullptr);
  const uint64_t viewId = view->getInstanceID();
  Plugin *plane = scene.createPlugin(5, "GeomInfinitePlane", 500);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(scene.findPlugin(500), plane);
  EXPECT_EQ(scene.getCurrentPlugin(), plane);

  const float fov = 0.5f;
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "fov", &fov, kParamTypeFloat), 1);
  // Three matrix vectors followed by the offset; the payload check further down expects the twelve
  // floats in this same order.
  const Transform tm(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 2)), Vector(3, 4, 5));
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "transform", &tm, kParamTypeTransform), 1);
  const int ortho = 1;
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "orthographic", &ortho, kParamTypeInt), 1);
  // endBatch returns the index of the batch it closed, counting from 1. This is the number readers
  // later pass as their data index.
  EXPECT_EQ(rig.queue->endBatch(), 1);

  Plugin *plane2 = scene.createPlugin(0, "GeomInfinitePlane", 600);
  ASSERT_NE(plane2, nullptr);
  // The first id names the replacement, the second the plug-in being replaced. The two swap ids:
  // plane2 moves from 600 to 500 and plane from 500 to 600.
  ASSERT_EQ(scene.replacePlugin(600, 500), 1);
  EXPECT_EQ(scene.findPlugin(500), plane2) << "the replacement took over the id";
  EXPECT_EQ(scene.findPlugin(600), plane);
  ASSERT_EQ(scene.startPlugin(viewId), 1);
  EXPECT_EQ(scene.getCurrentPlugin(), view);
  // Deletion takes a pointer, and the record carries the id held at that moment. After the swap,
  // plane is recorded as 600 and not as the 500 it was created with.
  ASSERT_EQ(scene.deletePlugin(plane, 0), 1);
  EXPECT_EQ(scene.findPlugin(600), nullptr);
  rig.queue->recordRecompileGeometry();
  EXPECT_EQ(rig.queue->endBatch(), 2);

  // The plug-ins hold the new values.
  EXPECT_EQ(paramOf(view, "fov")->getFloat(0, 0), 0.5f);
  EXPECT_EQ(paramOf(view, "orthographic")->getInt(0, 0), 1);
  EXPECT_EQ(paramOf(view, "transform")->getTransform(0, 0).offs.y, 4.0f);

  // Index 0 lies before the first batch, so both batches come back in one buffer, labelled with
  // the newer index 2.
  ChangeBuffer all = rig.changesAfter(0);
  ASSERT_EQ(all.dataIndex, 2);
  ASSERT_EQ(all.count, 12);
  ASSERT_EQ(all.records.size(), 12u);
  const std::vector<ChangeRecord> &r = all.records;
  struct Expect {
    ChangeKind kind;
    uint64_t id;
  };
  // Six records for each batch, the closing BatchComplete included. Records that concern no
  // plug-in, the recompile and the batch ends, carry id 0.
  const Expect kinds[] = {
      {ChangeKind::CreatePlugin, viewId},    {ChangeKind::CreatePlugin, 500},  {ChangeKind::ParameterChange, viewId},
      {ChangeKind::ParameterChange, viewId}, {ChangeKind::ParameterChange, viewId}, {ChangeKind::BatchComplete, 0},
      {ChangeKind::CreatePlugin, 600},       {ChangeKind::ReplacePlugin, 500}, {ChangeKind::StartPlugin, viewId},
      {ChangeKind::DeletePlugin, 600},       {ChangeKind::RecompileGeometry, 0}, {ChangeKind::BatchComplete, 0},
  };
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(r[i].kind, int32_t(kinds[i].kind)) << "record " << i;
    EXPECT_EQ(r[i].pluginId, kinds[i].id) << "record " << i;
  }
  // The first argument of createPlugin travels in the record's value field, apart from the
  // instance id.
  EXPECT_EQ(r[0].value, 77u);
  EXPECT_STREQ(r[0].createText, "RenderView");
  EXPECT_STREQ(r[1].createText, "GeomInfinitePlane");
  EXPECT_EQ(r[2].paramName, "fov");
  EXPECT_EQ(r[2].paramType, kParamTypeFloat);
  EXPECT_EQ(payloadOf(r[2]), floatBytes({0.5f}));
  EXPECT_EQ(r[3].paramName, "transform");
  EXPECT_EQ(r[3].paramType, kParamTypeTransform);
  EXPECT_EQ(payloadOf(r[3]), floatBytes({0, 1, 0, -1, 0, 0, 0, 0, 2, 3, 4, 5}));
  EXPECT_EQ(payloadOf(r[4]), (std::vector<unsigned char>{1, 0, 0, 0}));
  // For a replacement, pluginId is the id taken over (500) and replaceValue the id the replacement
  // had before (600).
  EXPECT_EQ(r[7].replaceValue, 600u);

  // A reader at index 1 gets the second batch only; one at 2 nothing.
  ChangeBuffer second = rig.changesAfter(1);
  EXPECT_EQ(second.dataIndex, 2);
  ASSERT_EQ(second.records.size(), 6u);
  EXPECT_EQ(second.records[0].kind, int32_t(ChangeKind::CreatePlugin));
  std::vector<unsigned char> raw;
  ChangeBuffer none = rig.changesAfter(2, &raw);
  EXPECT_FALSE(none.present);
  // The empty answer is eight bytes: four zero bytes, then the newest index 2 in little-endian
  // order.
  EXPECT_EQ(raw, (std::vector<unsigned char>{0, 0, 0, 0, 2, 0, 0, 0}));
  // A reader ahead of the queue is brought back to its newest batch.
  rig.changesAfter(9, &raw);
  // The reader asked from 9, yet the answer names 2, so it can go on from there and will not miss
  // batch 3.
  EXPECT_EQ(raw, (std::vector<unsigned char>{0, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(LumoScene, TheSecondCopyWritesWhatTheFirstSizedEvenWhenABatchClosedBetween) {
  SceneRig rig;
  ASSERT_NE(rig.scene->createPlugin(0, "RenderView", 0), nullptr);
  rig.queue->endBatch();
  int32_t upTo = 0;
  // The sizing call also fixes the range by setting upTo to 1. Batch 2, closed below, must not
  // enter the second copy, since the buffer was sized without it.
  const size_t size = rig.queue->copySceneChangesToBuffer(nullptr, 0, &upTo);
  EXPECT_EQ(upTo, 1);
  ASSERT_NE(rig.scene->createPlugin(0, "RenderView", 0), nullptr);
  rig.queue->endBatch();
  // The 64 extra bytes are a guard filled with 0xEE, so an overrun shows up as a changed byte
  // instead of damaging memory.
  std::vector<unsigned char> buf(size + 64, 0xEE);
  EXPECT_EQ(rig.queue->copySceneChangesToBuffer(buf.data(), 0, &upTo), size);
  EXPECT_EQ(buf[size], 0xEE) << "nothing written past the size";
  ChangeBuffer out;
  parseChangeBuffer(buf.data(), size, out);
  EXPECT_EQ(out.dataIndex, 1);
  // The creation and the batch end of batch 1; the second view belongs to batch 2.
  EXPECT_EQ(out.records.size(), 2u);
}

TEST(LumoScene, RefusedEditsChangeNothingAndLeaveNoRecord) {
  SceneRig rig;
  LumoScene &scene = *rig.scene;
  Plugin *view = scene.createPlugin(0, "RenderView", 0);
  ASSERT_NE(view, nullptr);
  const uint64_t id = view->getInstanceID();
  // Closes the view's creation into batch 1. Whatever the refused edits might record would then
  // land in batch 2, which is read alone at the end.
  rig.queue->endBatch();
  DefaultPluginManager other;
  LumoPluginRenderer otherRenderer;
  otherRenderer.init(&other);
  Plugin *foreign = other.createPluginByName("RenderView", nullptr, 0);
  ASSERT_NE(foreign, nullptr);
  const float f = 2.0f;
  const uint64_t missing = 999;
  struct Case {
    const char *what;
    int result;
  };
  // The edits run here, in order, while the array is being initialised; the loop below merely
  // compares their results. Creations are turned into 0 or 1 by the null test, so 0 means refused
  // in each row.
  const Case cases[] = {
      {"unknown type", scene.createPlugin(0, "NoSuchType", 0) != nullptr},
      {"null type", scene.createPlugin(0, nullptr, 0) != nullptr},
      {"taken id", scene.createPlugin(0, "RenderView", id) != nullptr},
      {"parameter of a missing plug-in", scene.indirectParamValueChange(missing, "fov", &f, kParamTypeFloat)},
      {"missing parameter", scene.indirectParamValueChange(id, "nope", &f, kParamTypeFloat)},
      {"unknown type code", scene.indirectParamValueChange(id, "fov", &f, 3)},
      {"null value", scene.indirectParamValueChange(id, "fov", nullptr, kParamTypeFloat)},
      {"plug-in value naming a missing plug-in", scene.indirectParamValueChange(id, "fov", &missing, kParamTypePlugin)},
      {"replace with a missing plug-in", scene.replacePlugin(missing, id)},
      {"replace by itself", scene.replacePlugin(id, id)},
      {"start a missing plug-in", scene.startPlugin(missing)},
      {"delete a plug-in of another manager", scene.deletePlugin(foreign, 0)},
      {"delete null", scene.deletePlugin(nullptr, 0)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, 0) << c.what;
  // The refused delete left the foreign plug-in alive, so its own manager still has to delete it.
  other.deletePlugin(foreign);
  // The view has no fov parameter until a change to it is accepted, so null proves more than an
  // unchanged value would.
  EXPECT_EQ(paramOf(view, "fov"), nullptr) << "no refused value reached the plug-in";
  // A batch closes even when nothing was edited, and then holds its end record alone.
  EXPECT_EQ(rig.queue->endBatch(), 2);
  ChangeBuffer after = rig.changesAfter(1);
  ASSERT_EQ(after.records.size(), 1u) << "only the batch end";
  EXPECT_EQ(after.records[0].kind, int32_t(ChangeKind::BatchComplete));
}

// While a render holds the scene, the host's value changes, replacements
// and deletions are recorded but not carried out; the consumer's apply
// operations carry them out and record nothing, so the queue holds each
// edit once. Released, the scene applies and records at once again.
TEST(LumoScene, HeldEditsWaitForTheirBatchAndAppliedOnesAreNotRecordedAgain) {
  SceneRig rig;
  LumoScene &scene = *rig.scene;
  Plugin *view, *a, *b;
  ASSERT_NO_FATAL_FAILURE(rig.viewAndTwoPlanes(view, a, b));
  const uint64_t viewId = view->getInstanceID();
  const float before = 0.25f, after = 0.75f;
  // Applied before the hold, so the plug-in has a known old value that must survive until the
  // consumer applies the new one.
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "fov", &before, kParamTypeFloat), 1);
  rig.queue->endBatch();

  scene.holdEdits();
  EXPECT_TRUE(scene.editsHeld());
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "fov", &after, kParamTypeFloat), 1);
  // The check for an existing parameter is made at once even under a hold. The refusal leaves no
  // record, which is why the batch below has five records and not six.
  EXPECT_EQ(scene.indirectParamValueChange(viewId, "no_such_row", &after, kParamTypeFloat), 0);
  ASSERT_EQ(scene.replacePlugin(600, 500), 1);
  ASSERT_EQ(scene.deletePlugin(b, 0), 1);
  Plugin *c = scene.createPlugin(0, "GeomInfinitePlane", 700);
  ASSERT_NE(c, nullptr) << "creations are carried out at once";
  EXPECT_EQ(paramOf(view, "fov")->getFloat(0, 0), before);
  // The replacement is only recorded so far, so both ids still belong to their first owners.
  EXPECT_EQ(scene.findPlugin(500), a);
  EXPECT_EQ(scene.findPlugin(600), b);
  const int32_t hostBatch = rig.queue->endBatch();
  // Asking from one index before the batch just closed returns that batch alone.
  ChangeBuffer held = rig.changesAfter(hostBatch - 1);
  ASSERT_EQ(held.records.size(), 5u);  // change, replace, delete, create, complete

  // The consumer applies the batch.
  for (const ChangeRecord &r : held.records) {
    if (r.kind == int32_t(ChangeKind::ParameterChange)) {
      float f;
      // The payload is a byte pointer into the buffer with no promised alignment, so the float is
      // copied out instead of being read in place.
      std::memcpy(&f, r.paramValue, 4);
      EXPECT_EQ(scene.applyParamValueChange(r.pluginId, r.paramName.c_str(), &f, r.paramType), 1);
    } else if (r.kind == int32_t(ChangeKind::ReplacePlugin)) {
      EXPECT_EQ(scene.applyReplace(r.replaceValue, r.pluginId), 1);
    } else if (r.kind == int32_t(ChangeKind::CreatePlugin)) {
      // The host's creation of 700 was carried out during the hold, so applying its record finds
      // the id in use and returns null. That is the expected outcome here.
      EXPECT_EQ(scene.applyCreate(r.value, r.createText, r.pluginId), nullptr) << "the id is taken";
    }
  }
  EXPECT_EQ(paramOf(view, "fov")->getFloat(0, 0), after);
  EXPECT_EQ(scene.findPlugin(500), b);
  EXPECT_EQ(scene.findPlugin(600), a);
  // The loop skips the delete record, and the deletion is applied by pointer. After the
  // replacement b answers to 500, so it is id 500 that becomes empty.
  EXPECT_EQ(scene.applyDelete(b), 1);
  EXPECT_EQ(scene.findPlugin(500), nullptr);
  // Nothing of the applied batch came back: the next batch is empty.
  const int32_t next = rig.queue->endBatch();
  ChangeBuffer echo = rig.changesAfter(next - 1);
  ASSERT_EQ(echo.records.size(), 1u);
  EXPECT_EQ(echo.records[0].kind, int32_t(ChangeKind::BatchComplete));

  // Released: at once and recorded again.
  scene.releaseEdits();
  EXPECT_FALSE(scene.editsHeld());
  ASSERT_EQ(scene.indirectParamValueChange(viewId, "fov", &before, kParamTypeFloat), 1);
  EXPECT_EQ(paramOf(view, "fov")->getFloat(0, 0), before);
  ASSERT_EQ(scene.deletePlugin(c, 0), 1);
  EXPECT_EQ(scene.findPlugin(700), nullptr);
  const int32_t last = rig.queue->endBatch();
  // The value change, the deletion of c and the batch end.
  EXPECT_EQ(rig.changesAfter(last - 1).records.size(), 3u);
}

// A scene clear: the begin and end records around the new scene's edits.
// Nobody holding the scene, every plug-in goes at once; held, the plug-ins
// of the old scene stay until the consumer applies the clear, which deletes
// them but the one it keeps, and never what was created after the begin.
TEST(LumoScene, AClearIsRecordedAroundTheNewSceneAndAHeldOneWaitsForItsConsumer) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    SceneRig rig;
    LumoScene &scene = *rig.scene;
    Plugin *view, *a, *b;
    ASSERT_NO_FATAL_FAILURE(rig.viewAndTwoPlanes(view, a, b));
    // Read before the clear, because in the pass without a hold the clear deletes the view and the
    // pointer must not be followed afterwards.
    const uint64_t viewId = view->getInstanceID();
    rig.queue->endBatch();
    if (held) scene.holdEdits();
    // The count is 3 in both passes, for the view and two planes: under a hold it tells how many
    // plug-ins the clear covers, although they are still there.
    EXPECT_EQ(scene.beginSceneClear(), 3);
    EXPECT_EQ(scene.findPlugin(500) != nullptr, held);
    Plugin *c = scene.createPlugin(9, "GeomInfinitePlane", 700);
    ASSERT_NE(c, nullptr);
    scene.endSceneClear();
    const int32_t batch = rig.queue->endBatch();
    ChangeBuffer clear = rig.changesAfter(batch - 1);
    ASSERT_EQ(clear.records.size(), 4u);
    EXPECT_EQ(clear.records[0].kind, int32_t(ChangeKind::SceneClearBegin));
    EXPECT_EQ(clear.records[1].kind, int32_t(ChangeKind::CreatePlugin));
    EXPECT_EQ(clear.records[1].pluginId, 700u);
    EXPECT_EQ(clear.records[2].kind, int32_t(ChangeKind::SceneClearEnd));
    EXPECT_EQ(clear.records[3].kind, int32_t(ChangeKind::BatchComplete));
    if (held) {
      EXPECT_EQ(scene.findPlugin(viewId), view);
      // Of the three old plug-ins a is kept, so the view and b are deleted and the result is 2.
      // Plane c was created after the begin and is not counted.
      EXPECT_EQ(scene.applyClear(a), 2);
      EXPECT_EQ(scene.findPlugin(500), a) << "kept";
      EXPECT_EQ(scene.applyClear(nullptr), 0) << "applied once";
      scene.releaseEdits();
    }
    EXPECT_EQ(scene.findPlugin(600), nullptr);
    EXPECT_EQ(scene.findPlugin(700), c);
    // Nothing of the clear came back into the queue.
    const int32_t next = rig.queue->endBatch();
    EXPECT_EQ(rig.changesAfter(next - 1).records.size(), 1u);
  }
}
