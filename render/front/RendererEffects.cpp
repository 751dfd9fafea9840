// Renderer - filters, cached bitmaps and scale-9 grids. A node whose filter set has an
// effect (cache-as-bitmap included) is drawn into a filter primitive whose
// bounds matrix maps the unit square onto the content's world bounds,
// grown by the filters and rounded out to whole pixels. The HAL keeps the
// filtered result with the primitive; a later frame draws that result
// alone while nothing under the node changed and the set accepts the
// change of the node's world matrix, the result then moved by that change.
//
// A blended container is drawn the same way into a primitive without
// filters over its pixel bounds, which the HAL composites with the mode.
//
// A container with a scale-9 grid hands its shapes a grid record: the
// grid, the container's bounds in its own space, its matrix and the
// matrix from the shape to it; their meshes are made through the grid and
// keyed by it.
//
// A node with a 3D matrix starts a 3D subtree: its shapes are drawn with
// 3D matrices under the nearest view and projection states.
#include "render/front/Renderer.h"

#include "kernel/MessageLog.h"
#include "render/MeshProvider.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr UInt32 kMaxBoundsDepth = 256;
constexpr float kTwipsPerPixel = 20.0f;
// Filtered bounds past this many pixels from the origin are not drawn
// into a target: their size could not be represented.
constexpr float kMaxFilterCoordinate = 1.0e6f;
constexpr float kDefaultFieldOfView = 55.0f * 3.14159265f / 180.0f;

MessageLog* RendererLog() {
  MessageLog* log = MessageLog::GetGlobalLog();
  return log ? log : MessageLog::GetDefaultLog();
}

void Include(RectF* r, const RectF& b) {
  if (!(b.x1 <= b.x2 && b.y1 <= b.y2)) return;
  if (!(r->x1 <= r->x2 && r->y1 <= r->y2)) {
    *r = b;
    return;
  }
  if (b.x1 < r->x1) r->x1 = b.x1;
  if (b.y1 < r->y1) r->y1 = b.y1;
  if (b.x2 > r->x2) r->x2 = b.x2;
  if (b.y2 > r->y2) r->y2 = b.y2;
}

// Changes that only move the node leave its own cached result usable.
constexpr UInt32 kPlacementChanges = kChange_Matrix | kChange_Propagate;

}  // namespace

RectF Renderer::CalcContentBounds(ContextEntry* entry, const Matrix2D& world, UInt32 depth) const {
  RectF r(1.0f, 1.0f, 0.0f, 0.0f);
  const NodeData* data = entry ? entry->GetDisplayData() : nullptr;
  if (!data || depth > kMaxBoundsDepth) return r;
  if (data->GetType() == kNodeType_Shape) {
    const MeshProviderBase* provider = static_cast<const ShapeNodeData*>(data)->pMeshProvider.Get();
    if (provider && provider->IsValid()) r = provider->GetBounds(world);
    return r;
  }
  if (data->GetType() == kNodeType_Text) {
    // A text object draws within its frame.
    const TextLayout* layout = static_cast<const TextLayout*>(static_cast<const TextNodeData*>(data)->pLayout.Get());
    if (layout && !layout->GetBounds().IsEmpty()) r = world.TransformRectBounds(layout->GetBounds());
    return r;
  }
  if (!data->IsContainer()) return r;
  const ContainerNodeData* c = static_cast<const ContainerNodeData*>(data);
  for (UPInt i = 0; i < c->Children.GetSize(); ++i) {
    ContextEntry* child = c->Children[i];
    const NodeData* cd = child ? child->GetDisplayData() : nullptr;
    if (!cd || !cd->IsVisible() || (cd->Flags & kNodeFlag_IsMask)) continue;
    Matrix2D m = world;
    m.Prepend(cd->M2D);
    Include(&r, CalcContentBounds(child, m, depth + 1));
  }
  return r;
}

void Renderer::EnterScale9(ContextEntry* entry, const NodeData* data, WalkState* state) const {
  if (const Scale9State* grid = static_cast<const Scale9State*>(data->States.GetState(kState_Scale9))) {
    state->pGrid = grid;
    state->GridContainer = data->M2D;
    state->GridShape = Matrix2D::Identity;
    state->GridBounds = CalcContentBounds(entry, Matrix2D::Identity, 0);
  } else if (state->pGrid) {
    state->GridShape.Prepend(data->M2D);
  }
}

Ptr<Scale9GridData> Renderer::MakeScale9Data(const WalkState& state) const {
  if (!state.pGrid) return Ptr<Scale9GridData>();
  const RectF& b = state.GridBounds;
  // Nothing to cut: an empty container or grid draws as it is.
  if (!(b.x1 < b.x2 && b.y1 < b.y2)) return Ptr<Scale9GridData>();
  Ptr<Scale9GridData> data = Ptr<Scale9GridData>::Adopt(HeapNew<Scale9GridData>(mpHeap));
  if (!data) return data;
  data->Grid = state.pGrid->Rect;
  data->Bounds = b;
  data->ShapeMatrix = state.GridShape;
  data->ContainerMatrix = state.GridContainer;
  return data;
}

void Renderer::Enter3D(const NodeData* data, const WalkState& parent, WalkState* state) {
  if (const ViewMatrixState* view = static_cast<const ViewMatrixState*>(data->States.GetState(kState_ViewMatrix)))
    state->pView = view;
  if (const ProjectionMatrixState* proj =
          static_cast<const ProjectionMatrixState*>(data->States.GetState(kState_ProjectionMatrix)))
    state->pProj = proj;
  const bool own3D = (data->Flags & kNodeFlag_3D) != 0;
  if (!own3D && !parent.Is3D) return;
  const AffineMatrix3D above = parent.Is3D ? parent.World3D : AffineMatrix3D(parent.World);
  state->World3D.SetProduct(above, own3D ? data->M3D : AffineMatrix3D(data->M2D));
  state->Is3D = true;
}

void Renderer::Apply3DView(const WalkState& state) {
  ViewMatrixSet* set = mpHal->GetMatrixState();
  if (!set) return;
  set->View3D = state.pView ? state.pView->Matrix : AffineMatrix3D::Identity;
  if (state.pProj) {
    set->Proj = state.pProj->Matrix;
  } else {
    // Clip x = 2x / w - 1 and y = 1 - 2y / h in the z = 0 plane, points
    // further away (z > 0) drawn towards the centre by f / (f + z).
    const HALViewport& vp = mpHal->GetViewport();
    const float w = vp.Width > 0 ? float(vp.Width) : 1.0f, h = vp.Height > 0 ? float(vp.Height) : 1.0f;
    const float f = 0.5f * w / std::tan(0.5f * kDefaultFieldOfView);
    ProjectionMatrix p;
    p.M[0][0] = 2.0f / w, p.M[0][1] = 0, p.M[0][2] = 0, p.M[0][3] = -1.0f;
    p.M[1][0] = 0, p.M[1][1] = -2.0f / h, p.M[1][2] = 0, p.M[1][3] = 1.0f;
    p.M[2][0] = 0, p.M[2][1] = 0, p.M[2][2] = 0, p.M[2][3] = 0;
    p.M[3][0] = 0, p.M[3][1] = 0, p.M[3][2] = 1.0f / f, p.M[3][3] = 1.0f;
    set->Proj = p;
  }
  set->Changed = true;
}

void Renderer::InvalidateFilterCaches(ContextEntry* entry, UInt32 changeFlags) {
  // Before the first filtered result there is nothing to keep apart: a
  // node without a result draws its filters anew.
  if (!entry || !mFilterResultsMade) return;
  if (changeFlags & ~kPlacementChanges) {
    if (TreeNode** found = mNodes.Get(entry)) (*found)->Filter.Dirty = true;
  }
  UInt32 n = 0;
  for (ContextEntry* p = entry->GetParent(); p && n <= kMaxBoundsDepth; p = p->GetParent(), ++n)
    if (TreeNode** found = mNodes.Get(p)) (*found)->Filter.Dirty = true;
}

bool Renderer::BeginFilters(TreeNode* node, ContextEntry* entry, const NodeData* data, const WalkState& state,
                            bool* drawContent) {
  *drawContent = true;
  FilterCache& cache = node->Filter;
  FilterSet* filters = static_cast<FilterSet*>(data->States.GetState(kState_Filters));
  // 3D subtrees have no flat bounds to filter within: drawn unfiltered.
  if (!filters || !filters->HasEffect() || state.Is3D) {
    cache = FilterCache();
    return false;
  }
  const Cxform cx = state.HasCx ? state.Cx : Cxform();

  // The cached result, moved by the change of the world matrix.
  FilterPrimitive* cached = cache.pPrimitive.Get();
  if (cached && cached->GetCacheState() != 0 && !cache.Dirty && cache.pFilters == filters && cache.Cx == cx) {
    const TransformChange change = CompareTransforms(cache.World, state.World);
    Matrix2D inverse;
    if (filters->CanReuseCache(change.Translated, change.Rotated, change.Scaled) && inverse.SetInverse(cache.World)) {
      Matrix2D delta = state.World;
      delta.Prepend(inverse);
      Matrix2D bounds = cache.Bounds;
      bounds.Append(delta);
      if (const_cast<MatrixPoolHandle&>(cached->GetBoundsMatrix()).SetMatrix2D(bounds)) {
        ++mStats.FiltersReused;
        *drawContent = false;
        mpHal->PushFilters(cached);
        return true;
      }
    }
  }

  cache = FilterCache();
  RectF r = CalcContentBounds(entry, state.World, 0);
  if (!(r.x1 <= r.x2 && r.y1 <= r.y2)) return false;
  const RectF twips(r.x1 * kTwipsPerPixel, r.y1 * kTwipsPerPixel, r.x2 * kTwipsPerPixel, r.y2 * kTwipsPerPixel);
  // Past the cost caps the filters are drawn with fewer passes, smaller
  // blurs or shorter offsets; the cache still compares the set it was given.
  bool limited = false;
  Ptr<FilterSet> drawn = Ptr<FilterSet>::Adopt(LimitFilterCost(filters, twips, mpHeap, &limited));
  if (!drawn) {
    LogWarning(RendererLog(), "Render_Renderer: Filters past their cost cap: the object is drawn unfiltered");
    return false;
  }
  if (limited)
    LogWarning(RendererLog(), "Render_Renderer: Filters past their cost cap: drawn with less quality, blur or distance");
  const RectF grown = CalcFilterBounds(*drawn, twips);
  const float x1 = std::floor(grown.x1 / kTwipsPerPixel), y1 = std::floor(grown.y1 / kTwipsPerPixel);
  const float x2 = std::ceil(grown.x2 / kTwipsPerPixel), y2 = std::ceil(grown.y2 / kTwipsPerPixel);
  // Non-finite or huge bounds: the content is drawn unfiltered.
  if (!(std::fabs(x1) < kMaxFilterCoordinate && std::fabs(y1) < kMaxFilterCoordinate &&
        std::fabs(x2) < kMaxFilterCoordinate && std::fabs(y2) < kMaxFilterCoordinate))
    return false;
  const Matrix2D bounds(x2 > x1 ? x2 - x1 : 1.0f, 0, 0, y2 > y1 ? y2 - y1 : 1.0f, x1, y1);
  MatrixPoolHandle handle = MatrixPool::CreateHandle2D(&mMatrixPool, bounds, 0u);
  if (handle.IsNull()) return false;
  Ptr<FilterPrimitive> primitive = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(mpHeap, handle, drawn.Get()));
  if (!primitive) return false;
  cache.pPrimitive = primitive;
  mFilterResultsMade = true;
  cache.pFilters = filters;
  cache.World = state.World;
  cache.Bounds = bounds;
  cache.Cx = cx;
  cache.Dirty = false;
  ++mStats.FiltersDrawn;
  ++mFilterDepth;
  mpHal->PushFilters(primitive.Get());
  return true;
}

Ptr<FilterPrimitive> Renderer::BeginBlendLayer(ContextEntry* entry, const WalkState& state) {
  if (state.Is3D) return Ptr<FilterPrimitive>();
  const RectF r = CalcContentBounds(entry, state.World, 0);
  if (!(r.x1 <= r.x2 && r.y1 <= r.y2)) return Ptr<FilterPrimitive>();
  // A pixel more each way keeps the anti-aliased fringe.
  float x1 = std::floor(r.x1) - 1.0f, y1 = std::floor(r.y1) - 1.0f;
  float x2 = std::ceil(r.x2) + 1.0f, y2 = std::ceil(r.y2) + 1.0f;
  if (mFilterDepth == 0) {
    // What lies outside the viewport is never composited.
    const HALViewport& vp = mpHal->GetViewport();
    x1 = x1 < 0.0f ? 0.0f : x1;
    y1 = y1 < 0.0f ? 0.0f : y1;
    x2 = x2 > float(vp.Width) ? float(vp.Width) : x2;
    y2 = y2 > float(vp.Height) ? float(vp.Height) : y2;
  }
  if (!(x1 < x2 && y1 < y2) || !(std::fabs(x1) < kMaxFilterCoordinate && std::fabs(y1) < kMaxFilterCoordinate &&
                                 std::fabs(x2) < kMaxFilterCoordinate && std::fabs(y2) < kMaxFilterCoordinate))
    return Ptr<FilterPrimitive>();
  MatrixPoolHandle handle = MatrixPool::CreateHandle2D(&mMatrixPool, Matrix2D(x2 - x1, 0, 0, y2 - y1, x1, y1), 0u);
  if (handle.IsNull()) return Ptr<FilterPrimitive>();
  Ptr<FilterPrimitive> primitive = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(mpHeap, handle, nullptr));
  if (primitive) mpHal->PushFilters(primitive.Get());
  return primitive;
}

}  // namespace Render
}  // namespace Ambrel
