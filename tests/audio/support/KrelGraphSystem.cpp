#include "tests/audio/support/KrelGraphSystem.h"

#include "audio/src/krel.h"

#include <cstdlib>
#include <cstring>

namespace Krel {
namespace {

constexpr int kNoSoundNRT = 4;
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

KREL_DSP_DESCRIPTION_EX plainUnitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read) {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = channels;
  d.read = read;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  return d;
}

GraphSystem::GraphSystem(const GraphShape &shape) {
  mInit = Krel_System_Create(&mSystem);
  if (mInit != KREL_OK) return;
  const int mode = speakerModeForChannels(shape.outputChannels);
  mInit = mode < 0 ? KREL_ERR_INVALID_PARAM : mSystem->setOutput(kNoSoundNRT);
  if (mInit == KREL_OK) mInit = mSystem->setSpeakerMode(mode);
  if (mInit == KREL_OK) {
    mInit = mSystem->setSoftwareFormat(shape.outputRate, shape.outputFormat, shape.maxInputChannels);
  }
  if (mInit == KREL_OK) mInit = mSystem->setDSPBufferSize(shape.blockLength, 4);
  if (mInit == KREL_OK) mInit = mSystem->init(shape.channels, KREL_INIT_STREAM_FROM_UPDATE, nullptr);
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
