/*
 * Keeps a sorted list of draw bundles that AddLayer extends while text is walked, then hands it to
 * the HAL in one sweep. The sort by kind lets Draw treat the mask as a forward sequence: write it,
 * end its submission, draw through it, pop it. AddMaskArea collects the areas this sequence starts
 * from, and Draw leaves the effect empty.
 */
#include "render/front/TextCacheEffect.h"

#include "render/text/TextMeshProvider.h"

namespace Ambrel {
namespace Render {

namespace {

// The order of batches of one kind: by the fill's address, then the
// formats'.
bool Before(const DrawBundle& b, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat) {
  // Compared as integers, because < between pointers to unrelated objects has no specified order.
  const uintptr_t a[3] = {reinterpret_cast<uintptr_t>(b.GetFill()), reinterpret_cast<uintptr_t>(b.GetFormat()),
                          reinterpret_cast<uintptr_t>(b.GetBatchFormat())};
  const uintptr_t k[3] = {reinterpret_cast<uintptr_t>(fill), reinterpret_cast<uintptr_t>(format),
                          reinterpret_cast<uintptr_t>(batchFormat)};
  for (int i = 0; i < 3; ++i)
    if (a[i] != k[i]) return a[i] < k[i];
  // Equal keys are not before each other, so AddLayer's scan stops on a match instead of walking
  // past it.
  return false;
}

}  // namespace

bool TextCacheEffect::AddLayer(UInt32 kind, PrimitiveFill* fill, const VertexFormat* format,
                               const VertexFormat* batchFormat, const MatrixPoolHandle& matrix, Mesh* mesh) {
  // Finds the first batch not ordered before the key, which is both the match and the insertion
  // point. With kinds 2 and 5 stored, kind 3 stops at index 1 and is inserted there.
  UPInt at = 0;
  const UPInt n = mBatches.GetSize();
  while (at < n && (mBatches[at].Kind < kind ||
                    (mBatches[at].Kind == kind && Before(*mBatches[at].pBundle, fill, format, batchFormat))))
    ++at;
  const bool found = at < n && mBatches[at].Kind == kind && mBatches[at].pBundle->GetFill() == fill &&
                     mBatches[at].pBundle->GetFormat() == format &&
                     mBatches[at].pBundle->GetBatchFormat() == batchFormat;
  if (!found) {
    TextBatch batch;
    batch.Kind = kind;
    batch.pBundle = Ptr<DrawBundle>::Adopt(HeapNew<DrawBundle>(mpHeap, mpHeap, fill, format, batchFormat));
    if (!batch.pBundle || !batch.pBundle->GetPrimitive() || !mBatches.InsertAt(at, batch)) return false;
  }
  // If this append fails, a batch made above stays behind without entries; Draw skips such
  // bundles.
  DrawBundle* bundle = mBatches[at].pBundle.Get();
  return bundle->InsertEntry(bundle->GetEntryCount(), matrix, mesh);
}

bool TextCacheEffect::AddMaskArea(const MatrixPoolHandle& area) {
  if (!mpMask) {
    mpMask = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(mpHeap, 0u));
    if (!mpMask) return false;
  }
  return mpMask->InsertMatrix(mpMask->GetAreaCount(), area);
}

UInt32 TextCacheEffect::Draw(HALBase* hal, ArrayLH<Ptr<DrawBundle>>* frameBundles,
                             ArrayLH<Ptr<MaskPrimitive>>* frameMasks) {
  enum { kNoMask, kWritingMask, kMasking } maskState = kNoMask;
  bool pushed = false;
  UInt32 queued = 0;
  // When the frame cannot keep the mask it is dropped, and the masked kinds are then drawn
  // unmasked.
  if (mpMask && !frameMasks->PushBack(mpMask)) mpMask = nullptr;
  for (UPInt i = 0; i < mBatches.GetSize(); ++i) {
    const TextBatch& batch = mBatches[i];
    if (batch.Kind == TLK_ClipMask) {
      if (mpMask && maskState == kNoMask) {
        const UPInt depth = hal->GetMaskDepth();
        hal->PushMask_BeginSubmit(mpMask.Get());
        // Only a raised depth proves that the push took effect; otherwise neither EndMaskSubmit
        // nor PopMask may follow.
        pushed = hal->GetMaskDepth() > depth;
        maskState = kWritingMask;
      }
      // Without a mask to write the quads would cover the content.
      if (!pushed) continue;
    } else if ((batch.Kind == TLK_MaskedVectorGlyph || batch.Kind == TLK_MaskedUnderline) &&
               maskState == kWritingMask) {
      if (pushed) hal->EndMaskSubmit();
      maskState = kMasking;
    }
    // The HAL reads the bundle while it draws; the frame keeps it.
    if (!batch.pBundle->GetEntryCount() || !frameBundles->PushBack(batch.pBundle)) continue;
    hal->QueueRenderItem(batch.pBundle.Get(), nullptr);
    ++queued;
  }
  if (pushed) {
    // No masked batch came after the clip mask, so its submission is still open and must end
    // before the pop.
    if (maskState == kWritingMask) hal->EndMaskSubmit();
    hal->PopMask();
  }
  Clear();
  return queued;
}

void TextCacheEffect::Clear() {
  mBatches.Clear();
  mpMask = nullptr;
}

}  // namespace Render
}  // namespace Ambrel
