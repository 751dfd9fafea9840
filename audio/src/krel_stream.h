// A sound decoded while it plays into a small ring sample that the real
// voices play. fill decodes frames into the ring at a ring offset (wrapping
// at the ring's end), jumps back at the loop end while loops are left, and
// writes silence for whatever it could not decode. A stream with a
// sub-sound sequence decodes its entries in order through their own
// streams, into its ring, and loops back to the entry of its loop start.
// A bank opened as a stream holds one shared decoding stream in every
// sub-sound slot: a child stream on the bank's codec, ring and stream
// voice that decodes the selected sub-sound (widened by the codec to the
// bank's channel count).
// Invariants (checkInvariants): mLoopsLeft >= -1; the stream position is
// at most the length when the length is known; the ring sample, when set,
// has the stream's format and channels (a shared decoding stream's ring,
// its parent's).
#ifndef KREL_STREAM_H
#define KREL_STREAM_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_sample.h"

namespace Krel {

class ChannelStream;

class Stream : public SoundI {
 public:
  Stream() { mStreamNode.initNode(); }

  // Its own fields, the ring sample and the stream voice unless the parent
  // shares them, then the sound's.
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  int isStream() const override { return 1; }
  // 54 while not ready; the count is also the decoder's loops left.
  KREL_RESULT setLoopCount(int count) override;

  // Unit 2 the stream position, 1 in ms, 4 nothing written, 0x10100000 the
  // stream voice's sequence entry, others the codec's; 54 while not ready,
  // 37 without out.
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit);
  // Repositions the decoder: 38 past the end, 20 on a file that cannot seek.
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit);
  // Decodes `frames` into the ring from ringOffset; 22 when the stream ended
  // (or, with noLoop, reached its loop end) during the fill.
  KREL_RESULT fill(uint32_t ringOffset, uint32_t frames, uint32_t *framesOut, bool noLoop);
  // Fills the whole ring from its start and clears the refill mark; 0 also
  // when the data ends inside the ring (the stream is then marked ended).
  KREL_RESULT refill();
  bool checkInvariants() const;

  // With a sub-sound sequence: the stream sub-sound of sequence entry
  // `entry`, or null (no such entry, or no stream there); and that entry's
  // length in PCM frames (0 for a missing sub-sound; for a bank's shared
  // decoding stream, from its codec).
  Stream *entryStream(int entry) const;
  KREL_RESULT entryLength(int entry, uint32_t *lengthOut) const;

  LinkedListNode mStreamNode;  // in the system's list of streams
  ChannelStream *mStreamVoice = nullptr;
  Sample *mRingSample = nullptr;
  uint32_t mStreamPosition = 0;
  uint32_t mFillBlock = 1;
  int32_t mLoopsLeft = -1;
  uint32_t mInitialPosition = 0;
  // On a bank's shared decoding stream: the bank stream whose ring it
  // shares (the bank's release takes the ring back first).
  const Stream *mBankStream = nullptr;

 private:
  // The stream voice's sequence entry is the entry being decoded; the
  // entry's stream sub-sound decodes into this stream's ring.
  KREL_RESULT fillInto(Sample *ring, uint32_t ringOffset, uint32_t frames, uint32_t *framesOut, bool noLoop);
  KREL_RESULT fillSequence(Sample *ring, uint32_t *ringOffset, uint32_t *remaining, uint32_t *decoded, bool noLoop);
  // Makes `entry` the decoded one, its sub-sound positioned at `offset`.
  KREL_RESULT enterEntry(int entry, uint32_t offset);
  // The entry that holds `position` (counted over the entries present)
  // becomes the decoded one; 38 beyond the last.
  KREL_RESULT seekSequence(uint32_t position);
  // The decode has reached the end: this stream and its parent read as
  // ended at their lengths.
  void markEnded();
};

}  // namespace Krel

#endif
