/*
 * Builds font faces from loaded glyph data and answers the text engine's queries about them. The
 * tables of a SWF face supply codes, advances, boxes and outlines; where layout is missing,
 * queries fall back to nominal sizes or to the shape itself. Texture glyphs arrive tag by tag
 * through AddTextureGlyphs, some with images and some with only a bind index. CreateForwardingFace
 * then wraps the face for one movie binding, and BindTextureGlyphs resolves those indices in a
 * private copy, so the target must have its texture glyphs first.
 */
#include "text/FontFace.h"

#include "kernel/Sort.h"
#include "movie/load/ImageResource.h"
#include "movie/load/SwfShapeData.h"
#include "render/Matrix2D.h"

#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace Vyx {

// FontFace - Code ranges

namespace {
// Both ends are inclusive; a single code has First equal to Last.
struct CodeRange {
  UInt32 First;
  UInt32 Last;
};

// The longest text, ", 0xffffffff-0xffffffff", has 23 characters, so n never exceeds what the
// buffer holds.
void AppendRange(String* out, UInt32 first, UInt32 last, bool twoValues, bool first_) {
  char text[32];
  int n = twoValues ? std::snprintf(text, sizeof(text), "%s0x%x-0x%x", first_ ? "" : ", ", first, last)
                    : std::snprintf(text, sizeof(text), "%s0x%x", first_ ? "" : ", ", first);
  out->Append(text, n);
}
}  // namespace

void FormatCharRanges(const UInt16* codes, UPInt count, String* textOut) {
  textOut->Clear();
  Array<CodeRange> ranges;
  for (UPInt i = 0; i < count; ++i) {
    UInt32 code = codes[i];
    // Only a code directly after the latest range extends it, so unsorted input leaves fragments
    // for the merge below: 0x42, 0x41, 0x43 gives three ranges here and ends as 0x41-0x43.
    if (!ranges.IsEmpty() && code == ranges.Back().Last + 1) {
      ranges.Back().Last = code;
    } else if (!ranges.PushBack(CodeRange{code, code})) {
      // Out of memory leaves the text empty rather than partial.
      return;
    }
  }
  if (ranges.IsEmpty()) return;
  Alg::QuickSort(ranges.GetDataPtr(), ranges.GetSize(),
                 [](const CodeRange& a, const CodeRange& b) { return a.First < b.First; });
  constexpr UInt32 kMaxRanges = 5;
  CodeRange current = ranges[0];
  UInt32 emitted = 0;
  for (UPInt i = 1; i < ranges.GetSize(); ++i) {
    const CodeRange& r = ranges[i];
    // Sorted by First, a range that overlaps, repeats or directly follows current can only extend
    // its end; the comparison of Last keeps a contained range from shortening it.
    if (r.First <= current.Last + 1) {
      if (r.Last > current.Last) current.Last = r.Last;
      continue;
    }
    AppendRange(textOut, current.First, current.Last, current.First != current.Last, emitted == 0);
    current = r;
    // Reached only when a further range r has already begun, so exactly five ranges end without
    // the truncation mark: four are written in the loop and the fifth after it.
    if (++emitted == kMaxRanges) {
      textOut->Append(" (truncated)");
      return;
    }
  }
  AppendRange(textOut, current.First, current.Last, true, emitted == 0);
}

// FontFace - Texture glyphs

bool FontFace::AddTextureGlyphs(const FontTextureInfo& info, const FontTextureFont& font,
                                const ResourceHandle& texture, Heap* heap) {
  TextureGlyphData* data = GetTextureGlyphData();
  if (!data) {
    const UInt32 glyphCount = GetGlyphCount();
    // A face with too many glyphs goes without texture data, and the answer is true as for
    // success.
    if (glyphCount > kMaxTextureGlyphs) return true;
    Ptr<TextureGlyphData> made = Ptr<TextureGlyphData>::Adopt(new (heap ? heap : Memory::GetGlobalHeap())
                                                                  TextureGlyphData);
    if (!made || !made->Glyphs.Resize(glyphCount)) return false;
    made->NominalGlyphSize = info.NominalGlyphSize;
    made->PadPixels = info.PadPixels;
    made->TextureWidth = info.TextureWidth;
    made->TextureHeight = info.TextureHeight;
    made->Exported = 1;
    // The face must take its own reference here, because made drops its one at the end of the
    // block; data is read back from the face for that reason.
    SetTextureGlyphData(made.Get());
    data = GetTextureGlyphData();
    if (!data) return true;  // the face keeps none
  }
  if (!data->AddTexture(info.TextureId, texture)) return false;
  // An image made already serves at once; a bind index waits for the
  // binding's forwarding face.
  TextureGlyph glyph;
  ResourceBase* resource = texture.GetResource();
  if (IsImageResource(resource))
    glyph.Image = static_cast<ImageResource*>(resource)->GetImage();
  else if (texture.IsBindIndex())
    glyph.ImageIndex = SInt32(texture.GetBindIndex());
  // The image or bind index set above is shared by all glyphs of this texture; only the UV values
  // change per reference. FontGlyph is the slot in the face, TagGlyph the entry in the tag's glyph
  // list.
  for (UInt32 r = 0; r < font.RefCount; ++r) {
    const FontTextureRef& ref = info.Refs[font.FirstRef + r];
    const FontTextureGlyph& source = info.Glyphs[ref.TagGlyph];
    for (int i = 0; i < 4; ++i) glyph.UvBounds[i] = source.UvBounds[i];
    glyph.UvOrigin[0] = source.UvOrigin[0];
    glyph.UvOrigin[1] = source.UvOrigin[1];
    if (!data->AddTextureGlyph(ref.FontGlyph, glyph)) return false;
  }
  return true;
}

// Null means either that there is nothing to bind or that memory ran out. Otherwise the caller
// owns the reference the new face was created with.
LoaderFontFace* FontFace::CreateForwardingFace(ResourceBindTable* binding, Heap* heap) {
  if (!GetTextureGlyphData()) return nullptr;
  ForwardingFontFace* face = new (heap ? heap : Memory::GetGlobalHeap()) ForwardingFontFace(this);
  if (!face) return nullptr;
  if (!face->BindTextureGlyphs(binding)) {
    face->Release();
    return nullptr;
  }
  return face;
}

// SwfFontFace

SwfFontFace::SwfFontFace(const char* name, UInt32 flags) {
  Flags = flags | FF_HasLayout;
  SetName(name);
}

SwfFontFace::~SwfFontFace() {
  GlyphShapes.Clear();
  Memory::Free(Name);
  KerningTable.Clear();
  Layout.Clear();
  CodeTable.Clear();
}

// The old name is freed before the copy is made, so name must not point into the face's own Name.
bool SwfFontFace::SetName(const char* name) {
  Memory::Free(Name);
  Name = nullptr;
  if (!name) return true;
  UPInt size = std::strlen(name) + 1;
  static constexpr AllocInfo kInfo = {kStat_Container};
  Name = static_cast<char*>(Memory::AllocInHeapOf(this, size, &kInfo));
  if (!Name) return false;
  std::memcpy(Name, name, size);
  return true;
}

SInt32 SwfFontFace::GetGlyphIndex(UInt16 code) const {
  const UInt16* glyph = CodeTable.Get(code);
  return glyph ? SInt32(*glyph) : -1;
}

float SwfFontFace::GetAdvance(UInt32 glyph) const {
  // Without any layout each glyph gets the nominal 512; with layout, an index past its end gets 0.
  if (IsNoGlyph(glyph) || Layout.IsEmpty()) return GetNominalGlyphWidth();
  if (glyph >= Layout.GetSize()) return 0;
  return Layout[glyph].Advance;
}

float SwfFontFace::GetKerningAdjustment(UInt16 first, UInt16 second) const {
  const float* value = KerningTable.Get(KerningPairKey{first, second});
  return value ? *value : 0.0f;
}

float SwfFontFace::GetGlyphWidth(UInt32 glyph) const {
  if (IsNoGlyph(glyph)) return GetNominalGlyphWidth();
  if (glyph < Layout.GetSize()) {
    float width = float(Layout[glyph].Width) / 20.0f;
    // A zero width, as for a blank, gives way to the advance. A stored 10240 is 512 glyph units.
    if (width != 0) return width;
  }
  return GetAdvance(glyph);
}

float SwfFontFace::GetGlyphHeight(UInt32 glyph) const {
  if (IsNoGlyph(glyph) || Layout.IsEmpty()) return GetNominalGlyphHeight();
  if (glyph >= Layout.GetSize()) return 0;
  return float(Layout[glyph].Height) / 20.0f;
}

Render::RectF* SwfFontFace::GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const {
  if (IsNoGlyph(glyph)) {
    *boundsOut = Render::RectF(0, 0, GetGlyphWidth(glyph), GetGlyphHeight(glyph));
    return boundsOut;
  }
  if (glyph < Layout.GetSize()) {
    const GlyphLayout& l = Layout[glyph];
    float x1 = float(l.X1) / 20.0f, y1 = float(l.Y1) / 20.0f;
    float width = float(l.Width) / 20.0f;
    // The same fallback as in GetGlyphWidth keeps a blank's box as wide as its advance. X1 = -40
    // with Width = 400 spans -2 to 18.
    if (width == 0) width = l.Advance;
    *boundsOut = Render::RectF(x1, y1, x1 + width, y1 + float(l.Height) / 20.0f);
    return boundsOut;
  }
  *boundsOut = Render::RectF(0, 0, 0, 0);
  // Without layout the box is measured from the outline; a shape without extent keeps the zero box
  // instead of the inverted empty one.
  if (glyph < GlyphShapes.GetSize() && GlyphShapes[glyph]) {
    Render::RectF r = Render::EmptyBoundsRect();
    GlyphShapes[glyph]->ComputeBounds(Render::Matrix2D::Identity, &r, Render::kBounds_All);
    if (Render::HasBounds(r)) *boundsOut = r;
  }
  return boundsOut;
}

SwfShapeData* SwfFontFace::GetGlyphShape(UInt32 glyph) const {
  return glyph < GlyphShapes.GetSize() ? GlyphShapes[glyph].Get() : nullptr;
}

SInt32 SwfFontFace::GetGlyphCode(UInt32 glyph) const {
  SInt32 code = -1;
  // The map runs from code to glyph, so this walks all of it. When several codes share a glyph,
  // the first one visited wins.
  const_cast<CodeMap&>(CodeTable).GetSet().ForEach([&](const CodeMap::Node& n) {
    if (code < 0 && n.Second == glyph) code = n.First;
  });
  return code;
}

const TextureGlyph* SwfFontFace::GetTextureGlyph(UInt32 glyph) const {
  return TextureData && glyph < TextureData->GetGlyphCount() ? &TextureData->Glyphs[glyph] : nullptr;
}

float SwfFontFace::GetTextureGlyphHeight() const {
  // A nominal size of 48 gives 32.
  return TextureData ? float(double(TextureData->NominalGlyphSize) * 1024.0 / 1536.0) : 0.0f;
}

void SwfFontFace::GetCharRanges(String* textOut) const {
  Array<UInt16> codes;
  // Reserving up front means the pushes in the callback, whose results are not looked at, need no
  // further memory.
  if (!codes.Reserve(CodeTable.GetSize())) {
    textOut->Clear();
    return;
  }
  const_cast<CodeMap&>(CodeTable).GetSet().ForEach([&](const CodeMap::Node& n) { codes.PushBack(n.First); });
  FormatCharRanges(codes.GetDataPtr(), codes.GetSize(), textOut);
}

// ForwardingFontFace

ForwardingFontFace::ForwardingFontFace(FontFace* target) : mpTarget(target) {
  // These are copied because the base's final getters read the face's own fields and cannot
  // forward; later changes to the target do not show here.
  Ascent = target->Ascent;
  Descent = target->Descent;
  Leading = target->Leading;
  Flags = target->Flags;
  LowerCaseTop = target->LowerCaseTop;
  UpperCaseTop = target->UpperCaseTop;
}

bool ForwardingFontFace::BindTextureGlyphs(ResourceBindTable* binding) {
  const TextureGlyphData* source = mpTarget->GetTextureGlyphData();
  if (!source) return true;
  // Bound images go into a copy, so other bindings of the same target keep their own.
  Ptr<TextureGlyphData> data = Ptr<TextureGlyphData>::Adopt(new (Memory::HeapOrGlobal(this)) TextureGlyphData);
  if (!data || !data->CopyFrom(*source)) return false;
  for (UPInt i = 0; i < data->Glyphs.GetSize(); ++i) {
    TextureGlyph& glyph = data->Glyphs[i];
    if (glyph.Image || glyph.ImageIndex == -1 || !binding) continue;
    ResourceBindData bound;
    binding->GetResourceData(&bound, UInt32(glyph.ImageIndex));
    ResourceBase* resource = bound.pResource.Get();
    // Only the high byte of the type code is compared, so any image subtype passes the check that
    // the cast relies on.
    if (!resource || (resource->GetResourceTypeCode() & 0xFF00) != kResourceType_Image) continue;
    glyph.Image = static_cast<ImageResource*>(resource)->GetImage();
    glyph.ImageIndex = -1;
  }
  // Stored only once complete, so a failed copy leaves the face's earlier data in place.
  mpTextureData = data;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
