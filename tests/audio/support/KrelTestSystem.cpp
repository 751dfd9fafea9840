#include "tests/audio/support/KrelTestSystem.h"

#include <cstring>
#include <new>

namespace Krel {

TestSystem::TestSystem() : DSPSystem{}, errorCount(0), lastErrorKind(0), lastErrorUnit(nullptr), mRequests(nullptr), mSpareTotal(0) {}

void TestSystem::recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *) {
  TestSystem *self = static_cast<TestSystem *>(system);
  ++self->errorCount;
  self->lastErrorKind = kind;
  self->lastErrorUnit = unit;
}

KREL_DSP_DESCRIPTION_EX unitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read) {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = channels;
  d.read = read;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  return d;
}

KREL_RESULT TestSystem::init(const Settings &settings) {
  blockLength = settings.blockLength;
  outputChannels = settings.outputChannels;
  maxInputChannels = settings.maxInputChannels;
  speakerMode = settings.speakerMode;
  if (settings.profiling) flags |= kFlagProfiling;
  graphError = recordError;
  pendingRequests.initNode();
  freeRequests.initNode();
  spareBuffers.initNode();
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&graphLock, 0);
  if (result == KREL_OK) result = KREL_OS_CriticalSection_Create(&dspLock, 0);
  if (result == KREL_OK) result = KREL_OS_CriticalSection_Create(&publicDspLock, 0);
  if (result != KREL_OK) return result;
  mRequests = static_cast<DSPGraphRequest *>(KREL_Memory_Calloc(sizeof(DSPGraphRequest) * kRequestNodes));
  if (!mRequests) return KREL_ERR_MEMORY;
  for (int i = 0; i < kRequestNodes; ++i) {
    mRequests[i].node.initNode();
    mRequests[i].node.data = &mRequests[i];
    mRequests[i].node.addBefore(&freeRequests);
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
    ++mSpareTotal;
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
  KREL_DSP_DESCRIPTION_EX card = unitDescription("Krel SoundCard Unit", outputChannels, nullptr);
  card.unitKind = KREL_DSP_IMPL_TARGET;
  card.sampleFormat = settings.outputFormat;
  DSPI *unit = nullptr;
  result = createDSP(&card, &unit);
  soundCard = static_cast<DSPTarget *>(unit);
  if (soundCard) soundCard->setActive(true);
  return result;
}

void TestSystem::close() {
  applyPendingGraphChanges(1, nullptr);
  if (soundCard) {
    freeUnit(soundCard);
    soundCard = nullptr;
  }
  connectionPool.close();
  historyPool.close();
  closeBuffers();
  KREL_ASSERT(spareCount() == mSpareTotal);
  while (spareBuffers.next && !spareBuffers.isEmpty()) {
    LinkedListNode *node = spareBuffers.next;
    node->removeNode();
    KREL_Memory_Free(node->data);
    KREL_Memory_Free(node);
  }
  mSpareTotal = 0;
  if (mRequests) {
    KREL_Memory_Free(mRequests);
    mRequests = nullptr;
  }
  KREL_OS_CriticalSection_Free(publicDspLock, 0);
  KREL_OS_CriticalSection_Free(dspLock, 0);
  KREL_OS_CriticalSection_Free(graphLock, 0);
}

KREL_RESULT TestSystem::createDSP(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut) {
  if (!description || !unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  const int kind = description->unitKind;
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

void TestSystem::freeUnit(DSPI *unit) {
  if (!unit) return;
  unit->release(0);
  unit->destroy();
}

KREL_RESULT TestSystem::mix(void *destination, uint32_t frames) {
  applyPendingGraphChanges(1, nullptr);
  KREL_OS_CriticalSection_Enter(publicDspLock);
  KREL_OS_CriticalSection_Enter(dspLock);
  ++mixTick;
  uint32_t length = frames;
  const KREL_RESULT result = soundCard->execute(destination, &length, speakerMode, outputChannels, mixTick);
  KREL_OS_CriticalSection_Leave(dspLock);
  KREL_OS_CriticalSection_Leave(publicDspLock);
  return result;
}

int TestSystem::spareCount() const {
  int count = 0;
  if (spareBuffers.next) {
    for (const LinkedListNode *p = spareBuffers.next; p != &spareBuffers; p = p->next) ++count;
  }
  return count;
}

}  // namespace Krel
