// The distributed-rendering client of the host: control port, host table
// from the render-node list, the client's scene file and its answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/dr/drclient.h"
#include "core/render/orvanerenderer.h"
#include "core/textutils.h"
#include "debugoutput.h"
#include "lumo/progress.h"
#include "sdk/pstream.h"

using namespace TavLumoCore;
using testsupport::debugOutputOf;

namespace {

// Drives the client's set-up without rendering: this renderer's startRender does nothing and
// answers 0. Host entries are turned into table records, the client's scene file is made, read and
// deleted, and setupSequenceData is run to see whether it hands the client to the render. A
// process registers one client at a time, so the scopes that end a client's life are part of the
// checks. The host list and the environment variables are shared by the process too, and cases
// that set them put them back.
class ClientRenderer : public OrvaneRenderer {
 public:
  using OrvaneRenderer::OrvaneRenderer;
  int startRender(int) override { return 0; }
};

// Reads the environment afresh, and tells a variable that is unset from one that is empty.
std::string controlPort() {
  const char *value = std::getenv("LUMO_DR_CONTROLPORT");
  return value ? value : "(unset)";
}

// The variable holds 12345 beforehand, so a refused port shows as a value left untouched.
TEST(DRControlPort, OnlyPortsOtherThanTheCoresOwnAreSet) {
  ::setenv("LUMO_DR_CONTROLPORT", "12345", 1);
  // 65536 and 70000 need more than 16 bits; cut down to a port they would turn into 0 and 4464, so
  // the range has to be checked on the int.
  for (int refused : {20204, 20205, 0, -1, 70000, 65536}) {
    EXPECT_FALSE(setDRControlPort(refused)) << refused;
    EXPECT_EQ(controlPort(), "12345") << refused;
  }
  EXPECT_TRUE(setDRControlPort(20211));
  EXPECT_EQ(controlPort(), "20211");
  EXPECT_TRUE(setDRControlPort(65535));
  EXPECT_EQ(controlPort(), "65535");
  ::unsetenv("LUMO_DR_CONTROLPORT");
}

TEST(DRHostTable, EnabledResolvableEntriesInListOrder) {
  LmUtils::HostTable table;
  // The second entry is switched off and the third cannot resolve, since names under .invalid are
  // reserved for that. The last address byte, 9, shows which entry is left.
  fillDRHostTable({{L"127.0.0.9", true}, {L"127.0.0.8", false}, {L"no-such-node.invalid", true}}, table);
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table[0].ip[3], 9);

  // Four entries give three records: the empty name is dropped without leaving a gap, and the
  // repeated address is kept in its place.
  fillDRHostTable({{L"10.0.0.7", true}, {L"", true}, {L"localhost", true}, {L"10.0.0.7", true}}, table);
  ASSERT_EQ(table.size(), 3) << "the old records are gone, duplicates kept";
  const int expected[3][4] = {{10, 0, 0, 7}, {127, 0, 0, 1}, {10, 0, 0, 7}};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(table[i].ip[b], expected[i][b]) << i << "." << b;
  EXPECT_EQ(table.capacity, 100);

  fillDRHostTable({}, table);
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.capacity, 100) << "storage kept";

  std::vector<std::wstring> unresolved;
  // off.invalid would not resolve either, but it is switched off and therefore not reported.
  fillDRHostTable({{L"no-such-node.invalid", true}, {L"127.0.0.9", true}, {L"off.invalid", false}}, table,
                  &unresolved);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(unresolved, std::vector<std::wstring>{L"no-such-node.invalid"}) << "the enabled ones that do not resolve";

  // The stored list keeps disabled entries with their flag; they are dropped when the table is
  // filled.
  setDRHostList({{L"a", true}, {L"b", false}});
  const DRHostList list = getDRHostList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].host, L"b");
  EXPECT_FALSE(list[1].enabled);
  setDRHostList({});
}

// "host:port" entries carry their own port; a plain host keeps the nodes'
// control port (0); an entry whose port is not usable is left out and named.
TEST(DRHostTable, HostPortEntries) {
  struct Case {
    const wchar_t *entry;
    bool usable;
    const wchar_t *host;
    int port;
  };
  // 1 and 65535 are the accepted ends of the range. A written port 0 is refused, because 0 in the
  // result already means that the entry has no port of its own. Anything but plain digits after
  // the colon also makes the entry unusable.
  const Case cases[] = {
      {L"127.0.0.1:20999", true, L"127.0.0.1", 20999}, {L"localhost:1", true, L"localhost", 1},
      {L"10.0.0.7", true, L"10.0.0.7", 0},             {L"10.0.0.7:65535", true, L"10.0.0.7", 65535},
      {L"10.0.0.7:", false, L"", 0},                   {L"10.0.0.7:0", false, L"", 0},
      {L"10.0.0.7:65536", false, L"", 0},              {L"10.0.0.7:20x", false, L"", 0},
      {L"10.0.0.7:-5", false, L"", 0},                 {L"10.0.0.7:020205", false, L"", 0},
      {L"10.0.0.7:20204", false, L"", 0},
  };
  for (const Case &c : cases) {
    std::wstring host;
    // Starting from -1 proves that a plain host has its 0 written.
    int port = -1;
    EXPECT_EQ(splitHostPort(c.entry, host, port), c.usable) << wideToUtf8(c.entry);
    if (!c.usable) continue;
    EXPECT_EQ(host, c.host) << wideToUtf8(c.entry);
    EXPECT_EQ(port, c.port) << wideToUtf8(c.entry);
  }

  LmUtils::HostTable table;
  std::vector<std::wstring> unresolved, badPorts;
  // Five entries, three records. 70000 is stopped at the port and goes to badPorts; the .invalid
  // name has a usable port and fails only when resolved. Both are reported as written, port
  // included.
  fillDRHostTable({{L"127.0.0.2:20999", true},
                   {L"127.0.0.3", true},
                   {L"127.0.0.4:70000", true},
                   {L"no-such-node.invalid:20999", true},
                   {L"localhost:21000", true}},
                  table, &unresolved, &badPorts);
  ASSERT_EQ(table.size(), 3);
  // The fifth number is the record's port; 0 stands for the entry without one.
  const int expected[3][5] = {{127, 0, 0, 2, 20999}, {127, 0, 0, 3, 0}, {127, 0, 0, 1, 21000}};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) EXPECT_EQ(table[i].ip[b], expected[i][b]) << i << "." << b;
    EXPECT_EQ(table[i].port, expected[i][4]) << i;
  }
  EXPECT_EQ(badPorts, std::vector<std::wstring>{L"127.0.0.4:70000"});
  EXPECT_EQ(unresolved, std::vector<std::wstring>{L"no-such-node.invalid:20999"});
}

class DRClientTest : public ::testing::Test {
 protected:
  AllOptions options;
  // Declared after options, whose address it is given.
  ClientRenderer renderer{&options};
};

TEST_F(DRClientTest, SceneFileIsPrivateNamedForReadingAndDeleted) {
  OrvaneDRClient client(&renderer, nullptr, 20211);
  // With client flag 0 there is neither a stream nor a debug line.
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(client.newSceneStream(0), nullptr); }), "");
  EXPECT_EQ(client.newSceneStream(1), nullptr) << "no scene file yet";

  const std::wstring path = client.getScenePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(client.getScenePath(), path) << "one file until it is deleted";
  const std::string native = wideToUtf8(path);
  EXPECT_NE(native.find("LumoDRClient_Scene"), std::string::npos);
  struct stat st;
  // lstat does not follow links, so a symbolic link at this path would fail the regular-file
  // check.
  ASSERT_EQ(::lstat(native.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ofstream(native, std::ios::binary) << "scene";

  LmUtils::PStream *stream = nullptr;
  const std::string log = debugOutputOf([&] { stream = client.newSceneStream(1); });
  EXPECT_EQ(log, "[OrvaneDRClient::newSceneStream] - using " + native + "\n");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->open(), 0);
  char bytes[8] = {0};
  uint32_t got = 0;
  // Eight bytes are asked for and five are there: a short read still answers 0, and only got tells
  // how much of the buffer counts.
  EXPECT_EQ(stream->read(bytes, 8, &got), 0);
  EXPECT_EQ(std::string(bytes, got), "scene");
  EXPECT_NE(stream->write("x", 1, &got), 0) << "opened for reading only";
  stream->close();

  // The stream is still valid after this call, which is why the same pointer can be passed again
  // with flag 1. After that it must not be used.
  client.deleteSceneStream(stream, 0);  // client flag 0: nothing
  EXPECT_EQ(::lstat(native.c_str(), &st), 0);
  EXPECT_EQ(debugOutputOf([&] { client.deleteSceneStream(stream, 1); }),
            "[OrvaneDRClient::deleteSceneStream] - deleting stream\n");
  EXPECT_NE(::lstat(native.c_str(), &st), 0) << "the scene file is gone";
  EXPECT_NE(client.getScenePath(), path) << "the next render gets a new file";
}

TEST_F(DRClientTest, AnswersWithAndWithoutARenderer) {
  OrvaneDRClient client(&renderer, nullptr, 20211);
  ASSERT_EQ(client.renderer, &renderer);
  AllOptions otherOptions;
  ClientRenderer other(&otherOptions);
  // Being refused shows only in the null renderer; the object can still be called, and its answers
  // are checked below.
  OrvaneDRClient refused(&other, nullptr, 20211);  // one client per process
  EXPECT_EQ(refused.renderer, nullptr);

  EXPECT_EQ(client.getSequenceData(0, 0), &renderer.sequenceData);
  EXPECT_EQ(client.getFrameData(nullptr, 0), &renderer.frameData);
  // There is no image data even with a renderer, so for this call only the debug line marks the
  // refused client.
  EXPECT_EQ(client.getImageData(), nullptr);
  const std::string log = debugOutputOf([&] {
    EXPECT_EQ(refused.getSequenceData(0, 0), nullptr);
    EXPECT_EQ(refused.getFrameData(nullptr, 0), nullptr);
    EXPECT_EQ(refused.getImageData(), nullptr);
  });
  EXPECT_EQ(log, "[OrvaneDRClient::getSequenceData]\n[OrvaneDRClient::getFrameData]\n[OrvaneDRClient::getImageData]\n");

  int value = -1;
  // Both status calls reject a null result pointer before the renderer matters, so the two clients
  // answer alike.
  for (OrvaneDRClient *c : {&client, &refused}) {
    EXPECT_EQ(c->getStatusValue(nullptr, 0), LmUtils::kDRStatusInvalidArgument);
    EXPECT_EQ(c->checkStatusValue(nullptr, 0), LmUtils::kDRStatusInvalidArgument);
    EXPECT_EQ(c->getStatusValue(&value, 0), LmUtils::kDRStatusOk);
    EXPECT_EQ(value, 1);
  }
  renderer.frameData.currentFrame = 7;
  EXPECT_EQ(client.checkStatusValue(&value, 0), LmUtils::kDRStatusOk);
  EXPECT_EQ(value, 7);
  // value still holds 7 from the call before, so the 0 must have been written by this one.
  EXPECT_EQ(refused.checkStatusValue(&value, 0), LmUtils::kDRStatusOk);
  EXPECT_EQ(value, 0);
}

TEST_F(DRClientTest, ARefusedClientLeavesTheRegisteredOneInPlace) {
  OrvaneDRClient client(&renderer, nullptr, 20211);
  {
    AllOptions otherOptions;
    ClientRenderer other(&otherOptions);
    // Destroyed at the end of this block; its destructor must not remove the registration that
    // belongs to client.
    OrvaneDRClient refused(&other, nullptr, 20211);
    EXPECT_EQ(refused.renderer, nullptr);
  }
  // Still registered: a third client is refused too.
  AllOptions thirdOptions;
  ClientRenderer third(&thirdOptions);
  OrvaneDRClient again(&third, nullptr, 20211);
  EXPECT_EQ(again.renderer, nullptr);
}

// Keeps the warning lines.
class Warnings : public LmUtils::BasicProgressCallback {
 public:
  std::vector<std::string> lines;

 protected:
  // A null text is kept as an empty line, since a std::string cannot be built from null.
  void onText(int level, const char *text) override {
    if (level == LmUtils::kLevelWarning) lines.push_back(text ? text : "");
  }
};

// A render with distributed rendering on says on the client's progress
// callback why it stays local or leaves a node out, before it starts.
TEST_F(DRClientTest, TheHostSaysWhyNodesAreLeftOutOrTheRenderIsLocal) {
  options.drEnabled = 1;
  // Collection is off, so no asset files play a part in whether the render is shared.
  options.drAssetCollection = 0;
  const struct {
    const char *name;
    DRHostList list;
    const char *keyFile;  // null: none
    std::vector<std::string> warnings;
    bool shared;
  } cases[] = {
      {"one entry resolves", {{L"no-such-node.invalid", true}, {L"127.0.0.9", true}}, nullptr,
       {"Distributed rendering: render node \"no-such-node.invalid\" does not resolve to an IPv4 address; left out\n"},
       true},
      {"none resolves", {{L"no-such-node.invalid", true}}, nullptr,
       {"Distributed rendering: render node \"no-such-node.invalid\" does not resolve to an IPv4 address; left out\n",
        "Distributed rendering: no render node of the list can be used; rendering locally\n"},
       false},
      {"an empty list", {}, nullptr, {"Distributed rendering: no render node of the list can be used; rendering locally\n"},
       false},
      {"an unusable key file", {{L"127.0.0.9", true}}, "/nonexistent/key",
       {"Distributed rendering: the render nodes cannot be used (the key file \"/nonexistent/key\" cannot be "
        "read); rendering locally\n"},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.keyFile) ::setenv("LUMO_DR_KEYFILE", c.keyFile, 1);
    // Outside the inner block, so that it outlives the client that is given its address.
    Warnings progress;
    {
      // The key file variable has to be set by now and is removed right after, so the set-up
      // further down can only report what was learned during construction.
      OrvaneDRClient client(&renderer, &progress, 20211);
      ::unsetenv("LUMO_DR_KEYFILE");
      progress.lines.clear();  // what the core said when it refused the client
      renderer.setDRClient(&client);
      setDRHostList(c.list);
      renderer.setupSequenceData();
      EXPECT_EQ(progress.lines, c.warnings);
      EXPECT_EQ(renderer.sequenceData.distributedRenderer != nullptr, c.shared);
      // The renderer serves all the cases, so it must let go of the client before the block
      // destroys it.
      renderer.setDRClient(nullptr);
    }
    setDRHostList({});
  }
}

}  // namespace
