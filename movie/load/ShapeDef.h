// Shape character definitions: ShapeDef, the base that holds a shape's
// mesh provider; ShapeCharacterDef over the SWF shape data of a
// DefineShape tag; ImageShapeCharacterDef, a rectangle filled with one
// image. Built on the loading thread; read by any thread afterwards (the
// shape data never changes; mesh providers for bindings are made over
// copies). A shape character makes its own provider when first asked for
// it (drawn, hit-tested or measured), not at load.
#ifndef AMBREL_MOVIE_LOAD_SHAPEDEF_H
#define AMBREL_MOVIE_LOAD_SHAPEDEF_H

#include "movie/load/ResourceLib.h"
#include "movie/load/SwfShapeData.h"
#include "movie/load/TagLoaders.h"
#include "render/NodeData.h"
#include "render/ShapeData.h"

#include <atomic>

namespace Ambrel {
namespace Render {
class ShapeDataWriter;
class ShapeMeshProvider;
}  // namespace Render

namespace Vyx {

class ResourceBindTable;
class State;

// DefineShape (2), DefineShape2 (22), DefineShape3 (32), DefineShape4
// (83): a ShapeCharacterDef registered under its id at the top level of
// the file (DefinitionTagLoaders.cpp).
void Vyx_DefineShapeLoader(MovieLoadJob* job, const TagInfo& tagInfo);

// PointTest flag: test the filled area, not only the bounds.
constexpr UInt32 kPointTest_Exact = 0x1;

// Extends nothing: *rectOut gets the bounds of every path of shape under
// the identity, or EmptyBoundsRect() for an empty (or null) shape.
void ComputeShapeBounds(const Render::ShapeDataBase* shape, Render::RectF* rectOut);

class ShapeDef : public CharacterDef {
 public:
  ShapeDef() {}
  ~ShapeDef() override;

  UInt32 GetResourceTypeCode() const override { return kResourceType_ShapeDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_Shape; }

  // A morph shape (MorphShapeDef).
  virtual bool IsMorph() const { return false; }
  virtual UInt32 GetShapeQuery0() const { return 0; }
  virtual UInt32 GetShapeQuery1() const { return 0; }
  // The shape's paths and styles (no reference), or null.
  virtual Render::ShapeDataBase* GetShapeData() const = 0;
  // A provider whose images resolve through table, with one reference;
  // the base hands out its own provider. Null when there is none.
  virtual Render::MeshProviderBase* CreateMeshProvider(ResourceBindTable* table);
  // Whether fills name images through binding indices, so that the mesh
  // provider depends on the binding.
  virtual bool HasUnresolvedImages() const { return false; }
  // The definition's own mesh provider (no reference), made on the first
  // call when the definition makes it on demand; null when there is none.
  Render::MeshProviderBase* GetMeshProvider() const;

 protected:
  // Bounds of the own provider under the identity; a zero rectangle
  // without one.
  void GetProviderBounds(Render::RectF* rectOut) const;
  // The bounds test, then the exact test when flags ask for it (strokes
  // too with a toolkit); both through grid when it is not null.
  bool ProviderPointTest(const Render::PointF& pointTwips, UInt32 flags, Render::StrokeToolkit* toolkit,
                         const Render::Scale9GridInfo* grid) const;
  // Makes the own provider over shape in the heap that owns this, in
  // place of any earlier one.
  void MakeProvider(Render::ShapeDataBase* shape);
  // Adopts provider (may be null) as the own provider, releasing any
  // earlier one.
  void SetProvider(Render::ShapeMeshProvider* provider);
  // The own provider (no reference), made over GetOnDemandShape() on the
  // first call when there is none yet; null without a shape or out of
  // memory (a later call tries again).
  Render::ShapeMeshProvider* GetShapeProvider() const;
  // The shape a provider is made over on demand; null for definitions
  // that make theirs at once.
  virtual Render::ShapeDataBase* GetOnDemandShape() const { return nullptr; }

 private:
  // The own provider, holding one reference. Set once by whichever thread
  // first needs it: a thread that loses the race drops its copy, so every
  // caller sees the same provider.
  mutable std::atomic<Render::ShapeMeshProvider*> mpShapeProvider{nullptr};
};

class ShapeCharacterDef : public ShapeDef {
 public:
  // shapeData gets a reference (may be null: a definition without paths
  // or provider); the provider over it is made in the heap that owns this
  // when first asked for.
  explicit ShapeCharacterDef(SwfShapeData* shapeData);
  ~ShapeCharacterDef() override;

  // The shape data's bounds when they are not empty, else the provider's.
  void GetBounds(Render::RectF* rectOut) const override;
  // The edge bounds when they are not empty, else GetBounds.
  void GetRectBounds(Render::RectF* rectOut) const override;
  bool PointTest(const Render::PointF& pointTwips, UInt32 flags,
                 Render::StrokeToolkit* toolkit = nullptr,
                 const Render::Scale9GridInfo* grid = nullptr) const override;

  Render::ShapeDataBase* GetShapeData() const override { return mpShapeData.Get(); }
  SwfShapeData* GetSwfShapeData() const { return mpShapeData.Get(); }
  // Over a copy of the shape data whose images are resolved through table.
  Render::MeshProviderBase* CreateMeshProvider(ResourceBindTable* table) override;
  bool HasUnresolvedImages() const override;
  virtual void SetEdgeBounds(const Render::RectF& rect);

 protected:
  Render::ShapeDataBase* GetOnDemandShape() const override { return mpShapeData.Get(); }

  Ptr<SwfShapeData> mpShapeData;
};

// A rectangle of the image's size (twips) filled with the image.
class ImageShapeCharacterDef : public ShapeDef {
 public:
  // image is the image resource's image (a reference is taken). A plain
  // image source needs imageCreator to become an image; without an image
  // the definition has no provider (logged).
  ImageShapeCharacterDef(Render::ImageBase* image, State* imageCreator, UInt32 usage);
  ~ImageShapeCharacterDef() override;

  void GetBounds(Render::RectF* rectOut) const override { GetProviderBounds(rectOut); }
  void GetRectBounds(Render::RectF* rectOut) const override { GetBounds(rectOut); }
  bool PointTest(const Render::PointF& pointTwips, UInt32 flags,
                 Render::StrokeToolkit* toolkit = nullptr,
                 const Render::Scale9GridInfo* grid = nullptr) const override {
    return ProviderPointTest(pointTwips, flags, toolkit, grid);
  }
  Render::ShapeDataBase* GetShapeData() const override;

 private:
  Ptr<Render::ShapeDataWriter> mpPathData;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SHAPEDEF_H
