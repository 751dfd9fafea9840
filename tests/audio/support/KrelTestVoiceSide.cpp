/*
 * Supplies the listener, stereo layout, filter units and FFT work area that software voices ask of
 * a system. The constructor sets up one listener and the layout, units are made on the borrowed
 * graph, and the FFT area is built on first request and kept until the destructor.
 */
#include "tests/audio/support/KrelTestVoiceSide.h"

#include "audio/src/krel_dsp_simplefilters.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

TestVoiceSystem::TestVoiceSystem(DSPSystem *system) : mSystem(system), mLayout(stereoLayout()) {
  VoiceListener listener = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  mListeners.push_back(listener);
}

TestVoiceSystem::~TestVoiceSystem() {
  if (mFFT) KREL_Memory_Free(mFFT);
}

KREL_RESULT TestVoiceSystem::getListener(int index, VoiceListener *listenerOut) const {
  if (!listenerOut || index < 0 || index >= listenerCount()) return KREL_ERR_INVALID_PARAM;
  *listenerOut = mListeners[static_cast<size_t>(index)];
  return KREL_OK;
}

KREL_RESULT TestVoiceSystem::createDSPByType(int type, DSPI **unitOut) {
  if (type == DSPLowPassSimple::kType) return mSystem->createUnit(DSPLowPassSimple::getDescriptionRecord(), unitOut);
  if (type == DSPHighPassSimple::kType) return mSystem->createUnit(DSPHighPassSimple::getDescriptionRecord(), unitOut);
  return KREL_ERR_PLUGIN_MISSING;
}

KREL_RESULT TestVoiceSystem::getFFTWorkArea(DSPFFT **workOut) {
  // Checked before the cached area, so the flag refuses even after an earlier success.
  if (mRefuseFFT) return KREL_ERR_MEMORY;
  if (!mFFT) {
    void *memory = KREL_Memory_Alloc(sizeof(DSPFFT));
    if (!memory) return KREL_ERR_MEMORY;
    mFFT = new (memory) DSPFFT();
    // Built once; later callers share the same table.
    mFFT->buildCosineTable();
  }
  *workOut = mFFT;
  return KREL_OK;
}

SpeakerLayout TestVoiceSystem::stereoLayout() {
  SpeakerLayout layout;
  std::memset(&layout, 0, sizeof layout);
  // The other six speakers keep zeros apart from their row, and a ringCount of 2 leaves them out
  // of the ring.
  for (int s = 0; s < 8; ++s) layout.speakers[s].row = s;
  layout.speakers[0] = {0, -1.0f, 0.0f, 0.0f, 1, 0, 1.0f};
  layout.speakers[1] = {1, 1.0f, 0.0f, 2.0f, 1, 0, 1.0f};
  layout.ring[0] = 0;
  layout.ring[1] = 1;
  layout.ringCount = 2;
  return layout;
}

}  // namespace Krel
