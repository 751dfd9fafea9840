// StaticTextCharacter - the lines of a static text and their layout.
#include "movie/display/StaticTextCharacter.h"

#include <cmath>

#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/FontResource.h"
#include "movie/load/MovieDef.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"
#include "text/FontFace.h"
#include "text/FontHandle.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Half away from zero, saturated to the 32-bit range.
SInt32 RoundTwips(float v) {
  // NaN is the one value unequal to itself; it becomes 0 here because converting it to an integer
  // is undefined.
  if (!(v == v)) return 0;
  const double r = std::round(double(v));
  // The limits are tested before the cast, which is undefined out of range. The float nearest to
  // the 32-bit maximum is 2147483648, so it is caught here.
  if (r >= 2147483647.0) return 0x7FFFFFFF;
  if (r <= -2147483648.0) return SInt32(-0x7FFFFFFF - 1);
  return SInt32(r);
}

// Grows r just enough to hold the point: (0, 0, 10, 10) with (15, -5) gives (0, -5, 15, 10).
Render::RectF Including(const Render::RectF& r, float x, float y) {
  return Render::RectF(std::fmin(r.x1, x), std::fmin(r.y1, y), std::fmax(r.x2, x), std::fmax(r.y2, y));
}

}  // namespace

// Takes a reference on each definition, which the destructor gives back. def must not be null;
// resourceDef may be.
StaticTextCharacter::StaticTextCharacter(StaticTextDef* def, MovieDef* resourceDef, ScriptRootBase* root,
                                         DisplayObjectBase* parent, UInt32 characterId)
    : DisplayObject(root, parent, characterId), mpDef(def), mpResourceDef(resourceDef) {
  mpDef->AddRef();
  if (mpResourceDef) mpResourceDef->AddRef();
}

StaticTextCharacter::~StaticTextCharacter() {
  HeapDelete(mpHighlighter);
  mLines.Release();
  mpDef->Release();
  if (mpResourceDef) mpResourceDef->Release();
}

Ptr<ResourceBase> StaticTextCharacter::ResolveFont(const StaticTextRecord& record, bool checkImports) const {
  MovieBindData* bindData = mpResourceDef ? mpResourceDef->GetBindData() : nullptr;
  ResourceBindData bound;
  // A copy, so a handle found by id below is not written back to the record.
  ResourceHandle handle = record.Font;
  // Files may define a font after the texts that use it: an id the movie
  // did not hold when the text was read is looked up again.
  if (handle.IsNull() && record.FontId != 0 && mpResourceDef)
    mpResourceDef->GetContent()->GetResourceHandle(record.FontId, &handle);
  handle.Resolve(&bound, bindData ? bindData->GetBindTable() : nullptr);
  MovieImpl* movie = GetMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  // Rejects an unresolved handle as well as a resource of another type; Init casts the result to
  // FontResource on the strength of this test.
  if (!bound.pResource || bound.pResource->GetResourceTypeCode() != kResourceType_Font) {
    LogError(log, "Text style with undefined font; FontId = %d", int(record.FontId));
    return Ptr<ResourceBase>();
  }
  if (checkImports && handle.IsBindIndex() && mpResourceDef) {
    for (const ImportInfo* import = mpResourceDef->GetContent()->GetImports(); import; import = import->pNext) {
      for (const ImportSymbol& symbol : import->Symbols) {
        if (symbol.Handle.IsBindIndex() && symbol.Handle.GetBindIndex() == handle.GetBindIndex())
          LogWarning(log, "Static text uses imported font! FontId = %d, import name = %s", int(record.FontId),
                     symbol.Name.ToCStr());
      }
    }
  }
  return bound.pResource;
}

// Turns one record into one line placed relative to textRect's top left corner, and for a font
// with layout data extends textRect by the line's far corner. Returns false only when the handle
// or the line could not be made.
bool StaticTextCharacter::AddRecordLine(UInt32 index, const StaticTextRecord& record, FontFace* face,
                                        ResourceBase* font, SInt32 firstChar, Render::RectF* textRect) {
  const UInt32 count = UInt32(record.Glyphs.GetSize());
  const bool hasLayout = (face->Flags & FF_HasLayout) != 0;
  const bool longForm = count > TextLine::kMaxShortGlyphs || hasLayout;
  Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(new (GetHeap()) FontHandle(nullptr, face, 0, "", 1.0f, font));
  if (!handle) return false;
  TextLine* line = mLines.InsertNewLine(index, count, 2, longForm);
  if (!line) return false;
  LineGlyph* glyphs = line->GetGlyphs();
  // Every glyph covers one character at the run's size.
  const float sizePixels = record.Height * 0.05f;
  // Summed in 64 bits so that many large 32-bit advances cannot overflow before the width is
  // clamped.
  SInt64 advanceSum = 0;
  for (UInt32 i = 0; i < count; ++i) {
    LineGlyph& g = glyphs[i];
    g.GlyphIndex = UInt16(record.Glyphs[i].GlyphIndex);
    g.Flags = 0;
    g.SizeAndCount = 0;
    const SInt32 advance = RoundTwips(record.Glyphs[i].AdvanceTwips);
    g.SetAdvance(advance);
    g.SetCharCount(1);
    // Height is in twips, 20 to a pixel, so 240 gives a size of 12.
    g.SetFontSize(sizePixels);
    // Adds the advance as the glyph reports it, not the local value, so the line's width agrees
    // with its glyphs.
    advanceSum += g.GetAdvance();
  }
  // The first glyph brings the run's font (the line's reference) and
  // colour.
  if (count) {
    TextLineRecord* records = line->GetRecords();
    records[0].pFont = handle.Get();
    // The line needs its own reference, since the local Ptr drops its one on return.
    handle->AddRef();
    records[1].Word = 0;
    records[1].Color = record.Color;
    glyphs[0].Flags = UInt16(glyphs[0].Flags | LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord |
                             LineGlyph::kFlag_ColorRecord);
  }
  line->SetFirstChar(firstChar);
  line->SetCharCount(count);
  line->SetX(RoundTwips(record.X - textRect->x1));
  if (hasLayout) {
    // With layout data the line's Y is its top, one Height above the record's Y: Y 300, Height 240
    // and y1 0 give 60. Without layout data the record's Y is used directly.
    line->SetY(RoundTwips(record.Y - record.Height - textRect->y1));
    line->SetAscent(UInt32(RoundTwips(std::fmin(std::fmax(record.Height, 0.0f), 65535.0f))));
    const SInt64 width = advanceSum > 0 ? advanceSum : 0;
    line->SetWidth(SInt32(width > 0x7FFFFFFF ? 0x7FFFFFFF : width));
    // Descent counts in 1024ths of Height: Height 240 and Descent 256 give 240 + 60 = 300.
    line->SetHeight(RoundTwips(std::fmax(record.Height + face->Descent * record.Height / 1024.0f, 0.0f)));
    *textRect = Including(*textRect, textRect->x1 + float(line->GetX()) + float(line->GetWidth()),
                          textRect->y1 + float(line->GetY()) + float(line->GetHeight()));
  } else {
    line->SetY(RoundTwips(record.Y - textRect->y1));
  }
  return true;
}

// Makes a line per record, then the layout. A font that does not resolve still counts as success,
// but leaves before mHasTextRect is set, so BuildLayout does nothing; false means a line could not
// be made.
bool StaticTextCharacter::Init() {
  Render::Matrix2D inverse;
  // The records are positioned in text space, so the definition's bounds are taken back through
  // the text matrix before lines are measured against them.
  inverse.SetInverse(mpDef->GetTextMatrix());
  Render::RectF rect = inverse.TransformRectBounds(mpDef->GetTextBounds());
  rect = Including(rect, 0, 0);
  const bool checkImports = (mpDef->GetFlags() & StaticTextDef::kFlag_ImportsChecked) == 0;
  const ArrayLH<StaticTextRecord>& records = mpDef->GetRecords();
  SInt32 firstChar = 0;
  for (UPInt i = 0; i < records.GetSize(); ++i) {
    // A run that would cross the limit is dropped whole, along with every run after it; the lines
    // already made still get a layout.
    if (UPInt(firstChar) + records[i].Glyphs.GetSize() > kMaxGlyphs) {
      MovieImpl* movie = GetMovieImpl();
      LogWarning(movie ? movie->GetLog() : nullptr, "Static text %u: runs past %u glyphs are not shown",
                 unsigned(GetCharacterId() & 0xFFFF), unsigned(kMaxGlyphs));
      break;
    }
    const Ptr<ResourceBase> font = ResolveFont(records[i], checkImports);
    // Lines made so far stay; without every run there is no layout.
    if (!font) return true;
    FontFace* face = static_cast<FontFace*>(static_cast<FontResource*>(font.Get())->GetFontFace());
    if (!AddRecordLine(UInt32(i), records[i], face, font.Get(), firstChar, &rect)) return false;
    // Glyphs and characters match one to one, so runs of 5 and 3 glyphs start at characters 0 and
    // 5.
    firstChar += SInt32(records[i].Glyphs.GetSize());
  }
  mLines.SetInnerRect(rect);
  // Static text is never clipped to its rectangle.
  mLines.SetFlag(TextLineStore::kFlag_NoClipping, true);
  // Must be set before BuildLayout, which returns at once without it.
  mHasTextRect = true;
  mFilter.InitDefault();
  // The flag sits on the shared definition, so later instances skip the import warnings. It is
  // reached only when no font failed to resolve.
  mpDef->AddFlags(StaticTextDef::kFlag_ImportsChecked);
  BuildLayout();
  return true;
}

bool StaticTextCharacter::CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) {
  Render::TextNodeData* data =
      new (context->GetHeap() ? context->GetHeap() : Memory::GetGlobalHeap()) Render::TextNodeData;
  if (!data) return false;
  *entryOut = context->CreateEntry(data);
  if (!*entryOut) {
    data->Release();
    return false;
  }
  Render::Matrix2D m;
  // The same product as GetTextToParentMatrix, so a new node starts where SetMatrix would put it.
  m.SetProduct(mOwnMatrix, mpDef->GetTextMatrix());
  if (!m.IsIdentity()) Render::NodeRef(*entryOut).SetMatrix(m);
  return true;
}

Render::Matrix2D StaticTextCharacter::GetTextToParentMatrix() const {
  Render::Matrix2D m;
  m.SetProduct(mOwnMatrix, mpDef->GetTextMatrix());
  return m;
}

void StaticTextCharacter::SetMatrix(const Render::Matrix2D& m) {
  // The caller's matrix is kept apart from the product handed to the base class; otherwise the
  // text matrix could be applied twice.
  mOwnMatrix = m;
  DisplayObject::SetMatrix(GetTextToParentMatrix());
}

void StaticTextCharacter::SetFilters(Render::FilterSet* filters) {
  // Starts from a fresh filter, so a null or empty set clears the earlier effects.
  TextFilter filter;
  const UPInt count = filters ? filters->GetFilterCount() : 0;
  for (UPInt i = 0; i < count; ++i) filter.SetFromFilter(*filters->GetFilter(i));
  SetTextFilter(filter);
}

void StaticTextCharacter::SetTextFilter(const TextFilter& filter) {
  mFilter = filter;
  // The filter's parameters go into the layout itself, so a change needs a rebuild.
  BuildLayout();
}

void StaticTextCharacter::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  *out = m.TransformRectBounds(mpDef->GetTextBounds());
}

void StaticTextCharacter::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  Render::RectF r;
  mpDef->GetRectBounds(&r);
  *out = r.IsEmpty() ? Render::RectF() : m.TransformRectBounds(r);
}

bool StaticTextCharacter::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
  return mpDef->PointTest(p, flags & kHitTest_Shape);
}

// The text never reports itself: the result is an interactive ancestor or null, and pResult is
// overwritten either way.
UInt32 StaticTextCharacter::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  InteractiveObject* hit = FindInteractiveAncestorHit(mpDef, p, query->FirstHitOnly != 0, query->pIgnore);
  query->pResult = hit;
  return hit ? kTopMost_Found : kTopMost_None;
}

void StaticTextCharacter::AdvanceFrame(bool nextFrame, float) {
  mState = nextFrame ? UInt8(mState | kState_NextFrame) : UInt8(mState & ~kState_NextFrame);
}

TextHighlighter* StaticTextCharacter::GetOrCreateHighlighter() {
  if (!mpHighlighter) mpHighlighter = HeapNew<TextHighlighter>(GetHeap());
  return mpHighlighter;
}

// Rebuilds the whole layout from the lines, highlighter and filter. Without a text rectangle or
// render node it does nothing, and the stored state waits for the next call.
void StaticTextCharacter::BuildLayout() {
  if (!mHasTextRect) return;
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  // Highlights hold document positions: no composition moves them.
  if (mpHighlighter && !mpHighlighter->AreAdjustedRangesValid()) {
    mpHighlighter->UpdateAdjustedRanges(0, 0);
    mpHighlighter->SetAdjustedRangesValid();
  }
  Render::TextFilterParams params;
  mFilter.ToLayoutParams(&params);
  if (mpDef->GetFlags() & StaticTextDef::kFlag_AdvancedText) {
    const UInt16 advanced = Render::kGlyphKey_QuarterPixelSizes | Render::kGlyphKey_Hinted;
    params.GlyphKey.Flags |= advanced;
    params.ShadowKey.Flags |= advanced;
  }
  Render::TextLayout::Builder builder(Memory::GetGlobalHeap());
  MovieImpl* movie = GetMovieImpl();
  mLines.GenerateLayout(&builder, mpHighlighter, params, movie ? movie->GetLog() : nullptr);
  builder.mBounds = mLines.GetInnerRect();
  Ptr<Render::TextLayout> layout =
      Ptr<Render::TextLayout>::Adopt(Render::TextLayout::Create(Memory::GetGlobalHeap(), builder));
  // If creation fails, the node is left with the layout it had.
  if (layout) Render::TextNodeRef(entry).SetLayout(layout.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
