// The system's side of the profiler: starting it at init and the figures
// its channel and codec modules read.
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_emulated.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_profile.h"
#include "audio/src/krel_systemi.h"

namespace Krel {

namespace {

// An output that is null or has no channel pool counts as zero of zero, so outputs need no check
// before the call; either result pointer may be null.
void poolCounts(const Output *output, int32_t *inUseOut, int32_t *totalOut) {
  int inUse = 0;
  int total = 0;
  if (output && output->mChannelPool) {
    output->mChannelPool->getChannelsInUse(&inUse);
    output->mChannelPool->getNumChannels(&total);
  }
  if (inUseOut) *inUseOut = inUse;
  if (totalOut) *totalOut = total;
}

}  // namespace

// `createdOut` must not be null. It turns true as soon as the core profiler is made here, and
// stays true if a later module fails, so a caller getting an error can still tell that this call
// made it.
KREL_RESULT SystemI::startProfiler(bool *createdOut) {
  *createdOut = false;
  // Read before the create call, because afterwards an instance exists in either case.
  const bool existed = Profile::instance() != nullptr;
  KREL_RESULT r = Profile::create(static_cast<uint16_t>(mProfilePort));
  if (r != KREL_OK) return r;
  *createdOut = !existed;
  r = ProfileDSP::create();
  if (r == KREL_OK) r = ProfileCPU::create();
  if (r == KREL_OK) r = ProfileChannel::create();
  if (r == KREL_OK) r = ProfileCodec::create();
  return r;
}

KREL_RESULT SystemI::getProfileVoiceCounts(ProfileVoiceCounts *countsOut) {
  if (!countsOut) return KREL_ERR_INVALID_PARAM;
  *countsOut = ProfileVoiceCounts{};
  poolCounts(mOutput, &countsOut->deviceInUse, &countsOut->deviceTotal);
  poolCounts(mSoftware, &countsOut->softwareInUse, &countsOut->softwareTotal);
  poolCounts(mEmulated, &countsOut->emulatedInUse, nullptr);
  countsOut->channels = mChannelCount;
  return KREL_OK;
}

KREL_RESULT SystemI::getProfileDecoderCounts(ProfileDecoderCounts *countsOut) {
  if (!countsOut) return KREL_ERR_INVALID_PARAM;
  *countsOut = ProfileDecoderCounts{};
  // Tallies the flags of the first `pool.count` units: 32 units with 3 flags set give 3 and 32, an
  // empty pool 0 and 0.
  const auto count = [](const DSPCodecPool &pool, int32_t *inUseOut, int32_t *totalOut) {
    int32_t inUse = 0;
    for (int i = 0; i < pool.count; ++i) inUse += pool.inUse[i] ? 1 : 0;
    *inUseOut = inUse;
    *totalOut = pool.count;
  };
  count(mMpegPool, &countsOut->mpegInUse, &countsOut->mpegTotal);
  count(mAdpcmPool, &countsOut->adpcmInUse, &countsOut->adpcmTotal);
  return KREL_OK;
}

}  // namespace Krel
