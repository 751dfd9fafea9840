#include "audio/src/krel_output_software.h"

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelpool.h"

#include <new>

namespace Krel {

// Krel software output

namespace {

int sampleChannelLimit(KREL_OUTPUT_STATE *, KREL_MODE, KREL_SOUND_FORMAT) { return 16; }

// Formats a software sample can hold: 0-5, 7, 11, 12, 15.
constexpr uint32_t kSampleFormats = 0x98BF;
// Formats kept as their coded bytes, without loop areas.
constexpr uint32_t kCodedFormats = 0x9C80;

}  // namespace

const KREL_OUTPUT_DESCRIPTION_EX *OutputSoftware::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d = {};
    d.name = "Krel Software Output";
    d.version = 0x00010100;
    d.polling = 0;
    d.setGetSampleChannelLimit(sampleChannelLimit);
    d.type = -2;
    d.size = sizeof(OutputSoftware);
    return d;
  }();
  return &description;
}

KREL_RESULT OutputSoftware::createSample(KREL_MODE mode, const KREL_CODEC_WAVEFORMAT *waveFormat,
                                         SampleSoftware **sampleInOut) {
  if (!sampleInOut) return KREL_ERR_INVALID_PARAM;
  SampleSoftware *sample = *sampleInOut;
  const bool made = sample == nullptr;
  if (made) {
    void *memory = KREL_Memory_Calloc(sizeof(SampleSoftware));
    if (!memory) return KREL_ERR_MEMORY;
    sample = new (memory) SampleSoftware();
  }
  const auto refuse = [&](KREL_RESULT result) {
    if (made) sample->release(1);
    return result;
  };
  if (!waveFormat) {
    *sampleInOut = sample;
    return KREL_OK;
  }
  const KREL_SOUND_FORMAT format = waveFormat->format;
  if (format < 0 || format > 15 || !((kSampleFormats >> format) & 1)) return refuse(KREL_ERR_FORMAT);
  KREL_ASSERT(!sample->mAllocation);

  // Sizes in 64 bits: frames x channels x bytes can pass 4 GB.
  uint64_t dataBytes = waveFormat->lengthInBytes;
  uint64_t loopBytes = 0;
  if (!((kCodedFormats >> format) & 1)) {
    static const uint8_t kSampleBytes[6] = {0, 1, 2, 3, 4, 4};
    static const uint8_t kLoopBytes[6] = {0, 4, 8, 12, 16, 16};
    if (waveFormat->channels < 0) return refuse(KREL_ERR_INVALID_PARAM);
    const uint64_t channels = static_cast<uint64_t>(waveFormat->channels);
    dataBytes = channels * waveFormat->lengthInSamples * kSampleBytes[format];
    // No more than the codec has.
    if (waveFormat->lengthInBytes != 0xFFFFFFFF && dataBytes > waveFormat->lengthInBytes) {
      dataBytes = waveFormat->lengthInBytes;
    }
    loopBytes = channels * kLoopBytes[format];
  }
  const uint64_t totalBytes = dataBytes + 2 * loopBytes + 16;
  if (totalBytes > 0xFFFFFFFFu) return refuse(KREL_ERR_MEMORY);

  sample->mFormat = format;
  sample->mLengthBytes = static_cast<uint32_t>(dataBytes);
  sample->mLoopAreaBytes = static_cast<uint32_t>(loopBytes);
  if (loopBytes > sizeof sample->mLoopAreaInline) {
    sample->mLoopArea = static_cast<uint8_t *>(KREL_Memory_Calloc(sample->mLoopAreaBytes));
    if (!sample->mLoopArea) return refuse(KREL_ERR_MEMORY);
  } else {
    sample->mLoopArea = sample->mLoopAreaInline;
  }
  if (!(mode & KREL_MODE_MEMORY_IN_PLACE)) {
    const uint32_t type = (mode & KREL_MODE_STREAM) ? KREL_MEMORY_STREAM_DECODE : KREL_MEMORY_SAMPLE_DATA;
    sample->mAllocation = KREL_Memory_CallocType(static_cast<uint32_t>(totalBytes), type);
    if (!sample->mAllocation) return refuse(KREL_ERR_MEMORY);
    sample->mAllocationBytes = static_cast<uint32_t>(totalBytes);
    const uintptr_t afterLoop = reinterpret_cast<uintptr_t>(sample->mAllocation) + loopBytes;
    sample->mData = reinterpret_cast<void *>((afterLoop + 15) & ~static_cast<uintptr_t>(15));
  }
  KREL_ASSERT(sample->checkInvariants());
  *sampleInOut = sample;
  return KREL_OK;
}

// Krel software output - voices

KREL_RESULT OutputSoftware::initChannels(int count, SoftwareVoiceSystem *voiceSystem) {
  return ChannelPool::makeOwned(this, mSystem, count, nullptr,
                                [voiceSystem](ChannelSoftware *voice) { voice->bindSystem(voiceSystem); },
                                &mChannelPool, &mVoices);
}

void OutputSoftware::releaseChannels() { ChannelPool::releaseOwned(&mChannelPool, &mVoices); }

KREL_RESULT OutputSoftware::release() {
  releaseChannels();
  return Output::release();
}

bool OutputSoftware::checkInvariants() const {
  if (!mChannelPool) return !mVoices;
  if (!mChannelPool->checkInvariants()) return false;
  return (mChannelPool->mCount > 0) == (mVoices != nullptr);
}

}  // namespace Krel
