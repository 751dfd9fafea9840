// What the profile server reads of a system, with fixed figures (or a
// failure to report them) over a real graph: CPU percentages, voice and
// decoder counts, the graph's sound-card unit, the graph. One test thread.
#ifndef KREL_TEST_PROFILE_SYSTEM_H
#define KREL_TEST_PROFILE_SYSTEM_H

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_profile.h"

namespace Krel {

class TestProfileSystem : public ProfileSystem {
 public:
  explicit TestProfileSystem(DSPSystem *graph) : mGraph(graph) {}

  KREL_RESULT getCPUUsage(float *dspOut, float *streamOut, float *geometryOut, float *updateOut,
                          float *totalOut) const override {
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
  KREL_RESULT getProfileVoiceCounts(ProfileVoiceCounts *countsOut) override {
    if (countsResult != KREL_OK) return countsResult;
    *countsOut = voices;
    return KREL_OK;
  }
  KREL_RESULT getProfileDecoderCounts(ProfileDecoderCounts *countsOut) override {
    if (countsResult != KREL_OK) return countsResult;
    *countsOut = decoders;
    return KREL_OK;
  }

  float dsp = 12.5f;
  float stream = 2.25f;
  float geometry = 0.5f;
  float update = 7.75f;
  ProfileVoiceCounts voices = {3, 16, 21, 32, 9, 64};
  ProfileDecoderCounts decoders = {2, 8, 5, 12};
  KREL_RESULT cpuResult = KREL_OK;
  KREL_RESULT countsResult = KREL_OK;

 private:
  DSPSystem *mGraph;
};

}  // namespace Krel

#endif
