#include "audio/src/krel_dsp_codec.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

KREL_RESULT DSPSystem::initGraph(const DSPGraphSettings &settings) {
  blockLength = settings.blockLength;
  outputChannels = settings.outputChannels;
  maxInputChannels = settings.maxInputChannels;
  speakerMode = settings.speakerMode;
  mixTick = 1;
  outputRate = settings.outputRate;
  resamplerMethod = settings.resamplerMethod;
  if (settings.profiling) {
    flags |= kFlagProfiling;
  }
  pendingRequests.initNode();
  freeRequests.initNode();
  spareBuffers.initNode();
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&graphLock, 0);
  if (result == KREL_OK) result = KREL_OS_CriticalSection_Create(&dspLock, 0);
  if (result == KREL_OK) result = KREL_OS_CriticalSection_Create(&publicDspLock, 0);
  if (result != KREL_OK) return result;
  requestNodes = static_cast<DSPGraphRequest *>(KREL_Memory_Calloc(sizeof(DSPGraphRequest) * kRequestNodes));
  if (!requestNodes) return KREL_ERR_MEMORY;
  for (int i = 0; i < kRequestNodes; ++i) {
    requestNodes[i].node.initNode();
    requestNodes[i].node.data = &requestNodes[i];
    requestNodes[i].node.addBefore(&freeRequests);
  }
  result = initBuffers();
  for (int i = 0; result == KREL_OK && i < settings.spareBuffers; ++i) {
    LinkedListNode *node = static_cast<LinkedListNode *>(KREL_Memory_Calloc(sizeof(LinkedListNode)));
    void *raw = node ? KREL_Memory_Calloc(bufferFloats() * 4 + 16) : nullptr;
    if (!raw) {
      if (node) KREL_Memory_Free(node);
      result = KREL_ERR_MEMORY;
      break;
    }
    node->initNode();
    node->data = raw;
    node->addBefore(&spareBuffers);
    ++spareTotal;
  }
  if (result == KREL_OK) {
    const int rows = outputChannels > 2 ? outputChannels : 2;
    result = connectionPool.init(this, settings.connectionCount, rows, maxInputChannels);
  }
  if (result == KREL_OK) {
    result = historyPool.init(settings.historyCount,
                              outputChannels > maxInputChannels ? outputChannels : maxInputChannels);
  }
  if (result != KREL_OK) return result;
  KREL_DSP_DESCRIPTION_EX card = {};
  std::strncpy(card.name, "Krel SoundCard Unit", sizeof card.name - 1);
  card.version = KREL_DSP_VERSION;
  card.channels = outputChannels;
  card.unitKind = KREL_DSP_IMPL_TARGET;
  card.sampleFormat = settings.outputFormat;
  DSPI *unit = nullptr;
  result = createUnit(&card, &unit);
  soundCard = static_cast<DSPTarget *>(unit);
  if (soundCard) soundCard->setActive(true);
  return result;
}

void DSPSystem::closeGraph() {
  if (requestNodes) {
    applyPendingGraphChanges(1, nullptr);
  }
  if (soundCard) {
    freeUnit(soundCard);
    soundCard = nullptr;
  }
  connectionPool.close();
  historyPool.close();
  closeBuffers();
  KREL_ASSERT(spareCount() == spareTotal);
  while (spareBuffers.next && !spareBuffers.isEmpty()) {
    LinkedListNode *node = spareBuffers.next;
    node->removeNode();
    KREL_Memory_Free(node->data);
    KREL_Memory_Free(node);
  }
  spareTotal = 0;
  if (requestNodes) {
    KREL_Memory_Free(requestNodes);
    requestNodes = nullptr;
  }
  if (publicDspLock) KREL_OS_CriticalSection_Free(publicDspLock, 0);
  if (dspLock) KREL_OS_CriticalSection_Free(dspLock, 0);
  if (graphLock) KREL_OS_CriticalSection_Free(graphLock, 0);
  publicDspLock = dspLock = graphLock = nullptr;
}

KREL_RESULT DSPSystem::createUnit(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut) {
  if (!description || !unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  const int kind = description->unitKind;
  if (kind == KREL_DSP_IMPL_WAVETABLE) {
    return createWaveTable(this, description, unitOut);
  }
  if (kind == KREL_DSP_IMPL_RESAMPLER) {
    return createResamplerInput(this, description, unitOut);
  }
  if (kind == KREL_DSP_IMPL_CODEC_MPEG || kind == KREL_DSP_IMPL_CODEC_IMAADPCM || kind == KREL_DSP_IMPL_CODEC_CELT ||
      kind == KREL_DSP_IMPL_CODEC_VORBIS || kind == KREL_DSP_IMPL_CODEC_RAW) {
    return createCodecUnit(this, description, unitOut);
  }
  if (kind != KREL_DSP_IMPL_FILTER && kind != KREL_DSP_IMPL_TARGET) return KREL_ERR_INVALID_PARAM;
  uint32_t size = kind == KREL_DSP_IMPL_TARGET ? sizeof(DSPTarget) : sizeof(DSPFilter);
  if (description->stateSize > size) size = description->stateSize;
  void *memory = KREL_Memory_CallocType(size, 0);
  if (!memory) return KREL_ERR_MEMORY;
  DSPI *unit = kind == KREL_DSP_IMPL_TARGET ? static_cast<DSPI *>(new (memory) DSPTarget())
                                             : static_cast<DSPI *>(new (memory) DSPFilter());
  unit->mSystem = this;
  KREL_RESULT result = unit->initFromDescription(description);
  if (result == KREL_OK) {
    unit->mDescription.stateSize = size;
    unit->mState.instance = unit;
    if (unit->mDescription.create) result = unit->mDescription.create(&unit->mState);
  }
  if (result != KREL_OK) {
    unit->destroy();
    return result;
  }
  *unitOut = unit;
  return KREL_OK;
}

void DSPSystem::freeUnit(DSPI *unit) {
  if (!unit) return;
  unit->release(0);
  unit->destroy();
}

KREL_RESULT DSPSystem::mixBlock(void *destination, uint32_t frames, uint32_t frameBytes, uint32_t *tick,
                                DSPMixHooks *hooks) {
  const KREL_RESULT edits = applyPendingGraphChanges(1, nullptr);
  if (hooks) hooks->editsApplied(edits);
  KREL_OS_CriticalSection_Enter(publicDspLock);
  KREL_OS_CriticalSection_Enter(dspLock);
  if (hooks) hooks->locked();
  KREL_RESULT result = KREL_OK;
  uint8_t *at = static_cast<uint8_t *>(destination);
  uint32_t left = frames;
  while (left > 0) {
    uint32_t produced = left;
    mixingNow = 1;
    if (!hooks || !hooks->replaceRead(at, produced)) {
      result = soundCard->execute(at, &produced, speakerMode, outputChannels, *tick);
      ++*tick;
    }
    mixingNow = 0;
    if (result != KREL_OK || produced == 0 || produced > left) break;
    // The clock names the first frame of each graph read.
    dspClock += produced;
    at += static_cast<size_t>(produced) * frameBytes;
    left -= produced;
  }
  KREL_OS_CriticalSection_Leave(dspLock);
  KREL_OS_CriticalSection_Leave(publicDspLock);
  return result;
}

KREL_RESULT DSPSystem::mixBlock(void *destination, uint32_t frames) {
  uint32_t frameBytes = 0;
  const int channels = isStereoMode(speakerMode) ? 2 : outputChannels;
  if (soundCard) frameBytes = bytesFromFrames(static_cast<uint32_t>(channels), soundCard->mDescription.sampleFormat);
  return mixBlock(destination, frames, frameBytes, &mixTick, nullptr);
}

int DSPSystem::spareCount() const {
  int count = 0;
  if (spareBuffers.next) {
    for (const LinkedListNode *p = spareBuffers.next; p != &spareBuffers; p = p->next) ++count;
  }
  return count;
}

}  // namespace Krel
