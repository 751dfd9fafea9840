#include "movie/load/ShapeDef.h"

namespace Ambrel {
namespace Vyx {

ShapeCharacterDef::ShapeCharacterDef(Render::ShapeDataBase* shapeData) : mpShapeData(shapeData) {}

ShapeCharacterDef::~ShapeCharacterDef() {
  // The provider reads the shape data: it goes first.
  mpMeshProvider.Clear();
  mpShapeData.Clear();
}

// Meshes come from the mesh generator, which builds its providers over the
// shape data itself; this definition has none of its own to hand out.
Render::MeshProviderBase* ShapeCharacterDef::CreateMeshProvider(ResourceBindTable*) { return nullptr; }

}  // namespace Vyx
}  // namespace Ambrel
