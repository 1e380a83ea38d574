// The render option model: defaults and reset, the stored form of every
// major that is read, the majors that are refused, and the all-or-nothing
// read.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/alloptions.h"
#include "core/paramgroups.h"
#include "optionstest_support.h"

using namespace TavLumoCore;
using namespace optionstest;

namespace {

class AllOptionsTest : public OptionsTest {};

// Options with edits in every part: records, textures, lists, paths.
AllOptions editedOptions() {
  AllOptions o = sampleOptions();
  o.params.irradianceMap.file.set("C:/maps/a.lmmap");
  o.params.motionBlur.word29 = 0.0f;  // words without a default keep their value over a reset
  o.frameData.currentFrame = 12;
  o.frameData.fov = 1.1f;
  o.physicalCamera.focal_length.setKey(55.0, 2.0);
  return o;
}

// Makes a new archive for each call, so no read position carries over from one read to the next.
bool readBytes(AllOptions &options, const Bytes &bytes) {
  QuickArchive ar = archiveOf(bytes);
  return options.Deserialize(ar);
}

TEST_F(AllOptionsTest, FreshAndResetOptionsStoreTheSameBytes) {
  const AllOptions fresh;
  AllOptions edited = editedOptions();
  // Without this difference the comparison after reset would prove nothing.
  ASSERT_NE(optionBytes(fresh), optionBytes(edited));
  edited.reset();
  EXPECT_EQ(optionBytes(fresh), optionBytes(edited));
  EXPECT_FALSE(edited.bgTexture);
  EXPECT_EQ(edited.renderElements, (std::vector<int32_t>{126, 125}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(AllOptionsTest, DefaultsOverrideTheParameterBlock) {
  const AllOptions o;
  EXPECT_EQ(o.renderElements, (std::vector<int32_t>{126, 125}));
  EXPECT_EQ(o.params.filterOn, 1);
  EXPECT_EQ(o.params.imageSampler.type, 2);
  EXPECT_EQ(o.params.caustics.search_distance, 20.0f);
  EXPECT_EQ(o.params.dmcSampler.adaptive_threshold, 0.01f);
  EXPECT_EQ(o.params.lightCache.adaptive_sampling, 0);
  EXPECT_EQ(o.params.options.mtl_maxDepth, 2);
  EXPECT_EQ(o.params.options.mtl_limitDepth, 1);
  EXPECT_EQ(o.params.regions.seqtype, 4);
  EXPECT_TRUE(o.params.lightCache.file.isNull());
  EXPECT_STREQ(o.stampInfo.text, OrvaneLmFBStampInfo::kDefaultText);
  EXPECT_EQ(o.frameData.targetDistance, 200.0f);
  EXPECT_EQ(o.frameData.camTransform.m, LmUtils::Matrix::zero());
  EXPECT_EQ(o.outputWidth, 800);
  EXPECT_EQ(o.outputHeight, 600);
  // The default is the literal 1.333, not the quotient 800 / 600, so an exact comparison holds.
  EXPECT_EQ(o.imageAspect, 1.333f);
  EXPECT_EQ(o.giColor.g, 0.8980392f);
  EXPECT_EQ(o.physicalCamera.f_number, 8.0f);
  // Every table sample differs from the default, so each check below means something.
  for (const auto &field : allOptionFields()) {
    // Each round starts from fresh options and applies one table entry, so a field that the writer
    // leaves out is reported by its name.
    AllOptions changed;
    field.setSample(changed);
    EXPECT_FALSE(field.same(changed, o)) << field.name;
    EXPECT_NE(optionBytes(changed), optionBytes(o)) << field.name << " is not stored";
  }
  // Pinned by hand: adding or removing a table entry has to be matched here.
  EXPECT_EQ(allOptionFields().size(), 72u);
}

TEST_F(AllOptionsTest, CurrentVersionWritesTheLayoutLineByLine) {
  const AllOptions sample = sampleOptions();
  const Bytes stored = optionBytes(sample);
  // The support code builds the expected bytes from the same sample, so a change of field order or
  // width in the writer shows up here.
  EXPECT_EQ(stored, buildOptionsPayload(sample, 23));
  ASSERT_GE(stored.size(), 4u);
  // The version is one little-endian word, 0x00170001: minor 1 in the low half, major 0x17 = 23 in
  // the high half.
  EXPECT_EQ(stored[0], 0x01);
  EXPECT_EQ(stored[1], 0x00);
  EXPECT_EQ(stored[2], 0x17);
  EXPECT_EQ(stored[3], 0x00);
}

TEST_F(AllOptionsTest, EveryReadableMajorLoadsItsFieldsAndDefaultsTheRest) {
  const AllOptions sample = sampleOptions();
  const AllOptions defaults;
  std::vector<uint32_t> majors;
  // Majors 10 to 15 are left out; the test of refused versions covers 10, 12 and 15.
  for (uint32_t m = 0; m <= 9; ++m) majors.push_back(m);
  for (uint32_t m = 16; m <= 23; ++m) majors.push_back(m);
  for (uint32_t major : majors) {
    SCOPED_TRACE("major " + std::to_string(major));
    AllOptions loaded;
    loaded.outputWidth = 1;  // whatever the object held before is replaced
    ASSERT_TRUE(readBytes(loaded, buildOptionsPayload(sample, major)));
    for (const auto &field : allOptionFields()) {
      // Major 0 ids are renumbered on reading, so the sample's own list can't be the expected
      // value.
      if (major == 0 && std::string(field.name) == "renderElements") {
        EXPECT_EQ(loaded.renderElements, (std::vector<int32_t>{101, 117}));
        continue;
      }
      // A field is expected from the sample once the major reaches its since value, and from the
      // defaults before that. One with since 20 would load from major 22 but keep its default from
      // major 9.
      const AllOptions &expected = major >= field.since ? sample : defaults;
      EXPECT_TRUE(field.same(loaded, expected)) << field.name;
    }
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(AllOptionsTest, Major21HasTheLayoutOfMajor20) {
  const AllOptions sample = sampleOptions();
  Bytes bytes = buildOptionsPayload(sample, 20);
  // Byte 2 is the low byte of the major, so this relabels the payload as 21 and leaves the rest as
  // built for 20.
  bytes[2] = 21;
  AllOptions loaded;
  ASSERT_TRUE(readBytes(loaded, bytes));
  EXPECT_EQ(loaded.drSharedFolder, sample.drSharedFolder);
  EXPECT_EQ(loaded.reserved22, 0);
  // Read again with an archive at hand, because readBytes hides its own. Ending exactly at the
  // last byte shows that no field was skipped or added.
  QuickArchive ar = archiveOf(bytes);
  AllOptions again;
  ASSERT_TRUE(again.Deserialize(ar));
  EXPECT_EQ(ar.readPosition(), bytes.size());
}

TEST_F(AllOptionsTest, RefusedVersionsLeaveTheOptionsAsTheyWere) {
  const AllOptions sample = sampleOptions();
  struct Case {
    uint32_t major, minor;
  };
  // Both edges of the unread gap, the major after the newest, the largest that 16 bits hold, and
  // minors on either side of 1. The last case shows that an old major needs the right minor as
  // well.
  const Case cases[] = {{10, 1}, {12, 1}, {15, 1}, {24, 1}, {0xFFFF, 1}, {23, 0}, {23, 2}, {9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    AllOptions options = editedOptions();
    // The stored bytes serve as a snapshot of the whole object: equal bytes after the failed read
    // mean that none of the stored fields was touched.
    const Bytes before = optionBytes(options);
    // Cleared for each case, so the version text found below must come from this refusal.
    messages.clear();
    EXPECT_FALSE(readBytes(options, buildOptionsPayload(sample, c.major, c.minor)));
    EXPECT_EQ(optionBytes(options), before);
    EXPECT_TRUE(messageContains(L"version " + std::to_wstring(c.major) + L"." + std::to_wstring(c.minor)));
  }
}

TEST_F(AllOptionsTest, MajorZeroRenumbersItsRenderElements) {
  AllOptions sample = sampleOptions();
  // Four stored ids come out as two, so the conversion from major 0 drops entries as well as
  // renumbering them.
  sample.renderElements = {8, 99, 100, 133};
  AllOptions loaded;
  ASSERT_TRUE(readBytes(loaded, buildOptionsPayload(sample, 0)));
  EXPECT_EQ(loaded.renderElements, (std::vector<int32_t>{123, 100}));
  // Later majors keep every id as stored, -1 entries included.
  sample.renderElements = {8, -1, 133};
  // The same object is read into again; its earlier list must be replaced, not added to.
  ASSERT_TRUE(readBytes(loaded, buildOptionsPayload(sample, 1)));
  EXPECT_EQ(loaded.renderElements, (std::vector<int32_t>{8, -1, 133}));
  // An empty stored list stays empty.
  sample.renderElements.clear();
  ASSERT_TRUE(readBytes(loaded, buildOptionsPayload(sample, 23)));
  EXPECT_TRUE(loaded.renderElements.empty());
}

TEST_F(AllOptionsTest, DamagedPayloadsAreRefusedWhole) {
  const AllOptions sample = sampleOptions();
  const Bytes good = buildOptionsPayload(sample, 23);

  // Data that ends early, cut at many points (nothing behind it in the archive).
  for (size_t cut : {size_t(2), size_t(4), size_t(100), good.size() / 2, good.size() - 40, good.size() - 1}) {
    // Cut 2 ends inside the version word, cut 4 right after it, and the last cut lacks a single
    // byte. The late cuts matter most, since by then nearly all fields have been read.
    SCOPED_TRACE("cut at " + std::to_string(cut));
    AllOptions options = editedOptions();
    const Bytes before = optionBytes(options);
    QuickArchive ar = texturetest::atPageEnd(Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    EXPECT_FALSE(options.Deserialize(ar));
    EXPECT_EQ(optionBytes(options), before);
  }

  // A texture kind that does not exist.
  AllOptions noSlots = sample;
  // An empty slot is stored as a single 0 byte, which gives the patch below one known byte to
  // replace.
  noSlots.bgTexture.reset();
  Bytes unknownKind = buildOptionsPayload(noSlots, 23);
  // The background slot follows the version word and the four records.
  const size_t slot = 4 + payloadOf(sample.params).size() + payloadOf(sample.frameData).size() +
                      payloadOf(sample.stampInfo).size() + payloadOf(sample.physicalCamera).size();
  // Confirms that the computed offset hits the empty slot; a change of the record layout would
  // otherwise damage some other field.
  ASSERT_EQ(unknownKind[slot], 0);
  Bytes patched(unknownKind.begin(), unknownKind.begin() + std::ptrdiff_t(slot));
  // The 0 byte is replaced by a 1 and the 32-bit kind 99. The rest follows from slot + 1
  // unchanged, so the kind is the one thing wrong with this payload.
  patched.push_back(1);
  appendI32(patched, 99);
  patched.insert(patched.end(), unknownKind.begin() + std::ptrdiff_t(slot + 1), unknownKind.end());
  AllOptions options = editedOptions();
  const Bytes before = optionBytes(options);
  messages.clear();
  EXPECT_FALSE(readBytes(options, patched));
  EXPECT_EQ(optionBytes(options), before);
  EXPECT_TRUE(messageContains(L"texture kind 99"));

  // An element count that the remaining bytes cannot hold fails before anything is reserved.
  AllOptions fewElements = sample;
  // One element with this value gives a byte pattern that can be searched for: the count 1, then
  // FF FF FF 7F.
  fewElements.renderElements = {0x7FFFFFFF};
  Bytes huge = buildOptionsPayload(fewElements, 23);
  const Bytes countBytes = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  auto at = std::search(huge.begin(), huge.end(), countBytes.begin(), countBytes.end());
  ASSERT_NE(at, huge.end());
  // The count becomes 0x0FFFFFFF, or 268435455 elements. At four bytes each that is about 1 GiB,
  // far more than the payload holds.
  at[0] = 0xFF;
  at[1] = 0xFF;
  at[2] = 0xFF;
  at[3] = 0x0F;
  EXPECT_FALSE(readBytes(options, huge));
  // The snapshot from the texture case still applies, because that read failed without changing
  // the options.
  EXPECT_EQ(optionBytes(options), before);
}

TEST_F(AllOptionsTest, LongPathsAreRefusedNeverCut) {
  // A character outside ASCII at full length would expose a limit that counted UTF-8 bytes instead
  // of characters.
  const std::wstring fits(kMaxOptionPathLength, L'\u00e9');
  const std::wstring tooLong(3000, L'p');

  // Reading: the longest path loads whole, a longer one refuses the payload.
  AllOptions sample = sampleOptions();
  sample.photonMapFile = fits;
  AllOptions loaded;
  ASSERT_TRUE(readBytes(loaded, buildOptionsPayload(sample, 23)));
  EXPECT_EQ(loaded.photonMapFile, fits);
  sample.photonMapFile = tooLong;
  // Taken after the good load, so the refused payload must leave the longest path in place too.
  const Bytes before = optionBytes(loaded);
  EXPECT_FALSE(readBytes(loaded, buildOptionsPayload(sample, 23)));
  EXPECT_EQ(optionBytes(loaded), before);
  EXPECT_TRUE(messageContains(L"photon map file has 3000 characters"));

  // Writing: options that hold a longer path are not stored.
  messages.clear();
  AllOptions holder;
  holder.outputFile = tooLong;
  bool ok = true;
  // The returned bytes are ignored; what counts is the flag, which must turn from true to false.
  payloadOf(holder, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(messageContains(L"output file has 3000 characters"));

  // Setting: the setter refuses and keeps the old path.
  messages.clear();
  AllOptions options;
  EXPECT_TRUE(setOptionPath(options.rawImageFile, fits, L"raw image file"));
  EXPECT_EQ(options.rawImageFile, fits);
  EXPECT_FALSE(setOptionPath(options.rawImageFile, tooLong, L"raw image file"));
  EXPECT_EQ(options.rawImageFile, fits);
  // Exactly one message: the accepted path reports nothing and the refused one reports once.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(L"at most 2047"), std::wstring::npos);
  // The shared folder is not a path buffer: any length is kept.
  options.drSharedFolder = tooLong;
  AllOptions back;
  ASSERT_TRUE(readBytes(back, optionBytes(options)));
  EXPECT_EQ(back.drSharedFolder, tooLong);
}

// An interface that the render host attaches to the options' frame data.
class MarkerInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return 0x2E00000077ull; }
  PluginBase *getPlugin() override { return nullptr; }
};

TEST_F(AllOptionsTest, ALoadedSetReplacesTexturesAndKeepsAttachedInterfaces) {
  AllOptions options;
  MarkerInterface marker;
  // The attached interface is not part of the stored data, so a load that simply replaced the
  // frame data would lose it.
  ASSERT_EQ(options.frameData.attachInterface(&marker, 0), 1);
  // The test keeps its own reference, so the old texture can still be examined after the load has
  // replaced it.
  const auto shared = std::make_shared<AColorTexture>(LmUtils::AColor(1, 0, 0, 1));
  options.reflectTexture = shared;
  ASSERT_TRUE(readBytes(options, buildOptionsPayload(sampleOptions(), 23)));
  ASSERT_TRUE(options.reflectTexture);
  EXPECT_NE(options.reflectTexture, shared);  // the loaded texture, never the old one edited in place
  EXPECT_EQ(static_cast<AColorTexture &>(*shared).color.color.r, 1.0f);
  EXPECT_EQ(options.frameData.aperture, 0.7f);
  EXPECT_EQ(options.frameData.getInterface(marker.getInterfaceID()), &marker);
  // The marker is destroyed before the options, being declared after them, so it is detached while
  // it still exists.
  EXPECT_EQ(options.frameData.detachInterface(&marker), 1);
}

TEST_F(AllOptionsTest, EnvironmentSlotsKeepEveryTextureKind) {
  int made = 0;  // a bit per kind that was stored
  for (int kind = 0; kind < TextureKind::Count; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    // A bitmap texture is stored with its file and mapping.
    std::shared_ptr<BaseTexture> texture =
        kind == TextureKind::Bitmap ? createBitmapTextureFromFile(L"C:/tex/sky.hdr") : createTexture(kind);
    ASSERT_TRUE(texture);
    bool storable = false;
    // Asks first whether this kind can be stored at all; the bytes themselves are not used.
    payloadOf(*texture, &storable);
    if (!storable) continue;  // a default that lacks a required part is stored nowhere
    made |= 1 << kind;
    AllOptions options;
    // One slot shares the texture and the other holds a clone. Both are compared by value after
    // the load, since reading makes new objects.
    options.giTexture = texture;
    options.refractTexture = texture->clone();
    AllOptions back;
    ASSERT_TRUE(readBytes(back, optionBytes(options)));
    ASSERT_TRUE(back.giTexture);
    EXPECT_TRUE(back.giTexture->isEqual(texture));
    EXPECT_TRUE(back.refractTexture && back.refractTexture->isEqual(options.refractTexture));
    EXPECT_FALSE(back.bgTexture);
  }
  // The skip above could pass over each kind and leave the test empty; these three must have gone
  // through the round trip.
  for (int kind : {TextureKind::Bitmap, TextureKind::AColor, TextureKind::Sky}) EXPECT_TRUE(made & (1 << kind)) << kind;
}

TEST_F(AllOptionsTest, DependentMapsListTheEnvironmentBitmapsInSlotOrder) {
  AllOptions options;
  std::vector<std::wstring> files = {L"already.png"};
  // The result is the length of the whole list, not the number added: 1 here with no textures set,
  // and 3 below after two bitmaps join the entry already there.
  EXPECT_EQ(options.getDependentMaps(files), 1);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"already.png"}));

  // Set before the background on purpose: the expected list has the background first, so the order
  // comes from the slots and not from the assignments.
  options.refractTexture = createBitmapTextureFromFile(L"C:/tex/refract.hdr");
  options.bgTexture = createBitmapTextureFromFile(L"C:/tex/background.png");
  // A plain colour has no file and adds nothing to the list.
  options.giTexture = std::make_shared<AColorTexture>();
  EXPECT_EQ(options.getDependentMaps(files), 3);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"already.png", L"C:/tex/background.png", L"C:/tex/refract.hdr"}));
}

}  // namespace
