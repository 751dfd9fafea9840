// OperandStack and RegisterStack - segmented Value stacks of the frames.
#include "as3/vm/VmStacks.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Supplies the slow paths behind the inline entry and exit of both stacks: taking a segment when
// the current one lacks room, leaving it, and tearing everything down. A taken segment comes from
// the free list if one is large enough, else from the heap, and is linked after the current one
// with the caller's position saved. Leaving restores that position and puts the segment on the
// free list; memory returns to the heap only in Destroy. Exits must mirror entries in reverse
// order.
const AllocInfo kStackInfo = {340};

UInt32 Max(UInt32 a, UInt32 b) { return a > b ? a : b; }

}  // namespace

OperandStack::OperandStack(Heap* heap) : mpHeap(heap) {
  Segment* s = TakeSegment(kMinSegment);
  if (!s) return;
  mpCurrent = s;
  mpEnd = s->GetValues() + s->Capacity;
  mpBase = s->GetValues();
  // An empty segment has its top one slot before the first, so the first push lands on slot 0.
  mpTop = mpBase - 1;
}

OperandStack::~OperandStack() { Destroy(); }

void OperandStack::Destroy() {
  while (mpFree) {
    Segment* next = mpFree->pNext;
    mpHeap->Free(mpFree);
    mpFree = next;
  }
  Value* top = mpTop;
  for (Segment* s = mpCurrent; s;) {
    Value* first = s->GetValues();
    for (Value* v = top; v >= first; --v) v->Release();
    Segment* prev = s->pPrev;
    // An earlier segment's top was saved in that segment when the next one was opened.
    top = prev ? prev->pSavedTop : nullptr;
    mpHeap->Free(s);
    s = prev;
  }
  mpCurrent = nullptr;
  mpEnd = nullptr;
  mpTop = mpBase = nullptr;
}

OperandStack::Segment* OperandStack::TakeSegment(UInt32 n) {
  for (Segment** link = &mpFree; *link; link = &(*link)->pNext) {
    Segment* s = *link;
    if (s->Capacity < n) continue;
    *link = s->pNext;
    s->pNext = s->pPrev = nullptr;
    s->FrameCount = 0;
    return s;
  }
  // Capacity is 16 bits; a request past it cannot be served.
  const UInt32 capacity = Max(kMinSegment, n);
  if (capacity > 0xFFFF) return nullptr;
  void* p = mpHeap->Alloc(sizeof(Segment) + capacity * sizeof(Value), &kStackInfo);
  if (!p) return nullptr;
  Segment* s = static_cast<Segment*>(p);
  s->FrameCount = 0;
  s->Capacity = UInt16(capacity);
  s->pSavedTop = s->pSavedBase = nullptr;
  s->pNext = s->pPrev = nullptr;
  return s;
}

bool OperandStack::EnterNewSegment(UInt32 n, Mark* mark) {
  if (!mpCurrent) return false;
  // The tag in bit 0 tells Leave to call LeaveSegment instead of just restoring the base.
  mark->SavedBase = reinterpret_cast<UPInt>(mpBase) | 1;
  Segment* s = TakeSegment(n);
  if (!s) return false;
  mpCurrent->pSavedTop = mpTop;
  mpCurrent->pSavedBase = mpBase;
  mpCurrent->pNext = s;
  s->pPrev = mpCurrent;
  mpCurrent = s;
  mpEnd = s->GetValues() + s->Capacity;
  mpBase = s->GetValues();
  mpTop = mpBase - 1;
#if defined(VYX_DEBUG_CHECKS)
  ++s->FrameCount;
#endif
  return true;
}

void OperandStack::LeaveSegment() {
  Segment* s = mpCurrent;
  Segment* prev = s->pPrev;
  Value* first = s->GetValues();
  // Taken before mpTop moves to the previous segment, since it bounds the Values to carry over.
  Value* oldTop = mpTop;
  mpCurrent = prev;
  mpEnd = prev->GetValues() + prev->Capacity;
  prev->pNext = nullptr;
  mpTop = prev->pSavedTop;
  mpBase = prev->pSavedBase;
  // The callee's results move to the caller's segment; the caller
  // reserved room for them on entry.
  for (Value* v = first; v <= oldTop; ++v) *++mpTop = *v;
  s->pPrev = nullptr;
  s->pNext = mpFree;
  mpFree = s;
}

void OperandStack::UnwindTo(Value* base) {
  Value* first = mpCurrent->GetValues();
  // The second test stops at the segment's start when base lies below it. A base of first - 1
  // empties the segment.
  while (mpTop > base && mpTop >= first) {
    mpTop->Release();
    --mpTop;
  }
}

UPInt OperandStack::GetDepth() const {
  UPInt depth = 0;
  Value* top = mpTop;
  for (const Segment* s = mpCurrent; s; s = s->pPrev) {
    // A saved top at slot 9 adds 10 Values; an empty segment adds 0.
    depth += UPInt(top + 1 - const_cast<Segment*>(s)->GetValues());
    if (s->pPrev) top = s->pPrev->pSavedTop;
  }
  return depth;
}

UPInt OperandStack::GetFreeSegmentCount() const {
  UPInt n = 0;
  for (const Segment* s = mpFree; s; s = s->pNext) ++n;
  return n;
}

RegisterStack::RegisterStack(Heap* heap) : mpHeap(heap) {
  // The first segment holds 64 registers; later ones grow from there.
  mLargestMade = kMinSegment;
  // With mLargestMade already 64, this request gets exactly 64 registers; the rounding in
  // TakeSegment would make it 128.
  Segment* s = TakeSegment(kMinSegment);
  if (!s) return;
  mpCurrent = s;
  mpBase = mpNext = s->GetValues();
  mpEnd = mpNext + s->Capacity;
}

RegisterStack::~RegisterStack() { Destroy(); }

void RegisterStack::Destroy() {
  while (mpFree) {
    Segment* next = mpFree->pNext;
    mpHeap->Free(mpFree);
    mpFree = next;
  }
  Value* next = mpNext;
  for (Segment* s = mpCurrent; s;) {
    Value::ReleaseRange(s->GetValues(), UPInt(next - s->GetValues()));
    Segment* prev = s->pPrev;
    // Unlike the operand stack, each segment stores its predecessor's end, so it is read before s
    // is freed.
    next = s->pSavedNext;
    mpHeap->Free(s);
    s = prev;
  }
  mpCurrent = nullptr;
  mpBase = mpNext = mpEnd = nullptr;
}

RegisterStack::Segment* RegisterStack::TakeSegment(UInt32 n) {
  // The cached maximum spares a walk that cannot succeed.
  if (mLargestFree >= n) {
    UInt32 largest = 0;
    Segment* found = nullptr;
    // The walk continues past the match to recompute the maximum of what stays: with 64 and 128
    // free, a request for 100 takes 128 and leaves 64.
    for (Segment** link = &mpFree; *link;) {
      Segment* s = *link;
      if (!found && s->Capacity >= n) {
        found = s;
        *link = s->pNext;
        continue;
      }
      largest = Max(largest, s->Capacity);
      link = &s->pNext;
    }
    mLargestFree = largest;
    if (found) {
      found->pNext = found->pPrev = nullptr;
      return found;
    }
  }
  UInt32 capacity;
  if (n > mLargestMade) {
    if (n > 0x10000) return nullptr;
    // Rounds up to a multiple of 64 strictly above n: 65 gives 128, and 128 gives 192.
    capacity = (n + 64) & ~63u;
  } else {
    capacity = mLargestMade;
  }
  capacity = Max(capacity, kMinSegment);
  void* p = mpHeap->Alloc(sizeof(Segment) + capacity * sizeof(Value), &kStackInfo);
  if (!p) return nullptr;
  // Raised only after the allocation succeeds, so a failed large request does not inflate later
  // segments.
  mLargestMade = Max(mLargestMade, capacity);
  Segment* s = static_cast<Segment*>(p);
  s->Capacity = capacity;
  s->pSavedNext = nullptr;
  s->pNext = s->pPrev = nullptr;
  return s;
}

Value* RegisterStack::EnterNewSegment(UInt32 n, Mark* mark) {
  if (!mpCurrent) return nullptr;
  Segment* cur = mpCurrent;
  Segment* s = TakeSegment(n);
  if (!s) return nullptr;
  s->pSavedNext = mpNext;
  cur->pNext = s;
  s->pPrev = cur;
  mpCurrent = s;
  Value* first = s->GetValues();
  mark->pSavedBase = mpBase;
  mpBase = first;
  // The n registers are still raw here; they must be initialised before Leave or Destroy releases
  // them.
  mpNext = first + n;
  mpEnd = first + s->Capacity;
  return first;
}

void RegisterStack::LeaveSegment() {
  Segment* s = mpCurrent;
  Segment* prev = s->pPrev;
  // mpBase is not touched, because Leave has already restored it from the mark.
  mpNext = s->pSavedNext;
  mpEnd = prev->GetValues() + prev->Capacity;
  mpCurrent = prev;
  prev->pNext = nullptr;
  s->pPrev = nullptr;
  s->pNext = mpFree;
  mpFree = s;
  mLargestFree = Max(mLargestFree, s->Capacity);
}

UPInt RegisterStack::GetFreeSegmentCount() const {
  UPInt n = 0;
  for (const Segment* s = mpFree; s; s = s->pNext) ++n;
  return n;
}

}  // namespace AS3
}  // namespace Ambrel
