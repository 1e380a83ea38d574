// lumo_TexMax: the host-style texture set. The types are registered in
// this order, each put at the head of the library's list, so the library
// hands them out newest first ("TexBezierCurve" first).
#include "materials/plugindesc.h"
#include "texmaxtypes.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<TexGradRamp> gGradRampDesc(gDescs, 200806241ull, "TexGradRamp", EXT_TEXTURE, TexGradRamp::addParams);
TypeDesc<TexSplat> gSplatDesc(gDescs, 2007103001ull, "TexSplat", EXT_TEXTURE, TexSplat::addParams);
TypeDesc<TexStucco> gStuccoDesc(gDescs, 2007110101ull, "TexStucco", EXT_TEXTURE, TexStucco::addParams);
TypeDesc<TexSmoke> gSmokeDesc(gDescs, 2007110102ull, "TexSmoke", EXT_TEXTURE, TexSmoke::addParams);
TypeDesc<TexSpeckle> gSpeckleDesc(gDescs, 2007110103ull, "TexSpeckle", EXT_TEXTURE, TexSpeckle::addParams);
TypeDesc<TexMarbleMax> gMarbleDesc(gDescs, 2008190601ull, "TexMarbleMax", EXT_TEXTURE, TexMarbleMax::addParams);
TypeDesc<TexNoiseMax> gNoiseDesc(gDescs, 2007110104ull, "TexNoiseMax", EXT_TEXTURE, TexNoiseMax::addParams);
TypeDesc<TexFalloffMax> gFalloffDesc(gDescs, 2007110201ull, "TexFalloff", EXT_TEXTURE, TexFalloffMax::addParams);
TypeDesc<TexGradient> gGradientDesc(gDescs, 2007110202ull, "TexGradient", EXT_TEXTURE, TexGradient::addParams);
// The generator and the material answer only the plug-in interface.
TypeDesc<MtlObjBBox> gObjBBoxMtlDesc(gDescs, 2007110301ull, "MtlObjBBox", EXT_LUMO_PLUGIN, MtlObjBBox::addParams);
TypeDesc<UVWGenObjectBBox> gObjBBoxUVWDesc(gDescs, 2007110302ull, "UVWGenObjectBBox", EXT_LUMO_PLUGIN,
                                           UVWGenObjectBBox::addParams);
TypeDesc<TexOutput> gOutputDesc(gDescs, 2007110401ull, "TexOutput", EXT_TEXTURE, TexOutput::addParams);
TypeDesc<TexBezierCurve> gBezierDesc(gDescs, 2008040290ull, "TexBezierCurve", EXT_TEXTURE_FLOAT,
                                     TexBezierCurve::addParams);
LibDesc gLib("MaxTex", "3dsMax-specific shaders", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
