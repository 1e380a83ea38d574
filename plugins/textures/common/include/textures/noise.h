// The gradient noise that the textures of one render share, and the
// deterministic random generator of texture placement.
//
// The noise tables are built from a private 15-bit generator seeded with 3,
// so every library that builds them builds the same ones. The first texture
// of a render that needs the noise attaches a NoiseInterface to the
// renderer; the others find it there and take a reference (CommonTexture).
#pragma once
#include <cstdint>

#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

// The interface id under which the shared noise hangs on the renderer.
constexpr InterfaceID EXT_COMMON_TEXTURE_NOISE = 0x0000000077A213C9ull;

// The noise parameter record: thirteen 32-bit words. `noise` reads only the
// frequency; octave sums built on it read the other named words.
struct NoiseParams {
  float amplitudeDivisor = 1.0f;
  float gain = 1.0f;        // amplitude ratio from one octave to the next
  float lacunarity = 2.0f;  // frequency ratio from one octave to the next
  float frequency = 1.0f;   // noise multiplies its coordinates by it
  float word4 = 1.0f;
  int octaves = 3;
  int sumMode = 1;
  float word7 = 1.0f;
  float word8 = 1.0f;
  float word9 = 1.0f;
  int absolute = 0;
  float word11 = 0.5f;
  float word12 = 0.0f;
};
static_assert(sizeof(NoiseParams) == 52, "the noise record is thirteen words");

// 3D gradient noise on a 256-periodic lattice.
class PerlinNoise {
 public:
  PerlinNoise();
  virtual ~PerlinNoise() = default;
  // The noise at (x, y, z) scaled by the record's frequency, about -1 .. 1;
  // 0 at every lattice point. Reads only the tables.
  float noise(const NoiseParams &params, double x, double y, double z) const;

  const Vector &gradient(int i) const { return gradients_[i & 255]; }
  int permutation(int i) const { return permutation_[i & 255]; }

 private:
  Vector gradients_[256];
  int permutation_[256];
};

// The shared noise of a render: a free-standing interface (no plug-in)
// holding the tables and a reference count. renderBegin and renderEnd of all
// plug-ins run on one thread, so the count needs no lock.
class NoiseInterface : public PluginInterface, public PerlinNoise {
 public:
  InterfaceID getInterfaceID() override { return EXT_COMMON_TEXTURE_NOISE; }
  PluginBase *getPlugin() override { return nullptr; }
  const char *getInterfaceName() override { return "EXT_COMMON_TEXTURE_NOISE"; }
  // Deletes the object (in the library that made it).
  virtual void destroy() { delete this; }

  int refCount = 0;
};

class LumoRenderer;

// Takes a reference on the render's shared noise: the one attached to the
// renderer when there is one, else a new one attached as not owned (also
// made, unattached, without a renderer).
NoiseInterface *acquireSharedNoise(LumoRenderer *renderer);
// Gives a reference back (null is ignored): the last one detaches the noise
// from the renderer and deletes it. `noise` becomes null.
void releaseSharedNoise(LumoRenderer *renderer, NoiseInterface *&noise);

// The placement jitter's generator: a 48-bit state stepped by a linear
// congruence perturbed with a sine, so the same seed gives the same draws
// everywhere.
class SinPerturbedRandom {
 public:
  explicit SinPerturbedRandom(uint64_t seedValue = 0) { seed(seedValue); }
  // Sets the state and performs one step whose result is not used.
  void seed(uint64_t s);
  // A value in [0, 1).
  double draw();
  uint64_t state() const { return state_; }

 private:
  void step();
  uint64_t state_ = 0;
};
// The same generator under the name the wood texture's ring table uses.
using SineRandom48 = SinPerturbedRandom;

}  // namespace LmUtils
