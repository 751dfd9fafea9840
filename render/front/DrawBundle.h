// Draw bundles of the renderer front end (their fills come from the
// renderer's DrawFillRegistry, Primitive.h). A bundle is a run of consecutive draws over one fill: (instance matrix, mesh)
// entries that the HAL draws as one primitive, through its render queue.
// Counted; render thread only.
#ifndef AMBREL_RENDER_FRONT_DRAWBUNDLE_H
#define AMBREL_RENDER_FRONT_DRAWBUNDLE_H

#include "kernel/Array.h"
#include "render/HALBase.h"
#include "render/Primitive.h"

namespace Ambrel {
namespace Render {

// As a render queue item, Prepare brings the primitive's mesh items in
// line with the entries' cache items (an evicted mesh is left out) and
// asks for no second round; Draw draws the primitive.
//
// With a batch format, Prepare copies runs of consecutive entries (at most
// the cache's batch limit, 65535 vertices) into one batch mesh each, its
// vertices tagged with their entry's slot in the run, and draws each run
// as one batch item. Entries the cache cannot read back, or a run the
// cache has no room for, are drawn singly. Batch meshes live for one
// draw: Draw evicts them and goes back to single items.
class DrawBundle : public RefCounted, public RenderQueueItem {
 public:
  // fill is held; format and batchFormat are the HAL's single-draw and
  // batch formats of the fill (batchFormat null: single draws only).
  DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat = nullptr);

  PrimitiveFill* GetFill() const { return mpPrimitive ? mpPrimitive->GetFill() : nullptr; }
  const VertexFormat* GetFormat() const { return mpFormat; }
  const VertexFormat* GetBatchFormat() const { return mpBatchFormat; }
  // Batch items made by the last Prepare.
  UInt32 GetBatchCount() const { return mBatchCount; }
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
  void BuildBatches(MeshCacheBase* cache);
  // Adds the single items of entries [first, end).
  bool AddSingles(UPInt first, UPInt end);
  // One batch item for entries [first, end); false leaves no item.
  bool AddBatch(MeshCacheBase* cache, UPInt first, UPInt end, UInt32 vertices, UInt32 indices);
  void ReleaseBatches(MeshCacheBase* cache);

  Heap* mpHeap;
  Ptr<Primitive> mpPrimitive;
  const VertexFormat* mpFormat;
  const VertexFormat* mpBatchFormat;
  ArrayLH<Ptr<Mesh>> mBatchMeshes;  // each holds the item of one batch item
  UInt32 mBatchCount = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FRONT_DRAWBUNDLE_H
