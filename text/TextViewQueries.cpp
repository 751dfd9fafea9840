// TextView - the operations of a field on its view: scrolling, line and
// character queries, hit tests, links, character boundaries, editing with
// the maximum length and the layout for the renderer. Every query formats
// first when something changed.
#include "text/TextView.h"

#include "text/FontHandle.h"
#include "text/HtmlParser.h"
#include "text/ParagraphFormatter.h"
#include "text/TextEditor.h"

#include <string.h>

namespace Ambrel {
namespace Vyx {

namespace {

// A point's coordinate in whole twips, truncated; points out of the layout
// range saturate and NaN gives 0.
SInt32 TruncateTwips(float v) {
  // The cast runs only for values strictly inside the limits, because converting a float that
  // SInt32 cannot hold is undefined. NaN fails v == v and goes to RoundNearest with the
  // out-of-range values. The cast drops the fraction toward zero: 19.9 gives 19 and -0.5 gives 0.
  return v == v && v < float(kMaxLayoutTwips) && v > -float(kMaxLayoutTwips) ? SInt32(v) : RoundNearest(v);
}

// Whether glyph holds the character k characters after the glyph's first:
// an entry holds the characters it covers, a paragraph end without
// characters (the text's end) the position at it.
bool HoldsChar(const LineGlyph& glyph, UPInt k) {
  // An entry covering two characters holds k = 0 and k = 1. An entry with no characters that does
  // not end a paragraph holds nothing, so walks pass over it.
  return k < glyph.GetCharCount() || (k == 0 && glyph.HasFlag(LineGlyph::kFlag_ParagraphEnd));
}

// The entry that holds character offset k of the line (k counted from the
// line's first character) and the pen at its start; walks by each entry's
// character count, never past the line's glyphs. -1 when no entry holds k.
SInt32 FindGlyphOfChar(const TextLine* line, UPInt k, SInt32* penOut) {
  const LineGlyph* glyphs = line->GetGlyphs();
  SInt32 pen = 0;
  for (UInt32 g = 0, n = line->GetGlyphCount(); g < n; ++g) {
    const UInt32 chars = glyphs[g].GetCharCount();
    if (HoldsChar(glyphs[g], k)) {
      *penOut = pen;
      return SInt32(g);
    }
    // HoldsChar failed, so k is at least chars and the unsigned subtraction cannot wrap. With
    // entries of 1, 2 and 1 characters, k = 2 becomes 1 here and the second entry then holds it.
    k -= chars;
    pen = AddLayoutTwips(pen, glyphs[g].GetAdvance());
  }
  return -1;
}

// The line at view-space y, or kNone; y is moved by the inner rectangle's
// offset and the scroll.
UInt32 FindLineAtViewY(const TextLineStore& lines, const Render::RectF& viewRect, float y) {
  // With the inner rectangle 40 below the view's top and the first visible line at 500, y = 100
  // becomes 60 in the rectangle and 560 in the text.
  const float yInner = y - (lines.GetInnerRect().y1 - viewRect.y1);
  return lines.FindLineAtY(AddLayoutTwips(TruncateTwips(yInner), lines.GetFirstVisibleY()));
}

// Hit tests measure x from 20 twips into the view, half the gutter.
constexpr float kHitLeftTwips = 20;

// The line of a hit test at a view-space point: kNone outside the inner
// rectangle (x counted from kHitLeftTwips), the last line for a point below
// the text.
UInt32 FindLineForHit(const TextLineStore& lines, const Render::RectF& viewRect, float x, float y) {
  const Render::RectF& inner = lines.GetInnerRect();
  // A point at x = 20 gives xHit = 0 and is the leftmost that can hit. Vertically the point is
  // measured from the inner rectangle's real top instead of a fixed distance.
  const float xHit = x - kHitLeftTwips, yInner = y - (inner.y1 - viewRect.y1);
  // Written so that NaN fails.
  if (!(xHit >= 0 && xHit <= inner.x2 - inner.x1 && yInner >= 0 && yInner <= inner.y2 - inner.y1)) return TextLineStore::kNone;
  const SInt32 yText = AddLayoutTwips(TruncateTwips(yInner), lines.GetFirstVisibleY());
  const UInt32 index = lines.FindLineAtY(yText);
  // With no lines the result is returned here, which keeps GetCount() - 1 below from wrapping.
  if (index != TextLineStore::kNone || lines.GetCount() == 0) return index;
  const UInt32 last = lines.GetCount() - 1;
  // The last line is the answer only when it starts at or above the point, so a point above the
  // text still gives kNone.
  return lines.GetLine(last)->GetY() <= yText ? last : TextLineStore::kNone;
}

}  // namespace

void TextView::SetEditor(TextEditor* editor) {
  // Setting the same editor again must stop here: the code below would detach the view from an
  // editor that stays in use.
  if (editor == mpEditor.Get()) return;
  // Both states are read before mpEditor changes, because IsEditable and GetComposition answer
  // from the current editor.
  const bool wasEditable = IsEditable();
  const bool wasComposing = IMEPosition::IsActive(GetComposition());
  // The editor's link back is cleared first: the field may still hold it.
  if (mpEditor) mpEditor->DetachView();
  mpEditor = editor;
  // Swapping one editable editor for another leaves the format status alone; only a change of the
  // answer, including to or from no editor, matters.
  if (wasEditable != IsEditable()) OnEditorChanged();
  // A composition leaves or comes with its editor.
  if (wasComposing || IMEPosition::IsActive(GetComposition())) {
    Invalidate(kReason_Replaced);
    InvalidateHighlights();
  }
}

bool TextView::IsEditable() const { return mpEditor && !mpEditor->IsReadOnly(); }

void TextView::OnEditorChanged() {
  // The text height and the everything-fits flag depend on it.
  mStatus |= kStatus_FormatChanged;
  // One less than the current generation cannot match it, even at the wrap, where 0 gives 65535.
  // The cached maximum scroll is thereby marked as belonging to another generation.
  mCachedMaxVScrollGeneration = UInt16(mGeneration - 1);
}

IMEComposition* TextView::GetComposition() const { return mpEditor ? mpEditor->GetComposition() : nullptr; }

bool TextView::SetVScroll(UInt32 line) {
  FormatIfNeeded();
  const UInt32 max = GetMaxVScroll();
  if (line > max) line = max;
  if (line == mLines.GetFirstVisibleLine()) return false;
  mLines.SetFirstVisibleLine(line);
  if (mpListener) mpListener->OnVScroll(this, line);
  return true;
}

bool TextView::SetHScroll(UInt32 x) {
  FormatIfNeeded();
  const UInt32 max = GetMaxHScroll();
  if (x > max) x = max;
  if (x == mLines.GetHScroll()) return false;
  mLines.SetHScroll(x);
  // The flag is set before the listener runs, so a listener that looks at the lines finds both the
  // new offset and the change mark.
  mLines.SetFlag(TextLineStore::kFlag_Changed, true);
  if (mpListener) mpListener->OnHScroll(this, x);
  return true;
}

bool TextView::GetLineMetrics(UInt32 index, LineMetrics* out) {
  FormatIfNeeded();
  const TextLine* line = mLines.GetLine(index);
  // On a missing line out is left untouched, so callers must test the result before reading it.
  if (!line) return false;
  out->Width = UInt32(line->GetWidth());
  out->Height = UInt32(line->GetHeight());
  out->Ascent = line->GetAscent();
  // Descent is the rest of the height, not a value of its own, so the two add up to Height: 280
  // high with an ascent of 220 gives 60.
  out->Descent = out->Height - out->Ascent;
  out->X = line->GetX();
  out->Leading = line->GetLeading();
  return true;
}

SInt32 TextView::GetLineOffset(UInt32 index) {
  FormatIfNeeded();
  const TextLine* line = mLines.GetLine(index);
  // The offset is a display position, so it counts a shown composition's characters. GetLineText
  // shows how to turn it into a document position.
  return line ? line->GetFirstChar() : -1;
}

SInt32 TextView::GetLineLength(UInt32 index, bool* endsParagraphOut) {
  FormatIfNeeded();
  const TextLine* line = mLines.GetLine(index);
  // The flag is written for a missing line too, as false, so the caller's variable does not keep
  // an old value.
  if (endsParagraphOut) *endsParagraphOut = line && line->EndsParagraph();
  return line ? SInt32(line->GetCharCount()) : -1;
}

// The result points into the paragraph's own buffer and does not stop at the line's end: only the
// first countOut characters belong to the line. The pointer must not be kept across an edit of the
// document.
const Char32* TextView::GetLineText(UInt32 index, UPInt* countOut) {
  FormatIfNeeded();
  *countOut = 0;
  const TextLine* line = mLines.GetLine(index);
  if (!line || line->GetFirstChar() < 0 || !mpDocument) return nullptr;
  // Lines count display positions: a shown composition is not in the
  // document's buffers.
  const IMEComposition* composition = GetComposition();
  const UPInt displayFirst = UPInt(line->GetFirstChar());
  const UPInt first = IMEPosition::ToDocumentPos(composition, displayFirst);
  // Both ends are mapped separately instead of mapping the start and adding the count, because
  // part of the line may be composition text that has no document characters.
  const UPInt end = IMEPosition::ToDocumentPos(composition, displayFirst + line->GetCharCount());
  UPInt paragraphIndex = 0, offset = 0;
  if (!mpDocument->FindParagraph(first, &paragraphIndex, &offset)) return nullptr;
  const TextParagraph* paragraph = mpDocument->GetParagraph(paragraphIndex);
  // This test also keeps GetLength() - offset below from wrapping.
  if (offset > paragraph->GetLength()) return nullptr;
  UPInt count = end > first ? end - first : 0;
  // The line's count can reach past the paragraph's characters, so it is cut to what is left:
  // offset 10 in a paragraph of 12 allows at most 2.
  if (count > paragraph->GetLength() - offset) count = paragraph->GetLength() - offset;
  *countOut = count;
  return paragraph->GetText() + offset;
}

SInt32 TextView::GetLineIndexOfChar(UPInt position) {
  FormatIfNeeded();
  // The lookup takes 32 bits. Where UPInt is wider, a position such as 0x100000005 would be cut to
  // 5 and find a wrong line without this test.
  if (position > 0xFFFFFFFEu) return -1;
  const UInt32 index = mLines.FindLineByChar(UInt32(position));
  return index == TextLineStore::kNone ? -1 : SInt32(index);
}

SInt32 TextView::GetLineIndexAtPoint(float x, float y) {
  FormatIfNeeded();
  const UInt32 index = FindLineForHit(mLines, mViewRect, x, y);
  return index == TextLineStore::kNone ? -1 : SInt32(index);
}

SInt32 TextView::GetCharIndexInLine(UInt32 line, float x) {
  if (line >= mLines.GetCount()) return -1;
  FormatIfNeeded();
  return GetCharIndexInLineAtX(line, x);
}

// Gives the caret position nearest to x, counted from the inner rectangle's left edge. It does not
// format, so callers must have done so; otherwise the line may belong to an old layout.
SInt32 TextView::GetCharIndexInLineAtX(UInt32 index, float x) {
  const TextLine* line = mLines.GetLine(index);
  if (!line) return -1;
  // The line's own x is taken off and the horizontal scroll added, which gives a distance
  // comparable with the pen, itself starting at 0 at the line's first glyph.
  const float xt = x - float(line->GetX()) + float(mLines.GetHScroll());
  const LineGlyph* glyphs = line->GetGlyphs();
  SInt32 pen = 0;
  UInt32 count = 0;
  for (UInt32 g = 0, n = line->GetGlyphCount(); g < n; ++g) {
    const SInt32 advance = glyphs[g].GetAdvance();
    if (xt < float(pen) + float(advance)) {
      // The right half of a glyph puts the caret after it.
      if (xt - float(pen) > float(advance / 2)) count += glyphs[g].GetCharCount();
      break;
    }
    // A point beyond the whole line must put the caret before the paragraph end, not at the start
    // of the next paragraph, so that entry's characters are left out.
    if (!glyphs[g].HasFlag(LineGlyph::kFlag_ParagraphEnd)) count += glyphs[g].GetCharCount();
    pen = AddLayoutTwips(pen, advance);
  }
  if (line->GetFirstChar() < 0) return -1;
  return line->GetFirstChar() + SInt32(count);
}

SInt32 TextView::GetNearestCharIndexAtPoint(float x, float y) {
  FormatIfNeeded();
  // An empty layout answers position 0 instead of -1, so a click into an empty field still has a
  // caret position.
  if (mLines.GetCount() == 0) return 0;
  const Render::RectF& inner = mLines.GetInnerRect();
  const float yInner = y - (inner.y1 - mViewRect.y1);
  UInt32 index = FindLineAtViewY(mLines, mViewRect, y);
  // A point at or above the inner rectangle's top goes to the first line of the text, and other
  // points without a line go to the last one.
  if (index == TextLineStore::kNone) index = yInner <= 0 ? 0 : mLines.GetCount() - 1;
  return GetCharIndexInLineAtX(index, x - (inner.x1 - mViewRect.x1));
}

SInt32 TextView::GetCharIndexAtPoint(float x, float y) {
  FormatIfNeeded();
  // Relies on GetLine giving null for kNone, which the next test turns into -1.
  const TextLine* line = mLines.GetLine(FindLineForHit(mLines, mViewRect, x, y));
  if (!line || line->GetFirstChar() < 0) return -1;
  // The line covers [x, x + width); a line without width still answers at its x.
  const float xt = x - kHitLeftTwips - float(line->GetX());
  // Written as a negated condition so that NaN fails as well.
  if (!(xt >= 0 && (xt < float(line->GetWidth()) || xt == 0))) return -1;
  const LineGlyph* glyphs = line->GetGlyphs();
  SInt32 pen = 0;
  UInt32 count = 0;
  // The walk ends on the line's last glyph at the latest.
  for (UInt32 g = 0, n = line->GetGlyphCount(); g + 1 < n; ++g) {
    pen = AddLayoutTwips(pen, glyphs[g].GetAdvance());
    // This finds the character under the point, with no rounding to the nearer side. With glyphs
    // of 100 twips, xt = 160 counts the first and stops at the second, and xt = 190 gives the same
    // answer.
    if (float(pen) > xt) break;
    count += glyphs[g].GetCharCount();
  }
  return line->GetFirstChar() + SInt32(count);
}

bool TextView::IsUrlAtPoint(float x, float y, UPInt* startOut, UPInt* lengthOut) {
  FormatIfNeeded();
  if (!mpDocument) return false;
  const Render::RectF& inner = mLines.GetInnerRect();
  const TextLine* line = mLines.GetLine(FindLineAtViewY(mLines, mViewRect, y));
  if (!line || line->GetFirstChar() < 0) return false;
  const float xInner = x - (inner.x1 - mViewRect.x1);
  // The bounds are tested before the scroll is added, since they describe the line's place in the
  // inner rectangle. Both edges are included and NaN fails.
  if (!(xInner >= float(line->GetX()) && xInner <= float(line->GetX() + line->GetWidth()))) return false;
  const float xt = xInner - float(line->GetX()) + float(mLines.GetHScroll());
  const LineGlyph* glyphs = line->GetGlyphs();
  const LineGlyph* hit = nullptr;
  SInt32 pen = 0;
  UPInt count = 0;
  for (UInt32 g = 0, n = line->GetGlyphCount(); g < n; ++g) {
    pen = AddLayoutTwips(pen, glyphs[g].GetAdvance());
    // The pen already includes this entry's advance, so the first entry whose right edge lies
    // beyond xt is the one hit. Entries without width cannot be hit, as the pen has not moved past
    // xt.
    if (float(pen) > xt) {
      hit = &glyphs[g];
      break;
    }
    count += glyphs[g].GetCharCount();
  }
  if (!hit || !hit->HasFlag(LineGlyph::kFlag_Url)) return false;
  // A caller that wants just yes or no is answered from the glyph's flag, which saves the search
  // through the paragraph's runs.
  if (!startOut && !lengthOut) return true;

  // The link is the stretch of consecutive runs with the URL of the
  // character hit, however many runs it spans.
  const UPInt position = IMEPosition::ToDocumentPos(GetComposition(), UPInt(line->GetFirstChar()) + count);
  UPInt paragraphIndex = 0, p = 0;
  UPInt rangeStart = 0, rangeEnd = 0;
  if (mpDocument->FindParagraph(position, &paragraphIndex, &p)) {
    const TextParagraph* paragraph = mpDocument->GetParagraph(paragraphIndex);
    const CharFormat* reference = paragraph->GetCharFormatAt(p);
    if (reference && !reference->GetUrl().IsEmpty()) {
      // Take plain text at 0 to 5, the link in runs 5 to 8 and 8 to 12, and p = 9. The plain run
      // resets the range, the run at 5 starts it, the run at 8 touches its end and extends it to
      // 12, and a plain run at 12 lies beyond p and ends the walk.
      for (FormatRunIterator it(*paragraph); !it.IsAtEnd(); it.Advance()) {
        const FormatRunIterator::Chunk chunk = it.GetChunk();
        const bool link = chunk.pFormat && chunk.pFormat->GetUrl() == reference->GetUrl();
        // A run joins the range only when it starts no later than the range's end, so the same URL
        // used again after a gap is a separate link.
        if (link && chunk.Offset <= rangeEnd) {
          rangeEnd = chunk.Offset + chunk.Length;
        } else if (chunk.Offset > p) {
          break;
        } else if (link) {
          rangeStart = chunk.Offset;
          rangeEnd = chunk.Offset + chunk.Length;
        } else {
          // A run without the URL at or before p drops what was gathered, because that stretch
          // ended before the character hit.
          rangeStart = rangeEnd = 0;
        }
      }
      // A run may cover the text's terminating 0, which is no position.
      if (rangeEnd > paragraph->GetLength()) rangeEnd = paragraph->GetLength();
      if (rangeStart > rangeEnd) rangeStart = rangeEnd;
      // Runs count from the paragraph's start; the caller gets document positions.
      rangeStart += paragraph->GetStart();
      rangeEnd += paragraph->GetStart();
    }
  }
  if (startOut) *startOut = rangeStart;
  if (lengthOut) *lengthOut = rangeEnd - rangeStart;
  return true;
}

// Tells which characters share a glyph with position, as the first display position and a count.
// At the text's end the entry holds the position without characters, so the count there can be 0.
bool TextView::FindGlyphAt(UPInt position, UPInt* firstOut, UPInt* countOut) {
  FormatIfNeeded();
  if (position > 0xFFFFFFFEu) return false;
  const TextLine* line = mLines.GetLine(mLines.FindLineByChar(UInt32(position)));
  if (!line || line->GetFirstChar() < 0 || position < UPInt(line->GetFirstChar())) return false;
  const UPInt k = position - UPInt(line->GetFirstChar());
  SInt32 pen = 0;
  const SInt32 g = FindGlyphOfChar(line, k, &pen);
  if (g < 0) return false;
  UPInt before = 0;
  // Adds up the characters of the entries before g: if they hold 1 and 2 and the line starts at
  // 10, the glyph starts at 13.
  for (SInt32 i = 0; i < g; ++i) before += line->GetGlyphs()[i].GetCharCount();
  *firstOut = UPInt(line->GetFirstChar()) + before;
  *countOut = line->GetGlyphs()[g].GetCharCount();
  return true;
}

bool TextView::GetCharBoundaries(Render::RectF* out, UPInt position) {
  // The position at the text's end is refused here because it has no character, while
  // GetExactCharBoundaries accepts it.
  if (!mpDocument || position >= mpDocument->GetLength()) return false;
  FormatIfNeeded();
  const TextLine* line = mLines.GetLine(mLines.FindLineByChar(UInt32(position)));
  if (!line || line->GetFirstChar() < 0 || position < UPInt(line->GetFirstChar())) return false;
  SInt32 pen = 0;
  const SInt32 g = FindGlyphOfChar(line, position - UPInt(line->GetFirstChar()), &pen);
  if (g < 0) return false;
  // The box is made from the whole entry, so characters that share one glyph get the same
  // rectangle: its advance wide and the line high.
  const LineGlyph& glyph = line->GetGlyphs()[g];
  if (glyph.HasFlag(LineGlyph::kFlag_ParagraphEnd)) return false;
  // A character without a glyph that takes no room (one its font lacks) has
  // no box; tabs, images and justified spaces have theirs.
  if (IsNoGlyph(glyph.GlyphIndex) && !glyph.HasFlag(LineGlyph::kFlag_ImageRecord) && glyph.GetAdvance() == 0)
    return false;
  const float gutter = kGutter;
  // Lines and pens may sit at the layout's limit: the sums are floats.
  const float top = gutter + float(line->GetY());
  *out = Render::RectF(gutter + float(pen), top, gutter + float(pen) + float(glyph.GetAdvance()),
                       top + float(line->GetHeight()));
  return true;
}

bool TextView::GetExactCharBoundaries(Render::RectF* out, UPInt position) {
  // position is a display position: a shown composition lengthens the text.
  if (!mpDocument || position > IMEPosition::ToDisplayPos(GetComposition(), mpDocument->GetLength())) return false;
  FormatIfNeeded();
  const TextLine* line = mLines.GetLine(mLines.FindLineByChar(UInt32(position)));
  if (!line || line->GetFirstChar() < 0 || position < UPInt(line->GetFirstChar())) return false;
  const UPInt k = position - UPInt(line->GetFirstChar());
  // The iterator keeps the font and image current at the entry.
  LineGlyphIterator it(line);
  SInt32 pen = 0;
  UPInt skipped = 0;
  for (; !it.IsDone(); it.Advance()) {
    // The subtraction cannot wrap: skipped grows only by entries that did not hold the character,
    // and those have no more characters than k - skipped.
    if (HoldsChar(*it.GetGlyph(), k - skipped)) break;
    skipped += it.GetGlyph()->GetCharCount();
    pen = AddLayoutTwips(pen, it.GetGlyph()->GetAdvance());
  }
  if (it.IsDone()) return false;
  const LineGlyph& glyph = *it.GetGlyph();
  const float c = float(pen) + kGutter;
  const float top = float(line->GetY()) + kGutter;
  // An image is measured by its own size and offsets around the pen, not by a font. Without an
  // image description the code goes on to the font's measurements.
  if (glyph.HasFlag(LineGlyph::kFlag_ImageRecord) && it.GetImage()) {
    const TextImageDesc* image = it.GetImage();
    *out = Render::RectF(c - image->mOffsetX, top - image->mBaselineOffset, c + image->mWidth - image->mOffsetX,
                         top + image->mHeight - image->mBaselineOffset);
    return true;
  }
  const FontFace* face = it.GetFont() ? it.GetFont()->GetFace() : nullptr;
  Render::RectF bounds;
  float ascent = 0, descent = 0;
  if (face) {
    // 0xFFFF stands for no glyph and must not be used to look up bounds. The empty rectangle is
    // then kept, giving a box without width at the pen.
    if (glyph.GlyphIndex != 0xFFFF) face->GetGlyphBounds(glyph.GlyphIndex, &bounds);
    ascent = face->Ascent;
    descent = face->Descent;
  }
  // A paragraph end has no shape to enclose, so a third of its glyph's width serves as its box.
  if (glyph.HasFlag(LineGlyph::kFlag_ParagraphEnd)) bounds.x2 = bounds.x1 + bounds.Width() / 3.0f;
  const float scale = glyph.GetFontScale();
  out->x1 = c + scale * bounds.x1;
  out->x2 = c + scale * bounds.x2;
  // The glyph's baseline lies at the line's ascent. With top 40, line ascent 240, scale 0.5, font
  // ascent 400 and descent 100, y1 is 40 + 240 - 200 = 80 and y2 is 80 + 250 = 330. The height is
  // thus the font's, not that of the single glyph.
  out->y1 = top + float(line->GetAscent()) - scale * ascent;
  out->y2 = out->y1 + scale * (ascent + descent);
  return true;
}

UInt32 TextView::GetBottomVScroll() {
  FormatIfNeeded();
  const UInt32 first = mLines.GetFirstVisibleLine();
  if (first >= mLines.GetCount()) return 0;
  // Without clipping the view's height does not limit what shows, so the last line is the bottom
  // one.
  if (mLines.HasFlag(TextLineStore::kFlag_NoClipping)) return mLines.GetCount() - 1;
  const SInt32 offset = -mLines.GetFirstVisibleY();
  UInt32 bottom = first;
  // bottom starts at first, so a first line that fails the visibility test is still returned. The
  // walk stops at the first line that is not visible.
  for (UInt32 i = first; i < mLines.GetCount() && mLines.IsLineVisible(i, offset); ++i) bottom = i;
  return bottom;
}

bool TextView::ScrollLineToBottom(UInt32 index) {
  FormatIfNeeded();
  const UInt32 count = mLines.GetCount();
  if (count == 0) return false;
  // An index past the end means the last line. The count was checked above, so count - 1 does not
  // wrap.
  const UInt32 k = index < count - 1 ? index : count - 1;
  const TextLine* line = mLines.GetLine(k);
  const SInt32 leading = line->GetLeading() >= 1 ? line->GetLeading() : 0;
  // The threshold is the text y at the view's top when line k ends at its bottom. The sum is made
  // in 64 bits because a line near the layout's limit could overflow 32 bits. Negative leading is
  // not counted.
  const float threshold = float(SInt64(line->GetY()) + line->GetHeight() + leading) - GetInnerHeight();
  // The earliest first line from which every line down to k still starts
  // inside the view when k ends at its bottom.
  UInt32 first = k;
  if (float(line->GetY()) >= threshold)
    while (first > 0 && float(mLines.GetLine(first - 1)->GetY()) >= threshold) --first;
  return SetVScroll(first);
}

SInt32 TextView::GetFirstCharInParagraph(UPInt position) {
  UPInt index = 0, offset = 0;
  if (!mpDocument || !mpDocument->FindParagraph(position, &index, &offset)) return -1;
  // offset is the distance into the paragraph, so position 17 with offset 5 gives 12. Positions
  // here are document positions and need no layout.
  return SInt32(position - offset);
}

SInt32 TextView::GetParagraphLength(UPInt position) {
  FormatIfNeeded();
  UPInt index = 0, offset = 0;
  if (!mpDocument || !mpDocument->FindParagraph(position, &index, &offset)) return -1;
  return SInt32(mpDocument->GetParagraph(index)->GetLength());
}

void TextView::SetText(const char* utf8, SPInt length) {
  if (!mpDocument) return;
  mpDocument->SetText(utf8, length);
  Invalidate(kReason_Replaced);
}

void TextView::SetTextWide(const Char32* text, SPInt length) {
  if (!mpDocument) return;
  mpDocument->SetText(text, length);
  Invalidate(kReason_Replaced);
}

void TextView::SetHtmlUtf8(const char* text, SPInt length, bool condenseWhite, HtmlImageTagList* images,
                           TextStyleSheet* styleSheet, const CharFormat* baseChar, const ParaFormat* basePara) {
  // Null text returns before Clear, so the present content survives such a call.
  if (!mpDocument || !text) return;
  mpDocument->Clear();
  // A negative length means that the text ends with a 0.
  const UPInt size = length < 0 ? strlen(text) : UPInt(length);
  HtmlParser::ParseUtf8(mpDocument, text, size, images, HasOption(kOpt_Multiline), condenseWhite, styleSheet,
                        baseChar, basePara);
  Invalidate(kReason_Replaced);
}

void TextView::SetHtmlWide(const Char32* text, SPInt length, bool condenseWhite, HtmlImageTagList* images,
                           TextStyleSheet* styleSheet, const CharFormat* baseChar, const ParaFormat* basePara) {
  if (!mpDocument || !text) return;
  mpDocument->Clear();
  UPInt size = UPInt(length);
  // A negative length makes the value above meaningless, so the terminated text is counted here in
  // characters, not bytes.
  if (length < 0)
    for (size = 0; text[size]; ++size) {
    }
  HtmlParser::ParseWide(mpDocument, text, size, images, HasOption(kOpt_Multiline), condenseWhite, styleSheet,
                        baseChar, basePara);
  Invalidate(kReason_Replaced);
}

void TextView::AppendHtmlUtf8(const char* text, SPInt length, bool condenseWhite, HtmlImageTagList* images) {
  if (!mpDocument || !text) return;
  const UPInt size = length < 0 ? strlen(text) : UPInt(length);
  // The document is not cleared and no style sheet or base formats are passed, unlike in
  // SetHtmlUtf8.
  HtmlParser::ParseUtf8(mpDocument, text, size, images, HasOption(kOpt_Multiline), condenseWhite, nullptr, nullptr,
                        nullptr);
  Invalidate(kReason_Appended);
}

void TextView::AppendText(const char* utf8, SPInt length) {
  if (!mpDocument || !utf8) return;
  CharFormat* charFormat = mpDocument->GetDefaultCharFormat();
  ParaFormat* paraFormat = mpDocument->GetDefaultParaFormat();
  const UPInt textLength = mpDocument->GetLength();
  // Appended text continues with the formats of the last character; an empty document has none, so
  // its defaults are used.
  if (textLength > 0) mpDocument->GetFormatsAt(textLength - 1, &charFormat, &paraFormat);
  mpDocument->AppendText(utf8, length, true, charFormat, paraFormat);
  Invalidate(kReason_Appended);
}

void TextView::ReplaceText(const Char32* text, UPInt start, UPInt end, SPInt count) {
  if (!mpDocument) return;
  // Removing first leaves start valid for the insertion. An end before start removes nothing,
  // where the unsigned difference would be huge.
  mpDocument->RemoveText(start, end < start ? 0 : SPInt(end - start));
  mpDocument->InsertText(text, start, count, TextDocument::kNewline_Each);
}

void TextView::GetHtml(StringBuffer* out) const {
  if (mpDocument) mpDocument->WriteHtml(out);
}

void TextView::CopyTextTo(String* out) const {
  if (!mpDocument) return;
  const String text = mpDocument->GetTextUtf8();
  out->Append(text);
}

String TextView::GetTextUtf8() const { return mpDocument ? mpDocument->GetTextUtf8() : String(); }

void TextView::SetCharFormat(const CharFormat& format, UPInt start, SPInt end) {
  if (!mpDocument) return;
  mStatus = UInt8(mStatus & ~kStatus_Reported);
  mpDocument->ApplyCharFormat(format, start, end);
  Invalidate(kReason_FormatSet);
}

void TextView::SetParaFormat(const ParaFormat& format, UPInt start, SPInt end) {
  if (!mpDocument) return;
  mpDocument->SetParaFormat(format, start, end);
  Invalidate(kReason_FormatSet);
}

void TextView::SetDefaultFormatsFromPos(UPInt position) {
  UPInt index = 0, offset = 0;
  if (!mpDocument || !mpDocument->FindParagraph(position, &index, &offset)) return;
  CharFormat* charFormat = nullptr;
  ParaFormat* paraFormat = nullptr;
  // Inside a paragraph the character before position gives the formats, as when typing goes on
  // after it. At a paragraph's start the character before belongs to the previous paragraph, so
  // the one at position is used.
  if (!mpDocument->GetFormatsAt(offset == 0 ? position : position - 1, &charFormat, &paraFormat)) return;
  if (paraFormat) mpDocument->AdoptDefaultParaFormat(paraFormat);
  if (charFormat) mpDocument->AdoptDefaultCharFormat(charFormat);
}

HighlightDesc* TextView::GetSelectionHighlight() {
  TextHighlighter* highlighter = GetHighlighter(true);
  return highlighter ? highlighter->GetOrAddSelection() : nullptr;
}

// Stores color in the selection's field when it differs from the current
// one (0 while flag is clear).
static bool SetSelectionColor(HighlightDesc* selection, UInt32 HighlightDesc::*field, UInt8 flag, UInt32 color) {
  if (!selection) return false;
  const UInt32 current = (selection->HighlightFlags & flag) ? selection->*field : 0;
  // Because an unset color reads as 0, setting 0 on it counts as no change and leaves the flag
  // clear.
  if (current == color) return false;
  selection->*field = color;
  selection->HighlightFlags |= flag;
  return true;
}

void TextView::SetSelectionTextColor(UInt32 color) {
  if (SetSelectionColor(GetSelectionHighlight(), &HighlightDesc::TextColor, HighlightDesc::kFlag_HasTextColor, color))
    InvalidateHighlights();
}

void TextView::SetSelectionBackgroundColor(UInt32 color) {
  if (SetSelectionColor(GetSelectionHighlight(), &HighlightDesc::BackgroundColor,
                        HighlightDesc::kFlag_HasBackgroundColor, color))
    InvalidateHighlights();
}

void TextView::SetSelection(UPInt start, UPInt end, bool updateHighlight) {
  // The ends are stored as given, so start may lie after end in a selection made backwards.
  mSelectionStart = start;
  mSelectionEnd = end;
  if (!updateHighlight) return;
  HighlightDesc* selection = GetSelectionHighlight();
  if (!selection) return;
  // The highlight needs an ordered range: start 9 and end 4 give Start 4 and Length 5.
  const UInt32 lo = UInt32(start < end ? start : end);
  const UInt32 length = UInt32((start < end ? end : start) - lo);
  if (selection->Start == lo && selection->Length == length) return;
  selection->Start = lo;
  selection->Length = length;
  InvalidateHighlights();
}

void TextView::InvalidateHighlights() {
  if (TextHighlighter* highlighter = GetHighlighter()) highlighter->InvalidateCache();
}

// Returns how many characters were inserted or removed; for a replacement that is the inserted
// count. Commands that are refused return 0 before anything is changed or invalidated.
UPInt TextView::EditCommand(EditCommandKind kind, const EditArgs& args) {
  if (!mpDocument) return 0;
  TextViewDocument& document = *mpDocument;
  const UPInt length = document.GetLength();
  const TextDocument::NewlineMode mode =
      HasOption(kOpt_Multiline) ? TextDocument::kNewline_CrLfIsOne : TextDocument::kNewline_Drop;
  const UPInt lo = args.A < args.B ? args.A : args.B;
  const UPInt hi = args.A < args.B ? args.B : args.A;
  // The characters of [lo, hi) that the document holds.
  const UPInt removed = lo >= length ? 0 : (hi < length ? hi : length) - lo;
  // Room left under the maximum: none when the text already exceeds it.
  auto room = [&](UPInt current) -> UPInt { return mMaxChars > current ? mMaxChars - current : 0; };
  UPInt inserted = 0;
  switch (kind) {
    case kEdit_InsertChar:
      // A maximum of 0 means no limit, which is why the tests of the maximum check it first.
      if (mMaxChars && length + 1 > mMaxChars) return 0;
      inserted = document.InsertText(&args.Char, args.A, 1, TextDocument::kNewline_Each);
      break;
    case kEdit_InsertText: {
      if (!args.Text) return 0;
      // Text that does not fit is shortened instead of refused: with a maximum of 10, a length of
      // 8 and 5 characters to insert, 2 go in.
      const UPInt n = mMaxChars && args.Count + length > mMaxChars ? room(length) : args.Count;
      inserted = n ? document.InsertText(args.Text, args.A, SPInt(n), mode) : 0;
      break;
    }
    case kEdit_InsertDocument: {
      if (!args.Document) return 0;
      // -1 asks for the whole document and 0 means no room, in which case the insertion is
      // skipped.
      const SPInt limit =
          mMaxChars && length + args.Document->GetLength() > mMaxChars ? SPInt(room(length)) : SPInt(-1);
      inserted = limit ? document.InsertDocument(*args.Document, args.A, limit) : 0;
      break;
    }
    case kEdit_RemoveChar:
      if (SPInt(args.A) == -1) return 0;
      document.RemoveText(args.A, 1);
      Invalidate(kReason_DocumentChanged);
      return 1;
    case kEdit_RemoveRange:
      document.RemoveText(lo, SPInt(hi - lo));
      Invalidate(kReason_DocumentChanged);
      return removed;
    case kEdit_ReplaceWithChar:
      // The characters about to go make room first: replacing 3 of 10 characters under a maximum
      // of 10 gives 10 - 3 + 1 = 8 and is allowed.
      if (mMaxChars && length - removed + 1 > mMaxChars) return 0;
      inserted = document.InsertText(&args.Char, lo, 1, TextDocument::kNewline_Each);
      // The new character pushes the old range to the right, so the removal starts behind it: for
      // the range 3 to 6 and one inserted character, 3 characters are removed from 4 on.
      document.RemoveText(lo + inserted, SPInt(hi - lo));
      break;
    case kEdit_ReplaceWithText: {
      if (!args.Text) return 0;
      const UPInt rest = length - removed;
      const UPInt n = mMaxChars && args.Count + rest > mMaxChars ? room(rest) : args.Count;
      // With no room or an empty text nothing is inserted, but the old range is still removed
      // below.
      inserted = n ? document.InsertText(args.Text, lo, SPInt(n), mode) : 0;
      document.RemoveText(lo + inserted, SPInt(hi - lo));
      break;
    }
    case kEdit_ReplaceWithDocument: {
      if (!args.Document) return 0;
      const UPInt rest = length - removed;
      const SPInt limit =
          mMaxChars && rest + args.Document->GetLength() > mMaxChars ? SPInt(room(rest)) : SPInt(-1);
      inserted = limit ? document.InsertDocument(*args.Document, lo, limit) : 0;
      document.RemoveText(lo + inserted, SPInt(hi - lo));
      break;
    }
    case kEdit_Backspace: {
      UPInt paragraphIndex = 0, offset = 0;
      // At a paragraph's start the key first takes away formatting: one press removes a bullet and
      // a further one both indents. Only when neither is left does it remove the character before.
      if (document.FindParagraph(args.A, &paragraphIndex, &offset) && offset == 0) {
        TextParagraph* paragraph = document.GetParagraph(paragraphIndex);
        const ParaFormat* format = paragraph->GetParaFormat();
        if (format && (format->IsBullet() || format->GetIndent() != 0 || format->GetBlockIndent() != 0)) {
          ParaFormat changed;
          // The paragraph's format is const here, so a copy is changed and handed over through the
          // document's format pool.
          changed.Assign(*format);
          if (format->IsBullet()) {
            changed.SetBullet(false);
          } else {
            changed.SetIndent(0);
            changed.SetBlockIndent(0);
          }
          paragraph->SetParaFormat(document.GetFormatPool(), changed);
          Invalidate(kReason_DocumentChanged);
          // The view is invalidated, but no character went, so the count is 0 and the caller must
          // not move the caret.
          return 0;
        }
      }
      // This comes after the format check so that a bullet or indent in the first paragraph can be
      // removed at position 0.
      if (args.A == 0) return 0;
      document.RemoveText(args.A - 1, 1);
      Invalidate(kReason_DocumentChanged);
      return 1;
    }
  }
  Invalidate(kReason_DocumentChanged);
  return inserted;
}

void TextView::CreateLayout(Render::TextLayout::Builder* builder) {
  // The highlight ranges are adjusted to the composition before GenerateLayout reads them, and
  // marked valid so that the next layout can skip the work.
  if (mpHighlighter && !mpHighlighter->AreAdjustedRangesValid()) {
    IMEPosition::UpdateHighlights(mpHighlighter, GetComposition());
    mpHighlighter->SetAdjustedRangesValid();
  }
  FormatIfNeeded();
  Render::TextFilterParams params;
  mFilter.ToLayoutParams(&params);
  UInt16 flags = 0;
  if (HasOption(kOpt_QuarterPixel)) flags |= Render::kGlyphKey_QuarterPixelSizes;
  if (HasOption(kOpt_Hinting)) flags |= Render::kGlyphKey_Hinted;
  // The flags are added after ToLayoutParams has filled the keys, and to both of them, so that a
  // shadow is made with the same settings as its glyph.
  params.ShadowKey.Flags = UInt16(params.ShadowKey.Flags | flags);
  params.GlyphKey.Flags = UInt16(params.GlyphKey.Flags | flags);
  // A small-text font is rasterized at quarter-pixel sizes with its own hinting.
  if (mStatus & kStatus_SmallTextFont) params.GlyphKey.Flags = UInt16((params.GlyphKey.Flags & ~0x107) | 0x101);
  else params.GlyphKey.Flags = UInt16(params.GlyphKey.Flags & ~0x100);
  // The style bits and the top four bits are cleared first, so that what the filter left there
  // does not mix with the values set below. The shadow key keeps its own.
  UInt16 keyFlags = UInt16(params.GlyphKey.Flags & ~(Render::kGlyphKey_FakeBold | Render::kGlyphKey_FakeItalic | 0xF000));
  if (mLayoutByte & 0x1) keyFlags |= Render::kGlyphKey_FakeBold;
  if (mLayoutByte & 0x2) keyFlags |= Render::kGlyphKey_FakeItalic;
  // The range is tested before the cast, since converting a negative or too large float is
  // undefined; those values and NaN give 0.
  const UInt32 value = mLayoutValue >= 0.0f && mLayoutValue < 4294967296.0f ? UInt32(mLayoutValue) : 0;
  // Only the low four bits fit into bits 12 to 15: a value of 19 leaves 3 and sets 0x3000.
  params.GlyphKey.Flags = UInt16(keyFlags | ((value & 0xF) << 12));
  mLines.GenerateLayout(builder, mpHighlighter, params, mpLog);
  // A color below 0x1000000 has a top byte of 0. When that holds for both colors, no background is
  // added.
  if (mBackgroundColor >= 0x1000000 || mBorderColor >= 0x1000000)
    builder->AddBackground(mBackgroundColor, mBorderColor);
  // The caret goes to the builder after the lines, which also means that the lines are formatted
  // by the time the editor places it.
  if (mpEditor) mpEditor->DrawCaret(builder);
  builder->mBounds = mViewRect;
}

}  // namespace Vyx
}  // namespace Ambrel
