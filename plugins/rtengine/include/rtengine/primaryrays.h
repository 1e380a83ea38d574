// Primary rays of a work block: each sample index of the block is mapped to
// a pixel through the image's pixel order (spp consecutive samples per
// pixel, one walk over the image per pass) and to a jittered position in
// that pixel through the engine's sample sequence; the camera turns the
// positions of up to 64 samples into one packet of rays, whose shading
// contexts and per-ray arrays are then made ready for tracing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtengine/pixelorder.h"
#include "rtengine/raypacket.h"
#include "rtengine/rtray.h"
#include "sdk/pinholecamera.h"
#include "sdk/workblock.h"

namespace LmUtils {

class LumoRenderer;

// The image's part in primary rays, as the image stage calls it (the
// engine's image buffer answers it).
class PrimaryRaySource {
 public:
  // Fills one record, one x and one y per sample of the block.
  virtual void generateSamplePositions(RTSampleRecord *samples, float *xs, float *ys,
                                       const PacketImageTaskParams &header) = 0;
  // The rays of `count` samples (from `samples`, `xs`, `ys`) into the packet:
  // its count goes up by `count`. With `cameraFromBlock` set the camera is
  // first set up with the view of the block header.
  virtual void initPrimaryRays(RayPacket64 &packet, int count, RTSampleRecord *samples, const float *xs,
                               const float *ys, LumoRenderer *renderer, int threadIndex,
                               const PacketImageTaskParams &header, int cameraFromBlock) = 0;

 protected:
  PrimaryRaySource() = default;
  ~PrimaryRaySource() = default;
};

// The primary rays of one image: its size, its pixel order and its camera
// (not owned). Reading only, so every render thread may use it at once,
// except that a camera set-up from the block header writes the camera.
class PrimaryRayGenerator final : public PrimaryRaySource {
 public:
  // The image and its pixel order (width x height entries, as makePixelOrder
  // gives it). False with a message for a size below 1 or an order of
  // another length; the generator then keeps its previous image.
  bool setImage(int width, int height, std::vector<PixelPoint> order, std::string *error);
  // The camera of the rays and the field of view (radians) of a camera
  // set-up from a block header.
  void setCamera(PacketPinholeCamera *cam, float fovRadians) {
    camera = cam;
    fov = fovRadians;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PixelPoint> &pixelOrder() const { return order_; }

  // Samples whose index is s go to pixel pixelOrder[(s / spp) mod (w x h)]
  // with sample number spp x pass + (s mod spp); a samplesPerPass below 1 is
  // taken as 1. Nothing is written before setImage succeeded.
  void generateSamplePositions(RTSampleRecord *samples, float *xs, float *ys,
                               const PacketImageTaskParams &header) override;
  // The rays go to the slots after the packet's current count, and at most
  // 64 - packet.count are made; nothing without a camera.
  void initPrimaryRays(RayPacket64 &packet, int count, RTSampleRecord *samples, const float *xs, const float *ys,
                       LumoRenderer *renderer, int threadIndex, const PacketImageTaskParams &header,
                       int cameraFromBlock) override;

  PacketPinholeCamera *camera = nullptr;
  float fov = 0.7853982f;

 private:
  int width_ = 0, height_ = 0;
  std::vector<PixelPoint> order_;
  std::vector<uint32_t> keys_;  // pixelHash of each pixel of the order, made with it
};

// The per-ray arrays of the packet's first `count` rays after ray
// generation: weight 1, flags 0x18001, far end 1e18, no hit, no light
// colour, no skipped face, reciprocal directions and direction signs.
void preparePacketRays(RayPacket64 &packet, int count);

}  // namespace LmUtils
