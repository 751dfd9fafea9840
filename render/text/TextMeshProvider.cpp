/*
 * Turns the records of a TextLayout into sorted layers of drawable entries and tells the renderer
 * how to fill each layer. CreateMeshes walks the stream with a running pen, colour and font state
 * and collects entries in mBuild; BuildLayers then sorts them, groups them into layers and moves
 * them to mEntries, where GetFillData reads them. Links to glyph cache slots are kept beside the
 * entries and are pinned during the walk, then left to the fences of the layers' meshes. Clear
 * must run before a provider that has layers is built again.
 */
#include "render/text/TextMeshProvider.h"

#include <algorithm>
#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

bool EntryRect(const TextLayerEntry& e, RectF* out) {
  *out = RectF(e.Rect.X1, e.Rect.Y1, e.Rect.X2, e.Rect.Y2);
  // An empty rectangle is reported as false so that callers leave it out of a union.
  return !out->IsEmpty();
}

void Unite(RectF* acc, bool* any, const RectF& r) {
  // The first rectangle replaces the accumulator instead of joining it. A box from 100 to 200
  // would otherwise be united with the initial zero rectangle and stretch back to 0.
  if (!*any) {
    *acc = r;
    *any = true;
    return;
  }
  acc->x1 = std::min(acc->x1, r.x1);
  acc->y1 = std::min(acc->y1, r.y1);
  acc->x2 = std::max(acc->x2, r.x2);
  acc->y2 = std::max(acc->y2, r.y2);
}

}  // namespace

// TextMeshProvider - Text scale

float CalcTextScale(const TextNodeTransform& transform) {
  const Matrix2D& m = transform.Matrix;
  // The columns of the matrix are the images of the local x and y axes, so these are the lengths
  // one local unit has on screen along each axis.
  const float xLength = std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
  const float yLength = std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
  float scale;
  float least;
  if (transform.Is3D) {
    scale = std::max(xLength, yLength);
    least = 1e-5f;
  } else {
    // The determinant over the x length is the height of the transformed unit square measured
    // across the baseline, so skew doesn't enlarge the text. With x axis (1, 0) and y axis (1, 1),
    // yLength is about 1.41 but the scale is 1. A zero x length would divide by zero and falls
    // back to yLength.
    scale = xLength == 0 ? yLength : std::fabs(m.M[0][1] * m.M[1][0] - m.M[1][1] * m.M[0][0]) / xLength;
    least = 1e-8f;
  }
  // NaN and infinite terms give the least scale too.
  return scale >= least && scale <= 1e30f ? scale : least;
}

bool TextMeshProvider::NeedsRebuild(const TextNodeTransform& transform, const TextLayout* layout) const {
  const float scale = CalcTextScale(transform);
  const bool quarter = layout && (layout->GetParams().GlyphKey.Flags & kGlyphKey_QuarterPixelSizes);
  // The tolerance spans a band around the built scale, from mTextScale * tolerance to mTextScale /
  // tolerance, and both ends still count as good. For instance 0.8 at a built scale of 2 would
  // keep 1.6 to 2.5. A null layout uses kTolerance.
  const float tolerance = quarter ? kQuarterPixelTolerance : kTolerance;
  return scale < mTextScale * tolerance || scale > mTextScale / tolerance;
}

// TextMeshProvider - Life

TextMeshProvider::TextMeshProvider(GlyphCache* cache) : mpCache(cache) {}

TextMeshProvider::~TextMeshProvider() { Clear(); }

UInt32 TextMeshProvider::GetFlags() const {
  // List membership is kept in CacheFlags alone and added on each call, so mFlags can't disagree
  // with it.
  UInt32 flags = mFlags;
  if (CacheFlags & kInDrawnList) flags |= TMF_Drawn;
  if (CacheFlags & kInPinnedList) flags |= TMF_Pinned;
  return flags;
}

void TextMeshProvider::ReleaseEntries() {
  // Each vector glyph entry owns one reference on its face. Both kinds are tested because
  // CreateMeshes turns plain ones into masked ones, and both arrays because the reference sits in
  // mBuild until BuildLayers moves it to mEntries.
  for (TextLayerEntry& e : mEntries)
    if ((e.Kind == TLK_VectorGlyph || e.Kind == TLK_MaskedVectorGlyph) && e.Vector.pFace) e.Vector.pFace->Release();
  mEntries.Clear();
  for (BuildEntry& b : mBuild)
    if ((b.Entry.Kind == TLK_VectorGlyph || b.Entry.Kind == TLK_MaskedVectorGlyph) && b.Entry.Vector.pFace)
      b.Entry.Vector.pFace->Release();
  mBuild.Clear();
}

void TextMeshProvider::Clear() {
  if (CacheFlags & (kInDrawnList | kInPinnedList)) {
    // Unpinning walks mSlotUsers and looks for a fence in mLayers, so it has to come before either
    // of them is emptied.
    if (CacheFlags & kInPinnedList) UnpinAllSlots();
    mpCache->Unlink(this);
  }
  for (GlyphSlotUser* link : mSlotUsers) mpCache->RemoveLink(link);
  mSlotUsers.Clear();
  ReleaseEntries();
  mFlags &= ~UInt32(TMF_Built | TMF_VectorGlyphs | TMF_Underlines | TMF_Masked | TMF_Building);
  mLayers.Clear();
  mpLayout = nullptr;
}

// TextMeshProvider - Slot protocol

void TextMeshProvider::AddSlotUser(GlyphSlotUser* link) {
  if (!link) return;
  if (!mSlotUsers.PushBack(link)) {
    // Without a record of the link the slot could be reused under a mesh.
    mpCache->RemoveLink(link);
    return;
  }
  // One pin per recorded link. UnpinAllSlots drops one per link too, so the counts balance even
  // when two links share a slot.
  mpCache->PinSlot(link->pSlot);
}

void TextMeshProvider::MarkDrawn() { mpCache->AddDrawnUser(this); }

void TextMeshProvider::PinAllSlots() {
  for (GlyphSlotUser* link : mSlotUsers) mpCache->PinSlot(link->pSlot);
}

void TextMeshProvider::UnpinAllSlots() {
  // GetLatestFence returns a borrowed pointer, so a reference is held across the loop to keep the
  // fence alive whatever happens to its other holders meanwhile. With no layers, or no fenced
  // mesh, the slots are unpinned with null.
  Fence* fence = GetLatestFence();
  if (fence) fence->AddRef();
  for (GlyphSlotUser* link : mSlotUsers) mpCache->UnpinSlot(link->pSlot, fence);
  if (fence) fence->Release();
}

// Meshes drawn in the frame being built have no fence yet: their slots
// stay pinned. Older meshes are guarded by their fences.
UInt32 TextMeshProvider::GetMeshState() const {
  for (const TextMeshLayer& layer : mLayers) {
    // Layers are in ascending order of kind after BuildLayers, so nothing past the raster glyphs
    // can be a glyph layer and the search can stop. One mesh still in use by the current frame
    // settles the answer.
    if (layer.Kind > TLK_RasterGlyph) break;
    if (layer.Kind < TLK_GlyphShadow || !layer.pMesh) continue;
    const MeshCacheItem* item = layer.pMesh->pCacheItem;
    if (item && !item->Evicted && item->State <= kMCList_CurrentFrame) return GlyphCache::kMeshStateKeepsPins;
  }
  return 0;
}

Fence* TextMeshProvider::GetLatestFence() const {
  Fence* latest = nullptr;
  for (const TextMeshLayer& layer : mLayers) {
    // Layers without a mesh, cache item or fence are passed over; null comes back when that leaves
    // none.
    const MeshCacheItem* item = layer.pMesh ? layer.pMesh->pCacheItem : nullptr;
    if (!item || !item->Fence.HasFence || !item->Fence.pFence) continue;
    Fence* f = item->Fence.pFence;
    // A fence without a device sync object loses against any other.
    if (!latest || (f->HasSync() && (!latest->HasSync() || f->IsLaterThan(*latest)))) latest = f;
  }
  return latest;
}

// TextMeshProvider - Building

bool TextMeshProvider::PushEntry(const TextLayerEntry& entry) {
  BuildEntry b;
  b.Entry = entry;
  // The position in mBuild is remembered because sorting would otherwise lose the order in which
  // the records were read.
  b.Index = UInt32(mBuild.GetSize());
  if (mBuild.PushBack(b)) return true;
  // PushEntry takes over the caller's face reference, so it has to release it when the entry can't
  // be stored.
  if ((entry.Kind == TLK_VectorGlyph || entry.Kind == TLK_MaskedVectorGlyph) && entry.Vector.pFace)
    entry.Vector.pFace->Release();
  return false;
}

// Snapping runs only where the baseline is horizontal (m10 = 0) or
// vertical (m00 = 0) on screen. SnapX puts the pen on a whole device pixel
// along the baseline, SnapBaseline across it; the other local coordinate
// stays.
void TextMeshProvider::SnapX(const TextRunState& state, float* x, float y) {
  const Matrix2D& m = state.NodeMatrix;
  const Matrix2D& i = state.InverseMatrix;
  float devX = m.M[0][0] * *x + m.M[0][1] * y + m.M[0][3];
  float devY = m.M[1][0] * *x + m.M[1][1] * y + m.M[1][3];
  // The larger of the two terms tells which device axis the baseline runs along. At a plain scale
  // of 2, a pen x of 10.3 becomes 20.6 on the device, rounds to 21 and comes back as 10.5.
  if (std::fabs(m.M[1][0]) <= std::fabs(m.M[0][0]))
    devX = std::floor(devX + 0.5f);
  else
    devY = std::floor(devY + 0.5f);
  *x = i.M[0][0] * devX + i.M[0][1] * devY + i.M[0][3];
}

void TextMeshProvider::SnapBaseline(const TextRunState& state, float x, float* y) {
  const Matrix2D& m = state.NodeMatrix;
  const Matrix2D& i = state.InverseMatrix;
  float devX = m.M[0][0] * x + m.M[0][1] * *y + m.M[0][3];
  float devY = m.M[1][0] * x + m.M[1][1] * *y + m.M[1][3];
  // The rounding goes to the other axis than in SnapX. At a vertical scale of 1.5, a baseline at 5
  // lies at 7.5, rounds to 8 and comes back as about 5.33.
  if (std::fabs(m.M[1][0]) <= std::fabs(m.M[0][0]))
    devY = std::floor(devY + 0.5f);
  else
    devX = std::floor(devX + 0.5f);
  *y = i.M[1][0] * devX + i.M[1][1] * devY + i.M[1][3];
}

bool TextMeshProvider::CreateMeshes(TextLayout* layout, const TextNodeTransform& transform, UInt32 buildFlags) {
  AMB_ASSERT(mLayers.IsEmpty());
  if (!layout) return true;
  mpLayout = layout;
  ReleaseEntries();
  mFlags &= ~UInt32(TMF_Built | TMF_VectorGlyphs | TMF_Underlines | TMF_Masked);

  const Matrix2D& m = transform.Matrix;
  // Snapping needs a 2D transform whose baseline follows a device axis. A quarter turn qualifies,
  // as m00 is almost 0; a 45 degree turn leaves both terms near 0.7 of the scale and, at ordinary
  // scales, doesn't.
  const bool snap = !transform.Is3D && (std::fabs(m.M[0][0]) <= 1e-6f || std::fabs(m.M[1][0]) <= 1e-6f);

  TextRunState state;
  const TextFilterParams& params = layout->GetParams();
  state.GlyphKey = params.GlyphKey;
  state.ShadowKey = params.ShadowKey;
  state.ShadowColor = params.ShadowColor;
  state.ShadowOffsetX = params.ShadowOffsetX;
  state.ShadowOffsetY = params.ShadowOffsetY;
  state.Bounds = layout->GetBounds();
  state.NodeMatrix = m;
  // A singular matrix can't be inverted; the fallback undoes only its translation.
  if (m.GetDeterminant() == 0 || !state.InverseMatrix.SetInverse(m)) {
    state.InverseMatrix.SetIdentity();
    state.InverseMatrix.M[0][3] = -m.M[0][3];
    state.InverseMatrix.M[1][3] = -m.M[1][3];
  }
  // The scale is kept in mTextScale so that NeedsRebuild can later compare a new transform with
  // the one the entries were built for.
  state.TextScale = mTextScale = CalcTextScale(transform);
  state.Glyph.DeviceScale = state.TextScale;
  if (transform.Is3D) {
    // The complement keeps every other key flag and clears just these two, in the glyph and the
    // shadow key alike.
    const UInt16 off = UInt16(~UInt32(kGlyphKey_QuarterPixelSizes | kGlyphKey_Hinted));
    state.GlyphKey.Flags &= off;
    state.ShadowKey.Flags &= off;
  }

  mBounds = layout->GetBounds();
  mClip = layout->GetClip();
  // Both sides must have a positive extent, so an all-zero clip clips nothing. The flag is cleared
  // explicitly because the reset above leaves TMF_Clipped from an earlier build alone.
  if (mClip.x1 < mClip.x2 && mClip.y1 < mClip.y2)
    mFlags |= TMF_Clipped;
  else
    mFlags &= ~UInt32(TMF_Clipped);
  mFlags |= TMF_Building;

  TextLayout::Record rec;
  // ReadRecord returns the position of the following record, and 0 at the end, so an empty layout
  // never enters the body.
  for (UInt32 pos = 0, next; (next = layout->ReadRecord(pos, &rec)) != 0; pos = next) {
    bool go = true;
    switch (rec.Code) {
      case TextLayout::kRecord_Glyph:
        // A glyph before any Font record has no face to draw with.
        if (!(rec.Glyph.Flags & TextLayout::kGlyph_Invisible) && state.Glyph.pFace)
          go = AddGlyph(&state, rec.Glyph.GlyphIndex, (rec.Glyph.Flags & TextLayout::kGlyph_Bold) != 0,
                        (rec.Glyph.Flags & TextLayout::kGlyph_Italic) != 0, snap, buildFlags);
        // The pen moves even when the glyph is invisible or has no face, so later glyphs keep
        // their places. A pen at 100 with an advance of 120 goes to 220; a negative advance moves
        // it left.
        state.PenX += rec.Glyph.Advance;
        break;
      case TextLayout::kRecord_Color:
        state.Color = rec.Color.Color;
        break;
      case TextLayout::kRecord_Background:
        AddBackground(&state, rec.Background.BackgroundColor, rec.Background.BorderColor);
        break;
      case TextLayout::kRecord_Position:
        state.PenX = rec.Position.X;
        state.PenY = rec.Position.Y;
        if (snap && ((state.Glyph.pFace && (state.Glyph.pFace->GetFaceFlags() & GlyphFace::kFlag_BaselineSnap)) ||
                     (state.GlyphKey.Flags & kGlyphKey_QuarterPixelSizes)))
          SnapBaseline(state, state.PenX, &state.PenY);
        break;
      case TextLayout::kRecord_Font: {
        // Every face a layout names is a font face; one without a glyph
        // view draws nothing.
        state.pFace = static_cast<FontFaceBase*>(rec.Font.pFace);
        // Each link of this chain may be null. Without a glyph face, state.Glyph.pFace becomes
        // null, and the Glyph case then skips drawing until another Font record arrives.
        GlyphFace* face = state.pFace ? state.pFace->GetGlyphFace() : nullptr;
        FontCacheLink* link = face ? face->GetCacheLink() : nullptr;
        state.Glyph.pFace = face;
        state.Glyph.pFontHandle = link ? mpCache->GetFontHandle(link, face) : nullptr;
        state.FontSize = rec.Font.SizeTwips;
        state.TextureGlyphHeight = face ? face->GetTextureGlyphHeight() : 0;
        // A Position record may come before the Font that applies to it, so the baseline is
        // snapped again here under the new face's flag.
        if (snap && face && (face->GetFaceFlags() & GlyphFace::kFlag_BaselineSnap))
          SnapBaseline(state, state.PenX, &state.PenY);
        break;
      }
      case TextLayout::kRecord_Highlight:
        AddRectangle(TLK_Rectangles, rec.Highlight.Color,
                     RectF(rec.Highlight.X1, rec.Highlight.Y1, rec.Highlight.X2, rec.Highlight.Y2));
        break;
      case TextLayout::kRecord_Underline: {
        TextLayerEntry e = {};
        e.Kind = TLK_Underline;
        e.Color = rec.Underline.Color;
        e.Underline.Style = rec.Underline.Style;
        e.Underline.X = rec.Underline.X;
        e.Underline.Y = rec.Underline.Y;
        e.Underline.Length = rec.Underline.Length;
        // The flag is set only for an underline that was really stored, so a failed push alone
        // doesn't call for a clip mask.
        if (PushEntry(e)) mFlags |= TMF_Underlines;
        break;
      }
      case TextLayout::kRecord_Cursor:
        AddRectangle(TLK_Cursor, rec.Cursor.Color, RectF(rec.Cursor.X1, rec.Cursor.Y1, rec.Cursor.X2, rec.Cursor.Y2));
        break;
      case TextLayout::kRecord_Image:
        AddImage(&state, rec.Image.pImage, rec.Image.XScale, rec.Image.YScale, rec.Image.BaselineOffset, snap);
        state.PenX += rec.Image.Advance;
        break;
      // FontHandleRef records end up here: they have nothing to draw and don't move the pen.
      default:
        break;
    }
    // Only AddGlyph can stop the walk. The entries collected up to then still go on to be layered.
    if (!go) break;
  }

  // A mask is prepared only when there is a clip and the walk flagged vector glyphs or underlines;
  // their entries then change to the masked kinds, which sort into layers of their own.
  if ((mFlags & TMF_Clipped) && (mFlags & (TMF_VectorGlyphs | TMF_Underlines))) {
    AddClipMask();
    RectF mask;
    bool any = false;
    for (BuildEntry& b : mBuild) {
      TextLayerEntry& e = b.Entry;
      RectF r;
      if (e.Kind == TLK_VectorGlyph) {
        GlyphFace* face = e.Vector.pFace->GetGlyphFace();
        // Glyph bounds are in the face's nominal units. A size of 512 with a nominal height of
        // 1024 gives 0.5, so a left bound of 100 lies 50 right of the pen.
        const float s = e.Vector.SizeTwips / face->GetNominalGlyphHeight();
        RectF g;
        face->GetGlyphBounds(e.Vector.GlyphIndex, &g);
        r = RectF(e.Vector.PenX + s * g.x1, e.PenY + s * g.y1, e.Vector.PenX + s * g.x2, e.PenY + s * g.y2);
        e.Kind = TLK_MaskedVectorGlyph;
        if (!r.IsEmpty()) Unite(&mask, &any, r);
      } else if (e.Kind == TLK_Underline) {
        // Underlines change kind but add nothing to the mask bounds.
        e.Kind = TLK_MaskedUnderline;
      } else if (e.Kind >= TLK_RasterGlyph && e.Kind <= TLK_Image && e.Kind != TLK_ShadedTextureGlyph) {
        if (EntryRect(e, &r)) Unite(&mask, &any, r);
      }
    }
    if (!any) mask = RectF();
    // One device unit expressed in local units: at a scale of 0.05 the bounds grow by 20 on each
    // side. CalcTextScale never returns zero, so the division holds.
    const float grow = 1.0f / mTextScale;
    mMaskBounds = RectF(mask.x1 - grow, mask.y1 - grow, mask.x2 + grow, mask.y2 + grow);
    mFlags |= TMF_Masked;
  }

  // The walk pinned every slot it was handed; the layers' fences guard
  // them from here on.
  UnpinAllSlots();
  mFlags &= ~UInt32(TMF_Building);
  BuildLayers();
  for (const TextMeshLayer& layer : mLayers)
    if (layer.Kind == TLK_VectorGlyph || layer.Kind == TLK_MaskedVectorGlyph) mFlags |= TMF_VectorGlyphs;
  mFlags |= TMF_Built;
  return true;
}

bool TextMeshProvider::BuildLayers() {
  BuildEntry* entries = mBuild.GetDataPtr();
  const UPInt count = mBuild.GetSize();
  // std::sort isn't stable, so the push index breaks ties. Entries with the same kind and fill
  // become neighbours and keep their reading order.
  std::sort(entries, entries + count, [](const BuildEntry& a, const BuildEntry& b) {
    if (a.Entry.Kind != b.Entry.Kind) return a.Entry.Kind < b.Entry.Kind;
    if (a.Entry.Fill != b.Entry.Fill) return a.Entry.Fill < b.Entry.Fill;
    return a.Index < b.Index;
  });

  mLayers.Clear();
  bool ok = true;
  UPInt first = 0;
  while (first < count && ok) {
    const TextLayerEntry& head = entries[first].Entry;
    UPInt end = first + 1;
    while (end < count && entries[end].Entry.Kind == head.Kind && entries[end].Entry.Fill == head.Fill) ++end;

    UPInt at = first;
    if (head.Kind == TLK_RasterGlyph && !mLayers.IsEmpty()) {
      // Glyphs join the shadow layer of their texture, shadows first, as
      // far as the layer's cap allows; the rest make layers of their own.
      TextMeshLayer& last = mLayers.Back();
      // Only the last layer can be extended, because a layer is a contiguous range and these
      // glyphs start right where it ends. A shadow layer of 10 entries followed by 4 glyphs of the
      // same fill becomes one of 14, if the cap leaves room.
      if ((last.Kind == TLK_GlyphShadow || last.Kind == TLK_GlyphShadowAndGlyph) && last.Fill == head.Fill &&
          last.EntryCount < kMaxLayerQuads) {
        const UPInt room = kMaxLayerQuads - last.EntryCount;
        const UPInt n = end - first < room ? end - first : room;
        last.Kind = TLK_GlyphShadowAndGlyph;
        last.EntryCount += UInt32(n);
        at += n;
      }
    }
    // An image needs a layer to itself because GetFillData takes the picture from the layer's
    // first entry; a second image in the same layer would show the first one's picture. Vector
    // glyphs are also kept one to a layer.
    const bool single = head.Kind == TLK_Image || head.Kind == TLK_VectorGlyph || head.Kind == TLK_MaskedVectorGlyph;
    const UPInt cap = single ? 1 : kMaxLayerQuads;
    // Long runs are cut at the cap: 250 entries under a cap of 100 would give layers of 100, 100
    // and 50. When the shadow layer took the whole run, at equals end and no layer is added.
    while (at < end && ok) {
      const UPInt n = end - at < cap ? end - at : cap;
      TextMeshLayer layer;
      layer.Kind = head.Kind;
      layer.FirstEntry = UInt32(at);
      layer.EntryCount = UInt32(n);
      layer.Fill = head.Fill;
      ok = mLayers.PushBack(layer);
      at += n;
    }
    first = end;
  }

  // mEntries gets its full size before anything is moved, so a failure finds all face references
  // still in mBuild.
  ok = ok && mEntries.Resize(count);
  if (!ok) {
    // Out of memory: nothing is drawn rather than half a text.
    mLayers.Clear();
    // mEntries holds no references yet, so it is emptied first and ReleaseEntries then releases
    // only those in mBuild.
    mEntries.Clear();
    ReleaseEntries();
    return false;
  }
  for (UPInt i = 0; i < count; ++i) mEntries[i] = entries[i].Entry;
  // The faces' references moved with the entries.
  mBuild.Clear();
  return true;
}

// TextMeshProvider - Fills

void TextMeshProvider::GetFillData(PrimitiveFillData& out, UInt32 layerIndex, UInt32 fillIndex, UInt32 flags) const {
  (void)fillIndex;
  // For an index past the last layer, out is left as the caller passed it.
  if (layerIndex >= mLayers.GetSize()) return;
  // A mask request overrides the kind of the layer, so this test comes before the switch.
  if (flags & kMeshGen_Mask) {
    out.Init(kFillData_Mask);
    return;
  }
  const TextMeshLayer& layer = mLayers[layerIndex];
  // The first entry can speak for the layer because BuildLayers puts only entries of one fill
  // together.
  const TextLayerEntry& e = mEntries[layer.FirstEntry];
  switch (layer.Kind) {
    case TLK_GlyphShadow:
    case TLK_GlyphShadowAndGlyph:
    case TLK_RasterGlyph: {
      ImageBase* image = mpCache->GetTextureImage(e.Sub);
      if (!image) return;
      out.InitImage(image, kSampler_Clamp | kSampler_Linear);
      out.pFormat = &kGlyphVertexFormat;
      return;
    }
    case TLK_TextureGlyph:
    case TLK_ShadedTextureGlyph: {
      ImageBase* image = e.pTextureGlyph->Image.Get();
      out.InitImage(image, kSampler_Clamp | kSampler_Linear);
      // Shaded glyphs and alpha-only images use the glyph vertex format; other texture glyphs are
      // drawn like images.
      out.pFormat = layer.Kind == TLK_ShadedTextureGlyph || image->GetFormat() == ImageFormat::A8 ? &kGlyphVertexFormat
                                                                                                  : &kImageVertexFormat;
      return;
    }
    case TLK_Image:
      out.InitImage(e.pImage, kSampler_Clamp | kSampler_Linear);
      out.pFormat = &kImageVertexFormat;
      return;
    case TLK_ClipMask:
      out.Init(kFillData_Mask);
      return;
    default:
      if (layer.Kind < TLK_KindCount) out.Init(3);
      return;
  }
}

}  // namespace Render
}  // namespace Ambrel
