// The plug-in types the exports create, by type name: the one table of them.
// The export code names a type only through this table
// (newPlugin(PluginType::LightOmni)), so the table is every type an export
// can ask the loaded libraries for, and the tests hold it against the
// libraries that are built. A new export adds its type here.
#pragma once

// X(name) for every exported type, by family.
#define LUMO_EXPORTED_PLUGIN_TYPES(X)                   \
  /* render settings, the render view and the camera */ \
  X(FilterSinc)                                         \
  X(FilterCatmullRom)                                   \
  X(FilterLanczos)                                      \
  X(FilterTriangle)                                     \
  X(FilterBox)                                          \
  X(FilterArea)                                         \
  X(SettingsRegionsGenerator)                           \
  X(SettingsDefaultDisplacement)                        \
  X(SettingsPluginLookup)                               \
  X(RenderView)                                         \
  X(CameraPhysical)                                     \
  /* geometry, nodes and volumes */                     \
  X(GeomStaticMesh)                                     \
  X(GeomStaticSmoothedMesh)                             \
  X(GeomDisplacedMesh)                                  \
  X(GeomInfinitePlane)                                  \
  X(GeomMeshFile)                                       \
  X(Node)                                               \
  X(VolumeFog)                                          \
  X(VolumeMulti)                                        \
  /* lights */                                          \
  X(MayaLightDirect)                                    \
  X(LightOmni)                                          \
  X(LightSpot)                                          \
  X(LightRectangle)                                     \
  X(SunLight)                                           \
  X(LightIES)                                           \
  X(LightSphere)                                        \
  /* BRDF layers */                                     \
  X(BRDFDiffuse)                                        \
  X(BRDFBlinn)                                          \
  X(BRDFPhong)                                          \
  X(BRDFMirror)                                         \
  X(BRDFLight)                                          \
  X(BRDFSSS)                                            \
  X(BRDFGlass)                                          \
  X(BRDFGlassGlossy)                                    \
  /* materials */                                       \
  X(MtlLayeredBRDF)                                     \
  X(MtlMulti)                                           \
  X(Mtl2Sided)                                          \
  X(MtlQel2Sided)                                       \
  X(MtlBump)                                            \
  X(MtlOverrideEnvironment)                             \
  X(MtlObjectExclusion)                                 \
  X(MtlAngleBlend)                                      \
  X(MtlAlphaContribution)                               \
  X(MtlToon)                                            \
  /* textures and their parts */                        \
  X(TexUVW)                                             \
  X(TexChecker)                                         \
  X(TexAColor)                                          \
  X(TexGrid)                                            \
  X(TexCloth)                                           \
  X(TexBulge)                                           \
  X(TexInvert)                                          \
  X(TexBlend)                                           \
  X(TexRamp)                                            \
  X(TexFresnel)                                         \
  X(TexNoise)                                           \
  X(TexSky)                                             \
  X(TexBitmap)                                          \
  X(TexAColorOp)                                        \
  X(BitmapBuffer)                                       \
  X(UVWGenChannel)                                      \
  X(UVWGenPlanarWorld)                                  \
  X(UVWGenObject)                                       \
  X(UVWGenEnvironment)

namespace TavLumoCore {

// PluginType::LightOmni is "LightOmni".
namespace PluginType {
#define LUMO_PLUGIN_TYPE_NAME(name) inline constexpr char name[] = #name;
LUMO_EXPORTED_PLUGIN_TYPES(LUMO_PLUGIN_TYPE_NAME)
#undef LUMO_PLUGIN_TYPE_NAME
}  // namespace PluginType

// Every name of the table, in its order.
inline constexpr const char *kExportedPluginTypes[] = {
#define LUMO_PLUGIN_TYPE_ENTRY(name) PluginType::name,
    LUMO_EXPORTED_PLUGIN_TYPES(LUMO_PLUGIN_TYPE_ENTRY)
#undef LUMO_PLUGIN_TYPE_ENTRY
};

}  // namespace TavLumoCore
