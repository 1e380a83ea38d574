// Interface ids and plug-in type ids.
//
// An interface id is an unsigned 64-bit number; most ids have a zero high
// word, a few carry a non-zero one. Two ids are equal only when both 32-bit
// halves are equal. Each interface also has a name, a static text that
// begins with "EXT_".
#pragma once
#include <cstdint>

typedef uint64_t InterfaceID;
typedef uint64_t PluginID;

// True when both 32-bit halves of the two ids are equal.
inline constexpr bool sameInterfaceID(InterfaceID a, InterfaceID b) {
  return uint32_t(a) == uint32_t(b) && uint32_t(a >> 32) == uint32_t(b >> 32);
}

// Ids of the interfaces offered by the system's own objects.
constexpr InterfaceID EXT_LUMO_PLUGIN = 0x000000007776FFFFull;
constexpr InterfaceID EXT_TEXTURE = 0x0000000077780002ull;
// The UVW-generator interface shares its id with the texture interface; the
// id alone does not tell them apart.
constexpr InterfaceID EXT_UVWGEN = 0x0000000077780002ull;
constexpr InterfaceID EXT_TEXTURE_FLOAT = 0x000000007782F8E5ull;
constexpr InterfaceID EXT_TEXTURE_INT = 0x000000007782F8EAull;
constexpr InterfaceID EXT_SETTABLE_PARAM = 0x00000000BABADED3ull;
constexpr InterfaceID EXT_INTERPOLATING = 0x0000BABADED00001ull;
constexpr InterfaceID EXT_IMAGE_WRITER_INTERFACE = 0x000000007783B786ull;
constexpr InterfaceID EXT_EXRSETTINGS = 0x0000000077A0B501ull;
constexpr InterfaceID EXT_IMAGE_WRITER_FILENAME_FORMAT = 0x0000000077A1F105ull;
constexpr InterfaceID EXT_PNGSETTINGS = 0x0000000077A2174Dull;
constexpr InterfaceID EXT_JPEGSETTINGS = 0x0000000077A21751ull;
constexpr InterfaceID EXT_TIFFSETTINGS = 0x0000000077AFD612ull;
constexpr InterfaceID EXT_PIXEL_BUFFER_INTERFACE = 0x000000007783B785ull;
constexpr InterfaceID EXT_SDATA_OUTPUT_OPTIONS = 0x000000007782AC55ull;
constexpr InterfaceID EXT_SDATA_OUTPUT_CHANNELS = 0x000000007783DEF9ull;
constexpr InterfaceID EXT_SDATA_UNITSINFO = 0x0000000077A104B1ull;
constexpr InterfaceID EXT_ENVIRONMENT_OVERRIDABLE = 0x0000000077A17594ull;
constexpr InterfaceID EXT_OBJECT_EXCLUSION_HOST = 0x0000002EBB500CABull;
constexpr InterfaceID EXT_PLUGIN_LOOKUP_HOST = 0x0000002EBB5FEC0Full;
constexpr InterfaceID EXT_ORV_SEQUENCE_ENV = 0x0000002EBABAAA1Eull;
// The render-settings and render-view interfaces of settings and render-view
// plug-ins (they have no name text).
constexpr InterfaceID EXT_RENDER_SETTINGS = 0x0000000077770010ull;
constexpr InterfaceID EXT_RENDER_VIEW = 0x0000000077770004ull;

// One row of the table of known interface ids and their names.
struct InterfaceIDName {
  InterfaceID id;
  const char *name;
};

// The table of the interfaces offered by the system's own objects, and its
// number of rows.
extern const InterfaceIDName kInterfaceIDTable[];
extern const int kInterfaceIDTableSize;

// The name of a known interface id (both halves compared), or null. For the
// id shared by textures and UVW generators the answer is "EXT_TEXTURE".
const char *findInterfaceName(InterfaceID id);
