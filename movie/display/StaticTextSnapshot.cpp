// StaticTextSnapshot - the text, indices and searches of static texts.
#include "movie/display/StaticTextSnapshot.h"

#include <cmath>

#include "kernel/Utf8.h"
#include "text/FontFace.h"
#include "text/FontHandle.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Gathers the characters of several static texts into one UTF-8 string and answers queries about
// them by a running character index. AddCharacter turns a text's lines into glyph codes and hands
// them to AddStaticText, which appends to the string and records how many characters the text
// added. Queries walk the entries in order, summing those counts to turn a global index into a
// text and a position within it. Line feeds in the string take no index, so loops over it must
// step past them uncounted. Selection lives in the texts' highlighters, and BuildLayout has to
// follow a change there.
constexpr Char32 kLineFeed = 10;

Char32 FoldAscii(Char32 c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool SameChar(Char32 a, Char32 b, bool caseSensitive) {
  return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

// Some highlight with characters overlaps [a, b).
bool HasHighlightIn(const TextHighlighter* h, UInt32 a, UInt32 b) {
  if (!h) return false;
  for (UPInt i = 0; i < h->GetCount(); ++i) {
    const HighlightDesc* d = h->GetAt(i);
    // Covers a highlight that starts at or before a and reaches past it. When Start is above a,
    // the unsigned difference wraps to a huge number and fails, which leaves that case to the next
    // line. For [4, 6), Start 2 with Length 3 gives 2 < 3, a hit; Length 2 ends at 4 and misses.
    if (d->Length != 0 && d->Start < b && a - d->Start < d->Length) return true;
    if (d->Length != 0 && d->Start >= a && d->Start < b) return true;
  }
  return false;
}

// The character code of a line glyph through its font, -1 when none.
SInt32 GlyphCode(const LineGlyphIterator& it) {
  const FontHandle* font = it.GetFont();
  if (!font) return -1;
  const UInt32 glyph = it.GetGlyph()->GlyphIndex;
  return font->GetFace()->GetGlyphCode(IsNoGlyph(glyph) ? UInt32(-1) : glyph);
}

// The nearest point of r to p and its distance.
float DistanceToRect(const Render::RectF& r, const Render::PointF& p, Render::PointF* nearestOut) {
  // Clamps p to the rectangle, so a point inside is at distance 0. From a rectangle (0, 0) to
  // (100, 50), the point (130, 90) lies hypot(30, 40) = 50 away.
  nearestOut->x = std::fmin(std::fmax(p.x, r.x1), r.x2);
  nearestOut->y = std::fmin(std::fmax(p.y, r.y1), r.y2);
  return std::hypot(p.x - nearestOut->x, p.y - nearestOut->y);
}

}  // namespace

StaticTextSnapshot::StaticTextSnapshot() {}
StaticTextSnapshot::~StaticTextSnapshot() {}

bool StaticTextSnapshot::AddCharacter(StaticTextCharacter* text) {
  const TextLineStore& store = text->GetLines();
  // Codes of every line in order; a line without a font adds nothing.
  ArrayLH<SInt32> codes;
  ArrayLH<StaticTextLine> lines;
  ArrayLH<UPInt> firstCodes;
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    LineGlyphIterator it(line);
    if (it.IsDone() || !it.GetFont()) continue;
    if (!firstCodes.PushBack(codes.GetSize())) return false;
    for (; !it.IsDone(); it.Advance())
      if (!codes.PushBack(GlyphCode(it))) return false;
    // Codes stays null until the loop below: the array can move its storage while it grows, so
    // only offsets are kept until the last code is in.
    StaticTextLine entry = {float(line->GetX()), nullptr, 0};
    if (!lines.PushBack(entry)) return false;
  }
  for (UPInt i = 0; i < lines.GetSize(); ++i) {
    const UPInt end = i + 1 < lines.GetSize() ? firstCodes[i + 1] : codes.GetSize();
    lines[i].Codes = codes.GetDataPtr() + firstCodes[i];
    lines[i].CodeCount = end - firstCodes[i];
  }
  return AddStaticText(text, lines.GetDataPtr(), lines.GetSize());
}

bool StaticTextSnapshot::AddStaticText(StaticTextCharacter* object, const StaticTextLine* lines, UPInt lineCount) {
  // The text is built in a copy and stored after the entry is in, so a failed PushBack leaves
  // mText and mEntries in step.
  String text = mText;
  SInt32 count = 0;
  for (UPInt i = 0; i < lineCount; ++i) {
    // A record at another x than the first one's carries on the current line. Records at x 0, 300
    // and 0 give one line feed, before the third.
    if (i > 0 && lines[i].XTwips == lines[0].XTwips) text.AppendChar(kLineFeed);
    for (UPInt g = 0; g < lines[i].CodeCount; ++g) {
      const SInt32 code = lines[i].Codes[g];
      if (code < 0) continue;
      text.AppendChar(Char32(code));
      ++count;
    }
  }
  Entry entry;
  entry.Text = object;
  entry.Count = count;
  if (!mEntries.PushBack(entry)) return false;
  mText = text;
  return true;
}

SInt32 StaticTextSnapshot::GetCharCount() const {
  SInt32 total = 0;
  for (const Entry& e : mEntries) total += e.Count;
  return total;
}

const StaticTextSnapshot::Entry* StaticTextSnapshot::FindEntry(SInt32 index, SInt32* startOut) const {
  SInt32 start = 0;
  for (const Entry& e : mEntries) {
    // An entry with no characters cannot match. With counts 3, 0 and 4, index 3 passes the first
    // two entries and lands in the third with start 3.
    if (index >= start && index - start < e.Count) {
      *startOut = start;
      return &e;
    }
    start += e.Count;
  }
  return nullptr;
}

void StaticTextSnapshot::GetSubString(String* out, SInt32 a, SInt32 b, bool withNewlines) const {
  out->Clear();
  const char* p = mText.ToCStr();
  const char* end = p + mText.GetSize();
  SInt32 index = 0;
  bool pendingLineFeed = false;
  while (p < end && index < b) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == kLineFeed) {
      // A line feed counts only once a character of the range came before it, and is written only
      // when another follows. With the text ab, line feed, cd, the range [1, 3) gives b, line
      // feed, c, while [2, 4) gives plain cd.
      pendingLineFeed = index > a;
      continue;
    }
    if (index >= a) {
      if (pendingLineFeed && withNewlines) out->AppendChar(kLineFeed);
      out->AppendChar(c);
    }
    pendingLineFeed = false;
    ++index;
  }
}

void StaticTextSnapshot::GetSelectedText(String* out, bool withNewlines) const {
  out->Clear();
  const char* p = mText.ToCStr();
  const char* end = p + mText.GetSize();
  SInt32 index = 0;
  // Starts at -2, not -1: for index 0 the test below compares with -1, and a match would put a
  // line feed before the first character.
  SInt32 lastCopied = -2;
  bool pendingLineFeed = false;
  const Entry* entry = nullptr;
  SInt32 entryStart = 0;
  while (p < end) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == kLineFeed) {
      pendingLineFeed = true;
      continue;
    }
    if (!entry || index - entryStart >= entry->Count) entry = FindEntry(index, &entryStart);
    const TextHighlighter* h = entry && entry->Text ? entry->Text->GetHighlighter() : nullptr;
    const UInt32 rel = UInt32(index - entryStart);
    if (HasHighlightIn(h, rel, rel + 1)) {
      // A line feed inside a selected run.
      if (pendingLineFeed && withNewlines && lastCopied == index - 1) out->AppendChar(kLineFeed);
      out->AppendChar(c);
      lastCopied = index;
    }
    pendingLineFeed = false;
    ++index;
  }
}
// Tries a match at each character from start on, decoding both sides, and returns a character
// index, not a byte offset. As the text's line feeds are passed over, a pattern can match across a
// line break, but a pattern that itself holds a line feed finds nothing.
SInt32 StaticTextSnapshot::FindText(SInt32 start, const char* pattern, UPInt patternSize, bool caseSensitive) const {
  if (patternSize == 0) return -1;
  const char* patternEnd = pattern + patternSize;
  const char* p = mText.ToCStr();
  const char* end = p + mText.GetSize();
  SInt32 index = 0;
  while (p < end) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == kLineFeed) continue;
    if (index >= start) {
      const char* q = pattern;
      bool matched = SameChar(c, Utf8::DecodeNextChar(&q, patternEnd), caseSensitive);
      const char* t = p;
      while (matched && q < patternEnd) {
        Char32 tc = kLineFeed;
        while (t < end && tc == kLineFeed) tc = Utf8::DecodeNextChar(&t, end);
        // Later starting points have even fewer characters left, so the whole search ends here.
        if (tc == kLineFeed) return -1;  // the text ended first
        matched = SameChar(tc, Utf8::DecodeNextChar(&q, patternEnd), caseSensitive);
      }
      if (matched) return index;
    }
    ++index;
  }
  return -1;
}

bool StaticTextSnapshot::IsSelected(SInt32 a, SInt32 b) const {
  SInt32 start = 0;
  for (const Entry& e : mEntries) {
    const SInt32 end = start + e.Count;
    const TextHighlighter* h = e.Text ? e.Text->GetHighlighter() : nullptr;
    if (h && a < end && b > start) {
      const UInt32 ra = UInt32(a > start ? a - start : 0);
      const UInt32 rb = UInt32((b < end ? b : end) - start);
      if (HasHighlightIn(h, ra, rb)) return true;
    }
    start = end;
  }
  return false;
}

bool StaticTextSnapshot::SetSelected(SInt32 a, SInt32 b, bool select) {
  if (b <= a) return true;
  SInt64 remaining = SInt64(b) - a;
  SInt32 start = 0;
  bool made = true;
  for (const Entry& e : mEntries) {
    const SInt32 end = start + e.Count;
    if (e.Text && remaining > 0 && a < end && b > start) {
      const SInt32 rel = a > start ? a - start : 0;
      // With two texts of 3 and 4 characters, selecting [2, 5) starts with remaining 3: the first
      // text gets rel 2 and length 1, the second rel 0 and length 2.
      const SInt64 length = remaining < SInt64(e.Count - rel) ? remaining : SInt64(e.Count - rel);
      // Deselecting makes no highlighter: a text without one has nothing to remove, and that is no
      // failure.
      TextHighlighter* h = select ? e.Text->GetOrCreateHighlighter() : e.Text->GetHighlighter();
      if (h && length > 0) {
        // Old highlights in the range go first, so that selecting the same characters again does
        // not stack a second one. If the add then fails, the range stays cleared.
        h->RemoveRange(UInt32(rel), UInt32(length));
        if (select) {
          HighlightDesc d;
          d.Start = d.AdjustedStart = UInt32(rel);
          d.Length = d.AdjustedLength = UInt32(length);
          d.BackgroundColor = mSelectColor;
          d.HighlightFlags = HighlightDesc::kFlag_HasBackgroundColor;
          if (!h->AddWithNewId(d)) made = false;
        }
        e.Text->BuildLayout();
      } else if (select) {
        made = false;
      }
      remaining -= length;
    }
    start = end;
  }
  return made;
}

void StaticTextSnapshot::SetSelectColor(UInt32 color) {
  mSelectColor = color;
  for (const Entry& e : mEntries) {
    TextHighlighter* h = e.Text ? e.Text->GetHighlighter() : nullptr;
    if (!h) continue;
    h->SetBackgroundColorAll(color);
    e.Text->BuildLayout();
  }
}

SInt32 StaticTextSnapshot::HitTestNearPos(float xTwips, float yTwips, float maxDistanceTwips) const {
  const Entry* hit = nullptr;
  SInt32 hitStart = 0;
  Render::PointF hitPoint;
  // Starts at the limit and is compared with less-than, so a rectangle exactly maxDistanceTwips
  // away is no hit.
  float best = maxDistanceTwips;
  SInt32 start = 0;
  for (const Entry& e : mEntries) {
    const SInt32 entryStart = start;
    start += e.Count;
    if (!e.Text || !e.Text->HasTextRect()) continue;
    Render::Matrix2D inverse;
    // Texts may be scaled or rotated, so the point goes into each one's text space and distances
    // are measured there.
    inverse.SetInverse(e.Text->GetTextToParentMatrix());
    const Render::PointF p = inverse.Transform(Render::PointF(xTwips, yTwips));
    const Render::RectF& r = e.Text->GetTextRect();
    if (p.x >= r.x1 && p.x <= r.x2 && p.y >= r.y1 && p.y <= r.y2) {
      hit = &e;
      hitStart = entryStart;
      hitPoint = p;
      break;
    }
    Render::PointF nearest;
    const float distance = DistanceToRect(r, p, &nearest);
    if (distance < best) {
      best = distance;
      hit = &e;
      hitStart = entryStart;
      hitPoint = nearest;
    }
  }
  if (!hit) return -1;
  const Render::RectF& r = hit->Text->GetTextRect();
  const float x = hitPoint.x - r.x1, y = hitPoint.y - r.y1;
  const TextLineStore& store = hit->Text->GetLines();
  // Lines of a static text need not come in y order: the first whose box
  // holds the point.
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    const float lineX = float(line->GetX()), lineY = float(line->GetY());
    if (!(y >= lineY && y < lineY + float(line->GetHeight()))) continue;
    if (!(x >= lineX && x <= lineX + float(line->GetWidth()))) continue;
    // pen adds up advances until it passes the point. With advances 100 and 120, x 150 stops at
    // the second glyph with passed 1; at x 220 pen never goes beyond it, so the loop runs out and
    // last, also 1, names the final glyph.
    SInt64 pen = 0;
    SInt32 passed = 0, last = 0;
    bool beyond = false;
    for (LineGlyphIterator it(line); !it.IsDone(); it.Advance()) {
      pen += it.GetGlyph()->GetAdvance();
      if (float(pen) > x - lineX) {
        beyond = true;
        break;
      }
      last = passed;
      passed += SInt32(it.GetGlyph()->GetCharCount());
    }
    // The right edge itself belongs to the last glyph.
    return hitStart + line->GetFirstChar() + (beyond ? passed : last);
  }
  return -1;
}

void StaticTextSnapshot::VisitTextRuns(TextRunVisitor* visitor, SInt32 a, SInt32 b) const {
  SInt32 entryStart = 0;
  for (const Entry& e : mEntries) {
    SInt32 t = entryStart;
    entryStart += e.Count;
    if (t >= b) return;
    if (!e.Text || !e.Text->HasTextRect()) continue;
    const Render::Matrix2D toParent = e.Text->GetTextToParentMatrix();
    const Render::Matrix2D own = e.Text->GetMatrix();
    // The record takes only the rotation, read from where the own matrix sends the x axis. A
    // matrix that scales by 2 and turns by 90 degrees still gives cosine 0 and sine 1.
    const float angle = std::atan2(own.M[1][0], own.M[0][0]);
    const float cosA = std::cos(angle), sinA = std::sin(angle);
    const Render::RectF& r = e.Text->GetTextRect();
    const TextLineStore& store = e.Text->GetLines();
    for (UInt32 i = 0; i < store.GetCount() && t < b; ++i) {
      const TextLine* line = store.GetLine(i);
      float pen = r.x1 + float(line->GetX());
      const float baseline = r.y1 + float(line->GetY()) + float(line->GetAscent()) + float(line->GetLeading());
      SInt32 inRun = 0;
      for (LineGlyphIterator it(line); !it.IsDone() && t < b; it.Advance()) {
        const LineGlyph* g = it.GetGlyph();
        const FontHandle* font = it.GetFont();
        const float advance = float(g->GetAdvance());
        // A glyph without a code takes up width but no index, as in AddStaticText, so pen moves on
        // while t and inRun stand still.
        if (!font || GlyphCode(it) < 0) {
          pen += advance;
          continue;
        }
        // Characters before a still have to be walked, because pen depends on their advances.
        if (t >= a) {
          TextRunRecord run;
          const Render::PointF origin = toParent.Transform(Render::PointF(pen, baseline));
          run.Matrix[0] = cosA;
          run.Matrix[1] = sinA;
          run.Matrix[2] = -sinA;
          run.Matrix[3] = cosA;
          run.Matrix[4] = origin.x;
          run.Matrix[5] = origin.y;
          Render::RectF bounds;
          const UInt32 glyph = IsNoGlyph(g->GlyphIndex) ? UInt32(-1) : g->GlyphIndex;
          font->GetFace()->GetGlyphBounds(glyph, &bounds);
          const float scale = g->GetFontScale();
          const Render::PointF corners[4] = {{bounds.x1, bounds.y2}, {bounds.x2, bounds.y2},
                                             {bounds.x2, bounds.y1}, {bounds.x1, bounds.y1}};
          for (int k = 0; k < 4; ++k) {
            const Render::PointF c =
                toParent.Transform(Render::PointF(pen + corners[k].x * scale, baseline + corners[k].y * scale));
            run.Corners[2 * k] = c.x;
            run.Corners[2 * k + 1] = c.y;
          }
          run.FontName = font->GetFace()->GetNameText();
          run.Color = it.GetFormatColor();
          run.FontSize = g->GetFontSize();
          run.IndexInRun = inRun;
          run.Selected = IsSelected(t, t + 1);
          // e refers into mEntries during this call, so a visitor must not add texts to this
          // snapshot.
          visitor->Visit(run);
        }
        ++inRun;
        ++t;
        pen += advance;
      }
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
