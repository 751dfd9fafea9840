// The system's channel array as handles name it, the units the system
// makes or forgets on its channels' behalf, and a released stream leaving
// the stream service.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"

#include <cstring>

namespace Krel {

const ChannelTable *SystemI::channelTable(uint32_t systemIndex, void *lookup) {
  ChannelLookup *out = static_cast<ChannelLookup *>(lookup);
  SystemI *system = nullptr;
  if (!out || getInstance(static_cast<int>(systemIndex), &system) != KREL_OK) return nullptr;
  out->system = system;
  out->table.currentHandles = system->mChannels ? &system->mChannels[0].mHandle : nullptr;
  out->table.count = system->mChannels ? system->mChannelCount : 0;
  out->table.stride = sizeof(ChannelI);
  return &out->table;
}

KREL_RESULT ChannelI::validate(uint32_t handle, ChannelI **channelOut) {
  if (!channelOut) return KREL_ERR_INVALID_PARAM;
  *channelOut = nullptr;
  SystemI::ChannelLookup lookup;
  int index = -1;
  const KREL_RESULT r = resolveChannelHandle(handle, SystemI::channelTable, &lookup, &index);
  if (r != KREL_OK) return r;
  KREL_ASSERT(lookup.system && index >= 0 && index < lookup.system->mChannelCount);
  *channelOut = &lookup.system->mChannels[index];
  return KREL_OK;
}

KREL_RESULT SystemI::createDSPInternal(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut) {
  if (!description || !unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  if (!pluginFactory) return KREL_ERR_UNINITIALIZED;
  if (!requestNodes) return KREL_ERR_NEEDS_SOFTWARE;
  // The caller's name, version, channels, callbacks, parameters, dialog and
  // user data; the rest is that of a plain float unit on the card's clock.
  KREL_DSP_DESCRIPTION_EX plain = {};
  std::memcpy(plain.name, description->name, sizeof plain.name);
  plain.version = description->version;
  plain.channels = description->channels;
  plain.create = description->create;
  plain.release = description->release;
  plain.reset = description->reset;
  plain.read = description->read;
  plain.setPosition = description->setPosition;
  plain.numParameters = description->numParameters;
  plain.parameters = description->parameters;
  plain.setParameter = description->setParameter;
  plain.getParameter = description->getParameter;
  plain.showDialog = description->showDialog;
  plain.dialogInfo1 = description->dialogInfo1;
  plain.dialogInfo2 = description->dialogInfo2;
  plain.userData = description->userData;
  plain.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  plain.unitKind = KREL_DSP_IMPL_FILTER;
  plain.parentUnit = soundCard;
  return createDSP(&plain, unitOut);
}

KREL_RESULT SystemI::forgetDSP(DSPI *unit) {
  if (!unit) return KREL_ERR_INVALID_PARAM;
  if (!mChannels) return KREL_OK;
  // A stopped channel moves to the free list: the next one is taken first.
  for (LinkedListNode *n = mInUseList.next, *next = n->next; n != &mInUseList; n = next, next = n->next) {
    ChannelI *channel = static_cast<ChannelI *>(n->data);
    if (channel->mAddedDSP == unit) {
      channel->mAddedDSP = nullptr;
      unit->remove();
    }
    DSPI *played = nullptr;
    if (channel->getCurrentDSP(&played) == KREL_OK && played == unit) channel->stop();
  }
  return KREL_OK;
}

void SystemI::unlinkStream(SoundI *sound) {
  Stream *stream = static_cast<Stream *>(sound);
  constexpr uint32_t kPollMs = 2;
  // The stream thread sets the flag under the list lock once the stream's
  // voice has finished; a never-played stream has it from its release.
  const bool wait = mStreamThreadRunning && !(DSPSystem::initFlags & KREL_INIT_STREAM_FROM_UPDATE);
  for (;;) {
    if (mStreamListLock) KREL_OS_CriticalSection_Enter(mStreamListLock);
    const bool done = stream->mStreamNode.isEmpty() || !wait || (stream->mFlags & SoundI::FLAG_STREAM_STOPPED);
    if (done && !stream->mStreamNode.isEmpty()) stream->mStreamNode.removeNode();
    if (mStreamListLock) KREL_OS_CriticalSection_Leave(mStreamListLock);
    if (done) return;
    KREL_OS_Time_Sleep(kPollMs);
  }
}

}  // namespace Krel
