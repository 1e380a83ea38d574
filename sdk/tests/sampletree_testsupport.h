// Helpers of the sample-tree tests: samples, random clouds and store walks.
#pragma once
#include <cmath>
#include <random>
#include <vector>

#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/samplestore.h"

namespace TreeTest {

using LmUtils::IrradianceSample;
using LmUtils::SampleStore;
using LmUtils::SequencePoolBase;

// Fields not set here keep what value-initialisation gives them. The normal is stored as passed,
// and dirCode is not derived from it, so a test that needs the code must encode it as fillCloud
// does.
inline IrradianceSample makeSample(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1, int level = 0) {
  IrradianceSample s{};
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.normal[0] = nx;
  s.normal[1] = ny;
  s.normal[2] = nz;
  s.level = level;
  s.range = 1.0f;
  s.minDist = 1e18f;
  return s;
}

inline std::vector<IrradianceSample *> storeSamples(SampleStore &store) {
  std::vector<IrradianceSample *> all;
  SequencePoolBase::Cursor c = store.samples().start();
  while (IrradianceSample *s = store.samples().next(c)) all.push_back(s);
  return all;
}

// A random cloud, some samples on shared positions, random normals and levels.
inline void fillCloud(SampleStore &store, std::mt19937 &rng, int n) {
  std::uniform_real_distribution<float> pos(-10, 10), unit(-1, 1);
  std::uniform_int_distribution<int> level(0, 3);
  for (int i = 0; i < n; ++i) {
    float nx = unit(rng), ny = unit(rng), nz = unit(rng);
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The 0.2 factor squeezes z from -10..10 to -2..2, so the cloud is a flat slab.
    IrradianceSample s = makeSample(pos(rng), pos(rng), pos(rng) * 0.2f, nx / len, ny / len, nz / len, level(rng));
    LmUtils::encodeDirection(s.normal[0], s.normal[1], s.normal[2], s.dirCode);
    store.append(s);
    // Runs at i = 0, 50, 100 and so on, so n = 120 appends 123 samples. The twin shares normal,
    // level and direction code as well as position.
    if (i % 50 == 0) store.append(s);  // a coincident twin
  }
}

}  // namespace TreeTest
