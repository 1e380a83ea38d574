// Pixel sizes of render-channel data types, and the per-region list of
// channel buffers that creates a buffer the first time its id is asked for.
#pragma once

namespace LmUtils {

// Bytes one pixel of a render channel occupies, by the channel's data type:
// 0 none, 1 one float (z-depth), 2 a colour of three floats, 3 two floats,
// 4 one integer (render id), 5 a vector of three floats. 0 for any other type.
int pixelElementSize(int dataType);

// A channel buffer of one image region.
class RegionChannelBuffer {
 public:
  RegionChannelBuffer *next = nullptr;  // the list's link

  virtual int getChannelId() const = 0;
  virtual void init(int channelId) = 0;
  virtual ~RegionChannelBuffer() = default;
};

// Creates the (uninitialised) buffers of a region channel list.
class RegionChannelFactory {
 public:
  virtual RegionChannelBuffer *newChannelBuffer() = 0;

 protected:
  ~RegionChannelFactory() = default;
};

// The channel buffers that have been asked for in one region, in the order
// they were created. The list owns the buffers it created.
class RegionChannelList {
 public:
  explicit RegionChannelList(RegionChannelFactory *factory = nullptr) : factory(factory) {}
  ~RegionChannelList() { clear(); }
  RegionChannelList(const RegionChannelList &) = delete;
  RegionChannelList &operator=(const RegionChannelList &) = delete;

  // The buffer with the id; without one, a new buffer from the factory
  // (appended at the tail), or null when there is no factory or it made none.
  RegionChannelBuffer *findOrCreate(int channelId);
  // Deletes every buffer.
  void clear();

  RegionChannelFactory *factory;
  RegionChannelBuffer *first = nullptr;
};

}  // namespace LmUtils
