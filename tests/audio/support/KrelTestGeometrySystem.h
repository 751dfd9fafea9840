// A stand-in for what the geometry manager reads of its system: a channel
// count, the first listener's and the ambient reverb's positions, the init
// flags, and counters of the geometry time stamp. Positions and flags are
// set before the occlusion thread starts or while no request is queued.
#ifndef KREL_TEST_GEOMETRY_SYSTEM_H
#define KREL_TEST_GEOMETRY_SYSTEM_H

#include "audio/src/krel_geometrymgr.h"

#include <atomic>
#include <cstdint>

namespace Krel {

class TestGeometrySystem : public GeometrySystem {
 public:
  int getGeometryChannelCount() override { return channels; }
  void getGeometryListenerPosition(float positionOut[3]) override {
    for (int i = 0; i < 3; ++i) positionOut[i] = listener[i];
  }
  void getGeometryReverbPosition(float positionOut[3]) override {
    for (int i = 0; i < 3; ++i) positionOut[i] = reverb[i];
  }
  uint32_t getGeometryInitFlags() override { return initFlags; }
  void stampGeometryIn() override { ++stampsIn; }
  void stampGeometryOut() override { ++stampsOut; }
  SystemI *getGeometryOwner() override { return nullptr; }

  int channels = 8;
  float listener[3] = {0.0f, 0.0f, 0.0f};
  float reverb[3] = {0.0f, 0.0f, 0.0f};
  uint32_t initFlags = 0;
  std::atomic<int> stampsIn{0};
  std::atomic<int> stampsOut{0};
};

}  // namespace Krel

#endif
