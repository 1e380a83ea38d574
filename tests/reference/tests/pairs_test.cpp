// The GI cases of the reference suite's rooms (cases.json): every room and
// every engine pair of the options window has a case that holds its regions
// to the pair's allowance against the reference of the bounces the pair
// gives, with the host's own noise below 1 % in every region where the pair
// is brute force or the light cache alone (a wider noise leaves a region
// held to 1 % plus several per cent). Secondary engine "none" gives the
// first bounce alone behind brute force, the irradiance map and the light
// cache, so those pairs are held against the rooms' one-bounce references
// (`*_gi1.exr`), every other pair against the 30-bounce ones (`*_gi.exr`).
// The light cache as primary engine gives the same image with any secondary
// engine but none, and the photon map with any or none (their cases'
// secondary engine is any of those).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

enum { kNone = 0, kPhotonMap = 1, kBruteForce = 2, kLightCache = 3 };
// The irradiance map is primary engine 0; as secondary engine 0 is none.
const int kIrradianceMap = 0;

struct GICase {
  std::string name, document, reference;
  int primary = -1, secondary = -1;
  double region = 0, worstNoise = 0;
  bool disabled = false;
};

int Engine(const std::vector<std::string> &host, const std::string &method) {
  int engine = -1;
  for (const std::string &line : host)
    if (line.rfind("ScriptCall " + method + " ", 0) == 0) engine = std::stoi(line.substr(line.rfind(' ') + 1));
  return engine;
}

std::vector<GICase> RoomCases() {
  std::ifstream in(std::string(REFERENCE_DIR) + "/cases.json");
  const nlohmann::json table = nlohmann::json::parse(in);
  std::vector<GICase> cases;
  for (const auto &c : table.at("cases")) {
    GICase k;
    k.name = c.at("name").get<std::string>();
    k.document = c.at("document").get<std::string>();
    k.reference = c.at("reference").get<std::string>();
    const auto host = c.at("host").get<std::vector<std::string>>();
    k.primary = Engine(host, "SetPrimaryEngine");
    k.secondary = Engine(host, "SetSecondaryEngine");
    k.region = c.value("region", 0.0);
    for (double n : c.value("region_noise", std::vector<double>())) k.worstNoise = std::max(k.worstNoise, n);
    k.disabled = c.contains("disabled");
    if (k.primary >= 0) cases.push_back(k);
  }
  return cases;
}

// The same image whatever the secondary engine behind the photon map as
// primary engine, and behind the light cache whatever the secondary engine
// but none (which stops its prepass paths after their first bounce).
bool SamePair(const GICase &k, int primary, int secondary) {
  if (k.primary != primary) return false;
  if (primary == kPhotonMap) return true;
  if (primary == kLightCache) return (k.secondary == kNone) == (secondary == kNone);
  return k.secondary == secondary;
}

// The reference a pair is held against: the first bounce alone for
// secondary none (but behind the photon map), every bounce otherwise.
std::string Reference(const std::string &room, int primary, int secondary) {
  return room + (secondary == kNone && primary != kPhotonMap ? "_gi1.exr" : "_gi.exr");
}

}  // namespace

TEST(ReferencePairs, EveryRoomAndEnginePairIsHeldInItsRegions) {
  const std::vector<GICase> cases = RoomCases();
  const int pairs[][2] = {{kBruteForce, kBruteForce},     {kBruteForce, kLightCache},       {kLightCache, kLightCache},
                          {kIrradianceMap, kBruteForce},  {kIrradianceMap, kLightCache},    {kIrradianceMap, kPhotonMap},
                          {kBruteForce, kPhotonMap},      {kPhotonMap, kBruteForce},        {kBruteForce, kNone},
                          {kIrradianceMap, kNone},        {kLightCache, kNone}};
  for (const std::string room : {"room_spot30", "room_spot89", "room_rectangle"}) {
    for (const auto &pair : pairs) {
      const bool photons = pair[0] == kPhotonMap || pair[1] == kPhotonMap;
      // The irradiance map's and the photon map's noise is their own
      // interpolation and blotches, which their cases' allowance names.
      const bool engineNoise = photons || pair[0] == kIrradianceMap;
      const bool held = std::any_of(cases.begin(), cases.end(), [&](const GICase &k) {
        return k.document == room + ".json" && !k.disabled && SamePair(k, pair[0], pair[1]) &&
               k.reference == Reference(room, pair[0], pair[1]) && k.region > 0 &&
               k.region <= (photons ? 0.03 : 0.01) && (engineNoise || k.worstNoise < 0.01);
      });
      EXPECT_TRUE(held) << room << ": primary engine " << pair[0] << ", secondary " << pair[1];
    }
  }
  // In every room the photon map within 1 % as well, at settings a case
  // names (the room's light carrying a record with more photons).
  for (const std::string room : {"room_spot30", "room_spot89", "room_rectangle"})
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const GICase &k) {
      return k.primary == kPhotonMap && !k.disabled && k.region > 0 && k.region <= 0.01 &&
             k.document.rfind(room, 0) == 0;
    })) << room << ": the photon map within 1 %";
}
