// Helpers of the material, scene material table and material file tests: a
// fixture that gives every test an empty process-wide scene material table
// and collects material-file warnings, and byte builders for stored forms.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/material.h"
#include "core/materialfile.h"
#include "core/quickarchive.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "texturetest_support.h"

namespace materialtest {

using texturetest::appendF32;
using texturetest::appendU32;
using texturetest::Bytes;
using texturetest::payloadOf;
using texturetest::written;

// Empties the scene material table before and after each test (names made
// by one test never leak into the next) and records material-file warnings
// instead of printing them.
class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TavLumoCore::SceneMaterials::instance()->clear();
    TavLumoCore::setMaterialFileWarningHandler(
        [this](const std::wstring &caption, const std::wstring &text) { warnings.push_back(caption + L" | " + text); });
  }
  void TearDown() override {
    TavLumoCore::SceneMaterials::instance()->clear();
    TavLumoCore::setMaterialFileWarningHandler(nullptr);
  }
  static TavLumoCore::SceneMaterials &table() { return *TavLumoCore::SceneMaterials::instance(); }

  std::vector<std::wstring> warnings;
};

inline void appendU8(Bytes &out, uint8_t v) { out.push_back(v); }
inline void appendBytes(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
// The archive's text form: 32-bit byte count, then the UTF-8 bytes.
inline void appendWString(Bytes &out, const std::wstring &text) {
  const std::string utf8 = TavLumoCore::wideToUtf8(text);
  appendU32(out, uint32_t(utf8.size()));
  out.insert(out.end(), utf8.begin(), utf8.end());
}
inline void appendVersion(Bytes &out, uint32_t major) { appendU32(out, major << 16); }
inline void appendColor(Bytes &out, float r, float g, float b) {
  appendF32(out, r);
  appendF32(out, g);
  appendF32(out, b);
}
// A base part of version 2.0.
inline void appendBasePart(Bytes &out, const std::wstring &name, const std::wstring &id) {
  appendVersion(out, 2);
  appendWString(out, name);
  appendWString(out, id);
}

// An archive holding the bytes, read position at 0.
inline TavLumoCore::QuickArchive archiveOf(const Bytes &bytes) {
  return TavLumoCore::QuickArchive(bytes.data(), int64_t(bytes.size()));
}

// Reads `bytes` into `material`; `consumed` gets whether exactly all bytes were read.
inline bool readInto(TavLumoCore::BaseMaterial &material, const Bytes &bytes, bool *consumed = nullptr) {
  TavLumoCore::QuickArchive ar = archiveOf(bytes);
  const bool ok = material.Deserialize(ar);
  if (consumed) *consumed = ar.readPosition() == bytes.size();
  return ok;
}

// A material's stored bytes after its kind id, as a nested record stores it.
inline Bytes recordOf(const TavLumoCore::BaseMaterial &material) {
  Bytes out;
  appendU32(out, uint32_t(material.getKind()));
  appendBytes(out, payloadOf(material));
  return out;
}

}  // namespace materialtest
