/*
 * Shape definitions answer measuring, hit-testing and drawing requests through one mesh provider
 * held in an atomic pointer. ShapeCharacterDef lets that provider be built on first use over its
 * shape data, whereas ImageShapeCharacterDef writes a rectangle path and builds its provider in
 * the constructor. Bounds and point tests go through GetShapeProvider, so merely measuring a shape
 * can build the mesh provider. The derived destructors drop the provider before the shape data it
 * reads.
 */
#include "movie/load/ShapeDef.h"

#include "kernel/MessageIds.h"
#include "render/ShapeDataWriter.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"

namespace Ambrel {
namespace Vyx {

void ComputeShapeBounds(const Render::ShapeDataBase* shape, Render::RectF* rectOut) {
  *rectOut = Render::EmptyBoundsRect();
  if (shape) shape->ComputeBounds(Render::Matrix2D::Identity, rectOut, Render::kBounds_All);
}

// ShapeDef

ShapeDef::~ShapeDef() { SetProvider(nullptr); }

Render::MeshProviderBase* ShapeDef::CreateMeshProvider(ResourceBindTable*) {
  Render::MeshProviderBase* provider = GetMeshProvider();
  if (provider) provider->AddRef();
  return provider;
}

Render::MeshProviderBase* ShapeDef::GetMeshProvider() const { return GetShapeProvider(); }

void ShapeDef::MakeProvider(Render::ShapeDataBase* shape) {
  // A null shape leaves any earlier provider in place; it does not clear it.
  if (!shape) return;
  SetProvider(new (Memory::HeapOrGlobal(this)) Render::ShapeMeshProvider(shape, nullptr));
}

void ShapeDef::SetProvider(Render::ShapeMeshProvider* provider) {
  // The release half publishes a fully built provider to the acquire load in GetShapeProvider.
  // Pointers handed out without a reference may dangle once the old provider is released here.
  Render::ShapeMeshProvider* old = mpShapeProvider.exchange(provider, std::memory_order_acq_rel);
  if (old) old->Release();
}

Render::ShapeMeshProvider* ShapeDef::GetShapeProvider() const {
  Render::ShapeMeshProvider* provider = mpShapeProvider.load(std::memory_order_acquire);
  if (provider) return provider;
  Render::ShapeDataBase* shape = GetOnDemandShape();
  if (!shape) return nullptr;
  Render::ShapeMeshProvider* made = new (Memory::HeapOrGlobal(this)) Render::ShapeMeshProvider(shape, nullptr);
  if (!made) return nullptr;
  // The provider is immutable once built: the first one published serves
  // every caller.
  if (mpShapeProvider.compare_exchange_strong(provider, made, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
    return made;
  // Another thread published first. The failed exchange has stored that thread's pointer in
  // provider, which was null until then, so the surplus copy is released and the winner returned.
  made->Release();
  return provider;
}

void ShapeDef::GetProviderBounds(Render::RectF* rectOut) const {
  const Render::ShapeMeshProvider* provider = GetShapeProvider();
  *rectOut = provider ? provider->GetIdentityBounds() : Render::RectF();
}

bool ShapeDef::ProviderPointTest(const Render::PointF& p, UInt32 flags, Render::StrokeToolkit* toolkit,
                                 const Render::Scale9GridInfo* grid) const {
  const Render::ShapeMeshProvider* provider = GetShapeProvider();
  if (!provider) return false;
  Render::RectF bounds = provider->GetIdentityBounds();
  Render::Scale9GridInfo::Compute(&bounds, grid, bounds);
  // Edges count as inside. Written as a negated conjunction, the test also rejects NaN
  // coordinates, since comparisons with NaN are false.
  if (!(p.x >= bounds.x1 && p.x <= bounds.x2 && p.y >= bounds.y1 && p.y <= bounds.y2)) return false;
  if (!(flags & kPointTest_Exact)) return true;
  return provider->HitTest(Render::Matrix2D::Identity, p.x, p.y, 0.0f, toolkit, nullptr, grid);
}

// ShapeCharacterDef

ShapeCharacterDef::ShapeCharacterDef(SwfShapeData* shapeData) : mpShapeData(shapeData) {}

// Members are destroyed before the base destructor runs, so leaving the release to ~ShapeDef would
// come too late. Its own SetProvider(nullptr) then finds null and releases nothing.
ShapeCharacterDef::~ShapeCharacterDef() {
  // The provider reads the shape data: it goes first.
  SetProvider(nullptr);
  mpShapeData.Clear();
}

void ShapeCharacterDef::GetBounds(Render::RectF* rectOut) const {
  if (mpShapeData) {
    mpShapeData->GetBounds(rectOut);
    // Both sides must be strictly positive: a flat line with y1 == y2 falls through, and the
    // provider's bounds overwrite rectOut.
    if (rectOut->x1 < rectOut->x2 && rectOut->y1 < rectOut->y2) return;
  }
  GetProviderBounds(rectOut);
}

void ShapeCharacterDef::GetRectBounds(Render::RectF* rectOut) const {
  if (mpShapeData) {
    mpShapeData->GetEdgeBounds(rectOut);
    if (rectOut->x1 < rectOut->x2 && rectOut->y1 < rectOut->y2) return;
  }
  // GetBounds repeats the test on the shape data's own bounds, so the provider is built only when
  // both rectangles are empty.
  GetBounds(rectOut);
}

bool ShapeCharacterDef::PointTest(const Render::PointF& pointTwips, UInt32 flags, Render::StrokeToolkit* toolkit,
                                  const Render::Scale9GridInfo* grid) const {
  return ProviderPointTest(pointTwips, flags, toolkit, grid);
}

Render::MeshProviderBase* ShapeCharacterDef::CreateMeshProvider(ResourceBindTable* table) {
  if (!mpShapeData) return nullptr;
  // Images are resolved in a clone, which keeps the shared data unresolved for other bindings.
  // Each call makes a new provider that is not stored in mpShapeProvider; the caller owns its
  // reference.
  Ptr<SwfShapeData> copy = Ptr<SwfShapeData>::Adopt(mpShapeData->Clone());
  if (!copy) return nullptr;
  copy->ResolveImages(table);
  return new (Memory::HeapOrGlobal(this)) Render::ShapeMeshProvider(copy.Get(), nullptr);
}

bool ShapeCharacterDef::HasUnresolvedImages() const {
  return mpShapeData && (mpShapeData->GetFlags() & kShapeFlag_UnresolvedImages);
}

void ShapeCharacterDef::SetEdgeBounds(const Render::RectF& rect) {
  if (mpShapeData) mpShapeData->SetEdgeBounds(rect);
}

// ImageShapeCharacterDef

ImageShapeCharacterDef::ImageShapeCharacterDef(Render::ImageBase* image, State* imageCreator, UInt32 usage) {
  Heap* heap = Memory::HeapOrGlobal(this);
  mpPathData = Ptr<Render::ShapeDataWriter>::Adopt(new (heap) Render::ShapeDataWriter());
  Ptr<Render::ComplexFill> fill = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
  if (!image) {
    MessageLog::LogGlobal(kMsg_Warning, "Image is null in ImageShapeCharacterDef ctor.");
    return;
  }
  Ptr<Render::ImageBase> ready = image->GetAsImage();
  if (!ready) {
    Render::ImageSourceBase* source = image->GetImageSource();
    if (!imageCreator) {
      MessageLog::LogGlobal(kMsg_Warning, "ImageCreator is null in ImageShapeCharacterDef ctor");
    } else if (source) {
      // The creator decodes sources through their own image creation.
      Render::ImageCreateArgs args;
      args.TargetHeap = heap;
      ready = Ptr<Render::ImageBase>::Adopt(source->CreateImage(args));
    }
  }
  if (!ready) {
    MessageLog::LogGlobal(kMsg_Warning, "Image is not created.");
    return;
  }
  if (!mpPathData || !fill) return;
  fill->pImage = ready;
  // Scales twips back to image pixels, the inverse of the factor 20 below: a path 2000 wide maps
  // to 2000 * 0.05 = 100 pixels.
  fill->ImageMatrix = Render::Matrix2D(0.05f, 0, 0, 0.05f, 0, 0);
  fill->FillMode = usage ? (Render::ComplexFill::kMode_Clamp | Render::ComplexFill::kMode_Smooth)
                         : Render::ComplexFill::kMode_Clamp;
  const Render::RectI r = ready->GetRect();
  Render::Matrix2D m;
  ready->GetMatrix(&m);
  const Render::RectF pixels =
      m.TransformRectBounds(Render::RectF(float(r.x1), float(r.y1), float(r.x2), float(r.y2)));
  // Only the size of the transformed rectangle is used; its origin is dropped and the path starts
  // at (0, 0). A 100 by 50 image under an identity matrix gives 2000 by 1000.
  const float w = pixels.Width() * 20.0f, h = pixels.Height() * 20.0f;
  Render::FillStyle style;
  style.pFill = fill;
  Render::ShapeDataWriter* path = mpPathData.Get();
  // The chain stops at the first step that fails, and then no provider is made. GetOnDemandShape
  // is not overridden here, so no later call builds one either.
  const bool written = path->AddFillStyle(style) && path->StartPath(1, 0, 0) && path->MoveTo(0, 0) &&
                       path->LineTo(w, 0) && path->LineTo(w, h) && path->LineTo(0, h) && path->ClosePath() &&
                       path->EndShape();
  if (written) MakeProvider(path);
}

ImageShapeCharacterDef::~ImageShapeCharacterDef() {
  SetProvider(nullptr);
  mpPathData.Clear();
}

// The writer exists even when the constructor returned early for lack of an image, so a non-null
// result does not imply a provider.
Render::ShapeDataBase* ImageShapeCharacterDef::GetShapeData() const { return mpPathData.Get(); }

}  // namespace Vyx
}  // namespace Ambrel
