/*
 * Implements the engine's sound object: its defaults, its sorted list of sync points, its
 * sub-sounds and the transfer of data from its codec into samples. A parent and its sub-sounds may
 * share one codec, so memory counting and release first work out who owns it. readIntoSample locks
 * a sample piece by piece and fills it through readData, which advances the read cursor;
 * updateSubSound reloads format, length and loop from the codec. The public Sound methods at the
 * end turn the handle into a SoundI and, except for release, refuse while it is not ready.
 */
#include "audio/src/krel_soundi.h"

#include "audio/src/krel_soundgroupi.h"

#include "audio/src/krel_async.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_string.h"

#include <cstring>

namespace Krel {

namespace {

// Sorts the tail sentinel behind the real points, so the ordering test in checkInvariants also
// holds for the step from the last point to the tail.
constexpr uint32_t kTailOffset = 0xFFFFFFFF;
// Size of a name buffer with its terminator. Copies pass one less and write the final zero
// themselves.
constexpr int kNameBytes = 256;

}  // namespace

SoundI::SoundI()
    : mType(KREL_SOUND_TYPE_UNKNOWN),
      mFormat(KREL_SOUND_FORMAT_NONE),
      mMode(0),
      mName(nullptr),
      mReadCursor(0),
      mLength(0),
      mLengthBytes(0),
      mLoopStart(0),
      mLoopLength(0),
      mLoopCount(0),
      mFlags(0),
      mCodec(nullptr),
      mChannels(1),
      mDefaultVolume(1.0f),
      mDefaultFrequency(44100.0f),
      mDefaultPan(0.0f),
      mDefaultPriority(128),
      mSpeakerMask(0),
      mFrequencyVariation(0.0f),
      mVolumeVariation(0.0f),
      mPanVariation(0.0f),
      mMinDistance(1.0f),
      mMaxDistance(10000.0f),
      mConeInsideAngle(360.0f),
      mConeOutsideAngle(360.0f),
      mConeOutsideVolume(1.0f),
      mRolloffPoints(nullptr),
      mRolloffPointCount(0),
      mSubSounds(nullptr),
      mSubSoundBlock(nullptr),
      mSubSoundBlockBytes(0),
      mSubSoundCount(0),
      mAttachedCount(0),
      mParent(nullptr),
      mSequence(nullptr),
      mSequenceCount(0),
      mPlayOwner(this),
      mUserData(nullptr),
      mSystem(nullptr),
      mSyncPointCount(0),
      mSyncHead(nullptr),
      mSyncTail(nullptr),
      mSyncPointArray(nullptr),
      mData(nullptr),
      mSubSoundIndex(0),
      mAsyncData(nullptr),
      mOpenState(KREL_OPENSTATE_READY),
      mPlayCount(0),
      mLastStopClock(0),
      mPcmReadCallback(nullptr),
      mPcmSetPosCallback(nullptr),
      mSoundGroup(nullptr) {
  mGroupNode.initNode();
  // Lets a walk over a group's sound list get from the node back to the sound; SoundGroupI casts
  // this pointer.
  mGroupNode.data = this;
  mCounted = 0;
}

// Inserts a point into a doubly linked list sorted by frame offset. pointInOut works both ways: a
// non-null *pointInOut on entry is storage the caller goes on owning, otherwise a zeroed block is
// allocated and returned there. If a name is given, the caller's storage has to be a whole
// NamedSyncPoint, because the text is copied into its nameBuffer. With renumber 0 the index fields
// are out of date until renumberSyncPoints runs, which saves a walk per point when many are added.
KREL_RESULT SoundI::addSyncPoint(uint32_t offset, KREL_TIMEUNIT unit, const char *name, SyncPoint **pointInOut,
                                 int subSound, int renumber) {
  // The sentinels come with the first point, in one block that starts at mSyncHead. Thanks to them
  // a real point has a neighbour on both sides and linking needs no end cases. An error further
  // down leaves the empty list in place, which checkInvariants accepts.
  if (!mSyncHead) {
    SyncPoint *pair = static_cast<SyncPoint *>(KREL_Memory_Calloc(2 * sizeof(SyncPoint)));
    if (!pair) {
      return KREL_ERR_MEMORY;
    }
    mSyncHead = &pair[0];
    mSyncTail = &pair[1];
    mSyncHead->next = mSyncTail;
    mSyncHead->prev = mSyncTail;
    mSyncTail->next = mSyncHead;
    mSyncTail->prev = mSyncHead;
    mSyncHead->offset = mSyncHead->key = 0;
    mSyncTail->offset = mSyncTail->key = kTailOffset;
    mSyncHead->sound = mSyncTail->sound = this;
  }
  uint32_t frames = 0;
  switch (unit) {
    case KREL_TIMEUNIT_MS:
      // 500 ms at 44100 Hz gives 22050 frames; a fraction is dropped.
      frames = static_cast<uint32_t>(static_cast<double>(offset) / 1000.0 * static_cast<double>(mDefaultFrequency));
      break;
    case KREL_TIMEUNIT_PCM: frames = offset; break;
    case KREL_TIMEUNIT_PCMBYTES: {
      const KREL_RESULT result = samplesFromBytes(offset, mFormat, mChannels, &frames);
      if (result != KREL_OK) {
        return result;
      }
      break;
    }
    default: return KREL_ERR_INVALID_PARAM;
  }
  SyncPoint *point = pointInOut ? *pointInOut : nullptr;
  const bool callerOwned = point != nullptr;
  if (!point) {
    const size_t bytes = name ? sizeof(NamedSyncPoint) : sizeof(SyncPoint);
    point = static_cast<SyncPoint *>(KREL_Memory_Calloc(bytes));
    if (!point) {
      return KREL_ERR_MEMORY;
    }
  }
  // Remembered so that releaseSyncPoints and deleteSyncPoint do not free storage the caller
  // supplied.
  point->callerOwned = callerOwned ? 1 : 0;
  if (name) {
    char *storage = reinterpret_cast<NamedSyncPoint *>(point)->nameBuffer;
    strCopyN(storage, name, kNameBytes - 1);
    storage[kNameBytes - 1] = 0;
    point->name = storage;
  } else {
    point->name = nullptr;
  }
  point->sound = this;
  point->offset = frames;
  point->key = frames;
  // -1 stands for the sub-sound currently selected. getNumSyncPoints and getSyncPoint use this
  // field to pick a member's points out of its parent's list.
  point->subSound = static_cast<int16_t>(subSound == -1 ? mSubSoundIndex : subSound);
  SyncPoint *after = mSyncHead->next;
  // The <= places a new point behind those with the same offset, so points at equal offsets keep
  // the order in which they were added.
  while (after != mSyncTail && after->offset <= frames) {
    after = after->next;
  }
  point->next = after;
  point->prev = after->prev;
  after->prev->next = point;
  after->prev = point;
  ++mSyncPointCount;
  if (pointInOut) {
    *pointInOut = point;
  }
  if (renumber) {
    renumberSyncPoints();
  }
  // The walk is linear: long cue lists are left to the tests' own checks.
  KREL_ASSERT(mSyncPointCount > 1024 || checkInvariants());
  return KREL_OK;
}

KREL_RESULT SoundI::renumberSyncPoints() {
  if (!mSyncHead) {
    return KREL_OK;
  }
  int16_t index = 0;
  for (SyncPoint *p = mSyncHead->next; p != mSyncTail; p = p->next) {
    p->index = index++;
  }
  return KREL_OK;
}

// Frees the points and then the sentinels, and can be called when there is no list. Points in
// caller-owned storage stay allocated but keep links into freed memory, so they must not be
// followed afterwards.
void SoundI::releaseSyncPoints() {
  if (mSyncHead) {
    SyncPoint *p = mSyncHead->next;
    while (p != mSyncTail) {
      // Read before the free, since the link lives in the block that goes away.
      SyncPoint *next = p->next;
      if (!p->callerOwned) {
        KREL_Memory_Free(p);
      }
      p = next;
    }
    KREL_Memory_Free(mSyncHead);  // the sentinels are one block
    mSyncHead = nullptr;
    mSyncTail = nullptr;
  }
  mSyncPointCount = 0;
  if (mSyncPointArray) {
    KREL_Memory_Free(mSyncPointArray);
    mSyncPointArray = nullptr;
  }
}

// Tests what the other methods have to keep true: mAttachedCount equals the number of filled slots
// (a sound in two slots counts twice), the defaults lie in the ranges setDefaults clamps to, the
// read cursor does not pass a known length, and the sync list is linked both ways, sorted and as
// long as mSyncPointCount. It changes nothing and only reports, so callers assert on the result.
bool SoundI::checkInvariants() const {
  if (mAttachedCount < 0 || mAttachedCount > mSubSoundCount) {
    return false;
  }
  int attached = 0;
  for (int i = 0; mSubSounds && i < mSubSoundCount; ++i) {
    attached += mSubSounds[i] ? 1 : 0;
  }
  if (mSubSounds && attached != mAttachedCount) {
    return false;
  }
  if (mDefaultVolume < 0.0f || mDefaultVolume > 1.0f || mDefaultPan < -1.0f || mDefaultPan > 1.0f ||
      mDefaultPriority < 0 || mDefaultPriority > 256 || mMinDistance > mMaxDistance) {
    return false;
  }
  if (mLength != kUnknownLength && mReadCursor > mLength) {
    return false;
  }
  if (!mSyncHead) {
    return !mSyncTail && mSyncPointCount == 0;
  }
  if (!mSyncTail || mSyncHead->offset != 0 || mSyncTail->offset != kTailOffset || mSyncHead->prev != mSyncTail ||
      mSyncTail->next != mSyncHead) {
    return false;
  }
  int count = 0;
  uint32_t last = 0;
  const SyncPoint *p = mSyncHead;
  while (p != mSyncTail) {
    const SyncPoint *next = p->next;
    // The count test ends the walk if the links form a ring that misses the tail.
    if (!next || next->prev != p || next->offset < last || count > mSyncPointCount) {
      return false;
    }
    last = next->offset;
    if (next != mSyncTail) {
      ++count;
    }
    p = next;
  }
  return count == mSyncPointCount;
}


namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool lockableUnit(KREL_TIMEUNIT unit) {
  return unit == KREL_TIMEUNIT_MS || unit == KREL_TIMEUNIT_PCM || unit == KREL_TIMEUNIT_PCMBYTES;
}

}  // namespace

// The public handle is the address of the SoundI under another type, so the conversion is a cast
// and null is the one handle value refused.
KREL_RESULT SoundI::validate(Sound *handle, SoundI **soundOut) {
  if (!soundOut) return KREL_ERR_INVALID_PARAM;
  if (!handle) return KREL_ERR_INVALID_HANDLE;
  *soundOut = reinterpret_cast<SoundI *>(handle);
  return KREL_OK;
}

KREL_RESULT SoundI::setReadCursor(uint32_t frame) {
  mReadCursor = frame;
  return KREL_OK;
}

KREL_RESULT SoundI::getReadCursor(uint32_t *frameOut) {
  if (frameOut) *frameOut = mReadCursor;
  return KREL_OK;
}

// Takes the sound apart in an order that matters: the file is cancelled and the channels are
// stopped before the data they use is freed; then come sync points, stream parts, sub-sounds,
// codec, the parent's slot and the group link. free is 0 for members of a sub-sound block, whose
// memory goes with the block: they are emptied here but their storage stays allocated until the
// parent frees it.
KREL_RESULT SoundI::release(int free) {
  if (mFlags & FLAG_RELEASED) return KREL_ERR_INVALID_HANDLE;
  if (mFlags & FLAG_OWNED) return KREL_ERR_SOUND_OWNED;
  if (mFlags & FLAG_CLIENT_OWNED) return KREL_ERR_SOUND_CLIENT_OWNED;
  // Set before the teardown, so a nested or repeated release ends at the first test.
  mFlags |= FLAG_RELEASED;
  if (mCodec && mCodec->mFile) mCodec->mFile->cancel();
  if (mSystem && mSystem->stopSoundChannels) {
    KREL_RESULT r = mSystem->stopSoundChannels(mSystem, this);
    if (r != KREL_OK) return r;
  }
  releaseSyncPoints();
  // What a bank's shared decoding stream shares with this stream.
  const Sample *sharedRing = nullptr;
  const ChannelStream *sharedVoice = nullptr;
  if (isStream()) {
    Stream *stream = static_cast<Stream *>(this);
    sharedRing = stream->mRingSample;
    sharedVoice = stream->mStreamVoice;
    if (!(mFlags & FLAG_PLAYED)) mFlags |= FLAG_STREAM_STOPPED;
    if (mSystem && mSystem->leaveStreamService) {
      mSystem->leaveStreamService(mSystem, this);
    } else if (!stream->mStreamNode.isEmpty()) {
      stream->mStreamNode.removeNode();
    }
    if (Sample *ring = stream->mRingSample) {
      stream->mRingSample = nullptr;
      // Without a codec pointer the ring's own release leaves the codec alone; this sound deals
      // with it further down.
      ring->mCodec = nullptr;
      ring->release(1);
    }
  }
  if (mSubSounds) {
    for (int i = 0; i < mSubSoundCount; ++i) {
      SoundI *sub = mSubSounds[i];
      if (!sub) continue;
      // One sound may fill several slots. The later copies are emptied so that it is released once
      // and not touched again after it has been freed.
      for (int j = i + 1; j < mSubSoundCount; ++j) {
        if (mSubSounds[j] == sub) mSubSounds[j] = nullptr;
      }
      // A shared codec is not the sub-sound's to release, so the pointer is taken away before its
      // release runs.
      if (sub->mCodec == mCodec) sub->mCodec = nullptr;
      if (sub->isStream() && sub != this) {
        Stream *subStream = static_cast<Stream *>(sub);
        // Only addresses are compared here, as the ring has already been released. A sub-stream
        // that kept the pointer would release it a second time.
        if (sharedRing && subStream->mRingSample == sharedRing) subStream->mRingSample = nullptr;
        if (sharedVoice && subStream->mStreamVoice == sharedVoice) subStream->mStreamVoice = nullptr;
        subStream->mBankStream = nullptr;
      }
      // Detached first, so that the sub-sound's release does not search and edit the array being
      // walked here.
      sub->mParent = nullptr;
      // Members of a block are the parent's to release.
      if (mSubSoundBlock) sub->mFlags &= ~FLAG_OWNED;
      sub->release(mSubSoundBlock ? 0 : 1);
    }
    KREL_Memory_Free(mSubSounds);
    mSubSounds = nullptr;
    mAttachedCount = 0;
  }
  if (mSubSoundBlock) KREL_Memory_Free(mSubSoundBlock);
  mSubSoundBlock = nullptr;
  // A sub-sound that shares its parent's codec leaves it to the parent; a codec of its own, or
  // that of a sound without a parent, is released here. getMemoryUsedImpl applies the same rule.
  const bool ownsCodec = !mParent || mParent == this || mParent->mCodec != mCodec;
  if (mCodec && ownsCodec) mCodec->release();
  mCodec = nullptr;
  if (mParent && mParent != this && mParent->mSubSounds) {
    for (int i = 0; i < mParent->mSubSoundCount; ++i) {
      // The parent lives on, so its slots and mAttachedCount have to change together to keep
      // satisfying checkInvariants.
      if (mParent->mSubSounds[i] == this) {
        mParent->mSubSounds[i] = nullptr;
        --mParent->mAttachedCount;
      }
    }
    mParent = nullptr;
  }
  if (mSequence) KREL_Memory_Free(mSequence);
  mSequence = nullptr;
  mSequenceCount = 0;
  if (mName) KREL_Memory_Free(mName);
  mName = nullptr;
  mGroupNode.removeNode();
  mSoundGroup = nullptr;
  if (free) {
    this->~SoundI();
    KREL_Memory_Free(this);
  }
  return KREL_OK;
}

// A null group means the master group of the system that the current group belongs to; without a
// current group or its system the sound ends up in no group. A sound is linked into one group's
// list at a time, so the node is taken out before it is added at the tail of the new list.
KREL_RESULT SoundI::setSoundGroup(SoundGroupI *group) {
  if (!group && mSoundGroup && mSoundGroup->mSystem) group = mSoundGroup->mSystem->getMasterSoundGroup();
  mGroupNode.removeNode();
  mSoundGroup = group;
  if (!group) return KREL_OK;
  mGroupNode.addBefore(&group->mSounds);
  // The counterpart of updateAll, which sends idle groups to the tail: a group that receives a
  // sound is visited early again.
  group->moveToFront();
  return KREL_OK;
}

KREL_RESULT SoundI::getSoundGroup(SoundGroupI **groupOut) {
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  *groupOut = mSoundGroup;
  return KREL_OK;
}

KREL_RESULT SoundI::getSystemObject(DSPSystem **systemOut) {
  if (systemOut) *systemOut = mSystem;
  return KREL_OK;
}

// Refuses whatever range is asked for. readIntoSample and clearSampleRegion write through lock, so
// a sound that keeps this behaviour cannot be their target.
KREL_RESULT SoundI::lock(uint32_t, uint32_t, void **, void **, uint32_t *, uint32_t *) {
  return KREL_ERR_NOT_LOCKABLE;
}

KREL_RESULT SoundI::unlock(void *, void *, uint32_t, uint32_t) { return KREL_ERR_NOT_LOCKABLE; }

KREL_RESULT SoundI::setDefaults(float frequency, float volume, float pan, int priority) {
  // Stored as given, while the other three are clamped. Conversions to milliseconds therefore test
  // that it is above 0 before they divide by it.
  mDefaultFrequency = frequency;
  mDefaultVolume = clampf(volume, 0.0f, 1.0f);
  mDefaultPan = clampf(pan, -1.0f, 1.0f);
  mDefaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
  return KREL_OK;
}

KREL_RESULT SoundI::getDefaults(float *frequency, float *volume, float *pan, int *priority) {
  if (frequency) *frequency = mDefaultFrequency;
  if (volume) *volume = mDefaultVolume;
  if (pan) *pan = mDefaultPan;
  if (priority) *priority = mDefaultPriority;
  return KREL_OK;
}

// A negative argument leaves that variation as it was, so a caller can set one value by passing -1
// for the other two.
KREL_RESULT SoundI::setVariations(float frequency, float volume, float pan) {
  if (frequency >= 0.0f) mFrequencyVariation = frequency;
  if (volume >= 0.0f) mVolumeVariation = volume;
  if (pan >= 0.0f) mPanVariation = pan;
  return KREL_OK;
}

KREL_RESULT SoundI::getVariations(float *frequency, float *volume, float *pan) {
  if (frequency) *frequency = mFrequencyVariation;
  if (volume) *volume = mVolumeVariation;
  if (pan) *pan = mPanVariation;
  return KREL_OK;
}

KREL_RESULT SoundI::set3DMinMaxDistance(float minimum, float maximum) {
  // Both values are tested before either is stored. A refused call keeps the old pair, and the
  // minimum stays at or below the maximum as checkInvariants expects.
  if (minimum < 0.0f || maximum < 0.0f || maximum < minimum) return KREL_ERR_INVALID_PARAM;
  mMinDistance = minimum;
  mMaxDistance = maximum;
  return KREL_OK;
}

KREL_RESULT SoundI::get3DMinMaxDistance(float *minimum, float *maximum) {
  if (minimum) *minimum = mMinDistance;
  if (maximum) *maximum = mMaxDistance;
  return KREL_OK;
}

KREL_RESULT SoundI::set3DConeSettings(float inside, float outside, float outsideVolume) {
  mConeInsideAngle = clampf(inside, 0.0f, 360.0f);
  mConeOutsideAngle = clampf(outside, 0.0f, 360.0f);
  mConeOutsideVolume = clampf(outsideVolume, 0.0f, 1.0f);
  return KREL_OK;
}

KREL_RESULT SoundI::get3DConeSettings(float *inside, float *outside, float *outsideVolume) {
  if (inside) *inside = mConeInsideAngle;
  if (outside) *outside = mConeOutsideAngle;
  if (outsideVolume) *outsideVolume = mConeOutsideVolume;
  return KREL_OK;
}

// Stores the caller's pointer and not a copy, so the array has to stay alive and unchanged as long
// as the sound refers to it. Volumes must lie between 0 and 1 and distances must rise strictly: 1,
// 5, 5 is refused at the third point. The negated comparison also refuses a NaN distance on either
// side.
KREL_RESULT SoundI::set3DCustomRolloff(KREL_ROLLOFF_POINT *points, int count) {
  if (count < 0) return KREL_ERR_INVALID_PARAM;
  if (points) {
    for (int i = 0; i < count; ++i) {
      if (points[i].volume < 0.0f || points[i].volume > 1.0f) return KREL_ERR_INVALID_PARAM;
      if (i > 0 && !(points[i].distance > points[i - 1].distance)) return KREL_ERR_INVALID_PARAM;
    }
  }
  mRolloffPoints = points;
  mRolloffPointCount = count;
  return KREL_OK;
}

KREL_RESULT SoundI::get3DCustomRolloff(KREL_ROLLOFF_POINT **points, int *count) {
  if (points) *points = mRolloffPoints;
  if (count) *count = mRolloffPointCount;
  return KREL_OK;
}

KREL_RESULT SoundI::getName(char *name, int length) {
  if (!name) return KREL_ERR_INVALID_PARAM;
  if (length > kNameBytes) length = kNameBytes;
  // The length includes the terminator: with 1 the caller gets an empty string, and with 0 or less
  // the buffer is not written at all.
  if (length <= 0) return KREL_OK;
  strCopyN(name, mName ? mName : "(null)", length - 1);
  name[length - 1] = 0;
  return KREL_OK;
}

KREL_RESULT SoundI::getLength(uint32_t *lengthOut, KREL_TIMEUNIT unit) {
  if (!lengthOut) return KREL_ERR_INVALID_PARAM;
  switch (unit) {
    case KREL_TIMEUNIT_MS: {
      // 22050 frames at 44100 Hz give 500 ms. The product below is taken in 64 bits, because
      // frames * 1000 no longer fits 32 bits from 4,294,968 frames on. A frequency below 1
      // truncates to 0 here and is reported as an unknown length instead of becoming a divisor.
      const uint64_t frequency = mDefaultFrequency > 0.0f ? static_cast<uint64_t>(mDefaultFrequency) : 0;
      if (frequency == 0 || mLength == kUnknownLength) {
        *lengthOut = kUnknownLength;
      } else {
        *lengthOut = static_cast<uint32_t>(static_cast<uint64_t>(mLength) * 1000 / frequency);
      }
      return KREL_OK;
    }
    case KREL_TIMEUNIT_PCM: *lengthOut = mLength; return KREL_OK;
    case KREL_TIMEUNIT_PCMBYTES: {
      if (mLength == kUnknownLength) {
        *lengthOut = kUnknownLength;
        return KREL_OK;
      }
      const uint64_t channels = mChannels > 0 ? static_cast<uint64_t>(mChannels) : 0;
      // Sounds kept compressed are sized at two bytes per sample: 100 frames in 2 channels give
      // 400.
      if (mMode & KREL_MODE_KEEP_COMPRESSED) {
        *lengthOut = static_cast<uint32_t>(channels * mLength * 2);
        return KREL_OK;
      }
      if (mFormat == KREL_SOUND_FORMAT_UNSUPPORTED13 || mFormat == KREL_SOUND_FORMAT_UNSUPPORTED14 ||
          mFormat > KREL_SOUND_FORMAT_VORBIS || mFormat < 0) {
        return KREL_OK;
      }
      if (mFormat == KREL_SOUND_FORMAT_OPAQUE10 || mFormat == KREL_SOUND_FORMAT_MPEG ||
          mFormat == KREL_SOUND_FORMAT_CELT || mFormat == KREL_SOUND_FORMAT_VORBIS) {
        *lengthOut = mLength;
        return KREL_OK;
      }
      *lengthOut = static_cast<uint32_t>(static_cast<uint64_t>(bytesFromFrames(mLength, mFormat)) * channels);
      return KREL_OK;
    }
    case KREL_TIMEUNIT_SEQUENCE: *lengthOut = static_cast<uint32_t>(mSequenceCount); return KREL_OK;
    default:
      // Units the sound cannot derive from its own fields are left to the codec, which is why this
      // is the one branch that needs one.
      if (!mCodec) return KREL_ERR_INVALID_PARAM;
      return mCodec->getLength(lengthOut, unit);
  }
}

KREL_RESULT SoundI::getFormat(KREL_SOUND_TYPE *type, KREL_SOUND_FORMAT *format, int *channels, int *bits) {
  if (type) *type = mType;
  if (format) *format = mFormat;
  if (channels) *channels = mChannels;
  if (bits) *bits = bitsPerSample(mFormat);
  return KREL_OK;
}

namespace {

// Holds the system's stream update lock while a stream's sub-sounds or
// sequence change: the stream thread decodes the entries under it.
class StreamUpdateGuard {
 public:
  // Keeps no system when the sound is not a stream or when the system or its lock hook is absent,
  // and the destructor then does nothing. Otherwise the lock is given back on each return path of
  // the method that declares the guard.
  explicit StreamUpdateGuard(const SoundI *sound)
      : mSystem(sound->isStream() && sound->mSystem && sound->mSystem->lockStreamUpdates ? sound->mSystem : nullptr) {
    if (mSystem) mSystem->lockStreamUpdates(mSystem, 1);
  }
  ~StreamUpdateGuard() {
    if (mSystem) mSystem->lockStreamUpdates(mSystem, 0);
  }
  // A copy would unlock a second time.
  StreamUpdateGuard(const StreamUpdateGuard &) = delete;
  StreamUpdateGuard &operator=(const StreamUpdateGuard &) = delete;

 private:
  DSPSystem *mSystem;
};

}  // namespace

// Puts a sound into a slot, or empties the slot when given null. The sound replaced is detached
// but not released, so the caller still has to deal with it. Once a sequence exists, a new sound
// must also match in kind, compression, format and channel count, and the lengths that were summed
// for the sequence are brought up to date.
KREL_RESULT SoundI::setSubSound(int index, SoundI *subSound) {
  const StreamUpdateGuard guard(this);
  if (index < 0 || index >= mSubSoundCount || !mSubSounds) return KREL_ERR_INVALID_PARAM;
  if (subSound && subSound->mParent && subSound->mParent != this) return KREL_ERR_SUBSOUND_HAS_PARENT;
  // Members of a block live in one allocation that the parent frees as a whole, so they cannot be
  // exchanged singly.
  if (mSubSoundBlock) return KREL_ERR_SUBSOUND_CANNOT_MOVE;
  if (subSound && mSequence) {
    const SoundI *first = nullptr;
    // The first filled slot that does not hold this same sound becomes the reference. If there is
    // none, only the mixer test below applies.
    for (int i = 0; i < mSubSoundCount && !first; ++i) first = mSubSounds[i] != subSound ? mSubSounds[i] : nullptr;
    if (first) {
      if (first->isStream() != subSound->isStream() ||
          ((first->mMode ^ subSound->mMode) & KREL_MODE_KEEP_COMPRESSED)) {
        return KREL_ERR_SUBSOUND_MISMATCH;
      }
      if (first->mFormat != subSound->mFormat || first->mChannels != subSound->mChannels) return KREL_ERR_FORMAT;
    }
    if (!subSound->isStream() && !(subSound->mMode & KREL_MODE_MIXER_VOICE)) return KREL_ERR_NEEDS_SOFTWARE;
  }
  SoundI *old = mSubSounds[index];
  if (old == subSound) return KREL_OK;
  if (old) {
    old->mParent = nullptr;
    --mAttachedCount;
  }
  mSubSounds[index] = subSound;
  if (subSound) {
    subSound->mParent = this;
    subSound->mSubSoundIndex = index;
    ++mAttachedCount;
  }
  if (mSequence) {
    const uint32_t newLength = subSound ? subSound->mLength : 0;
    for (int i = 0; i < mSequenceCount; ++i) {
      if (mSequence[i].subSound == index) {
        // The total is corrected for each entry that names the slot: entries of 100 and 50 frames
        // make 150, and replacing the second sound by one of 80 frames gives 150 - 50 + 80 = 180.
        // A slot listed twice is corrected twice.
        mLength = mLength - mSequence[i].length + newLength;
        mSequence[i].length = newLength;
      }
    }
    // The old loop may reach past the new length, so the loop goes back to the whole sound. The
    // cursors below are pulled inside the new length too; the assertion at the end tests the read
    // cursor.
    mLoopStart = 0;
    mLoopLength = mLength;
    if (mReadCursor > mLength) mReadCursor = mLength;
    if (isStream()) {
      Stream *stream = static_cast<Stream *>(this);
      if (stream->mStreamPosition > mLength) stream->mStreamPosition = mLength;
    }
  }
  if (isStream()) mFlags |= FLAG_NEEDS_REFILL;
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

// Returns the sound in a slot; an empty slot gives KREL_OK and null. For a bank stream, whose
// sub-sound decodes with the bank's own codec, asking is also a switch: it changes what the shared
// stream plays next. *subSoundOut is set before that, so it holds the sound even when the switch
// fails.
KREL_RESULT SoundI::getSubSound(int index, SoundI **subSoundOut) {
  if (!subSoundOut) return KREL_ERR_INVALID_PARAM;
  *subSoundOut = nullptr;
  if (index < 0 || index >= mSubSoundCount || !mSubSounds) return KREL_ERR_INVALID_PARAM;
  SoundI *sub = mSubSounds[index];
  *subSoundOut = sub;
  // A bank stream's shared decoding stream is switched to the sub-sound
  // and, when its codec was on another one, decodes it from its start.
  if (sub && sub != this && isStream() && sub->isStream() && sub->mParent == this && mCodec &&
      sub->mCodec == mCodec && mCodec->mState.subSoundCount > 0) {
    Stream *shared = static_cast<Stream *>(sub);
    // A nonblocking bank's switch runs on the nonblocking worker; one in
    // progress must end first.
    const bool async = (mMode & KREL_MODE_ASYNC_OPEN) && mSystem && mSystem->queueSubSoundSwitch;
    if (async && shared->mOpenState == KREL_OPENSTATE_SEEKING) return KREL_ERR_NOT_READY;
    // Codec and shared stream must both already be on the index; if either is elsewhere the switch
    // is carried out.
    const bool elsewhere = mCodec->mCurrentSubSound != index || shared->mSubSoundIndex != index;
    if (!elsewhere) return KREL_OK;
    KREL_RESULT result = shared->updateSubSound(index, false);
    if (async) {
      if (result != KREL_OK) return result;
      mSubSoundIndex = index;
      return mSystem->queueSubSoundSwitch(mSystem, shared);
    }
    // The order counts: first the switch, then the move to frame 0, then the refill that reads
    // from there. mSubSoundIndex follows only when all three succeeded, so the bank does not claim
    // a selection that failed.
    if (result == KREL_OK) result = shared->setPosition(0, KREL_TIMEUNIT_PCM);
    if (result == KREL_OK) result = shared->refill();
    if (result == KREL_OK) mSubSoundIndex = index;
    return result;
  }
  return KREL_OK;
}

// Loads a sub-sound on demand through the system's hook. A filled slot is returned as it is, and
// mode then plays no part. The hook is reached only for a sound whose asSample gives a result.
KREL_RESULT SoundI::loadSubSound(int index, KREL_MODE mode, SoundI **subSoundOut) {
  if (!subSoundOut) return KREL_ERR_INVALID_PARAM;
  *subSoundOut = nullptr;
  if (mSubSoundCount <= 0 || !mSubSounds) return KREL_ERR_INVALID_HANDLE;
  if (index < 0 || index >= mSubSoundCount) return KREL_ERR_INVALID_PARAM;
  if (SoundI *loaded = mSubSounds[index]) {
    *subSoundOut = loaded;
    return KREL_OK;
  }
  if (!asSample() || !mSystem || !mSystem->loadSubSoundHook) return KREL_ERR_INVALID_PARAM;
  const KREL_RESULT r = mSystem->loadSubSoundHook(mSystem, this, index, mode, subSoundOut);
  KREL_ASSERT(checkInvariants());
  return r;
}

// Replaces the order in which the sub-sounds follow each other. Null indices take the slots 0 to
// count - 1, count 0 with null indices removes the sequence, and one slot may be listed several
// times. The entries are checked and the new array is allocated before the old sequence is freed,
// so a refused call leaves the old one in force, although the channels may have been stopped by
// then.
KREL_RESULT SoundI::setSubSoundSequence(const int *indices, int count) {
  if (mSubSoundCount <= 0 || !mSubSounds) return KREL_ERR_NO_SUBSOUND_DATA;
  if (count < 0 || (indices && count == 0)) return KREL_ERR_INVALID_PARAM;
  if (!isStream() && !(mMode & KREL_MODE_MIXER_VOICE)) return KREL_ERR_NEEDS_SOFTWARE;
  // The channels playing the sound stop first: their voices read the
  // sequence.
  if (mSystem && mSystem->stopSoundChannels) {
    const KREL_RESULT stopped = mSystem->stopSoundChannels(mSystem, this);
    if (stopped != KREL_OK) return stopped;
  }
  const StreamUpdateGuard guard(this);
  const SoundI *first = nullptr;
  for (int i = 0; i < count; ++i) {
    const int index = indices ? indices[i] : i;
    if (index < 0 || index >= mSubSoundCount) return KREL_ERR_INVALID_PARAM;
    const SoundI *sub = mSubSounds[index];
    // An empty slot is allowed. It contributes 0 frames until setSubSound fills it and corrects
    // the length.
    if (!sub) continue;
    if (!first) first = sub;
    if (sub->isStream() != first->isStream() || ((sub->mMode ^ first->mMode) & KREL_MODE_KEEP_COMPRESSED)) {
      return KREL_ERR_SUBSOUND_MISMATCH;
    }
    if (sub->mFormat != first->mFormat || sub->mChannels != first->mChannels) return KREL_ERR_FORMAT;
    if (!sub->isStream() && !(sub->mMode & KREL_MODE_MIXER_VOICE)) return KREL_ERR_NEEDS_SOFTWARE;
  }
  SoundSequenceEntry *entries = nullptr;
  if (count > 0) {
    // Tested in 64 bits, because the cast to 32 bits in the next statement would wrap and allocate
    // too little.
    if (static_cast<uint64_t>(count) * 8 > UINT32_MAX) return KREL_ERR_MEMORY;
    entries = static_cast<SoundSequenceEntry *>(KREL_Memory_Calloc(static_cast<uint32_t>(count) * 8));
    if (!entries) return KREL_ERR_MEMORY;
  }
  if (mSequence) KREL_Memory_Free(mSequence);
  mSequence = entries;
  mSequenceCount = count;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const int index = indices ? indices[i] : i;
    entries[i].subSound = index;
    entries[i].length = mSubSounds[index] ? mSubSounds[index]->mLength : 0;
    total += entries[i].length;
  }
  // With this codec flag set, mLength and the loop stay as they are, whatever the entries add up
  // to.
  const bool fixedLength = mCodec && (mCodec->mFlags & Codec::FLAG_USER_LENGTH);
  if (!fixedLength && count > 0) {
    // Held one below kUnknownLength, so that a very large total is not taken for an unknown
    // length.
    mLength = total >= kUnknownLength ? kUnknownLength - 1 : static_cast<uint32_t>(total);
    mLoopStart = 0;
    mLoopLength = mLength;
  }
  if (isStream() && count > 0) mFlags |= FLAG_NEEDS_REFILL;
  return KREL_OK;
}

KREL_RESULT SoundI::getNumTags(int *count, int *updated) {
  if (!count && !updated) return KREL_ERR_INVALID_PARAM;
  // Zeroed first, so a sound without a codec or tags reports none and still returns KREL_OK.
  if (count) *count = 0;
  if (updated) *updated = 0;
  if (mCodec && mCodec->mTags) return mCodec->mTags->getNumTags(count, updated);
  return KREL_OK;
}

KREL_RESULT SoundI::getTag(const char *name, int index, KREL_TAG *tagOut) {
  if (!tagOut) return KREL_ERR_INVALID_PARAM;
  if (!mCodec || !mCodec->mTags) return KREL_ERR_TAG_NOT_FOUND;
  return mCodec->mTags->getTag(name, index, tagOut);
}

// Points the sound at another sub-sound of its codec and reloads what depends on it: format,
// channels, frequency, speaker mask, length and loop. With internal true it neither stops the
// channels nor takes the early return for nonblocking streams, so for such a stream this is the
// form that performs the whole reload.
KREL_RESULT SoundI::updateSubSound(int index, bool internal) {
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  if (!internal && mSystem && mSystem->stopSoundChannels) {
    KREL_RESULT r = mSystem->stopSoundChannels(mSystem, this);
    if (r != KREL_OK) return r;
  }
  // A nonblocking stream is switched by the nonblocking worker: only the
  // index is stored here.
  if (!internal && isStream() && (mMode & KREL_MODE_ASYNC_OPEN) && mSystem && mSystem->queueSubSoundSwitch) {
    mSubSoundIndex = index;
    return KREL_OK;
  }
  // Placeholder until the rest of the system object (issue 76): the wait
  // here for a playing stream's file when `internal` is 0.
  mFlags &= ~(FLAG_PLAYED | FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
  const KREL_MODE loopBits = KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG;
  if (mParent && mParent != this) {
    mParent->mFlags &= ~(FLAG_STREAM_ENDED | FLAG_STREAM_STOPPED);
    // The parent's loop mode applies to its sub-sounds, so those bits are copied down; the
    // remaining mode bits stay the sub-sound's own.
    mMode = (mMode & ~loopBits) | (mParent->mMode & loopBits);
  }
  mSubSoundIndex = index;
  KREL_CODEC_WAVEFORMAT wave = {};
  const KREL_RESULT result = mCodec->waveFormat(index, &wave);
  if (result != KREL_OK) return result;
  // Recorded only after the codec has described the sub-sound. getSubSound compares this field to
  // decide whether a switch is needed, and readData takes its format from the sub-sound named
  // here.
  mCodec->mCurrentSubSound = index;
  // mName must point to at least kNameBytes of storage, as the terminator goes to index 255.
  if (mName) {
    strCopyN(mName, wave.name, kNameBytes - 1);
    mName[kNameBytes - 1] = 0;
  }
  mFormat = wave.format;
  mChannels = wave.channels;
  mDefaultFrequency = static_cast<float>(wave.frequency);
  mSpeakerMask = wave.speakerMask;
  mLength = wave.lengthInSamples;
  mLoopStart = wave.loopStart;
  // loopEnd is inclusive: 0 to 999 makes 1000 frames. An end before the start gives length 0
  // instead of a wrapped difference.
  mLoopLength = wave.loopEnd >= wave.loopStart ? wave.loopEnd - wave.loopStart + 1 : 0;
  if (mReadCursor > mLength) mReadCursor = 0;
  // Clamps the loop to the new length, so mLength has to be set by now. If the call refuses the
  // range, the values stored just above remain.
  setLoopPoints(mLoopStart, KREL_TIMEUNIT_PCM, wave.loopEnd, KREL_TIMEUNIT_PCM);
  if (isStream()) {
    if (Sample *ring = static_cast<Stream *>(this)->mRingSample) {
      // The ring and its sub-samples hold copies of these two fields, which would otherwise still
      // describe the previous sub-sound.
      ring->mSpeakerMask = mSpeakerMask;
      ring->mSubSoundIndex = index;
      for (int i = 0; i < ring->mSubSampleCount; ++i) {
        ring->mSubSamples[i]->mSpeakerMask = mSpeakerMask;
        ring->mSubSamples[i]->mSubSoundIndex = index;
      }
    }
  }
  return KREL_OK;
}

// Asks the codec for its channel count, which can differ from mChannels; readData has a case for a
// mono sound over a codec with more channels. Both the pointer and the codec have to be non-null.
KREL_RESULT SoundI::getCodecChannels(int *channelsOut) {
  KREL_ASSERT(channelsOut && mCodec);
  KREL_CODEC_WAVEFORMAT wave = {};
  const KREL_RESULT result = mCodec->waveFormat(mCodec->mCurrentSubSound, &wave);
  if (result != KREL_OK) return result;
  *channelsOut = wave.channels;
  return KREL_OK;
}

// Adds this sound's own blocks, then descends into the codec and the sub-sounds. It also runs with
// a null tracker on the clearing pass, so new code here must not read through the pointer itself.
KREL_RESULT SoundI::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, 512, sizeof(SoundI));
  if (mName) MemoryTracker::add(tracker, 0, 2, kNameBytes);
  if (mSyncHead) {
    for (const SyncPoint *p = mSyncHead->next; p != mSyncTail; p = p->next) {
      if (!p->callerOwned) {
        MemoryTracker::add(tracker, 0, 0x200000,
                           static_cast<uint32_t>(p->name ? sizeof(NamedSyncPoint) : sizeof(SyncPoint)));
      }
    }
    MemoryTracker::add(tracker, 0, 0x200000, 2 * sizeof(SyncPoint));
  }
  // Counted by its owner, so a codec shared between parent and sub-sounds is not added again for
  // each of them.
  const bool ownsCodec = !mParent || mParent == this || mParent->mCodec != mCodec;
  if (mCodec && ownsCodec) {
    const KREL_RESULT result = mCodec->getMemoryUsed(tracker);
    if (result != KREL_OK) return result;
  }
  if (mSubSounds) {
    for (int i = 0; i < mSubSoundCount; ++i) {
      if (mSubSounds[i]) {
        const KREL_RESULT result = mSubSounds[i]->getMemoryUsed(tracker);
        if (result != KREL_OK) return result;
      }
    }
    MemoryTracker::add(tracker, 0, 512, static_cast<uint32_t>(mSubSoundCount) * 4);
  }
  MemoryTracker::add(tracker, 0, 512, 4);
  MemoryTracker::add(tracker, 0, 512, static_cast<uint32_t>(mSequenceCount) * 8);
  return KREL_OK;
}

// mCounted makes a sound count once per measurement even if it is reached through several slots. A
// null tracker is the reset: it clears the mark here and, through the descent, in the sub-sounds.
// Without the reset, the next measurement would add nothing for sounds still marked.
KREL_RESULT SoundI::getMemoryUsed(MemoryTracker *tracker) {
  if (!tracker) {
    mCounted = 0;
    return getMemoryUsedImpl(nullptr);  // clears the marks below
  }
  if (mCounted) return KREL_OK;
  const KREL_RESULT result = getMemoryUsedImpl(tracker);
  if (result == KREL_OK) mCounted = 1;
  return result;
}

KREL_RESULT SoundI::getNumSubSounds(int *count) {
  if (count) *count = mSubSoundCount;
  return KREL_OK;
}

// Works out a state for the caller without storing it. mOpenState is the starting point,
// FLAG_ASYNC_BUSY turns ready into buffering, and a sound that has been played can show as playing
// or in error. Each output pointer may be null. The return value is the result held in mAsyncData
// when that exists, otherwise the error of the stream's last file fill, or KREL_OK.
KREL_RESULT SoundI::getOpenState(KREL_OPENSTATE *stateOut, uint32_t *percentBuffered, bool *starving, bool *busy) {
  KREL_OPENSTATE state = mOpenState;
  if (state == KREL_OPENSTATE_READY && (mFlags & FLAG_ASYNC_BUSY)) state = KREL_OPENSTATE_BUFFERING;
  File *file = mCodec ? mCodec->mFile : nullptr;
  KREL_RESULT fileError = KREL_OK;
  if (mFlags & FLAG_PLAYED) {
    if (!isStream()) {
      // A sample whose last stop carries the current DSP clock value still counts as playing until
      // the clock moves on.
      if (mPlayCount > 0 || (mSystem && mLastStopClock == mSystem->dspClock)) state = KREL_OPENSTATE_PLAYING;
    } else if (state == KREL_OPENSTATE_READY && file &&
               !(mSystem && (mSystem->initFlags & KREL_INIT_STREAM_FROM_UPDATE))) {
      const KREL_RESULT last = file->mLastFillResult;
      // End of file is the normal end of a stream's reading, so it does not turn the state into an
      // error.
      if (last != KREL_OK && last != KREL_ERR_FILE_EOF) {
        state = KREL_OPENSTATE_ERROR;
        fileError = last;
        // Copied because the return statement prefers mAsyncData, which would otherwise hide this
        // error.
        if (mAsyncData) mAsyncData->result = last;
      } else if (!(mFlags & FLAG_STREAM_STOPPED) || (file->mFlags.load() & File::FLAG_BUSY)) {
        state = KREL_OPENSTATE_PLAYING;
      }
    }
  }
  if (stateOut) *stateOut = state;
  if (percentBuffered) {
    const bool buffering = state == KREL_OPENSTATE_READY || state == KREL_OPENSTATE_BUFFERING;
    *percentBuffered = buffering && file && file->mPercentBuffered > 0 ? static_cast<uint32_t>(file->mPercentBuffered)
                                                                       : 0;
  }
  const uint32_t fileFlags = file ? file->mFlags.load() : 0;
  if (starving) *starving = (fileFlags & File::FLAG_STARVING) != 0;
  if (busy) *busy = (fileFlags & File::FLAG_BUSY) != 0;
  return mAsyncData ? mAsyncData->result : fileError;
}

// Reads from the codec's current sub-sound in pieces and moves mReadCursor along. A sound kept
// compressed takes the file's bytes as they are, others go through the codec. *readOut is the
// number of bytes delivered and is set when a read fails midway as well. An end-of-file result is
// passed on together with the bytes that came before it.
KREL_RESULT SoundI::readData(void *buffer, uint32_t bytes, uint32_t *readOut) {
  if (readOut) *readOut = 0;
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  if (!buffer) return KREL_ERR_INVALID_PARAM;
  if (mFormat > KREL_SOUND_FORMAT_VORBIS || mFormat == KREL_SOUND_FORMAT_UNSUPPORTED13 ||
      mFormat == KREL_SOUND_FORMAT_UNSUPPORTED14) {
    return KREL_ERR_FORMAT;
  }
  if (!mCodec->mFile) return KREL_ERR_UNSUPPORTED;
  KREL_CODEC_WAVEFORMAT wave = {};
  KREL_RESULT result = mCodec->waveFormat(mCodec->mCurrentSubSound, &wave);
  if (result != KREL_OK) return result;
  const bool compressed = (mMode & KREL_MODE_KEEP_COMPRESSED) != 0;
  uint32_t divisor = 1;
  uint32_t block = 16384;
  if (!compressed) {
    // A mono sound over a codec with more channels asks for less at a time: with two channels,
    // 16384 becomes 8192.
    if (mChannels == 1 && wave.channels > 1) divisor = static_cast<uint32_t>(wave.channels);
    block = (mMode & KREL_MODE_STREAM) && mCodec->mBlockBytes ? mCodec->mBlockBytes
                                                               : static_cast<uint32_t>(wave.frameBytes);
    if (block == 0) block = 1;
  }
  // The largest multiple of the block that fits in 16384, so full pieces end on a block boundary:
  // a block of 1152 gives 14 * 1152 = 16128. A block above 16384 is taken whole.
  const uint32_t chunk = block > 16384 ? block : 16384 / block * block;
  if (wave.format >= KREL_SOUND_FORMAT_PCM8 && wave.format <= KREL_SOUND_FORMAT_PCMFLOAT && wave.channels > 0) {
    static const uint32_t kSampleBytes[6] = {0, 1, 2, 3, 4, 4};
    const uint32_t frame = kSampleBytes[wave.format] * static_cast<uint32_t>(wave.channels);
    // PCM requests are cut down to whole frames: with two bytes per sample and two channels, 1001
    // bytes become 1000.
    bytes = bytes / frame * frame;
  }
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t total = 0;
  result = KREL_OK;
  while (total < bytes) {
    uint32_t ask = chunk / divisor;
    if (ask > bytes - total) ask = bytes - total;
    // A chunk smaller than the divisor gives 0, and the loop would then make no progress.
    if (ask == 0) break;
    uint32_t got = 0;
    result = compressed ? mCodec->mFile->read(out + total, 1, ask, &got) : mCodec->read(out + total, ask, &got);
    // Keeps total within bytes, and so the writes of the next round within the buffer, whatever
    // count the reader reports.
    if (got > ask) got = ask;
    // A starved read still delivered its bytes; other failures deliver none.
    if (result != KREL_OK && result != KREL_ERR_FILE_EOF && result != KREL_ERR_FILE_STARVED) {
      mFlags &= ~FLAG_ASYNC_BUSY;
      if (readOut) *readOut = total;
      return result;
    }
    // The callback sees the data before the cursor moves, and it is not called for an empty piece.
    if (mPcmReadCallback && got) mPcmReadCallback(this, out + total, got);
    uint32_t frames = 0;
    samplesFromBytes(got / divisor, mFormat, mChannels, &frames);
    // Added in 64 bits, so that with a known length the limit to mLength works even when the sum
    // exceeds 32 bits.
    const uint64_t cursor = static_cast<uint64_t>(mReadCursor) + frames;
    mReadCursor = mLength != kUnknownLength && cursor > mLength ? mLength : static_cast<uint32_t>(cursor);
    total += got;
    // A read that succeeds with no bytes ends the loop too; otherwise a source with nothing to
    // give would keep it running.
    if (result != KREL_OK || got == 0) break;
  }
  if (readOut) *readOut = total;
  // While this flag is set, getOpenState reports a ready sound as buffering.
  mFlags &= ~FLAG_ASYNC_BUSY;
  return result;
}

// Moves the codec to a frame of its current sub-sound. The codec's counters for decoded data are
// zeroed and its reset hook runs before the seek, so that nothing left from the old position is
// handed out after it.
KREL_RESULT SoundI::seekData(uint32_t frame) {
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  mCodec->mPcmReadPos = 0;
  mCodec->mPcmValidBytes = 0;
  if (mCodec->mDescription.reset) mCodec->mDescription.reset(&mCodec->mState);
  if (!mCodec->mFile) return KREL_ERR_FILE_CANNOT_SEEK;
  const KREL_RESULT result = mCodec->setPosition(mCodec->mCurrentSubSound, frame, KREL_TIMEUNIT_PCM);
  // A codec without a position query stands where it was sent.
  uint32_t position = frame;
  if (result == KREL_OK && mCodec->getPosition(&position, KREL_TIMEUNIT_PCM) != KREL_OK) position = frame;
  // Takes the position the codec reports, which may differ from the frame asked for.
  if (result == KREL_OK) mReadCursor = position;
  if (mLength != kUnknownLength && mReadCursor > mLength) mReadCursor = mLength;
  if (mPcmSetPosCallback) mPcmSetPosCallback(this, mSubSoundIndex, mReadCursor, KREL_TIMEUNIT_PCM);
  return result;
}

// For a member sub-sound the points are those in its parent's list that carry its index, so they
// are counted by a walk. A sound without a parent, or one that is its own parent, returns its
// stored count.
KREL_RESULT SoundI::getNumSyncPoints(int *count) {
  if (!count) return KREL_ERR_INVALID_PARAM;
  const SoundI *list = mParent && mParent != this ? mParent : this;
  if (list == this) {
    *count = mSyncPointCount;
    return KREL_OK;
  }
  int n = 0;
  if (list->mSyncHead) {
    for (const SyncPoint *p = list->mSyncHead->next; p != list->mSyncTail; p = p->next) {
      n += p->subSound == mSubSoundIndex ? 1 : 0;
    }
  }
  *count = n;
  return KREL_OK;
}

KREL_RESULT SoundI::getSyncPoint(int index, SyncPoint **pointOut) {
  if (!pointOut) return KREL_ERR_INVALID_PARAM;
  int count = 0;
  // An index below this count proves that the list holds points, so mSyncHead can be followed
  // further down without a null test.
  getNumSyncPoints(&count);
  if (index < 0 || index >= count) return KREL_ERR_INVALID_PARAM;
  const bool member = mParent && mParent != this;
  const SoundI *list = member ? mParent : this;
  int n = 0;
  for (SyncPoint *p = list->mSyncHead->next; p != list->mSyncTail; p = p->next) {
    // The index counts only the member's own points: if the parent's points belong to sub-sounds
    // 0, 1, 0, index 1 asked of sub-sound 0 is the third point.
    if (member && p->subSound != mSubSoundIndex) continue;
    if (n++ == index) {
      *pointOut = p;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_PARAM;
}

KREL_RESULT SoundI::getSyncPointInfo(SyncPoint *point, char *name, int nameLength, uint32_t *offset,
                                     KREL_TIMEUNIT unit) {
  if (!point) return KREL_ERR_INVALID_PARAM;
  if (!name && !offset) return KREL_ERR_INVALID_PARAM;
  if (name && nameLength > 0) {
    strCopyN(name, point->name ? point->name : "", nameLength - 1);
    name[nameLength - 1] = 0;
  }
  if (offset) {
    switch (unit) {
      // Reverses the conversion in addSyncPoint, and both directions drop fractions: at 44100 Hz,
      // 500 ms is frame 22050 and comes back as 500, but 1 ms is frame 44 and comes back as 0.
      case KREL_TIMEUNIT_MS:
        *offset = mDefaultFrequency > 0.0f ? static_cast<uint32_t>(static_cast<double>(point->offset) * 1000.0 /
                                                                   static_cast<double>(mDefaultFrequency))
                                           : 0;
        break;
      case KREL_TIMEUNIT_PCM: *offset = point->offset; break;
      case KREL_TIMEUNIT_PCMBYTES: {
        uint32_t bytes = 0;
        if (mFormat != KREL_SOUND_FORMAT_UNSUPPORTED13 && mFormat != KREL_SOUND_FORMAT_UNSUPPORTED14 &&
            bytesFromSamples(point->offset, mFormat, mChannels, &bytes) == KREL_OK) {
          *offset = bytes;
        }
        break;
      }
      default: break;
    }
  }
  return KREL_OK;
}

// A point belongs to the sound it was added to. One that a member obtained from its parent's list
// names the parent, so it has to be deleted there. The sentinels are refused because the list
// cannot do without them. The point must still be allocated, as its fields are read to decide
// this.
KREL_RESULT SoundI::deleteSyncPoint(SyncPoint *point) {
  if (!point) return KREL_ERR_INVALID_PARAM;
  if (point->sound != this || !mSyncHead || point == mSyncHead || point == mSyncTail) {
    return KREL_ERR_INVALID_SYNCPOINT;
  }
  point->prev->next = point->next;
  point->next->prev = point->prev;
  if (!point->callerOwned) KREL_Memory_Free(point);
  --mSyncPointCount;
  // Closes the gap, so that the index fields again run from 0 in list order.
  renumberSyncPoints();
  KREL_ASSERT(mSyncPointCount > 1024 || checkInvariants());
  return KREL_OK;
}

// Mode bits come in groups, and the loop, listener, rolloff and 2D/3D groups change only when the
// argument holds a bit of that group. If it holds several, a fixed precedence picks one: loop off
// before forward before ping-pong, listener-relative before world-relative, the table's order for
// rolloff, and 2D before 3D. Bits outside the ones handled here are ignored.
KREL_RESULT SoundI::setMode(KREL_MODE mode) {
  const KREL_MODE loopBits = KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG;
  if (mode & loopBits) {
    mMode &= ~loopBits;
    mMode |= (mode & KREL_MODE_LOOP_OFF) ? KREL_MODE_LOOP_OFF
                                         : ((mode & KREL_MODE_LOOP_FORWARD) ? KREL_MODE_LOOP_FORWARD
                                                                            : KREL_MODE_LOOP_PINGPONG);
    if (isStream() && (mMode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) &&
        !(mFlags & FLAG_STREAM_WHOLE)) {
      // A stream that has been marked as ended or stopped can go on once it loops, so the marks
      // are cleared, in the parent as well.
      mFlags &= ~(FLAG_STREAM_STOPPED | FLAG_STREAM_ENDED);
      if (mParent) mParent->mFlags &= ~(FLAG_STREAM_STOPPED | FLAG_STREAM_ENDED);
    }
  }
  const KREL_MODE listener = KREL_MODE_3D_LISTENER_RELATIVE | KREL_MODE_3D_WORLD_RELATIVE;
  if (mode & listener) {
    mMode &= ~listener;
    mMode |= (mode & KREL_MODE_3D_LISTENER_RELATIVE) ? KREL_MODE_3D_LISTENER_RELATIVE : KREL_MODE_3D_WORLD_RELATIVE;
  }
  static const KREL_MODE kRolloff[4] = {KREL_MODE_3D_ROLLOFF_INVERSE, KREL_MODE_3D_ROLLOFF_LINEAR,
                                        KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED, KREL_MODE_3D_ROLLOFF_CUSTOM};
  const KREL_MODE rolloff = kRolloff[0] | kRolloff[1] | kRolloff[2] | kRolloff[3];
  if (mode & rolloff) {
    mMode &= ~rolloff;
    for (KREL_MODE bit : kRolloff) {
      if (mode & bit) {
        mMode |= bit;
        break;
      }
    }
  }
  // Unlike the groups above, these two bits are taken from each call, so a call that leaves them
  // out switches them off.
  const KREL_MODE taken = KREL_MODE_3D_NO_OCCLUSION | KREL_MODE_VIRTUAL_HOLDS_POSITION;
  mMode = (mMode & ~taken) | (mode & taken);
  if (mode & KREL_MODE_2D) {
    mMode = (mMode & ~KREL_MODE_3D) | KREL_MODE_2D;
  } else if (mode & KREL_MODE_3D) {
    mMode = (mMode & ~KREL_MODE_2D) | KREL_MODE_3D;
  }
  return KREL_OK;
}

KREL_RESULT SoundI::getMode(KREL_MODE *mode) {
  if (mode) *mode = mMode;
  return KREL_OK;
}

KREL_RESULT SoundI::setLoopCount(int count) {
  if (count < -1) return KREL_ERR_INVALID_PARAM;
  mLoopCount = count;
  return KREL_OK;
}

KREL_RESULT SoundI::getLoopCount(int *count) {
  if (count) *count = mLoopCount;
  return KREL_OK;
}

// Sets a loop whose two ends are both part of it: in a sound of 1000 frames, 200 to 499 gives a
// loop length of 300. A start past the end becomes 0, and an end of 0 or past the last frame
// becomes the last frame, so 0 and 0 select the whole sound. A refused call leaves the old loop in
// force.
KREL_RESULT SoundI::setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit) {
  if (!lockableUnit(startUnit) || !lockableUnit(endUnit)) return KREL_ERR_FORMAT;
  const auto toFrames = [&](uint32_t value, KREL_TIMEUNIT unit) -> uint32_t {
    if (unit == KREL_TIMEUNIT_MS) {
      return static_cast<uint32_t>(static_cast<double>(value) / 1000.0 * static_cast<double>(mDefaultFrequency));
    }
    if (unit == KREL_TIMEUNIT_PCMBYTES) {
      uint32_t frames = 0;
      samplesFromBytes(value, mFormat, mChannels, &frames);
      return frames;
    }
    return value;
  };
  start = toFrames(start, startUnit);
  end = toFrames(end, endUnit);
  // Clamping happens after both values are in frames, because mLength is in frames too.
  if (start >= mLength) start = 0;
  if (end == 0 || end >= mLength) end = mLength - 1;
  // With mLength 0 the subtraction above wraps to 0xFFFFFFFF, so the zero test has to come before
  // anything is stored. A range of a single frame is refused as well, since start must lie below
  // end.
  if (mLength == 0 || start >= end) return KREL_ERR_INVALID_PARAM;
  mLoopStart = start;
  mLoopLength = end - start + 1;
  if (isStream() && (mLoopStart != 0 || mLoopLength != mLength) &&
      (mMode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG))) {
    mFlags |= FLAG_NEEDS_REFILL;
  }
  return KREL_OK;
}

KREL_RESULT SoundI::getLoopPoints(uint32_t *start, KREL_TIMEUNIT startUnit, uint32_t *end, KREL_TIMEUNIT endUnit) {
  if ((start && !lockableUnit(startUnit)) || (end && !lockableUnit(endUnit))) return KREL_ERR_FORMAT;
  const auto fromFrames = [&](uint32_t frames, KREL_TIMEUNIT unit) -> uint32_t {
    if (unit == KREL_TIMEUNIT_MS) {
      return mDefaultFrequency > 0.0f ? static_cast<uint32_t>(static_cast<double>(frames) * 1000.0 /
                                                              static_cast<double>(mDefaultFrequency))
                                      : 0;
    }
    if (unit == KREL_TIMEUNIT_PCMBYTES) {
      uint32_t bytes = 0;
      bytesFromSamples(frames, mFormat, mChannels, &bytes);
      return bytes;
    }
    return frames;
  };
  if (start) *start = fromFrames(mLoopStart, startUnit);
  // Turns start and length back into the inclusive end: 200 + 300 - 1 = 499.
  if (end) *end = fromFrames(mLoopStart + mLoopLength - 1, endUnit);
  return KREL_OK;
}

KREL_RESULT SoundI::setUserData(void *data) {
  mUserData = data;
  return KREL_OK;
}

KREL_RESULT SoundI::getUserData(void **data) {
  if (data) *data = mUserData;
  return KREL_OK;
}

// The marks are cleared before the count, so that sounds marked earlier are not skipped, and again
// after it. The second clearing comes before the error test, so a failed count does not leave half
// of the sounds marked.
KREL_RESULT SoundI::getMemoryInfo(uint32_t mask, uint32_t detailMask, uint32_t *totalOut, uint32_t detailOut[48]) {
  MemoryTracker tracker = {};
  getMemoryUsed(nullptr);
  const KREL_RESULT result = getMemoryUsed(&tracker);
  getMemoryUsed(nullptr);
  if (result != KREL_OK) return result;
  if (totalOut) *totalOut = tracker.getTotal(mask, detailMask);
  if (detailOut) {
    for (int i = 0; i < 48; ++i) detailOut[i] = tracker.counters[i];
  }
  return KREL_OK;
}

// Data between the codec and a sample

namespace {

constexpr uint32_t kChunkBytes = 16384;

KREL_RESULT waveFormatOf(Codec *codec, KREL_CODEC_WAVEFORMAT *wave) {
  return codec->waveFormat(codec->mCurrentSubSound, wave);
}

}  // namespace

// Copies data from the codec into a sample by locking a stretch and letting readData fill it.
// start and frames are turned into bytes with the sample's format, except for a sound kept
// compressed, where they are used as byte values directly. An end of file comes back as
// KREL_ERR_FILE_EOF with *framesOut holding what was read before it; after any other error
// *framesOut is 0.
KREL_RESULT SoundI::readIntoSample(SoundI *sample, uint32_t start, uint32_t frames, uint32_t *framesOut) {
  if (framesOut) *framesOut = 0;
  if (!sample) return KREL_ERR_INVALID_PARAM;
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  // Set here because readData only advances the cursor from where it stands.
  mReadCursor = mLength != kUnknownLength && start > mLength ? mLength : start;
  const bool compressed = (mMode & KREL_MODE_KEEP_COMPRESSED) != 0;
  uint32_t offset = start;
  uint32_t length = frames;
  if (!compressed) {
    KREL_RESULT result = bytesFromSamples(start, sample->mFormat, sample->mChannels, &offset);
    if (result == KREL_OK) result = bytesFromSamples(frames, sample->mFormat, sample->mChannels, &length);
    if (result != KREL_OK) return result;
  }
  KREL_CODEC_WAVEFORMAT wave = {};
  KREL_RESULT result = waveFormatOf(mCodec, &wave);
  if (result != KREL_OK) return result;
  uint32_t block = (mMode & KREL_MODE_STREAM) && mCodec->mBlockBytes ? mCodec->mBlockBytes
                                                                      : static_cast<uint32_t>(wave.frameBytes);
  if (block == 0) block = 1;
  uint32_t chunk = compressed ? length : kChunkBytes;
  chunk = block > chunk ? block : chunk / block * block;
  // Decoded data moves in steps of at most 16384 bytes, and a step has to hold at least one codec
  // block, so a larger block cannot be handled.
  if (!compressed && chunk > kChunkBytes) return KREL_ERR_INTERNAL;
  uint32_t done = 0;
  result = KREL_OK;
  while (done < length && chunk > 0) {
    const uint32_t ask = length - done < chunk ? length - done : chunk;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    result = sample->lock(offset + done, ask, &p1, &p2, &l1, &l2);
    if (result != KREL_OK) return result;
    // A lock that grants no bytes would let the loop make no progress, so it counts as an error.
    // The lock itself succeeded and is given back first.
    if ((!p1 || !l1) && (!p2 || !l2)) {
      sample->unlock(p1, p2, l1, l2);
      return KREL_ERR_FILE_BAD;
    }
    uint32_t got = 0;
    uint32_t got1 = 0, got2 = 0;
    if (p1 && l1) {
      result = readData(p1, l1, &got1);
      got += got1;
    }
    // A locked stretch can come in two pieces. The second is filled only when the first is full,
    // since otherwise a gap would remain between them.
    if (p2 && l2 && result == KREL_OK && got1 == l1) {
      result = readData(p2, l2, &got2);
      got += got2;
    }
    // Done before the result is looked at, so a failed read does not leave the sample locked.
    sample->unlock(p1, p2, l1, l2);
    if (result != KREL_OK && result != KREL_ERR_FILE_EOF) return result;
    done += got;
    if (result == KREL_ERR_FILE_EOF || got == 0) break;
  }
  if (framesOut) {
    uint32_t readFrames = done;
    if (!compressed) samplesFromBytes(done, sample->mFormat, sample->mChannels, &readFrames);
    *framesOut = readFrames;
  }
  return result;
}

// Writes zero bytes over a range of the sample, in lock steps like those of readIntoSample. It
// works without a codec, which only influences the size of the steps.
KREL_RESULT SoundI::clearSampleRegion(SoundI *sample, uint32_t start, uint32_t frames) {
  if (!sample) return KREL_ERR_INVALID_PARAM;
  uint32_t offset = 0, length = 0;
  KREL_RESULT result = bytesFromSamples(start, sample->mFormat, sample->mChannels, &offset);
  if (result == KREL_OK) result = bytesFromSamples(frames, sample->mFormat, sample->mChannels, &length);
  if (result != KREL_OK) return result;
  uint32_t block = mCodec && (mMode & KREL_MODE_STREAM) && mCodec->mBlockBytes ? mCodec->mBlockBytes : 1;
  const uint32_t chunk = block > kChunkBytes ? block : kChunkBytes / block * block;
  if (chunk > kChunkBytes) return KREL_ERR_INTERNAL;
  uint32_t done = 0;
  while (done < length) {
    const uint32_t ask = length - done < chunk ? length - done : chunk;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    result = sample->lock(offset + done, ask, &p1, &p2, &l1, &l2);
    if (result != KREL_OK) return result;
    if (p1 && l1) std::memset(p1, 0, l1);
    if (p2 && l2) std::memset(p2, 0, l2);
    sample->unlock(p1, p2, l1, l2);
    // The loop advances by what the lock granted, not by what was asked for, so a grant of nothing
    // has to end it.
    if (l1 + l2 == 0) break;
    done += l1 + l2;
  }
  return KREL_OK;
}

// Seeks like seekData, but to a given sub-sound and on behalf of a sample. The callback receives
// that sample and the position the codec reports, while only mReadCursor is limited to mLength.
// When the seek fails, the cursor keeps its value and the callback is not called.
KREL_RESULT SoundI::seekStreamCodec(SoundI *sample, int subSound, uint32_t frame) {
  if (!mCodec) return KREL_ERR_PLUGIN_MISSING;
  if (!mCodec->mFile) return KREL_ERR_FILE_CANNOT_SEEK;
  const KREL_RESULT result = mCodec->setPosition(subSound, frame, KREL_TIMEUNIT_PCM);
  if (result != KREL_OK) return result;
  uint32_t position = frame;
  if (mCodec->getPosition(&position, KREL_TIMEUNIT_PCM) != KREL_OK) position = frame;
  mReadCursor = mLength != kUnknownLength && position > mLength ? mLength : position;
  if (mPcmSetPosCallback) mPcmSetPosCallback(sample, subSound, position, KREL_TIMEUNIT_PCM);
  return KREL_OK;
}

// Public handle

namespace {

// The gate for the public calls: a sound that is neither ready nor setting its position gets
// KREL_ERR_NOT_READY, and a null handle is refused before its state is read. *sound is filled in
// even when the state is refused, so callers have to go by the result.
KREL_RESULT ready(Sound *handle, SoundI **sound) {
  const KREL_RESULT result = SoundI::validate(handle, sound);
  if (result != KREL_OK) return result;
  if ((*sound)->mOpenState != KREL_OPENSTATE_READY && (*sound)->mOpenState != KREL_OPENSTATE_SETPOSITION) {
    return KREL_ERR_NOT_READY;
  }
  return KREL_OK;
}

}  // namespace

// Uses validate and not ready, so the open state does not prevent a release. On success the object
// has been freed and the handle must not be used again.
KREL_RESULT Sound::release() {
  SoundI *sound = nullptr;
  const KREL_RESULT result = SoundI::validate(this, &sound);
  return result != KREL_OK ? result : sound->release(1);
}

// As in the calls below, this is really the address of a SoundI, so it is converted before
// anything is read through it.
KREL_RESULT Sound::lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1, uint32_t *len2) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->lock(offset, length, ptr1, ptr2, len1, len2);
}

KREL_RESULT Sound::unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->unlock(ptr1, ptr2, len1, len2);
}

KREL_RESULT Sound::getDefaults(float *frequency, float *volume, float *pan, int *priority) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->getDefaults(frequency, volume, pan, priority);
}

KREL_RESULT Sound::getLength(uint32_t *length, KREL_TIMEUNIT unit) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->getLength(length, unit);
}

KREL_RESULT Sound::getFormat(KREL_SOUND_TYPE *type, KREL_SOUND_FORMAT *format, int *channels, int *bits) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->getFormat(type, format, channels, bits);
}

KREL_RESULT Sound::readData(void *buffer, uint32_t bytes, uint32_t *readOut) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->readData(buffer, bytes, readOut);
}

KREL_RESULT Sound::seekData(uint32_t frame) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->seekData(frame);
}

KREL_RESULT Sound::getSyncPoint(int index, SyncPoint **pointOut) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  return result != KREL_OK ? result : sound->getSyncPoint(index, pointOut);
}

KREL_RESULT Sound::addSyncPoint(uint32_t offset, KREL_TIMEUNIT unit, const char *name, SyncPoint **pointOut) {
  SoundI *sound = nullptr;
  const KREL_RESULT result = ready(this, &sound);
  if (result != KREL_OK) return result;
  // Cleared first, so that whatever the caller's variable happened to hold is not carried into the
  // call as an existing point.
  if (pointOut) *pointOut = nullptr;
  return sound->addSyncPointInternal(offset, unit, name, pointOut, -1, 1);
}

}  // namespace Krel
