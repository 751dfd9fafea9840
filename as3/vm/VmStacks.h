// The stacks shared by all call frames: the operand stack and the
// register stack, each a chain of segments whose storage stays put while
// frames use it. A frame reserves its Values on entry and gives them back
// on exit; emptied segments wait on a free list for reuse. Main thread
// only.
#ifndef AMBREL_AS3_VM_VMSTACKS_H
#define AMBREL_AS3_VM_VMSTACKS_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

// Operand stack. The top points at the last pushed Value (one before the
// first slot when empty); the base is the first operand of the current
// frame.
class OperandStack {
 public:
  static constexpr UInt32 kMinSegment = 64;

  struct Segment {
    // The frames entered in the segment; kept in test builds only, where
    // it checks the marks' opener bit.
    UInt16 FrameCount;
    UInt16 Capacity;  // Values
    Value* pSavedTop;
    Value* pSavedBase;
    Segment* pNext;
    Segment* pPrev;
    Value* GetValues() { return reinterpret_cast<Value*>(this + 1); }
  };
  // Where a frame's entry left the stack, for its exit: the caller's
  // base, with bit 0 set when the entry opened the current segment
  // (frames leave in the reverse order of their entries, so the opener
  // is the segment's last frame to leave, and a segment's opener always
  // has a previous segment).
  struct Mark {
    UPInt SavedBase;
    bool OpenedSegment() const { return (SavedBase & 1) != 0; }
  };

  explicit OperandStack(Heap* heap);
  // Releases every Value from the top down and frees the segments.
  ~OperandStack();
  // The destructor's work, early: nothing may be used afterwards.
  void Destroy();
  bool IsValid() const { return mpCurrent != nullptr; }

  Value* GetTop() const { return mpTop; }
  Value** GetTopAddress() { return &mpTop; }
  void SetTop(Value* top) { mpTop = top; }
  Value* GetBase() const { return mpBase; }

  // Room for n Values for a new frame (in this segment, else in a reused
  // or new one); false when out of memory (nothing changed).
  bool Enter(UInt32 n, Mark* mark) {
    if (!HasRoomAbove(mpTop, n)) return EnterNewSegment(n, mark);
    EnterInSegment(n, mark);
    return true;
  }
  // Enter where HasRoomAbove(top, n) has been found true for the top.
  void EnterInSegment(UInt32 n, Mark* mark) {
    AMB_ASSERT(HasRoomAbove(mpTop, n));
    (void)n;
    static_assert(alignof(Value) > 1, "a base's bit 0 is free");
    mark->SavedBase = reinterpret_cast<UPInt>(mpBase);
    mpBase = mpTop + 1;
#if defined(VYX_DEBUG_CHECKS)
    ++mpCurrent->FrameCount;
#endif
  }
  // true when Enter(n) with the top at top takes no new segment.
  bool HasRoomAbove(const Value* top, UInt32 n) const {
    AMB_ASSERT(mpEnd == (mpCurrent ? mpCurrent->GetValues() + mpCurrent->Capacity : nullptr));
    if (!mpEnd) return false;
    return top + 1 <= mpEnd && UPInt(mpEnd - (top + 1)) >= n;
  }
  // HasRoomAbove for a top whose next slot lies in the current segment
  // (a pushed Value, or the slot just past the top): no test of the
  // segment or of the top's side.
  bool HasRoomAboveValue(const Value* top, UInt32 n) const {
    AMB_ASSERT(mpEnd && top + 1 >= mpCurrent->GetValues() && top + 1 <= mpEnd);
    return UPInt(mpEnd - (top + 1)) >= n;
  }
  // The frame's exit: a segment that its last frame leaves hands its
  // remaining Values (the callee's results) to the previous segment.
  void Leave(const Mark& mark) {
#if defined(VYX_DEBUG_CHECKS)
    AMB_ASSERT(mpCurrent->FrameCount > 0);
    AMB_ASSERT(mark.OpenedSegment() == (mpCurrent->FrameCount == 1 && mpCurrent->pPrev != nullptr));
    --mpCurrent->FrameCount;
#endif
    if (!mark.OpenedSegment()) {
      mpBase = reinterpret_cast<Value*>(mark.SavedBase);
      return;
    }
    LeaveSegment();
  }

  // Push with the Value's reference moved in (the source becomes raw).
  void PushMove(Value* v) {
    *++mpTop = *v;
    v->InitUndefined();
  }
  // Moves the top Value out into raw storage.
  void PopMove(Value* out) { *out = *mpTop--; }
  // Releases the Values above base, stopping at the current segment's
  // first Value.
  void UnwindTo(Value* base);
  UPInt GetDepth() const;
  UPInt GetFreeSegmentCount() const;

 private:
  Segment* TakeSegment(UInt32 n);
  // Enter in a reused or new segment.
  bool EnterNewSegment(UInt32 n, Mark* mark);
  // Leave by the last frame of a segment after the first.
  void LeaveSegment();

  Heap* mpHeap;
  Value* mpTop = nullptr;
  Value* mpBase = nullptr;
  Segment* mpCurrent = nullptr;
  // The end of the current segment's Values (null with no segment).
  Value* mpEnd = nullptr;
  Segment* mpFree = nullptr;
};

// Register stack: the local registers of the frames. A frame's entry
// keeps the caller's register base in its mark; the frame that opened a
// segment after the first is the one whose registers start it, and its
// exit leaves the segment. Invariant: mpBase <= mpNext <= mpEnd, all in
// the current segment (all null once destroyed).
class RegisterStack {
 public:
  static constexpr UInt32 kMinSegment = 64;

  struct Segment {
    UInt32 Capacity;
    Value* pSavedNext;  // the previous segment's first free register
    Segment* pNext;
    Segment* pPrev;
    Value* GetValues() { return reinterpret_cast<Value*>(this + 1); }
  };
  // Where a frame's entry left the stack, for its exit.
  struct Mark {
    Value* pSavedBase;
  };

  explicit RegisterStack(Heap* heap);
  ~RegisterStack();
  // The destructor's work, early: nothing may be used afterwards.
  void Destroy();
  bool IsValid() const { return mpCurrent != nullptr; }

  // n Undefined registers for a new frame; null when out of memory.
  Value* Enter(UInt32 n, Mark* mark) {
    Value* first = EnterRaw(n, mark);
    if (first)
      for (UInt32 i = 0; i < n; ++i) first[i].InitUndefined();
    return first;
  }
  // true when Enter(n) takes no new segment.
  bool HasRoom(UInt32 n) const { return mpCurrent && UPInt(mpEnd - mpNext) >= n; }
  // HasRoom(n) for n of at least 1 (a destroyed stack's pointers are all
  // null, which leaves no room).
  bool HasRoomForSome(UInt32 n) const {
    AMB_ASSERT(n >= 1 && (mpCurrent || (!mpNext && !mpEnd)));
    return UPInt(mpEnd - mpNext) >= n;
  }
  // Enter with the n registers in raw storage: the caller initialises
  // each before anything can read or release them.
  Value* EnterRaw(UInt32 n, Mark* mark) {
    if (HasRoom(n)) return EnterRawInSegment(n, mark);
    return EnterNewSegment(n, mark);
  }
  // The first free register: raw storage up to the segment's end, the
  // next entry's first register.
  Value* GetFree() const { return mpNext; }
  // EnterRaw where HasRoom(n) has been found true.
  AMB_ALWAYS_INLINE Value* EnterRawInSegment(UInt32 n, Mark* mark) {
    AMB_ASSERT(HasRoom(n));
    Value* first = mpNext;
    mark->pSavedBase = mpBase;
    mpNext = first + n;
    mpBase = first;
    return first;
  }
  // Releases the frame's n registers, past the first kept ones (0 or 1:
  // a register whose Value has no count of its own, left raw), and gives
  // the caller's base back.
  void Leave(UInt32 n, const Mark& mark, UInt32 kept = 0) {
    AMB_ASSERT(kept <= 1 && kept <= n && mpNext == mpBase + n);
    (void)n;
    Value* first = mpBase;
    // From the top down, as ReleaseRange: the frame's registers end at the
    // first free one.
    for (Value *v = mpNext, *stop = first + kept; v != stop;) (--v)->Release();
    mpNext = first;
    mpBase = mark.pSavedBase;
    if (first == mpCurrent->GetValues() && mpCurrent->pPrev) LeaveSegment();
  }
  Value* GetBase() const { return mpBase; }
  UInt32 GetCountInSegment() const { return mpCurrent ? UInt32(mpNext - mpCurrent->GetValues()) : 0; }
  UInt32 GetLargestFree() const { return mLargestFree; }
  UPInt GetFreeSegmentCount() const;

 private:
  Segment* TakeSegment(UInt32 n);
  // EnterRaw in a segment of its own; null when out of memory.
  Value* EnterNewSegment(UInt32 n, Mark* mark);
  // The frame that opened the current segment has left it.
  void LeaveSegment();

  Heap* mpHeap;
  Value* mpNext = nullptr;  // first free register of the current segment
  Value* mpEnd = nullptr;   // end of the current segment's registers
  Value* mpBase = nullptr;
  UInt32 mLargestFree = 0;
  UInt32 mLargestMade = 0;
  Segment* mpCurrent = nullptr;
  Segment* mpFree = nullptr;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_VMSTACKS_H
