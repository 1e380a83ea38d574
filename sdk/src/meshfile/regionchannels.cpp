/*
 * Keeps channel buffers in a linked list keyed by channel id: a look-up that finds none asks the
 * factory for a new one, and clear() deletes the whole list.
 */
#include "sdk/meshfile/regionchannels.h"

namespace LmUtils {

namespace {
// Bytes per pixel by channel data type.
constexpr int kPixelElementSizes[6] = {0, 4, 12, 8, 4, 12};
}  // namespace

int pixelElementSize(int dataType) {
  return dataType >= 0 && dataType < 6 ? kPixelElementSizes[dataType] : 0;
}

RegionChannelBuffer *RegionChannelList::findOrCreate(int channelId) {
  RegionChannelBuffer *last = nullptr;
  for (RegionChannelBuffer *b = first; b; b = b->next) {
    if (b->getChannelId() == channelId) return b;
    last = b;
  }
  if (!factory) return nullptr;
  RegionChannelBuffer *b = factory->newChannelBuffer();
  if (!b) return nullptr;
  b->next = nullptr;
  b->init(channelId);
  // The search left last at the tail, so new buffers join at the end and the list keeps creation
  // order.
  if (last)
    last->next = b;
  else
    first = b;
  return b;
}

void RegionChannelList::clear() {
  RegionChannelBuffer *b = first;
  while (b) {
    RegionChannelBuffer *next = b->next;
    delete b;
    b = next;
  }
  first = nullptr;
}

}  // namespace LmUtils
