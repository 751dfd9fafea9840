// What the profile server reads of a system, over a test graph: fixed CPU
// figures (or a failure to report), the graph's sound-card unit, the graph.
// One test thread.
#ifndef KREL_TEST_PROFILE_SYSTEM_H
#define KREL_TEST_PROFILE_SYSTEM_H

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_profile.h"

namespace Krel {

class TestProfileSystem : public ProfileSystem {
 public:
  explicit TestProfileSystem(DSPSystem *graph) : mGraph(graph) {}

  KREL_RESULT getCPUUsage(float *dspOut, float *streamOut, float *geometryOut, float *updateOut,
                          float *totalOut) override {
    ++cpuQueries;
    if (cpuResult != KREL_OK) return cpuResult;
    if (dspOut) *dspOut = dsp;
    if (streamOut) *streamOut = stream;
    if (geometryOut) *geometryOut = geometry;
    if (updateOut) *updateOut = update;
    if (totalOut) *totalOut = dsp + stream + geometry + update;
    return KREL_OK;
  }
  KREL_RESULT getSoundCardUnit(DSPI **unitOut) override {
    if (!unitOut) return KREL_ERR_INVALID_PARAM;
    *unitOut = mGraph ? mGraph->soundCard : nullptr;
    return *unitOut ? KREL_OK : KREL_ERR_INTERNAL;
  }
  DSPSystem *profileGraph() override { return mGraph; }

  float dsp = 12.5f;
  float stream = 2.25f;
  float geometry = 0.5f;
  float update = 7.75f;
  KREL_RESULT cpuResult = KREL_OK;
  int cpuQueries = 0;

 private:
  DSPSystem *mGraph;
};

}  // namespace Krel

#endif
