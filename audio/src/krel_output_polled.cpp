#include "audio/src/krel_output_polled.h"

#include "audio/src/krel_dspi.h"

namespace Krel {

OutputPolled::~OutputPolled() { stopThread(); }

KREL_RESULT OutputPolled::release() {
  stopThread();
  return Output::release();
}

int OutputPolled::periodFor(uint32_t blockLength, int rate) {
  if (rate <= 0) return 10;
  const float blockMs = static_cast<float>(blockLength) * 1000.0f / static_cast<float>(rate);
  if (blockMs >= 20.0f) return 10;
  const float third = blockMs / 3.0f;
  return third < 1.0f ? 1 : static_cast<int>(third);
}

KREL_RESULT OutputPolled::startThread() {
  if (!mSystem) return KREL_ERR_NOT_SET_UP;
  const size_t stack = mSystem->threadStackSize;
  if ((mSystem->initFlags & KREL_INIT_MIX_FROM_UPDATE) || mDrivenBySystem) {
    mDrivenBySystem = 1;
    KREL_RESULT result = start("Krel mixer thread", nullptr, nullptr, 3, stack, true, 0, nullptr);
    if (result == KREL_OK) result = KREL_OS_Semaphore_Create(&mCompletion);
    if (result != KREL_OK) {
      mCompletion = nullptr;
      Thread::stop();
    }
    return result;
  }
  return start("Krel mixer thread", nullptr, nullptr, 3, stack, false,
               periodFor(mSystem->blockLength, mSystem->outputRate), nullptr);
}

KREL_RESULT OutputPolled::stopThread() {
  const KREL_RESULT result = Thread::stop();
  if (mCompletion) {
    KREL_OS_Semaphore_Free(mCompletion);
    mCompletion = nullptr;
  }
  return result;
}

KREL_RESULT OutputPolled::mixPass() {
  if (!mSystem) return KREL_ERR_NOT_SET_UP;
  const uint32_t blockLength = mSystem->blockLength;
  const uint32_t blockCount = mSystem->blockCount;
  TimeStamp &stamp = mSystem->dspStamp;
  stamp.stampIn();
  const int channels = mixChannels(mSystem);
  uint32_t frameBytes = 0;
  KREL_RESULT result = bytesPerFrame(mSystem->outputFormat, channels, &frameBytes);
  if (result == KREL_OK && (channels <= 0 || blockLength == 0 || blockCount == 0)) result = KREL_ERR_INVALID_PARAM;
  uint32_t position = 0;
  if (result == KREL_OK) {
    if (KREL_OUTPUT_GETPOSITIONCALLBACK getPosition = mDescription.getPlayPosition()) {
      mPluginState.mix = &Output::mixToBuffer;
      result = getPosition(&mPluginState, &position);
    }
  }
  if (result == KREL_OK) {
    const int32_t playing = static_cast<int32_t>((position / blockLength) % blockCount);
    if (mNextBlock < 0 || static_cast<uint32_t>(mNextBlock) >= blockCount) mNextBlock = 0;
    const uint64_t blockBytes = static_cast<uint64_t>(blockLength) * frameBytes;
    KREL_OUTPUT_LOCKCALLBACK lock = mDescription.lockRing();
    KREL_OUTPUT_UNLOCKCALLBACK unlock = mDescription.unlockRing();
    while (mNextBlock != playing) {
      const uint64_t offset = static_cast<uint64_t>(mNextBlock) * blockBytes;
      if (offset + blockBytes > 0xFFFFFFFFu) {
        result = KREL_ERR_INVALID_PARAM;
        break;
      }
      void *first = nullptr;
      void *second = nullptr;
      uint32_t firstLength = 0;
      uint32_t secondLength = 0;
      if (lock) {
        result = lock(&mPluginState, static_cast<uint32_t>(offset), static_cast<uint32_t>(blockBytes), &first,
                      &second, &firstLength, &secondLength);
        if (result != KREL_OK) break;
      }
      result = mixToBuffer(&mPluginState, first, frameBytes ? firstLength / frameBytes : 0);
      if (result != KREL_OK) break;
      if (unlock) {
        result = unlock(&mPluginState, first, second, firstLength, secondLength);
        if (result != KREL_OK) break;
      }
      mNextBlock = static_cast<int32_t>((static_cast<uint32_t>(mNextBlock) + 1) % blockCount);
    }
    KREL_ASSERT(mNextBlock >= 0 && static_cast<uint32_t>(mNextBlock) < blockCount);
  }
  if (mCompletion) KREL_OS_Semaphore_Signal(mCompletion);
  stamp.stampOut(95);
  return result;
}

KREL_RESULT clockPlayPosition(int rate, uint32_t *framesOut) {
  if (!framesOut) return KREL_ERR_INVALID_PARAM;
  uint32_t now = 0;
  const KREL_RESULT result = KREL_OS_Time_GetMilliseconds(&now);
  if (result != KREL_OK) return result;
  *framesOut = static_cast<uint32_t>(static_cast<uint64_t>(rate > 0 ? rate : 0) * now / 1000);
  return KREL_OK;
}

KREL_RESULT lockRegion(uint8_t *ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void **firstOut,
                       void **secondOut, uint32_t *firstLengthOut, uint32_t *secondLengthOut) {
  *firstOut = *secondOut = nullptr;
  *firstLengthOut = *secondLengthOut = 0;
  if (!ring || ringBytes == 0) return KREL_ERR_INTERNAL;
  const uint32_t start = offset % ringBytes;
  *firstOut = ring + start;
  if (static_cast<uint64_t>(start) + length > ringBytes) {
    *firstLengthOut = ringBytes - start;
    const uint32_t rest = length - *firstLengthOut;
    *secondOut = ring;
    *secondLengthOut = rest < start ? rest : start;
  } else {
    *firstLengthOut = length;
  }
  return KREL_OK;
}

}  // namespace Krel
