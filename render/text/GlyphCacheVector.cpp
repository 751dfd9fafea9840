// GlyphCache - Vector glyph shapes: the outline of a glyph as drawn, the
// face's own when nothing changes it, else a record cached per (font,
// glyph, size hints, style, outline steps) in a table and a list ordered
// by use, dropped beyond VectorShapeLimit when no cached mesh needs it.
#include "render/text/GlyphCache.h"

namespace Ambrel {
namespace Render {

void GlyphCache::UnlinkVectorGlyph(VectorGlyphShape* record) {
  if (record->pPrev) {
    record->pPrev->pNext = record->pNext;
  } else {
    mpVectorFirst = record->pNext;
  }
  if (record->pNext) {
    record->pNext->pPrev = record->pPrev;
  } else {
    mpVectorLast = record->pPrev;
  }
  record->pPrev = record->pNext = nullptr;
}

void GlyphCache::PushFrontVectorGlyph(VectorGlyphShape* record) {
  record->pPrev = nullptr;
  record->pNext = mpVectorFirst;
  if (mpVectorFirst) {
    mpVectorFirst->pPrev = record;
  } else {
    mpVectorLast = record;
  }
  mpVectorFirst = record;
}

void GlyphCache::RemoveVectorGlyphs(GlyphFontHandle* font) {
  VectorGlyphShape* record = mpVectorFirst;
  while (record) {
    VectorGlyphShape* next = record->pNext;
    if (record->Key.pFontHandle == font) {
      UnlinkVectorGlyph(record);
      mVectorGlyphs.Remove(record);
      record->Release();
    }
    record = next;
  }
}

void GlyphCache::ClearVectorGlyphs() {
  while (VectorGlyphShape* record = mpVectorFirst) {
    UnlinkVectorGlyph(record);
    record->Release();
  }
  mVectorGlyphs.Clear();
}

VectorGlyphShape* GlyphCache::GetVectorGlyph(GlyphRunInfo* info, UInt32 glyph, float pixelSize, bool bold, bool italic,
                                             UInt32 outlineSteps, bool force) {
  GlyphFace* face = info->pFace;
  info->FittedSize = info->NativeSize = 0;
  info->pShape = nullptr;
  info->pRaster = nullptr;
  info->Bounds = RectF(0, 0, 0, 0);
  info->EmSize = 0;
  if (!face || (glyph & 0xFFFF) == 0xFFFF) return nullptr;
  info->NominalWidth = face->GetNominalGlyphWidth();
  info->NominalHeight = face->GetNominalGlyphHeight();
  glyph &= 0xFFFF;

  // Size hints of a face that fits glyphs itself; the key keeps sizes in
  // a byte, so larger sizes take none.
  if ((face->GetFaceFlags() & GlyphFace::kFlag_NativeHinting) && pixelSize >= 1.0f && pixelSize < 256.0f) {
    const UInt32 s = UInt32(pixelSize);
    info->NativeSize = face->IsHintedRasterGlyph(glyph, s) ? s : 0;
    info->FittedSize = face->IsHintedVectorGlyph(glyph, s) ? s : 0;
  }
  VectorGlyphKey key;
  key.pFontHandle = info->pFontHandle;
  key.GlyphIndex = UInt16(glyph);
  key.FittedSize = UInt8(info->FittedSize);
  key.NativeSize = UInt8(info->NativeSize);
  key.Style = UInt16((bold ? VectorGlyphKey::kStyle_Bold : 0) | (italic ? VectorGlyphKey::kStyle_Italic : 0));
  key.OutlineSteps = UInt16(outlineSteps & 0xFF);

  if (!bold && !italic && key.OutlineSteps == 0 && info->FittedSize == 0 && info->NativeSize == 0 && !force) {
    if (ShapeDataBase* shape = face->GetGlyphShape(glyph)) {
      info->pShape = shape;
      face->GetGlyphBounds(glyph, &info->Bounds);
      return nullptr;
    }
  }

  auto report = [info](VectorGlyphShape* record) {
    info->FittedSize = record->Key.FittedSize;
    info->NativeSize = record->Key.NativeSize;
    info->pShape = record->pShape.Get();
    info->pRaster = record->pRaster.Get();
    info->Bounds = record->Bounds;
    info->EmSize = record->EmSize;
  };
  VectorGlyphShape** found =
      mVectorGlyphs.GetWithHash(key.Hash(), [&key](VectorGlyphShape* r) { return r->Key == key; });
  if (found) {
    VectorGlyphShape* record = *found;
    UnlinkVectorGlyph(record);
    PushFrontVectorGlyph(record);
    report(record);
    record->AddRef();
    return record;
  }

  // Over the limit: look at as many of the oldest records as the table
  // holds beyond it, and drop those no cached mesh draws from.
  const UPInt limit = mParams.VectorShapeLimit > 0 ? UPInt(mParams.VectorShapeLimit) : 0;
  const UPInt count = mVectorGlyphs.GetSize();
  if (count > limit) {
    UPInt visits = count - limit < limit ? count - limit : limit;
    VectorGlyphShape* record = mpVectorLast;
    while (record && visits-- > 0) {
      VectorGlyphShape* older = record->pPrev;
      if (!record->HasCachedMeshes()) {
        UnlinkVectorGlyph(record);
        mVectorGlyphs.Remove(record);
        record->Release();
      }
      record = older;
    }
  }

  Heap* heap = Memory::HeapOrGlobal(this);
  Ptr<VectorGlyphShape> record = Ptr<VectorGlyphShape>::Adopt(HeapNew<VectorGlyphShape>(heap, this, key));
  if (!record) return nullptr;
  GlyphOutlineRequest request;
  request.Glyph = glyph;
  request.FittedSize = info->FittedSize;
  request.Bold = bold;
  request.Italic = italic;
  request.OutlineSteps = key.OutlineSteps;
  request.ItalicShearAngle = mParams.ItalicShearAngle;
  request.BoldWidthRatio = mParams.BoldWidthRatio;
  request.OutlineWidthRatio = mParams.OutlineWidthRatio;
  record->pShape = Ptr<ShapeDataBase>::Adopt(face->CreateGlyphOutline(request, &record->Bounds, &record->EmSize));
  if (!record->pShape) return nullptr;
  if (info->NativeSize != 0) {
    record->pRaster = Ptr<GlyphRaster>::Adopt(HeapNew<GlyphRaster>(heap));
    if (!record->pRaster) return nullptr;
    if (!face->GetGlyphRaster(glyph, info->NativeSize, record->pRaster.Get())) record->pRaster->Resize(0, 0);
    record->pRaster->PixelSize = info->NativeSize;
  }
  if (!mVectorGlyphs.Add(record.Get())) return nullptr;
  PushFrontVectorGlyph(record.Get());
  report(record.Get());
  // One reference stays with the table, one goes to the caller.
  record->AddRef();
  return record.Detach();
}

}  // namespace Render
}  // namespace Ambrel
