// TextField - construction, geometry, bounds, hit tests, filters, colours,
// the render node and the view listener.
#include "movie/display/TextField.h"

#include <cmath>

#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/TextTranslator.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontResource.h"
#include "movie/load/MovieDef.h"
#include "render/NodeRef.h"
#include "render/text/TextLayout.h"
#include "text/FontFace.h"
#include "text/FontHandle.h"
#include "text/TextEditor.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Puts an edit text definition on the display list by tying it to a TextView, which holds the
// document and does the formatting. Init makes the view and gives it the definition's formats and
// options; methods that need the view test for it first. Changes go to the view and then to
// MarkTextDirty, which queues one layout pass with the movie, and RebuildLayout turns the view
// into the layout the render node draws. The view reports text, scroll and caret changes back, and
// these reach the binding or mark the field dirty. The field's position is that of the view
// rectangle's corner, worked out through the matrix.
constexpr float kFramePixelTwips = 20.0f;

// Half away from zero, saturated.
SInt32 RoundTwips(double v) { return SaturateToSInt32(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Indexed by the definition's alignment value 0 to 3, in the order left, right, centre, justify;
// ApplyDefinitionFormats checks the range before it reads.
const UInt8 kParaAlignOfDefinition[4] = {ParaFormat::kAlign_Left, ParaFormat::kAlign_Right, ParaFormat::kAlign_Center,
                                         ParaFormat::kAlign_Justify};

// Compares member by member; a member left out here would let ApplyFilterToView drop a change to
// it. A NaN never equals itself, so a filter holding one counts as changed.
bool IsSameFilter(const TextFilter& a, const TextFilter& b) {
  return a.BlurX == b.BlurX && a.BlurY == b.BlurY && a.BlurStrength == b.BlurStrength &&
         a.ShadowBlurX == b.ShadowBlurX && a.ShadowBlurY == b.ShadowBlurY && a.ShadowOffsetX == b.ShadowOffsetX &&
         a.ShadowOffsetY == b.ShadowOffsetY && a.ShadowStrength == b.ShadowStrength && a.ShadowColor == b.ShadowColor &&
         a.ShadowFlags == b.ShadowFlags && a.Angle == b.Angle && a.Distance == b.Distance &&
         a.ShadowAlpha == b.ShadowAlpha;
}

}  // namespace

// TextField - construction

TextField::TextField(EditTextCharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                     UInt32 characterId)
    : InteractiveObject(resourceDef, root, parent, characterId), mpDef(def) {
  AMB_ASSERT(def);
  mpDef->AddRef();
  MovieBindData* bind = resourceDef ? resourceDef->GetBindData() : nullptr;
  mpResources = bind ? bind->GetBindTable() : nullptr;
  mAlignment = def->Alignment;
  mTextFlags = (def->Flags & EditTextCharacterDef::kFlag_Password) |
               ((def->Flags & EditTextCharacterDef::kFlag_Html) ? UInt32(kTF_Html) : 0u) | kTF_MouseWheel;
}

TextField::~TextField() {
  FreeImageSubstitutionIds();
  if (mpView) {
    mpView->ClearImageSubstitutions();
    // The listener is taken off before Close, so the view cannot call back into a field that is
    // being destroyed; the view is reference counted and may live on.
    mpView->SetListener(nullptr);
    mpView->Close();
  }
  if (mOwnsStyleSheet) delete mpStyleSheet;
  mpStyleSheet = nullptr;
  mpView.Clear();
  mpResolver.Clear();
  mpPool.Clear();
  mpDef->Release();
}

bool TextField::Init() {
  MovieImpl* movie = GetMovieImpl();
  TextFormatPool* pool = movie ? movie->GetTextFormatPool() : nullptr;
  FontResolver* resolver = FindFontManager();
  // Both are needed to make a view. Whenever Init returns false, mpView is null, which the other
  // methods test for.
  if (!pool || !resolver) return false;
  mpPool = pool;
  mpResolver = resolver;
  TextView* view = new (GetHeap()) TextView(pool, resolver, movie->GetLog());
  if (!view) return false;
  mpView = Ptr<TextView>::Adopt(view);
  if (!view->Init()) {
    mpView.Clear();
    return false;
  }
  view->SetListener(this);

  const UInt16 defFlags = mpDef->Flags;
  // Colours are ARGB: a border in the definition turns on both an opaque white background and an
  // opaque black frame.
  if (defFlags & EditTextCharacterDef::kFlag_Border) view->SetBackgroundColors(0xFFFFFFFFu, 0xFF000000u);
  SetDefaultFormats();
  if (mpDef->MaxLength >= 1) view->SetMaxChars(mpDef->MaxLength);
  view->SetViewRect(mpDef->Bounds, true);

  UInt8 options = view->GetOptions();
  const auto set = [&options](bool on, UInt8 bit) { options = UInt8(on ? (options | bit) : (options & ~bit)); };
  if (defFlags & EditTextCharacterDef::kFlag_DeviceFont)
    set(true, TextView::kOpt_DeviceFonts | TextView::kOpt_QuarterPixel);
  set((defFlags & EditTextCharacterDef::kFlag_Multiline) != 0, TextView::kOpt_Multiline);
  if (defFlags & EditTextCharacterDef::kFlag_AutoSize) {
    const UInt16 wrapAndLines = EditTextCharacterDef::kFlag_WordWrap | EditTextCharacterDef::kFlag_Multiline;
    // The width is held only when the field both wraps and is multiline. With word wrap alone it
    // still sizes itself in x as well as y.
    if ((defFlags & wrapAndLines) != wrapAndLines) set(true, TextView::kOpt_AutoSizeX);
    set(true, TextView::kOpt_AutoSizeY);
  }
  if (defFlags & EditTextCharacterDef::kFlag_WordWrap) set(true, TextView::kOpt_WordWrap);
  if (defFlags & EditTextCharacterDef::kFlag_Password) set(true, TextView::kOpt_Password);
  if (defFlags & EditTextCharacterDef::kFlag_AdvancedText) set(true, TextView::kOpt_QuarterPixel);
  view->SetOptions(options);

  if (!(defFlags & EditTextCharacterDef::kFlag_ReadOnly) || (defFlags & EditTextCharacterDef::kFlag_Selectable))
    CreateEditor();
  mTextFlags |= kTF_ForceSetText;
  return true;
}

FontResolver* TextField::FindFontManager() const {
  MovieImpl* movie = GetMovieImpl();
  if (!movie) return nullptr;
  // The resolver found for the field's movie definition wins, then the parent's, and the first
  // definition record's is the last resort; null makes Init fail.
  if (FontResolver* resolver = movie->FindDefEntryListener(GetResourceMovieDef())) return resolver;
  if (mpParent)
    if (FontResolver* resolver = mpParent->GetFontManager()) return resolver;
  MovieDefRecord* first = movie->GetFirstDefRecord();
  return first ? first->pFontManager : nullptr;
}

bool TextField::WasStaticText() const { return (mpDef->Flags & EditTextCharacterDef::kFlag_WasStatic) != 0; }

TextDocument* TextField::GetDocument() const { return mpView ? mpView->GetDocument() : nullptr; }

TextFieldBinding* TextField::GetTextFieldBinding() const {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->GetTextFieldBinding() : nullptr;
}

CharacterDef* TextField::GetCharacterDef() const { return mpDef; }

// TextField - formats

void TextField::SetDefaultFormats() {
  TextDocument* doc = GetDocument();
  if (!doc) return;
  // docChar and docPara come from the document, so both new formats are finished in c and p before
  // either is stored there.
  const CharFormat* docChar = doc->GetDefaultCharFormat();
  const ParaFormat* docPara = doc->GetDefaultParaFormat();
  Heap* heap = GetHeap();
  CharFormat c(heap);
  ParaFormat p;
  // The order of the merge arguments differs: a field with kFlag_Defaults puts the engine's
  // formats first and the document's second, while other fields put the document's first and the
  // definition's second.
  if (mpDef->Flags & EditTextCharacterDef::kFlag_Defaults) {
    CharFormat engine(heap);
    engine.InitDefault();
    ParaFormat enginePara;
    enginePara.SetDefaults();
    if (docChar)
      c.Merge(engine, *docChar);
    else
      c.Assign(engine);
    if (docPara)
      p.InitMerged(enginePara, *docPara);
    else
      p.Assign(enginePara);
  } else {
    CharFormat own(heap);
    ParaFormat ownPara;
    ApplyDefinitionFormats(&own, &ownPara);
    if (docChar)
      c.Merge(*docChar, own);
    else
      c.Assign(own);
    if (docPara)
      p.InitMerged(*docPara, ownPara);
    else
      p.Assign(ownPara);
  }
  doc->SetDefaultCharFormat(c);
  mTextFlags |= kTF_ForceSetText;
  doc->SetDefaultParaFormat(p);
  mTextFlags |= kTF_ForceSetText;
}

void TextField::LogFontError(const char* format) const {
  MovieImpl* movie = GetMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  const char* text = mpDef->InitialText.ToCStr();
  if (format[0] == 'R' && !mpDef->FontClass.IsEmpty() && mpDef->FontId == 0)
    LogError(log, format, mpDef->FontClass.ToCStr(), int(GetCharacterId() & 0xFFFF), text);
  else
    LogError(log, format, int(mpDef->FontId), int(GetCharacterId() & 0xFFFF), text);
}

// Returns a reference that the caller must adopt. *searchedOut tells two kinds of null apart: true
// means a lookup by id or handle found nothing; false means there was no font to look up or its
// class is not exported, so the caller can still use the class as a font name.
ResourceBase* TextField::ResolveDefinitionFont(bool* searchedOut) const {
  *searchedOut = false;
  if (mpDef->FontId != 0 || !mpDef->Font.IsNull()) {
    *searchedOut = true;
    ResourceBindData data;
    mpDef->Font.Resolve(&data, mpResources);
    if (data.pResource) data.pResource->AddRef();
    return data.pResource.Get();
  }
  if (!mpDef->FontClass.IsEmpty()) {
    MovieImpl* movie = GetMovieImpl();
    ResourceBindData data;
    if (movie && movie->FindExportedResource(GetResourceMovieDef(), mpDef->FontClass.ToCStr(), &data)) {
      *searchedOut = true;
      data.pResource->AddRef();
      return data.pResource.Get();
    }
  }
  return nullptr;
}

void TextField::ApplyDefinitionFormats(CharFormat* c, ParaFormat* p) {
  c->InitDefault();
  p->SetDefaults();
  p->SetAlign(ParaFormat::kAlign_Left);
  const UInt16 defFlags = mpDef->Flags;
  bool searched = false;
  Ptr<ResourceBase> resource = Ptr<ResourceBase>::Adopt(ResolveDefinitionFont(&searched));
  if (!resource && !searched && !mpDef->FontClass.IsEmpty()) {
    // A class nobody exports names a font.
    c->SetFontName(mpDef->FontClass);
  } else if (!resource && searched) {
    if (mpDef->FontId != 0 || !mpDef->Font.IsNull())
      LogFontError("Resource for font id = %d is not found in text field id = %d, def text = '%s'");
  } else if (resource && (resource->GetResourceTypeCode() & 0xFF00) != (kResourceType_Font & 0xFF00)) {
    LogFontError("Font id = %d is referring to non-font resource in text field id = %d, def text = '%s'");
  } else if (resource) {
    FontResource* font = static_cast<FontResource*>(resource.Get());
    FontFace* face = static_cast<FontFace*>(font->GetFontFace());
    c->SetFontName(face->GetNameText());
    // An HTML field without a font class takes just the font's name; bold, italic and the handle
    // are set for plain fields or ones with a class.
    if (!(defFlags & EditTextCharacterDef::kFlag_Html) || !mpDef->FontClass.IsEmpty()) {
      c->SetBold((face->GetFontFlags() & FF_Bold) != 0);
      c->SetItalic((face->GetFontFlags() & FF_Italic) != 0);
      // Device fonts and faces that carry only a name get no handle, so the format refers to them
      // by name.
      if (!(defFlags & EditTextCharacterDef::kFlag_DeviceFont) && !(face->GetFontFlags() & FF_NameOnly)) {
        FontHandle* handle = new (GetHeap()) FontHandle(nullptr, face, 0, nullptr, 1.0f, font);
        if (handle) {
          c->SetFontHandle(handle);
          handle->Release();
        }
      }
    }
  }
  // A DefineEditText without a font carries no height: the default size
  // stays. The built-in definition has its own.
  const bool hasFont = mpDef->FontId != 0 || !mpDef->Font.IsNull() || !mpDef->FontClass.IsEmpty();
  const float height = mpDef->TextHeight;
  if (hasFont || (mpDef->Flags & EditTextCharacterDef::kFlag_Defaults)) {
    // Written as !(height > 0) so that NaN gives 0, as zero and negative heights do. Heights from
    // kMaxTextSize up are capped and fractions are cut, so 12.75 becomes 12.
    const UInt32 size = !(height > 0) ? 0u : (height >= float(kMaxTextSize) ? kMaxTextSize : UInt32(height));
    c->SetSize(UInt16(size));
  }
  c->SetColor(mpDef->Color);
  c->SetAlpha(UInt8(mpDef->Color >> 24));
  // Values of 4 and up keep the left alignment set at the start.
  if (mpDef->Alignment < 4) p->SetAlign(kParaAlignOfDefinition[mpDef->Alignment]);
  if (defFlags & EditTextCharacterDef::kFlag_HasLayout) {
    // The definition holds these in twips, 20 to a pixel, so 240 becomes 12. Margins are stored
    // unsigned, indent and leading signed.
    const auto px = [](float twips) { return double(twips) * 0.05; };
    p->SetLeftMargin(UInt16(SaturateToSInt32(px(mpDef->LeftMargin)) & 0xFFFF));
    p->SetRightMargin(UInt16(SaturateToSInt32(px(mpDef->RightMargin)) & 0xFFFF));
    p->SetIndent(SInt16(SaturateToSInt32(px(mpDef->Indent))));
    p->SetLeading(SInt16(SaturateToSInt32(px(mpDef->Leading))));
  }
}

// TextField - render node

bool TextField::CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) {
  *entryOut = nullptr;
  if (!context) return false;
  Heap* heap = context->GetHeap() ? context->GetHeap() : Memory::GetGlobalHeap();
  Render::TextNodeData* data = new (heap) Render::TextNodeData;
  if (!data) return false;
  *entryOut = context->CreateEntry(data);
  if (!*entryOut) {
    data->Release();
    return false;
  }
  if (mpView) Render::TextNodeRef(*entryOut).SetTextView(mpView.Get());
  if (MovieImpl* movie = GetMovieImpl()) {
    // The new node has no layout yet. The mark is set only when the movie took the request, so a
    // refused one is tried again by the next MarkTextDirty.
    if (!mLayoutQueued && movie->QueueTextLayout(this)) mLayoutQueued = true;
  }
  return true;
}

// Without a render node there is nothing to update, and CreateRenderNode queues the first layout
// itself. With one, the node is told of every change, but the layout is queued once, until
// RebuildLayout clears mLayoutQueued.
void TextField::MarkTextDirty() {
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  Render::TextNodeRef(entry).NotifyLayoutChanged();
  if (mLayoutQueued) return;
  if (MovieImpl* movie = GetMovieImpl()) mLayoutQueued = movie->QueueTextLayout(this);
}

void TextField::RebuildLayout() {
  Render::ContextEntry* entry = PeekRenderNode();
  if (entry && mpView) {
    // Formatting inside CreateLayout marks the node again: the layout made
    // here already shows that.
    Render::TextLayout::Builder builder(GetHeap());
    mpView->CreateLayout(&builder);
    // The frame of a field covers its rectangle's right and bottom edges:
    // a field 100 pixels wide shows a border 101 pixels wide.
    builder.mBounds.x2 += kFramePixelTwips;
    builder.mBounds.y2 += kFramePixelTwips;
    // When the builder fails or memory runs out, the node keeps the layout it had.
    Render::TextLayout* layout = builder.HasFailed() ? nullptr : Render::TextLayout::Create(GetHeap(), builder);
    if (layout) {
      Render::TextNodeRef(entry).SetLayout(layout);
      layout->Release();
    }
  }
  // Cleared last: formatting inside CreateLayout reaches MarkTextDirty through OnFormatted, and
  // with the mark already down that would queue the field again. It is cleared on failure and
  // without a node too, so that later changes can queue.
  mLayoutQueued = false;
}

// TextField - geometry

GeomData TextField::GetTextGeomData(bool withTextOffset) {
  GeomData g = GetGeomData();
  // The stored position is returned as it is unless the caller wants the corner or a change of
  // scale, rotation or size has set kTF_GeometryChanged.
  if (!mpView || !(withTextOffset || (mTextFlags & kTF_GeometryChanged))) return g;
  // Auto size moves the view rectangle when the view formats.
  mpView->FormatIfNeeded();
  const Render::RectF& r = mpView->GetViewRect();
  // With the rectangle's corner at (-40, -40), a scale of 2 and an offset of (1000, 600), the
  // corner lands at (920, 520), which GetX and GetY read as 46 and 26.
  const Render::PointF corner = GetMatrix().Transform(Render::PointF(r.x1, r.y1));
  g.X = RoundTwips(corner.x);
  g.Y = RoundTwips(corner.y);
  SetGeomData(g);
  mTextFlags &= ~UInt32(kTF_GeometryChanged);
  return g;
}

// The view rectangle's top-left corner lands at v pixels in the parent on
// one axis (0 x, 1 y).
void TextField::SetCornerPosition(double v, UInt32 axis) {
  // NaN leaves the field where it is; an infinite value counts as 0.
  if (std::isnan(v)) return;
  if (std::isinf(v)) v = 0;
  SetTimelineControlled(false);
  if (!EnsureGeomData() || !mpView) return;
  const double twips = v * 20.0;
  const Render::RectF& r = mpView->GetViewRect();
  Render::Matrix2D m = GetMatrix();
  // Solves the transform for the offset: the corner's scaled and rotated part is taken off the
  // wanted position. With x1 at -40, a scale of 2, no rotation and v 46, that is 920 - (-80) =
  // 1000.
  m.M[axis][3] = float(twips - (double(m.M[axis][0]) * r.x1 + double(m.M[axis][1]) * r.y1));
  ApplyMatrixIfFinite(m);
  if (HasOwn3D()) UpdateTransform3D();
  if (GeomData* g = EnsureGeomData()) (axis ? g->Y : g->X) = RoundTwips(twips);
}

void TextField::SetX(double v) { SetCornerPosition(v, 0); }
void TextField::SetY(double v) { SetCornerPosition(v, 1); }

// Twips divide exactly into pixels: 51 twips read 2.55, not 51 * 0.05.
double TextField::GetX() const { return const_cast<TextField*>(this)->GetTextGeomData(true).X / 20.0; }
// The const_cast is needed because reading formats the view and stores the corner it finds.
double TextField::GetY() const { return const_cast<TextField*>(this)->GetTextGeomData(true).Y / 20.0; }

// Scaling moves the view rectangle's corner unless it sits at the origin, so the stored position
// goes stale; the mark makes GetTextGeomData work it out again. SetYScale and SetRotation do the
// same.
void TextField::SetXScale(double v) {
  mTextFlags |= kTF_GeometryChanged;
  MarkTextDirty();
  InteractiveObject::SetXScale(v);
}

void TextField::SetYScale(double v) {
  mTextFlags |= kTF_GeometryChanged;
  MarkTextDirty();
  InteractiveObject::SetYScale(v);
}

void TextField::SetRotation(double v) {
  mTextFlags |= kTF_GeometryChanged;
  MarkTextDirty();
  InteractiveObject::SetRotation(v);
}

void TextField::SetViewSize(double v, bool height) {
  if (!mpView || std::isnan(v)) return;
  Render::RectF r = mpView->GetViewRect();
  // Zero, negative and infinite sizes become 0, and NaN was turned away above. The top-left corner
  // stays: a width of 100 puts x2 at x1 + 2000.
  const double size = std::isfinite(v) && v > 0 ? v * 20.0 : 0.0;
  if (height)
    r.y2 = SaturateToFloat(double(r.y1) + size);
  else
    r.x2 = SaturateToFloat(double(r.x1) + size);
  mpView->SetViewRect(r, true);
  mTextFlags |= kTF_GeometryChanged;
  MarkTextDirty();
}

void TextField::SetWidth(double v) { SetViewSize(v, false); }
void TextField::SetHeight(double v) { SetViewSize(v, true); }

double TextField::GetTextWidth() const {
  return mpView ? (mpView->FormatIfNeeded(), mpView->GetTextWidth() * 0.05) : 0;
}

double TextField::GetTextHeight() const {
  return mpView ? (mpView->FormatIfNeeded(), mpView->GetTextHeight() * 0.05) : 0;
}

void TextField::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  if (!mpView) {
    *out = Render::RectF();
    return;
  }
  mpView->FormatIfNeeded();
  *out = m.TransformRectBounds(mpView->GetViewRect());
}

void TextField::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const { GetBounds(out, m); }

bool TextField::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if ((mIFlags & kIOFlag_HitTestDisabled) || ((flags & kHitTest_VisibleOnly) && !IsVisible()) || !mpView) return false;
  mpView->FormatIfNeeded();
  // Hits are tested against the whole view rectangle, edges included; kHitTest_Shape does not
  // narrow them to the glyphs.
  return ContainsInclusive(mpView->GetViewRect(), p);
}

UInt32 TextField::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  query->pResult = nullptr;
  if (WasStaticText() || (mIFlags & kIOFlag_HitTestDisabled) || !IsVisible() || query->pIgnore == this || !mpView)
    return kTopMost_None;
  const Render::PointF local = TransformPointToLocal(p, true);
  DisplayObject* mask = GetMask();
  // The mask limits hits only while it is in use and its unload has not been sent. The point goes
  // from the field's space to the stage and from there into the mask's.
  if (mask && mask->IsUsedAsMask() && !mask->HasFlags(kDOFlag_UnloadSent)) {
    const Render::PointF stage = GetWorldMatrix().Transform(local);
    const Render::PointF inMask =
        mask->HasOwn3D() ? mask->TransformPointToLocal(stage, false) : mask->GetWorldMatrix().TransformByInverse(stage);
    if (!mask->PointTestLocal(inMask, kHitTest_Shape)) return kTopMost_None;
  }
  mpView->FormatIfNeeded();
  if (mClipDepth != 0 || !ContainsInclusive(mpView->GetViewRect(), local)) {
    query->LocalPoint = local;
    return kTopMost_Continue;
  }
  TextDocument* doc = GetDocument();
  const Render::RectF& r = mpView->GetViewRect();
  // IsUrlAtPoint takes coordinates from the rectangle's corner, and is asked only for an HTML
  // field whose document has links.
  const bool overLink = (mTextFlags & kTF_Html) && doc && (doc->GetFlags() & TextDocument::kFlag_HasLinks) &&
                        mpView->IsUrlAtPoint(local.x - r.x1, local.y - r.y1, nullptr, nullptr);
  if (query->FirstHitOnly || IsSelectable() || overLink) {
    query->pResult = this;
    return kTopMost_Found;
  }
  // A field that does not take the hit passes it up: the nearest ancestor sprite whose binding
  // wants mouse input gets it. The climb ends at the first ancestor that is not a sprite, and
  // steps over the ignored object.
  for (DisplayObjectBase* a = mpParent; a; a = a->GetParent()) {
    if (!a->IsSprite()) break;
    if (a == query->pIgnore) continue;
    DisplayObjectBinding* binding = a->GetBinding();
    if (query->FirstHitOnly || (binding && binding->WantsMouseInput())) {
      query->pResult = a;
      return kTopMost_Found;
    }
  }
  query->LocalPoint = local;
  return kTopMost_Continue;
}

// TextField - filters

void TextField::ApplyFilterToView(Render::FilterSet* filters) {
  if (!mpView) return;
  TextFilter filter;
  // A null or empty set leaves the default filter, so passing null removes earlier effects.
  filter.InitDefault();
  if (filters) {
    for (UPInt i = 0; i < filters->GetFilterCount(); ++i) filter.SetFromFilter(*filters->GetFilter(i));
  }
  if (!IsSameFilter(filter, mpView->GetFilter())) {
    mpView->GetFilter() = filter;
    MarkTextDirty();
  }
}

void TextField::SetFilters(Render::FilterSet* filters) {
  mpFilterSet = filters;
  ApplyFilterToView(filters);
}

Render::FilterSet* TextField::GetFilters() const { return mpFilterSet.Get(); }

// TextField - colours and frame

void TextField::SetTextColor(UInt32 rgb) {
  TextDocument* doc = GetDocument();
  if (!doc) return;
  CharFormat color(GetHeap());
  color.SetColor(rgb);
  color.SetAlpha(0xFF);
  // Text already in the view is recoloured here and the default format below, which is the one
  // GetTextColor reads; doing only one would leave them apart.
  mpView->SetCharFormat(color, 0, -1);
  if (const CharFormat* current = doc->GetDefaultCharFormat()) {
    CharFormat def(GetHeap());
    def.Assign(*current);
    def.SetColor(rgb);
    doc->SetDefaultCharFormat(def);
  }
  mTextFlags |= kTF_ForceSetText;
  MarkTextDirty();
}

UInt32 TextField::GetTextColor() const {
  TextDocument* doc = GetDocument();
  const CharFormat* c = doc ? doc->GetDefaultCharFormat() : nullptr;
  return c ? (c->GetColor() & 0xFFFFFFu) : 0;
}

void TextField::UpdateColorAlpha(bool border, bool on) {
  if (!mpView) return;
  UInt32 background = mpView->GetBackgroundColor(), frame = mpView->GetBorderColor();
  UInt32& target = border ? frame : background;
  // Shown or hidden is held in the alpha byte and the RGB part stays, so turning a border off and
  // on brings its colour back: 0xFF336699 becomes 0x00336699 and then 0xFF336699.
  target = (target & 0xFFFFFFu) | (on ? 0xFF000000u : 0u);
  mpView->SetBackgroundColors(background, frame);
  MarkTextDirty();
  MarkTextDirty();
}

void TextField::ReplaceColorRgb(bool border, UInt32 rgb) {
  if (!mpView) return;
  UInt32 background = mpView->GetBackgroundColor(), frame = mpView->GetBorderColor();
  UInt32& target = border ? frame : background;
  // Alpha stays as it is, so a colour set while hidden does not show: 0x00000000 with 0xFF8000
  // becomes 0x00FF8000, and UpdateColorAlpha can make it visible later.
  target = (target & 0xFF000000u) | (rgb & 0xFFFFFFu);
  mpView->SetBackgroundColors(background, frame);
  MarkTextDirty();
}

void TextField::SetBorder(bool on) { UpdateColorAlpha(true, on); }
bool TextField::HasBorder() const { return mpView && (mpView->GetBorderColor() >> 24) != 0; }
void TextField::SetBorderColor(UInt32 rgb) { ReplaceColorRgb(true, rgb); }
UInt32 TextField::GetBorderColor() const { return mpView ? mpView->GetBorderColor() & 0xFFFFFFu : 0; }
void TextField::SetBackground(bool on) { UpdateColorAlpha(false, on); }
bool TextField::HasBackground() const { return mpView && (mpView->GetBackgroundColor() >> 24) != 0; }
void TextField::SetBackgroundColor(UInt32 rgb) { ReplaceColorRgb(false, rgb); }
UInt32 TextField::GetBackgroundColor() const { return mpView ? mpView->GetBackgroundColor() & 0xFFFFFFu : 0; }

// TextField - life cycle

void TextField::OnAdded() {
  // The definition's text is the first text only: a field that a script
  // made and filled, or that is added again, keeps its own.
  if (!mTextSet) SetText(mpDef->InitialText.ToCStr(), (mTextFlags & kTF_Html) != 0, false);
  if (mpView) mpView->Format();
  InteractiveObject::OnAdded();
  // Without stored geometry the position is taken from the corner.
  if (!mpGeomData) GetTextGeomData(true);
}

void TextField::OnUnload() {
  mFlags |= kDOFlag_Unloading;
  MarkTextDirty();
  InteractiveObject::OnUnload();
}

// TextField - view listener

bool TextField::OnLineFormat(TextView* view, LineFormatRequest* request) {
  // The translator sees the line in pixels.
  (void)view;
  Ptr<TextTranslator> translator = FindTranslator();
  if (!translator) return false;
  const UPInt count = request->LineLength + 1;
  ArrayLH<float> pixels;
  if (!pixels.Resize(count)) return false;
  for (UPInt i = 0; i < count; ++i) pixels[i] = request->Widths[i] * 0.05f;
  // The translator works on a copy whose Widths point at the local array, valid during this call;
  // the view's request keeps its twips.
  LineFormatRequest inPixels = *request;
  inPixels.Widths = pixels.GetDataPtr();
  inPixels.VisibleWidth = request->VisibleWidth * 0.05f;
  inPixels.LineWidth = request->LineWidth * 0.05f;
  inPixels.WrapWidth = request->WrapWidth * 0.05f;
  inPixels.HyphenWidth = request->HyphenWidth * 0.05f;
  if (!translator->OnWordWrapping(&inPixels)) return false;
  // Only the break and the hyphen choice go back, as the copy's widths are in pixels.
  request->ProposedBreak = inPixels.ProposedBreak;
  request->UseHyphen = inPixels.UseHyphen;
  return true;
}

void TextField::OnHScroll(TextView* view, UInt32 hscroll) {
  (void)view, (void)hscroll;
  if (TextFieldBinding* binding = GetTextFieldBinding()) binding->DispatchScroll();
}

void TextField::OnVScroll(TextView* view, UInt32 firstVisibleLine) {
  (void)view, (void)firstVisibleLine;
  if (TextFieldBinding* binding = GetTextFieldBinding()) binding->DispatchScroll();
}

void TextField::OnMaxScrollChanged(TextView* view) {
  (void)view;
  if (TextFieldBinding* binding = GetTextFieldBinding()) binding->DispatchScroll();
}

void TextField::OnFormatted(TextView* view) {
  (void)view;
  MarkTextDirty();
}

UInt32 TextField::TranslateKey(TextEditor* editor, UInt32 keyCode) { return (void)editor, keyCode; }

Char32 TextField::TranslateChar(TextEditor* editor, Char32 ch) { return (void)editor, ch; }

void TextField::OnTextChanged(TextEditor* editor) {
  (void)editor;
  // mText is refreshed before the binding hears of the change, so a handler that reads the text
  // gets the new one.
  if (mpView) mText = mpView->GetTextUtf8();
  if (TextFieldBinding* binding = GetTextFieldBinding()) {
    binding->DispatchChange();
    binding->OnTextLayoutChanged();
  }
  MarkTextDirty();
}

void TextField::OnCaretMoved(TextEditor* editor) {
  (void)editor;
  MarkTextDirty();
}

void TextField::OnCaretBlink(TextEditor* editor, bool visible) {
  (void)editor, (void)visible;
  MarkTextDirty();
}

bool TextField::MayInsertText(TextEditor* editor, UPInt position, UPInt length, const Char32* text) {
  (void)editor;
  TextFieldBinding* binding = GetTextFieldBinding();
  // A negative value means no focus controller and is reported as controller 0.
  const UInt32 controller = mFocusController >= 0 ? UInt32(mFocusController) : 0u;
  return binding ? binding->DispatchTextInput(position, length, text, controller) : true;
}

bool TextField::MayRemoveText(TextEditor* editor, UPInt position, UPInt length) {
  return (void)editor, (void)position, (void)length, true;
}

void TextField::GetName(String* nameOut) {
  ScriptString name = DisplayObject::GetName();
  *nameOut = name.ToCStr();
}

UInt32 TextField::GetListenerFlags() const {
  UInt32 flags = TextViewListener::kWants_MaxScrollChanged;
  // Line format calls are asked for only when a translator exists, so other fields skip the pixel
  // conversion in OnLineFormat.
  if (FindTranslator()) flags |= TextViewListener::kWants_LineFormat;
  return flags;
}

}  // namespace Vyx
}  // namespace Ambrel
