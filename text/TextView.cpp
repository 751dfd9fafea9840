/*
 * Records document edits, option changes and resizes as status bits, then settles them in one
 * formatting pass that reuses lines still valid. FormatIfNeeded runs Format when a bit is set;
 * Format walks paragraphs and old lines side by side, then applies sizes, scroll limits and
 * alignment in a fixed order, because later steps read what earlier ones left. The steps share the
 * line store with its inner rectangle, the text size, and mGeneration, which tells GetMaxVScroll
 * when its cached limit is out of date. Until Init has succeeded, and again after Close, Format
 * only restores the inner rectangle.
 */
#include "text/TextView.h"

#include <float.h>
#include <math.h>

#include "text/ImageSubstitutionTable.h"
#include "text/TextEditor.h"
#include "text/TextHighlighter.h"
#include "text/ParagraphFormatter.h"

namespace Ambrel {
namespace Vyx {

namespace {

// A rectangle smaller than twice by comes out with a negative size: width 60 less 40 on each side
// gives -20. Callers have to cope with that.
Render::RectF Shrink(const Render::RectF& r, float by) { return Render::RectF(r.x1 + by, r.y1 + by, r.x2 - by, r.y2 - by); }

// Auto-size never lets the smallest line fall below this height.
constexpr float kMinScaledLineHeight = 120.0f;

}  // namespace

// TextViewDocument

void TextViewDocument::OnInsertText(UPInt, UPInt, const Char32*) { mpView->Invalidate(TextView::kReason_DocumentChanged); }
// The reason passed lacks bit 0x100, so paragraphs whose edit counter did not move can keep their
// lines.
void TextViewDocument::OnInsertTextUtf8(UPInt, UPInt, const char*) {
  mpView->Invalidate(TextView::kReason_DocumentChanged);
}
void TextViewDocument::OnRemoveText(UPInt, UPInt) { mpView->Invalidate(TextView::kReason_DocumentChanged); }
void TextViewDocument::OnParagraphRemoved(const TextParagraph& paragraph) { mpView->OnParagraphRemoved(paragraph); }

// Text auto-size factor

float ComputeTextAutoSizeFactor(UInt8 mode, float w, float h, float textWidth, float textHeight, float minLineHeight) {
  float k = 1.0f;
  if (mode == 2) {
    // A text under 20 twips in one direction puts no limit on that direction. Inner 1000 x 300
    // with text 500 x 200 gives 2 and 1.5, and the smaller one wins so that both directions fit.
    const float kx = textWidth < 20.0f ? FLT_MAX : w / textWidth;
    const float ky = textHeight < 20.0f ? FLT_MAX : h / textHeight;
    k = kx < ky ? kx : ky;
    if (k == FLT_MAX) return 1.0f;
  } else if (mode == 1) {
    // Each ratio is capped at 1 here, so a text that already fits is not enlarged.
    const float kx = textWidth > w ? w / textWidth : 1.0f;
    const float ky = textHeight > h ? h / textHeight : 1.0f;
    k = kx < ky ? kx : ky;
  } else {
    return 1.0f;
  }
  // Inner sizes <= 0 or a zero text size give a factor that is negative,
  // zero or not finite: the lines stay as they are.
  if (!(k > 0.0f) || !isfinite(k)) return 1.0f;
  // With a smallest line of 200 and k = 0.5 the line would shrink to 100, so k is raised to 120 /
  // 200 = 0.6; the text may then still exceed the inner size.
  if (k != 1.0f && minLineHeight > 0 && minLineHeight * k < kMinScaledLineHeight) k = kMinScaledLineHeight / minLineHeight;
  // Checked again because dividing by a tiny line height can overflow to infinity.
  if (!(k > 0.0f) || !isfinite(k)) return 1.0f;
  return k;
}

// TextView

TextView::TextView(TextFormatPool* pool, FontResolver* resolver, MessageLog* log)
    : mpResolver(resolver), mpPool(pool), mpLog(log) {
  mLines.Init();
}

TextView::~TextView() {
  // Close empties the line store, so it has to run before the store is released below.
  Close();
  ClearImageSubstitutions();
  HeapDelete(mpHighlighter);
  mLines.Release();
}

TextHighlighter* TextView::GetHighlighter(bool create) {
  if (!mpHighlighter && create) mpHighlighter = HeapNew<TextHighlighter>(Memory::HeapOrGlobal(this));
  return mpHighlighter;
}

ImageSubstitutionTable* TextView::GetImageSubstitutions(bool create) {
  if (!mpImageSubstitutions && create) mpImageSubstitutions = new (Memory::HeapOrGlobal(this)) ImageSubstitutionTable;
  return mpImageSubstitutions;
}

void TextView::ClearImageSubstitutions() {
  delete mpImageSubstitutions;
  mpImageSubstitutions = nullptr;
}

bool TextView::Init() {
  // A repeated call keeps the existing document and its text.
  if (mpDocument) return true;
  Heap* heap = Memory::HeapOrGlobal(this);
  mpDocument = new (heap) TextViewDocument(mpPool, this);
  if (!mpDocument) return false;
  if (!mpDocument->Init()) {
    mpDocument->ReleaseLocal();
    // Cleared so that the view counts as uninitialised and a later Init can try again.
    mpDocument = nullptr;
    return false;
  }
  return true;
}

void TextView::Close() {
  if (mpDocument) {
    mpDocument->ReleaseLocal();
    mpDocument = nullptr;
  }
  // Cleared before the editor is detached, so code reached from there finds no listener in the
  // view.
  mpListener = nullptr;
  SetEditor(nullptr);
  mLines.SetFlag(TextLineStore::kFlag_Changed, true);
  mLines.RemoveLines(0, mLines.GetCount());
}

// Only sets a bit; the work waits for the next pass. kReason_Replaced is 262 = 0x106 and contains
// 0x100, so it rebuilds every line, while kReason_DocumentChanged (2) rebuilds only changed
// paragraphs.
void TextView::Invalidate(UInt32 reason) { mStatus |= (reason & 0x100) ? kStatus_FormatAll : kStatus_FormatChanged; }

// Marks the lines of the removed paragraph with first character -1 instead of deleting them;
// Format drops marked lines when it reaches them. The lines of one paragraph are adjacent, so the
// search stops at the first other id after the run.
void TextView::OnParagraphRemoved(const TextParagraph& paragraph) {
  bool inRun = false;
  for (UInt32 i = 0; i < mLines.GetCount(); ++i) {
    TextLine* line = mLines.GetLine(i);
    if (line->GetParagraphId() == UInt32(paragraph.GetId())) {
      line->SetFirstChar(-1);
      inRun = true;
    } else if (inRun) {
      break;
    }
  }
  mStatus |= kStatus_FormatChanged;
}

void TextView::ClearWordWrap() {
  mOptions &= UInt8(~kOpt_WordWrap);
  mStatus |= kStatus_FormatAll;
}

void TextView::SetAlignmentByte(UInt8 value) {
  // An old byte of 0xC1 and a value of 0x4E give 0xCE: the top two bits come from the old byte,
  // the rest from value.
  mAlignment = UInt8((mAlignment & kAlign_OwnerMask) | (value & ~kAlign_OwnerMask));
  mStatus |= kStatus_FormatAll;
}

// Also undoes the shift of the top edge that ApplyVerticalAlignment stores in the same rectangle.
void TextView::SetInnerRect(const Render::RectF& rect) { mLines.SetInnerRect(Shrink(rect, kGutter)); }

UInt32 TextView::GetMaxHScroll() const {
  if (HasOption(kOpt_WordWrap)) return 0;
  // A view narrower than its two gutters shows no width at all; editing
  // may type past the text's end.
  const float innerWidth = mLines.GetInnerRect().Width();
  const SInt64 visible = innerWidth > 0 ? RoundNearest(innerWidth) : 0;
  // Computed in signed 64 bits so that a text narrower than the view goes negative instead of
  // wrapping. Text 5000 in an inner width of 3000 gives 2000, or 3200 when editable.
  const SInt64 max = SInt64(mTextWidth) - visible + (IsEditable() ? 1200 : 0);
  return max > 0 ? UInt32(max < kMaxLayoutTwips ? max : kMaxLayoutTwips) : 0;
}

UInt32 TextView::GetMaxVScroll() {
  // Whatever changes the lines or the inner height must advance mGeneration before asking again,
  // or the old limit is returned.
  if (mCachedMaxVScrollGeneration == mGeneration) return mCachedMaxVScroll;
  const UInt32 count = mLines.GetCount();
  UInt32 first = 0;
  if (count > 0) {
    const float room = mLines.GetInnerRect().Height();
    // A text that cannot be edited is never scrolled to an empty last line.
    UInt32 lastIndex = count - 1;
    if (!IsEditable() && mLines.GetLine(lastIndex)->GetCharCount() == 0) lastIndex = count > 1 ? count - 2 : 0;
    const TextLine* last = mLines.GetLine(lastIndex);
    SInt32 sum = last->GetHeight();
    first = lastIndex;
    while (first > 0) {
      const TextLine* above = mLines.GetLine(first - 1);
      const SInt32 next = AddLayoutTwips(sum, AddLayoutTwips(above->GetHeight(), above->GetLeading()));
      if (float(next) > room) break;
      sum = next;
      --first;
    }
  }
  mCachedMaxVScroll = first;
  mCachedMaxVScrollGeneration = mGeneration;
  return first;
}

bool TextView::FormatIfNeeded() {
  if (!(mStatus & (kStatus_FormatChanged | kStatus_FormatAll))) return false;
  Format();
  return true;
}

void TextView::SetViewRect(const Render::RectF& rect, bool reformat) {
  if (rect == mViewRect) return;
  const Render::RectF old = mViewRect;
  mViewRect = rect;
  SetInnerRect(rect);
  // ApplyAutoSize takes this exit: it runs inside Format and must not request another pass.
  if (!reformat) return;
  // The scale factor depends on the inner size, so any new rectangle can change it.
  if (GetTextAutoSize() != 0) {
    mStatus |= kStatus_FormatAll;
    return;
  }
  const bool fits = mLines.HasFlag(TextLineStore::kFlag_EverythingFits);
  // Lines are laid out in the inner width: far from the origin the gutters
  // round away, so equal view widths can give different inner ones.
  const float innerWidth = Shrink(rect, kGutter).Width(), oldInnerWidth = Shrink(old, kGutter).Width();
  if (rect.Width() != old.Width() || innerWidth != oldInnerWidth) {
    bool nonLeft = false;
    if (mpDocument) {
      for (UPInt i = 0; i < mpDocument->GetParagraphCount() && !nonLeft; ++i) {
        const ParaFormat* para = mpDocument->GetParagraph(i)->GetParaFormat();
        nonLeft = para && para->GetAlign() != ParaFormat::kAlign_Left;
      }
    }
    // Left-aligned lines without word wrap do not depend on the width and can stay. Narrowing a
    // view that showed everything is excluded, because the recorded fit may no longer hold.
    if (HasOption(kOpt_WordWrap) || (innerWidth < oldInnerWidth && fits) || (mAlignment & kAlign_AnchorMask) ||
        nonLeft) {
      mStatus |= kStatus_FormatAll;
      return;
    }
  }
  const UInt8 valign = GetVAlign();
  // Lines can stay when the height did not shrink or the text already overflowed, provided they
  // hang from the top edge; bottom and centre alignment need a new offset.
  if ((rect.Height() >= old.Height() || !fits) && valign != kVAlign_Bottom && valign != kVAlign_Center) {
    // Makes GetMaxVScroll recompute its limit for the new inner height.
    ++mGeneration;
    const UInt32 maxH = GetMaxHScroll();
    if (mLines.GetHScroll() > maxH) {
      mLines.SetHScroll(maxH);
      if (mpListener) mpListener->OnHScroll(this, maxH);
    }
    const UInt32 maxV = GetMaxVScroll();
    if (mLines.GetFirstVisibleLine() > maxV) {
      mLines.SetFirstVisibleLine(maxV);
      if (mpListener) mpListener->OnVScroll(this, maxV);
    }
    mLines.SetFlag(TextLineStore::kFlag_Changed, true);
    return;
  }
  mStatus |= kStatus_FormatAll;
}

void TextView::Format() {
  // The last pass may have moved the top edge for vertical alignment; layout and scroll limits
  // below need the plain inner rectangle.
  SetInnerRect(mViewRect);
  if (!mpDocument) return;
  // The old limits are taken before the text size is overwritten, so that a change can be reported
  // at the end.
  const UInt32 oldMaxH = HasOption(kOpt_WordWrap) ? 0 : GetMaxHScroll();
  const UInt32 oldMaxV = mCachedMaxVScroll;
  // Text auto-size scales the stored lines at the end of a pass; lines kept from it would be
  // scaled a second time.
  if (GetTextAutoSize() != 0) mStatus |= kStatus_FormatAll;
  // Lines count display positions: a composition that moved or changed
  // its length moves every later line.
  const IMEComposition* composition = GetComposition();
  const bool compositionActive = IMEPosition::IsActive(composition);
  const UPInt compositionStart = compositionActive ? composition->GetStart() : 0;
  const UPInt compositionLength = compositionActive ? composition->GetLength() : 0;
  if (compositionStart != mShownCompositionStart || compositionLength != mShownCompositionLength)
    mStatus |= kStatus_FormatAll;
  mShownCompositionStart = compositionStart;
  mShownCompositionLength = compositionLength;
  const SInt32 shownIn = mCompositionParagraphId;
  mCompositionParagraphId = -1;
  const bool all = (mStatus & kStatus_FormatAll) != 0;
  mRealign = false;

  ParagraphFormatter formatter(this, 0);
  const float innerWidth = mLines.GetInnerRect().Width();
  SInt32 textWidth = 0, textHeight = 0;
  // The last line that the text height reaches, or -1.
  SInt64 heightLine = -1;
  // Lines before i are finished in this pass; those from i on are left from the last one.
  UInt32 i = 0;
  for (UPInt p = 0; p < mpDocument->GetParagraphCount(); ++p) {
    const TextParagraph& paragraph = *mpDocument->GetParagraph(p);
    const UInt32 id = UInt32(paragraph.GetId());
    // Edits elsewhere can move the composition into or out of a paragraph
    // whose own text is unchanged.
    const bool showsComposition = ShowsComposition(paragraph, composition);
    if (showsComposition) mCompositionParagraphId = paragraph.GetId();
    // The paragraph that showed the composition last time is rebuilt too, since its lines may
    // still contain it.
    const bool mayKeep = !all && !showsComposition && paragraph.GetId() != shownIn;
    bool format = true;
    // Looks at the old line at i. A valid run of this paragraph is moved, a run marked as removed
    // is deleted and the next line examined, and an outdated run of this paragraph is deleted. A
    // line of another paragraph stays for later, and the new lines go in before it.
    while (i < mLines.GetCount()) {
      TextLine* line = mLines.GetLine(i);
      if (mayKeep && line->GetParagraphId() == id && line->GetParagraphEditCounter() == paragraph.GetEditCount() &&
          line->GetFirstChar() != -1) {
        // Unchanged: the lines move. Their first characters are display
        // positions, after the composition when it comes earlier.
        SInt32 position = SInt32(IMEPosition::ToDisplayPosAfter(composition, paragraph.GetStart()));
        while (i < mLines.GetCount() && mLines.GetLine(i)->GetParagraphId() == id) {
          line = mLines.GetLine(i);
          SInt32 x = line->GetX();
          // The final width is known only after ApplyAutoSize, so this x is provisional and
          // RealignLines repeats the calculation.
          if (HasOption(kOpt_AutoSizeX)) {
            if (line->GetAlignment() == TextLine::kAlign_Right) {
              x = RoundNearest(innerWidth) - line->GetWidth();
              mRealign = true;
            } else if (line->GetAlignment() == TextLine::kAlign_Center) {
              x = RoundNearest(innerWidth * 0.5f) - line->GetWidth() / 2;
              mRealign = true;
            }
            if (x < 0) x = 0;
          }
          const SInt32 y = formatter.GetY();
          // Compared before the move, while the line still has its old place. A shift in character
          // position alone does not set the flag.
          if (x != line->GetX() || y != line->GetY()) mLines.SetFlag(TextLineStore::kFlag_Changed, true);
          if (line->GetFirstChar() != position || x != line->GetX() || y != line->GetY()) {
            line = mLines.MoveLine(i, position, x, y);
            if (!line) break;
          }
          position += SInt32(line->GetCharCount());
          if (line->GetWidth() > textWidth) textWidth = line->GetWidth();
          if (paragraph.GetLength() > 0 || IsEditable()) {
            // The bottom of this line without its leading; y grows from line to line, so the last
            // assignment gives the total.
            textHeight = AddLayoutTwips(y, line->GetHeight());
            heightLine = i;
          }
          formatter.SetY(AddLayoutTwips(y, AddLayoutTwips(line->GetHeight(), line->GetLeading())));
          ++i;
        }
        format = false;
        break;
      }
      if (line->GetFirstChar() == -1) {
        const UInt32 staleId = line->GetParagraphId();
        UInt32 n = 0;
        while (i + n < mLines.GetCount() && mLines.GetLine(i + n)->GetParagraphId() == staleId) ++n;
        mLines.RemoveLines(i, n);
        mLines.SetFlag(TextLineStore::kFlag_Changed, true);
        continue;
      }
      if (line->GetParagraphId() == id) {
        UInt32 n = 0;
        while (i + n < mLines.GetCount() && mLines.GetLine(i + n)->GetParagraphId() == id) ++n;
        mLines.RemoveLines(i, n);
      }
      break;
    }
    if (!format) continue;
    // Kept because the formatter advances its own y, while the paragraph height counts from here.
    const SInt32 startY = formatter.GetY();
    formatter.SetCursor(i);
    formatter.FormatParagraph(paragraph);
    i = UInt32(formatter.GetCursor());
    mLines.SetFlag(TextLineStore::kFlag_Changed, true);
    if (formatter.GetParagraphWidth() > textWidth) textWidth = formatter.GetParagraphWidth();
    // An editable text counts an empty last paragraph: the caret goes there.
    if (paragraph.GetLength() > 0 || IsEditable()) {
      textHeight = AddLayoutTwips(startY, formatter.GetParagraphHeight());
      heightLine = SInt64(i) - 1;
    }
  }
  // A text height that only the first line reaches takes that line's leading too.
  if (heightLine == 0 && mLines.GetLine(0)->GetLeading() > 0)
    textHeight = AddLayoutTwips(textHeight, mLines.GetLine(0)->GetLeading());
  // What remains after the last paragraph belongs to no current paragraph.
  if (i < mLines.GetCount()) {
    mLines.RemoveLines(i, mLines.GetCount() - i);
    mLines.SetFlag(TextLineStore::kFlag_Changed, true);
  }
  if (formatter.NeedsRealign()) mRealign = true;

  mTextWidth = UInt32(textWidth > 0 ? textWidth : 0);
  mTextHeight = UInt32(textHeight > 0 ? textHeight : 0);
  // Must come before GetMaxVScroll below. Nothing in between may ask for that limit, because
  // automatic sizing still changes the inner rectangle and the line heights.
  ++mGeneration;
  // Cleared before the listener is called, so a reformat requested from a callback survives until
  // the next pass.
  mStatus &= UInt8(~(kStatus_FormatChanged | kStatus_FormatAll));

  const bool heightAutoSized = HasOption(kOpt_AutoSizeY);
  ApplyAutoSize();
  ApplyTextAutoSize();
  bool maxChanged = false;
  // Cached for the rectangle before vertical alignment shifts it; that shift does not advance
  // mGeneration, so later calls keep this value.
  const UInt32 maxV = GetMaxVScroll();
  if (mLines.GetFirstVisibleLine() > maxV) {
    mLines.SetFirstVisibleLine(maxV);
    if (mpListener) mpListener->OnVScroll(this, maxV);
  } else if (maxV != oldMaxV) {
    // Clamping is reported through OnVScroll; this covers a limit that moved while the scroll
    // position stayed valid.
    maxChanged = true;
  }
  // With automatic height the inner height equals the text height, so there is no spare room to
  // distribute.
  if (!heightAutoSized) ApplyVerticalAlignment();
  // Has to follow ApplyAutoSize, which settles the inner width.
  if (mRealign) RealignLines();
  const UInt32 maxH = GetMaxHScroll();
  if (mLines.GetHScroll() > maxH) {
    mLines.SetHScroll(maxH);
    if (mpListener) mpListener->OnHScroll(this, maxH);
  } else if (maxH != oldMaxH) {
    maxChanged = true;
  }
  if (mpListener) {
    const UInt32 wants = mpListener->GetListenerFlags();
    if (maxChanged && (wants & TextViewListener::kWants_MaxScrollChanged)) mpListener->OnMaxScrollChanged(this);
    if (wants & TextViewListener::kWants_Formatted) mpListener->OnFormatted(this);
  }
  // Typing may always take an editable text past the view.
  const bool fits = !IsEditable() && float(mTextWidth) <= mViewRect.Width() &&
                    float(mTextHeight) <= mViewRect.Height() && mLines.GetHScroll() == 0;
  // SetViewRect reads this flag later to decide whether a resize can keep the lines.
  mLines.SetFlag(TextLineStore::kFlag_EverythingFits, fits);
  if (mpHighlighter) IMEPosition::UpdateHighlights(mpHighlighter, composition);
  const FontHandle* first = mLines.GetCount() && mLines.GetLine(0)->GetGlyphCount() ? mLines.GetFirstFont() : nullptr;
  if (first && (first->GetFace()->Flags & FF_SmallText)) {
    mStatus |= kStatus_SmallTextFont;
  } else {
    mStatus &= UInt8(~kStatus_SmallTextFont);
  }
}

void TextView::ApplyAutoSize() {
  if (!HasOption(kOpt_AutoSizeX) && !HasOption(kOpt_AutoSizeY)) return;
  Render::RectF r = mViewRect;
  if (HasOption(kOpt_AutoSizeX)) {
    const float w = float(mTextWidth) + 2 * kGutter;
    // The anchor says which part stays in place. For a view from 0 to 1000 and w = 400, anchor 1
    // gives 600 to 1000, anchor 2 gives 300 to 700, and other values give 0 to 400.
    const UInt8 anchor = mAlignment & kAlign_AnchorMask;
    if (anchor == 1) {
      r.x1 = r.x2 - w;
    } else if (anchor == 2) {
      r.x1 = r.x1 + ((r.x2 - r.x1) * 0.5f - w * 0.5f);
    }
    r.x2 = r.x1 + w;
  }
  if (HasOption(kOpt_AutoSizeY)) {
    const float h = float(mTextHeight) + 2 * kGutter;
    const UInt8 valign = GetVAlign();
    if (valign == kVAlign_Center) {
      r.y1 = r.y1 + ((r.y2 - r.y1) * 0.5f - h * 0.5f);
    } else if (valign == kVAlign_Bottom) {
      r.y1 = r.y2 - h;
    }
    r.y2 = r.y1 + h;
  }
  if (r != mViewRect) SetViewRect(r, false);
}

void TextView::ApplyTextAutoSize() {
  const UInt8 mode = GetTextAutoSize();
  if (mode == 0) return;
  const Render::RectF& inner = mLines.GetInnerRect();
  const float k = ComputeTextAutoSizeFactor(mode, inner.Width(), inner.Height(), float(mTextWidth),
                                            float(mTextHeight), float(mLines.GetMinLineHeight()));
  if (k == 1.0f) return;
  // Rounded down so that the scaled size does not round up past the space it was fitted to.
  mTextWidth = UInt32(RoundNearest(floorf(k * float(mTextWidth))));
  mTextHeight = UInt32(RoundNearest(floorf(k * float(mTextHeight))));
  mLines.ScaleLines(k);
}

// Aligns by moving the top edge of the inner rectangle; the lines keep their own y. With room 1000
// and height 400 the top moves down by 300 for centre and by 600 for bottom.
void TextView::ApplyVerticalAlignment() {
  UInt8 valign = GetVAlign();
  // Text auto-size centres a single-line view that has no alignment.
  if (valign == kVAlign_None && GetTextAutoSize() != 0 && !HasOption(kOpt_Multiline)) valign = kVAlign_Center;
  if (valign == kVAlign_None) return;
  const float l = mViewRect.y1 + kGutter;
  const float b = mViewRect.y2 - kGutter;
  const float room = b - l;
  const float height = float(mTextHeight);
  Render::RectF inner = Shrink(mViewRect, kGutter);
  if (room > height) {
    if (valign == kVAlign_Center) inner.y1 = l + (room * 0.5f - height * 0.5f);
    if (valign == kVAlign_Bottom) inner.y1 = b - height;
  } else if (valign == kVAlign_Center || valign == kVAlign_Bottom) {
    // The lines that end with the last fully visible one.
    const UInt32 count = mLines.GetCount();
    // The distance scrolled off the top, as a negative offset for the visibility test.
    const SInt32 offset = -mLines.GetFirstVisibleY();
    UInt32 last = mLines.GetFirstVisibleLine();
    while (last + 1 < count && mLines.IsLineVisible(last + 1, offset)) ++last;
    float sum = 0;
    // Sums whole lines upwards from last until the room is used up. Three lines of 300 with
    // leading 20 take 940 of 1000, so the top moves down by 60 for bottom and by 30 for centre.
    // The decrement inside the condition lets the unsigned index reach 0 and stop.
    for (UInt32 n = last + 1; n-- > 0;) {
      const TextLine* line = mLines.GetLine(n);
      if (!line) break;
      const float next = sum + float(line->GetHeight()) + (n == last ? 0.0f : float(line->GetLeading()));
      if (next > room) break;
      sum = next;
    }
    inner.y1 = valign == kVAlign_Bottom ? b - sum : l + room * 0.5f - sum * 0.5f;
  }
  mLines.SetInnerRect(inner);
}

void TextView::RealignLines() {
  const float innerWidth = mLines.GetInnerRect().Width();
  for (UInt32 i = 0; i < mLines.GetCount(); ++i) {
    TextLine* line = mLines.GetLine(i);
    SInt32 x;
    if (line->GetAlignment() == TextLine::kAlign_Right) {
      x = RoundNearest(innerWidth) - line->GetWidth();
    } else if (line->GetAlignment() == TextLine::kAlign_Center) {
      x = RoundNearest(innerWidth * 0.5f) - line->GetWidth() / 2;
    } else {
      continue;
    }
    // A line wider than the inner width starts at the left edge instead of at a negative x.
    line->SetX(x > 0 ? x : 0);
  }
}

}  // namespace Vyx
}  // namespace Ambrel
