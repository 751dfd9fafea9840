#include "audio/src/krel_stream.h"

#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

namespace Krel {

namespace {

bool notReady(const SoundI *s) {
  return s->mOpenState != KREL_OPENSTATE_READY && s->mOpenState != KREL_OPENSTATE_SETPOSITION;
}

bool loops(KREL_MODE mode) { return (mode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) != 0; }

}  // namespace

KREL_RESULT Stream::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, 512, static_cast<uint32_t>(sizeof(Stream) - sizeof(SoundI)));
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
  if (result == KREL_OK) mLoopsLeft = count;
  return result;
}

KREL_RESULT Stream::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (notReady(this)) return KREL_ERR_NOT_READY;
  if (!positionOut) return KREL_ERR_INVALID_PARAM;
  switch (unit) {
    case KREL_TIMEUNIT_PCM: *positionOut = mStreamPosition; return KREL_OK;
    case KREL_TIMEUNIT_MS: {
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
    const uint64_t end = (mMode & KREL_MODE_LOOP_OFF) || !loops(mMode)
                             ? static_cast<uint64_t>(mLength)
                             : static_cast<uint64_t>(mLoopStart) + mLoopLength;
    if (mLength != kUnknownLength && static_cast<uint64_t>(position) + 1 > end) return KREL_ERR_INVALID_POSITION;
  }
  mFlags &= ~(FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
  if (mParent) mParent->mFlags &= ~(FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  // A file that cannot seek keeps its decoder as it is.
  if (!mCodec->mFile || !(mCodec->mFile->mFlags.load() & File::FLAG_SEEKABLE)) {
    return position == 0 && mStreamPosition == 0 ? KREL_OK : KREL_ERR_FILE_CANNOT_SEEK;
  }
  mCodec->mPcmReadPos = 0;
  mCodec->mPcmValidBytes = 0;
  if (mCodec->mDescription.reset) mCodec->mDescription.reset(&mCodec->mState);
  const KREL_RESULT result = mCodec->setPosition(mSubSoundCount > 0 ? mSubSoundIndex : 0, position, unit);
  if (result != KREL_OK) return result;
  SoundI *tell = mRingSample ? static_cast<SoundI *>(mRingSample) : this;
  if (tell->mPcmSetPosCallback) tell->mPcmSetPosCallback(this, mSubSoundIndex, position, unit);
  const bool framed = unit == KREL_TIMEUNIT_MS || unit == KREL_TIMEUNIT_PCM || unit == KREL_TIMEUNIT_PCMBYTES;
  mReadCursor = framed ? position : 0;
  mStreamPosition = mReadCursor;
  if (mLength != kUnknownLength && mReadCursor > mLength) mReadCursor = mStreamPosition = mLength;
  return KREL_OK;
}

KREL_RESULT Stream::fill(uint32_t ringOffset, uint32_t frames, uint32_t *framesOut, bool noLoop) {
  if (framesOut) *framesOut = 0;
  Sample *ring = mRingSample;
  if (!ring || ring->mLength == 0 || ring->mLength == kUnknownLength) return KREL_ERR_INVALID_PARAM;
  const uint32_t ringLength = ring->mLength;
  ringOffset %= ringLength;
  if (frames > ringLength) frames = ringLength;
  uint32_t remaining = frames;
  KREL_RESULT outcome = KREL_OK;
  uint32_t decoded = 0;
  // Set by a jump to the loop start, cleared by decoded data: a loop that
  // yields nothing (its start lies beyond the data) ends the stream rather
  // than jumping for ever.
  bool emptyLoop = false;
  while (remaining > 0 && !(mFlags & FLAG_STREAM_ENDED)) {
    const bool looping = loops(mMode) && !(mMode & KREL_MODE_LOOP_OFF) && mLoopsLeft != 0 && mLoopLength > 0;
    uint64_t loopEnd = UINT64_MAX;
    if (looping) {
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
    const bool atEnd = result == KREL_ERR_FILE_EOF || piece == 0 ||
                       (loopEnd != UINT64_MAX && static_cast<uint64_t>(mStreamPosition) > loopEnd);
    if (!atEnd) {
      if (got == 0) break;  // starved: the rest waits for the next fill
      continue;
    }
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
    mReadCursor = mLength;
    mFlags |= FLAG_STREAM_ENDED;
    if (mParent) {
      mParent->mReadCursor = mParent->mLength;
      mParent->mFlags |= FLAG_STREAM_ENDED;
    }
    outcome = KREL_ERR_FILE_EOF;
  }
  if (mFlags & FLAG_STREAM_ENDED) outcome = KREL_ERR_FILE_EOF;
  if (remaining > 0) {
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
  mFlags &= ~FLAG_NEEDS_REFILL;
  // Reaching the end of the data (flag 0x8 marks it) is no failure.
  return KREL_OK;
}

bool Stream::checkInvariants() const {
  if (mLoopsLeft < -1) return false;
  if (mLength != kUnknownLength && mStreamPosition > mLength) return false;
  if (mRingSample && (mRingSample->mFormat != mFormat || mRingSample->mChannels != mChannels)) return false;
  return SoundI::checkInvariants();
}

}  // namespace Krel
