// The renderer's own settings records as the render options keep them:
// OrvaneParams (the parameter block), OrvaneFrameData (the values of one
// frame) and OrvaneLmFBStampInfo (the frame buffer's caption stamp). Each is
// the renderer core's record with the option-group base in front, so the
// render bridge hands the core record itself to the renderer, and each
// stores itself in a QuickArchive.
//
// Stored forms (little-endian, no padding):
// - OrvaneParams 5.0: the stored words of the block in word order (the table
//   kParamWords of core/paramgroups.h says which are stored and since which
//   major); integer words as 32-bit integers, float words as 32-bit floats,
//   the eight file-name texts as a 32-bit byte count and UTF-8 bytes (a null
//   text is stored empty). Majors 1 to 4 are read too.
// - OrvaneFrameData 1.0: frame time, interval start and end (doubles), the
//   current frame, the two camera transforms (matrix by columns, then the
//   offset), the seventeen words from the field of view to the orthographic
//   move-back flag, the six camera vectors, then the eighteen words from the
//   float form of the region to the bright multiplier.
// - OrvaneLmFBStampInfo 2.0: enabled, position, colour (32-bit integers),
//   the text (byte count and UTF-8), then the font as a byte block of count
//   60. Major 1 stored the font as 60 bytes without a count.
//
// Every Deserialize resets first, checks the version word and fails (false)
// on a version it does not read or on data that ends before the payload does.
#pragma once
#include <cstdint>
#include <string>

#include "core/optionsbase.h"
#include "lumo/framebuffer.h"
#include "lumo/framedata.h"
#include "lumo/sequenceparams.h"

namespace TavLumoCore {

// The renderer parameter block (188 words; see core/paramgroups.h for each
// word's settings parameter, default and storage).
class OrvaneParams : public OrvaneOptionsBase, public LmUtils::LumoParams {
 public:
  static constexpr uint32_t kVersionMajor = 5;

  OrvaneParams() = default;
  OrvaneParams(const OrvaneParams &) = default;
  OrvaneParams &operator=(const OrvaneParams &) = default;

  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // Every word to its default and every text to null. The four core words
  // that have no default (29, 31, 32 and 33) keep their values.
  void reset() override;
};

// The per-frame data: camera values, depth of field, image size and region,
// pixel aspect and the colour-mapping multipliers. It is also a PluginBase
// (through the core record), so interfaces can be attached to it; a copy
// starts without attached interfaces.
class OrvaneFrameData : public OrvaneOptionsBase, public LmUtils::LumoFrameData {
 public:
  static constexpr uint32_t kVersionMajor = 1;

  // The option defaults (reset()), which differ from the core record's own.
  OrvaneFrameData();
  OrvaneFrameData(const OrvaneFrameData &) = default;
  OrvaneFrameData &operator=(const OrvaneFrameData &) = default;

  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // Times 0 to 1, both camera transforms all zero (the core counts a zero
  // matrix as the identity), field of view 0, focal distance 200, aperture
  // 0.1, cylinder height 400, auto fit on, fish-eye distance 2 and curve 1,
  // pixel aspect 1, frame words 3, 0, 0, both colour-mapping multipliers 1,
  // everything else 0.
  void reset() override;
};

// The caption stamp of the frame buffer. `text` always points at a copy the
// record owns (or is null): assign texts with setText, and copy a core
// record in with assignRecord, never by setting the pointer.
class OrvaneLmFBStampInfo : public OrvaneOptionsBase, public LmUtils::LumoLmFBStampInfo {
 public:
  static constexpr uint32_t kVersionMajor = 2;
  // The default stamp; the frame buffer expands the keywords.
  static constexpr const char *kDefaultText = "Lumo Core %lumocore | Render Time %rendertime |";
  // Size of the stored font block.
  static constexpr uint32_t kFontBlockSize = 60;

  OrvaneLmFBStampInfo();
  OrvaneLmFBStampInfo(const OrvaneLmFBStampInfo &other);
  OrvaneLmFBStampInfo &operator=(const OrvaneLmFBStampInfo &other);

  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // Integers 0, font block zeros, the default text.
  void reset() override;

  // Replaces the text with a copy of the UTF-8 text (null: no text).
  void setText(const char *utf8);
  // Takes every value of a core record, its text copied.
  void assignRecord(const LmUtils::LumoLmFBStampInfo &record);

 private:
  std::string ownedText_;
};

// The 60 bytes of the font block in its stored order (five 32-bit integers,
// eight bytes, the 32-byte face name), and back.
void fontToBytes(const LmUtils::LumoLmFBFont &font, uint8_t out[OrvaneLmFBStampInfo::kFontBlockSize]);
void fontFromBytes(const uint8_t in[OrvaneLmFBStampInfo::kFontBlockSize], LmUtils::LumoLmFBFont &font);

}  // namespace TavLumoCore
