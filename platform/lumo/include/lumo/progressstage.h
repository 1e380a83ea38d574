// The stages of a render whose progress the progress callback's counters
// show (ProgressCallback::setStage); each begins with reset and a new total.
#pragma once

namespace LmUtils {

enum ProgressStage {
  kStageNone = 0,
  kStageLightCache = 1,  // the light cache's passes
  kStageImage = 2,       // the image's buckets
};

}  // namespace LmUtils
