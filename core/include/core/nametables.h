// Display names and renderer keywords of the scene model's enumerations. The
// editors fill their choices from these tables (in table order), and the
// export writes an environment mapping name as the renderer parameter
// "mapping_type". The tables are fixed for the life of the process.
#pragma once
#include <string>

namespace TavLumoCore {

// Texture kinds 0 to 12 (the kinds of BaseTexture): "Bitmap", "Fresnel",
// "UVW", "Noise", "Checker", "AColor", "Grid", "Cloth", "Bulge", "Invert",
// "Blend", "Ramp", "Sky".
constexpr int kTextureTypeNameCount = 13;
extern const wchar_t *const kTextureTypeNames[kTextureTypeNameCount];
// The name of a texture kind; the empty text for a kind outside 0 to 12.
std::wstring textureTypeName(int kind);

// Filter kinds of a bitmap buffer: "No filter", "Mip-map", "Summed-area".
constexpr int kBitmapFilterNameCount = 3;
extern const wchar_t *const kBitmapFilterNames[kBitmapFilterNameCount];

// Mapping kinds of the environment UVW generator, which are also the values
// of the renderer parameter "mapping_type": "angular", "cubic", "spherical",
// "mirror_ball".
constexpr int kEnvironmentMappingNameCount = 4;
extern const wchar_t *const kEnvironmentMappingNames[kEnvironmentMappingNameCount];

// Light kinds 0 to 8 (the kinds of BaseLight), the last one "Invalid Light".
constexpr int kLightTypeNameCount = 9;
extern const wchar_t *const kLightTypeNames[kLightTypeNameCount];

// The lights' intensity units: "Scalar", "Lumens", "lm/m/m/sr", "Watts",
// "w/m/m/sr".
constexpr int kLightUnitNameCount = 5;
extern const wchar_t *const kLightUnitNames[kLightUnitNameCount];

// The lights' decay kinds: "Linear", "Inverse", "Inverse Square".
constexpr int kLightDecayNameCount = 3;
extern const wchar_t *const kLightDecayNames[kLightDecayNameCount];

// Checked lookups of the tables above: the empty text for an index outside
// the table, so a stored value out of range never reads past it.
std::wstring bitmapFilterName(int kind);
std::wstring environmentMappingName(int kind);
std::wstring lightTypeName(int kind);
std::wstring lightUnitName(int units);
std::wstring lightDecayName(int decay);

// The name and id of the process-wide default sun, the sun a sky texture
// takes when no other sun is chosen.
extern const wchar_t *const kDefaultSunName;  // "Default"
extern const wchar_t *const kDefaultSunId;    // "{D3BE9766-E4AA-418b-81A9-23414A2BA98D}"

}  // namespace TavLumoCore
