// The translation of the options' parameter block and frame data into the
// renderer's settings records.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/alloptions.h"
#include "core/paramgroups.h"

using namespace TavLumoCore;

namespace {

// The check runs both ways: the groups are walked to collect which record and name carry each
// word, then the word table is walked to see that the collected set matches it. Names must be
// unique within a record, while the same name may occur in different records.
TEST(RendererParamGroups, EveryCarriedWordAppearsOnceInItsRecord) {
  AllOptions options;
  const auto groups = makeRendererParamGroups(options);

  std::map<int, std::pair<std::string, std::string>> seen;
  std::set<std::string> records;
  for (const auto &group : groups) {
    EXPECT_TRUE(records.insert(group.record).second) << "record " << group.record << " twice";
    std::set<std::string> names;
    int lastWord = -1;
    for (const auto &value : group.values) {
      EXPECT_TRUE(names.insert(value.name).second) << group.record << "." << value.name << " twice";
      // A negative word marks a value that has no place in the parameter block, such as the
      // camera's fov. Such values still need unique names but take no part in the word order or
      // the lookup below.
      if (value.word < 0) continue;
      EXPECT_GT(value.word, lastWord) << group.record << " out of word order";
      lastWord = value.word;
      seen[value.word] = {group.record, value.name};
    }
  }
  for (const auto &info : kParamWords) {
    const bool carried = info.record && !info.secondCopy;
    // The expected count is 0 for words without a record and for second copies, so sending one of
    // those fails too. The assertion stops the test, since the lookups below would insert an empty
    // pair for an absent word.
    ASSERT_EQ(seen.count(info.word), carried ? 1u : 0u) << "word " << info.word;
    if (carried) {
      EXPECT_EQ(seen[info.word].first, info.record);
      EXPECT_EQ(seen[info.word].second, info.parameter);
    }
  }
  EXPECT_EQ(groups.front().record, "SettingsImageSampler");
  EXPECT_EQ(groups.back().record, "SettingsOutput");
  EXPECT_EQ(findRendererParamGroup(groups, "SettingsNothing"), nullptr);
}

TEST(RendererParamGroups, ValuesFollowTheOptions) {
  AllOptions options;
  options.params.gi.primary_multiplier = 0.75f;
  // The two copies get different values, 9 and 3, so the check further down can tell which one was
  // sent.
  options.params.motionBlur.subdivs = 9;
  options.params.motionBlur.subdivs2 = 3;
  options.params.irradianceMap.auto_save_file.set("C:/maps/\u00e9t\u00e9.lmmap");
  options.frameData.fov = 0.9f;
  options.frameData.targetDistance = 321.0f;
  options.frameData.pixelAspect = 1.5f;
  options.frameData.brightMult = 2.5f;
  options.frameData.autoFit = 0;
  const auto groups = makeRendererParamGroups(options);

  // Returns a reference, so a failed lookup answers with a static default value that outlives the
  // call. The failure is recorded with ADD_FAILURE because the ASSERT macros cannot be used in a
  // function that returns a value.
  const auto value = [&](const char *record, const char *name) -> const RendererParamValue & {
    const RendererParamGroup *group = findRendererParamGroup(groups, record);
    static const RendererParamValue missing;
    if (!group) ADD_FAILURE() << record;
    const RendererParamValue *v = group ? group->find(name) : nullptr;
    if (!v) ADD_FAILURE() << record << "." << name;
    return v ? *v : missing;
  };
  EXPECT_EQ(value("SettingsImageSampler", "type").intValue, 2);  // the options' own default
  EXPECT_EQ(value("SettingsGI", "primary_multiplier").type, ParamWordType::Float);
  EXPECT_EQ(value("SettingsGI", "primary_multiplier").floatValue, 0.75f);
  EXPECT_EQ(value("SettingsMotionBlur", "subdivs").intValue, 9);  // the first copy is sent
  EXPECT_EQ(value("SettingsMotionBlur", "subdivs").word, 27);
  const auto &autoSave = value("SettingsIrradianceMap", "auto_save_file");
  EXPECT_EQ(autoSave.type, ParamWordType::Text);
  EXPECT_FALSE(autoSave.isNull);
  EXPECT_EQ(autoSave.text, "C:/maps/\u00e9t\u00e9.lmmap");
  EXPECT_TRUE(value("SettingsIrradianceMap", "file").isNull);
  // Nothing above sets this field, so the value is the options' default.
  EXPECT_EQ(value("SettingsCaustics", "search_distance").floatValue, 20.0f);
  EXPECT_EQ(value("SettingsCamera", "fov").floatValue, 0.9f);
  EXPECT_EQ(value("SettingsCamera", "fov").word, -1);
  EXPECT_EQ(value("SettingsCamera", "auto_fit").intValue, 0);
  EXPECT_EQ(value("SettingsCamera", "height").floatValue, 400.0f);
  EXPECT_EQ(value("SettingsCameraDof", "focal_dist").floatValue, 321.0f);
  EXPECT_EQ(value("SettingsCameraDof", "aperture").floatValue, 0.1f);
  EXPECT_EQ(value("SettingsColorMapping", "bright_mult").floatValue, 2.5f);
  EXPECT_EQ(value("SettingsColorMapping", "dark_mult").floatValue, 1.0f);
  EXPECT_EQ(value("SettingsOutput", "img_pixelAspect").floatValue, 1.5f);
  EXPECT_EQ(value("SettingsEXR", "compression").intValue, 0);
  // Words that no settings parameter carries are not sent (the filter switch, "Show Samples").
  const RendererParamGroup *sampler = findRendererParamGroup(groups, "SettingsImageSampler");
  ASSERT_NE(sampler, nullptr);
  for (const auto &v : sampler->values) EXPECT_NE(v.word, 10);
}

}  // namespace
