/*
 * Breaks one paragraph at a time into lines and puts them in the view's line store.
 * FormatParagraph sets up through BeginParagraph, then reads characters from the document and the
 * shown composition into scratch glyphs and records. A glyph's advance stays open until the next
 * one arrives or the line ends. When a character does not fit, CheckLineBreak can go back to a
 * saved LineState, which holds the read position along with the line's totals; FinishLine then
 * stores the shorter line and the loop reads the rest again.
 */
#include "text/ParagraphFormatter.h"

#include <math.h>

#include "kernel/MessageLog.h"
#include "kernel/StringBuffer.h"
#include "text/FontHandle.h"
#include "text/FontLookup.h"
#include "text/FontResolver.h"
#include "text/ImageSubstitutionTable.h"

namespace Ambrel {
namespace Vyx {

namespace {

// These characters get no visible advance in FormatParagraph, so they can hang past the right edge
// without causing a break. 0xA0 is left out: it takes room like a letter.
bool IsBreakSpace(Char32 c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == ' ' || c == 0x3000; }

// Break rules of the formatter: classes and Korean words.
constexpr UInt32 kFormatterBreakRules = 7;
// In twips: the first line starts at 700 - 300 = 400, and the bullet's advance of 300 brings its
// text to 700, level with the lines below.
constexpr UInt32 kBulletAdvance = 300;
constexpr UInt32 kBulletOffset = 700;

}  // namespace

ParagraphFormatter::ParagraphFormatter(TextView* view, UPInt cursor) : mpView(view), mCursor(cursor) {}

ParagraphFormatter::~ParagraphFormatter() {
  for (CharFormat* format : mCompFormats)
    if (format) format->Release();
}

// Font cache map

ParagraphFormatter::FontCacheMap::~FontCacheMap() {
  // Next is -2 in a free slot, -1 at the end of a chain, else the index of the chain's next slot.
  // Each used slot owns one font reference.
  for (Slot& slot : mSlots)
    if (slot.Next != -2) slot.pFont->Release();
}

FontHandle* ParagraphFormatter::FontCacheMap::Find(const CharFormat* format) const {
  if (mSlots.GetSize() == 0) return nullptr;
  const Slot* slot = &mSlots[Home(format)];
  if (slot->Next == -2) return nullptr;
  for (;;) {
    if (slot->pFormat == format) return slot->pFont;
    if (slot->Next < 0) return nullptr;
    slot = &mSlots[UPInt(slot->Next)];
  }
}

// Needs a format not yet in the map and a free slot, or the search below would not end. The wrap
// by mask needs a power of two: from home 6 of 8 slots it tries 7, then 0. If the home slot holds
// a member of another chain, the chains merge and Find still reaches both.
void ParagraphFormatter::FontCacheMap::InsertNew(const CharFormat* format, FontHandle* font) {
  const UPInt home = Home(format);
  Slot& at = mSlots[home];
  if (at.Next == -2) {
    at = Slot{format, font, -1};
  } else {
    // A free slot joins the chain right after its head.
    UPInt free = home;
    while (mSlots[free].Next != -2) free = (free + 1) & (mSlots.GetSize() - 1);
    mSlots[free] = Slot{format, font, at.Next};
    at.Next = SInt32(free);
  }
  ++mCount;
}

// The used slots are copied out first, since their chain indices hold only for the old table. Font
// references move along uncounted.
bool ParagraphFormatter::FontCacheMap::Rehash(UPInt capacity) {
  ArrayLH<Slot> old;
  for (const Slot& slot : mSlots)
    if (slot.Next != -2 && !old.PushBack(slot)) return false;
  if (!mSlots.Resize(capacity)) return false;
  for (Slot& slot : mSlots) slot = Slot{nullptr, nullptr, -2};
  mCount = 0;
  for (const Slot& slot : old) InsertNew(slot.pFormat, slot.pFont);
  return true;
}

// Takes over the caller's font reference on success; on false the caller still owns it. The table
// stays at most four fifths full: 8 slots take six entries (6 * 5 = 30, not above 32), the seventh
// gives 35 and doubles it.
bool ParagraphFormatter::FontCacheMap::Insert(const CharFormat* format, FontHandle* font) {
  UPInt capacity = mSlots.GetSize();
  if (capacity == 0 || (mCount + 1) * 5 > capacity * 4) {
    if (!Rehash(capacity ? capacity * 2 : 8)) return false;
  }
  InsertNew(format, font);
  return true;
}

// Two records per glyph, since AddGlyph can write both a font and a colour record. AddGlyph and
// AddImage do not check for room, so this must have succeeded first.
bool ParagraphFormatter::EnsureCapacity(UPInt glyphs) {
  if (mGlyphs.GetSize() < glyphs && !mGlyphs.Resize(glyphs)) return false;
  if (mRecords.GetSize() < glyphs * 2 && !mRecords.Resize(glyphs * 2)) return false;
  return true;
}

// Tries the last font, the cache, the format's own handle, the resolver by name, then its default
// font. The cache owns the returned font, so callers do not release it; null makes FormatParagraph
// pass over the character.
FontHandle* ParagraphFormatter::ResolveFont(const CharFormat* format, bool isTerminator) {
  // Runs of one format skip the name comparison.
  if (mpLastRequestFont && mpLastFormat == format) return mpLastRequestFont;
  if (mpLastRequestFont && mpLastFormat && CharFormat::IsSameFont(*mpLastFormat, *format)) return mpLastRequestFont;
  if (FontHandle* cached = mFontCache.Find(format)) {
    mpLastFormat = format;
    mpLastRequestFont = cached;
    return cached;
  }
  FontHandle* font = nullptr;
  FontResolver* resolver = mpView->GetFontResolver();
  if (format->GetFontHandle()) {
    font = format->GetFontHandle();
    font->AddRef();
  } else if (resolver && format->IsPresent(CharFormat::kPresent_FontName)) {
    const UInt32 flags = SearchFlags(format);
    const bool isList = !format->IsPresent(CharFormat::kPresent_SingleFontName);
    const char* name = format->GetFontName().ToCStr();
    font = resolver->FindFont(name, flags, isList, nullptr);
    // The search is repeated with a log only when a warning will be written. A missing font for
    // the terminator is not reported.
    if (!font && !isTerminator && mpView->GetLog() && !(mpView->GetStatus() & TextView::kStatus_Reported)) {
      StringBuffer searchLog;
      FontSearchLog log(&searchLog);
      FontHandle* again = resolver->FindFont(name, flags, isList, &log);
      if (again) again->Release();
      String field;
      if (mpView->GetListener()) mpView->GetListener()->GetName(&field);
      LogMessageTo(mpView->GetLog(), kMsg_Warning, "Missing font \"%s\" in \"%s\". Search log:\n%s", name,
                   field.ToCStr(), searchLog.ToCStr());
      mpView->SetReported();
    }
  }
  if (!font && resolver) font = resolver->GetDefaultFont();
  if (!font) return nullptr;
  if (!mFontCache.Insert(format, font)) {
    font->Release();
    return nullptr;
  }
  mpLastFormat = format;
  mpLastRequestFont = font;
  return font;
}

// Shares kStatus_Reported with the warning in ResolveFont, so whichever comes first silences the
// other while the bit is set.
void ParagraphFormatter::ReportMissingGlyph(const CharFormat* format, FontFace* face, Char32 ch) {
  if (!mpView->GetLog() || (mpView->GetStatus() & TextView::kStatus_Reported)) return;
  String field, ranges;
  if (mpView->GetListener()) mpView->GetListener()->GetName(&field);
  face->GetCharRanges(&ranges);
  StringBuffer searchLog;
  if (FontResolver* resolver = mpView->GetFontResolver()) {
    FontSearchLog log(&searchLog);
    FontHandle* again = resolver->FindFont(format->GetFontName().ToCStr(), SearchFlags(format),
                                           !format->IsPresent(CharFormat::kPresent_SingleFontName), &log);
    if (again) again->Release();
  }
  LogMessageTo(mpView->GetLog(), kMsg_Warning,
               "Missing \"%s\" glyph '%c' (0x%x) in \"%s\".\nFont has %u glyphs, ranges %s.\nSearch log: \n%s",
               format->GetFontName().ToCStr(), char(ch), unsigned(ch), field.ToCStr(), unsigned(face->GetGlyphCount()),
               ranges.ToCStr(), searchLog.ToCStr());
  mpView->SetReported();
}

// Merges the composition's style over base once per character and keeps the result for when a line
// break makes the loop read the character again. If a step fails, base is returned and the
// character still shows.
const CharFormat* ParagraphFormatter::CompositionFormat(UPInt index, const CharFormat* base) {
  const CharFormat* style = mpComposition->GetStyle(index);
  if (!style) return base;
  if (mCompFormats.GetSize() <= index) {
    const UPInt old = mCompFormats.GetSize();
    if (!mCompFormats.Resize(mCompLength)) return base;
    for (UPInt i = old; i < mCompLength; ++i) mCompFormats[i] = nullptr;
  }
  if (!mCompFormats[index]) {
    CharFormat merged(mpView->GetDocument()->GetFormatPool()->GetHeap());
    merged.Merge(*base, *style);
    mCompFormats[index] = mpView->GetDocument()->GetFormatPool()->InternCharFormat(merged);
    if (!mCompFormats[index]) return base;
  }
  return mCompFormats[index];
}

UInt32 ParagraphFormatter::SearchFlags(const CharFormat* format) const {
  UInt32 flags = 0;
  if (format->IsItalic()) flags |= FF_Italic;
  if (format->IsBold()) flags |= FF_Bold;
  if (mpView->HasOption(TextView::kOpt_DeviceFonts)) flags |= FF_DeviceFont;
  return flags;
}

// Writes a record only where the font or colour differs from the glyph before, so a run of one
// font and colour carries records on its first glyph alone. A line starts with no font and colour
// 0; a first glyph of colour 0 therefore gets a font record but no colour record.
LineGlyph* ParagraphFormatter::AddGlyph(UInt16 glyph, float sizePx, FontHandle* font, UInt32 color) {
  LineState& s = mState;
  LineGlyph* g = &mGlyphs[s.GlyphCount];
  *g = LineGlyph{glyph, 0, 0, 0};
  g->SetFontSize(sizePx);
  if (font && font != s.pLastFont) {
    g->Flags |= LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord;
    mRecords[s.RecordCount++] = ScratchRecord{LineGlyph::kFlag_FontRecord, font, nullptr, 0};
    s.pLastFont = font;
  }
  if (color != s.LastColor) {
    g->Flags |= LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ColorRecord;
    mRecords[s.RecordCount++] = ScratchRecord{LineGlyph::kFlag_ColorRecord, nullptr, nullptr, color};
    s.LastColor = color;
  }
  ++s.GlyphCount;
  return g;
}

void ParagraphFormatter::BeginParagraph(const TextParagraph& paragraph) {
  mpParagraph = &paragraph;
  TextDocument* doc = mpView->GetDocument();
  mpPara = paragraph.GetParaFormat() ? paragraph.GetParaFormat() : doc->GetDefaultParaFormat();
  mState = LineState();
  mHasWordStart = mHasLineStart = mHasHalfLine = false;
  mForcedBreak = mWantHyphen = false;
  mChosenCount = 0;
  const IMEComposition* composition = mpView->GetComposition();
  mpComposition = nullptr;
  mCompOffset = mCompLength = 0;
  if (ShowsComposition(paragraph, composition)) {
    mpComposition = composition;
    mCompOffset = composition->GetStart() - paragraph.GetStart();
    mCompLength = composition->GetLength();
  }
  TextViewListener* listener = mpView->GetListener();
  mCallbackActive = listener && (listener->GetListenerFlags() & TextViewListener::kWants_LineFormat);
  if (mCallbackActive) {
    const UPInt length = paragraph.GetLength();
    // The listener sees the text as displayed: 5 characters with a composition of 2 at offset 3
    // become characters 0 to 2, the composition, characters 3 and 4, and a closing 0, 8 in all. If
    // the buffer cannot grow, the listener is not asked.
    mCallbackActive = mText.Resize(length + mCompLength + 1);
    if (mCallbackActive) {
      UPInt at = 0;
      for (UPInt i = 0; i <= length; ++i) {
        if (mpComposition && i == mCompOffset)
          for (UPInt c = 0; c < mCompLength; ++c) mText[at++] = mpComposition->GetText()[c];
        if (i < length) mText[at++] = paragraph.GetText()[i];
      }
      mText[at] = 0;
    }
  }
  mParaDisplayStart = IMEPosition::ToDisplayPosAfter(composition, paragraph.GetStart());
  mLineFirstChar = mParaDisplayStart;
  mParaStartY = mY;
  mParaWidth = 0;
  mParaHeight = 0;
  mAvailableWidth = mpView->GetInnerWidth();
  // The negated test also catches a NaN width, which fails the comparison and ends at the lower
  // limit.
  if (!(mAvailableWidth > -float(kMaxLayoutTwips))) mAvailableWidth = -float(kMaxLayoutTwips);
  if (mAvailableWidth > float(kMaxLayoutTwips)) mAvailableWidth = float(kMaxLayoutTwips);
  mTabStopCount = 0;
  mpTabStops = mpPara ? mpPara->GetTabStops(&mTabStopCount) : nullptr;
  if (!mpTabStops) mTabStopCount = 0;
}

// Each round handles the document character at Offset or the composition's at CompIndex. When a
// break sets the state back, the round is left by continue and reading goes on from the restored
// position.
void ParagraphFormatter::FormatParagraph(const TextParagraph& paragraph) {
  BeginParagraph(paragraph);
  TextDocument* doc = mpView->GetDocument();
  const UPInt stored = paragraph.GetStoredLength();
  const bool bullet = mpPara && mpPara->IsBullet();
  // One glyph for each stored and composition character, and two more, enough for a bullet and a
  // hyphen.
  if (!EnsureCapacity(stored + mCompLength + 2)) return;
  LineState& s = mState;
  const bool wordWrap = mpView->HasOption(TextView::kOpt_WordWrap);
  const bool password = mpView->HasOption(TextView::kOpt_Password);
  const Char32 lineEnd = doc->GetSeparator();

  // Prelude: indents and margins in pixels.
  if (mpPara) {
    s.FirstIndent = bullet ? -SInt32(kBulletAdvance) : SInt32(mpPara->GetIndent()) * 20;
    s.LeftOffset = (bullet ? SInt32(kBulletOffset) : 0) +
                   (SInt32(mpPara->GetBlockIndent()) + SInt32(mpPara->GetLeftMargin())) * 20;
    s.RightMargin = SInt32(mpPara->GetRightMargin()) * 20;
  }
  if (bullet) {
    const CharFormat* format = paragraph.GetCharFormatAt(0);
    if (!format) format = doc->GetDefaultCharFormat();
    FontHandle* font = ResolveFont(format, false);
    if (font) {
      float sizePx = format->GetSize() * 0.05f;
      if (font->GetScale() != 1.0f) sizePx *= font->GetScale();
      const SInt32 glyph = font->GetFace()->GetGlyphIndex(0x2022);
      s.LastColor = ~format->GetColor();  // the bullet always carries a colour record
      // The bullet has two thirds of the text's size, 8 for 12. Its character count stays 0, by
      // which CustomLineFormat leaves it out of the widths.
      AddGlyph(glyph < 0 ? UInt16(kNoGlyph) : UInt16(glyph), sizePx * 2.0f / 3.0f, font, format->GetColor());
      s.OpenAdvance = float(kBulletAdvance);
      s.PlainAdvance = SInt32(kBulletAdvance);
      s.Pen = 0;
    }
  }

  while (s.Offset < stored) {
    const UPInt offset = s.Offset;
    const CharFormat* format = paragraph.GetCharFormatAt(offset);
    if (!format) format = doc->GetDefaultCharFormat();
    // Composition characters come before the document's character at their
    // offset; they are never masked and never end the paragraph.
    const bool fromComposition = mpComposition && offset == mCompOffset && s.CompIndex < mCompLength;
    Char32 ch;
    if (fromComposition) {
      ch = mpComposition->GetText()[s.CompIndex];
      format = CompositionFormat(s.CompIndex, format);
    } else {
      ch = paragraph.GetText()[offset];
      if (password && ch != 0) ch = '*';
    }
    if (!mForcedBreak) {
      if (wordWrap && !s.PrevWasImage && CanBreakBetween(kFormatterBreakRules, s.PrevChar, ch)) {
        mWordStart = s;
        mHasWordStart = true;
      }
      if (mCallbackActive) {
        if (s.Pen == 0 && !mHasLineStart) {
          mLineStart = s;
          mHasLineStart = true;
        }
        if (float(s.Pen) > mAvailableWidth * 0.5f && !mHasHalfLine) {
          mHalfLine = s;
          mHasHalfLine = true;
        }
      }
    }
    TextImageDesc* image = nullptr;
    UPInt consumed = 1;
    if (!fromComposition) {
      if (ImageSubstitutionTable* table = mpView->GetImageSubstitutions()) {
        // A pattern never spans the composition still to come.
        const bool compositionAhead = mpComposition && s.CompIndex < mCompLength && offset < mCompOffset;
        // With the composition at offset 6 and this character at 4, only 2 characters may match.
        const UPInt available = compositionAhead ? mCompOffset - offset : paragraph.GetLength() - offset;
        image = table->Find(paragraph.GetText() + offset, available, &consumed);
      }
      if (!image) {
        consumed = 1;
        if (ch != 0 && format->GetImage()) image = format->GetImage();
      }
    }
    if (image) {
      if (!AddImage(image, UInt32(consumed), format)) continue;
      s.Offset = offset + consumed;
      continue;
    }
    const bool isSpace = IsBreakSpace(ch);
    FontHandle* font = ResolveFont(format, ch == 0);
    // Without a font there is no glyph, but the read position must still move or the loop would
    // not end.
    if (!font) {
      if (fromComposition) {
        ++s.CompIndex;
      } else {
        ++s.Offset;
      }
      continue;
    }
    FontFace* face = font->GetFace();
    float sizePx = format->GetSize() * 0.05f;
    if (font->GetScale() != 1.0f) sizePx *= font->GetScale();
    const float scale = sizePx * 20.0f / float(kGlyphUnitsPerEm);
    const bool isEnd = !fromComposition && (ch == lineEnd || ch == 0);
    SInt32 glyph = -1;
    float advance = 0;
    if (isEnd) {
      // The paragraph's end stores half a space as its advance, while plainAdvance below is 0, so
      // it adds nothing to the line's measured width.
      glyph = face->GetGlyphIndex(' ');
      if (glyph >= 0) advance = face->GetAdvance(UInt32(glyph)) * scale * 0.5f;
    } else if (ch != 9) {
      glyph = face->GetGlyphIndex(UInt16(ch));
      if (glyph < 0 && ch == 0xA0) glyph = face->GetGlyphIndex(' ');
      // A character the face lacks takes no room on the line.
      if (glyph < 0)
        ReportMissingGlyph(format, face, ch);
      else
        advance = face->GetAdvance(UInt32(glyph)) * scale;
    }
    SInt32 prevRounded = 0;
    if (s.GlyphCount > 0) {
      // The last glyph's advance is settled only now, because kerning depends on this character:
      // an open advance of 100 with an adjustment of -8 leaves 92. Pen is the start of the last
      // glyph, hence the addition below.
      float open = s.OpenAdvance;
      if (s.Kerning && s.pLastFont && s.PrevChar)
        open += s.pLastFont->GetFace()->GetKerningAdjustment(UInt16(s.PrevChar), UInt16(ch)) * scale;
      prevRounded = RoundNearest(open);
    }
    const SInt32 plain = RoundNearest(advance);
    const SInt32 visibleAdvance = isSpace ? 0 : plain;
    SInt32 glyphPen = AddLayoutTwips(s.Pen, prevRounded);
    if (CheckLineBreak(isSpace, visibleAdvance, glyphPen, font, sizePx)) continue;
    // The line may just have been stored with a break before this character, which then starts the
    // new line; the old line's rounded advance must not be used.
    if (s.GlyphCount == 0) {
      glyphPen = s.Pen;
      prevRounded = 0;
    } else {
      mGlyphs[s.GlyphCount - 1].SetAdvance(prevRounded);
    }
    LineGlyph* g = AddGlyph(glyph < 0 ? UInt16(kNoGlyph) : UInt16(glyph), sizePx, font, format->GetColor());
    if (fromComposition) g->Flags |= LineGlyph::kFlag_Composition;
    UInt32 count = 1;
    SInt32 plainAdvance = plain;
    if (isEnd) {
      count = ch == 0 ? 0 : 1;
      g->Flags |= LineGlyph::kFlag_ParagraphEnd | LineGlyph::kFlag_Invisible;
      plainAdvance = 0;
      s.EndsParagraph = true;
    } else {
      // Both kinds count as word spaces for justification, but only a break space can be trailing;
      // 0xA0 extends the visible width.
      if (isSpace || ch == 0xA0) {
        g->Flags |= LineGlyph::kFlag_WordSpace;
        Render::RectF bounds;
        if (glyph < 0 || !face->GetGlyphBounds(UInt32(glyph), &bounds) || bounds.IsEmpty())
          g->Flags |= LineGlyph::kFlag_Invisible;
        ++s.WordSpaces;
        if (isSpace) {
          ++s.TrailingSpaces;
        } else {
          s.TrailingSpaces = 0;
          s.VisibleWidth = AddLayoutTwips(glyphPen, visibleAdvance);
        }
      } else {
        s.TrailingSpaces = 0;
        s.VisibleWidth = AddLayoutTwips(glyphPen, visibleAdvance);
      }
      if (format->IsUnderline()) g->Flags |= LineGlyph::kFlag_Underline;
      if (format->HasLink()) g->Flags |= LineGlyph::kFlag_Url;
    }
    // The end's font counts only at offset 0: an empty paragraph still gets a line of text height,
    // and a larger end does not make other lines taller.
    if (!isEnd || offset == 0) {
      s.Ascent = fmaxf(s.Ascent, scale * (face->Ascent != 0 ? face->Ascent : 960.0f));
      s.Descent = fmaxf(s.Descent, scale * (face->Descent != 0 ? face->Descent : 64.0f));
      s.Leading = fmaxf(s.Leading, scale * face->Leading);
    }
    s.Kerning = format->IsKerning();
    s.PrevWasImage = false;
    if (ch == 9) {
      // Each tab takes the line's next stop, even one already passed, which gives 0. A stop at 100
      // pixels is 2000 twips: from pen 1500 the advance is 500.
      if (s.TabIndex < mTabStopCount) {
        const SInt32 stop = SInt32(mpTabStops[s.TabIndex++]) * 20;
        advance = stop > glyphPen ? float(stop - glyphPen) : 0.0f;
      } else {
        // With no stop left, tabs go to multiples of an interval. Size 12 gives floor(32 / 8) * 8
        // = 32 pixels, 640 twips; from pen 700 the next multiple is 1280, an advance of 580. A pen
        // on a multiple moves a full interval.
        const SInt32 interval = SInt32(floorf((2.0f * sizePx + 8.0f) / 8.0f)) * 8 * 20;
        if (interval > 0) advance = float(interval * ((glyphPen + interval) / interval) - glyphPen);
      }
      plainAdvance = RoundNearest(advance);
    }
    g->SetCharCount(count);
    s.CharCount += count;
    s.PrevChar = ch;
    s.Pen = glyphPen;
    s.OpenAdvance = advance;
    // Cut to whole pixels, 50 twips to 40. It goes into the open advance only, so FinishLine does
    // not count it after a last glyph.
    if (format->GetLetterSpacing() != 0) s.OpenAdvance += float(SInt32(format->GetLetterSpacing() / 20) * 20);
    s.PlainAdvance = plainAdvance;
    if (fromComposition) {
      ++s.CompIndex;
    } else {
      s.Offset = offset + 1;
    }
  }
  FinishLine();
}

// Returns true if the state was set back and the caller must read again. False means that nothing
// was broken, or that the line was stored and this character starts the next; GlyphCount is then
// 0.
bool ParagraphFormatter::CheckLineBreak(bool isSpace, SInt32 visibleAdvance, SInt32 glyphPen, FontHandle* font,
                                        float sizePx) {
  LineState& s = mState;
  if (mForcedBreak) {
    if (s.CharCount != mChosenCount) return false;
  } else {
    // A line takes at least one character, so a view narrower than a glyph cannot stall the loop.
    if (!mpView->HasOption(TextView::kOpt_WordWrap) || isSpace || s.CharCount == 0) return false;
    if (float(visibleAdvance) + float(glyphPen) + float(s.FirstIndent) + float(s.LeftOffset) <=
        mAvailableWidth - float(s.RightMargin))
      return false;
  }
  if (CustomLineFormat(glyphPen, font, sizePx)) return true;
  bool moved = false;
  // A word that itself starts the line has CharCount 0 here; being too long, it is cut before the
  // current character instead.
  if (mHasWordStart && mWordStart.CharCount > 0) {
    s = mWordStart;
    moved = true;
  }
  mHasWordStart = false;
  if (s.GlyphCount > 0) mGlyphs[s.GlyphCount - 1].Flags |= LineGlyph::kFlag_LastOfBrokenLine;
  FinishLine();
  ResetLine();
  mLineFirstChar = mParaDisplayStart + s.Offset + s.CompIndex;
  return moved;
}

// Asks the listener where to break. If it picks another place, the state returns to a point before
// it and the loop reads on until CharCount equals mChosenCount. The next call finds mForcedBreak
// set and returns false, so CheckLineBreak ends the line there.
bool ParagraphFormatter::CustomLineFormat(SInt32 glyphPen, FontHandle* font, float sizePx) {
  LineState& s = mState;
  if (mForcedBreak) {
    // The chosen break has come: it is made here, with the hyphen asked for.
    mHasWordStart = false;
    mForcedBreak = false;
  } else if (mCallbackActive) {
    // Entries before the first character (a bullet) are left out of the widths.
    UInt32 first = 0;
    SInt32 lead = 0;
    while (first < s.GlyphCount && mGlyphs[first].GetCharCount() == 0) lead += mGlyphs[first++].GetAdvance();
    if (!mWidths.Resize(s.CharCount + 1)) return false;
    const UPInt lineStart = mLineFirstChar - mParaDisplayStart;
    mWidths[0] = 0;
    UInt32 at = 0;
    SInt32 x = 0;
    // mWidths[n] is the width of the line's first n characters: a letter of 100 and an image of
    // 340 covering 3 characters give 0, 100, 0, 0, 440. The last glyph's advance is still open, so
    // OpenAdvance is used.
    for (UInt32 g = first; g < s.GlyphCount; ++g) {
      const UInt32 count = mGlyphs[g].GetCharCount();
      x += g + 1 == s.GlyphCount ? RoundNearest(s.OpenAdvance) : mGlyphs[g].GetAdvance();
      for (UInt32 c = 1; c <= count && at + c <= s.CharCount; ++c) {
        mWidths[at + c] = c == count ? float(x - lead) : 0.0f;
        // The characters of an image show the listener as no-break spaces.
        const UPInt textIndex = lineStart + at + c - 1;
        if (count >= 2 && textIndex + 1 < mText.GetSize()) mText[textIndex] = 0xA0;
      }
      at += count;
    }
    for (; at < s.CharCount; ++at) mWidths[at + 1] = float(x - lead);
    FontFace* face = font->GetFace();
    const SInt32 hyphen = face->GetGlyphIndex('-');
    static const UInt8 kRequestAlign[4] = {0, 1, 3, 2};
    const UInt8 paraAlign = mpPara ? mpPara->GetAlign() : UInt8(ParaFormat::kAlign_Left);
    LineFormatRequest request;
    request.Text = mText.GetDataPtr();
    request.TextLength = mText.GetSize() - 1;
    request.Widths = mWidths.GetDataPtr();
    request.LineStart = lineStart;
    request.LineLength = s.CharCount;
    request.VisibleWidth = mAvailableWidth - float(lead);
    request.LineWidth = float(glyphPen - lead);
    // Pen is where the last glyph before the word starts, so that glyph's advance is added to
    // reach the break.
    request.WrapWidth = float((mHasWordStart ? mWordStart.Pen + RoundNearest(mWordStart.OpenAdvance) : glyphPen) - lead);
    request.HyphenWidth = hyphen < 0 ? 0.0f : face->GetAdvance(UInt32(hyphen));
    request.Alignment = kRequestAlign[paraAlign & 3];
    const UInt32 proposed = mHasWordStart ? mWordStart.CharCount : s.CharCount;
    request.ProposedBreak = proposed;
    request.UseHyphen = false;
    if (mpView->GetListener()->OnLineFormat(mpView, &request)) {
      mWantHyphen = request.UseHyphen;
      // A choice of 0 becomes 1, so the line keeps at least one character.
      UInt32 chosen = request.ProposedBreak == 0 ? 1 : UInt32(request.ProposedBreak < s.CharCount ? request.ProposedBreak : s.CharCount);
      if (chosen != proposed) {
        // The nearest saved state before the choice is used. With 40 characters, a word start at
        // 36 and a half-line state at 21, a choice of 30 goes back to 21 and reads 9 characters
        // again.
        const LineState* back = nullptr;
        if (mHasWordStart && mWordStart.CharCount < chosen) {
          back = &mWordStart;
        } else if (mHasHalfLine && mHalfLine.CharCount < chosen) {
          back = &mHalfLine;
        } else if (mHasLineStart && mLineStart.CharCount < chosen) {
          back = &mLineStart;
        }
        if (back) {
          s = *back;
          mChosenCount = chosen;
          mForcedBreak = true;
          mHasWordStart = mHasHalfLine = mHasLineStart = false;
          return true;
        }
      }
    }
  }
  mHasHalfLine = mHasLineStart = false;
  if (mWantHyphen) {
    AppendHyphen(glyphPen, font, sizePx);
    mWantHyphen = false;
  }
  return false;
}

bool ParagraphFormatter::AddImage(TextImageDesc* image, UInt32 count, const CharFormat* format) {
  LineState& s = mState;
  const SInt32 plain = RoundNearest(image->mWidth);
  const SInt32 prevRounded = s.GlyphCount > 0 ? RoundNearest(s.OpenAdvance) : 0;
  SInt32 glyphPen = AddLayoutTwips(s.Pen, prevRounded);
  FontHandle* font = s.pLastFont ? s.pLastFont : ResolveFont(format, false);
  const float sizePx = format->GetSize() * 0.05f;
  if (font && CheckLineBreak(false, plain, glyphPen, font, sizePx)) return false;
  if (s.GlyphCount == 0) {
    glyphPen = s.Pen;
  } else {
    mGlyphs[s.GlyphCount - 1].SetAdvance(prevRounded);
  }
  LineGlyph* g = &mGlyphs[s.GlyphCount++];
  *g = LineGlyph{UInt16(kNoGlyph), 0, 0, UInt16(LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ImageRecord)};
  mRecords[s.RecordCount++] = ScratchRecord{LineGlyph::kFlag_ImageRecord, nullptr, image, 0};
  if (count > LineGlyph::kMaxCharCount) count = LineGlyph::kMaxCharCount;
  g->SetCharCount(count);
  if (format->HasLink()) g->Flags |= LineGlyph::kFlag_Url;
  const float ty = image->mMatrix.Ty();
  // Ty is the image's top edge relative to the baseline: -200 with a height of 240 gives an ascent
  // of 200 and a descent of 40.
  s.Ascent = fmaxf(s.Ascent, -ty);
  s.Descent = fmaxf(s.Descent, ty + image->mHeight);
  s.Kerning = false;
  s.TrailingSpaces = 0;
  s.VisibleWidth = AddLayoutTwips(glyphPen, plain);
  s.CharCount += count;
  s.PrevChar = mpParagraph->GetText()[s.Offset + count - 1];
  s.PrevWasImage = true;
  s.Pen = glyphPen;
  // The 40 twips of space after the image are not in PlainAdvance, so FinishLine leaves them out
  // of the width once the line has a font.
  s.OpenAdvance = float(plain + 40);
  if (format->GetLetterSpacing() != 0) s.OpenAdvance += float(SInt32(format->GetLetterSpacing() / 20) * 20);
  s.PlainAdvance = plain;
  return true;
}

// The hyphen is no document character, so CharCount and the read position stay. It is dropped if
// the scratch array has no room.
void ParagraphFormatter::AppendHyphen(SInt32 glyphPen, FontHandle* font, float sizePx) {
  LineState& s = mState;
  if (s.GlyphCount + 1 >= mGlyphs.GetSize()) return;
  FontFace* face = font->GetFace();
  const float scale = sizePx * 20.0f / float(kGlyphUnitsPerEm);
  const SInt32 glyph = face->GetGlyphIndex('-');
  const SInt32 prevRounded = s.GlyphCount > 0 ? RoundNearest(s.OpenAdvance) : 0;
  if (s.GlyphCount > 0) mGlyphs[s.GlyphCount - 1].SetAdvance(prevRounded);
  float advance = face->GetAdvance(glyph < 0 ? kNoGlyph : UInt32(glyph)) * scale;
  Render::RectF bounds;
  if (glyph >= 0 && face->GetGlyphBounds(UInt32(glyph), &bounds)) {
    const float fromBounds = bounds.x2 * scale + 20.0f;
    if (fromBounds > advance) advance = fromBounds;
  }
  const SInt32 rounded = RoundNearest(advance);
  s.Pen = s.GlyphCount > 0 ? AddLayoutTwips(s.Pen, prevRounded) : glyphPen;
  AddGlyph(glyph < 0 ? UInt16(kNoGlyph) : UInt16(glyph), sizePx, font, s.LastColor);
  s.OpenAdvance = float(rounded);
  s.PlainAdvance = rounded;
  s.VisibleWidth = AddLayoutTwips(s.Pen, rounded);
}

// Offset, CompIndex and the margins are kept, since reading goes on from there. Clearing PrevChar
// keeps kerning from reaching across the break.
void ParagraphFormatter::ResetLine() {
  LineState& s = mState;
  s.GlyphCount = 0;
  s.RecordCount = 0;
  s.pLastFont = nullptr;
  s.LastColor = 0;
  s.PrevChar = 0;
  s.OpenAdvance = 0;
  s.PlainAdvance = 0;
  s.Pen = 0;
  s.VisibleWidth = 0;
  s.CharCount = 0;
  s.Ascent = s.Descent = s.Leading = 0;
  s.WordSpaces = s.TrailingSpaces = 0;
  s.TabIndex = 0;
  s.Kerning = false;
  s.EndsParagraph = false;
}

void ParagraphFormatter::FinishLine() {
  LineState& s = mState;
  if (s.GlyphCount > 0) {
    mGlyphs[s.GlyphCount - 1].SetAdvance(RoundNearest(s.OpenAdvance));
    s.Pen = AddLayoutTwips(s.Pen, s.pLastFont ? s.PlainAdvance : RoundNearest(s.OpenAdvance));
  }
  const UInt8 paraAlign = mpPara ? mpPara->GetAlign() : UInt8(ParaFormat::kAlign_Left);
  const bool rightOrCentre = paraAlign == ParaFormat::kAlign_Right || paraAlign == ParaFormat::kAlign_Center;
  // The margin is added to the width so that alignment leaves it free: with 4000 available,
  // right-aligned text of 1000 and a margin of 200 starts at 2800 and ends at 3800.
  if (rightOrCentre) {
    s.Pen += s.RightMargin;
    s.VisibleWidth += s.RightMargin;
  }
  const float leading =
      mpPara && mpPara->IsPresent(ParaFormat::kPresent_Leading) ? float(mpPara->GetLeading()) * 20.0f : s.Leading;
  const SInt32 height = RoundNearest(s.Ascent + s.Descent);
  const SInt32 leadingTwips = RoundNearest(leading);
  if (s.Pen < 0) s.Pen = 0;
  if (s.VisibleWidth < 0) s.VisibleWidth = 0;

  if (!s.EndsParagraph && mpView->HasOption(TextView::kOpt_WordWrap) && s.WordSpaces > s.TrailingSpaces &&
      paraAlign == ParaFormat::kAlign_Justify) {
    const SInt64 extra64 = SInt64(mAvailableWidth - 30.0f) - s.RightMargin - s.VisibleWidth - s.FirstIndent - s.LeftOffset;
    const SInt32 extra = SInt32(extra64 < kMaxLayoutTwips ? extra64 : kMaxLayoutTwips);
    if (extra >= 1) {
      // 100 twips over 3 inner spaces give 33 each; the remainder is dropped. Trailing spaces are
      // widened too, but lie beyond the visible text.
      const UInt32 per = UInt32(extra) / (s.WordSpaces - s.TrailingSpaces);
      for (UInt32 i = 0; i < s.GlyphCount; ++i)
        if (mGlyphs[i].Flags & LineGlyph::kFlag_WordSpace)
          mGlyphs[i].SetAdvance(mGlyphs[i].GetAdvance() + SInt32(per));
      s.Pen += extra;
    }
  }
  // A negative indent moves the first line left only as far as the
  // text's left edge.
  SInt32 x = s.FirstIndent + s.LeftOffset;
  if (x < 0) x = 0;
  UInt8 align = 0;
  SInt32 width = s.Pen;
  if (paraAlign == ParaFormat::kAlign_Center) {
    align = 2;
    // Trailing spaces do not shift centred text. With 4000 available, a left offset of 400 and
    // 1000 visible, x is 400 + 1800 - 500 = 1700.
    width = s.VisibleWidth;
    const SInt32 cx = s.LeftOffset + RoundNearest((mAvailableWidth - float(s.LeftOffset)) * 0.5f -
                                                  float(s.VisibleWidth / 2));
    x = cx > 0 ? cx : 0;
  } else if (paraAlign == ParaFormat::kAlign_Right) {
    align = 1;
    width = s.VisibleWidth;
    const SInt32 rx = RoundNearest(mAvailableWidth) - s.VisibleWidth;
    x = rx > 0 ? rx : 0;
  }
  if (rightOrCentre && (mpView->HasOption(TextView::kOpt_AutoSizeX) || mpView->GetTextAutoSize() != 0))
    mRealign = true;
  StoreLine(x, align, width, height, leadingTwips, SInt32(s.Ascent));
  const SInt32 extent = s.FirstIndent + s.LeftOffset + s.Pen;
  if (extent > mParaWidth) mParaWidth = extent;
  // Leading after the last line is left out: two lines of 240 with a leading of 40 make 520.
  mParaHeight = AddLayoutTwips(mY - mParaStartY, height);
  mY = AddLayoutTwips(mY, AddLayoutTwips(height, leadingTwips));
  s.FirstIndent = 0;
  s.GlyphCount = 0;
  s.RecordCount = 0;
  s.LastColor = 0;
  s.pLastFont = nullptr;
}

void ParagraphFormatter::StoreLine(SInt32 x, UInt8 align, SInt32 width, SInt32 height, SInt32 leading,
                                   SInt32 ascent) {
  const LineState& s = mState;
  TextLineStore& store = mpView->GetLineStore();
  const SInt32 firstChar = SInt32(mLineFirstChar);
  const bool longForm = !TextLine::FitsShortForm(mpView->GetTextAutoSize() != 0, s.GlyphCount, s.CharCount,
                                                 firstChar, width, height, leading);
  // If the line cannot be inserted, it is left out and mCursor stays, so the next line goes to the
  // same place.
  TextLine* line = store.InsertNewLine(UInt32(mCursor), s.GlyphCount, s.RecordCount, longForm);
  if (!line) return;
  ++mCursor;
  store.SetFlag(TextLineStore::kFlag_Changed, true);
  line->SetAlignment(align);
  line->SetFirstChar(firstChar);
  line->SetCharCount(s.CharCount);
  line->SetX(x);
  line->SetY(mY);
  line->SetWidth(width);
  line->SetHeight(height);
  line->SetParagraphId(UInt32(mpParagraph->GetId()));
  line->SetParagraphEditCounter(mpParagraph->GetEditCount());
  line->SetAscent(UInt32(ascent < 0 ? 0 : ascent > 0xFFFF ? 0xFFFF : ascent));
  line->SetLeading(leading);
  LineGlyph* glyphs = line->GetGlyphs();
  for (UInt32 i = 0; i < s.GlyphCount; ++i) glyphs[i] = mGlyphs[i];
  TextLineRecord* records = line->GetRecords();
  for (UInt32 i = 0; i < s.RecordCount; ++i) {
    const ScratchRecord& r = mRecords[i];
    // The stored line takes references of its own, because the font cache releases its fonts with
    // the formatter. Colour records own nothing.
    if (r.Flag == LineGlyph::kFlag_FontRecord) {
      records[i].Word = 0;
      records[i].pFont = r.pFont;
      r.pFont->AddRef();
    } else if (r.Flag == LineGlyph::kFlag_ImageRecord) {
      records[i].Word = 0;
      records[i].pImage = r.pImage;
      r.pImage->AddRef();
    } else {
      records[i].Word = 0;
      records[i].Color = r.Color;
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
