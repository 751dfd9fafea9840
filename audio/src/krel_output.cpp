#include "audio/src/krel_output.h"

#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_soundi.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace Krel {

namespace {

// Set once the graph could not apply its edits for lack of memory; from
// then on every block carries the alarm tone instead of the mix. Shared by
// every output of the process and never cleared.
std::atomic<bool> sAlarm{false};
std::atomic<uint32_t> sAlarmFrame{0};
std::atomic<uint32_t> sAlarmBlocks{0};

// The tone: about 382 Hz at any rate (0.05 rad per frame at 48000 Hz), its
// level swinging between 0 and 0.5 about 0.76 times a second.
void writeAlarm(uint8_t *destination, uint32_t frames, uint32_t frameBytes, KREL_SOUND_FORMAT format, int rate) {
  std::memset(destination, 0, static_cast<size_t>(frames) * frameBytes);
  const float step = 48000.0f / static_cast<float>(rate > 0 ? rate : 48000);
  for (uint32_t f = 0; f < frames; ++f) {
    const float n = static_cast<float>(sAlarmFrame.fetch_add(1, std::memory_order_relaxed));
    const float value = std::sin(step * n * 0.05f);
    const float scale = (std::sin(step * n * 0.0001f) + 1.0f) * 0.5f * 0.5f;
    convertSamples(destination + static_cast<size_t>(f) * frameBytes, &value, format, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1,
                   1, scale);
  }
  sAlarmBlocks.fetch_add(1, std::memory_order_relaxed);
}

KREL_RECORDING_INFO *recordingOf(LinkedListNode *node) { return reinterpret_cast<KREL_RECORDING_INFO *>(node); }

// The sample's bytes from `offset` as one region up to its end and the rest
// from its start, together at most its whole length.
void lockSampleData(SoundI *sound, uint32_t offset, uint32_t length, uint8_t **first, uint8_t **second,
                    uint32_t *firstLength, uint32_t *secondLength) {
  uint8_t *data = static_cast<uint8_t *>(sound->mData);
  const uint32_t total = sound->mLengthBytes;
  *first = *second = nullptr;
  *firstLength = *secondLength = 0;
  if (!data || offset >= total) return;
  if (length > total) length = total;
  *first = data + offset;
  if (length > total - offset) {
    *firstLength = total - offset;
    *second = data;
    *secondLength = length - *firstLength;
  } else {
    *firstLength = length;
  }
}

}  // namespace

bool outputAlarmRaised() { return sAlarm.load(std::memory_order_relaxed); }

// Krel output - set-up and release

Output::Output()
    : mNode{&mNode, &mNode, nullptr},
      mPluginIndex(0xFFFFFFFF),
      mSystem(nullptr),
      mGlobal(nullptr),
      mPluginState{this, &Output::mixToBuffer},
      mFlag1(0),
      mChannelPool(nullptr),
      mFlag2(0),
      mFlag3(0),
      mMixSystem(nullptr),
      mExtraBlocks(0),
      mChannelGroup(nullptr),
      mMixTick(1),
      mFlag4(0),
      mReserved(0),
      mRecordingCount(0),
      mRecordingLock(nullptr),
      mRecordingHead{},
      mRecordingCurrent(nullptr),
      mDescription{} {
  mRecordingHead.node.initNode();
}

KREL_RESULT Output::setUp(DSPSystem *system, const KREL_OUTPUT_DESCRIPTION_EX *description) {
  mSystem = system;
  mMixSystem = system;
  mGlobal = global();
  if (description) mDescription = *description;
  return KREL_OS_CriticalSection_Create(&mRecordingLock, 0);
}

KREL_RESULT Output::createFromDescription(DSPSystem *system, const KREL_OUTPUT_DESCRIPTION_EX *description,
                                          Output **outputOut) {
  if (!outputOut) return KREL_ERR_INVALID_PARAM;
  *outputOut = nullptr;
  if (!description || !description->construct) return KREL_ERR_INVALID_PARAM;
  const uint32_t size = description->size > sizeof(Output) ? description->size : static_cast<uint32_t>(sizeof(Output));
  void *memory = KREL_Memory_Calloc(size);
  if (!memory) return KREL_ERR_MEMORY;
  Output *output = description->construct(memory);
  const KREL_RESULT result = output->setUp(system, description);
  if (result != KREL_OK) {
    output->~Output();
    KREL_Memory_Free(memory);
    return result;
  }
  *outputOut = output;
  return KREL_OK;
}

Output *Output::fromState(KREL_OUTPUT_STATE *state) {
  return state ? static_cast<Output *>(state->pluginData) : nullptr;
}

KREL_RESULT Output::release() {
  if (KREL_OUTPUT_STATECALLBACK close = mDescription.closeDevice()) {
    mPluginState.mix = &Output::mixToBuffer;
    close(&mPluginState);
  }
  if (mRecordingLock) {
    KREL_OS_CriticalSection_Free(mRecordingLock, 0);
    mRecordingLock = nullptr;
  }
  this->~Output();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT Output::getFreeChannel(ChannelReal **voicesOut, int count, int *countOut, int flag) {
  if (!voicesOut) return KREL_ERR_INVALID_PARAM;
  if (!mChannelPool) return KREL_ERR_NO_FREE_CHANNEL;
  return mChannelPool->allocateChannel(voicesOut, -1, count, countOut, flag);
}

// Krel output - the mix entry

KREL_RESULT Output::bytesPerFrame(KREL_SOUND_FORMAT format, int channels, uint32_t *bytesOut) {
  static const uint8_t kBytes[10] = {0, 1, 2, 3, 4, 4, 8, 36, 16, 16};
  if (!bytesOut) return KREL_ERR_INVALID_PARAM;
  if (format >= 0 && format <= 9) {
    *bytesOut = static_cast<uint32_t>(channels < 0 ? 0 : channels) * kBytes[format];
    return KREL_OK;
  }
  if (format == 10 || format == 11 || format == 12 || format == 15) {
    *bytesOut = 1;
    return KREL_OK;
  }
  return KREL_ERR_FORMAT;
}

int Output::mixChannels(const DSPSystem *system) {
  return DSPSystem::isStereoMode(system->speakerMode) ? 2 : system->outputChannels;
}

KREL_RESULT Output::mixToBuffer(KREL_OUTPUT_STATE *state, void *destination, uint32_t frames) {
  Output *output = fromState(state);
  if (!output || !destination || frames == 0) return KREL_ERR_INVALID_PARAM;
  DSPSystem *system = output->mSystem;
  if (!system) return KREL_ERR_NOT_SET_UP;
  const KREL_SOUND_FORMAT format = system->outputFormat;
  uint32_t frameBytes = 0;
  const KREL_RESULT sized = bytesPerFrame(format, mixChannels(system), &frameBytes);
  if (sized != KREL_OK) return sized;
  if (!system->soundCard) return KREL_ERR_INVALID_PARAM;

  // The recording pass under the locks, and the alarm in place of the
  // graph once an edit ran out of memory.
  class Hooks : public DSPMixHooks {
   public:
    Hooks(Output *output, uint32_t frameBytes) : mOutput(output), mFrameBytes(frameBytes) {}
    void editsApplied(KREL_RESULT result) override {
      if (result == KREL_ERR_MEMORY) sAlarm.store(true, std::memory_order_relaxed);
    }
    void locked() override {
      if (mOutput->mRecordingCount != 0) mOutput->updateRecording();
    }
    bool replaceRead(uint8_t *destination, uint32_t frames) override {
      if (!sAlarm.load(std::memory_order_relaxed)) return false;
      const DSPSystem *system = mOutput->mSystem;
      writeAlarm(destination, frames, mFrameBytes, system->outputFormat, system->outputRate);
      return true;
    }

   private:
    Output *mOutput;
    uint32_t mFrameBytes;
  } hooks(output, frameBytes);
  // The tick counts under the mixing locks (an unsigned view of the same
  // word).
  const KREL_RESULT result =
      system->mixBlock(destination, frames, frameBytes, reinterpret_cast<uint32_t *>(&output->mMixTick), &hooks);
  uint32_t now = 0;
  if (KREL_OS_Time_GetMilliseconds(&now) == KREL_OK) system->lastMixTime = now;
  return result;
}

// Krel output - recording

KREL_RESULT Output::updateRecording() {
  KREL_OUTPUT_RECORDPOSITIONCALLBACK position = mDescription.getRecordPosition();
  if (!position) return KREL_OK;
  KREL_OS_CriticalSection_Enter(mRecordingLock);
  KREL_RESULT result = KREL_OK;
  for (LinkedListNode *node = mRecordingHead.node.next; node != &mRecordingHead.node; node = node->next) {
    KREL_RECORDING_INFO *recording = recordingOf(node);
    if (recording->ringLength == 0 || recording->finished) continue;
    mRecordingCurrent = recording;
    uint32_t devicePosition = 0;
    mPluginState.mix = &Output::mixToBuffer;
    result = position(&mPluginState, recording, &devicePosition);
    if (result != KREL_OK) break;
    int64_t fresh = static_cast<int64_t>(devicePosition) - recording->ringReadPosition;
    if (fresh < 0) fresh += recording->ringLength;
    // A position that went back by more than the ring is no new data.
    if (fresh < 0 || fresh > recording->ringLength) fresh = 0;
    // Conversion through a resampler unit needs the voice classes; every
    // recording reads the ring at the device's own rate.
    if (fresh < 1) continue;
    result = recordBlock(recording, static_cast<uint32_t>(fresh));
    if (result != KREL_OK) break;
  }
  mRecordingCurrent = nullptr;
  KREL_OS_CriticalSection_Leave(mRecordingLock);
  return result;
}

KREL_RESULT Output::readRecordRing(KREL_RECORDING_INFO *recording, float *destination, uint32_t frames,
                                   int channels) {
  KREL_OUTPUT_LOCKRECORDCALLBACK lock = mDescription.lockRecordRing();
  if (!recording || !destination || !lock || recording->ringLength == 0) return KREL_ERR_INVALID_PARAM;
  uint32_t frameBytes = 0;
  KREL_RESULT result = bytesPerFrame(recording->deviceFormat, channels, &frameBytes);
  if (result != KREL_OK) return result;
  void *first = nullptr;
  void *second = nullptr;
  uint32_t firstLength = 0;
  uint32_t secondLength = 0;
  mPluginState.mix = &Output::mixToBuffer;
  result = lock(&mPluginState, recording, recording->ringReadPosition * frameBytes, frames * frameBytes, &first,
                &second, &firstLength, &secondLength);
  if (result != KREL_OK) return result;
  if (recording->deviceFormat == KREL_SOUND_FORMAT_PCM8) {
    for (uint32_t i = 0; first && i < firstLength; ++i) static_cast<uint8_t *>(first)[i] -= 128;
    for (uint32_t i = 0; second && i < secondLength; ++i) static_cast<uint8_t *>(second)[i] -= 128;
  }
  uint32_t firstSamples = 0;
  uint32_t secondSamples = 0;
  if (frameBytes != 0) {
    firstSamples = first ? firstLength / frameBytes * static_cast<uint32_t>(channels) : 0;
    secondSamples = second ? secondLength / frameBytes * static_cast<uint32_t>(channels) : 0;
  }
  const uint32_t wanted = frames * static_cast<uint32_t>(channels);
  if (firstSamples > wanted) firstSamples = wanted;
  if (secondSamples > wanted - firstSamples) secondSamples = wanted - firstSamples;
  if (firstSamples) {
    convertSamples(destination, first, KREL_SOUND_FORMAT_PCMFLOAT, recording->deviceFormat, firstSamples, 1, 1, 1.0f);
  }
  if (secondSamples) {
    convertSamples(destination + firstSamples, second, KREL_SOUND_FORMAT_PCMFLOAT, recording->deviceFormat,
                   secondSamples, 1, 1, 1.0f);
  }
  // What the ring did not hold reads as silence.
  for (uint32_t i = firstSamples + secondSamples; i < wanted; ++i) destination[i] = 0.0f;
  if (KREL_OUTPUT_UNLOCKRECORDCALLBACK unlock = mDescription.unlockRecordRing()) {
    unlock(&mPluginState, recording, first, second, firstLength, secondLength);
  }
  recording->ringReadPosition = static_cast<uint32_t>(
      (static_cast<uint64_t>(recording->ringReadPosition) + frames) % recording->ringLength);
  return KREL_OK;
}

KREL_RESULT Output::recordBlock(KREL_RECORDING_INFO *recording, uint32_t deviceFrames) {
  SoundI *sound = recording ? recording->sound : nullptr;
  if (!sound || !recording->floatBuffer || recording->floatBufferLength == 0) return KREL_ERR_INVALID_PARAM;
  const KREL_SOUND_FORMAT format = sound->mFormat;
  if (format > 15 || format == 13 || format == 14 || format < 0) return KREL_ERR_FORMAT;
  const int channels = sound->mChannels;
  uint32_t frameBytes = 0;
  KREL_RESULT result = bytesPerFrame(format, channels, &frameBytes);
  if (result != KREL_OK) return result;
  if (frameBytes == 0 || recording->deviceRate <= 0) return KREL_ERR_FORMAT;
  const uint32_t length = sound->mLength;
  const float toWrite =
      static_cast<float>(deviceFrames) * sound->mDefaultFrequency / static_cast<float>(recording->deviceRate);
  uint32_t frames = toWrite >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(toWrite);
  if (frames == 0) return KREL_OK;
  while (frames > 0) {
    const uint32_t chunk = frames < recording->floatBufferLength ? frames : recording->floatBufferLength;
    result = readRecordRing(recording, recording->floatBuffer, chunk, channels);
    if (result != KREL_OK) return result;
    uint8_t *first = nullptr;
    uint8_t *second = nullptr;
    uint32_t firstLength = 0;
    uint32_t secondLength = 0;
    lockSampleData(sound, static_cast<uint32_t>(recording->writePosition) * frameBytes, chunk * frameBytes, &first,
                   &second, &firstLength, &secondLength);
    if (!first) return KREL_ERR_INTERNAL;
    const uint32_t firstFrames = firstLength / frameBytes;
    const uint32_t secondFrames = secondLength / frameBytes;
    const uint32_t samples = static_cast<uint32_t>(channels);
    convertSamples(first, recording->floatBuffer, format, KREL_SOUND_FORMAT_PCMFLOAT, firstFrames * samples, 1, 1,
                   1.0f);
    // A recording that does not loop keeps its start: what passes the end
    // is dropped.
    if (second && recording->loop) {
      convertSamples(second, recording->floatBuffer + firstFrames * samples, format, KREL_SOUND_FORMAT_PCMFLOAT,
                     secondFrames * samples, 1, 1, 1.0f);
    }
    int64_t position = static_cast<int64_t>(recording->writePosition) + chunk;
    frames -= chunk;
    if (second || position >= static_cast<int64_t>(length)) {
      if (!recording->loop) {
        recording->writePosition = static_cast<int32_t>(position < length ? position : length);
        recording->finished = 1;
        return KREL_OK;
      }
      position -= length;
      if (position < 0) position = 0;
    }
    recording->writePosition = static_cast<int32_t>(position);
  }
  return KREL_OK;
}

KREL_RESULT Output::stopRecording(KREL_RECORDING_INFO *recording) {
  if (!recording) return KREL_ERR_INVALID_PARAM;
  KREL_OS_CriticalSection_Enter(mRecordingLock);
  recording->node.removeNode();
  --mRecordingCount;
  KREL_ASSERT(mRecordingCount >= 0);
  KREL_OS_CriticalSection_Leave(mRecordingLock);
  KREL_RESULT result = KREL_OK;
  if (KREL_OUTPUT_RECORDINGCALLBACK stop = mDescription.stopRecording()) {
    mPluginState.mix = &Output::mixToBuffer;
    result = stop(&mPluginState, recording);
  }
  if (recording->floatBuffer) KREL_Memory_Free(recording->floatBuffer);
  if (recording->resampler) {
    recording->resampler->release(0);
    recording->resampler->destroy();
  }
  KREL_Memory_Free(recording);
  return result;
}

KREL_RESULT Output::stopAllRecording(int finishedOnly) {
  KREL_RESULT result = KREL_OK;
  KREL_OS_CriticalSection_Enter(mRecordingLock);
  LinkedListNode *node = mRecordingHead.node.next;
  while (node != &mRecordingHead.node) {
    LinkedListNode *next = node->next;
    KREL_RECORDING_INFO *recording = recordingOf(node);
    if (!finishedOnly || recording->finished) {
      const KREL_RESULT stopped = stopRecording(recording);
      if (result == KREL_OK) result = stopped;
    }
    node = next;
  }
  KREL_OS_CriticalSection_Leave(mRecordingLock);
  return result;
}

}  // namespace Krel
