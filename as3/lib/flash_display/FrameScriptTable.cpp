// FrameScriptTable - the frame scripts of a MovieClip in one heap block.
#include <algorithm>
#include <cstring>

#include "as3/lib/flash_display/MovieClip.h"
#include "kernel/Heap.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Keeps the frame scripts of a clip in one heap block: a bitmap with one bit per frame, then the
// entries sorted by frame number. The bitmap answers HasFrame without a search, and Find searches
// the entries only when the bit is set. Merge adds and replaces entries, and restores the order
// before it succeeds. Bitmap, order and entry count must agree when it returns, because the
// lookups rely on all three.
constexpr UInt32 kMaxTableFrames = 0xFFFF;

UPInt BlockSize(UInt32 bitmapWords, UPInt entries) {
  return bitmapWords * sizeof(UInt32) + entries * sizeof(FrameScriptEntry);
}

// Frame 37 is bit 5 of word 1. There is no range check here, so callers compare the frame with
// mFrameCount first.
bool IsBitSet(const UInt32* bits, UInt32 frame) { return (bits[frame / 32] >> (frame % 32)) & 1u; }
void SetBit(UInt32* bits, UInt32 frame) { bits[frame / 32] |= 1u << (frame % 32); }

// The entry of frame among count sorted entries; null when absent.
FrameScriptEntry* FindSorted(FrameScriptEntry* entries, UPInt count, UInt32 frame) {
  FrameScriptEntry* end = entries + count;
  // lower_bound gives the first entry not below frame, which may belong to a later frame, hence
  // the equality test.
  FrameScriptEntry* it =
      std::lower_bound(entries, end, frame, [](const FrameScriptEntry& e, UInt32 f) { return e.Frame < f; });
  return it != end && it->Frame == frame ? it : nullptr;
}

}  // namespace

FrameScriptEntry* FrameScriptTable::Entries() const {
  return mpStorage ? reinterpret_cast<FrameScriptEntry*>(mpStorage + BitmapWords()) : nullptr;
}

const FrameScriptEntry* FrameScriptTable::GetEntries() const { return Entries(); }

bool FrameScriptTable::HasFrame(UInt32 frame) const {
  return mpStorage && frame < mFrameCount && IsBitSet(Bitmap(), frame);
}

const Value* FrameScriptTable::Find(UInt32 frame) const {
  if (!HasFrame(frame)) return nullptr;
  const FrameScriptEntry* e = FindSorted(Entries(), mEntryCount, frame);
  return e ? &e->Function : nullptr;
}

bool FrameScriptTable::Merge(Heap* heap, UInt32 frameCount, const Pair* pairs, UPInt count) {
  if (!mCreated) {
    // The first call fixes the frame count for good, since Clear does not reset it. Pairs at or
    // past it are skipped.
    mFrameCount = UInt16(frameCount > kMaxTableFrames ? kMaxTableFrames : frameCount);
    mCreated = true;
  }
  const UInt32 words = BitmapWords();
  // Pairs are taken from the last one back, so the first seen for a
  // frame (the last named) wins; seen marks the frames of this call.
  UInt32 fresh = 0;
  UInt32* seen = words ? static_cast<UInt32*>(heap->Alloc(words * sizeof(UInt32))) : nullptr;
  if (words && !seen) return false;
  if (seen) std::memset(seen, 0, words * sizeof(UInt32));
  // This pass only counts the frames that need a new entry, so the block grows once and before any
  // entry changes. Pairs (3,A), (5,B), (3,C) on an empty table give fresh = 2, and frame 3 gets C.
  for (UPInt i = count; i-- > 0;) {
    const UInt32 frame = pairs[i].Frame;
    if (frame >= mFrameCount || IsBitSet(seen, frame)) continue;
    SetBit(seen, frame);
    if (!HasFrame(frame)) ++fresh;
  }

  UInt32* storage = mpStorage;
  if (fresh) {
    const UPInt size = BlockSize(words, UPInt(mEntryCount) + fresh);
    storage = static_cast<UInt32*>(mpStorage ? heap->Realloc(mpStorage, size) : heap->Alloc(size));
    if (!storage) {
      heap->Free(seen);
      return false;
    }
    // Only the bitmap is zeroed. New entry slots stay raw memory, which is why they are filled
    // with CopyConstruct, not Assign.
    if (!mpStorage) std::memset(storage, 0, words * sizeof(UInt32));
    mpStorage = storage;
  }
  // Cleared so that the second pass picks the same pairs as the first.
  if (seen) std::memset(seen, 0, words * sizeof(UInt32));

  FrameScriptEntry* entries = Entries();
  const UPInt sorted = mEntryCount;
  UPInt used = sorted;
  for (UPInt i = count; i-- > 0;) {
    const UInt32 frame = pairs[i].Frame;
    if (frame >= mFrameCount || IsBitSet(seen, frame)) continue;
    SetBit(seen, frame);
    if (HasFrame(frame)) {
      FindSorted(entries, sorted, frame)->Function.Assign(*pairs[i].Function);
      continue;
    }
    FrameScriptEntry& e = entries[used++];
    e.Function.CopyConstruct(*pairs[i].Function);
    e.Frame = frame;
  }
  heap->Free(seen);
  // Marked only now, so that the replacements above search the sorted
  // part alone.
  for (UPInt i = sorted; i < used; ++i) SetBit(Bitmap(), entries[i].Frame);
  mEntryCount = UInt16(used);
  if (used != sorted)
    std::sort(entries, entries + used,
              [](const FrameScriptEntry& a, const FrameScriptEntry& b) { return a.Frame < b.Frame; });
  return true;
}

void FrameScriptTable::Clear() {
  if (!mpStorage) return;
  FrameScriptEntry* entries = Entries();
  for (UPInt i = 0; i < mEntryCount; ++i) entries[i].Function.Release();
  // Freeing the block runs no destructors, so the functions are released one by one before it.
  Memory::Free(mpStorage);
  mpStorage = nullptr;
  mEntryCount = 0;
}

void FrameScriptTable::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  FrameScriptEntry* entries = Entries();
  for (UPInt i = 0; entries && i < mEntryCount; ++i)
    if (entries[i].Function.HoldsReference()) entries[i].Function.ForEachChild(collector, visitor);
}

}  // namespace AS3
}  // namespace Ambrel
