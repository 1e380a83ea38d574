/*
 * Passes another texture's colour and bounds through unchanged, with opaque white in place of an
 * unset texmap.
 */
#include "texmaxtypes.h"

namespace LmUtils {

TexOutput::TexOutput(LumoPluginDesc *desc) : CommonTexture(desc, 0) {
  if (paramList_) paramList_->setParamCache("texmap", &texmap);
}

void TexOutput::addParams(LumoParameterListDesc &d) {
  addCommonParams(d);
  d.addParamTexture("texmap", kParamSingle, "The texture");
}

void TexOutput::evalColor(AColor &result, LumoContext &rc, bool &valid) {
  // Without a texmap, valid keeps whatever the caller put in it.
  if (!texmap) {
    result = AColor(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  valid = true;
  result = texmap->getTexColor(rc);
}

// Without a texmap the texture is white, so both bounds are.
void TexOutput::evalColorRange(AColor &lower, AColor &upper) {
  lower = upper = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  if (texmap) texmap->getTexColorBounds(&lower, &upper);
}

}  // namespace LmUtils
