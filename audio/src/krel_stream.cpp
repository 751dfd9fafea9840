/*
 * Keeps a ring sample supplied with decoded audio and tracks where the stream stands. refill and
 * fill lead to fillInto, which either reads from the stream's own codec or, when there is a
 * sequence, hands over to fillSequence, which calls fillInto on the entries' streams with the same
 * ring. Both paths share the silence step at the end of fillInto. FLAG_STREAM_ENDED stops decoding
 * until setPosition clears it. The entry being decoded is kept in the stream voice, so sequence
 * playback needs mStreamVoice to be set.
 */
#include "audio/src/krel_stream.h"

#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

namespace Krel {

namespace {

// A stream in the middle of a seek still counts as ready, so its position and loop count stay
// reachable during KREL_OPENSTATE_SETPOSITION.
bool notReady(const SoundI *s) {
  return s->mOpenState != KREL_OPENSTATE_READY && s->mOpenState != KREL_OPENSTATE_SETPOSITION;
}

bool loops(KREL_MODE mode) { return (mode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) != 0; }

}  // namespace

KREL_RESULT Stream::getMemoryUsedImpl(MemoryTracker *tracker) {
  // Only the bytes that Stream adds to SoundI are counted here; the base call at the end is left
  // to account for the rest.
  MemoryTracker::add(tracker, 0, 512, static_cast<uint32_t>(sizeof(Stream) - sizeof(SoundI)));
  // A child may use its parent's ring and voice. The comparisons below leave shared objects to the
  // parent, so that they are not counted twice.
  const Stream *parent = mParent && mParent != this && mParent->isStream() ? static_cast<const Stream *>(mParent)
                                                                            : nullptr;
  if (mRingSample && (!parent || parent->mRingSample != mRingSample)) {
    const KREL_RESULT result = mRingSample->getMemoryUsed(tracker);
    if (result != KREL_OK) return result;
  }
  if (mStreamVoice && (!parent || parent->mStreamVoice != mStreamVoice)) {
    const KREL_RESULT result = mStreamVoice->getMemoryUsed(tracker);
    if (result != KREL_OK) return result;
  }
  return SoundI::getMemoryUsedImpl(tracker);
}

KREL_RESULT Stream::setLoopCount(int count) {
  if (notReady(this)) return KREL_ERR_NOT_READY;
  const KREL_RESULT result = SoundI::setLoopCount(count);
  // The countdown used by the fill loops restarts from the new count, and only once the base class
  // has accepted it. Zero means no jump back, a positive count drops by one at each jump, and -1
  // is never counted down, so it loops without end.
  if (result == KREL_OK) mLoopsLeft = count;
  return result;
}

KREL_RESULT Stream::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (notReady(this)) return KREL_ERR_NOT_READY;
  if (!positionOut) return KREL_ERR_INVALID_PARAM;
  switch (unit) {
    case KREL_TIMEUNIT_PCM: *positionOut = mStreamPosition; return KREL_OK;
    case KREL_TIMEUNIT_MS: {
      // The rate is cut to whole hertz, and a rate below 1 gives 0 instead of a division by zero.
      // The product is formed in 64 bits because position * 1000 overflows 32 bits after about
      // 4.29 million frames. At 48000 Hz, position 72000 gives 1500 ms.
      const uint64_t frequency = mDefaultFrequency > 0.0f ? static_cast<uint64_t>(mDefaultFrequency) : 0;
      *positionOut = frequency ? static_cast<uint32_t>(static_cast<uint64_t>(mStreamPosition) * 1000 / frequency) : 0;
      return KREL_OK;
    }
    case KREL_TIMEUNIT_PCMBYTES: return KREL_OK;
    case KREL_TIMEUNIT_SEQUENCE_ENTRY:
      *positionOut = mStreamVoice ? static_cast<uint32_t>(mStreamVoice->mLoop.sentenceIndex) : 0;
      return KREL_OK;
    default:
      if (!mCodec) return KREL_ERR_INVALID_PARAM;
      return mCodec->getPosition(positionOut, unit);
  }
}

KREL_RESULT Stream::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (unit == KREL_TIMEUNIT_PCM) {
    // A looping stream may be positioned up to its loop end, any other up to its length. With loop
    // start 1000 and loop length 500 the end is 1500, so 1499 is accepted and 1500 refused. The
    // sums are 64-bit so that they cannot wrap.
    const uint64_t end = (mMode & KREL_MODE_LOOP_OFF) || !loops(mMode)
                             ? static_cast<uint64_t>(mLength)
                             : static_cast<uint64_t>(mLoopStart) + mLoopLength;
    if (mLength != kUnknownLength && static_cast<uint64_t>(position) + 1 > end) return KREL_ERR_INVALID_POSITION;
  }
  // The ended mark goes before the seek, as the fill loops do nothing while it is set. markEnded
  // also marks the parent, so the parent is cleared here too.
  mFlags &= ~(FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
  if (mParent) mParent->mFlags &= ~(FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
  SoundI *tell = mRingSample ? static_cast<SoundI *>(mRingSample) : this;
  // PCM seeks on a stream with sub-sounds move the sub-sounds' streams and never reach this
  // stream's own codec code below.
  if (unit == KREL_TIMEUNIT_PCM && (mSequenceCount > 0 || mSubSoundCount > 0) && mSubSounds) {
    if (mSequence && mSequenceCount > 0) {
      const KREL_RESULT result = seekSequence(position);
      if (result != KREL_OK) return result;
    } else {
      // Sub-sounds without a sequence: the current one is positioned.
      const int current = mSubSoundIndex >= 0 && mSubSoundIndex < mSubSoundCount ? mSubSoundIndex : 0;
      SoundI *sub = mSubSounds[current];
      if (sub && sub != this && sub->isStream()) {
        const KREL_RESULT result = static_cast<Stream *>(sub)->setPosition(position, unit);
        if (result != KREL_OK) return result;
      }
    }
    if (tell->mPcmSetPosCallback) tell->mPcmSetPosCallback(this, mSubSoundIndex, position, unit);
    // The loop end may lie beyond a known length, so a position accepted above can still exceed
    // mLength. Clamping keeps the position within the bound that checkInvariants tests.
    mReadCursor = mStreamPosition = mLength != kUnknownLength && position > mLength ? mLength : position;
    return KREL_OK;
  }
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  // A file that cannot seek keeps its decoder as it is.
  if (!mCodec->mFile || !(mCodec->mFile->mFlags.load() & File::FLAG_SEEKABLE)) {
    // Going to the start while still at the start needs no seek, so it succeeds even here.
    return position == 0 && mStreamPosition == 0 ? KREL_OK : KREL_ERR_FILE_CANNOT_SEEK;
  }
  // What the codec holds buffered belongs to the old position. It is dropped before the seek so
  // that the next read does not begin with it.
  mCodec->mPcmReadPos = 0;
  mCodec->mPcmValidBytes = 0;
  if (mCodec->mDescription.reset) mCodec->mDescription.reset(&mCodec->mState);
  // A sub-sound (of a bank's shared codec too) seeks within its own index.
  const KREL_RESULT result = mCodec->setPosition(mSubSoundCount > 0 || mParent ? mSubSoundIndex : 0, position, unit);
  if (result != KREL_OK) return result;
  if (tell->mPcmSetPosCallback) tell->mPcmSetPosCallback(this, mSubSoundIndex, position, unit);
  const bool framed = unit == KREL_TIMEUNIT_MS || unit == KREL_TIMEUNIT_PCM || unit == KREL_TIMEUNIT_PCMBYTES;
  mReadCursor = framed ? position : 0;
  mStreamPosition = mReadCursor;
  if (mLength != kUnknownLength && mReadCursor > mLength) mReadCursor = mStreamPosition = mLength;
  return KREL_OK;
}

Stream *Stream::entryStream(int entry) const {
  // Null covers a bad index, an empty slot, a sub-sound that is no stream, and this stream itself,
  // which would otherwise make the fill call itself without end.
  if (!mSequence || !mSubSounds || entry < 0 || entry >= mSequenceCount) return nullptr;
  const int index = mSequence[entry].subSound;
  if (index < 0 || index >= mSubSoundCount) return nullptr;
  SoundI *sub = mSubSounds[index];
  return sub && sub != this && sub->isStream() ? static_cast<Stream *>(sub) : nullptr;
}

KREL_RESULT Stream::entryLength(int entry, uint32_t *lengthOut) const {
  *lengthOut = 0;
  if (!mSequence || !mSubSounds || entry < 0 || entry >= mSequenceCount) return KREL_OK;
  const int index = mSequence[entry].subSound;
  if (index < 0 || index >= mSubSoundCount || !mSubSounds[index]) return KREL_OK;
  const SoundI *sub = mSubSounds[index];
  // A bank's shared decoding stream (in every slot) knows only the length
  // of the sub-sound it is on; the others come from its codec.
  Codec *codec = sub->mCodec;
  if (sub == this || !sub->isStream() || sub->mSubSoundIndex == index || !codec ||
      codec->mState.subSoundCount == 0) {
    *lengthOut = sub->mLength;
    return KREL_OK;
  }
  // The slot index is valid for the parent's table, but the codec has its own count and is asked
  // only within it.
  if (index >= codec->mState.subSoundCount) return KREL_ERR_INVALID_PARAM;
  KREL_CODEC_WAVEFORMAT wave = {};
  const KREL_RESULT result = codec->waveFormat(index, &wave);
  if (result != KREL_OK) return result;
  *lengthOut = wave.lengthInSamples;
  return KREL_OK;
}

KREL_RESULT Stream::enterEntry(int entry, uint32_t offset) {
  Stream *sub = entryStream(entry);
  if (!sub) return KREL_ERR_NO_SUBSOUND_DATA;
  const int index = mSequence[entry].subSound;
  // A bank's shared decoding stream is switched to the entry's sub-sound.
  if (sub->mSubSoundIndex != index) {
    const KREL_RESULT result = sub->updateSubSound(index, true);
    if (result != KREL_OK) return result;
  }
  // Written before the sub-sound is positioned. In fillSequence the local `entry` refers to this
  // same field, so it moves along with this assignment.
  if (mStreamVoice) mStreamVoice->mLoop.sentenceIndex = entry;
  // A child's own mSubSoundIndex selects what its codec decodes, as setPosition passes it on, so
  // only a stream without a parent records the entry's sub-sound there.
  if (!mParent) mSubSoundIndex = index;
  return sub->setPosition(offset, KREL_TIMEUNIT_PCM);
}

void Stream::markEnded() {
  mReadCursor = mLength;
  // Setting the flag ends the running fill loop as well as later fills, which then write only
  // silence and return KREL_ERR_FILE_EOF.
  mFlags |= FLAG_STREAM_ENDED;
  if (mParent) {
    mParent->mReadCursor = mParent->mLength;
    mParent->mFlags |= FLAG_STREAM_ENDED;
  }
}

// Walks the entries and adds up their lengths until one contains the position. With lengths 100,
// 200 and 50, position 250 passes the first entry (start becomes 100) and falls in the second,
// since 250 < 300; that entry is entered at offset 150. An entry of length 0 can never be chosen.
KREL_RESULT Stream::seekSequence(uint32_t position) {
  uint64_t start = 0;
  for (int entry = 0; entry < mSequenceCount; ++entry) {
    if (!entryStream(entry)) continue;
    uint32_t length = 0;
    const KREL_RESULT result = entryLength(entry, &length);
    if (result != KREL_OK) return result;
    if (position < start + length) {
      const KREL_RESULT entered = enterEntry(entry, static_cast<uint32_t>(position - start));
      if (entered != KREL_OK) return entered;
      // enterEntry moves only the sub-sound's stream. This stream's own position, counted over the
      // whole sequence, is set here, which the loop jump in fillSequence relies on.
      mStreamPosition = mLength != kUnknownLength && position > mLength ? mLength : position;
      return KREL_OK;
    }
    start += length;
  }
  return KREL_ERR_INVALID_POSITION;
}

KREL_RESULT Stream::fillSequence(Sample *ring, uint32_t *ringOffset, uint32_t *remaining, uint32_t *decoded,
                                 bool noLoop) {
  if (!mStreamVoice) return KREL_ERR_INVALID_PARAM;
  bool any = false;
  // At least one entry must be playable; a sequence with nothing but missing entries is reported
  // as an error, not as an ended stream.
  for (int entry = 0; entry < mSequenceCount && !any; ++entry) any = entryStream(entry) != nullptr;
  if (!any) return KREL_ERR_NO_SUBSOUND_DATA;
  // A reference into the stream voice, not a copy: enterEntry and seekSequence change it through
  // mStreamVoice. That is why the loop below can simply continue after calling them, and why the
  // next fill resumes at the same entry.
  int32_t &entry = mStreamVoice->mLoop.sentenceIndex;
  if (entry < 0) entry = 0;
  const uint32_t ringLength = ring->mLength;
  KREL_RESULT outcome = KREL_OK;
  // As in the plain fill: a jump back that yields nothing ends the stream.
  bool emptyLoop = false;
  while (*remaining > 0 && !(mFlags & FLAG_STREAM_ENDED)) {
    const bool looping = loops(mMode) && !(mMode & KREL_MODE_LOOP_OFF) && mLoopsLeft != 0 && mLoopLength > 0;
    bool sequenceEnd = entry >= mSequenceCount;
    if (!sequenceEnd) {
      Stream *sub = entryStream(entry);
      if (!sub) {
        ++entry;  // entries without a sub-sound are skipped
        continue;
      }
      // Entries decode into this ring as they are.
      if (sub->mFormat != ring->mFormat || sub->mChannels != ring->mChannels) return KREL_ERR_FORMAT;
      // A shared decoding stream may still be on another sub-sound, so it is switched and started
      // from 0 before anything is read.
      if (sub->mSubSoundIndex != mSequence[entry].subSound) {
        const KREL_RESULT result = enterEntry(entry, 0);
        if (result != KREL_OK) return result;
      }
      // Up to the entry's end and to the loop end (or the length).
      uint64_t piece = *remaining;
      const bool knownLength = sub->mLength != kUnknownLength;
      const uint64_t entryLeft = knownLength && sub->mLength > sub->mStreamPosition ? sub->mLength - sub->mStreamPosition : 0;
      // The piece is the smallest of three amounts. With 1000 frames wanted, 300 left in the entry
      // and 250 left to the limit, 250 are decoded and the limit counts as reached; with 400 left
      // to the limit it would be 300, and the next entry follows. An entry of unknown length ends
      // only when its stream reports the end of its data.
      if (knownLength && entryLeft < piece) piece = entryLeft;
      uint64_t limit = UINT64_MAX;
      if (looping) {
        limit = static_cast<uint64_t>(mLoopStart) + mLoopLength;
      } else if (mLength != kUnknownLength) {
        limit = mLength;
      }
      const uint64_t toLimit = limit == UINT64_MAX ? UINT64_MAX : limit > mStreamPosition ? limit - mStreamPosition : 0;
      if (toLimit < piece) piece = toLimit;
      uint32_t got = 0;
      KREL_RESULT result = KREL_OK;
      if (piece > 0) {
        // noLoop is true so that the sub-sound stops at its own end and returns KREL_ERR_FILE_EOF.
        // Otherwise it would call markEnded, which marks its parent as ended too. Wrapping at the
        // ring's end is left to the called fillInto.
        result = sub->fillInto(ring, *ringOffset, static_cast<uint32_t>(piece), &got, true);
        if (result != KREL_OK && result != KREL_ERR_FILE_STARVED && result != KREL_ERR_FILE_EOF) return result;
        if (got > piece) got = static_cast<uint32_t>(piece);
      }
      if (got > 0) emptyLoop = false;
      mStreamPosition += got;
      *ringOffset = (*ringOffset + got) % ringLength;
      *remaining -= got;
      *decoded += got;
      const bool limitReached = toLimit != UINT64_MAX && got >= toLimit;
      const bool entryEnded = result == KREL_ERR_FILE_EOF || piece == 0 || (knownLength && got >= entryLeft);
      if (!limitReached && !entryEnded) {
        if (got == 0) break;  // starved: the rest waits for the next fill
        continue;
      }
      // The limit wins over the entry's end: when both fall on the same frame, the sequence loops
      // or ends and does not move to the next entry.
      if (!limitReached) {
        int next = entry + 1;
        while (next < mSequenceCount && !entryStream(next)) ++next;
        if (next < mSequenceCount) {
          const KREL_RESULT entered = enterEntry(next, 0);
          if (entered != KREL_OK) return entered;
          continue;
        }
        // Parked past the last entry, so a later fill goes straight to the loop or end handling
        // and does not decode the last entry again.
        entry = mSequenceCount;
      }
      sequenceEnd = true;
    }
    // The loop end, or past the last entry.
    if (noLoop) {
      outcome = KREL_ERR_FILE_EOF;
      break;
    }
    if (looping && !emptyLoop) {
      emptyLoop = true;
      const KREL_RESULT result = seekSequence(mLoopStart);
      // A loop start beyond the last entry is no error to the caller; it falls through and ends
      // the stream.
      if (result != KREL_OK && result != KREL_ERR_INVALID_POSITION) return result;
      if (result == KREL_OK) {
        if (mLoopsLeft > 0) --mLoopsLeft;
        continue;
      }
    }
    markEnded();
    outcome = KREL_ERR_FILE_EOF;
  }
  return outcome;
}

KREL_RESULT Stream::fill(uint32_t ringOffset, uint32_t frames, uint32_t *framesOut, bool noLoop) {
  // The ring is a parameter of fillInto so that a parent can have a sub-sound decode into the
  // parent's ring.
  return fillInto(mRingSample, ringOffset, frames, framesOut, noLoop);
}

KREL_RESULT Stream::fillInto(Sample *ring, uint32_t ringOffset, uint32_t frames, uint32_t *framesOut, bool noLoop) {
  // Cleared first, so that a caller reads 0 frames after an error return.
  if (framesOut) *framesOut = 0;
  if (!ring || ring->mLength == 0 || ring->mLength == kUnknownLength) return KREL_ERR_INVALID_PARAM;
  const uint32_t ringLength = ring->mLength;
  ringOffset %= ringLength;
  // More than one ring length would overwrite frames written earlier in the same call.
  if (frames > ringLength) frames = ringLength;
  uint32_t remaining = frames;
  KREL_RESULT outcome = KREL_OK;
  uint32_t decoded = 0;
  if (mSequence && mSequenceCount > 0 && !(mFlags & FLAG_STREAM_ENDED)) {
    // The ring offset, remaining count and decoded count are passed by address, so that the
    // silence step below goes on exactly where the sequence stopped.
    outcome = fillSequence(ring, &ringOffset, &remaining, &decoded, noLoop);
    if (outcome != KREL_OK && outcome != KREL_ERR_FILE_EOF) return outcome;
  }
  // Set by a jump to the loop start, cleared by decoded data: a loop that
  // yields nothing (its start lies beyond the data) ends the stream rather
  // than jumping for ever.
  bool emptyLoop = false;
  while (!(mSequence && mSequenceCount > 0) && remaining > 0 && !(mFlags & FLAG_STREAM_ENDED)) {
    const bool looping = loops(mMode) && !(mMode & KREL_MODE_LOOP_OFF) && mLoopsLeft != 0 && mLoopLength > 0;
    uint64_t loopEnd = UINT64_MAX;
    if (looping) {
      // The last frame of the loop, inclusive. With loop start 100 and length 50 it is 149; at
      // position 140, toEnd is 149 - 140 + 1 = 10. After those frames the position is 150, past
      // loopEnd, and the jump back to 100 follows.
      loopEnd = static_cast<uint64_t>(mLoopStart) + mLoopLength - 1;
    } else if (mLength != kUnknownLength) {
      loopEnd = mLength == 0 ? 0 : static_cast<uint64_t>(mLength) - 1;
    }
    uint64_t piece = remaining;
    if (mLength == 0) piece = 0;
    if (loopEnd != UINT64_MAX) {
      const uint64_t toEnd = loopEnd >= mStreamPosition ? loopEnd - mStreamPosition + 1 : 0;
      if (toEnd < piece) piece = toEnd;
    }
    // A read may not cross the ring's end. With a ring of 1000, offset 900 and 300 frames wanted,
    // 100 are read first, the offset wraps to 0 and the other 200 follow in the next pass.
    if (ringLength - ringOffset < piece) piece = ringLength - ringOffset;
    uint32_t got = 0;
    KREL_RESULT result = KREL_OK;
    if (piece > 0) {
      result = readIntoSample(ring, ringOffset, static_cast<uint32_t>(piece), &got);
      if (result != KREL_OK && result != KREL_ERR_FILE_STARVED && result != KREL_ERR_FILE_EOF) return result;
      if (got > piece) got = static_cast<uint32_t>(piece);
    }
    if (got > 0) emptyLoop = false;
    mStreamPosition += got;
    ringOffset = (ringOffset + got) % ringLength;
    remaining -= got;
    decoded += got;
    // A piece of 0 means that the position is already at or past the end, or that the stream is
    // empty. Without this test it would be taken for a starved read, and the end would never be
    // handled.
    const bool atEnd = result == KREL_ERR_FILE_EOF || piece == 0 ||
                       (loopEnd != UINT64_MAX && static_cast<uint64_t>(mStreamPosition) > loopEnd);
    if (!atEnd) {
      if (got == 0) break;  // starved: the rest waits for the next fill
      continue;
    }
    // The caller wants to stop at the loop end, so there is no jump and no ended mark, and the
    // stream can be continued later.
    if (noLoop) {
      outcome = KREL_ERR_FILE_EOF;
      break;
    }
    if (looping && !emptyLoop) {
      emptyLoop = true;
      const KREL_RESULT seek = seekStreamCodec(ring, mSubSoundIndex, mLoopStart);
      if (seek != KREL_OK) return seek;
      mStreamPosition = mLoopStart;
      if (mLoopsLeft > 0) --mLoopsLeft;
      continue;
    }
    markEnded();
    outcome = KREL_ERR_FILE_EOF;
  }
  // Also covers a stream that had ended before this call: both decode paths were skipped, and the
  // whole request becomes silence.
  if (mFlags & FLAG_STREAM_ENDED) outcome = KREL_ERR_FILE_EOF;
  if (remaining > 0) {
    // The silence may wrap as well. With a ring of 1000, offset 950 and 120 frames left, 50 are
    // cleared at 950 and 70 at 0.
    const uint32_t first = ringLength - ringOffset < remaining ? ringLength - ringOffset : remaining;
    KREL_RESULT result = clearSampleRegion(ring, ringOffset, first);
    if (result == KREL_OK && first < remaining) result = clearSampleRegion(ring, 0, remaining - first);
    if (result != KREL_OK) return result;
  }
  if (framesOut) *framesOut = decoded;
  KREL_ASSERT(checkInvariants());
  return outcome;
}

KREL_RESULT Stream::refill() {
  if (!mRingSample) return KREL_ERR_INVALID_PARAM;
  uint32_t frames = mRingSample->mLength;
  // Such a stream fits in the ring whole, so just its length is decoded and the rest cleared: 300
  // frames in a ring of 1000 leave 700 of silence.
  const bool shortStream = mSequenceCount == 0 && (mMode & KREL_MODE_MIXER_VOICE) && !(mMode & KREL_MODE_USER_DATA) &&
                           mLength != kUnknownLength && mLength < frames;
  if (shortStream) frames = mLength;
  uint32_t got = 0;
  KREL_RESULT result = fill(0, frames, &got, false);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) return result;
  if (frames < mRingSample->mLength) {
    const KREL_RESULT clear = clearSampleRegion(mRingSample, frames, mRingSample->mLength - frames);
    if (clear != KREL_OK) return clear;
  }
  // Reached only when everything above succeeded, so a failed refill keeps its mark.
  mFlags &= ~FLAG_NEEDS_REFILL;
  // Reaching the end of the data (flag 0x8 marks it) is no failure.
  return KREL_OK;
}

bool Stream::checkInvariants() const {
  if (mLoopsLeft < -1) return false;
  if (mLength != kUnknownLength && mStreamPosition > mLength) return false;
  // A bank's shared decoding stream has its sub-sound's format; the ring
  // it shares has the bank stream's.
  const SoundI *owner = mRingSample && mBankStream ? static_cast<const SoundI *>(mBankStream) : this;
  if (mRingSample && (mRingSample->mFormat != owner->mFormat || mRingSample->mChannels != owner->mChannels)) return false;
  return SoundI::checkInvariants();
}

}  // namespace Krel
