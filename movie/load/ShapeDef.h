// Shape character definitions over the shape-data interface through which
// every shape's styles and paths are read. Built on the loading thread;
// read by any thread afterwards.
#ifndef AMBREL_MOVIE_LOAD_SHAPEDEF_H
#define AMBREL_MOVIE_LOAD_SHAPEDEF_H

#include "movie/load/ResourceLib.h"
#include "render/NodeData.h"

namespace Ambrel {
namespace Render {

// Styles and paths of one shape.
class ShapeDataBase : public RefCounted {
 public:
  ~ShapeDataBase() override {}
  virtual UInt32 GetFillStyleCount() const = 0;
  virtual UInt32 GetLineStyleCount() const = 0;
  virtual UInt32 GetPathCount() const = 0;
};

}  // namespace Render

namespace Vyx {

class ResourceBindTable;

// SWF shape records kept in their file form; a new one is empty.
class SwfShapeData : public Render::ShapeDataBase {
 public:
  SwfShapeData() {}
  UInt32 GetFillStyleCount() const override { return 0; }
  UInt32 GetLineStyleCount() const override { return 0; }
  UInt32 GetPathCount() const override { return 0; }
};

class ShapeCharacterDef : public CharacterDef {
 public:
  // shapeData gets a reference (may be null: an empty shape).
  explicit ShapeCharacterDef(Render::ShapeDataBase* shapeData);
  ~ShapeCharacterDef() override;

  UInt32 GetResourceTypeCode() const override { return kResourceType_ShapeDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_Shape; }

  Render::ShapeDataBase* GetShapeData() const { return mpShapeData.Get(); }
  // Whether fills name images through binding handles, so that the mesh
  // provider depends on the binding.
  virtual bool HasUnresolvedImages() const { return false; }
  // The definition's own mesh provider (no reference), or null.
  virtual Render::MeshProviderBase* GetMeshProvider() const { return mpMeshProvider.Get(); }
  // A provider resolving images through table, with one reference; null
  // when none can be made.
  virtual Render::MeshProviderBase* CreateMeshProvider(ResourceBindTable* table);

 protected:
  Ptr<Render::ShapeDataBase> mpShapeData;
  Ptr<Render::MeshProviderBase> mpMeshProvider;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SHAPEDEF_H
