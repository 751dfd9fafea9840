/*
 * Keeps highlights in a list ordered by id and turns them into colours and underline styles for
 * display. Edits change the document range and set the adjusted range equal to it;
 * UpdateAdjustedRanges then derives the adjusted ranges for a composition, and both iterators
 * locate highlights by those. An edit during a composition therefore needs UpdateAdjustedRanges
 * again before iterating. The iterators keep a plain pointer to the highlighter, which must
 * outlive their use.
 */
#include "text/TextHighlighter.h"

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt8 kColorFlags = HighlightDesc::kFlag_HasBackgroundColor | HighlightDesc::kFlag_HasTextColor |
                              HighlightDesc::kFlag_HasUnderlineColor;

// End of a range, kept in 32 bits: a range reaching past the last position
// ends there.
UInt32 RangeEnd(UInt32 start, UInt32 length) {
  // The 64-bit sum cannot wrap: start 0xFFFFFFF0 with length 0x20 ends at 0xFFFFFFFF, not at 0x10.
  UInt64 end = UInt64(start) + length;
  return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(end);
}

bool AdjustedRangeHolds(const HighlightDesc& d, UInt32 pos) {
  return d.AdjustedLength != 0 && d.AdjustedStart <= pos && pos < RangeEnd(d.AdjustedStart, d.AdjustedLength);
}

// Merges one highlight into a result: a non-zero underline style replaces
// the style, each colour bit brings its colour.
void MergeInto(const HighlightDesc& d, UInt32* backgroundOut, UInt32* textOut, UInt32* underlineOut, UInt8* flagsOut) {
  // Styles are numbers, not bits, so the old one is masked out first; combining 1 and 2 with OR
  // would give 3.
  if (d.GetUnderlineStyle() != 0)
    *flagsOut = UInt8((*flagsOut & ~HighlightDesc::kFlag_UnderlineStyleMask) | d.GetUnderlineStyle());
  if (d.HighlightFlags & HighlightDesc::kFlag_HasBackgroundColor) *backgroundOut = d.BackgroundColor;
  if (d.HighlightFlags & HighlightDesc::kFlag_HasTextColor) *textOut = d.TextColor;
  if (d.HighlightFlags & HighlightDesc::kFlag_HasUnderlineColor) *underlineOut = d.UnderlineColor;
  *flagsOut = UInt8(*flagsOut | (d.HighlightFlags & kColorFlags));
}

}  // namespace

// TextHighlighter

void TextHighlighter::Clear() {
  mEntries.Clear();
  mLastIssuedId = 0;
  mCompositionPos = 0;
  mCompositionLength = 0;
  mAdjustedValid = 0;
  mUnderlineCache = 0;
}

UPInt TextHighlighter::LowerBound(SInt32 id) const {
  UPInt lo = 0, hi = mEntries.GetSize();
  while (lo < hi) {
    UPInt mid = (lo + hi) / 2;
    if (mEntries[mid].Id < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

HighlightDesc* TextHighlighter::FindById(SInt32 id) {
  UPInt i = LowerBound(id);
  return i < mEntries.GetSize() && mEntries[i].Id == id ? &mEntries[i] : nullptr;
}

HighlightDesc* TextHighlighter::GetOrAddSelection() {
  if (HighlightDesc* sel = FindById(kSelectionId)) return sel;
  HighlightDesc sel;
  sel.Start = sel.AdjustedStart = 0;
  sel.Length = sel.AdjustedLength = 0;
  sel.CompositionOffset = -1;
  // The largest id keeps the selection last in the list, so HighlightIterator merges it last and
  // its colours win.
  sel.Id = kSelectionId;
  sel.BackgroundColor = 0xFF000000;
  sel.TextColor = 0xFFFFFFFF;
  sel.HighlightFlags = HighlightDesc::kFlag_HasBackgroundColor | HighlightDesc::kFlag_HasTextColor;
  return Add(sel);
}

HighlightDesc* TextHighlighter::Add(const HighlightDesc& desc) {
  UPInt i = LowerBound(desc.Id);
  if (i < mEntries.GetSize() && mEntries[i].Id == desc.Id) return nullptr;
  if (!InsertAt(i, desc)) return nullptr;
  return &mEntries[i];
}

HighlightDesc* TextHighlighter::AddWithNewId(const HighlightDesc& desc) {
  // Ids are unique, so at most GetCount() of the candidates are taken.
  SInt64 id = SInt64(mLastIssuedId) + 1;
  while (id <= 0x7FFFFFFF && FindById(SInt32(id))) ++id;
  if (id > 0x7FFFFFFF) return nullptr;
  mLastIssuedId = SInt32(id);
  HighlightDesc copy = desc;
  copy.Id = SInt32(id);
  return Add(copy);
}

void TextHighlighter::RemoveRange(UInt32 a, UInt32 length) {
  const UInt32 b = RangeEnd(a, length);
  // Tail pieces wait here until the loop ends, because inserting one would move the entries under
  // d and i.
  ArrayDH<HighlightDesc> pieces;
  pieces.GetHeapPolicy().mpHeap = Memory::HeapOrGlobal(this);
  UPInt i = 0;
  while (i < mEntries.GetSize()) {
    HighlightDesc& d = mEntries[i];
    const UInt32 c = d.Start;
    const UInt32 end = RangeEnd(d.Start, d.Length);
    // Starts before the cut: [2, 10) without [4, 6) keeps [2, 4) in place and yields the piece [6,
    // 10) with the same colours and flags.
    if (c < a && a < end) {
      if (b < end) {
        HighlightDesc piece = d;
        piece.Start = piece.AdjustedStart = b;
        piece.Length = piece.AdjustedLength = end - b;
        pieces.PushBack(piece);
      }
      d.Length = d.AdjustedLength = a - c;
    } else if (a <= c && c < b) {
      // Starts inside the cut: [5, 10) without [3, 7) becomes [7, 10). One that also ends there,
      // an empty one included, is removed, and i stays because the next entry moves into its
      // place.
      if (b < end) {
        d.Start = d.AdjustedStart = b;
        d.Length = d.AdjustedLength = end - b;
      } else {
        if (mEntries.GetSize() == 1) {
          mEntries.Resize(0);
        } else {
          mEntries.RemoveAt(i);
        }
        continue;
      }
    }
    ++i;
  }
  // The in-place edits above do not clear the cached bytes, and without pieces no insertion would
  // do it.
  Changed();
  for (const HighlightDesc& piece : pieces) AddWithNewId(piece);
}

void TextHighlighter::MergeRange(UInt32 a, UInt32 length) {
  const UInt32 b = RangeEnd(a, length);
  bool changed = false;
  for (HighlightDesc& e : mEntries) {
    const UInt32 d = e.Start;
    const UInt32 f = RangeEnd(e.Start, e.Length);
    if (a < d && d < b) {
      e.Start = e.AdjustedStart = a;
      e.Length = e.AdjustedLength = (b >= f ? b : f) - a;
      changed = true;
    } else if (d <= a && a <= f && f < b) {
      // A highlight ending exactly at a is widened as well: [2, 4) with the range [4, 7) becomes
      // [2, 7).
      e.Length = e.AdjustedLength = b - d;
      changed = true;
    }
  }
  if (changed) {
    Changed();
    return;
  }
  HighlightDesc desc;
  desc.Start = desc.AdjustedStart = a;
  desc.Length = desc.AdjustedLength = b - a;
  AddWithNewId(desc);
}

void TextHighlighter::SetBackgroundColorAll(UInt32 color) {
  for (HighlightDesc& e : mEntries) e.BackgroundColor = color;
  Changed();
}

bool TextHighlighter::IntersectsRange(UInt32 a, UInt32 b) const {
  for (const HighlightDesc& e : mEntries) {
    if (e.Start <= a && a < RangeEnd(e.Start, e.Length)) return true;
    if (a <= e.Start && e.Start < b) return true;
  }
  return false;
}

void TextHighlighter::UpdateAdjustedRanges(UInt32 compositionPos, UInt32 compositionLength) {
  mCompositionPos = compositionPos;
  mCompositionLength = compositionLength;
  const UInt32 p = compositionPos, n = compositionLength;
  for (HighlightDesc& e : mEntries) {
    const UInt32 s = e.Start, l = e.Length;
    e.AdjustedStart = s;
    e.AdjustedLength = l;
    // An empty highlight at or before the composition stays where it is; one after it is shifted
    // below.
    if (n == 0 || (l == 0 && s <= p)) continue;
    // With 3 characters shown at 6, [4, 10) is adjusted to [4, 13); shown at 2, they move it to
    // [7, 13). With CompositionOffset 2 the first case gives start 6 and an unchanged length.
    if (p < s) {
      e.AdjustedStart = s + n;
    } else if (p < RangeEnd(s, l)) {
      if (e.CompositionOffset < 0) {
        e.AdjustedLength = l + n;
      } else {
        e.AdjustedStart = s + UInt32(e.CompositionOffset);
      }
    }
  }
  // This clears the valid mark too, so SetAdjustedRangesValid has to follow this call, not precede
  // it.
  Changed();
}

bool TextHighlighter::HasUnderline() {
  if (mUnderlineCache == 0) {
    // Set before the scan so that a list without underlines is cached too. Writes through pointers
    // from GetAt or FindById do not clear the cache; InvalidateCache does.
    mUnderlineCache = 0xFF;
    for (const HighlightDesc& e : mEntries) {
      if (e.GetUnderlineStyle() != 0) {
        mUnderlineCache = 1;
        break;
      }
    }
  }
  return mUnderlineCache == 1;
}

bool TextHighlighter::Reserve(UPInt n) {
  Changed();
  return mEntries.Reserve(n);
}

bool TextHighlighter::Resize(UPInt n) {
  Changed();
  return mEntries.Resize(n);
}

// Neither the order nor the uniqueness of ids is checked here: index has to come from LowerBound,
// whose binary search relies on a sorted list.
bool TextHighlighter::InsertAt(UPInt index, const HighlightDesc& desc) {
  Changed();
  return mEntries.InsertAt(index, desc);
}

// HighlightIterator

void HighlightIterator::Init(const TextHighlighter* highlighter, UInt32 position, UInt32 end) {
  mpHighlighter = highlighter;
  mPosition = position;
  mEnd = highlighter ? end : position;
  Update();
}

void HighlightIterator::ClearResult() {
  mBackgroundColor = mTextColor = mUnderlineColor = 0;
  mFlags = 0;
  mValid = 0;
}

void HighlightIterator::Update() {
  ClearResult();
  if (IsDone()) return;
  for (UPInt i = 0, n = mpHighlighter->GetCount(); i < n; ++i) {
    const HighlightDesc& d = *mpHighlighter->GetAt(i);
    if (AdjustedRangeHolds(d, mPosition)) MergeInto(d, &mBackgroundColor, &mTextColor, &mUnderlineColor, &mFlags);
  }
  mValid = 1;
}

void HighlightIterator::Advance(UInt32 n) {
  if (n == 0 || IsDone()) return;
  // Comparing with the distance left avoids a wrap of mPosition + n; from 8 with end 10, a step of
  // 5 stops at 10.
  mPosition = n > mEnd - mPosition ? mEnd : mPosition + n;
  Update();
}

// HighlightRunIterator

void HighlightRunIterator::Init(const TextHighlighter* highlighter, UInt32 position, UInt8 mask) {
  mpHighlighter = highlighter;
  mPosition = position;
  mCount = 0;
  mMask = mask;
  mRunStart = position;
  mRunLength = 0;
  FindRun();
}

bool HighlightRunIterator::IsDone() const {
  return mRunLength == 0 || !mpHighlighter || mpHighlighter->GetCount() == 0;
}

// Passes without a covering highlight only move the position on. With [2, 6) and [4, 9) matching
// the mask, a start at 0 first moves to 2, then successive calls find [2, 4), [4, 6) and [6, 9);
// the call after that leaves length 0.
void HighlightRunIterator::FindRun() {
  mRunLength = 0;
  if (!mpHighlighter) return;
  const UPInt count = mpHighlighter->GetCount();
  // Every pass moves the position to a later start or end of a highlight,
  // so there are at most 2 * count passes.
  while (mPosition != 0xFFFFFFFFu) {
    const UInt32 pos = mPosition;
    UInt32 next = 0xFFFFFFFFu;
    bool started = false;
    for (UPInt i = 0; i < count; ++i) {
      const HighlightDesc& d = *mpHighlighter->GetAt(i);
      if ((d.HighlightFlags & mMask) == 0) continue;
      const UInt32 s = d.AdjustedStart;
      const UInt32 e = RangeEnd(d.AdjustedStart, d.AdjustedLength);
      if (s <= pos && pos < e) {
        if (!started) {
          started = true;
          mRunStart = pos;
          mEntryStart = d.Start;
          mEntryLength = d.Length;
          mEntryCompositionOffset = d.CompositionOffset;
          mId = d.Id;
          mBackgroundColor = d.BackgroundColor;
          mTextColor = d.TextColor;
          mUnderlineColor = d.UnderlineColor;
          mFlags = d.HighlightFlags;
        } else if ((d.HighlightFlags & mMask) != mMask) {
          MergeInto(d, &mBackgroundColor, &mTextColor, &mUnderlineColor, &mFlags);
        }
        if (e < next) next = e;
      } else if (s > pos && s < next) {
        // An empty highlight covers nothing, yet its start still ends a run.
        next = s;
      }
    }
    mPosition = next;
    if (started) {
      mRunLength = next - pos;
      return;
    }
  }
}

void HighlightRunIterator::Next() {
  // After the last run the length is 0 and further calls change nothing.
  if (mRunLength != 0) FindRun();
}

}  // namespace Vyx
}  // namespace Ambrel
