// Highlights: ranges of document characters painted with a background,
// a text colour and an underline independently of the text's formats. A
// text view or a static text owns one highlighter; the selection is one of
// its highlights. HighlightIterator merges the highlights over one position
// at a time (later ids win), HighlightRunIterator cuts text into runs of
// uniform attributes. While a composition string is shown inside the text
// each highlight also keeps an adjusted range in display positions.
// Invariants: entries are sorted by id and ids are unique; the two cached
// bytes are cleared by every change of the entries. One thread, no locks.
#ifndef AMBREL_TEXT_TEXTHIGHLIGHTER_H
#define AMBREL_TEXT_TEXTHIGHLIGHTER_H

#include "kernel/Array.h"

#include <cstddef>

namespace Ambrel {
namespace Vyx {

struct HighlightDesc {
  enum Flags : UInt8 {
    kFlag_UnderlineStyleMask = 0x07,  // 0 none, 1-7 a style the renderer draws
    kFlag_HasBackgroundColor = 0x08,
    kFlag_HasTextColor = 0x10,
    kFlag_HasUnderlineColor = 0x20,
  };

  UInt32 Start = UInt32(-1);
  UInt32 Length = 0;
  // Negative: the highlight grows by a composition inserted inside it;
  // else its adjusted start becomes Start + CompositionOffset.
  SInt32 CompositionOffset = -1;
  UInt32 AdjustedStart = 0;
  UInt32 AdjustedLength = 0;
  SInt32 Id = 0;
  UInt32 BackgroundColor = 0;  // ARGB
  UInt32 TextColor = 0;
  UInt32 UnderlineColor = 0;
  UInt8 HighlightFlags = 0;

  UInt32 GetUnderlineStyle() const { return HighlightFlags & kFlag_UnderlineStyleMask; }
  // Copies the nine words and the flag byte.
  void CopyFrom(const HighlightDesc& source) { *this = source; }
};
static_assert(sizeof(HighlightDesc) == 40, "nine words and a flag byte, padded to 4");
static_assert(offsetof(HighlightDesc, HighlightFlags) == 36, "flags follow the colours");

class TextHighlighter {
 public:
  // The selection's id: the largest 32-bit value.
  static constexpr SInt32 kSelectionId = 0x7FFFFFFF;

  TextHighlighter() {}

  void Clear();
  UPInt GetCount() const { return mEntries.GetSize(); }
  HighlightDesc* GetAt(UPInt index) { return &mEntries[index]; }
  const HighlightDesc* GetAt(UPInt index) const { return &mEntries[index]; }

  HighlightDesc* FindById(SInt32 id);
  // The selection, made on first use as an empty range at 0 that grows
  // with a composition, white on opaque black; null when out of memory.
  HighlightDesc* GetOrAddSelection();
  // A copy of desc in id order; null (nothing inserted) when its id is in
  // use or memory ran out. The answer points into the list until it changes.
  HighlightDesc* Add(const HighlightDesc& desc);
  // The same under the next unused id after the last issued one.
  HighlightDesc* AddWithNewId(const HighlightDesc& desc);
  // Cuts [start, start + length) out of every highlight (a highlight
  // spanning the range splits in two under a new id). Positions after the
  // range are not shifted.
  void RemoveRange(UInt32 start, UInt32 length);
  // Widens highlights that overlap or touch the range to cover it; adds
  // the range as a new highlight when none did.
  void MergeRange(UInt32 start, UInt32 length);
  void SetBackgroundColorAll(UInt32 color);
  // Some highlight holds a or starts in [a, b).
  bool IntersectsRange(UInt32 a, UInt32 b) const;
  // Recomputes every adjusted range for a composition of compositionLength
  // characters shown at compositionPos (0, 0: none).
  void UpdateAdjustedRanges(UInt32 compositionPos, UInt32 compositionLength);
  bool AreAdjustedRangesValid() const { return mAdjustedValid != 0; }
  void SetAdjustedRangesValid() { mAdjustedValid = 1; }
  // Drops the adjusted ranges and the underline cache.
  void InvalidateCache() { Changed(); }
  // Some highlight has an underline style (cached until the entries change).
  bool HasUnderline();

  // Storage: Resize's new entries are HighlightDesc's defaults.
  bool Reserve(UPInt n);
  bool Resize(UPInt n);
  bool InsertAt(UPInt index, const HighlightDesc& desc);

 private:
  // Index of the first entry whose id is not below id.
  UPInt LowerBound(SInt32 id) const;
  void Changed() {
    mAdjustedValid = 0;
    mUnderlineCache = 0;
  }

  ArrayLH<HighlightDesc> mEntries;  // sorted by id
  SInt32 mLastIssuedId = 0;
  UInt32 mCompositionPos = 0;
  UInt32 mCompositionLength = 0;
  UInt8 mAdjustedValid = 0;
  UInt8 mUnderlineCache = 0;  // 0 not computed, 1 some underline, 0xFF none
};

// The merged highlight at one character position, walking forwards.
class HighlightIterator {
 public:
  static constexpr UInt32 kUnlimited = 0xFFFFFFFF;

  HighlightIterator() {}
  // Starts at position; the iterator is done at end (unsigned compare).
  // A null highlighter gives an iterator that is done at once.
  void Init(const TextHighlighter* highlighter, UInt32 position, UInt32 end);
  void Advance(UInt32 n);
  bool IsDone() const { return !(mPosition < mEnd); }
  void Update();

  UInt32 GetPosition() const { return mPosition; }
  UInt32 GetBackgroundColor() const { return mBackgroundColor; }
  UInt32 GetTextColor() const { return mTextColor; }
  UInt32 GetUnderlineColor() const { return mUnderlineColor; }
  UInt8 GetFlags() const { return mFlags; }
  bool HasBackgroundColor() const { return (mFlags & HighlightDesc::kFlag_HasBackgroundColor) != 0; }
  bool HasTextColor() const { return (mFlags & HighlightDesc::kFlag_HasTextColor) != 0; }
  bool HasUnderlineColor() const { return (mFlags & HighlightDesc::kFlag_HasUnderlineColor) != 0; }
  UInt32 GetUnderlineStyle() const { return mFlags & HighlightDesc::kFlag_UnderlineStyleMask; }
  bool IsValid() const { return mValid != 0; }

 private:
  void ClearResult();

  const TextHighlighter* mpHighlighter = nullptr;
  UInt32 mPosition = 0;
  UInt32 mEnd = 0;
  UInt32 mBackgroundColor = 0;
  UInt32 mTextColor = 0;
  UInt32 mUnderlineColor = 0;
  UInt8 mFlags = 0;
  UInt32 mValid = 0;
};

// Runs of uniform merged attributes over the highlights whose flags share
// a bit with a mask; each run ends at the nearest start or end of such a
// highlight. Positions are adjusted (display) positions.
class HighlightRunIterator {
 public:
  HighlightRunIterator() {}
  void Init(const TextHighlighter* highlighter, UInt32 position, UInt8 mask);
  void FindRun();
  void Next();
  bool IsDone() const;

  UInt32 GetRunStart() const { return mRunStart; }
  UInt32 GetRunLength() const { return mRunLength; }
  SInt32 GetId() const { return mId; }
  UInt32 GetBackgroundColor() const { return mBackgroundColor; }
  UInt32 GetTextColor() const { return mTextColor; }
  UInt32 GetUnderlineColor() const { return mUnderlineColor; }
  UInt8 GetFlags() const { return mFlags; }

 private:
  const TextHighlighter* mpHighlighter = nullptr;
  UInt32 mPosition = 0;  // next boundary; UInt32(-1) when none is left
  UInt32 mCount = 0;
  UInt32 mEntryStart = 0;
  UInt32 mEntryLength = 0;
  SInt32 mEntryCompositionOffset = 0;
  UInt32 mRunStart = 0;
  UInt32 mRunLength = 0;
  SInt32 mId = 0;
  UInt32 mBackgroundColor = 0;
  UInt32 mTextColor = 0;
  UInt32 mUnderlineColor = 0;
  UInt8 mFlags = 0;
  UInt8 mMask = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTHIGHLIGHTER_H
