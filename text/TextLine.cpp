/*
 * Stores formatted text lines as single heap blocks and reads them back glyph by glyph. Allocate
 * writes the size, ownership and form bits; the setters and getters then test the form bit to
 * choose the header layout. The position of the records is computed from the form and the glyph
 * count, so both must be settled before records are touched. The iterator walks glyphs and records
 * in step, carrying font and colour from one glyph to the next and laying highlights over them.
 */
#include "text/TextLine.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

SInt32 Clamp(SInt32 v, SInt32 lo, SInt32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// LineGlyph

void LineGlyph::SetAdvance(SInt32 twips) {
  // Widened to 64 bits because negating the lowest 32-bit value would overflow. An input of -70000
  // is stored as 65535 plus the sign flag and reads back as -65535.
  SInt64 magnitude = twips < 0 ? -SInt64(twips) : SInt64(twips);
  Advance = UInt16(magnitude > kMaxAdvance ? kMaxAdvance : magnitude);
  Flags = twips < 0 ? UInt16(Flags | kFlag_NegativeAdvance) : UInt16(Flags & ~kFlag_NegativeAdvance);
}

void LineGlyph::SetFontSize(float pixels) {
  // The negated test also turns NaN into 0, which a plain pixels <= 0 would let through.
  if (!(pixels > 0)) pixels = 0;
  UInt32 stored;
  // 12.5 px gives 200, not a multiple of 16, so 200 is stored with the flag; 12.0 gives 192 and is
  // stored as plain 12. Below 256 px the scaled value is at most 4095, so it fits the 12 bits.
  if (pixels < 256.0f && UInt32(pixels * 16.0f) % 16 != 0) {
    stored = UInt32(pixels * 16.0f);
    Flags = UInt16(Flags | kFlag_SizeInSixteenths);
  } else {
    stored = pixels >= 4095.0f ? 4095u : UInt32(pixels);
    Flags = UInt16(Flags & ~kFlag_SizeInSixteenths);
  }
  SizeAndCount = UInt16((SizeAndCount & 0xF000) | stored);
}

UInt32 LineGlyph::GetRecordCount() const {
  // Without kFlag_HasRecords the three kind flags are ignored, as they are in ForEachRecord and
  // LoadCurrent.
  if (!HasFlag(kFlag_HasRecords)) return 0;
  return UInt32(HasFlag(kFlag_FontRecord)) + UInt32(HasFlag(kFlag_ColorRecord)) + UInt32(HasFlag(kFlag_ImageRecord));
}

// TextLine

TextLine* TextLine::Allocate(const void* heapAddress, UPInt sizeBytes, bool longForm) {
  const UPInt minBytes = ComputeSize(0, 0, longForm);
  if (sizeBytes < minBytes) sizeBytes = minBytes;
  sizeBytes = AlignUp(sizeBytes, alignof(TextLineRecord));
  // The size shares the first word with the alignment and form bits, so a size above 28 bits would
  // spill into them.
  if (sizeBytes > kSizeMask) return nullptr;
  void* block = Memory::AllocInHeapOf(heapAddress, sizeBytes);
  if (!block) return nullptr;
  std::memset(block, 0, sizeBytes);
  TextLine* line = static_cast<TextLine*>(block);
  // FirstWord sits at offset 0 in both headers, so writing it through mLong is right for a short
  // line too.
  line->mLong.FirstWord = UInt32(sizeBytes) | kOwnsRecords | (longForm ? 0u : UInt32(kShortForm));
  return line;
}

void TextLine::Free(TextLine* line) { Memory::Free(line); }

bool TextLine::FitsShortForm(bool textAutoSize, UInt32 glyphCount, UInt32 charCount, SInt32 firstChar, SInt32 width,
                             SInt32 height, SInt32 leading) {
  if (textAutoSize) return false;
  if (glyphCount > kMaxShortGlyphs || charCount > kMaxShortChars) return false;
  // 0xFFFFFF stands for -1 in the 24-bit field, which leaves 0xFFFFFE as the largest real
  // position.
  if (firstChar != -1 && (firstChar < 0 || UInt32(firstChar) >= kShortStaleFirstChar)) return false;
  if (height < 0 || height > 0xFFFF || width < 0 || width > 0xFFFF) return false;
  return leading >= -128 && leading <= 127;
}

bool TextLine::FitsShortForm(bool textAutoSize) const {
  return FitsShortForm(textAutoSize, GetGlyphCount(), GetCharCount(), GetFirstChar(), GetWidth(), GetHeight(),
                       GetLeading());
}

void TextLine::SetGlyphCount(UInt32 count) {
  // Only the glyph entries are checked here. Changing the count also moves the place where records
  // are looked up, so records already written are not found at the new offset.
  AMB_ASSERT(ComputeSize(count, 0, !IsShortForm()) <= GetSizeBytes());
  if (IsShortForm()) {
    AMB_ASSERT(count <= kMaxShortGlyphs);
    mShort.GlyphCount = UInt8(count);
  } else {
    mLong.GlyphCount = count;
  }
}

SInt32 TextLine::GetFirstChar() const {
  if (!IsShortForm()) return mLong.FirstChar;
  UInt32 first = mShort.PositionWord & 0xFFFFFF;
  return first == kShortStaleFirstChar ? -1 : SInt32(first);
}

void TextLine::SetFirstChar(SInt32 firstChar) {
  if (!IsShortForm()) {
    mLong.FirstChar = firstChar;
    return;
  }
  AMB_ASSERT(CanHoldFirstChar(firstChar));
  UInt32 first = CanHoldFirstChar(firstChar) && firstChar != -1 ? UInt32(firstChar) : kShortStaleFirstChar;
  // The top byte is kept because it holds the character count: first character 5 with 3 characters
  // is 0x03000005.
  mShort.PositionWord = (mShort.PositionWord & 0xFF000000u) | first;
}

void TextLine::SetCharCount(UInt32 count) {
  if (!IsShortForm()) {
    mLong.CharCount = count;
    return;
  }
  AMB_ASSERT(count <= kMaxShortChars);
  mShort.PositionWord = (mShort.PositionWord & 0xFFFFFF) | ((count > kMaxShortChars ? kMaxShortChars : count) << 24);
}

void TextLine::SetWidth(SInt32 width) {
  if (!IsShortForm()) {
    mLong.Width = width;
    return;
  }
  AMB_ASSERT(width >= 0 && width <= 0xFFFF);
  mShort.Width = UInt16(Clamp(width, 0, 0xFFFF));
}

void TextLine::SetHeight(SInt32 height) {
  if (!IsShortForm()) {
    mLong.Height = height;
    return;
  }
  AMB_ASSERT(height >= 0 && height <= 0xFFFF);
  mShort.Height = UInt16(Clamp(height, 0, 0xFFFF));
}

void TextLine::SetLeading(SInt32 leading) {
  if (!IsShortForm()) {
    mLong.Leading = SInt16(Clamp(leading, -0x8000, 0x7FFF));
    return;
  }
  AMB_ASSERT(leading >= -128 && leading <= 127);
  mShort.Leading = SInt8(Clamp(leading, -128, 127));
}

UPInt TextLine::GetRecordOffset() const {
  // With 8-byte records, a short line of 3 glyphs ends at 30 + 24 = 54, so its records start at
  // 56.
  return AlignUp(GetHeaderBytes() + UPInt(GetGlyphCount()) * sizeof(LineGlyph), alignof(TextLineRecord));
}

TextLineRecord* TextLine::GetRecords() {
  return reinterpret_cast<TextLineRecord*>(reinterpret_cast<UInt8*>(this) + GetRecordOffset());
}

const TextLineRecord* TextLine::GetRecords() const {
  return reinterpret_cast<const TextLineRecord*>(reinterpret_cast<const UInt8*>(this) + GetRecordOffset());
}

UPInt TextLine::GetRecordCapacity() const {
  const UPInt offset = GetRecordOffset();
  // The comparison keeps the unsigned subtraction from wrapping when the glyphs reach the block's
  // end.
  return GetSizeBytes() > offset ? (GetSizeBytes() - offset) / sizeof(TextLineRecord) : 0;
}

UPInt TextLine::CountRecords() const {
  UPInt n = 0;
  const LineGlyph* g = GetGlyphs();
  for (UInt32 i = 0, count = GetGlyphCount(); i < count; ++i) n += g[i].GetRecordCount();
  return n;
}

bool TextLine::EndsParagraph() const {
  const UInt32 count = GetGlyphCount();
  if (count == 0) return false;
  const LineGlyph& last = GetGlyphs()[count - 1];
  // A closing entry that covers no character, such as a terminating 0, does not count as a
  // paragraph end.
  return last.HasFlag(LineGlyph::kFlag_ParagraphEnd) && last.GetCharCount() > 0;
}

void TextLine::ReleaseRecords() {
  // Records must be visited before the count is cleared, since the count locates them. Colour
  // records hold no reference. A second call finds no glyphs and releases nothing.
  if (OwnsRecords()) {
    ForEachRecord([](UInt16 kind, const TextLineRecord& r) {
      if (kind == LineGlyph::kFlag_FontRecord && r.pFont) r.pFont->Release();
      if (kind == LineGlyph::kFlag_ImageRecord && r.pImage) r.pImage->ReleaseLocal();
    });
  }
  SetGlyphCount(0);
}

void TextLine::CopyFrom(const TextLine& source, bool takeReferences) {
  const UInt32 glyphCount = source.GetGlyphCount();
  const UPInt recordCount = source.CountRecords();
  // Set first, because GetRecordCapacity and GetRecords below depend on it. Values go through the
  // accessors since the two lines may differ in form; this line's own size and ownership bit stay
  // as they are.
  SetGlyphCount(glyphCount);
  AMB_ASSERT(recordCount <= GetRecordCapacity());
  SetAlignment(source.GetAlignment());
  SetFirstChar(source.GetFirstChar());
  SetCharCount(source.GetCharCount());
  SetX(source.GetX());
  SetY(source.GetY());
  SetWidth(source.GetWidth());
  SetHeight(source.GetHeight());
  SetParagraphId(source.GetParagraphId());
  SetParagraphEditCounter(source.GetParagraphEditCounter());
  SetAscent(source.GetAscent());
  SetLeading(source.GetLeading());
  std::memcpy(GetGlyphs(), source.GetGlyphs(), glyphCount * sizeof(LineGlyph));
  const UPInt copied = recordCount <= GetRecordCapacity() ? recordCount : GetRecordCapacity();
  // Copies the raw pointers without touching reference counts; the loop below adds the references
  // when asked.
  std::memcpy(GetRecords(), source.GetRecords(), copied * sizeof(TextLineRecord));
  if (!takeReferences) return;
  ForEachRecord([](UInt16 kind, const TextLineRecord& r) {
    if (kind == LineGlyph::kFlag_FontRecord && r.pFont) r.pFont->AddRef();
    if (kind == LineGlyph::kFlag_ImageRecord && r.pImage) r.pImage->AddRef();
  });
}

// LineGlyphIterator

void LineGlyphIterator::Reset(const TextLine* line) {
  mpCurrent = mpEnd = nullptr;
  mpRecord = mpRecordEnd = nullptr;
  mHighlights.Init(nullptr, 0, 0);
  mColor = mFormatColor = mUnderlineColor = mBackgroundColor = 0;
  mpFont = nullptr;
  mpImage = nullptr;
  mUnderlineStyle = 0;
  mPending = 0;
  if (line && line->GetGlyphCount() > 0) {
    mpCurrent = line->GetGlyphs();
    mpEnd = mpCurrent + line->GetGlyphCount();
    mpRecord = line->GetRecords();
    // The end is the block's capacity, not the number of records in use; the glyph flags decide
    // how many are consumed.
    mpRecordEnd = mpRecord + line->GetRecordCapacity();
  }
}

void LineGlyphIterator::Init(const TextLine* line) {
  Reset(line);
  LoadCurrent();
}

void LineGlyphIterator::InitWithHighlights(const TextLine* line, const TextHighlighter* highlighter) {
  Reset(line);
  // Must follow Reset, which clears the highlights, and precede LoadCurrent, which applies them to
  // the first glyph.
  if (line && highlighter)
    mHighlights.Init(highlighter, UInt32(line->GetFirstChar()), HighlightIterator::kUnlimited);
  LoadCurrent();
}

void LineGlyphIterator::LoadCurrent() {
  // An image belongs to its own glyph only, while font and colour persist until a later record
  // replaces them.
  mpImage = nullptr;
  if (IsDone()) return;
  const LineGlyph& g = *mpCurrent;
  if (g.HasFlag(LineGlyph::kFlag_HasRecords)) {
    // The order font, colour, image must match ForEachRecord, or a record would be read as the
    // wrong union member.
    if (g.HasFlag(LineGlyph::kFlag_FontRecord) && mpRecord < mpRecordEnd) mpFont = (mpRecord++)->pFont;
    if (g.HasFlag(LineGlyph::kFlag_ColorRecord) && mpRecord < mpRecordEnd) mColor = mFormatColor = (mpRecord++)->Color;
    if (g.HasFlag(LineGlyph::kFlag_ImageRecord) && mpRecord < mpRecordEnd) mpImage = (mpRecord++)->pImage;
  }
  if (g.HasFlag(LineGlyph::kFlag_Underline)) {
    mUnderlineStyle = 1;
    mUnderlineColor = mColor;
  } else {
    mUnderlineStyle = 0;
  }
  if (mHighlights.IsDone()) {
    mBackgroundColor = 0;
    return;
  }
  // Drops the colour a highlight gave the previous glyph before this glyph's highlight is applied.
  mColor = mFormatColor;
  if (g.GetCharCount() == 0 && !g.HasFlag(LineGlyph::kFlag_LastOfBrokenLine)) return;
  if (mHighlights.HasTextColor()) mColor = mHighlights.GetTextColor();
  if (mHighlights.GetUnderlineStyle() != 0) mUnderlineStyle = mHighlights.GetUnderlineStyle();
  // Without its own underline colour, the highlight uses the text colour just chosen, so this must
  // come after that choice.
  mUnderlineColor = mHighlights.HasUnderlineColor() ? mHighlights.GetUnderlineColor() : mColor;
  mBackgroundColor = mHighlights.HasBackgroundColor() ? mHighlights.GetBackgroundColor() : 0;
}

void LineGlyphIterator::Advance() {
  if (IsDone()) return;
  // Characters wait here while the next glyphs cover none. For counts 2, 0, 1 the highlights stay
  // put on the second glyph and move by 2 on reaching the third.
  if (mPending == 0) mPending = mpCurrent->GetCharCount();
  ++mpCurrent;
  if (!IsDone() && mpCurrent->GetCharCount() > 0 && mPending != 0 && !mHighlights.IsDone()) {
    mHighlights.Advance(mPending);
    mPending = 0;
  }
  LoadCurrent();
}

}  // namespace Vyx
}  // namespace Ambrel
