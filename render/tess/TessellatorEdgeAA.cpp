// Tessellator - EdgeAA
#include "render/tess/Tessellator.h"

namespace Ambrel {
namespace Render {

bool Tessellator::RunFillEdgeAA() { return TriangulatePieces(); }

bool Tessellator::RunStrokeEdgeAA() { return true; }

}  // namespace Render
}  // namespace Ambrel
