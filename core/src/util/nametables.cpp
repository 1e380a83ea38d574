/*
 * Fixed tables of display names, and functions that turn an integer into the name at that
 * position. Each function hands its own table to one shared template, which takes the bound from
 * the array type, so a table and its limit cannot drift apart. The order of the entries is part of
 * the contract, since callers pass plain numbers.
 */
#include "core/nametables.h"

namespace TavLumoCore {

const wchar_t *const kTextureTypeNames[kTextureTypeNameCount] = {
    L"Bitmap", L"Fresnel", L"UVW",    L"Noise", L"Checker", L"AColor", L"Grid",
    L"Cloth",  L"Bulge",   L"Invert", L"Blend", L"Ramp",    L"Sky",
};

const wchar_t *const kBitmapFilterNames[kBitmapFilterNameCount] = {L"No filter", L"Mip-map", L"Summed-area"};

const wchar_t *const kEnvironmentMappingNames[kEnvironmentMappingNameCount] = {
    L"angular", L"cubic", L"spherical", L"mirror_ball"};

// Position 8 is an entry in its own right, "Invalid Light"; a number outside the table gives empty
// text instead.
const wchar_t *const kLightTypeNames[kLightTypeNameCount] = {
    L"Infinite Direct Light", L"Positional Direct Light", L"Omni Light", L"Rectangle Light", L"Spot Light",
    L"Sun Light",             L"IES Light",               L"Sphere Light", L"Invalid Light",
};

const wchar_t *const kLightUnitNames[kLightUnitNameCount] = {L"Scalar", L"Lumens", L"lm/m/m/sr", L"Watts",
                                                             L"w/m/m/sr"};

const wchar_t *const kLightDecayNames[kLightDecayNameCount] = {L"Linear", L"Inverse", L"Inverse Square"};

const wchar_t *const kDefaultSunName = L"Default";
const wchar_t *const kDefaultSunId = L"{D3BE9766-E4AA-418b-81A9-23414A2BA98D}";

namespace {

template <int N>
std::wstring lookup(const wchar_t *const (&table)[N], int index) {
  // Index 2 of the decay table gives "Inverse Square", index -1 an empty string. A list shorter
  // than its declared count would leave null entries, from which no std::wstring may be built.
  return (index >= 0 && index < N) ? std::wstring(table[index]) : std::wstring();
}

}  // namespace

std::wstring textureTypeName(int kind) { return lookup(kTextureTypeNames, kind); }
std::wstring bitmapFilterName(int kind) { return lookup(kBitmapFilterNames, kind); }
std::wstring environmentMappingName(int kind) { return lookup(kEnvironmentMappingNames, kind); }
std::wstring lightTypeName(int kind) { return lookup(kLightTypeNames, kind); }
std::wstring lightUnitName(int units) { return lookup(kLightUnitNames, units); }
std::wstring lightDecayName(int decay) { return lookup(kLightDecayNames, decay); }

}  // namespace TavLumoCore
