// The photon context of the lights' photon tests: its own stream of random
// numbers from a seed.
#pragma once
#include <cstdint>

#include "lumo/light.h"

namespace lighttest {

class Photons : public LmUtils::PhotonContext {
 public:
  explicit Photons(uint64_t seed = 1) : state(seed) {}
  float getRandom() override {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return float(state >> 40) / float(1ull << 24);
  }
  uint64_t state;
};

}  // namespace lighttest
