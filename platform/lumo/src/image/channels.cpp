// Render channels: element sizes, the per-sample channel set and the
// callback base.
#include "lumo/channels.h"

#include <cstring>

namespace LmUtils {

// Gives the bytes per element of a channel data type. An unknown type gives 0, which beginImage
// takes as a channel that cannot be stored, so a new type needs its size here before it gets a
// plane.
int getChannelElementSize(int type) {
  switch (type) {
    case CHANNEL_TYPE_FLOAT:
    case CHANNEL_TYPE_INT:
      return 4;
    case CHANNEL_TYPE_FLOAT2:
      return 8;
    case CHANNEL_TYPE_COLOR:
    case CHANNEL_TYPE_VECTOR:
      return 12;
    default:
      return 0;
  }
}

// Slot i belongs to aliases[i] and starts at byte i * kMaxChannelElementSize of values_. A
// missing, negative or oversized element size becomes 0, which turns the slot off: the setters
// skip it, so it is never marked as stored.
void RenderChannelSet::setLayout(const std::vector<int> &aliases, const std::vector<int> &elementSizes) {
  aliases_ = aliases;
  sizes_ = elementSizes;
  sizes_.resize(aliases_.size(), 0);
  for (int &s : sizes_)
    if (s < 0 || s > kMaxChannelElementSize) s = 0;
  assignWholeLines(values_, aliases_.size() * kMaxChannelElementSize, 0);
  assignWholeLines(stored_, aliases_.size(), 0);
  clearValues();
}

void RenderChannelSet::clearValues() {
  // Only the stored_ marks are reset, not the value bytes, so readers must check stored_ first.
  // The flag spares the pass over the marks when nothing was stored since the last clear.
  if (anyStored_) {
    std::fill(stored_.begin(), stored_.end(), 0);
    anyStored_ = false;
  }
  color = alpha = background = Color();
  renderID = -1;
  normal = Vector();
  missed = 0;
}

void RenderChannelSet::setValue(int alias, const void *value) {
  if (!value) return;
  // The loop does not stop at the first match, so slots that share an alias all receive the value.
  for (size_t i = 0; i < aliases_.size(); ++i) {
    if (aliases_[i] != alias || sizes_[i] == 0) continue;
    std::memcpy(&values_[i * kMaxChannelElementSize], value, size_t(sizes_[i]));
    stored_[i] = 1;
    anyStored_ = true;
  }
  // The render ID is mirrored into its own member even when no slot has this alias.
  if (alias == RENDER_ELEMENT_RENDER_ID) std::memcpy(&renderID, value, sizeof renderID);
}

// Addresses one slot by its layout index instead of by alias, and leaves renderID as it is.
void RenderChannelSet::setValueAt(int index, const void *value) {
  if (!value || index < 0 || size_t(index) >= aliases_.size() || sizes_[size_t(index)] == 0) return;
  std::memcpy(&values_[size_t(index) * kMaxChannelElementSize], value, size_t(sizes_[size_t(index)]));
  stored_[size_t(index)] = 1;
  anyStored_ = true;
}

void RenderChannelSet::addColor(int alias, const Color &c) {
  for (size_t i = 0; i < aliases_.size(); ++i) {
    if (aliases_[i] != alias || sizes_[i] < int(sizeof(Color))) continue;
    Color v;
    // The first add after a clear starts from a fresh Color, because the slot's bytes may still
    // hold the previous value.
    if (stored_[i]) std::memcpy(&v, &values_[i * kMaxChannelElementSize], sizeof v);
    v += c;
    std::memcpy(&values_[i * kMaxChannelElementSize], &v, sizeof v);
    stored_[i] = 1;
    anyStored_ = true;
  }
}

namespace {
// An alias that is not listed counts as a colour, so a new element that carries data must be added
// here or scaleColors will multiply it.
bool isColorElement(int alias) {
  switch (alias) {
    case RENDER_ELEMENT_VELOCITY:
    case RENDER_ELEMENT_RENDER_ID:
    case RENDER_ELEMENT_MATERIAL_ID:
    case RENDER_ELEMENT_NODE_ID:
    case RENDER_ELEMENT_ZDEPTH:
    case RENDER_ELEMENT_NORMALS:
    case RENDER_ELEMENT_BUMP_NORMAL:
    case RENDER_ELEMENT_SAMPLE_RATE:
      return false;
    default:
      return true;
  }
}
}  // namespace

void RenderChannelSet::scaleColors(const Color &c) {
  for (size_t i = 0; i < aliases_.size(); ++i) {
    if (!stored_[i] || sizes_[i] < int(sizeof(Color)) || !isColorElement(aliases_[i])) continue;
    Color v;
    std::memcpy(&v, &values_[i * kMaxChannelElementSize], sizeof v);
    v *= c;
    std::memcpy(&values_[i * kMaxChannelElementSize], &v, sizeof v);
  }
}

void RenderChannelSet::notify(int what) {
  if (what == 1) missed = 1;
}

// Returns 0 and leaves valueOut untouched when the slot holds nothing. Otherwise it copies the
// slot's element size, which the caller's buffer must be able to take.
int RenderChannelSet::getValue(int index, void *valueOut) const {
  if (index < 0 || size_t(index) >= aliases_.size() || !stored_[size_t(index)] || !valueOut) return 0;
  std::memcpy(valueOut, &values_[size_t(index) * kMaxChannelElementSize], size_t(sizes_[size_t(index)]));
  return 1;
}

// Returns null only for an index out of range. A slot that is empty or too small for a Color
// yields the scratch colour, reset on each such call so that earlier writes to it do not show.
Color *RenderChannelSet::getColor(int index) {
  if (index < 0 || size_t(index) >= aliases_.size()) return nullptr;
  if (!stored_[size_t(index)] || sizes_[size_t(index)] < int(sizeof(Color))) {
    zero_ = Color();
    return &zero_;
  }
  return reinterpret_cast<Color *>(&values_[size_t(index) * kMaxChannelElementSize]);
}

AColor *RegionChannelCallback::clearAColor(AColor *out, int) {
  if (out) *out = AColor(0, 0, 0, 0);
  return out;
}

}  // namespace LmUtils
