#include "tests/audio/support/KrelGraphSystem.h"

#include <cstdlib>

namespace Krel {
namespace {

constexpr int kMaxLive = 8;
// The live helpers, so that a graph-error notification finds its own.
GraphSystem *sLive[kMaxLive];
SystemI *sLiveSystem[kMaxLive];

}  // namespace

int speakerModeForChannels(int channels) {
  switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 8: return 6;
    default: return -1;
  }
}

GraphSystem::GraphSystem(const GraphShape &shape) {
  SystemGraphSettings settings;
  settings.rate = shape.outputRate;
  settings.format = shape.outputFormat;
  settings.blockLength = shape.blockLength;
  settings.speakerMode = speakerModeForChannels(shape.outputChannels);
  settings.maxInputChannels = shape.maxInputChannels;
  settings.channels = shape.channels;
  if (settings.speakerMode < 0) {
    mInit = KREL_ERR_INVALID_PARAM;
    return;
  }
  mSystem = makeSystemGraph(settings, &mInit);
  if (mInit != KREL_OK) return;
  // Timing as KREL_INIT_PROFILE gives it, without the profiler's server.
  if (shape.profiling) mSystem->flags |= DSPSystem::kFlagProfiling;
  bool registered = false;
  for (int i = 0; i < kMaxLive && !registered; ++i) {
    if (!sLive[i]) {
      sLive[i] = this;
      sLiveSystem[i] = mSystem;
      registered = true;
    }
  }
  KREL_ASSERT(registered);
  mSystem->graphError = recordError;
  KREL_ASSERT(checkInvariants());
}

GraphSystem::~GraphSystem() {
  for (int i = 0; i < kMaxLive; ++i) {
    if (sLive[i] == this) {
      sLive[i] = nullptr;
      sLiveSystem[i] = nullptr;
    }
  }
  if (mSystem) mSystem->release();
}

SystemI &GraphSystem::operator*() const {
  if (!mSystem) std::abort();
  return *mSystem;
}

bool GraphSystem::checkInvariants() const {
  if (errorCount < 0) return false;
  if (mInit != KREL_OK) return true;
  return mSystem && mSystem->isInitialised() && mSystem->soundCard && mSystem->checkInvariants();
}

void GraphSystem::recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *) {
  for (int i = 0; i < kMaxLive; ++i) {
    if (sLive[i] && static_cast<DSPSystem *>(sLiveSystem[i]) == system) {
      ++sLive[i]->errorCount;
      sLive[i]->lastErrorKind = kind;
      sLive[i]->lastErrorUnit = unit;
    }
  }
}

}  // namespace Krel
