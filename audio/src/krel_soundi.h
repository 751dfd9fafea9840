// The sound object: one opened sound with its codec, format, defaults,
// 3-D settings, loop, sub-sounds, sync points and open state. Samples and
// streams derive from it. The public handle Krel::Sound is its address.
// Invariants (checkInvariants): the sync list runs from the head sentinel
// (offset 0) to the tail sentinel (offset 0xFFFFFFFF) with offsets in
// ascending order and syncPointCount points between them; attachedCount is
// the number of non-null sub-sounds; default volume lies in 0..1, pan in
// -1..1, priority in 0..256; minimum distance <= maximum distance; the
// read cursor is at most the length when the length is known.
#ifndef KREL_SOUNDI_H
#define KREL_SOUNDI_H

#include "audio/src/krel_metadata.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class Codec;
class Sample;
struct AsyncData;
class MemoryTracker;
class Sound;
struct DSPSystem;

// 36 bytes on a 32-bit machine; a named point has its 256-byte name behind.
struct SyncPoint {
  SyncPoint *next;
  SyncPoint *prev;
  uint32_t key;  // the offset, for ordering
  char *name;
  class SoundI *sound;
  uint32_t offset;  // PCM frames
  int16_t subSound;
  int16_t index;  // a codec may store its own id here until renumbering
  uint8_t callerOwned;
};

// A codec's sync point with its name storage (the WAV codec's cue points).
struct NamedSyncPoint {
  SyncPoint point;
  char nameBuffer[256];
};

// One entry of a sub-sound sequence.
struct SoundSequenceEntry {
  int32_t subSound;
  uint32_t length;  // PCM frames
};

// A roll-off curve point: distance, volume and a third value kept as given.
struct KREL_ROLLOFF_POINT {
  float distance;
  float volume;
  float unused;
};

class SoundI {
 public:
  static constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
  enum : uint32_t {
    FLAG_ASYNC_BUSY = 0x1,
    FLAG_PLAYED = 0x4,
    FLAG_STREAM_ENDED = 0x8,
    FLAG_NEEDS_REFILL = 0x10,
    FLAG_RELEASED = 0x20,
    FLAG_STREAM_STOPPED = 0x40,
    FLAG_STREAM_WHOLE = 0x80,
    FLAG_OWNED = 0x100,
    FLAG_CLIENT_OWNED = 0x200,
    FLAG_ASYNC_SEEK_SEEN = 0x400,
  };

  SoundI();
  virtual ~SoundI() = default;

  // Resolves a public handle: null out 37, null handle 36.
  static KREL_RESULT validate(Sound *handle, SoundI **soundOut);

  // Virtual operations, in slot order.
  // Adds the sound's own memory (category 512), its name, sync points,
  // owned codec and attached sub-sounds to the tracker.
  virtual KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
  // Once per tracker pass; a null tracker clears the counted mark.
  virtual KREL_RESULT getMemoryUsed(MemoryTracker *tracker);
  virtual int isStream() const { return 0; }
  // The sound as a Sample (with per-channel sub-samples), or null.
  virtual Sample *asSample() { return nullptr; }
  virtual KREL_RESULT setReadCursor(uint32_t frame);
  virtual KREL_RESULT getReadCursor(uint32_t *frameOut);
  // Frees what the sound owns and, with free 1, the object (which must then
  // have been made in the engine pool); 36 the second time, 68/69 with an
  // owner mark.
  virtual KREL_RESULT release(int free);
  virtual KREL_RESULT getSystemObject(DSPSystem **systemOut);
  virtual KREL_RESULT lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                           uint32_t *len2);
  virtual KREL_RESULT unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2);
  virtual KREL_RESULT setDefaults(float frequency, float volume, float pan, int priority);
  virtual KREL_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
  virtual KREL_RESULT setVariations(float frequency, float volume, float pan);
  virtual KREL_RESULT getVariations(float *frequency, float *volume, float *pan);
  virtual KREL_RESULT set3DMinMaxDistance(float minimum, float maximum);
  virtual KREL_RESULT get3DMinMaxDistance(float *minimum, float *maximum);
  virtual KREL_RESULT set3DConeSettings(float inside, float outside, float outsideVolume);
  virtual KREL_RESULT get3DConeSettings(float *inside, float *outside, float *outsideVolume);
  virtual KREL_RESULT set3DCustomRolloff(KREL_ROLLOFF_POINT *points, int count);
  virtual KREL_RESULT get3DCustomRolloff(KREL_ROLLOFF_POINT **points, int *count);
  // 37 for an index outside the array, 72 for a sound with a parent, 73 for
  // a parent whose sub-sounds share one block; null detaches.
  virtual KREL_RESULT setSubSound(int index, SoundI *subSound);
  virtual KREL_RESULT getSubSound(int index, SoundI **subSoundOut);
  // Loads member `index` of a bank sample whose members were left out at
  // creation, reading it whole unless `mode` has 0x2000; a member already
  // there is returned as it is. 36 for a sound without sub-sounds, 37 for
  // an index outside them or a null out-pointer.
  KREL_RESULT loadSubSound(int index, KREL_MODE mode, SoundI **subSoundOut);
  // Plays the sub-sounds in the given order (null: 0 to count - 1): 75
  // without sub-sounds, 37 for an index outside them, 74 and 25 for
  // entries unlike the first, 49 for a sound neither mixed nor streamed.
  virtual KREL_RESULT setSubSoundSequence(const int *indices, int count);
  virtual KREL_RESULT getName(char *name, int length);
  virtual KREL_RESULT getLength(uint32_t *lengthOut, KREL_TIMEUNIT unit);
  virtual KREL_RESULT getFormat(KREL_SOUND_TYPE *type, KREL_SOUND_FORMAT *format, int *channels, int *bits);
  virtual KREL_RESULT getNumSubSounds(int *count);
  virtual KREL_RESULT getNumTags(int *count, int *updated);
  virtual KREL_RESULT getTag(const char *name, int index, KREL_TAG *tagOut);
  // The open state (4 while a nonblocking request finishes on a ready
  // sound, 6 while a played sample sounds or a stream still decodes), the
  // file's buffered percentage and its starving and busy marks.
  virtual KREL_RESULT getOpenState(KREL_OPENSTATE *state, uint32_t *percentBuffered, bool *starving, bool *busy);
  virtual KREL_RESULT readData(void *buffer, uint32_t bytes, uint32_t *readOut);
  virtual KREL_RESULT seekData(uint32_t frame);
  // Moves the sound to the end of the group's list of sounds; null: the
  // master sound group of its current group's system (no group without one).
  virtual KREL_RESULT setSoundGroup(SoundGroupI *group);
  virtual KREL_RESULT getSoundGroup(SoundGroupI **groupOut);
  virtual KREL_RESULT getNumSyncPoints(int *count);
  virtual KREL_RESULT getSyncPoint(int index, SyncPoint **pointOut);
  virtual KREL_RESULT getSyncPointInfo(SyncPoint *point, char *name, int nameLength, uint32_t *offset,
                                       KREL_TIMEUNIT unit);
  virtual KREL_RESULT addSyncPointInternal(uint32_t offset, KREL_TIMEUNIT unit, const char *name,
                                           SyncPoint **pointInOut, int subSound, int renumber) {
    return addSyncPoint(offset, unit, name, pointInOut, subSound, renumber);
  }
  virtual KREL_RESULT deleteSyncPoint(SyncPoint *point);
  virtual KREL_RESULT setMode(KREL_MODE mode);
  virtual KREL_RESULT getMode(KREL_MODE *mode);
  virtual KREL_RESULT setLoopCount(int count);
  virtual KREL_RESULT getLoopCount(int *count);
  virtual KREL_RESULT setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit);
  virtual KREL_RESULT getLoopPoints(uint32_t *start, KREL_TIMEUNIT startUnit, uint32_t *end,
                                    KREL_TIMEUNIT endUnit);
  virtual KREL_RESULT setUserData(void *data);
  virtual KREL_RESULT getUserData(void **data);
  // The asked categories' total of one fresh count, and the 48 counters.
  virtual KREL_RESULT getMemoryInfo(uint32_t mask, uint32_t detailMask, uint32_t *totalOut,
                                    uint32_t detailOut[48]);

  // offset in `unit` (1 ms, 2 PCM frames, 4 PCM bytes; others 37); a point
  // given in *pointInOut (callerOwned set) is linked as is, else one is
  // allocated (43) and returned there. A named caller point must be the
  // `point` of a NamedSyncPoint (the name goes into its nameBuffer). Points
  // are kept sorted by offset, after points of the same offset; subSound -1
  // stands for mSubSoundIndex.
  KREL_RESULT addSyncPoint(uint32_t offset, KREL_TIMEUNIT unit, const char *name, SyncPoint **pointInOut,
                           int subSound, int renumber);
  // Each point's index becomes its place in the list.
  KREL_RESULT renumberSyncPoints();
  // Frees the allocated points, the sentinels and an array handed over by
  // a codec.
  void releaseSyncPoints();
  bool checkInvariants() const;

  // Switches a bank member to sub-sound `index` of the shared codec: flags
  // 0x4, 0x8 and 0x40 cleared (0x8 and 0x40 also on the parent), the loop
  // bits taken from the parent, and name, format, channels, frequency,
  // speaker mask, loop and length read from the codec's wave format.
  KREL_RESULT updateSubSound(int index, bool internal);
  // The channel count of the codec's current wave format.
  KREL_RESULT getCodecChannels(int *channelsOut);

  // Moves data between the codec and a sample: reads `frames` from
  // `start` into the sample (end of data 22 accepted) and zeroes a region.
  KREL_RESULT readIntoSample(SoundI *sample, uint32_t start, uint32_t frames, uint32_t *framesOut);
  KREL_RESULT clearSampleRegion(SoundI *sample, uint32_t start, uint32_t frames);
  // Seeks the stream's codec to a frame of a sub-sound (20 without a file).
  KREL_RESULT seekStreamCodec(SoundI *sample, int subSound, uint32_t frame);

  uint8_t mCounted;
  KREL_SOUND_TYPE mType;
  KREL_SOUND_FORMAT mFormat;
  KREL_MODE mMode;  // 0x2 on a sound with a sequence: the sequence loops
  char *mName;             // 256-byte buffer or null
  uint32_t mReadCursor;    // PCM frame readData reads next
  uint32_t mLength;        // PCM frames
  uint32_t mLengthBytes;   // bytes of sample data
  uint32_t mLoopStart;
  uint32_t mLoopLength;
  int32_t mLoopCount;
  uint32_t mFlags;  // FLAG_*
  Codec *mCodec;
  int32_t mChannels;
  float mDefaultVolume;
  float mDefaultFrequency;
  float mDefaultPan;
  int32_t mDefaultPriority;
  uint32_t mSpeakerMask;
  float mFrequencyVariation;
  float mVolumeVariation;
  float mPanVariation;
  float mMinDistance;
  float mMaxDistance;
  float mConeInsideAngle;
  float mConeOutsideAngle;
  float mConeOutsideVolume;
  KREL_ROLLOFF_POINT *mRolloffPoints;  // the caller's array
  int32_t mRolloffPointCount;
  SoundI **mSubSounds;
  void *mSubSoundBlock;  // a bank's sub-sounds made in one block; freed with it
  uint64_t mSubSoundBlockBytes;  // the data bytes of the block's members made so far
  int32_t mSubSoundCount;
  int32_t mAttachedCount;
  SoundI *mParent;
  SoundSequenceEntry *mSequence;
  int32_t mSequenceCount;
  SoundI *mPlayOwner;
  void *mUserData;
  DSPSystem *mSystem;
  int32_t mSyncPointCount;
  SyncPoint *mSyncHead;  // the two sentinels, allocated together on first use
  SyncPoint *mSyncTail;
  void *mSyncPointArray;  // an array of caller-owned points handed over by a codec; freed with the sound
  void *mData;            // the sample data the voices read (PCM frames of mFormat)
  int32_t mSubSoundIndex;  // this sound's place among its parent's sub-sounds; 0 without a parent
  AsyncData *mAsyncData;
  KREL_OPENSTATE mOpenState;
  int32_t mPlayCount;
  uint64_t mLastStopClock;
  KREL_SOUND_PCMREADCALLBACK mPcmReadCallback;
  KREL_SOUND_PCMSETPOSCALLBACK mPcmSetPosCallback;
  SoundGroupI *mSoundGroup;
  LinkedListNode mGroupNode;  // in the group's list of sounds; data = this
};

// The public handle: the object's address.
class Sound {
 public:
  KREL_RESULT release();
  KREL_RESULT lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1, uint32_t *len2);
  KREL_RESULT unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2);
  KREL_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
  KREL_RESULT getLength(uint32_t *length, KREL_TIMEUNIT unit);
  KREL_RESULT getFormat(KREL_SOUND_TYPE *type, KREL_SOUND_FORMAT *format, int *channels, int *bits);
  KREL_RESULT readData(void *buffer, uint32_t bytes, uint32_t *readOut);
  KREL_RESULT seekData(uint32_t frame);
  KREL_RESULT getSyncPoint(int index, SyncPoint **pointOut);
  KREL_RESULT addSyncPoint(uint32_t offset, KREL_TIMEUNIT unit, const char *name, SyncPoint **pointOut);
};

}  // namespace Krel

#endif
