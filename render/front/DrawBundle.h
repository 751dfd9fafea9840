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
// cache has no room for, are drawn singly.
//
// A bundle may be kept across frames and refilled (BeginRefill, then
// AppendEntry for each draw, EndRefill): entries take the new matrices in
// place. Items and batch meshes depend on the entries' meshes only, so
// Prepare keeps them while every entry shows the mesh and cache item it
// was built from and every batch mesh is still cached; otherwise it keeps
// the batches ending before the first entry that changed, evicts the
// others and makes the rest again. Invariant (checked by
// CheckItems): when mBuilt is set, mBuiltItems holds each entry's cache
// item at the last build, the primitive's items are the singles and
// batches made from them in entry order, and each batch mesh covers the
// entries of its batch item.
class DrawBundle : public RefCounted, public RenderQueueItem {
 public:
  // fill is held; format and batchFormat are the HAL's single-draw and
  // batch formats of the fill (batchFormat null: single draws only).
  DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat = nullptr);

  PrimitiveFill* GetFill() const { return mpPrimitive ? mpPrimitive->GetFill() : nullptr; }
  const VertexFormat* GetFormat() const { return mpFormat; }
  const VertexFormat* GetBatchFormat() const { return mpBatchFormat; }
  bool Matches(PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat) const {
    return GetFill() == fill && mpFormat == format && mpBatchFormat == batchFormat;
  }
  // Batch items drawn by the last Prepare, and how many of them it made
  // (0 when it kept the ones made before).
  UInt32 GetBatchCount() const { return UInt32(mBatchMeshes.GetSize()); }
  UInt32 GetBatchesBuilt() const { return mBatchesBuilt; }
  UPInt GetEntryCount() const { return mpPrimitive ? (mRefilling ? mRefilled : mpPrimitive->GetInstanceCount()) : 0; }
  // Adds mesh (with its cache item) under matrix at index; false when out
  // of memory or the mesh has no cache item.
  bool InsertEntry(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh);
  // Adds mesh under matrix after the entries added so far (while
  // refilling, in place of the entry at that index).
  bool AppendEntry(const MatrixPoolHandle& matrix, Mesh* mesh);
  void RemoveEntries(UPInt index, UPInt count);
  // Refilling: the entries are given again from the first; EndRefill
  // drops those not given.
  void BeginRefill();
  void EndRefill();
  // The highest cache list state over the entries' items, 0 when none.
  UInt32 GetMeshState() const;
  // Draws the entries as one primitive.
  void Draw(HALBase* hal);
  bool Prepare(HALBase* hal, void* data) override;
  void Draw(HALBase* hal, void* data) override { (void)data, Draw(hal); }
  Primitive* GetPrimitive() const { return mpPrimitive.Get(); }
  // Evicts the batch meshes (cache null: lets them go to the cache's own
  // ageing) and goes back to single items.
  void ReleaseBatches(MeshCacheBase* cache);
  // Whether the invariant above holds. For tests.
  bool CheckItems() const;

 private:
  static constexpr UPInt kUnchanged = ~UPInt(0);
  void MarkChanged(UPInt index);
  // The first entry that changed since the items were made (kUnchanged:
  // none; 0: make them all again); *batchLost tells whether the cache
  // let go of a batch mesh.
  UPInt FirstStale(const MeshCacheBase* cache, bool* batchLost) const;
  // Items for the entries' cache items as they are now, keeping the
  // batches that end before entry from: batches where the cache allows,
  // else singles.
  void RebuildItems(MeshCacheBase* cache, UPInt from);
  // The items of entries [from, end) with batches; false (nothing added)
  // when the bundle does not batch.
  bool BuildBatches(MeshCacheBase* cache, UPInt from);
  // Adds the single items of entries [first, end).
  bool AddSingles(UPInt first, UPInt end);
  // One batch item for entries [first, end); false leaves no item.
  bool AddBatch(MeshCacheBase* cache, UPInt first, UPInt end, UInt32 vertices, UInt32 indices);

  Heap* mpHeap;
  Ptr<Primitive> mpPrimitive;
  const VertexFormat* mpFormat;
  const VertexFormat* mpBatchFormat;
  struct BatchMesh {
    Ptr<Mesh> pMesh;  // holds the item of one batch item
    UInt32 First = 0, End = 0;
  };
  ArrayLH<BatchMesh> mBatchMeshes;
  ArrayLH<MeshCacheItem*> mBuiltItems;  // per entry, at the last build
  const MeshCacheBase* mpBuiltCache = nullptr;
  UInt32 mBuiltLimit = 0;  // the cache's batch limit at the last build
  bool mBuilt = false;
  bool mComplete = false;  // the last build made every batch it tried
  UPInt mChangedFrom = kUnchanged;  // the first entry changed since the build
  bool mRefilling = false;
  UPInt mRefilled = 0;
  UInt32 mBatchesBuilt = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FRONT_DRAWBUNDLE_H
