// Helpers of the render option tests: a fixture that collects the options
// messages, the table of every stored AllOptions field with a sample value
// that differs from its default, and a builder of stored payloads of any
// major written line by line from that table's sample values.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/quickarchive.h"
#include "core/textutils.h"
#include "texturetest_support.h"

namespace optionstest {

using texturetest::appendF32;
using texturetest::appendU32;
using texturetest::Bytes;
using texturetest::payloadOf;
using texturetest::written;

// Collects the options messages instead of printing them.
class OptionsTest : public ::testing::Test {
 protected:
  // The handler captures this fixture. A derived fixture that overrides SetUp or TearDown has to
  // call these versions too, as OptionFileTest does.
  void SetUp() override {
    TavLumoCore::setOptionsMessageHandler([this](const std::wstring &text) { messages.push_back(text); });
  }
  // Takes the lambda back before the fixture is destroyed; left installed, a later message would
  // be pushed into a vector that no longer exists.
  void TearDown() override { TavLumoCore::setOptionsMessageHandler(nullptr); }

  // Looks for the part anywhere inside a message, so tests need not repeat the full wording or the
  // path in it.
  bool messageContains(const std::wstring &part) const {
    for (const auto &m : messages) {
      if (m.find(part) != std::wstring::npos) return true;
    }
    return false;
  }

  // In order of arrival. Only the tests clear it, so one that counts messages clears it before the
  // step it checks.
  std::vector<std::wstring> messages;
};

inline TavLumoCore::QuickArchive archiveOf(const Bytes &bytes) {
  return TavLumoCore::QuickArchive(bytes.data(), int64_t(bytes.size()));
}

// The two arguments must be different vectors, since a vector may not insert a range of its own
// elements.
inline void appendBytes(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
// The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
inline void appendI32(Bytes &out, int32_t v) { appendU32(out, uint32_t(v)); }
// Twelve bytes in the order r, g, b, with no alpha.
inline void appendColor(Bytes &out, const LmUtils::Color &c) {
  appendF32(out, c.r);
  appendF32(out, c.g);
  appendF32(out, c.b);
}
// The length prefix counts UTF-8 bytes, not characters, and no terminator follows. A word of five
// letters, two of them outside ASCII with two bytes each, gets the prefix 7; an empty text is just
// the prefix 0.
inline void appendWString(Bytes &out, const std::wstring &text) {
  const std::string utf8 = TavLumoCore::wideToUtf8(text);
  appendU32(out, uint32_t(utf8.size()));
  out.insert(out.end(), utf8.begin(), utf8.end());
}
// A texture slot: presence byte, then kind id and payload.
inline void appendSlot(Bytes &out, const std::shared_ptr<TavLumoCore::BaseTexture> &texture) {
  // Presence takes a single byte, unlike the option flags, which are four-byte integers. An empty
  // slot ends right here.
  out.push_back(texture ? 1 : 0);
  if (!texture) return;
  // The kind comes before the payload because a reader must know the kind before it can interpret
  // the bytes that follow.
  appendI32(out, texture->getKind());
  appendBytes(out, payloadOf(*texture));
}

// Two empty slots agree. An empty a against a filled b is false without any call; with a filled a,
// the answer is left to isEqual, even when b is empty.
inline bool sameTexture(const std::shared_ptr<TavLumoCore::BaseTexture> &a,
                        const std::shared_ptr<TavLumoCore::BaseTexture> &b) {
  return (!a && !b) || (a && a->isEqual(b));
}

// One stored field: the first major that stores it, how to give it the
// sample value and whether two option sets agree on it.
struct FieldCase {
  // Used to label a failure when tests loop over the table.
  const char *name;
  // 0 means the field is stored in every major; other values match the at() conditions in
  // buildOptionsPayload.
  uint32_t since;
  // Changes only its own field, so samples can be applied one at a time or all together.
  std::function<void(TavLumoCore::AllOptions &)> setSample;
  std::function<bool(const TavLumoCore::AllOptions &, const TavLumoCore::AllOptions &)> same;
};

// A field compared with ==, given its sample value.
template <class T, class V>
FieldCase valueField(const char *name, uint32_t since, T TavLumoCore::AllOptions::*member, V sample) {
  // Converting to the member's own type here lets the table pass plain literals, for example wide
  // text for a std::wstring. The lambda keeps a copy, so nothing refers to the argument after the
  // call.
  const T value = T(sample);
  return {
      name, since, [member, value](TavLumoCore::AllOptions &o) { o.*member = value; },
      [member](const TavLumoCore::AllOptions &a, const TavLumoCore::AllOptions &b) { return a.*member == b.*member; }};
}

// An environment slot, given a constant colour texture as its sample.
inline FieldCase textureField(const char *name, uint32_t since,
                              std::shared_ptr<TavLumoCore::BaseTexture> TavLumoCore::AllOptions::*member, float r,
                              float g, float b) {
  return {name, since,
          [member, r, g, b](TavLumoCore::AllOptions &o) {
            // Creates a new texture on each call, so two sample sets hold different objects and
            // can agree only through isEqual, not through a shared pointer.
            o.*member = std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(r, g, b, 1.0f));
          },
          [member](const TavLumoCore::AllOptions &x, const TavLumoCore::AllOptions &y) {
            return sameTexture(x.*member, y.*member);
          }};
}

// A nested record, compared by its stored bytes.
template <class T>
FieldCase recordField(const char *name, uint32_t since, T TavLumoCore::AllOptions::*member,
                      std::function<void(T &)> change) {
  // The change is applied in place and leaves the record's other members as they were. Comparing
  // payloads spares the record an operator==, but members that are not stored do not count.
  return {name, since, [member, change](TavLumoCore::AllOptions &o) { change(o.*member); },
          [member](const TavLumoCore::AllOptions &a, const TavLumoCore::AllOptions &b) {
            return payloadOf(a.*member) == payloadOf(b.*member);
          }};
}

// Every stored field of AllOptions, in stored order (72 fields after the
// version word).
inline const std::vector<FieldCase> &allOptionFields() {
  // Built once on the first call and shared from then on. A new stored field needs an entry here
  // at its stored position and a matching line in buildOptionsPayload. The multipliers run from
  // 2.0 to 9.0 without repeating, so two of them swapped in storage are noticed.
  static const std::vector<FieldCase> fields = {
      recordField<TavLumoCore::OrvaneParams>("params", 0, &TavLumoCore::AllOptions::params,
                                             [](TavLumoCore::OrvaneParams &p) {
                                               p.gi.on = 1;
                                               p.imageSampler.fixed_subdivs = 7;
                                             }),
      recordField<TavLumoCore::OrvaneFrameData>("frameData", 0, &TavLumoCore::AllOptions::frameData,
                                                [](TavLumoCore::OrvaneFrameData &f) { f.aperture = 0.7f; }),
      recordField<TavLumoCore::OrvaneLmFBStampInfo>("stampInfo", 0, &TavLumoCore::AllOptions::stampInfo,
                                                    [](TavLumoCore::OrvaneLmFBStampInfo &s) {
                                                      s.setText("stamp %rendertime");
                                                      s.enabled = 1;
                                                    }),
      recordField<TavLumoCore::PhysicalCamera>("physicalCamera", 5, &TavLumoCore::AllOptions::physicalCamera,
                                               [](TavLumoCore::PhysicalCamera &c) {
                                                 c.f_number = 4.0f;
                                                 c.type = 2;
                                               }),
      textureField("bgTexture", 0, &TavLumoCore::AllOptions::bgTexture, 0.1f, 0.2f, 0.3f),
      textureField("giTexture", 0, &TavLumoCore::AllOptions::giTexture, 0.4f, 0.5f, 0.6f),
      valueField("bgColor", 0, &TavLumoCore::AllOptions::bgColor, LmUtils::Color(0.11f, 0.12f, 0.13f)),
      valueField("giColor", 0, &TavLumoCore::AllOptions::giColor, LmUtils::Color(0.21f, 0.22f, 0.23f)),
      valueField("giEnvOverride", 0, &TavLumoCore::AllOptions::giEnvOverride, 1),
      valueField("bgEnvOverride", 0, &TavLumoCore::AllOptions::bgEnvOverride, 1),
      valueField("aaFilterType", 0, &TavLumoCore::AllOptions::aaFilterType, 2),
      valueField("outputHeight", 0, &TavLumoCore::AllOptions::outputHeight, 480),
      valueField("outputWidth", 0, &TavLumoCore::AllOptions::outputWidth, 640),
      valueField("overrideFov", 0, &TavLumoCore::AllOptions::overrideFov, 1),
      valueField("overrideViewportSize", 0, &TavLumoCore::AllOptions::overrideViewportSize, 1),
      valueField("lockImageAspect", 0, &TavLumoCore::AllOptions::lockImageAspect, 1),
      valueField("lockPixelAspect", 0, &TavLumoCore::AllOptions::lockPixelAspect, 1),
      valueField("renderToRawImage", 0, &TavLumoCore::AllOptions::renderToRawImage, 1),
      valueField("saveOutputFile", 0, &TavLumoCore::AllOptions::saveOutputFile, 1),
      valueField("focalDistFromView", 2, &TavLumoCore::AllOptions::focalDistFromView, 0),
      valueField("showProgressWindow", 3, &TavLumoCore::AllOptions::showProgressWindow, 0),
      valueField("physCamOn", 5, &TavLumoCore::AllOptions::physCamOn, 1),
      valueField("overrideFocalLength", 6, &TavLumoCore::AllOptions::overrideFocalLength, 1),
      valueField("fovDegrees", 0, &TavLumoCore::AllOptions::fovDegrees, 60.0f),
      valueField("giEnvMultiplier", 0, &TavLumoCore::AllOptions::giEnvMultiplier, 2.0f),
      valueField("bgEnvMultiplier", 0, &TavLumoCore::AllOptions::bgEnvMultiplier, 3.0f),
      valueField("giTexMultiplier", 0, &TavLumoCore::AllOptions::giTexMultiplier, 4.0f),
      valueField("bgTexMultiplier", 0, &TavLumoCore::AllOptions::bgTexMultiplier, 5.0f),
      valueField("aaFilterSize", 0, &TavLumoCore::AllOptions::aaFilterSize, 2.5f),
      valueField("pixelAspect", 0, &TavLumoCore::AllOptions::pixelAspect, 1.25f),
      valueField("imageAspect", 0, &TavLumoCore::AllOptions::imageAspect, 1.5f),
      valueField("zDepthBlack", 4, &TavLumoCore::AllOptions::zDepthBlack, 5.0f),
      valueField("zDepthWhite", 4, &TavLumoCore::AllOptions::zDepthWhite, 50.0f),
      valueField("zDepthClamp", 4, &TavLumoCore::AllOptions::zDepthClamp, 0),
      valueField("renderElements", 0, &TavLumoCore::AllOptions::renderElements, std::vector<int32_t>{101, 117, -1}),
      valueField("outputFile", 0, &TavLumoCore::AllOptions::outputFile, L"C:\\out\\image.png"),
      valueField("rawImageFile", 0, &TavLumoCore::AllOptions::rawImageFile, L"C:\\out\\raw.lmimg"),
      valueField("irradianceMapFile", 0, &TavLumoCore::AllOptions::irradianceMapFile,
                 L"D:\\Karten\\gr\u00f6\u00dfe.lmmap"),
      valueField("irradianceMapAutoSaveFile", 0, &TavLumoCore::AllOptions::irradianceMapAutoSaveFile,
                 L"D:\\maps\\auto.lmmap"),
      valueField("lightCacheFile", 0, &TavLumoCore::AllOptions::lightCacheFile, L"D:\\maps\\lc.lmlc"),
      valueField("lightCacheAutoSaveFile", 0, &TavLumoCore::AllOptions::lightCacheAutoSaveFile,
                 L"D:\\maps\\lc-auto.lmlc"),
      valueField("photonMapFile", 0, &TavLumoCore::AllOptions::photonMapFile, L"D:\\maps\\pm.lmpm"),
      valueField("photonMapAutoSaveFile", 0, &TavLumoCore::AllOptions::photonMapAutoSaveFile,
                 L"D:\\maps\\pm-auto.lmpm"),
      valueField("causticsMapFile", 0, &TavLumoCore::AllOptions::causticsMapFile,
                 L"D:\\maps\\caustics \u65e5\u672c.lmpm"),
      valueField("causticsMapAutoSaveFile", 0, &TavLumoCore::AllOptions::causticsMapAutoSaveFile,
                 L"D:\\maps\\caustics-auto.lmpm"),
      valueField("overrideMtlColor", 1, &TavLumoCore::AllOptions::overrideMtlColor, LmUtils::Color(0.9f, 0.8f, 0.7f)),
      valueField("batchRender", 1, &TavLumoCore::AllOptions::batchRender, 0),
      valueField("correctRgb", 7, &TavLumoCore::AllOptions::correctRgb, 1),
      valueField("correctLdr", 7, &TavLumoCore::AllOptions::correctLdr, 1),
      valueField("animationOn", 8, &TavLumoCore::AllOptions::animationOn, 1),
      valueField("frameRateKind", 8, &TavLumoCore::AllOptions::frameRateKind, 2),
      valueField("framesPerSecond", 8, &TavLumoCore::AllOptions::framesPerSecond, 24.0f),
      valueField("reflectColor", 9, &TavLumoCore::AllOptions::reflectColor, LmUtils::Color(0.31f, 0.32f, 0.33f)),
      valueField("refractColor", 9, &TavLumoCore::AllOptions::refractColor, LmUtils::Color(0.41f, 0.42f, 0.43f)),
      valueField("reflectEnvMultiplier", 9, &TavLumoCore::AllOptions::reflectEnvMultiplier, 6.0f),
      valueField("refractEnvMultiplier", 9, &TavLumoCore::AllOptions::refractEnvMultiplier, 7.0f),
      valueField("reflectTexMultiplier", 9, &TavLumoCore::AllOptions::reflectTexMultiplier, 8.0f),
      valueField("refractTexMultiplier", 9, &TavLumoCore::AllOptions::refractTexMultiplier, 9.0f),
      valueField("reflectEnvOverride", 9, &TavLumoCore::AllOptions::reflectEnvOverride, 1),
      valueField("refractEnvOverride", 9, &TavLumoCore::AllOptions::refractEnvOverride, 1),
      textureField("reflectTexture", 9, &TavLumoCore::AllOptions::reflectTexture, 0.7f, 0.8f, 0.9f),
      textureField("refractTexture", 9, &TavLumoCore::AllOptions::refractTexture, 0.25f, 0.5f, 0.75f),
      valueField("drEnabled", 16, &TavLumoCore::AllOptions::drEnabled, 1),
      valueField("physCamFocalLength", 17, &TavLumoCore::AllOptions::physCamFocalLength, 35.0f),
      valueField("physCamFilmWidth", 17, &TavLumoCore::AllOptions::physCamFilmWidth, 24.0f),
      valueField("inputGamma", 18, &TavLumoCore::AllOptions::inputGamma, 1.8f),
      valueField("lockGamma", 19, &TavLumoCore::AllOptions::lockGamma, 0),
      valueField("drAssetCollection", 20, &TavLumoCore::AllOptions::drAssetCollection, 0),
      valueField("drAssetMode", 20, &TavLumoCore::AllOptions::drAssetMode, 1),
      valueField("drSharedFolder", 20, &TavLumoCore::AllOptions::drSharedFolder, L"\\\\server\\share\\assets"),
      valueField("reserved22", 22, &TavLumoCore::AllOptions::reserved22, 7),
      valueField("specifyFilmWidth", 23, &TavLumoCore::AllOptions::specifyFilmWidth, 1),
  };
  return fields;
}

// Options with every field of the table at its sample value.
inline TavLumoCore::AllOptions sampleOptions() {
  // Starts from the defaults, so anything outside the table keeps its default value.
  TavLumoCore::AllOptions o;
  for (const auto &field : allOptionFields()) field.setSample(o);
  return o;
}

// A stored payload of `major` holding the sample's values, written line by
// line in stored order: lines that the major lacks are left out.
inline Bytes buildOptionsPayload(const TavLumoCore::AllOptions &s, uint32_t major, uint32_t minor = 1) {
  Bytes out;
  // Major 12 passes at(9) but not at(16), so its payload ends after the refraction texture slot.
  const auto at = [major](uint32_t since) { return major >= since; };
  // Major in the upper half, minor in the lower: 12.1 becomes 0x000C0001.
  appendU32(out, (major << 16) | minor);
  // The nested records are written by their own payloadOf, which is not told the major. Only the
  // lines of AllOptions itself vary with it.
  appendBytes(out, payloadOf(s.params));
  appendBytes(out, payloadOf(s.frameData));
  appendBytes(out, payloadOf(s.stampInfo));
  // Newer fields are not simply added at the end. Below major 5 the background slot follows the
  // stamp directly, and a reader that misjudged this would misread everything after it.
  if (at(5)) appendBytes(out, payloadOf(s.physicalCamera));
  // Slots vary in length, so from here on fields have no fixed offset and can only be found by
  // reading in order.
  appendSlot(out, s.bgTexture);
  appendSlot(out, s.giTexture);
  appendColor(out, s.bgColor);
  appendColor(out, s.giColor);
  // Eleven integers whose order is the stored order: height comes before width, and the GI
  // override before the background one. The braced list needs elements of one type, so a float
  // member cannot join it.
  for (int32_t v :
       {s.giEnvOverride, s.bgEnvOverride, s.aaFilterType, s.outputHeight, s.outputWidth, s.overrideFov,
        s.overrideViewportSize, s.lockImageAspect, s.lockPixelAspect, s.renderToRawImage, s.saveOutputFile}) {
    appendI32(out, v);
  }
  // Four separate conditions, because these words arrived in different majors: major 4 stores two
  // of them, major 5 three, and major 6 or later all four.
  if (at(2)) appendI32(out, s.focalDistFromView);
  if (at(3)) appendI32(out, s.showProgressWindow);
  if (at(5)) appendI32(out, s.physCamOn);
  if (at(6)) appendI32(out, s.overrideFocalLength);
  for (float v : {s.fovDegrees, s.giEnvMultiplier, s.bgEnvMultiplier, s.giTexMultiplier, s.bgTexMultiplier,
                  s.aaFilterSize, s.pixelAspect, s.imageAspect}) {
    appendF32(out, v);
  }
  // The clamp flag is an integer among floats, so it cannot go through the float loop above.
  if (at(4)) {
    appendF32(out, s.zDepthBlack);
    appendF32(out, s.zDepthWhite);
    appendI32(out, s.zDepthClamp);
  }
  // The count precedes the ids. The sample's three ids take 4 + 12 = 16 bytes; an empty list
  // stores only the count 0.
  appendU32(out, uint32_t(s.renderElements.size()));
  for (int32_t id : s.renderElements) appendI32(out, id);
  // Each path is directly followed by its auto-save path where it has one. Pointers avoid copying
  // ten strings into the list.
  for (const std::wstring *path : {&s.outputFile, &s.rawImageFile, &s.irradianceMapFile, &s.irradianceMapAutoSaveFile,
                                   &s.lightCacheFile, &s.lightCacheAutoSaveFile, &s.photonMapFile,
                                   &s.photonMapAutoSaveFile, &s.causticsMapFile, &s.causticsMapAutoSaveFile}) {
    appendWString(out, *path);
  }
  // This group belongs to major 1 yet stands after words of majors 2 to 6. Position in the payload
  // is therefore not given by the major; keep the lines where they are.
  if (at(1)) {
    appendColor(out, s.overrideMtlColor);
    appendI32(out, s.batchRender);
  }
  if (at(7)) {
    appendI32(out, s.correctRgb);
    appendI32(out, s.correctLdr);
  }
  if (at(8)) {
    appendI32(out, s.animationOn);
    appendI32(out, s.frameRateKind);
    appendF32(out, s.framesPerSecond);
  }
  // Colours, multipliers and overrides take 24 + 16 + 8 = 48 bytes, and the two slots of varying
  // length come last. Within each pair reflection precedes refraction, and both environment
  // multipliers precede the texture ones.
  if (at(9)) {
    appendColor(out, s.reflectColor);
    appendColor(out, s.refractColor);
    for (float v : {s.reflectEnvMultiplier, s.refractEnvMultiplier, s.reflectTexMultiplier, s.refractTexMultiplier}) {
      appendF32(out, v);
    }
    appendI32(out, s.reflectEnvOverride);
    appendI32(out, s.refractEnvOverride);
    appendSlot(out, s.reflectTexture);
    appendSlot(out, s.refractTexture);
  }
  // No line starts between majors 10 and 15, so payloads of majors 9 to 15 differ only in the
  // version word.
  if (at(16)) appendI32(out, s.drEnabled);
  if (at(17)) {
    appendF32(out, s.physCamFocalLength);
    appendF32(out, s.physCamFilmWidth);
  }
  if (at(18)) appendF32(out, s.inputGamma);
  if (at(19)) appendI32(out, s.lockGamma);
  // Two integers and then a length-prefixed text, so this group varies in size. Major 21 adds no
  // line and has the same layout as 20.
  if (at(20)) {
    appendI32(out, s.drAssetCollection);
    appendI32(out, s.drAssetMode);
    appendWString(out, s.drSharedFolder);
  }
  if (at(22)) appendI32(out, s.reserved22);
  // The last four bytes of a major 23 payload. The test of a file cut short removes exactly these,
  // so a field added after this one changes what that test cuts.
  if (at(23)) appendI32(out, s.specifyFilmWidth);
  return out;
}

// The stored bytes of a set of options.
inline Bytes optionBytes(const TavLumoCore::AllOptions &o) {
  // Starts as false, so the check passes only if payloadOf reports success. It uses EXPECT_TRUE
  // because the ASSERT macros return without a value and cannot stand in a function that returns
  // Bytes; after a failure the bytes are still returned.
  bool ok = false;
  Bytes bytes = payloadOf(o, &ok);
  EXPECT_TRUE(ok);
  return bytes;
}

}  // namespace optionstest
