// Records the renderer front end hands to the HAL: fill descriptions, the
// fills of drawn primitives, masks, batched primitives with their mesh
// items, complex meshes and filter primitives. Fills, masks, primitives
// and filter primitives are counted; the front end builds them on the
// render thread and the HAL reads them there.
#ifndef AMBREL_RENDER_PRIMITIVE_H
#define AMBREL_RENDER_PRIMITIVE_H

#include "kernel/Array.h"
#include "render/Filters.h"
#include "render/MatrixPool.h"
#include "render/MeshCacheBase.h"
#include "render/TextureBase.h"

namespace Ambrel {
namespace Render {

class GradientData;
class RenderTarget;

// Fill kinds of PrimitiveFill.
enum PrimitiveFillKind : UInt32 {
  kFill_None = 0,
  kFill_Mask = 1,
  kFill_SolidColor = 2,
  kFill_VColor = 3,
  kFill_VColorEAlpha = 4,
  kFill_Texture = 5,
  kFill_TextureEAlpha = 6,
  kFill_TextureVColor = 7,
  kFill_TextureVColorEAlpha = 8,
  kFill_TwoTextures = 9,
  kFill_TwoTexturesEAlpha = 10,
  kFill_TextureCoords = 11,
  kFill_GlyphText = 12,
  kFill_UserData = 13,
  kFill_KindCount = 14,
};

// Data kinds of PrimitiveFillData.
enum PrimitiveFillDataKind : UInt32 {
  kFillData_Mask = 1,
  kFillData_Image = 4,
  kFillData_Gradient = 5,
};

// What mesh generation knows of a layer's fill.
struct PrimitiveFillData {
  UInt32 Kind = 0;
  const void* pSource = nullptr;  // ImageBase or GradientData by Kind, not held
  UInt32 ShaderVariant = 4;
  UInt8 FillMode = 0;
  const VertexFormat* pFormat = &kShapeVertexFormat;

  // No image, variant 4, mode 0, the shape format; kind 1: variant 1 and
  // the mask format.
  void Init(UInt32 kind);
  // Kind 4, variant 6.
  void InitImage(ImageBase* image, UInt8 mode);
  // Kind 5, variant 6, mode 3, the shape format.
  void InitGradient(const GradientData* gradient);
};

// The fill of drawn meshes: a kind, a colour 0xAARRGGBB (kinds 0-2), the
// sampler bytes (wrap, filter) and up to two textures (held).
class PrimitiveFill : public RefCounted {
 public:
  PrimitiveFill(UInt32 kind, UInt32 color) : mKind(kind), mColor(color) {}
  PrimitiveFill(UInt32 kind, TextureBase* texture0, UInt8 sampler0, TextureBase* texture1 = nullptr,
                UInt8 sampler1 = 0);

  UInt32 GetKind() const { return mKind; }
  UInt32 GetColor() const { return mColor; }
  void SetColor(UInt32 color) { mColor = color; }
  UInt8 GetSampler(unsigned i) const { return mSampler[i]; }
  TextureBase* GetTexture(unsigned i) const { return mpTexture[i].Get(); }
  UInt32 GetTextureCount() const { return (mpTexture[0] ? 1u : 0u) + (mpTexture[1] ? 1u : 0u); }

 private:
  UInt32 mKind;
  UInt32 mColor = 0;
  UInt8 mSampler[2] = {0, 0};
  Ptr<TextureBase> mpTexture[2];
};

// The fill registry shares one PrimitiveFill per description (fill kind,
// sampler, textures, vertex format) among all the bundles of a renderer
// and the glyph cache. Render thread only.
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

// A mask: matrix handles of its areas. Area kind 1: the first area's
// matrix bounds the whole mask.
class MaskPrimitive : public RefCounted {
 public:
  explicit MaskPrimitive(UInt32 areaKind = 0) : mAreaKind(areaKind) {}
  UInt32 GetAreaKind() const { return mAreaKind; }
  UPInt GetAreaCount() const { return mAreas.GetSize(); }
  const MatrixPoolHandle& GetArea(UPInt i) const { return mAreas[i]; }
  bool InsertMatrix(UPInt index, const MatrixPoolHandle& handle);
  void RemoveMatrices(UPInt index, UPInt count);

 private:
  UInt32 mAreaKind;
  ArrayLH<MatrixPoolHandle> mAreas;
};

// Batch kinds of a primitive's mesh item.
enum PrimitiveBatchKind : UInt32 {
  kBatch_Single = 0,
  kBatch_Batch = 1,
  kBatch_Instanced = 2,
};

// One draw of a primitive: a cached mesh item drawn for InstanceCount
// instances starting at FirstInstance.
struct PrimitiveMeshItem {
  PrimitiveMeshItem* pNext = nullptr;
  MeshCacheItem* pCacheItem = nullptr;  // the device cache's item
  UInt32 BatchKind = kBatch_Single;
  const VertexFormat* pFormat = nullptr; // the device format
  UInt32 InstanceCount = 0;
  UInt32 FirstInstance = 0;
};

struct PrimitiveInstance {
  MatrixPoolHandle Matrix;
  Ptr<Mesh> pMesh;
};

// Many instances of one fill. Items are owned by the primitive.
class Primitive : public RefCounted {
 public:
  explicit Primitive(PrimitiveFill* fill) : mpFill(fill) {}
  ~Primitive() override;

  PrimitiveFill* GetFill() const { return mpFill.Get(); }
  bool InsertInstance(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh);
  // Replaces instance index (< the count) in place.
  void SetInstance(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh);
  // Drops the instances from count on.
  void TruncateInstances(UPInt count);
  UPInt GetInstanceCount() const { return mInstances.GetSize(); }
  const PrimitiveInstance& GetInstance(UPInt i) const { return mInstances[i]; }
  // Appends an item (owned by the primitive); null when out of memory.
  PrimitiveMeshItem* AddItem(MeshCacheItem* cacheItem, UInt32 batchKind, const VertexFormat* format,
                             UInt32 firstInstance, UInt32 instanceCount);
  PrimitiveMeshItem* GetFirstItem() const { return mpFirstItem; }
  void ClearItems();
  bool HasMeshes() const { return mHasMeshes; }
  void SetHasMeshes(bool has) { mHasMeshes = has; }

 private:
  Ptr<PrimitiveFill> mpFill;
  ArrayLH<PrimitiveInstance> mInstances;
  PrimitiveMeshItem* mpFirstItem = nullptr;
  PrimitiveMeshItem* mpLastItem = nullptr;
  bool mHasMeshes = false;
};

// One index range of a complex mesh drawn with its own fill.
struct ComplexFillRecord {
  Ptr<PrimitiveFill> pFill;
  const VertexFormat* pSingleFormat = nullptr;
  const VertexFormat* pInstancedFormat = nullptr;
  UInt32 FirstIndex = 0;
  UInt32 IndexCount = 0;
  UInt32 VertexByteOffset = 0;
  UInt32 Reserved1 = 0;
  UInt32 TexMatrixIndex[2] = {0, 0};
  UInt32 Reserved2 = 0;
};

// A cached mesh whose index ranges use different fills. The arrays are
// the caller's and outlive the draw.
struct ComplexMesh {
  MeshCacheItem* pCacheItem = nullptr;
  const ComplexFillRecord* pFillRecords = nullptr;
  UInt32 FillRecordCount = 0;
  const float (*pTextureMatrices)[8] = nullptr;  // 2D matrices, 8 floats each
  Matrix2D VertexMatrix;
};

// The instances DrawProcessedComplexMeshes draws: Count handles, Stride
// bytes apart.
struct ComplexMeshInstances {
  const MatrixPoolHandle* pEntries = nullptr;
  UInt32 Count = 0;
  UInt32 Stride = sizeof(MatrixPoolHandle);
  const MatrixPoolHandle& Get(UInt32 i) const {
    return *reinterpret_cast<const MatrixPoolHandle*>(reinterpret_cast<const UInt8*>(pEntries) + UPInt(i) * Stride);
  }
};

// A filtered object: the bounds' matrix, the filters, and the cached
// result targets. Cache state 0: nothing cached; 1: two targets, the
// source of the last pass and the unfiltered content (only the last pass
// remains to draw); 2: one target, the final result.
class FilterPrimitive : public RefCounted {
 public:
  FilterPrimitive(const MatrixPoolHandle& bounds, FilterSet* filters) : mBounds(bounds), mpFilters(filters) {}
  ~FilterPrimitive() override;

  const MatrixPoolHandle& GetBoundsMatrix() const { return mBounds; }
  FilterSet* GetFilters() const { return mpFilters.Get(); }
  UInt32 GetCacheState() const { return mCacheState; }
  bool NeedsStencil() const { return mNeedsStencil; }
  void SetNeedsStencil(bool needs) { mNeedsStencil = needs; }
  // mode 0 drops the results (state 0); 1 keeps targets[0], the final
  // result (state 2); 2 keeps both, source and unfiltered (state 1). Held
  // and marked in use while kept; dropped targets are marked free.
  void SetCacheResults(UInt32 mode, RenderTarget* const* targets);
  // The cached targets (no reference); null past those kept.
  RenderTarget* GetCacheResult(unsigned i) const { return i < mCacheCount ? mpCached[i] : nullptr; }

 private:
  MatrixPoolHandle mBounds;
  Ptr<FilterSet> mpFilters;
  UInt32 mCacheState = 0;
  UInt32 mCacheCount = 0;
  bool mNeedsStencil = false;
  RenderTarget* mpCached[2] = {nullptr, nullptr};
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_PRIMITIVE_H
