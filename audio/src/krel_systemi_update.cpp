// The system's per-frame work: the 3-D reverb blend, channel steps and the
// exchange of virtual and real voices, sound-group fades, the DSP clock
// without a mixer, the output's periodic work and the stream service.
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_emulated.h"
#include "audio/src/krel_output_polled.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_profile.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"

namespace Krel {

namespace {

// Voices a sound needs: one per part of a per-channel sample (of the ring
// for streams), else one.
int voicesFor(SoundI *sound) {
  if (!sound) return 1;
  Sample *sample = sound->isStream() ? static_cast<Stream *>(sound)->mRingSample : sound->asSample();
  int n = sample && sample->mSubSampleCount > 0 ? sample->mChannels : 1;
  if (n > ChannelI::kMaxVoices) n = ChannelI::kMaxVoices;
  return n < 1 ? 1 : n;
}

}  // namespace

// Krel system - update

KREL_RESULT SystemI::update() {
  if (!mInitialised) return KREL_ERR_UNINITIALIZED;
  mUpdateStamp.stampIn();
  uint32_t now = 0;
  KREL_OS_Time_GetMilliseconds(&now);
  if (!mUpdatedOnce) {
    mLastUpdateMs = now;
    mUpdatedOnce = 1;
  }
  const uint32_t elapsed = now >= mLastUpdateMs ? now - mLastUpdateMs : now;
  mLastUpdateMs = now;

  KREL_RESULT r = KREL_OK;
  if (mEmulated) r = mEmulated->update();
  if (r == KREL_OK) r = update3DReverbs();
  if (r == KREL_OK) r = updateChannels(elapsed);
  if (r == KREL_OK) r = updateSoundGroups(elapsed);
  if (r != KREL_OK) {
    mUpdateStamp.stampOut(95);
    return r;
  }
  if (!requestNodes) {
    dspClock += static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(outputRate) / 1000u;
    mDSPClockStamp = now;
    mHasClockStamp = 1;
  }
  // Without a mixer the device was not started: nothing to pump.
  if (mOutput && requestNodes) {
    if (KREL_OUTPUT_STATECALLBACK pump = mOutput->mDescription.pumpDevice()) {
      mUpdateStamp.setPaused(true);
      r = pump(&mOutput->mPluginState);
      mUpdateStamp.setPaused(false);
      if (r != KREL_OK) {
        mUpdateStamp.stampOut(95);
        return r;
      }
    }
    // This platform's OS layer never reports a changed device list, so
    // the device check has nothing to do.
    if (mOutput->mRecordingCount > 0) mOutput->updateRecording();
  }
  for (int i = 0; i < mListenerCount; ++i) mListeners[i].moved = 0;
  mGeometryMgr.mMoved = false;
  mUpdateStamp.stampOut(95);

  if (DSPSystem::initFlags & KREL_INIT_STREAM_FROM_UPDATE) {
    r = updateStreams();
    if (r != KREL_OK) return r;
  }
  if ((DSPSystem::initFlags & KREL_INIT_MIX_FROM_UPDATE) && mOutput && mOutput->mDescription.polling) {
    static_cast<OutputPolled *>(mOutput)->wakeUp();
  }
  if (DSPSystem::initFlags & KREL_INIT_PROFILE) return Profile::update(this, elapsed);
  return KREL_OK;
}

KREL_RESULT SystemI::updateChannels(uint32_t elapsedMs) {
  for (LinkedListNode *n = mInUseList.next, *next = n->next; n != &mInUseList; n = next, next = n->next) {
    ChannelI *channel = static_cast<ChannelI *>(n->data);
    bool playing = false;
    channel->isPlaying(&playing);
    if (playing) {
      channel->update(elapsedMs, false);
      channel->isPlaying(&playing);
    }
    if (!playing) channel->stopWithFlags(0x7F);
    KREL_ASSERT(channel->checkInvariants());
  }
  ChannelPool *emulated = emulatedPool();
  int inUse = 0;
  if (emulated) emulated->getChannelsInUse(&inUse);
  if (inUse > 0) return promoteVirtualChannels();
  return KREL_OK;
}

KREL_RESULT SystemI::takeVoices(SoundI *sound, DSPI *unit, ChannelReal **voices, int wanted, int *gotOut) {
  *gotOut = 0;
  if (!sound && !unit) return KREL_ERR_INTERNAL;
  Output *source = mSoftware;
  if (sound) {
    if (sound->mMode & KREL_MODE_DEVICE_VOICE) {
      source = mOutput;
    } else if (sound->mMode & KREL_MODE_KEEP_COMPRESSED) {
      // A compressed mixer sample needs an idle decoder unit of its format.
      if (!hasIdleDecoder(sound->mFormat)) return KREL_OK;
    } else if ((sound->mMode & (KREL_MODE_STREAM | KREL_MODE_ASYNC_OPEN)) &&
               sound->mOpenState == KREL_OPENSTATE_SETPOSITION) {
      return KREL_OK;
    }
  }
  if (!source) return KREL_OK;
  int found = 0;
  const KREL_RESULT r = source->getFreeChannel(voices, wanted, &found, 0);
  *gotOut = r == KREL_OK ? wanted : 0;
  return KREL_OK;
}

KREL_RESULT SystemI::promoteVirtualChannels() {
  ChannelPool *emulated = emulatedPool();
  LinkedListNode *head = &mPriorityList.node;
  LinkedListNode *stealCursor[3] = {head, head, head};
  for (LinkedListNode *at = head->next; at != head; at = at->next) {
    ChannelI *channel = static_cast<ChannelI *>(at->data);
    // A channel on an emulated voice that is not marked virtual wants a
    // real voice again.
    if (!channel->mVoices[0] || channel->mVoices[0]->mPool != emulated || (channel->mFlags & KREL_CHANNELI_VIRTUAL)) {
      continue;
    }
    SoundI *sound = nullptr;
    DSPI *unit = nullptr;
    channel->getCurrentSound(&sound);
    channel->getCurrentDSP(&unit);
    if (!sound && !unit) break;
    const int kind = sound && (sound->mMode & KREL_MODE_DEVICE_VOICE) ? 1 : 0;
    if (at == stealCursor[kind]) break;
    const int n = unit && !sound ? 1 : voicesFor(sound);
    ChannelReal *voices[ChannelI::kMaxVoices] = {};
    int got = 0;
    takeVoices(sound, unit, voices, n, &got);
    // Victims: real channels of the same kind from the tail toward this one.
    ChannelI *victims[ChannelI::kMaxVoices];
    int victimCount = 0;
    int collected = got;
    for (LinkedListNode *v = head->prev; collected < n && v != at && v != head; v = v->prev) {
      ChannelI *other = static_cast<ChannelI *>(v->data);
      ChannelReal *first = other->mVoices[0];
      if (!first) continue;
      if (first->mPool == emulated) {
        other->mFlags &= ~KREL_CHANNELI_WAS_PENDING;
        continue;
      }
      SoundI *otherSound = nullptr;
      other->getCurrentSound(&otherSound);
      const int otherKind = otherSound && (otherSound->mMode & KREL_MODE_DEVICE_VOICE) ? 1 : 0;
      if (otherKind != kind) continue;
      // A compressed sample takes a victim's voice only when a decoder
      // unit is idle or the victim frees one of the same format.
      if (sound && (sound->mMode & KREL_MODE_KEEP_COMPRESSED) && !hasIdleDecoder(sound->mFormat) &&
          !(otherSound && otherSound->mFormat == sound->mFormat && (otherSound->mMode & KREL_MODE_KEEP_COMPRESSED))) {
        continue;
      }
      victims[victimCount++] = other;
      collected += other->mVoiceCount;
      stealCursor[kind] = v;
    }
    if (collected < n) {
      for (int i = 0; i < got; ++i) voices[i]->stop();
      channel->mFlags &= ~KREL_CHANNELI_WAS_PENDING;
      continue;
    }
    if (victimCount == 0) {
      ChannelVoiceState state;
      if (channel->saveVoiceState(&state) != KREL_OK) continue;
      ChannelGroupI *group = channel->mGroup;
      bool paused = false;
      channel->getPaused(&paused);
      channel->stopWithFlags(0x80);
      channel->setVoices(voices, n);
      KREL_RESULT r = sound ? channel->playSound(sound, true, false, false) : channel->playDSP(unit, true, false, false);
      if (r == KREL_OK) r = channel->restoreVoiceState(&state);
      if (r == KREL_OK && group) r = channel->setChannelGroupInternal(group, true, false);
      if (r == KREL_OK) r = channel->setPaused(paused);
      if (r == KREL_ERR_MEMORY) return r;
      continue;
    }
    // Each victim moves to an emulated voice; this channel is promoted in
    // a later pass, once the freed voices are there.
    for (int i = 0; i < got; ++i) voices[i]->stop();
    for (int i = 0; i < victimCount; ++i) {
      ChannelI *victim = victims[i];
      ChannelVoiceState state;
      if (victim->saveVoiceState(&state) != KREL_OK) continue;
      ChannelGroupI *group = victim->mGroup;
      bool paused = false;
      victim->getPaused(&paused);
      SoundI *victimSound = state.sound;
      DSPI *victimUnit = state.dsp;
      victim->stopWithFlags(0x80);
      ChannelReal *virtualVoice = nullptr;
      if (!emulated || emulated->allocateChannel(&virtualVoice, -1, 1, nullptr, 0) != KREL_OK) continue;
      victim->setVoices(&virtualVoice, 1);
      KREL_RESULT r = victimSound ? victim->playSound(victimSound, true, false, false)
                                  : victim->playDSP(victimUnit, true, false, false);
      if (r == KREL_OK) r = victim->restoreVoiceState(&state);
      if (r == KREL_OK && group) r = victim->setChannelGroupInternal(group, true, false);
      if (r == KREL_OK) victim->setPaused(paused);
      if (r == KREL_ERR_MEMORY) return r;
      if (at->next != head) at = at->next;
    }
  }
  return KREL_OK;
}

KREL_RESULT SystemI::updateSoundGroups(uint32_t elapsedMs) {
  lockSoundList();
  const KREL_RESULT r = SoundGroupI::updateAll(this, elapsedMs);
  unlockSoundList();
  return r;
}

// Krel system - the stream service

KREL_RESULT SystemI::updateStreams() {
  if (!mStreamListLock || !mStreamUpdateLock) return KREL_OK;
  mStreamStamp.stampIn();
  KREL_OS_CriticalSection_Enter(mStreamListLock);
  mStreamCursor = mStreamVoices.next;
  while (mStreamCursor && mStreamCursor != &mStreamVoices) {
    LinkedListNode *node = mStreamCursor;
    mStreamCursor = node->next;
    ChannelStream *voice = static_cast<ChannelStream *>(node->data);
    KREL_OS_CriticalSection_Leave(mStreamListLock);
    KREL_OS_CriticalSection_Enter(mStreamUpdateLock);
    if (!voice->mFinished.load()) voice->updateStream();
    KREL_OS_CriticalSection_Leave(mStreamUpdateLock);
    KREL_OS_CriticalSection_Enter(mStreamListLock);
  }
  mStreamCursor = nullptr;
  // Streams whose voice has finished stop decoding (their current
  // sub-sound with them).
  for (LinkedListNode *n = mStreams.next; n != &mStreams; n = n->next) {
    Stream *stream = static_cast<Stream *>(n->data);
    ChannelStream *voice = stream->mStreamVoice;
    if (!voice || !voice->mFinished.load()) continue;
    stream->mFlags |= SoundI::FLAG_STREAM_STOPPED;
    if (stream->mSubSounds && stream->mSubSoundIndex >= 0 && stream->mSubSoundIndex < stream->mSubSoundCount &&
        stream->mSubSounds[stream->mSubSoundIndex]) {
      stream->mSubSounds[stream->mSubSoundIndex]->mFlags |= SoundI::FLAG_STREAM_STOPPED;
    }
  }
  KREL_OS_CriticalSection_Leave(mStreamListLock);
  mStreamStamp.stampOut(95);
  return KREL_OK;
}

void SystemI::streamThreadCallback(void *system) { static_cast<SystemI *>(system)->updateStreams(); }

}  // namespace Krel
