// DSP connections and their pool. A connection is one edge of the DSP
// graph: it links an input unit to the unit that pulls from it and carries
// a level matrix (at most 2 output rows x 16 input columns), a volume folded
// into the levels in use, and a 64-frame ramp from the levels in use to the
// target levels. The pool hands connections out of preallocated blocks
// (up to 128) so that connecting never allocates while blocks last.
// Invariants (checkInvariants): rows <= 2 and columns <= 16; while no ramp
// runs, current = levels x volume once the last ramp ended; every
// connection is on exactly one of the pool's free and in-use lists.
// Threads: the mixer mixes under the DSP lock; alloc and free run under the
// graph lock; level setters are plain stores on the caller's thread.
#ifndef KREL_DSP_CONNECTIONPOOL_H
#define KREL_DSP_CONNECTIONPOOL_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"

#include <cstdint>

namespace Krel {

class DSPI;
struct DSPSystem;

class DSPConnectionI : public MemoryCounted {
 public:
  static constexpr int kRowSlots = 2;
  static constexpr int kMaxColumns = 16;
  static constexpr int kRampFrames = 64;

  // Gives the connection its level arrays from pool storage (rows 0 and 1
  // when rows >= 2) and advances the cursor.
  void carveLevels(float **cursor, int rows, int columns);
  KREL_RESULT reset();
  KREL_RESULT setIdentity();
  // Adds `in` (inChannels interleaved) through the matrix into `out`
  // (outChannels interleaved); rows and columns beyond the matrix add
  // nothing. A null `in` adds nothing.
  KREL_RESULT mix(float *out, const float *in, int outChannels, int inChannels, uint32_t frames);
  KREL_RESULT startRamp();
  // 37 for unequal counts; 63 while a ramp runs, for a volume other than
  // 1.0 or a matrix other than identity over the square.
  KREL_RESULT checkIdentity(int inChannels, int outChannels) const;
  // The default speaker mapping (pan -1..1); 33 when the input unit has no
  // system.
  KREL_RESULT setDefaultLevels(float pan, int outChannels, int inChannels, int speakerMode);
  KREL_RESULT setLevels(const float *values, int perRow);
  KREL_RESULT setLevelsRow(int row, const float *values, int count);
  KREL_RESULT setVolume(float volume);
  KREL_RESULT copyFrom(const DSPConnectionI *other);
  // Current levels take the target at once; the ramp stops.
  void finishRamp();
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  bool checkInvariants() const;

  LinkedListNode mInputNode;   // in the consumer's inputs; data = this
  LinkedListNode mOutputNode;  // in the input unit's outputs; data = this
  LinkedListNode *mPoolNode;
  int16_t mRows;
  int16_t mColumns;
  float *mLevels[kRowSlots];
  float *mCurrent[kRowSlots];
  float *mRamp[kRowSlots];
  DSPI *mInput;
  DSPI *mOutput;
  int16_t mRampRemaining;
  int16_t mLevelsSet;
  float mVolume;
  uint32_t mReserved;
};

class DSPConnectionPool : public MemoryCounted {
 public:
  static constexpr int kMaxBlocks = 128;

  DSPConnectionPool() = default;
  // count < 0, rows outside 0-2 or columns outside 0-16: 37 (a connection
  // has two row slots and mixes through a 16 x 16 matrix). perBlock =
  // (count / 256 + 1) x 256; block 0 is made now (43 without memory).
  KREL_RESULT init(DSPSystem *system, int count, int rows, int columns);
  // A free connection (79 without a system, 37 for a null out); grows by a
  // block when none is free (43 when all 128 are used or memory is out).
  // With lock 1 under the system's graph lock.
  KREL_RESULT alloc(DSPConnectionI **connectionOut, int lock);
  // Unlinks it from both units and puts it at the front of the free list.
  KREL_RESULT free(DSPConnectionI *connection, int lock);
  KREL_RESULT close();
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

  int perBlock() const { return mPerBlock; }
  int blocksUsed() const;
  bool checkInvariants() const;

 private:
  struct Block {
    DSPConnectionI *connections;  // 16-byte aligned inside `raw`
    void *raw;
    LinkedListNode *nodes;
    float *levels;
  };
  KREL_RESULT addBlock(int slot);
  uint32_t levelFloatsPerConnection() const;

  DSPSystem *mSystem = nullptr;
  Block mBlocks[kMaxBlocks] = {};
  int mColumns = 0;
  int mRows = 0;
  int mPerBlock = 0;
  LinkedListNode mUsedHead = {&mUsedHead, &mUsedHead, nullptr};
  LinkedListNode mFreeHead = {&mFreeHead, &mFreeHead, nullptr};
};

}  // namespace Krel

#endif
