// TextLineStore - layout generation: the visible lines become the records of
// a TextLayout builder in one pass. Lines below the view end the pass,
// glyphs wholly left of it are skipped and the rest of a line right of it
// is cut; colour and font records appear only on change, and neighbouring
// glyphs with the same underline or background share one record.

#include "kernel/MessageLog.h"
#include "text/TextLine.h"

#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

// Lines and glyphs this far below or beside the inner rectangle still count
// as inside it.
constexpr float kVisibleSlackTwips = 20;
// Widens the side clip above and below the inner rectangle, so that a clip set for a glyph
// crossing the left or right edge does not also trim at the top and bottom edges.
constexpr float kSideClipMarginTwips = 40;

// Highlight underline styles 2 to 6 are drawn as the dashed and wavy styles
// 1 to 5; the format's underline (1) and style 7 are solid.
UInt16 MapUnderlineStyle(UInt32 style) { return (style >= 2 && style <= 6) ? UInt16(style - 1) : 0; }

// The underline run being collected on the current line. X and Y come from the unscrolled pen; the
// horizontal scroll is taken off when the run is flushed.
struct PendingUnderline {
  float X = 0;
  float Y = 0;
  SInt32 Length = 0;
  UInt32 Style = 0;
  UInt32 Color = 0;  // 0: no run
};

struct PendingBackground {
  Render::RectF Rect;
  UInt32 Color = 0;  // 0: no run
};

// Y holds the baseline, so adding half the descent puts the underline midway between the baseline
// and the bottom of the line. The run is not reset here; the caller overwrites it.
void FlushUnderline(const PendingUnderline& u, float scrollX, float halfDescent, Render::TextLayout::Builder* b) {
  if (u.Color != 0) b->AddUnderline(u.X - scrollX, u.Y + halfDescent, float(u.Length), MapUnderlineStyle(u.Style), u.Color);
}

void FlushBackground(const PendingBackground& bg, float scrollX, Render::TextLayout::Builder* b) {
  if (bg.Color == 0) return;
  Render::RectF r = bg.Rect;
  r.x1 -= scrollX;
  r.x2 -= scrollX;
  b->AddHighlight(r, bg.Color);
}

}  // namespace

void TextLineStore::GenerateLayout(Render::TextLayout::Builder* builder, TextHighlighter* highlighter,
                                   const Render::TextFilterParams& params, MessageLog* log) const {
  const Render::RectF& r = mInnerRect;
  const float innerHeight = r.y2 - r.y1;
  // Measured from the top of the view, not from r.y1: the tests against it use line positions that
  // have the scroll removed but no r.y1 added.
  const float visibleBottom = innerHeight + kVisibleSlackTwips;
  const float scrollY = float(GetFirstVisibleY());
  const float scrollX = float(mHScroll);
  const bool noClipping = HasFlag(kFlag_NoClipping);
  const bool fits = HasFlag(kFlag_EverythingFits);
  // Carried from glyph to glyph and across lines, because a paragraph end takes its underline only
  // when what came before it was underlined.
  bool underlinedBefore = highlighter && highlighter->HasUnderline();
  bool clipSet = false;

  // A first line taller than the view is cut at the inner rectangle.
  const UInt32 count = GetCount();
  const TextLine* firstLine = GetLine(mFirstVisibleLine);
  // With an inner height of 400 the limit is 420: a first line at top 0 with height 500 ends at
  // 500 and sets the clip. Setting clipSet also keeps the side clip further down from replacing
  // this one.
  if (!noClipping && !fits && firstLine && firstLine->GetWidth() != 0 && firstLine->GetHeight() != 0) {
    float top = float(firstLine->GetY()) - scrollY;
    float bottom = top + float(firstLine->GetHeight());
    if (top <= visibleBottom && bottom > visibleBottom) {
      builder->mClip = r;
      clipSet = true;
    }
  }

  // Colour, face and size live outside the line loop, so a new line in the same font and colour
  // adds no records.
  UInt32 lastColor = 0;
  const FontFace* lastFace = nullptr;
  float lastSize = 0;
  for (UInt32 i = mFirstVisibleLine; i < count; ++i) {
    const TextLine* line = mLines[i];
    const float lineY = float(line->GetY());
    const float height = float(line->GetHeight());
    if (!noClipping) {
      // The first visible line is tested by its top, so it is laid out even when it is too tall;
      // later lines must fit with their bottom. With a limit of 420, a second line at 300 with
      // height 150 reaches 450 and ends the pass.
      float testY = (i == mFirstVisibleLine) ? lineY - scrollY : lineY + height - scrollY;
      if (testY > visibleBottom) break;
    }
    const float ascent = float(line->GetAscent());
    const SInt32 leading = line->GetLeading();
    float penX = r.x1 + float(line->GetX());
    const float baselineY = r.y1 + lineY + ascent - scrollY;
    const float halfDescent = (height - ascent) * 0.5f;
    const float rowTop = baselineY - ascent;
    // Positive leading is added to the background height so that the colour also fills the gap
    // below the line; negative leading does not shrink it.
    const float rowHeight = leading > 0 ? height + float(leading) : height;

    LineGlyphIterator it;
    if (highlighter) {
      it.InitWithHighlights(line, highlighter);
    } else {
      it.Init(line);
    }
    bool first = true;
    PendingUnderline underline;
    PendingBackground background;
    for (; !it.IsDone(); it.Advance()) {
      const LineGlyph* g = it.GetGlyph();
      const SInt32 advance = g->GetAdvance();
      const float x = penX - scrollX;
      const TextImageDesc* image = it.GetImage();
      FontHandle* font = it.GetFont();
      FontFace* face = font ? font->GetFace() : nullptr;
      float fontSize = 0;
      float extent = 0;
      if (image) {
        extent = image->mWidth;
      } else {
        fontSize = g->GetFontSize() * 20.0f;
        if (!noClipping && face) {
          Render::RectF bounds;
          UInt32 glyph = g->GlyphIndex == kNoGlyph ? UInt32(-1) : g->GlyphIndex;
          extent = face->GetGlyphBounds(glyph, &bounds)->x2 * fontSize / float(kGlyphUnitsPerEm);
        }
      }

      if (!noClipping) {
        // Skipping must still move the pen, or the glyphs that follow would shift left. The first
        // flag stays set meanwhile, so the line's position record is taken from the first glyph
        // that is kept.
        if (g->GlyphIndex != kNoGlyph && x + extent <= r.x1) {
          penX += float(advance);
          continue;
        }
        // Leaves the glyph loop but not the line: the flushes after the loop still write the
        // pending underline and background.
        if (std::trunc(x) >= std::trunc(r.x2)) break;
      }

      bool underlined = it.GetUnderlineStyle() != 0 &&
                        (!g->HasFlag(LineGlyph::kFlag_ParagraphEnd) || underlinedBefore);

      if (first) {
        builder->AddPosition(x, baselineY);
        first = false;
      }

      // One clip serves the whole layout, so the test stops once it is set. With edges 0 and 1000,
      // a glyph at 950 with extent 100 reaches 1050 and crosses the right one.
      if (!g->HasFlag(LineGlyph::kFlag_Invisible) && !clipSet && !noClipping && !fits) {
        bool crossesLeft = r.x1 > x && x + extent > r.x1;
        bool crossesRight = r.x2 > x && x + extent > r.x2;
        if (crossesLeft || crossesRight) {
          builder->mClip = Render::RectF(r.x1, r.y1 - kSideClipMarginTwips, r.x2, r.y2 + kSideClipMarginTwips);
          clipSet = true;
        }
      }

      if (image) {
        Render::ImageBase* picture = image->GetImage();
        if (!picture) {
          LogWarning(log ? log : MessageLog::GetGlobalLog(), "An image in TextLayout is NULL");
        } else {
          const Render::Matrix2D& m = image->mMatrix;
          // The scales are the lengths of the matrix columns, so a rotation does not alter them: a
          // first column of 3 and 4 gives an xScale of 5.
          float xScale = std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
          float yScale = std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
          builder->AddImage(picture, xScale, yScale, image->mBaselineOffset, float(advance));
        }
        underlinedBefore = underlined;
        penX += float(advance);
        continue;
      }

      const UInt32 color = it.GetColor();
      if (color != lastColor) {
        builder->AddColor(color);
        lastColor = color;
      }
      // A glyph without a font handle names no face: it only advances.
      if (face && (face != lastFace || fontSize != lastSize)) {
        builder->AddFont(face, fontSize);
        builder->AddFontHandle(font);
        lastFace = face;
        lastSize = fontSize;
      }

      const UInt32 underlineColor = it.GetUnderlineColor();
      const UInt32 underlineStyle = it.GetUnderlineStyle();
      // The pending colour and style are still those of the previous glyph here. Three glyphs of
      // advance 100 in one style grow Length from 100 to 300 and end as one record.
      if (underline.Color == underlineColor && underline.Style == underlineStyle) {
        if (underlineColor != 0) underline.Length += advance;
      } else {
        FlushUnderline(underline, scrollX, halfDescent, builder);
        underline.X = penX;
        underline.Y = baselineY;
        underline.Length = advance;
      }

      const UInt32 backgroundColor = it.GetBackgroundColor();
      if (backgroundColor != 0 || background.Color != 0) {
        // The advance may be negative, so the edges are put in order: a pen at 500 with advance
        // -100 gives a cell from 400 to 500.
        Render::RectF cell(std::fmin(penX, penX + float(advance)), rowTop, std::fmax(penX, penX + float(advance)),
                           rowTop + rowHeight);
        if (backgroundColor == background.Color) {
          background.Rect.x1 = std::fmin(background.Rect.x1, cell.x1);
          background.Rect.y1 = std::fmin(background.Rect.y1, cell.y1);
          background.Rect.x2 = std::fmax(background.Rect.x2, cell.x2);
          background.Rect.y2 = std::fmax(background.Rect.y2, cell.y2);
        } else {
          // The new colour may be 0; that ends the run, and the next flush then writes nothing.
          FlushBackground(background, scrollX, builder);
          background.Rect = cell;
          background.Color = backgroundColor;
        }
      }

      const UInt32 handleFlags = font ? font->GetHandleFlags() : 0;
      // A glyph without a face goes in as invisible, which keeps its advance in the line.
      builder->AddGlyph(g->GlyphIndex, float(advance), g->HasFlag(LineGlyph::kFlag_Invisible) || !face,
                        (handleFlags & FF_Bold) != 0, (handleFlags & FF_Italic) != 0);

      // Stored after the comparison and flush above, since those need the old colour and style.
      if (underlined) {
        underline.Color = underlineColor;
        underline.Style = underlineStyle;
        underlinedBefore = true;
      } else {
        underline.Color = 0;
        underline.Style = 0;
        underlinedBefore = false;
      }
      penX += float(advance);
    }
    FlushUnderline(underline, scrollX, halfDescent, builder);
    FlushBackground(background, scrollX, builder);
  }

  builder->mParams = params;
}

}  // namespace Vyx
}  // namespace Ambrel
