// The line breaker: turns one paragraph of a view's document into lines of
// the view's line store. Per character it resolves the format's font,
// measures the advance with letter spacing, kerning and tab stops, places a
// bullet, and breaks lines at Unicode break opportunities (a word wider
// than the line breaks before the first glyph that crosses the edge).
// Lines are built in a scratch array whose records hold no references; the
// font cache of the pass keeps every face alive until the stored line has
// taken its own references. One formatter per formatting pass; movie
// thread only.
#ifndef AMBREL_TEXT_PARAGRAPHFORMATTER_H
#define AMBREL_TEXT_PARAGRAPHFORMATTER_H

#include "kernel/Array.h"
#include "text/TextView.h"

namespace Ambrel {
namespace Vyx {

// Lengths stay within +-2^30 twips, so sums of a few never overflow.
constexpr SInt32 kMaxLayoutTwips = 1 << 30;

// Twips to the nearest whole value, halves away from zero; saturates at
// kMaxLayoutTwips (NaN gives 0).
inline SInt32 RoundNearest(float v) {
  if (!(v == v)) return 0;
  if (v >= float(kMaxLayoutTwips)) return kMaxLayoutTwips;
  if (v <= -float(kMaxLayoutTwips)) return -kMaxLayoutTwips;
  return SInt32(v < 0 ? v - 0.5f : v + 0.5f);
}

// a + b within +-kMaxLayoutTwips.
inline SInt32 AddLayoutTwips(SInt32 a, SInt32 b) {
  const SInt64 sum = SInt64(a) + SInt64(b);
  return sum > kMaxLayoutTwips ? kMaxLayoutTwips : sum < -kMaxLayoutTwips ? -kMaxLayoutTwips : SInt32(sum);
}

// Whether composition is shown inside paragraph: it is inserted before one
// of the paragraph's stored characters (its line end or terminating 0
// included).
inline bool ShowsComposition(const TextParagraph& paragraph, const IMEComposition* composition) {
  return IMEPosition::IsActive(composition) && composition->GetStart() >= paragraph.GetStart() &&
         composition->GetStart() - paragraph.GetStart() < paragraph.GetStoredLength();
}

class ParagraphFormatter {
 public:
  // Lines go into view's store from line index cursor on.
  ParagraphFormatter(TextView* view, UPInt cursor);
  ~ParagraphFormatter();

  // Formats paragraph at the current y and inserts its lines at the cursor.
  void FormatParagraph(const TextParagraph& paragraph);

  UPInt GetCursor() const { return mCursor; }
  void SetCursor(UPInt cursor) { mCursor = cursor; }
  SInt32 GetY() const { return mY; }
  void SetY(SInt32 y) { mY = y; }
  // Of the last paragraph formatted: its widest line extent (x + width)
  // and its bottom measured from its start y.
  SInt32 GetParagraphWidth() const { return mParaWidth; }
  SInt32 GetParagraphHeight() const { return mParaHeight; }
  bool NeedsRealign() const { return mRealign; }

 private:
  struct ScratchRecord {
    UInt16 Flag;        // LineGlyph change flag it belongs to
    FontHandle* pFont;  // not counted; the font cache holds it
    TextImageDesc* pImage;  // not counted; its format or the table holds it
    UInt32 Color;
  };
  // The restorable state of the line being built.
  struct LineState {
    UPInt Offset = 0;          // next character of the paragraph
    UPInt CompIndex = 0;       // composition characters laid out so far
    UInt32 GlyphCount = 0;
    UInt32 RecordCount = 0;
    FontHandle* pLastFont = nullptr;  // not counted
    UInt32 LastColor = 0;
    Char32 PrevChar = 0;
    float OpenAdvance = 0;     // the last glyph's advance, still open
    SInt32 PlainAdvance = 0;   // its rounded plain advance
    SInt32 Pen = 0;            // start of the last glyph
    SInt32 VisibleWidth = 0;   // end of the last glyph that is not a space
    UInt32 CharCount = 0;
    float Ascent = 0, Descent = 0, Leading = 0;
    SInt32 FirstIndent = 0, LeftOffset = 0, RightMargin = 0;
    UInt32 WordSpaces = 0, TrailingSpaces = 0;
    UInt32 TabIndex = 0;
    bool Kerning = false;
    bool EndsParagraph = false;
    bool PrevWasImage = false;
  };
  // Per-pass map from a format to its font: open hashing on the pointer
  // masked by the capacity (a power of two, at least 8), collisions chained
  // through Next (-2 a free slot, -1 the end of a chain). Doubles when
  // count x 5 exceeds capacity x 4. Holds one reference per font.
  class FontCacheMap {
   public:
    FontCacheMap() {}
    ~FontCacheMap();
    FontCacheMap(const FontCacheMap&) = delete;
    FontCacheMap& operator=(const FontCacheMap&) = delete;
    FontHandle* Find(const CharFormat* format) const;
    // Takes over font's reference; false when out of memory.
    bool Insert(const CharFormat* format, FontHandle* font);

   private:
    struct Slot {
      const CharFormat* pFormat;
      FontHandle* pFont;
      SInt32 Next;
    };
    UPInt Home(const CharFormat* format) const { return UPInt(format) & (mSlots.GetSize() - 1); }
    bool Rehash(UPInt capacity);
    void InsertNew(const CharFormat* format, FontHandle* font);

    ArrayLH<Slot> mSlots;
    UPInt mCount = 0;
  };

  void BeginParagraph(const TextParagraph& paragraph);
  // Whether a break moved the position back (the step adds no glyph).
  // font and sizePx are the current character's.
  bool CheckLineBreak(bool isSpace, SInt32 visibleAdvance, SInt32 glyphPen, FontHandle* font, float sizePx);
  // The listener's choice of break point; whether the position moved back.
  bool CustomLineFormat(SInt32 glyphPen, FontHandle* font, float sizePx);
  void AppendHyphen(SInt32 glyphPen, FontHandle* font, float sizePx);
  // Lays out an inline image covering count characters; false when a
  // break moved the position back.
  bool AddImage(TextImageDesc* image, UInt32 count, const CharFormat* format);
  void FinishLine();
  void StoreLine(SInt32 x, UInt8 align, SInt32 width, SInt32 height, SInt32 leading, SInt32 ascent);
  void ResetLine();
  // Writes a new glyph entry with its font and colour records.
  LineGlyph* AddGlyph(UInt16 glyph, float sizePx, FontHandle* font, UInt32 color);
  FontHandle* ResolveFont(const CharFormat* format, bool isTerminator);
  // The format of composition character index: base with the
  // composition's style for it laid over, interned for the pass.
  const CharFormat* CompositionFormat(UPInt index, const CharFormat* base);
  void ReportMissingGlyph(const CharFormat* format, FontFace* face, Char32 ch);
  // FontResolver style flags for format in this view.
  UInt32 SearchFlags(const CharFormat* format) const;
  bool EnsureCapacity(UPInt glyphs);

  TextView* mpView;
  const TextParagraph* mpParagraph = nullptr;
  const ParaFormat* mpPara = nullptr;
  ArrayLH<LineGlyph> mGlyphs;
  ArrayLH<ScratchRecord> mRecords;
  FontCacheMap mFontCache;
  const CharFormat* mpLastFormat = nullptr;
  FontHandle* mpLastRequestFont = nullptr;  // not counted
  LineState mState;
  LineState mWordStart;
  bool mHasWordStart = false;
  // Line-format callback: the line start and the half-line point, the
  // forced break at a chosen character count, the paragraph's text.
  LineState mLineStart;
  LineState mHalfLine;
  bool mHasLineStart = false;
  bool mHasHalfLine = false;
  bool mCallbackActive = false;
  bool mForcedBreak = false;  // a break is due at mChosenCount characters
  bool mWantHyphen = false;
  UInt32 mChosenCount = 0;
  ArrayLH<Char32> mText;
  ArrayLH<float> mWidths;
  // The composition shown in the paragraph being formatted (null when it
  // is elsewhere): inserted before the character at mCompOffset.
  const IMEComposition* mpComposition = nullptr;
  UPInt mCompOffset = 0;
  UPInt mCompLength = 0;
  ArrayLH<CharFormat*> mCompFormats;  // counted, or null; per composition index
  UPInt mCursor;
  // Display positions: the document's with the composition inserted.
  UPInt mParaDisplayStart = 0;
  UPInt mLineFirstChar = 0;
  SInt32 mY = 0;
  SInt32 mParaStartY = 0;
  SInt32 mParaWidth = 0;
  SInt32 mParaHeight = 0;
  float mAvailableWidth = 0;
  const UInt32* mpTabStops = nullptr;
  UInt32 mTabStopCount = 0;
  bool mRealign = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_PARAGRAPHFORMATTER_H
