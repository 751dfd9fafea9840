// Formatted lines. A TextLine is one variable-length heap block: a header
// (long or short form, told apart by bit 31 of its first word), one 8-byte
// LineGlyph per glyph in visual order, then pointer-sized change records
// (font, colour, image) consumed in glyph order. Lines hold everything to
// draw, measure and hit-test them without the document. A TextLineStore
// keeps one view's lines in document order with its scroll state; a
// LineGlyphIterator walks one line's glyphs tracking font, colour,
// underline, highlight and image. Invariants: a short line's values fit
// its fields (FitsShortForm), its first character is -1 or below 0xFFFFFF;
// a line with kOwnsRecords holds one reference per font and image record.
// Lines, stores and iterators belong to the movie thread; no locks.
//
//   long header (42 bytes)          short header (30 bytes)
//    0 first word                    0 first word
//    4 glyph count  u32              4 paragraph id u32
//    8 first char   s32              8 first char (bits 0-23) | char count << 24
//   12 x  16 y  20 width  24 height 12 x s32  16 y s32
//   28 paragraph id 32 char count   20 width u16  22 height u16
//   36 edit counter u16 38 ascent   24 edit counter u16  26 ascent u16
//   40 leading s16                  28 glyph count u8  29 leading s8
//   first word: size (bits 0-27) | alignment << 28 | owns records 1 << 30 | short 1 << 31
#ifndef AMBREL_TEXT_TEXTLINE_H
#define AMBREL_TEXT_TEXTLINE_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "render/Geometry.h"
#include "render/text/TextLayout.h"
#include "text/FontHandle.h"
#include "text/TextFormat.h"
#include "text/TextHighlighter.h"

#include <cstddef>

namespace Ambrel {

class MessageLog;

namespace Vyx {

struct LineGlyph {
  enum GlyphFlag : UInt16 {
    kFlag_WordSpace = 0x0002,         // a break-allowing or no-break space; justification widens it
    kFlag_Composition = 0x0004,       // from the input-method composition text
    kFlag_LastOfBrokenLine = 0x0008,  // highlighted even when it covers no character
    kFlag_SizeInSixteenths = 0x0010,
    kFlag_NegativeAdvance = 0x0040,
    kFlag_Url = 0x0080,
    kFlag_ParagraphEnd = 0x0100,  // the line end or terminating 0; not measured
    kFlag_Invisible = 0x0200,
    kFlag_Underline = 0x0400,
    kFlag_ImageRecord = 0x0800,
    kFlag_ColorRecord = 0x1000,
    kFlag_FontRecord = 0x2000,
    kFlag_HasRecords = 0x4000,
  };
  static constexpr UInt32 kMaxCharCount = 15;
  static constexpr UInt32 kMaxAdvance = 0xFFFF;

  UInt16 GlyphIndex;    // 0xFFFF: no glyph (tab, missing glyph, image)
  UInt16 Advance;       // magnitude in twips, rounded
  UInt16 SizeAndCount;  // bits 0-11 font size, bits 12-15 characters covered
  UInt16 Flags;

  bool HasFlag(UInt16 flag) const { return (Flags & flag) != 0; }
  // The signed advance in twips; SetAdvance clamps the magnitude to 65535.
  SInt32 GetAdvance() const { return HasFlag(kFlag_NegativeAdvance) ? -SInt32(Advance) : SInt32(Advance); }
  void SetAdvance(SInt32 twips);
  UInt32 GetCharCount() const { return SizeAndCount >> 12; }
  void SetCharCount(UInt32 count) {
    AMB_ASSERT(count <= kMaxCharCount);
    SizeAndCount = UInt16((SizeAndCount & 0x0FFF) | (count << 12));
  }
  // Pixels. A size below 256 px that is not whole (to 1/16 px) is kept in
  // 1/16 px, any other as truncated whole pixels (at most 4095).
  float GetFontSize() const {
    float size = float(SizeAndCount & 0x0FFF);
    return HasFlag(kFlag_SizeInSixteenths) ? size / 16.0f : size;
  }
  void SetFontSize(float pixels);
  // Font units (1024 per em) to twips.
  float GetFontScale() const { return GetFontSize() * 20.0f / 1024.0f; }
  // Change records this entry owns.
  UInt32 GetRecordCount() const;
};
static_assert(sizeof(LineGlyph) == 8 && alignof(LineGlyph) == 2, "8-byte glyph entries at any even offset");
static_assert(offsetof(LineGlyph, Flags) == 6, "glyph, advance, size and count, flags");

// One change record: a FontHandle or a TextImageDesc reference, or a
// colour. Pointer-sized, so the array is pointer-aligned.
union TextLineRecord {
  FontHandle* pFont;
  TextImageDesc* pImage;
  UInt32 Color;  // ARGB of the character format
  UPInt Word;
};
static_assert(sizeof(TextLineRecord) == sizeof(void*), "records are pointer-sized");

struct TextLineLongHeader {
  UInt32 FirstWord;
  UInt32 GlyphCount;
  SInt32 FirstChar;  // -1: stale, the paragraph is gone
  SInt32 X;
  SInt32 Y;
  SInt32 Width;
  SInt32 Height;
  UInt32 ParagraphId;
  UInt32 CharCount;
  UInt16 ParagraphEditCounter;
  UInt16 Ascent;
  SInt16 Leading;
};
static_assert(offsetof(TextLineLongHeader, GlyphCount) == 4, "long header");
static_assert(offsetof(TextLineLongHeader, FirstChar) == 8, "long header");
static_assert(offsetof(TextLineLongHeader, X) == 12, "long header");
static_assert(offsetof(TextLineLongHeader, Y) == 16, "long header");
static_assert(offsetof(TextLineLongHeader, Width) == 20, "long header");
static_assert(offsetof(TextLineLongHeader, Height) == 24, "long header");
static_assert(offsetof(TextLineLongHeader, ParagraphId) == 28, "long header");
static_assert(offsetof(TextLineLongHeader, CharCount) == 32, "long header");
static_assert(offsetof(TextLineLongHeader, ParagraphEditCounter) == 36, "long header");
static_assert(offsetof(TextLineLongHeader, Ascent) == 38, "long header");
static_assert(offsetof(TextLineLongHeader, Leading) == 40, "long header");

struct TextLineShortHeader {
  UInt32 FirstWord;
  UInt32 ParagraphId;
  UInt32 PositionWord;  // first char (0xFFFFFF: stale) | char count << 24
  SInt32 X;
  SInt32 Y;
  UInt16 Width;
  UInt16 Height;
  UInt16 ParagraphEditCounter;
  UInt16 Ascent;
  UInt8 GlyphCount;
  SInt8 Leading;
};
static_assert(offsetof(TextLineShortHeader, ParagraphId) == 4, "short header");
static_assert(offsetof(TextLineShortHeader, PositionWord) == 8, "short header");
static_assert(offsetof(TextLineShortHeader, X) == 12, "short header");
static_assert(offsetof(TextLineShortHeader, Y) == 16, "short header");
static_assert(offsetof(TextLineShortHeader, Width) == 20, "short header");
static_assert(offsetof(TextLineShortHeader, Height) == 22, "short header");
static_assert(offsetof(TextLineShortHeader, ParagraphEditCounter) == 24, "short header");
static_assert(offsetof(TextLineShortHeader, Ascent) == 26, "short header");
static_assert(offsetof(TextLineShortHeader, GlyphCount) == 28, "short header");
static_assert(offsetof(TextLineShortHeader, Leading) == 29, "short header");

// The block starts with this header; the glyph entries follow the header's
// used bytes, not its padded struct size. Header fields are only ever read
// and written one at a time.
class TextLine {
 public:
  enum FirstWordBits : UInt32 {
    kSizeMask = 0x0FFFFFFF,
    kAlignShift = 28,
    kAlignMask = 0x30000000,
    kOwnsRecords = 0x40000000,
    kShortForm = 0x80000000,
  };
  enum Alignment : UInt32 { kAlign_Left = 0, kAlign_Right = 1, kAlign_Center = 2 };
  static constexpr UPInt kLongHeaderBytes = 42;
  static constexpr UPInt kShortHeaderBytes = 30;
  static constexpr UInt32 kShortStaleFirstChar = 0xFFFFFF;
  static constexpr UInt32 kMaxShortGlyphs = 255;
  static constexpr UInt32 kMaxShortChars = 255;

  // Block bytes for glyphs entries and records change records: header,
  // glyphs, padding to the records' alignment, records.
  static constexpr UPInt ComputeSize(UPInt glyphs, UPInt records, bool longForm) {
    return AlignUp((longForm ? kLongHeaderBytes : kShortHeaderBytes) + glyphs * sizeof(LineGlyph),
                   alignof(TextLineRecord)) +
           records * sizeof(TextLineRecord);
  }
  // A block of sizeBytes in the heap that owns heapAddress: first word set
  // (size, kOwnsRecords, the form), every other header field 0. Null when
  // out of memory.
  static TextLine* Allocate(const void* heapAddress, UPInt sizeBytes, bool longForm);
  // Frees the block without releasing its records.
  static void Free(TextLine* line);
  // The short form holds these values: text auto-size off, at most 255
  // glyphs and characters, first character -1 or below 0xFFFFFF, height
  // and width 0..65535, leading -128..127.
  static bool FitsShortForm(bool textAutoSize, UInt32 glyphCount, UInt32 charCount, SInt32 firstChar,
                            SInt32 width, SInt32 height, SInt32 leading);
  // The same for this line's values.
  bool FitsShortForm(bool textAutoSize) const;
  // This line's form can hold firstChar.
  bool CanHoldFirstChar(SInt32 firstChar) const {
    return !IsShortForm() || firstChar == -1 || (firstChar >= 0 && UInt32(firstChar) < kShortStaleFirstChar);
  }

  UInt32 GetFirstWord() const { return mLong.FirstWord; }
  bool IsShortForm() const { return (mLong.FirstWord & kShortForm) != 0; }
  bool OwnsRecords() const { return (mLong.FirstWord & kOwnsRecords) != 0; }
  void SetOwnsRecords(bool owns) {
    mLong.FirstWord = owns ? (mLong.FirstWord | kOwnsRecords) : (mLong.FirstWord & ~UInt32(kOwnsRecords));
  }
  UPInt GetSizeBytes() const { return mLong.FirstWord & kSizeMask; }
  UInt32 GetAlignment() const { return (mLong.FirstWord & kAlignMask) >> kAlignShift; }
  void SetAlignment(UInt32 align) {
    AMB_ASSERT(align <= kAlign_Center);
    mLong.FirstWord = (mLong.FirstWord & ~UInt32(kAlignMask)) | (align << kAlignShift);
  }
  UPInt GetHeaderBytes() const { return IsShortForm() ? kShortHeaderBytes : kLongHeaderBytes; }

  UInt32 GetGlyphCount() const { return IsShortForm() ? mShort.GlyphCount : mLong.GlyphCount; }
  // At most the block's capacity; ReleaseRecords sets 0.
  void SetGlyphCount(UInt32 count);
  SInt32 GetFirstChar() const;
  // The form must hold it (CanHoldFirstChar).
  void SetFirstChar(SInt32 firstChar);
  UInt32 GetCharCount() const { return IsShortForm() ? mShort.PositionWord >> 24 : mLong.CharCount; }
  void SetCharCount(UInt32 count);
  SInt32 GetX() const { return IsShortForm() ? mShort.X : mLong.X; }
  void SetX(SInt32 x) { IsShortForm() ? (void)(mShort.X = x) : (void)(mLong.X = x); }
  SInt32 GetY() const { return IsShortForm() ? mShort.Y : mLong.Y; }
  void SetY(SInt32 y) { IsShortForm() ? (void)(mShort.Y = y) : (void)(mLong.Y = y); }
  SInt32 GetWidth() const { return IsShortForm() ? SInt32(mShort.Width) : mLong.Width; }
  void SetWidth(SInt32 width);
  SInt32 GetHeight() const { return IsShortForm() ? SInt32(mShort.Height) : mLong.Height; }
  void SetHeight(SInt32 height);
  UInt32 GetParagraphId() const { return IsShortForm() ? mShort.ParagraphId : mLong.ParagraphId; }
  void SetParagraphId(UInt32 id) { IsShortForm() ? (void)(mShort.ParagraphId = id) : (void)(mLong.ParagraphId = id); }
  UInt16 GetParagraphEditCounter() const {
    return IsShortForm() ? mShort.ParagraphEditCounter : mLong.ParagraphEditCounter;
  }
  void SetParagraphEditCounter(UInt16 counter) {
    IsShortForm() ? (void)(mShort.ParagraphEditCounter = counter) : (void)(mLong.ParagraphEditCounter = counter);
  }
  UInt32 GetAscent() const { return IsShortForm() ? mShort.Ascent : mLong.Ascent; }
  void SetAscent(UInt32 ascent) {
    AMB_ASSERT(ascent <= 0xFFFF);
    IsShortForm() ? (void)(mShort.Ascent = UInt16(ascent)) : (void)(mLong.Ascent = UInt16(ascent));
  }
  SInt32 GetLeading() const { return IsShortForm() ? SInt32(mShort.Leading) : SInt32(mLong.Leading); }
  void SetLeading(SInt32 leading);

  LineGlyph* GetGlyphs() { return reinterpret_cast<LineGlyph*>(reinterpret_cast<UInt8*>(this) + GetHeaderBytes()); }
  const LineGlyph* GetGlyphs() const {
    return reinterpret_cast<const LineGlyph*>(reinterpret_cast<const UInt8*>(this) + GetHeaderBytes());
  }
  // The change records: from the first pointer-aligned byte after the
  // last glyph entry.
  TextLineRecord* GetRecords();
  const TextLineRecord* GetRecords() const;
  // Records the block has room for.
  UPInt GetRecordCapacity() const;
  // Records the glyph entries own.
  UPInt CountRecords() const;

  // Calls visit(kind, record) per change record in glyph order, kind one
  // of the LineGlyph record flags; stops at the block's end.
  template <typename Visit>
  void ForEachRecord(Visit visit) const {
    const LineGlyph* glyphs = GetGlyphs();
    const TextLineRecord* r = GetRecords();
    const TextLineRecord* end = r + GetRecordCapacity();
    static constexpr UInt16 kKinds[3] = {LineGlyph::kFlag_FontRecord, LineGlyph::kFlag_ColorRecord,
                                         LineGlyph::kFlag_ImageRecord};
    for (UInt32 i = 0, n = GetGlyphCount(); i < n; ++i) {
      if (!glyphs[i].HasFlag(LineGlyph::kFlag_HasRecords)) continue;
      for (UInt16 kind : kKinds) {
        if (!glyphs[i].HasFlag(kind)) continue;
        if (r >= end) return;
        visit(kind, *r++);
      }
    }
  }

  // Has glyphs and the last one is a paragraph end covering a character.
  bool EndsParagraph() const;
  // With kOwnsRecords: releases every font handle and image of the
  // records. Then the glyph count becomes 0.
  void ReleaseRecords();
  // Copies source's header values, glyph entries and records into this
  // line, which must be built for source's glyph and record counts. With
  // takeReferences the copy adds a reference per font and image record;
  // without, the caller hands over source's references (and clears
  // source's glyph count or ownership bit).
  void CopyFrom(const TextLine& source, bool takeReferences);

 private:
  TextLine() = delete;
  UPInt GetRecordOffset() const;

  union {
    TextLineLongHeader mLong;
    TextLineShortHeader mShort;
  };
};

// The lines of one text view in document order, with its scroll state.
// Lines come from the heap that owns the store. Invariant: every line in
// the array is owned by the store and has kOwnsRecords.
// With 8-byte records a long block is 48 + 8g + 8r bytes and a short one
// 32 + 8g + 8r; with 4-byte records 44 + 8g + 4r and 32 + 8g + 4r.
static_assert(TextLine::ComputeSize(0, 0, true) == (sizeof(void*) == 8 ? 48 : 44), "long block");
static_assert(TextLine::ComputeSize(0, 0, false) == 32, "short block");
static_assert(TextLine::ComputeSize(20, 2, false) == 32 + 160 + 2 * sizeof(void*), "a 20-glyph short line");

class TextLineStore {
 public:
  enum StoreFlag : UInt8 {
    kFlag_Changed = 0x01,     // lines, scroll or metrics changed; the owner clears it
    kFlag_NoClipping = 0x04,  // every line from the first visible one is visible
    kFlag_EverythingFits = 0x20,
  };
  static constexpr UInt32 kNone = 0xFFFFFFFF;
  // Gutter between the view rectangle and the inner text rectangle.
  static constexpr SInt32 kGutterTwips = 40;

  TextLineStore() {}
  ~TextLineStore() { Release(); }
  TextLineStore(const TextLineStore&) = delete;
  TextLineStore& operator=(const TextLineStore&) = delete;

  void Init();
  UInt32 GetCount() const { return UInt32(mLines.GetSize()); }
  TextLine* GetLine(UInt32 index) const { return index < mLines.GetSize() ? mLines[index] : nullptr; }
  // A new line of ComputeSize(glyphCount, recordCount, longForm) bytes
  // inserted at index (GetCount() appends): owns its records, glyph count
  // set, other fields 0. Null (nothing inserted) when out of memory.
  TextLine* InsertNewLine(UInt32 index, UInt32 glyphCount, UInt32 recordCount, bool longForm);
  void RemoveLines(UInt32 index, UInt32 count);
  // Releases the records of and frees a line that is not in the array.
  void FreeLine(TextLine* line);
  // Sets kFlag_Changed, removes every line and frees the array.
  void Release();
  // Moves a line whose paragraph is unchanged: new first character, x and
  // y. A short line that cannot hold firstChar is rebuilt in the long
  // form in its place. The answer is the line now at index; null when out
  // of memory, and the line is then left stale (first character -1).
  TextLine* MoveLine(UInt32 index, SInt32 firstChar, SInt32 x, SInt32 y);

  // The store's invariants: every line owns its records, its block holds
  // its glyphs and records, font and image records are set, a short line
  // fits its form, and the lines that are not stale cover disjoint,
  // ascending character ranges. false names the first broken one.
  bool CheckInvariants(const char** failureOut = nullptr) const;

  UInt32 GetFirstVisibleLine() const { return mFirstVisibleLine; }
  void SetFirstVisibleLine(UInt32 n) {
    mFirstVisibleLine = n;
    mFlags |= kFlag_Changed;
  }
  UInt32 GetHScroll() const { return mHScroll; }
  void SetHScroll(UInt32 x) { mHScroll = x; }
  const Render::RectF& GetInnerRect() const { return mInnerRect; }
  void SetInnerRect(const Render::RectF& rect) { mInnerRect = rect; }
  UInt8 GetFlags() const { return mFlags; }
  bool HasFlag(UInt8 flag) const { return (mFlags & flag) != 0; }
  void SetFlag(UInt8 flag, bool on) { mFlags = on ? UInt8(mFlags | flag) : UInt8(mFlags & ~flag); }

  // y of the first visible line minus y of line 0; 0 when the first
  // visible line is 0 or no line.
  SInt32 GetFirstVisibleY() const;
  SInt32 GetMinLineHeight() const;
  // offset: -GetFirstVisibleY().
  bool IsLineVisible(UInt32 index, SInt32 offset) const;
  // The line holding a document position (a boundary belongs to the later
  // line, the text's end to the last), or kNone.
  UInt32 FindLineByChar(UInt32 position) const;
  // The line whose box [y, y + height + leading) holds y, or kNone.
  UInt32 FindLineAtY(SInt32 y) const;
  // Among the lines with the box's y, the first whose [x, x + width)
  // holds x, or kNone.
  UInt32 FindLineAtPoint(SInt32 x, SInt32 y) const;
  // The first font record's handle in line order (no reference), or null.
  FontHandle* GetFirstFont() const;
  // Text auto-size: scales every line's metrics, advances and font sizes
  // by k, truncating toward zero; values are clamped to their fields.
  void ScaleLines(float k);

  // The visible lines as records of builder (an empty one): pen positions,
  // colour and font changes, glyphs, images, underlines and highlight
  // backgrounds, and a clip when the first line or a glyph crosses the
  // inner rectangle. params are copied in last; the caller sets the
  // bounds. highlighter may be null; log null: the global log.
  void GenerateLayout(Render::TextLayout::Builder* builder, TextHighlighter* highlighter,
                      const Render::TextFilterParams& params, MessageLog* log = nullptr) const;

 private:
  ArrayLH<TextLine*> mLines;
  UInt32 mFirstVisibleLine = 0;
  Render::RectF mInnerRect;
  UInt32 mHScroll = 0;
  UInt8 mFlags = 0;
};

// Walks one line's glyph entries, consuming their change records and
// applying highlights. Holds at most one font and one image reference.
class LineGlyphIterator {
 public:
  LineGlyphIterator() {}
  explicit LineGlyphIterator(const TextLine* line) { Init(line); }
  LineGlyphIterator(const LineGlyphIterator&) = delete;
  LineGlyphIterator& operator=(const LineGlyphIterator&) = delete;

  // Starts on the first glyph entry with nothing current.
  void Init(const TextLine* line);
  // The same, highlights applied from the line's first character on.
  void InitWithHighlights(const TextLine* line, const TextHighlighter* highlighter);
  bool IsDone() const { return !mpCurrent || mpCurrent >= mpEnd; }
  void Advance();

  const LineGlyph* GetGlyph() const { return mpCurrent; }
  UInt32 GetColor() const { return mColor; }
  UInt32 GetFormatColor() const { return mFormatColor; }
  UInt32 GetUnderlineColor() const { return mUnderlineColor; }
  UInt32 GetBackgroundColor() const { return mBackgroundColor; }  // 0: none
  FontHandle* GetFont() const { return mpFont.Get(); }            // no reference
  TextImageDesc* GetImage() const { return mpImage.Get(); }       // no reference
  UInt32 GetUnderlineStyle() const { return mUnderlineStyle; }
  bool IsHighlightExhausted() const { return mHighlights.IsDone(); }

 private:
  void Reset(const TextLine* line);
  void LoadCurrent();

  const LineGlyph* mpCurrent = nullptr;
  const LineGlyph* mpEnd = nullptr;
  const TextLineRecord* mpRecord = nullptr;
  const TextLineRecord* mpRecordEnd = nullptr;
  HighlightIterator mHighlights;
  UInt32 mColor = 0;
  UInt32 mFormatColor = 0;
  UInt32 mUnderlineColor = 0;
  UInt32 mBackgroundColor = 0;
  Ptr<FontHandle> mpFont;
  Ptr<TextImageDesc> mpImage;
  UInt32 mUnderlineStyle = 0;
  UInt32 mPending = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTLINE_H
