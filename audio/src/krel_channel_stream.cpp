/*
 * Plays a stream through a ring: a sample that the ring voices loop over while updateStream
 * decodes further blocks into the part already played. setupSound hands the ring to the ring
 * voices and links this voice into the host's list, start sets them going, repeated updateStream
 * calls refill the ring and advance the stream position, and stop detaches the ring voices and
 * unlinks. Plain settings are passed on to the ring voices. A seek runs on the calling thread or
 * is queued at the host and ended by completeReposition. Where both are needed, the update lock is
 * taken before the stream lock.
 */
#include "audio/src/krel_channel_stream.h"

#include "audio/src/krel_async.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_stream.h"

namespace Krel {

namespace {

constexpr KREL_MODE kLoopBits = KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG;
// Taken off a ring voice in stop() as KREL_VOICE_STOPPED is set, so that no playing or allocated
// bit outlives the stop.
constexpr uint32_t kRingVoiceStopClear = KREL_VOICE_ALLOCATED | KREL_VOICE_PAUSED | KREL_VOICE_PLAYING | KREL_VOICE_TAKEN;

bool isMusicType(KREL_SOUND_TYPE type) {
  return type == KREL_SOUND_TYPE_IT || type == KREL_SOUND_TYPE_MIDI || type == KREL_SOUND_TYPE_MOD ||
         type == KREL_SOUND_TYPE_S3M || type == KREL_SOUND_TYPE_XM;
}

uint32_t truncateToU32(float value) {
  // The negated test also sends NaN to 0. 4294967040 is the largest float below 2^32; from there
  // on the result is pinned to 0xFFFFFFFF, since converting a float outside the target's range is
  // undefined.
  if (!(value > 0.0f)) return 0;
  return value >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// The one stream that decodes for all sub-sounds of a bank played as a
// stream (every slot names it), or null.
SoundI *sharedDecodingStream(const Stream *stream) {
  if (!stream->mSubSounds || stream->mSubSoundCount <= 0) return nullptr;
  SoundI *first = stream->mSubSounds[0];
  // A stream that names itself in its slots has no separate decoder, so it does not count as
  // shared.
  if (!first || !first->isStream() || first == stream) return nullptr;
  for (int i = 1; i < stream->mSubSoundCount; ++i) {
    if (stream->mSubSounds[i] != first) return nullptr;
  }
  return first;
}

}  // namespace

// Until setupSound links it, the voice is on no list; mStreamLink.data tells the two states apart.
// The host may be null, and then no locks are taken and no list is joined.
ChannelStream::ChannelStream(Stream *stream, StreamVoiceHost *host) : mHost(host) {
  mSpareLink.initNode();
  mStreamLink.initNode();
  mSound = stream;
}

Stream *ChannelStream::stream() const {
  // The type is checked before the cast, so callers get null for a missing sound as well as for
  // one that is not a stream.
  return mSound && mSound->isStream() ? static_cast<Stream *>(mSound) : nullptr;
}

void ChannelStream::lock(KREL_OS_CRITICALSECTION section) const {
  // A null section is skipped. Callers rely on this when there is no host, and stop() when it
  // leaves the update lock alone.
  if (section) KREL_OS_CriticalSection_Enter(section);
}

void ChannelStream::unlock(KREL_OS_CRITICALSECTION section) const {
  if (section) KREL_OS_CriticalSection_Leave(section);
}

template <typename F>
KREL_RESULT ChannelStream::eachRingVoice(F f) {
  // Goes on to the remaining voices after a failure, so one ring voice cannot keep a setting from
  // the others. The result is that of the last voice called, or KREL_OK when there is none. Empty
  // slots are normal: stop() nulls them without lowering the count.
  KREL_RESULT result = KREL_OK;
  for (int i = 0; i < mRingVoiceCount; ++i) {
    if (mRingVoices[i]) result = f(mRingVoices[i]);
  }
  return result;
}

KREL_RESULT ChannelStream::pauseRingVoices(bool paused) {
  return eachRingVoice([paused](ChannelReal *v) { return v->setPaused(paused); });
}

KREL_RESULT ChannelStream::updatePre() {
  return eachRingVoice([](ChannelReal *v) { return v->updatePre(); });
}

KREL_RESULT ChannelStream::moveChannelGroup(ChannelGroupI *from, ChannelGroupI *to, int flag) {
  return eachRingVoice([=](ChannelReal *v) { return v->moveChannelGroup(from, to, flag); });
}

// Under the stream lock: the stream thread reads the ring voices' positions
// and a seek rewinds them under it.
KREL_RESULT ChannelStream::update(uint32_t elapsedMs) {
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  lock(streamLock);
  const KREL_RESULT result = eachRingVoice([elapsedMs](ChannelReal *v) { return v->update(elapsedMs); });
  unlock(streamLock);
  return result;
}

KREL_RESULT ChannelStream::setVolume(float volume) {
  return eachRingVoice([volume](ChannelReal *v) { return v->setVolume(volume); });
}

KREL_RESULT ChannelStream::setFrequency(float frequency) {
  return eachRingVoice([frequency](ChannelReal *v) { return v->setFrequency(frequency); });
}

KREL_RESULT ChannelStream::setPan(float pan, float frontBack) {
  return eachRingVoice([=](ChannelReal *v) { return v->setPan(pan, frontBack); });
}

KREL_RESULT ChannelStream::setDelay() {
  return eachRingVoice([](ChannelReal *v) { return v->setDelay(); });
}

KREL_RESULT ChannelStream::setSpeakerMix(const float gains[8]) {
  return eachRingVoice([gains](ChannelReal *v) { return v->setSpeakerMix(gains); });
}

KREL_RESULT ChannelStream::setSpeakerLevels(int speaker, const float *levels, int count) {
  return eachRingVoice([=](ChannelReal *v) { return v->setSpeakerLevels(speaker, levels, count); });
}

KREL_RESULT ChannelStream::spare1(int value) {
  return eachRingVoice([value](ChannelReal *v) { return v->spare1(value); });
}

KREL_RESULT ChannelStream::set3DAttributes() {
  return eachRingVoice([](ChannelReal *v) { return v->set3DAttributes(); });
}

KREL_RESULT ChannelStream::spare2() {
  return eachRingVoice([](ChannelReal *v) { return v->spare2(); });
}

KREL_RESULT ChannelStream::set3DOcclusion(float direct, float reverb) {
  return eachRingVoice([=](ChannelReal *v) { return v->set3DOcclusion(direct, reverb); });
}

KREL_RESULT ChannelStream::setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) {
  return eachRingVoice([properties](ChannelReal *v) { return v->setReverbProperties(properties); });
}

KREL_RESULT ChannelStream::getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) {
  // The setter gives all ring voices the same properties, so the first one answers for them.
  // Without it the caller's structure is left as it was.
  if (mRingVoiceCount < 1 || !mRingVoices[0]) return KREL_OK;
  return mRingVoices[0]->getReverbProperties(properties);
}

KREL_RESULT ChannelStream::getSpectrum(float *spectrum, int size, int channel, int window) {
  // With no ring voice to ask, as before set-up or after stop(), the base class gives the answer.
  if (mRingVoiceCount < 1 || !mRingVoices[0]) return ChannelReal::getSpectrum(spectrum, size, channel, window);
  return mRingVoices[0]->getSpectrum(spectrum, size, channel, window);
}

KREL_RESULT ChannelStream::getWaveData(float *data, int size, int channel) {
  if (mRingVoiceCount < 1 || !mRingVoices[0]) return ChannelReal::getWaveData(data, size, channel);
  return mRingVoices[0]->getWaveData(data, size, channel);
}

KREL_RESULT ChannelStream::getDSPHead(DSPI **unitOut) {
  if (mRingVoiceCount < 1 || !mRingVoices[0]) return ChannelReal::getDSPHead(unitOut);
  return mRingVoices[0]->getDSPHead(unitOut);
}

// The spare slots stop at the first failure.
KREL_RESULT ChannelStream::spare3(int value) {
  for (int i = 0; i < mRingVoiceCount; ++i) {
    if (!mRingVoices[i]) continue;
    const KREL_RESULT result = mRingVoices[i]->spare3(value);
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

KREL_RESULT ChannelStream::spare4(int value) {
  for (int i = 0; i < mRingVoiceCount; ++i) {
    if (!mRingVoices[i]) continue;
    const KREL_RESULT result = mRingVoices[i]->spare4(value);
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

KREL_RESULT ChannelStream::isPlaying(bool *playingOut, int) {
  // Answers from the atomic mFinished alone, without a lock: setupSound clears it, and
  // updateStream and stop() set it. The ring voices are not asked here.
  if (!playingOut) return KREL_ERR_INVALID_PARAM;
  *playingOut = !mFinished.load();
  return KREL_OK;
}

KREL_RESULT ChannelStream::setupSound() {
  Stream *s = stream();
  if (!s) return KREL_ERR_INVALID_PARAM;
  // The ring voices must already be in mRingVoices; this only checks that their count fits the
  // array before it is walked.
  if (mRingVoiceCount < 0 || mRingVoiceCount > kMaxRingVoices) return KREL_ERR_INVALID_PARAM;
  mFlags &= ~KREL_VOICE_STOPPED;
  mSystem = s->mSystem;
  mFinished.store(0);
  // Ring position, write position and both totals start again together. updateStream works with
  // their differences, so one left over from an earlier run would make it refill or advance by a
  // wrong amount.
  mLastRingPosition = 0;
  mWritePosition = 0;

  s->mFlags &= ~SoundI::FLAG_STREAM_STOPPED;
  SoundI *top = s->mParent ? s->mParent : s;
  top->mFlags &= ~SoundI::FLAG_STREAM_STOPPED;
  // A stream that played before plays from a refilled ring.
  if (mPosition != 0) top->mFlags |= SoundI::FLAG_NEEDS_REFILL;
  // For a sub-sound of a stream, the parent holds the position to begin at. The test above needs
  // the old mPosition, so this assignment has to follow it.
  mPosition = top->isStream() ? static_cast<Stream *>(top)->mInitialPosition : s->mInitialPosition;
  mPlayedTotal = 0;
  mRefilledTotal = 0;

  // A stream never plays backwards.
  if (ChannelReal *first = mRingVoices[0]) {
    // The first ring voice sets the frequency range, with its lower limit raised to kMinFrequency
    // if it lies below; a software voice may otherwise report minus its maximum.
    mMinFrequency = first->mMinFrequency > kMinFrequency ? first->mMinFrequency : kMinFrequency;
    mMaxFrequency = first->mMaxFrequency;
  }

  Sample *ring = s->mRingSample;
  for (int i = 0; i < mRingVoiceCount; ++i) {
    ChannelReal *voice = mRingVoices[i];
    if (!voice) continue;
    if (ring) {
      // True when the ring can hold the entire stream, so that it needs no refilling: a stream of
      // 30000 frames in a ring of 44100, for example. User-fed streams, music types and sequences
      // are excluded whatever their length, and the ring must be a mixer voice's sample.
      const bool whole = !(s->mMode & KREL_MODE_USER_DATA) && !isMusicType(s->mType) && s->mLength <= ring->mLength &&
                         (!s->mSequence || s->mSequenceCount <= 0) && (ring->mMode & KREL_MODE_MIXER_VOICE);
      if (whole) {
        // FLAG_STREAM_WHOLE keeps updateStream from refilling and lets a seek just move the ring
        // voices. FLAG_STREAM_ENDED lets updateStream finish the voice once its position passes
        // the last frame.
        s->mFlags |= SoundI::FLAG_STREAM_ENDED | SoundI::FLAG_STREAM_WHOLE;
        if (mMode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) {
          ring->setMode(KREL_MODE_LOOP_FORWARD);
          // The sample takes an inclusive end: loop start 1000 with length 500 ends at frame 1499.
          // A zero length gives an end equal to the start, which avoids the unsigned underflow of
          // subtracting 1.
          const uint32_t end = s->mLoopLength > 0 ? s->mLoopStart + s->mLoopLength - 1 : s->mLoopStart;
          ring->setLoopPoints(s->mLoopStart, KREL_TIMEUNIT_PCM, end, KREL_TIMEUNIT_PCM);
        } else {
          ring->setMode(KREL_MODE_LOOP_OFF);
          ring->setLoopPoints(0, KREL_TIMEUNIT_PCM, ring->mLength ? ring->mLength - 1 : 0, KREL_TIMEUNIT_PCM);
        }
      } else {
        s->mFlags &= ~SoundI::FLAG_STREAM_WHOLE;
        // A partly filled ring loops over its full length whatever the stream's own mode is; the
        // stream's loop and end are tracked in updateStream.
        ring->setMode(KREL_MODE_LOOP_FORWARD);
        ring->setLoopPoints(0, KREL_TIMEUNIT_PCM, ring->mLength ? ring->mLength - 1 : 0, KREL_TIMEUNIT_PCM);
      }
      Sample *played = ring;
      if (ring->mSubSampleCount > 0) {
        // A ring split into sub-samples gives each ring voice the one of its own index; a voice
        // beyond the last gets no sample.
        played = i < ring->mSubSampleCount ? ring->mSubSamples[i] : nullptr;
      }
      if (played) {
        played->mParent = s;
        // The loop settings are read back from the sample, so this must come after the setMode and
        // setLoopPoints calls above.
        voice->mMode = played->mMode;
        voice->mLoop.loopMode = played->mMode & kLoopBits;
        voice->mLoop.loopStart = played->mLoopStart;
        voice->mLoop.loopLength = played->mLoopLength;
        voice->mLength = played->mLength;
      }
      voice->mSound = played;
    } else {
      voice->mSound = nullptr;
    }
    voice->mSubChannel = i;
    voice->mDSP = nullptr;
    // The ring voice loops without a limit of its own. The program's loop count stays in this
    // voice's mLoop and is counted down in updateStream.
    voice->mLoop.loopCount = -1;
    voice->attach(mChannel);
    const KREL_RESULT result = voice->setupSound();
    if (result != KREL_OK) return result;
  }

  // A non-null data means the voice is already linked, so a repeated set-up does not insert the
  // node twice. The data is filled in before the node is linked, so a walker never meets a node
  // without its voice.
  if (mHost && !mStreamLink.data) {
    lock(mHost->streamListLock());
    mStreamLink.data = this;
    mStreamLink.addBefore(mHost->streamVoiceList());
    unlock(mHost->streamListLock());
  }
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT ChannelStream::start() {
  if (mRingVoiceCount < 1 || !mRingVoices[0]) return KREL_ERR_INVALID_HANDLE;
  // The stream thread asks the ring voices whether they play (which
  // clears their playing bits once they ended) under the stream lock.
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  lock(streamLock);
  KREL_RESULT result = KREL_OK;
  // Stops at the first voice that fails to start; the voices after it are not started.
  for (int i = 0; i < mRingVoiceCount && result == KREL_OK; ++i) {
    ChannelReal *voice = mRingVoices[i];
    if (!voice) continue;
    result = voice->start();
    if (result == KREL_OK) {
      // KREL_VOICE_STOPPED goes as KREL_VOICE_PLAYING comes, since the two must not be set
      // together.
      voice->mFlags = (voice->mFlags & ~(KREL_VOICE_ALLOCATED | KREL_VOICE_STOPPED)) | KREL_VOICE_PLAYING;
    }
  }
  unlock(streamLock);
  return result;
}

// One pass of the stream's upkeep: see whether the ring voices still play, refill what they have
// used, then advance the stream position by the distance the ring moved. The stream lock is held
// throughout except while a block is decoded.
KREL_RESULT ChannelStream::updateStream() {
  Stream *s = stream();
  if (!s) return KREL_OK;
  if (s->mOpenState != KREL_OPENSTATE_READY) {
    // Notes that this pass has met the pending seek. The flag is cleared below, once the stream is
    // ready again and the lock is held.
    if (s->mOpenState == KREL_OPENSTATE_SETPOSITION) s->mFlags |= SoundI::FLAG_ASYNC_SEEK_SEEN;
    return KREL_ERR_NOT_READY;
  }
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  lock(streamLock);
  s->mFlags &= ~SoundI::FLAG_ASYNC_SEEK_SEEN;
  if (mFlags & KREL_VOICE_STOPPED) {
    unlock(streamLock);
    return KREL_OK;
  }

  // The first ring voice stands for all of them, both for whether they play and for the ring
  // position.
  ChannelReal *first = mRingVoiceCount >= 1 ? mRingVoices[0] : nullptr;
  if (first) {
    bool playing = false;
    const KREL_RESULT result = first->isPlaying(&playing);
    if (result != KREL_OK) {
      unlock(streamLock);
      return result;
    }
    if (!playing) mFinished.store(1);
  }
  if (mFinished.load()) {
    s->mFlags |= SoundI::FLAG_STREAM_ENDED;
    unlock(streamLock);
    return KREL_OK;
  }

  uint32_t ringPosition = 0;
  if (first) {
    // The ring position is read before the refill loop, so frames played while blocks are decoded
    // are counted in the next pass.
    KREL_RESULT result = first->updateStream();
    if (result == KREL_OK) result = first->getPosition(&ringPosition, KREL_TIMEUNIT_PCM);
    if (result != KREL_OK) {
      unlock(streamLock);
      return result;
    }
  }

  // Decode ahead, one fill block at a time, each outside the lock; the
  // totals are compared and the stop conditions checked under it.
  Sample *ring = s->mRingSample;
  const uint32_t block = s->mFillBlock;
  for (;;) {
    // mPlayedTotal is raised only at the end of a pass, so this is the amount played up to the
    // previous one. With a block of 4096, played 10000 and refilled 4000, one block is due;
    // refilled becomes 8096, and the 1904 left are too few for another.
    const uint32_t played = mPlayedTotal;
    const uint32_t refilled = mRefilledTotal;
    // The second half covers the 32-bit totals wrapping. With a block of 4096, played may have
    // wrapped to 1000 while refilled is still 0xFFFFF000: a block is due, refilled wraps to 0, and
    // the next comparison is an ordinary 1000 against 0.
    const bool due = block > 0 && ((played > refilled && played - refilled >= block) ||
                                   (played != 0 && played < refilled && refilled - played >= block));
    if (!due || (mFlags & KREL_VOICE_STOPPED) || (s->mFlags & SoundI::FLAG_STREAM_WHOLE) || !ring) break;
    const uint32_t ringLength = ring->mLength;
    // A fill never crosses the end of the ring. With a ring of 10000 frames, a block of 4096 and
    // the write position at 8192, only 1808 frames are filled, and the next fill starts at 0.
    uint32_t frames = mWritePosition < ringLength ? ringLength - mWritePosition : 0;
    if (block < frames) frames = block;
    if (frames == 0) break;
    // Reading and decoding can take long, so other threads may take the lock meanwhile. That is
    // why the loop's conditions are tested afresh for each block.
    unlock(streamLock);
    if (s->mCodec && s->mCodec->mFile) s->mCodec->mFile->mRequest.priority = kFillReadPriority;
    const KREL_RESULT result = s->fill(mWritePosition, frames, nullptr, false);
    lock(streamLock);
    // Starved input and end of file do not end the voice; the block counts as filled. Any other
    // failure pauses the ring voices, puts the stream into its error state, leaves the code for
    // the nonblocking side and finishes the voice.
    if (result != KREL_OK && result != KREL_ERR_FILE_STARVED && result != KREL_ERR_FILE_EOF) {
      pauseRingVoices(true);
      s->mOpenState = KREL_OPENSTATE_ERROR;
      if (s->mAsyncData) s->mAsyncData->result = result;
      mFinished.store(1);
      unlock(streamLock);
      return result;
    }
    // The ring no longer holds what it was first filled with, so setPositionEx may not take its
    // shortcut of leaving the ring as it is.
    s->mFlags |= SoundI::FLAG_NEEDS_REFILL;
    mWritePosition += frames;
    // Keeps the write position below the ring length, which checkInvariants demands. One
    // subtraction is enough, as frames never goes beyond the ring's end.
    if (mWritePosition >= ringLength) mWritePosition -= ringLength;
    mRefilledTotal += frames;
  }

  // Advance the position in stream frames; this runs under the lock.
  int64_t delta = static_cast<int64_t>(ringPosition) - static_cast<int64_t>(mLastRingPosition);
  // A negative difference means the ring voice went round. With a loop length of 44100, a last
  // position of 43000 and a present one of 500, -42500 becomes 1600 frames played.
  if (delta < 0 && ring) delta += ring->mLoopLength;
  if (delta < 0) delta = 0;
  const uint32_t length = s->mLength;
  // Fits the loop into the stream before it is used: with a length of 10000 and a loop start of
  // 8000, a loop length of 5000 is cut to 2000. The sum is formed in 64 bits so that it cannot
  // wrap.
  if (mLoop.loopStart > length) {
    mLoop.loopLength = 0;
  } else if (static_cast<uint64_t>(mLoop.loopStart) + mLoop.loopLength > length) {
    mLoop.loopLength = length - mLoop.loopStart;
  }
  // A count of 0 means no loops are left; a negative count is never lowered below and so loops
  // without end.
  const bool looping = (mMode & KREL_MODE_LOOP_FORWARD) && mLoop.loopCount != 0;
  const int64_t end = looping ? static_cast<int64_t>(mLoop.loopStart) + mLoop.loopLength : static_cast<int64_t>(length);
  int64_t position = static_cast<int64_t>(mPosition) + delta;
  if (position > end - 1) {
    // Back by one loop length: with loop start 1000 and length 4000 the end is 5000, so position
    // 5200 becomes 1200, and a count of 3 becomes 2.
    if (looping || length == SoundI::kUnknownLength) {
      position -= mLoop.loopLength;
      if (mLoop.loopCount > 0) --mLoop.loopCount;
    } else if (s->mFlags & SoundI::FLAG_STREAM_ENDED) {
      position = length;
      pauseRingVoices(true);
      mFinished.store(1);
    }
  }
  if (position < 0) position = 0;
  mPosition = position > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(position);
  // This total may wrap; the comparison in the refill loop allows for it.
  mPlayedTotal += static_cast<uint32_t>(delta);
  mLastRingPosition = ringPosition;
  KREL_ASSERT(checkInvariants());
  unlock(streamLock);
  return KREL_OK;
}

KREL_RESULT ChannelStream::stop() {
  // Set before any lock is waited for, so isPlaying says false at once.
  mFinished.store(1);
  Stream *s = stream();
  KREL_OS_THREADID self = 0;
  KREL_OS_Thread_GetCurrentID(&self);
  // For a nonblocking stream stopped on the thread that owns the system, the read is not cancelled
  // and the update lock not taken, so that thread does not wait for a holder of that lock.
  const bool asyncOnOwner = s && (s->mMode & KREL_MODE_ASYNC_OPEN) && mSystem && mSystem->ownThread == self;
  KREL_OS_CRITICALSECTION updateLock = nullptr;
  if (!asyncOnOwner) {
    // Cancelled before the lock is asked for: a seek holds the update lock while it reads, and
    // would otherwise be waited out in full.
    if (s && s->mCodec && s->mCodec->mFile) s->mCodec->mFile->cancel();
    updateLock = mHost ? mHost->streamUpdateLock() : nullptr;
    lock(updateLock);
  }

  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  lock(streamLock);
  KREL_RESULT result = KREL_OK;
  for (int i = 0; i < mRingVoiceCount; ++i) {
    ChannelReal *voice = mRingVoices[i];
    if (!voice) continue;
    // The flags change and the voice stops under the stream lock, so updateStream does not use a
    // ring voice that is half taken apart.
    voice->mFlags = (voice->mFlags & ~kRingVoiceStopClear) | KREL_VOICE_STOPPED;
    result = voice->stop();
    // Sound, unit and channel are unbound and the slot emptied. Later calls then skip the slot,
    // and start() returns an invalid handle until ring voices are put in again.
    voice->mSound = nullptr;
    voice->mDSP = nullptr;
    voice->attach(nullptr);
    mRingVoices[i] = nullptr;
  }
  unlock(streamLock);
  unlock(updateLock);

  if (mHost && mStreamLink.data) {
    lock(mHost->streamListLock());
    LinkedListNode **cursor = mHost->streamVoiceCursor();
    // The cursor is a list walker's place. If it stands on this node it moves to the next before
    // the node goes; in A, B, C with the cursor on B, removing B leaves it on C.
    if (cursor && *cursor == &mStreamLink) *cursor = mStreamLink.next;
    mStreamLink.removeNode();
    // Null data marks the voice as unlinked, which allows setupSound to link it again.
    mStreamLink.data = nullptr;
    unlock(mHost->streamListLock());
  }
  return result;
}

KREL_RESULT ChannelStream::setPaused(bool paused) {
  // The flags change under the stream lock, as the nonblocking thread's
  // completion of a seek changes them.
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  lock(streamLock);
  // The state is stored even while a seek is pending, and completeReposition reads it from
  // KREL_VOICE_PAUSED, so a pause or resume given during the seek is not lost.
  KREL_RESULT result = ChannelReal::setPaused(paused);
  // A pending nonblocking seek holds the ring voices paused; the seek's
  // completion gives them the voice's state.
  if (!(mFlags & KREL_VOICE_REPOSITION)) {
    for (int i = 0; i < mRingVoiceCount; ++i) {
      if (mRingVoices[i]) result = mRingVoices[i]->setPaused(paused);
    }
  }
  unlock(streamLock);
  return result;
}

KREL_RESULT ChannelStream::sequenceEntryLength(int entry, uint32_t *lengthOut) const {
  *lengthOut = 0;
  const Stream *s = stream();
  return s ? s->entryLength(entry, lengthOut) : KREL_OK;
}

// Turns the position into frames where it can, then takes the cheapest way that fits: move the
// ring voices, leave the ring alone, queue the seek, or seek at once. internal is 0 for an
// ordinary call and 1 for the completion of a queued seek, which alone gets past the pending
// state.
KREL_RESULT ChannelStream::setPositionEx(uint32_t position, KREL_TIMEUNIT unit, int internal) {
  if (mFlags & KREL_VOICE_STOPPED) return KREL_ERR_INVALID_HANDLE;
  Stream *s = stream();
  if (!s) return KREL_ERR_INVALID_PARAM;
  if (s->mOpenState == KREL_OPENSTATE_SETPOSITION && internal != 1) return KREL_ERR_NOT_READY;

  if (unit == KREL_TIMEUNIT_MS) {
    // At 44100 Hz, 1500 ms become frame 66150.
    position = truncateToU32(static_cast<float>(position) / 1000.0f * s->mDefaultFrequency);
    unit = KREL_TIMEUNIT_PCM;
  } else if (unit == KREL_TIMEUNIT_PCMBYTES) {
    if (s->mFormat >= 0 && s->mFormat <= 9 && s->mChannels > 0) {
      uint32_t frames = 0;
      const KREL_RESULT result = framesFromBytes(position, s->mFormat, &frames);
      if (result != KREL_OK) return result;
      // The conversion counts samples of all channels together, so 2000 of them in a stereo stream
      // are frame 1000. For formats outside 0 to 9 the position stays in bytes and is passed on to
      // the stream in that unit.
      position = frames / static_cast<uint32_t>(s->mChannels);
      unit = KREL_TIMEUNIT_PCM;
    }
  } else if (unit == KREL_TIMEUNIT_SEQUENCE) {
    if (!s->mSequence || position >= static_cast<uint32_t>(s->mSequenceCount)) return KREL_ERR_INVALID_PARAM;
    // Set before the shortcut test below, which compares it with the sub-sound the codec stands
    // on.
    s->mSubSoundIndex = s->mSequence[position].subSound;
    // That entry from its start: the frame after the entries before it,
    // from which the sequence's own streams decode on.
    uint64_t start = 0;
    // With entries of 1000, 2000 and 500 frames, entry 2 starts at frame 3000. The sum is 64 bits
    // wide and pinned to 32 bits afterwards.
    for (uint32_t entry = 0; entry < position; ++entry) {
      uint32_t length = 0;
      const KREL_RESULT result = s->entryLength(static_cast<int>(entry), &length);
      if (result != KREL_OK) return result;
      start += length;
    }
    position = start > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(start);
    unit = KREL_TIMEUNIT_PCM;
  }

  ChannelReal *first = mRingVoiceCount >= 1 ? mRingVoices[0] : nullptr;
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;

  // The whole stream lies in the ring: the ring voices move.
  if (s->mFlags & SoundI::FLAG_STREAM_WHOLE) {
    lock(streamLock);
    eachRingVoice([position](ChannelReal *v) { return v->setPosition(position, KREL_TIMEUNIT_PCM); });
    // The ring position equals the stream position here, so the next pass of updateStream counts
    // only what is played from this point on.
    mLastRingPosition = position;
    mWritePosition = 0;
    mPosition = position;
    mPlayedTotal = 0;
    mRefilledTotal = 0;
    unlock(streamLock);
    return KREL_OK;
  }

  // The ring already holds the data: only the sequence entry follows.
  if (unit == KREL_TIMEUNIT_PCM && s->mCodec && s->mSubSoundIndex == s->mCodec->mCurrentSubSound &&
      !(s->mFlags & SoundI::FLAG_NEEDS_REFILL) &&
      (!(mFlags & KREL_VOICE_PLAYING) || (mChannel && (mChannel->flags() & KREL_CHANNEL_FLAG_HELD)))) {
    SoundI *shared = sharedDecodingStream(s);
    if (!s->mSequence || s->mSequenceCount <= 0 || !shared) return KREL_OK;
    // The shared decoder is switched only if it stands on another sub-sound.
    if (shared->mSubSoundIndex != s->mSubSoundIndex) {
      const KREL_RESULT result = shared->updateSubSound(s->mSubSoundIndex, internal != 0);
      if (result != KREL_OK) return result;
    }
    mLoop.sentenceIndex = 0;
    // Decoding goes on behind the frames already in the ring, so the entry sought is the one
    // containing position plus ring length. With a ring of 4000, position 0 and entries of 3000
    // and 5000 frames, target 4000 lies in entry 1. If no entry contains it, the index stays 0.
    const uint64_t target = static_cast<uint64_t>(position) + (s->mRingSample ? s->mRingSample->mLength : 0);
    uint64_t start = 0;
    for (int entry = 0; entry < s->mSequenceCount; ++entry) {
      const int sub = s->mSequence[entry].subSound;
      // Entries without a usable sub-sound add no length.
      if (!s->mSubSounds || sub < 0 || sub >= s->mSubSoundCount || !s->mSubSounds[sub]) continue;
      uint32_t length = 0;
      const KREL_RESULT result = sequenceEntryLength(entry, &length);
      if (result != KREL_OK) return result;
      if (target >= start && target < start + length) {
        mLoop.sentenceIndex = entry;
        break;
      }
      start += length;
    }
    return KREL_OK;
  }

  if (unit == KREL_TIMEUNIT_UNANSWERED) {
    lock(streamLock);
    if (first) first->setPosition(position, KREL_TIMEUNIT_UNANSWERED);
    unlock(streamLock);
    return KREL_OK;
  }

  if ((s->mMode & KREL_MODE_ASYNC_OPEN) && internal == 0 && mHost) {
    // Set before the ring voices are paused, so that a setPaused call during the seek leaves them
    // paused.
    mFlags |= KREL_VOICE_REPOSITION;
    pauseRingVoices(true);
    // The old audio is cleared from the ring, so it is not heard while the queued seek waits its
    // turn.
    KREL_RESULT result = s->mRingSample ? s->clearSampleRegion(s->mRingSample, 0, s->mRingSample->mLength) : KREL_OK;
    if (result == KREL_OK) result = mHost->queueReposition(s, position, unit);
    if (result != KREL_OK) {
      // Nothing is queued, so no worker would give the ring voices back.
      lock(streamLock);
      mFlags &= ~KREL_VOICE_REPOSITION;
      pauseRingVoices((mFlags & KREL_VOICE_PAUSED) != 0);
      unlock(streamLock);
    }
    return result;
  }
  return synchronousSeek(position, unit, internal);
}

KREL_RESULT ChannelStream::synchronousSeek(uint32_t position, KREL_TIMEUNIT unit, int internal) {
  Stream *s = stream();
  ChannelReal *first = mRingVoiceCount >= 1 ? mRingVoices[0] : nullptr;
  KREL_OS_CRITICALSECTION updateLock = mHost && !internal ? mHost->streamUpdateLock() : nullptr;
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  bool wasPaused = false;
  if (!internal) {
    // An ordinary call takes the update lock and pauses the ring voices itself. An internal call
    // does neither; a queued seek already had them paused by setPositionEx.
    lock(updateLock);
    if (first) {
      const KREL_RESULT result = first->getPaused(&wasPaused);
      if (result != KREL_OK) {
        unlock(updateLock);
        return result;
      }
    }
    pauseRingVoices(true);
  }
  KREL_RESULT result = s->setPosition(position, unit);
  if (result == KREL_OK) {
    lock(streamLock);
    // The ring starts again at 0 while mPosition takes the target. After a seek to frame 66150, a
    // ring position of 1000 in the next pass gives 67150.
    eachRingVoice([](ChannelReal *v) { return v->setPosition(0, KREL_TIMEUNIT_PCM); });
    mLastRingPosition = 0;
    mWritePosition = 0;
    mPosition = position;
    mPlayedTotal = 0;
    mRefilledTotal = 0;
    unlock(streamLock);
    // Done after the stream has moved and the write position is 0, so the ring is filled from its
    // start with data from the new position.
    result = s->refill();
  }
  if (!internal) {
    // Runs after a failed seek too, so the ring voices get back the state they had before.
    pauseRingVoices(wasPaused);
    unlock(updateLock);
  }
  return result;
}

KREL_RESULT ChannelStream::completeReposition(uint32_t position, KREL_TIMEUNIT unit) {
  // The value 1 passes the pending-seek check and keeps the seek from being queued again.
  KREL_RESULT result = setPositionEx(position, unit, 1);
  KREL_OS_CRITICALSECTION streamLock = mHost ? mHost->streamLock() : nullptr;
  if (result == KREL_ERR_INVALID_HANDLE) {
    // The voice stopped meanwhile: nothing holds its ring voices.
    lock(streamLock);
    mFlags &= ~KREL_VOICE_REPOSITION;
    unlock(streamLock);
    return KREL_OK;
  }
  if (result != KREL_OK) return result;
  // Every ring voice, so that no channel of a multichannel ring stays held.
  lock(streamLock);
  // Flag and pause state change under one hold of the lock, so a setPaused call comes wholly
  // before or wholly after; either way the ring voices end with the latest state.
  mFlags &= ~KREL_VOICE_REPOSITION;
  result = pauseRingVoices((mFlags & KREL_VOICE_PAUSED) != 0);
  unlock(streamLock);
  return result;
}

KREL_RESULT ChannelStream::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  Stream *s = stream();
  if (!positionOut || !s) return KREL_ERR_INVALID_PARAM;
  bool sequenceUnit = false;
  switch (unit) {
    // The sequence forms become the plain unit plus a flag, so the conversion below is shared and
    // only the position is made relative to its entry.
    case KREL_TIMEUNIT_SEQUENCE_MS: unit = KREL_TIMEUNIT_MS; sequenceUnit = true; break;
    case KREL_TIMEUNIT_SEQUENCE_PCM: unit = KREL_TIMEUNIT_PCM; sequenceUnit = true; break;
    case KREL_TIMEUNIT_SEQUENCE_PCMBYTES: unit = KREL_TIMEUNIT_PCMBYTES; sequenceUnit = true; break;
    case KREL_TIMEUNIT_SEQUENCE:
    case KREL_TIMEUNIT_SEQUENCE_START: sequenceUnit = true; break;
    default: break;
  }
  if (sequenceUnit && (!s->mSequence || s->mSequenceCount <= 0)) return KREL_ERR_INVALID_PARAM;
  if (unit == KREL_TIMEUNIT_UNANSWERED) {
    if (mRingVoiceCount < 1 || !mRingVoices[0]) return KREL_OK;
    return mRingVoices[0]->getPosition(positionOut, KREL_TIMEUNIT_UNANSWERED);
  }
  if (unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES &&
      unit != KREL_TIMEUNIT_SEQUENCE && unit != KREL_TIMEUNIT_SEQUENCE_START) {
    // Other units are answered by the stream itself.
    return s->getPosition(positionOut, unit);
  }

  uint32_t position = mPosition;
  int entry = 0;
  if (sequenceUnit) {
    // Takes off whole entries until the rest lies inside one. With entries of 1000, 2000 and 500
    // frames, position 2500 gives entry 1 and 1500 frames into it. Past the last entry, entry
    // equals the count.
    for (; entry < s->mSequenceCount; ++entry) {
      uint32_t length = 0;
      const KREL_RESULT result = sequenceEntryLength(entry, &length);
      if (result != KREL_OK) return result;
      if (position < length) break;
      position -= length;
    }
  }
  switch (unit) {
    case KREL_TIMEUNIT_SEQUENCE: *positionOut = static_cast<uint32_t>(entry); break;
    case KREL_TIMEUNIT_SEQUENCE_START:
      // Past the last entry there is no current entry to name.
      if (entry >= s->mSequenceCount) return KREL_ERR_INVALID_POSITION;
      *positionOut = static_cast<uint32_t>(s->mSequence[entry].subSound);
      break;
    case KREL_TIMEUNIT_MS:
      *positionOut = s->mDefaultFrequency > 0.0f
                         ? truncateToU32(static_cast<float>(position) / s->mDefaultFrequency * 1000.0f)
                         : 0;
      break;
    case KREL_TIMEUNIT_PCM: *positionOut = position; break;
    default: {
      const KREL_SOUND_FORMAT format = s->mFormat;
      if (format == 13 || format == 14 || format > 15 || format < 0) break;
      // For these formats the frame position is given as it is, with no conversion to bytes.
      if ((format >= 10 && format <= 12) || format == 15) {
        *positionOut = position;
      } else {
        // The bytes of one channel times the channel count, multiplied in 64 bits and pinned: 1000
        // frames of 16-bit stereo are 2000 x 2 = 4000 bytes.
        const uint64_t bytes = static_cast<uint64_t>(bytesFromFrames(position, format)) *
                               static_cast<uint32_t>(s->mChannels > 0 ? s->mChannels : 0);
        *positionOut = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
      }
      break;
    }
  }
  return KREL_OK;
}

KREL_RESULT ChannelStream::setLoopPoints(uint32_t start, uint32_t length) {
  // The sound gets the points only if the base class accepts them. It takes an inclusive end, so
  // start 100 with length 50 ends at 149, and length 0 gives the start itself.
  if (ChannelReal::setLoopPoints(start, length) == KREL_OK) {
    const uint32_t end = length > 0 ? start + length - 1 : start;
    mSound->setLoopPoints(start, KREL_TIMEUNIT_PCM, end, KREL_TIMEUNIT_PCM);
  }
  return KREL_OK;
}

KREL_RESULT ChannelStream::setLoopCount(int count) {
  // The count is kept twice: updateStream counts down the voice's own, and the stream gets the
  // same value.
  ChannelReal::setLoopCount(count);
  if (Stream *s = stream()) s->setLoopCount(count);
  return KREL_OK;
}

KREL_RESULT ChannelStream::setMode(KREL_MODE mode) {
  // The voice and its sound must both accept the mode before the ring voices are told.
  KREL_RESULT result = ChannelReal::setMode(mode);
  if (result != KREL_OK) return result;
  if (mSound) {
    result = mSound->setMode(mode);
    if (result != KREL_OK) return result;
  }
  // The ring voices keep looping the ring.
  const KREL_MODE ringMode = mode & ~kLoopBits;
  return eachRingVoice([ringMode](ChannelReal *v) { return v->setMode(ringMode); });
}

bool ChannelStream::checkInvariants() const {
  if (mRingVoiceCount < 0 || mRingVoiceCount > kMaxRingVoices) return false;
  // Slots beyond the count must be empty, as the loops over the ring voices stop at the count and
  // would never stop or release one there.
  for (int i = mRingVoiceCount; i < kMaxRingVoices; ++i) {
    if (mRingVoices[i]) return false;
  }
  // The node is on a list exactly when its data is set, and the data can only be this voice;
  // setupSound and stop() decide by it whether to link or unlink.
  if (mStreamLink.isEmpty() != (mStreamLink.data == nullptr)) return false;
  if (mStreamLink.data && mStreamLink.data != this) return false;
  const Stream *s = stream();
  // A write position at or past the ring's end would leave updateStream no frames to fill.
  if (s && s->mRingSample && s->mRingSample->mLength > 0 && mWritePosition >= s->mRingSample->mLength) return false;
  if ((mFlags & KREL_VOICE_PLAYING) && (mFlags & KREL_VOICE_STOPPED)) return false;
  if ((mFlags & KREL_VOICE_ALLOCATED) && !(mFlags & KREL_VOICE_TAKEN)) return false;
  return true;
}

}  // namespace Krel
