// The text cache effect: the layer draws of the text nodes the renderer
// walks one after another, merged across nodes into one draw bundle (a
// batch) per layer kind and fill, so that the glyphs of every such text
// on one glyph texture are one batch. Batches are drawn in the layer
// kinds' order, which is also the drawing order inside one text; a
// batch's draws keep the order they were added in. Clip mask layers
// (kind 11) of clipped texts write a stencil mask, cleared over each
// masked text's mask area, through which the masked vector glyphs and
// underlines (kinds 12 and 13) are drawn. The renderer fills it while it
// walks a frame and empties it with Draw; render thread only.
#ifndef AMBREL_RENDER_FRONT_TEXTCACHEEFFECT_H
#define AMBREL_RENDER_FRONT_TEXTCACHEEFFECT_H

#include "kernel/Array.h"
#include "render/front/DrawBundle.h"

namespace Ambrel {
namespace Render {

class TextCacheEffect {
 public:
  // One bundle of draws of one layer kind over one fill and formats.
  struct TextBatch {
    UInt32 Kind = 0;
    Ptr<DrawBundle> pBundle;
  };

  // heap holds the bundles and the mask primitive.
  explicit TextCacheEffect(Heap* heap) : mpHeap(heap) {}

  // Appends a draw of a layer of kind to the batch of (kind, fill,
  // formats), made in its place when missing: batches stay sorted by
  // kind, then by the fill's and the formats' addresses. false when out
  // of memory (the draw is left out).
  bool AddLayer(UInt32 kind, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat,
                const MatrixPoolHandle& matrix, Mesh* mesh);
  // Adds a masked text's area (the unit square onto where its masked
  // layers can draw, in the HAL's coordinates) to the mask primitive,
  // made when missing; false when out of memory.
  bool AddMaskArea(const MatrixPoolHandle& area);

  bool IsEmpty() const { return mBatches.IsEmpty(); }
  UPInt GetBatchCount() const { return mBatches.GetSize(); }
  const TextBatch& GetBatch(UPInt i) const { return mBatches[i]; }
  MaskPrimitive* GetMask() const { return mpMask.Get(); }

  // Queues the batches on hal in order and empties the effect. The first
  // clip mask batch begins the mask (without a mask primitive clip mask
  // batches are left out), the first masked batch after it ends its
  // submission, and the mask is popped after the last batch. The bundles
  // and the mask go to the frame's lists, which the HAL's queue reads
  // until the frame ends. Answers the bundles queued.
  UInt32 Draw(HALBase* hal, ArrayLH<Ptr<DrawBundle>>* frameBundles, ArrayLH<Ptr<MaskPrimitive>>* frameMasks);
  void Clear();

 private:
  TextCacheEffect(const TextCacheEffect&) = delete;
  TextCacheEffect& operator=(const TextCacheEffect&) = delete;

  Heap* mpHeap;
  ArrayLH<TextBatch> mBatches;  // sorted by (kind, fill, format, batch format)
  Ptr<MaskPrimitive> mpMask;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FRONT_TEXTCACHEEFFECT_H
