// Mesh providers: the one interface through which the render tree cache
// asks a shape, drawing or text node for its layers, fills, fill matrices,
// bounds, hit tests and meshes, and the base class with the default
// answers (the keyed base, which links a provider to the mesh cache's key
// set, is in MeshKey.h). Providers are immutable after construction except
// for their atomic count and key-set handle; the render thread may call
// any operation while a provider lives, and the last reference may go on
// any thread.
#ifndef AMBREL_RENDER_MESHPROVIDER_H
#define AMBREL_RENDER_MESHPROVIDER_H

#include "kernel/RefCount.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

class Mesh;
struct MeshCacheKeySetHandle;
class StrokeToolkit;
class VertexOutput;
struct PrimitiveFillData;
struct ToleranceParams;

// What the tree cache asks of a node's source of meshes. Rectangles are
// (x1, y1, x2, y2) by value. An object that carries the interface but whose
// lifetime its owner controls answers AddRef and Release with nothing.
class MeshProvider {
 public:
  virtual ~MeshProvider() {}
  virtual void AddRef() = 0;
  virtual void Release() = 0;

  // Writes the meshes of request's layer, under its matrix and morph
  // ratio, through output's Begin, SetVertices, SetIndices and End. flags:
  // MeshGenFlags. true when output was written (possibly with the
  // one-triangle empty mesh), false when output refused to begin.
  virtual bool GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const = 0;
  // A hook without effect in every provider.
  virtual void Notify() = 0;
  // The bounds of the whole content in its own coordinates.
  virtual RectF GetIdentityBounds() const = 0;
  // The bounds under m over every morph ratio.
  virtual RectF GetBounds(const Matrix2D& m) const = 0;
  // The bounds under m at one ratio; with a toolkit strokes are measured
  // through the stroker, without one estimated from their width.
  // tolerances may be null (the defaults).
  virtual RectF GetCorrectBounds(const Matrix2D& m, float morphRatio, StrokeToolkit* toolkit,
                                 const ToleranceParams* tolerances) const = 0;
  // Whether (x, y), in the coordinates m maps to, lies in a fill or on a
  // stroke at morphRatio; without a toolkit only fills are tested.
  virtual bool HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                            const ToleranceParams* tolerances) const = 0;
  // The layers the cache node draws; each is a mesh key and a primitive.
  virtual UInt32 GetLayerCount() const = 0;
  // The fills the layer's meshes name; positions 0 .. count - 1 are what
  // mesh descriptors hold and what GetFillData and GetFillMatrix take.
  virtual UInt32 GetFillCount(UInt32 layer, UInt32 flags) const = 0;
  // The description of one fill position; out is left alone when the
  // provider has none.
  virtual void GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32 fillIndex, UInt32 flags) const = 0;
  // The matrix from the layer's vertex coordinates to the fill's texture
  // coordinates; request may be null when no mesh is at hand.
  virtual void GetFillMatrix(Mesh* request, Matrix2D& out, UInt32 layer, UInt32 fillIndex) const = 0;
  virtual bool IsValid() const = 0;
};

// A counted provider (count 1 at construction, deleted at 0 through the
// virtual destructor) with the base answers: zero rectangles, no hits, one
// layer without fills, valid.
class MeshProviderBase : public RefCounted, public MeshProvider {
 public:
  void AddRef() override { RefCounted::AddRef(); }
  void Release() override { RefCounted::Release(); }

  void Notify() override {}
  RectF GetIdentityBounds() const override { return GetBounds(Matrix2D::Identity); }
  RectF GetBounds(const Matrix2D&) const override { return RectF(0, 0, 0, 0); }
  RectF GetCorrectBounds(const Matrix2D&, float, StrokeToolkit*, const ToleranceParams*) const override {
    return RectF(0, 0, 0, 0);
  }
  bool HitTestShape(const Matrix2D&, float, float, float, StrokeToolkit*, const ToleranceParams*) const override {
    return false;
  }
  UInt32 GetLayerCount() const override { return 1; }
  UInt32 GetFillCount(UInt32, UInt32) const override { return 0; }
  void GetFillData(PrimitiveFillData&, UInt32, UInt32, UInt32) const override {}
  void GetFillMatrix(Mesh*, Matrix2D&, UInt32, UInt32) const override {}
  bool IsValid() const override { return true; }
  // The handle through which the mesh cache keys this provider's meshes
  // (MeshKey.h); null for providers whose meshes are keyed by their holder.
  virtual MeshCacheKeySetHandle* GetKeySetHandle() { return nullptr; }
};

// Holding pointers of providers and of their derived classes count through
// the object part.
inline void PtrAddRef(MeshProviderBase* p) { p->AddRef(); }
inline void PtrRelease(MeshProviderBase* p) { p->Release(); }

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MESHPROVIDER_H
