/*
 * Manages an array of separately allocated text lines: it creates, moves, frees, finds, scales and
 * checks them. The lines are kept in order of character and of vertical position, which the
 * lookups depend on, as they share one binary search and then verify its candidate. A line whose
 * first character is -1 is stale and waits for a new position. MoveLine may replace a line's
 * block, so a pointer obtained before that call must not be used after it.
 */
#include "text/TextLine.h"

#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

// trunc(k * value) toward zero, clamped to [lo, hi].
SInt32 ScaleField(float k, SInt32 value, SInt32 lo, SInt32 hi) {
  double v = std::trunc(double(k) * double(value));
  // Negated so that a NaN ends at lo instead of reaching the cast. Both bounds are tested in
  // double because converting an out-of-range double to an integer is undefined.
  if (!(v >= double(lo))) return lo;
  if (v > double(hi)) return hi;
  return SInt32(v);
}

constexpr SInt32 kMinS32 = -0x7FFFFFFF - 1;

// Summed in 64 bits, since positions near the 32-bit limit would overflow. Leading counts as part
// of the line above it.
SInt64 BoxBottom(const TextLine& line) { return SInt64(line.GetY()) + line.GetHeight() + line.GetLeading(); }

// The first line for which movesLeft holds (a binary search), the last
// line when there is none, kNone for no lines.
template <typename MovesLeft>
UInt32 FindCandidate(const ArrayLH<TextLine*>& lines, MovesLeft movesLeft) {
  // The predicate must be false for a leading stretch of lines and true for the rest. With 5 lines
  // turning true at index 3, the search probes 2, 4 and 3 and returns 3.
  const UInt32 count = UInt32(lines.GetSize());
  if (count == 0) return TextLineStore::kNone;
  UInt32 lo = 0, hi = count;
  while (lo < hi) {
    const UInt32 mid = lo + (hi - lo) / 2;
    if (movesLeft(*lines[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo < count ? lo : count - 1;
}

}  // namespace

void TextLineStore::Init() {
  // Must come before the flags are cleared, because Release sets kFlag_Changed.
  Release();
  mFirstVisibleLine = 0;
  mInnerRect = Render::RectF();
  mHScroll = 0;
  mFlags = 0;
}

TextLine* TextLineStore::InsertNewLine(UInt32 index, UInt32 glyphCount, UInt32 recordCount, bool longForm) {
  AMB_ASSERT(index <= GetCount());
  AMB_ASSERT(longForm || glyphCount <= TextLine::kMaxShortGlyphs);
  if (index > GetCount() || (!longForm && glyphCount > TextLine::kMaxShortGlyphs)) return nullptr;
  TextLine* line = TextLine::Allocate(this, TextLine::ComputeSize(glyphCount, recordCount, longForm), longForm);
  if (!line) return nullptr;
  line->SetGlyphCount(glyphCount);
  if (!mLines.InsertAt(index, line)) {
    TextLine::Free(line);
    return nullptr;
  }
  return line;
}

void TextLineStore::RemoveLines(UInt32 index, UInt32 count) {
  const UInt32 size = GetCount();
  if (index >= size) return;
  // Compared by subtraction so that index + count cannot overflow: 5 lines from index 8 of 10
  // become 2.
  if (count > size - index) count = size - index;
  for (UInt32 i = index; i < index + count; ++i) FreeLine(mLines[i]);
  if (count == size && mLines.GetCapacity() > 1) {
    mLines.Clear();
  } else {
    mLines.RemoveMultipleAt(index, count);
  }
}

void TextLineStore::FreeLine(TextLine* line) {
  if (!line) return;
  // The records are released while the block that leads to them still exists.
  line->ReleaseRecords();
  TextLine::Free(line);
}

void TextLineStore::Release() {
  mFlags |= kFlag_Changed;
  RemoveLines(0, GetCount());
  mLines.Clear();
}

TextLine* TextLineStore::MoveLine(UInt32 index, SInt32 firstChar, SInt32 x, SInt32 y) {
  TextLine* line = GetLine(index);
  if (!line) return nullptr;
  if (!line->CanHoldFirstChar(firstChar)) {
    // The short form keeps 24 bits of the first character.
    TextLine* wide = TextLine::Allocate(this, TextLine::ComputeSize(line->GetGlyphCount(), line->CountRecords(), true),
                                        true);
    if (!wide) {
      // The line stays in the array, marked stale, with its old x and y; callers must handle the
      // null result.
      line->SetFirstChar(-1);
      return nullptr;
    }
    wide->SetOwnsRecords(line->OwnsRecords());
    wide->CopyFrom(*line, false);
    // Frees the old block alone, without ReleaseRecords, because the wide line carries on with the
    // records and their ownership flag.
    TextLine::Free(line);
    mLines[index] = line = wide;
  }
  line->SetFirstChar(firstChar);
  line->SetX(x);
  line->SetY(y);
  return line;
}

SInt32 TextLineStore::GetFirstVisibleY() const {
  if (mFirstVisibleLine == 0 || mFirstVisibleLine >= GetCount()) return 0;
  // Relative to the first line: a visible line at 340 in a store starting at 40 gives 300.
  return mLines[mFirstVisibleLine]->GetY() - mLines[0]->GetY();
}

SInt32 TextLineStore::GetMinLineHeight() const {
  if (mLines.IsEmpty()) return 0;
  SInt32 h = mLines[0]->GetHeight();
  for (const TextLine* line : mLines)
    if (line->GetHeight() < h) h = line->GetHeight();
  return h;
}

bool TextLineStore::IsLineVisible(UInt32 index, SInt32 offset) const {
  if (index < mFirstVisibleLine || index >= GetCount()) return false;
  if (HasFlag(kFlag_NoClipping)) return true;
  const TextLine& line = *mLines[index];
  // The same 20 twips of slack and the same first-line rule as in GenerateLayout; the two must
  // agree on what is visible.
  const double limit = double(mInnerRect.Height()) + 20.0;
  if (index == mFirstVisibleLine) return !(double(line.GetY()) + offset > limit);
  return double(line.GetY()) + line.GetHeight() + offset <= limit;
}

UInt32 TextLineStore::FindLineByChar(UInt32 position) const {
  // Unsigned compares: a stale line (first character -1) sorts last.
  const UInt32 c = FindCandidate(mLines, [position](const TextLine& line) {
    const UInt32 first = UInt32(line.GetFirstChar());
    return first > position || UInt64(first) + line.GetCharCount() > position;
  });
  if (c == kNone) return kNone;
  const UInt32 first = UInt32(mLines[c]->GetFirstChar());
  // The end is inclusive so that the position after the last character finds a line. With lines of
  // 10 and 5 characters from 0, position 10 gives the second line, and 15 reaches it through the
  // last-line fallback.
  return first <= position && position <= UInt64(first) + mLines[c]->GetCharCount() ? c : kNone;
}

UInt32 TextLineStore::FindLineAtY(SInt32 y) const {
  const UInt32 c =
      FindCandidate(mLines, [y](const TextLine& line) { return line.GetY() > y || BoxBottom(line) > y; });
  if (c == kNone) return kNone;
  // Checked again because the candidate may start below y or, as the fallback, end above it.
  return mLines[c]->GetY() <= y && y < BoxBottom(*mLines[c]) ? c : kNone;
}

UInt32 TextLineStore::FindLineAtPoint(SInt32 x, SInt32 y) const {
  const UInt32 c = FindLineAtY(y);
  if (c == kNone) return kNone;
  const SInt32 rowY = mLines[c]->GetY();
  // Lines that share a y stand side by side, so the walk goes on through that row until one spans
  // x; a point between them gives kNone.
  for (UInt32 i = c; i < GetCount(); ++i) {
    const TextLine& line = *mLines[i];
    if (line.GetY() != rowY || !(line.GetY() <= y && y < BoxBottom(line))) break;
    if (line.GetX() <= x && SInt64(x) < SInt64(line.GetX()) + line.GetWidth()) return i;
  }
  return kNone;
}

FontHandle* TextLineStore::GetFirstFont() const {
  for (const TextLine* line : mLines) {
    const LineGlyph* glyphs = line->GetGlyphs();
    const TextLineRecord* records = line->GetRecords();
    const UPInt capacity = line->GetRecordCapacity();
    UPInt r = 0;
    for (UInt32 i = 0, n = line->GetGlyphCount(); i < n && r < capacity; ++i) {
      // Records are stored in glyph order, so r is the sum of the counts before this glyph. The
      // font record is read as the first of the glyph's own.
      if (glyphs[i].HasFlag(LineGlyph::kFlag_HasRecords) && glyphs[i].HasFlag(LineGlyph::kFlag_FontRecord))
        return records[r].pFont;
      r += glyphs[i].GetRecordCount();
    }
  }
  return nullptr;
}

void TextLineStore::ScaleLines(float k) {
  if (!std::isfinite(k)) return;
  for (TextLine* line : mLines) {
    const bool isShort = line->IsShortForm();
    const SInt32 kMaxU16 = 0xFFFF;
    // Clamping to the limits of the line's own form means scaling needs no new block: a short line
    // of width 40000 scaled by 2 stops at 65535.
    line->SetLeading(ScaleField(k, line->GetLeading(), isShort ? -128 : -0x8000, isShort ? 127 : 0x7FFF));
    line->SetWidth(ScaleField(k, line->GetWidth(), isShort ? 0 : kMinS32, isShort ? kMaxU16 : 0x7FFFFFFF));
    line->SetHeight(ScaleField(k, line->GetHeight(), isShort ? 0 : kMinS32, isShort ? kMaxU16 : 0x7FFFFFFF));
    line->SetAscent(UInt32(ScaleField(k, SInt32(line->GetAscent()), 0, kMaxU16)));
    line->SetX(ScaleField(k, line->GetX(), kMinS32, 0x7FFFFFFF));
    line->SetY(ScaleField(k, line->GetY(), kMinS32, 0x7FFFFFFF));
    LineGlyph* glyphs = line->GetGlyphs();
    for (UInt32 i = 0, n = line->GetGlyphCount(); i < n; ++i) {
      LineGlyph& g = glyphs[i];
      // Truncated glyph by glyph, so the sum can drift from the width: three advances of 5 at 0.5
      // become 2 each, 6 in all, while a width of 15 becomes 7.
      g.SetAdvance(ScaleField(k, g.GetAdvance(), -SInt32(LineGlyph::kMaxAdvance), SInt32(LineGlyph::kMaxAdvance)));
      g.SetFontSize(k * g.GetFontSize());
    }
  }
  mFlags |= kFlag_Changed;
}

bool TextLineStore::CheckInvariants(const char** failureOut) const {
  const char* failure = nullptr;
  SInt64 nextFree = 0;  // first character after the last line that is not stale
  for (const TextLine* line : mLines) {
    if (!line) {
      failure = "null line";
    } else if (!line->OwnsRecords()) {
      failure = "line does not own its records";
    } else if (line->GetSizeBytes() % alignof(TextLineRecord) != 0 ||
               TextLine::ComputeSize(line->GetGlyphCount(), line->CountRecords(), !line->IsShortForm()) >
                   line->GetSizeBytes()) {
      failure = "block too small for its glyphs and records";
    } else if (line->IsShortForm() && !line->FitsShortForm(false)) {
      failure = "short line outside its form";
    } else if (line->GetFirstChar() < -1) {
      failure = "negative first character";
    } else if (line->GetFirstChar() >= 0 && line->GetFirstChar() < nextFree) {
      // Gaps are allowed, overlaps are not: after a line of 10 characters from 0, a start at 12
      // passes and one at 9 fails.
      failure = "lines overlap or are out of order";
    }
    if (failure) break;
    if (line->GetFirstChar() >= 0) nextFree = SInt64(line->GetFirstChar()) + line->GetCharCount();
    line->ForEachRecord([&](UInt16 kind, const TextLineRecord& r) {
      if (kind == LineGlyph::kFlag_FontRecord && !r.pFont) failure = "null font record";
      if (kind == LineGlyph::kFlag_ImageRecord && !r.pImage) failure = "null image record";
    });
    if (failure) break;
  }
  // Receives null on success; otherwise a string literal that the caller must not free.
  if (failureOut) *failureOut = failure;
  return failure == nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
