// The pinhole cameras of the real-time engine and the irradiance-map viewer:
// the camera frame (eye, right U, up V, forward W), the horizontal field of
// view and the image size, one ray at a time through an optional lens
// (generateRay) and, for PacketPinholeCamera, whole packets of primary rays
// with their differentials (generatePacket). The order of the virtual
// operations is fixed; the cameras have no virtual destructor.
#pragma once
#include <cstdint>
#include <cstring>

#include "lumo/types.h"

namespace LmUtils {

// Ray differentials of a packet: twelve arrays of 64 floats, in the order
// dP/dx x, y, z; dP/dy x, y, z; dD/dx x, y, z; dD/dy x, y, z.
struct PacketDifferentials {
  float v[12][64];
};

class Camera {
 public:
  // One ray through image position (x, y) with the lens sample (u, v) in
  // [0, 1): origin and direction out, the twelve differentials when `diffs`
  // is not null. Answers 1.
  virtual int generateRay(double x, double y, float u, float v, Vector &origin, Vector &direction,
                          float *diffs) = 0;
  // The image position of a point (0, 0 behind the camera).
  virtual void projectToScreen(const Vector &point, float &x, float &y) = 0;
  virtual void reserved(void *) {}
  // Sets the frame from an eye, a target and an up direction.
  virtual void setView(const Vector &eye, const Vector &target, const Vector &up);
  // Copies the four vectors unchanged.
  virtual void setFrame(const Vector &eye, const Vector &fwd, const Vector &upDir, const Vector &rightDir);
  virtual void setAux(uint32_t a, uint32_t b, uint32_t c) {
    aux[0] = a, aux[1] = b, aux[2] = c;
  }
  // Distance of a point along the viewing direction.
  virtual float depth(const Vector &point) { return dot(point - eye, forward); }
  virtual Vector *project(Vector *out, const Vector &in) {
    *out = in;
    return out;
  }

  // The clipping of the camera models lives in the three aux words: the
  // flag, then the near and far distances as float bits.
  void setClipping(int on, float nearDist, float farDist) {
    setAux(uint32_t(on), floatBits(nearDist), floatBits(farDist));
  }
  int clipping() const { return aux[0] != 0; }
  float clipNear() const { return bitsFloat(aux[1]); }
  float clipFar() const { return bitsFloat(aux[2]); }

  // The lens sample's radial exponent from a depth-of-field centre bias: a
  // lens point lies at sqrt(u^p) of the aperture for the radial sample u,
  // with p = 1 / (bias + 1) for a positive bias (points pushed towards the
  // rim) and 1 - bias otherwise (0: uniform over the disc; a negative bias
  // gathers them towards the centre).
  static float centerBiasExponent(float bias) { return bias > 0.0f ? 1.0f / (bias + 1.0f) : 1.0f - bias; }
  void setCenterBias(float bias) { radialExponent = centerBiasExponent(bias); }

  // The camera set-up for an image: size, field of view, no lens, then the
  // view.
  void setup(int width, int height, float fovRadians, const Vector &eyePos, const Vector &target,
             const Vector &upDir);

  Vector eye{0, 0, 0};
  Vector right{1, 0, 0};
  Vector up{0, 0, 1};
  Vector forward{0, 1, 0};
  uint32_t aux[3] = {0, 0, 0};
  float fov = 0.7853982f;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  float imageWidth = 320.0f, imageHeight = 400.0f;
  float aperture = 0.0f;
  float focusDistance = 1.0f;
  float radialExponent = 1.0f;
  int32_t bladesOn = 0;
  int32_t bladeCount = 6;
  float bladeRotation = 0.0f;
  float anisotropy = 0.0f;

 protected:
  Camera() = default;
  ~Camera() = default;

 private:
  static uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }
  static float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }
};

class PinholeCamera : public Camera {
 public:
  int generateRay(double x, double y, float u, float v, Vector &origin, Vector &direction, float *diffs) override;
  void projectToScreen(const Vector &point, float &x, float &y) override;
  Vector *project(Vector *out, const Vector &in) override;
  // 0 for a point not in front of the camera; else the screen position and
  // weight 1, answering 1.
  virtual int projectChecked(const Vector &point, float *xy, float &weight);
};

class PacketPinholeCamera : public PinholeCamera {
 public:
  // The packet's rays for image positions xs, ys (packet.count of them, at
  // most 64) and their differentials. Answers 1. The packet is the engine's
  // ray packet (rtengine/raypacket.h) or any structure-of-arrays packet with
  // its ray count `count` and the float arrays orgX, orgY, orgZ, dirX, dirY,
  // dirZ of at least 64 entries.
  template <class Packet>
  int generatePacket(Packet &packet, const float *xs, const float *ys, PacketDifferentials &diffs) const {
    return generateRays(packet.count, xs, ys, packet.orgX, packet.orgY, packet.orgZ, packet.dirX, packet.dirY,
                        packet.dirZ, diffs);
  }
  // The same into separate arrays: `count` rays (clamped to 0..64).
  int generateRays(int count, const float *xs, const float *ys, float *orgX, float *orgY, float *orgZ,
                   float *dirX, float *dirY, float *dirZ, PacketDifferentials &diffs) const;
};

}  // namespace LmUtils
