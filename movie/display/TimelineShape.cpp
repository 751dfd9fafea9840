/*
 * Draws, measures and hit-tests a placed shape by handing each question to its character
 * definition. Drawing goes through the resource movie definition, which makes the node for an
 * ordinary shape. Both definitions may be null, and the methods that use them check first.
 */
#include "movie/display/TimelineShape.h"

#include "movie/display/InteractiveObject.h"
#include "movie/load/MovieDef.h"
#include "movie/load/ShapeDef.h"
#include "render/NodeData.h"
#include "render/tess/Scale9Grid.h"

namespace Ambrel {
namespace Vyx {

TimelineShape::TimelineShape(CharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root,
                             DisplayObjectBase* parent, UInt32 characterId)
    : DisplayObject(root, parent, characterId), mpDef(def), mpResourceDef(resourceDef) {
  // Both references are taken here and given back in the destructor, so the two must stay paired.
  if (mpDef) mpDef->AddRef();
  if (mpResourceDef) mpResourceDef->AddRef();
}

TimelineShape::~TimelineShape() {
  if (mpDef) mpDef->Release();
  if (mpResourceDef) mpResourceDef->Release();
}

bool TimelineShape::CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) {
  ShapeCharacterDef* shape = dynamic_cast<ShapeCharacterDef*>(mpDef);
  // Only a ShapeCharacterDef takes this path; another kind of definition, or a null one, falls
  // through to a fresh ShapeNodeData.
  if (shape && mpResourceDef) return mpResourceDef->CreateShapeNode(entryOut, shape, context);
  Render::ShapeNodeData* data =
      new (context->GetHeap() ? context->GetHeap() : Memory::GetGlobalHeap()) Render::ShapeNodeData;
  if (!data) return false;
  *entryOut = context->CreateEntry(data);
  // Without an entry to own it, the new node data has to be released here or it would leak.
  if (!*entryOut) data->Release();
  return *entryOut != nullptr;
}

void TimelineShape::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  Render::RectF r;
  // An empty box is answered as a default RectF and not transformed.
  if (mpDef) mpDef->GetBounds(&r);
  *out = r.IsEmpty() ? Render::RectF() : m.TransformRectBounds(r);
}

void TimelineShape::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  Render::RectF r;
  if (mpDef) mpDef->GetRectBounds(&r);
  *out = r.IsEmpty() ? Render::RectF() : m.TransformRectBounds(r);
}

bool TimelineShape::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
  if (!mpDef) return false;
  // Adopt takes over the created reference, so the grid is released on return.
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  return mpDef->PointTest(p, flags, (flags & kHitTest_Shape) ? GetStrokeToolkit() : nullptr, grid.Get());
}

UInt32 TimelineShape::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  InteractiveObject* hit = FindInteractiveAncestorHit(mpDef, p, query->FirstHitOnly != 0, query->pIgnore);
  // pResult is written on a miss too, as null.
  query->pResult = hit;
  return hit ? kTopMost_Found : kTopMost_None;
}

}  // namespace Vyx
}  // namespace Ambrel
