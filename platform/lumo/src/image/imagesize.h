// The image size of a frame as the render driver takes it: the frame data's
// size, else the output options' size, else 640 x 480.
#pragma once
#include "lumo/framedata.h"
#include "lumo/sequencedata.h"

namespace LmUtils {

inline void frameImageSize(LumoSequenceData *sequenceData, const LumoFrameData &frameData, int &width,
                           int &height) {
  int w = 0, h = 0;
  auto *oo = static_cast<SequenceDataOutputOptions *>(sequenceData->getInterface(EXT_SDATA_OUTPUT_OPTIONS));
  if (oo) {
    w = oo->width;
    h = oo->height;
  }
  if (w <= 0) w = 640;
  if (h <= 0) h = 480;
  width = frameData.getImageWidth(w);
  height = frameData.getImageHeight(h);
}

}  // namespace LmUtils
