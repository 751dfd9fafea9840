#include "audio/src/krel_output_emulated.h"

#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_memory.h"

#include <new>

namespace Krel {

const KREL_OUTPUT_DESCRIPTION_EX *OutputEmulated::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = {};
  return &description;
}

KREL_RESULT OutputEmulated::initChannels(int count) {
  return ChannelPool::makeOwned(this, mSystem, count, nullptr, [](ChannelEmulated *) {}, &mChannelPool, &mVoices);
}

void OutputEmulated::releaseChannels() { ChannelPool::releaseOwned(&mChannelPool, &mVoices); }

KREL_RESULT OutputEmulated::release() {
  releaseChannels();
  return Output::release();
}

bool OutputEmulated::checkInvariants() const {
  if (!mChannelPool) return !mVoices;
  if (!mChannelPool->checkInvariants()) return false;
  return (mChannelPool->mCount > 0) == (mVoices != nullptr);
}

}  // namespace Krel
