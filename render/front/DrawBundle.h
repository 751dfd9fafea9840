// Draw bundles and the fill registry of the renderer front end. The
// registry shares one PrimitiveFill per description (fill kind, sampler,
// textures, vertex format) among all the bundles of a renderer. A bundle
// is a run of consecutive draws over one fill: (instance matrix, mesh)
// entries that the HAL draws as one primitive, through its render queue.
// Counted; render thread only.
#ifndef AMBREL_RENDER_FRONT_DRAWBUNDLE_H
#define AMBREL_RENDER_FRONT_DRAWBUNDLE_H

#include "kernel/Array.h"
#include "render/HAL.h"
#include "render/Primitive.h"

namespace Ambrel {
namespace Render {

struct DrawFillDesc {
  UInt32 Kind = kFill_None;
  UInt32 Color = 0;  // kinds 0 to 2
  UInt8 Sampler = 0;
  TextureBase* pTexture0 = nullptr;
  TextureBase* pTexture1 = nullptr;
  const VertexFormat* pFormat = nullptr;

  bool operator==(const DrawFillDesc& o) const {
    return Kind == o.Kind && Color == o.Color && Sampler == o.Sampler && pTexture0 == o.pTexture0 &&
           pTexture1 == o.pTexture1 && pFormat == o.pFormat;
  }
};

class DrawFillRegistry {
 public:
  explicit DrawFillRegistry(Heap* heap) : mpHeap(heap) {}
  // The shared fill of desc with one reference handed over, made on first
  // use; null when out of memory.
  PrimitiveFill* CreateFill(const DrawFillDesc& desc);
  // Drops fills no bundle holds any more.
  void ReleaseUnused();
  UPInt GetFillCount() const { return mFills.GetSize(); }

 private:
  struct Entry {
    DrawFillDesc Desc;
    Ptr<PrimitiveFill> pFill;
  };
  Heap* mpHeap;
  ArrayLH<Entry> mFills;
};

// As a render queue item, Prepare brings the primitive's mesh items in
// line with the entries' cache items (an evicted mesh is left out) and
// asks for no second round; Draw draws the primitive.
class DrawBundle : public RefCounted, public RenderQueueItem {
 public:
  // fill is held; format is the HAL's single-draw format of the fill.
  DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format);

  PrimitiveFill* GetFill() const { return mpPrimitive ? mpPrimitive->GetFill() : nullptr; }
  const VertexFormat* GetFormat() const { return mpFormat; }
  UPInt GetEntryCount() const { return mpPrimitive ? mpPrimitive->GetInstanceCount() : 0; }
  // Adds mesh (with its cache item) under matrix at index; false when out
  // of memory or the mesh has no cache item.
  bool InsertEntry(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh);
  void RemoveEntries(UPInt index, UPInt count);
  // The highest cache list state over the entries' items, 0 when none.
  UInt32 GetMeshState() const;
  // Draws the entries as one primitive.
  void Draw(HALBase* hal);
  bool Prepare(HALBase* hal, void* data) override;
  void Draw(HALBase* hal, void* data) override { (void)data, Draw(hal); }
  Primitive* GetPrimitive() const { return mpPrimitive.Get(); }

 private:
  bool RebuildItems();

  Heap* mpHeap;
  Ptr<Primitive> mpPrimitive;
  const VertexFormat* mpFormat;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FRONT_DRAWBUNDLE_H
