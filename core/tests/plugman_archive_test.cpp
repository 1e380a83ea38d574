// The plug-in set archive of the plug-in manager: its layout, the sections
// older versions lack, refused and damaged sets, and stable order.
#include <gtest/gtest.h>

#include <functional>

#include "archivebytes_support.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;
using archivebytes::bytesOf;

namespace {

// A stored set written section by section, for the versions the manager no
// longer writes and for damaged sets.
struct SetWriter {
  QuickArchive archive;
  // Writes the head that the sections follow: version word, frame data, render view. The major
  // version sits in the upper 16 bits, so 0x00050000 is 5.0. The fov key of 0.25 lets a test see
  // that the view was really read.
  explicit SetWriter(uint32_t version) {
    archive.writeInt(version);
    OrvaneFrameData frame;
    frame.reset();
    frame.Serialize(archive);
    RenderView view;
    view.fov.setKey(0.25f, 0.0);
    view.Serialize(archive);
  }
  // A section is a count followed by the kind and payload of each object. Nothing in the stream
  // names a section, so the calls must come in the order the reader expects.
  template <class T>
  void section(const std::vector<std::shared_ptr<T>> &objects) {
    archive.writeInt(uint32_t(objects.size()));
    for (const auto &o : objects) writeKindAndPayload(archive, *o);
  }
  // Nodes have no kind word, only their count and their own data.
  void nodes(const std::vector<Node> &list) {
    archive.writeInt(uint32_t(list.size()));
    for (const Node &n : list) n.Serialize(archive);
  }
  // Writes a bare word: the count of a section, or a kind whose payload is left out on purpose.
  void count(uint32_t n) { archive.writeInt(n); }
};

Node makeNode(const wchar_t *name, const wchar_t *geometry, const wchar_t *material) {
  Node node;
  node.name = name;
  node.geometry = geometry;
  node.material = material;
  return node;
}

}  // namespace

TEST_F(PlugmanTest, ArchiveLayoutFollowsTheSections) {
  buildScene(manager);
  manager.setDefaultLight(makeOmni(3.0f));
  QuickArchive archive;
  ASSERT_TRUE(manager.Serialize(archive));

  // The expected bytes are put together by hand in the stored order: head, materials, geometry,
  // lights, nodes, cameras, sun lights, default light. A changed order or an added field shows up
  // as a difference.
  QuickArchive expected;
  expected.writeInt(0x00050000u);
  manager.frameData.Serialize(expected);
  manager.renderView.Serialize(expected);
  expected.writeInt(uint32_t(manager.materials.size()));
  for (const auto &m : manager.materials) writeKindAndPayload(expected, *m);
  expected.writeInt(2u);
  writeKindAndPayload(expected, *manager.geometryObjects.at(L"a_mesh"));
  writeKindAndPayload(expected, *manager.geometryObjects.at(L"b_plane"));
  expected.writeInt(2u);
  for (const auto &l : manager.lights) writeKindAndPayload(expected, *l);
  expected.writeInt(2u);
  for (const Node &n : manager.nodes) n.Serialize(expected);
  expected.writeInt(1u);
  writeKindAndPayload(expected, *manager.cameras[0]);
  expected.writeInt(2u);
  writeKindAndPayload(expected, *manager.sunLights.at(L"Sun A"));
  writeKindAndPayload(expected, *manager.sunLights.at(L"Sun B"));
  // One byte says whether a default light follows; it is 1 because the test set one above.
  expected.writeByte(1);
  writeKindAndPayload(expected, *manager.getDefaultLight());
  EXPECT_EQ(bytesOf(archive), bytesOf(expected));
}

TEST_F(PlugmanTest, EqualScenesStoreEqualArchivesWithLightsInExportOrder) {
  // Light objects allocated in one order and exported in another: the set
  // follows the export.
  auto later = makeOmni(2.0f);
  auto earlier = makeOmni(1.0f);
  manager.exportLight(earlier);
  manager.exportLight(later);
  ASSERT_EQ(manager.lights.size(), 2u);
  EXPECT_EQ(manager.lights[0], earlier);

  // The twin makes light objects of its own, so equal bytes show that the archive depends on the
  // contents and the export order, not on object addresses.
  RecordingPlugman twin(&options);
  ASSERT_TRUE(twin.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  twin.exportLight(makeOmni(1.0f));
  twin.exportLight(makeOmni(2.0f));
  QuickArchive a, b;
  ASSERT_TRUE(manager.Serialize(a));
  ASSERT_TRUE(twin.Serialize(b));
  EXPECT_EQ(bytesOf(a), bytesOf(b));
}

// In versions 1 and 2 the materials land in the table by name, while the list of exported
// materials stays empty. Replaying such a set therefore makes no material plug-in, and the copy
// answers false because of the node, although the geometry has been made.
TEST_F(PlugmanTest, OldSetsKeepTheirMaterialsByNameAndReplayNone) {
  for (uint32_t major : {1u, 2u}) {
    SCOPED_TRACE(major);
    SetWriter w(major << 16);
    w.section(std::vector<std::shared_ptr<BaseMaterial>>{makeMaterial(L"Gold")});
    w.section(std::vector<std::shared_ptr<BaseGeometry>>{makePlane(L"floor")});
    w.section(std::vector<std::shared_ptr<BaseLight>>{makeOmni(5.0f)});
    w.nodes({makeNode(L"n", L"floor", L"Gold")});
    // The camera section is written for version 2 only; a version 1 set ends with the nodes.
    if (major >= 2) w.section(std::vector<std::shared_ptr<PhysicalCamera>>{std::make_shared<PhysicalCamera>()});

    RecordingPlugman stored(&options);
    ASSERT_TRUE(stored.Deserialize(w.archive));
    EXPECT_TRUE(stored.materials.empty());
    EXPECT_EQ(stored.materialObjects.count(L"gold"), 1u);
    EXPECT_EQ(stored.cameras.size(), major >= 2 ? 1u : 0u);
    EXPECT_EQ(stored.renderView.fov.getValue(0.0), 0.25f);

    RecordingPlugman replay(&options);
    ASSERT_TRUE(replay.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    EXPECT_FALSE(replay.copyPluginsFrom(stored, true)) << "the node finds no material";
    EXPECT_EQ(replay.findMaterialPlugin(L"Gold"), nullptr);
    EXPECT_NE(replay.findGeometryPlugin(L"floor"), nullptr);
  }
}

TEST_F(PlugmanTest, SunEntriesOfAnotherKindAreSkippedWithoutPayload) {
  SetWriter w(0x00040000);
  for (int i = 0; i < 5; ++i) w.count(0);  // materials ... cameras
  w.count(3);
  // Of the three entries announced, only the middle one is a sun. If the reader took a payload for
  // the first, it would eat into the bytes of the sun; for the last, it would run past the end.
  w.count(LightKind::Omni);  // no payload follows
  auto sun = std::static_pointer_cast<SunLight>(makeSun(L"Noon"));
  writeKindAndPayload(w.archive, *sun);
  w.count(LightKind::Omni);
  RecordingPlugman stored(&options);
  ASSERT_TRUE(stored.Deserialize(w.archive));
  ASSERT_EQ(stored.sunLights.size(), 1u);
  EXPECT_EQ(stored.sunLights.at(L"noon")->turbidity, 4.5f);
  EXPECT_EQ(stored.getDefaultLight(), nullptr) << "version 4 has no default light";
}

TEST_F(PlugmanTest, RefusedAndDamagedSetsLeaveTheManagerReset) {
  buildScene(manager);
  QuickArchive good;
  ASSERT_TRUE(manager.Serialize(good));
  const std::vector<uint8_t> goodBytes = bytesOf(good);

  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  };
  // Offset of the material count: after the version word, the frame data and
  // the render view.
  QuickArchive head;
  manager.frameData.Serialize(head);
  manager.renderView.Serialize(head);
  // The 4 is the size of the version word, which the head archive does not contain.
  const size_t materialCount = 4 + size_t(head.writePosition());
  // Words are stored low byte first, so byte 0 is the minor version and byte 2 the major. Setting
  // the top byte of the material count to 0x40 makes it at least 0x40000000, far more than the
  // data can hold. The byte 4 past the start of the count is the lowest byte of the first
  // material's kind.
  const Case cases[] = {
      {"version 5.1", [](std::vector<uint8_t> &b) { b[0] = 1; }},
      {"version 6.0", [](std::vector<uint8_t> &b) { b[2] = 6; }},
      {"version 0.0", [](std::vector<uint8_t> &b) { b[2] = 0; }},
      {"material count past the end",
       [&](std::vector<uint8_t> &b) { b[materialCount + 3] = 0x40; }},
      {"unknown material kind", [&](std::vector<uint8_t> &b) { b[materialCount + 4] = 99; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = goodBytes;
    c.damage(bytes);
    RecordingPlugman target(&options);
    ASSERT_TRUE(target.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    // The target holds a full scene before the read, so empty tables afterwards prove that the
    // failed read cleared them. The width of 77 does the same for the sequence data, which must
    // return to 640.
    buildScene(target);
    target.sequenceData.width = 77;
    QuickArchive in(bytes.data(), int64_t(bytes.size()));
    EXPECT_FALSE(target.Deserialize(in));
    EXPECT_TRUE(target.materials.empty() && target.materialObjects.empty());
    EXPECT_TRUE(target.geometryObjects.empty() && target.lights.empty() && target.nodes.empty());
    EXPECT_TRUE(target.cameras.empty() && target.sunLights.empty());
    EXPECT_TRUE(target.geometryTable.empty());
    EXPECT_EQ(target.sequenceData.width, 640);
    EXPECT_EQ(recordedScene(target).size(), 0u) << "every plug-in was released";
  }

  // A light section whose second entry fails: nothing of the first stays.
  SetWriter w(0x00050000);
  w.count(0);
  w.section(std::vector<std::shared_ptr<BaseGeometry>>{makePlane(L"floor")});
  w.count(2);
  writeKindAndPayload(w.archive, *makeOmni(1.0f));
  w.count(1);  // light kind 1 is made by no factory
  RecordingPlugman target(&options);
  EXPECT_FALSE(target.Deserialize(w.archive));
  EXPECT_TRUE(target.geometryObjects.empty());
  EXPECT_TRUE(target.lights.empty());
}
