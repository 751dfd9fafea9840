#include "render/front/Renderer.h"

#include "render/MeshKey.h"
#include "render/MeshProvider.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Ambrel {
namespace Render {

namespace {

// Deeper trees than this are drawn down to this depth only: a movie can
// nest display objects without bound, the render thread's stack cannot.
constexpr UInt32 kMaxDrawDepth = 256;

// Every term finite: x * 0 is 0 for those only.
bool IsFinite(const AffineMatrix3D& m) {
  float sum = 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) sum += m.M[r][c] * 0.0f;
  return sum == 0.0f;
}

// Whether a blend mode must be applied to the node's content as a whole:
// parts of it may overlap (children, a shape's fill and stroke layers).
bool NeedsBlendLayer(const NodeData* data) {
  if (data->IsContainer()) return true;
  if (data->GetType() != kNodeType_Shape) return false;
  const MeshProviderBase* provider = static_cast<const ShapeNodeData*>(data)->pMeshProvider.Get();
  return provider && provider->GetLayerCount() > 1;
}

}  // namespace

// Renderer - set-up

Renderer::Renderer(HALBase* hal, Heap* heap, const GlyphCacheParams& glyphParams)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()),
      mpHal(hal),
      mTools(mpHeap),
      mToolkit(mpHeap),
      mpKeyRegistry(Ptr<MeshCacheKeyRegistry>::Adopt(HeapNew<MeshCacheKeyRegistry>(mpHeap, mpHeap))),
      mMatrixPool(mpHeap),
      mFills(mpHeap),
      mGlyphCache(nullptr, mpHeap),
      mHalWatch(this),
      mGradients(mpHeap),
      mAtlas(mpHeap, &mGradients),
      mText(mpHeap) {
  mTools.pTextureManager = hal ? hal->GetTextureManager() : nullptr;
  mGlyphCache.SetParams(glyphParams);
  if (hal) {
    hal->AddListener(&mHalWatch);
    mGlyphCache.Initialize(hal, &mFills);
  }
}

void Renderer::HALWatch::OnHALEvent(HALBase* hal, UInt32 code) {
  switch (code) {
    case kHALEvent_Initialized:
    case kHALEvent_ContextResetDone:
      mpOwner->mGlyphCache.Initialize(hal, &mpOwner->mFills);
      break;
    case kHALEvent_Shutdown:
    case kHALEvent_ContextResetBegin:
      // The fills of its textures go too: a texture must not outlive the
      // image it was made for (a reset would reload it from that image).
      mpOwner->mGlyphCache.ClearCache();
      // Kept bundles hold fills and meshes of the old device.
      mpOwner->DropKeptBundles(nullptr);
      mpOwner->mShapeBundles.Clear();
      mpOwner->mFills.ReleaseUnused();
      break;
    default:
      break;
  }
}

Renderer::~Renderer() {
  if (mpHal) mpHal->RemoveListener(&mHalWatch);
  // Its fills go back before the registry drops the unused ones.
  mGlyphCache.ClearCache();
  ReleaseFrameRecords(false);
  DropAllNodes();
  // Not evicted here: the GL context may be gone; the cache's own
  // teardown frees the items.
  mFreedMeshes.Clear();
  mFills.ReleaseUnused();
  mAtlas.Clear();
  mGradients.Clear();
}

void Renderer::SetToleranceParams(const ToleranceParams& params) {
  mTools.Tolerances = params;
  for (auto it = mNodes.begin(); it != mNodes.end(); ++it) ReleaseLayers(it->Second);
}

// Renderer - tree cache

Renderer::TreeNode* Renderer::GetNode(ContextEntry* entry) {
  if (TreeNode** found = mNodes.Get(entry)) {
    // A tree drawn apart starts from fresh nodes: an older one at the
    // address belonged to a freed entry.
    if (!mpTreeEntries || (*found)->VisitStamp == mVisitStamp) return *found;
    DropNode(entry);
  }
  if (mpTreeEntries && !mpTreeEntries->PushBack(entry)) return nullptr;
  TreeNode* node = HeapNew<TreeNode>(mpHeap);
  if (!node) return nullptr;
  node->pEntry = entry;
  if (mpTreeEntries) node->VisitStamp = mVisitStamp;
  if (!mNodes.Set(entry, node)) {
    delete node;
    return nullptr;
  }
  return node;
}

void Renderer::ReleaseLayer(CachedLayer* layer) {
  MeshCacheKey* key = layer->pKey;
  if (key->GetUseCount() == 1) {
    mLayers.Remove(key);
    for (UPInt i = 0; i < layer->Pieces.GetSize(); ++i)
      if (layer->Pieces[i].pMesh && layer->Pieces[i].pMesh->pCacheItem) mFreedMeshes.PushBack(layer->Pieces[i].pMesh);
    delete layer;
  }
  key->Release();
}

void Renderer::ReleaseLayers(TreeNode* node) {
  for (UPInt i = 0; i < node->Layers.GetSize(); ++i)
    if (node->Layers[i]) ReleaseLayer(node->Layers[i]);
  node->Layers.Clear();
}

void Renderer::FreeNode(TreeNode* node) {
  ReleaseLayers(node);
  node->OwnKeys.Release();
  delete node;
}

void Renderer::EvictFreedMeshes() {
  MeshCacheBase* cache = mpHal ? mpHal->GetMeshCache() : nullptr;
  for (UPInt i = 0; cache && i < mFreedMeshes.GetSize(); ++i)
    if (MeshCacheItem* item = mFreedMeshes[i]->pCacheItem) cache->Evict(item, nullptr, nullptr);
  mFreedMeshes.Clear();
}

bool Renderer::CheckKeyInvariants() {
  Hash<const MeshCacheKey*, UInt32> holders;
  for (auto it = mNodes.begin(); it != mNodes.end(); ++it) {
    const TreeNode* node = it->Second;
    for (UPInt i = 0; i < node->Layers.GetSize(); ++i) {
      const CachedLayer* layer = node->Layers[i];
      if (!layer) continue;
      CachedLayer* const* listed = mLayers.Get(layer->pKey);
      // A node's own provider keys layer i in slot i; a text node's vector
      // glyph slots hold their glyph record's layer 0.
      const bool own = layer->pKey->GetKeySet()->GetProvider() == node->pProvider;
      if (!listed || *listed != layer || layer->pKey->GetLayer() != (own ? i : 0)) return false;
      UInt32* n = holders.Get(layer->pKey);
      if (n)
        ++*n;
      else if (!holders.Set(layer->pKey, 1u))
        return false;
    }
  }
  if (holders.GetSize() != mLayers.GetSize()) return false;
  for (auto it = holders.begin(); it != holders.end(); ++it)
    if (it->First->GetUseCount() != it->Second) return false;
  return mpKeyRegistry->GetKeyCount() == mLayers.GetSize() && mpKeyRegistry->CheckInvariants();
}

void Renderer::DropNode(ContextEntry* entry) {
  if (TreeNode** found = mNodes.Get(entry)) {
    FreeNode(*found);
    mNodes.Remove(entry);
  }
}

void Renderer::ApplyChanges(const ContextChangeList& changes) {
  if (changes.Incomplete) {
    // The list overflowed: every node is rescanned from its data.
    for (auto it = mNodes.begin(); it != mNodes.end(); ++it) {
      ReleaseLayers(it->Second);
      it->Second->pProvider = nullptr;
      it->Second->Filter.Dirty = true;
    }
    return;
  }
  for (UPInt i = 0; i < changes.Changes.GetSize(); ++i) {
    const ContextChange& c = changes.Changes[i];
    InvalidateFilterCaches(c.pEntry, c.ChangeFlags);
    // A new entry may reuse a freed one's address.
    if (c.ChangeFlags & kChange_Created) {
      DropNode(c.pEntry);
    } else if (c.ChangeFlags & (kChange_MeshProvider | kChange_ShapeData)) {
      if (TreeNode** found = mNodes.Get(c.pEntry)) ReleaseLayers(*found);
    }
  }
}

void Renderer::DropAllNodes() {
  for (auto it = mNodes.begin(); it != mNodes.end(); ++it) FreeNode(it->Second);
  mNodes.Clear();
}

void Renderer::DropUnvisited() {
  ArrayLH<ContextEntry*> stale;
  for (auto it = mNodes.begin(); it != mNodes.end(); ++it)
    if (it->Second->VisitStamp != mVisitStamp) stale.PushBack(it->First);
  for (UPInt i = 0; i < stale.GetSize(); ++i) DropNode(stale[i]);
}

// Renderer - frame

bool Renderer::BeginFrame() {
  if (!mpHal || !mpHal->BeginFrame()) return false;
  mGlyphCache.PurgeDestroyedFonts();
  return true;
}

bool Renderer::EndFrame() {
  if (!mpHal) return false;
  const bool ok = mpHal->EndFrame();
  ReleaseFrameRecords(true);
  EvictFreedMeshes();
  return ok;
}

void Renderer::ReleaseFrameRecords(bool keepBundles) {
  if (mpOpenBundle) mpOpenBundle->EndRefill();
  mpOpenBundle = nullptr;
  mText.Clear();
  // Per-frame lists keep their storage for the next frame.
  mFrameBundles.Truncate(0);
  // Bundles the last frame kept and this one did not draw go; this
  // frame's are kept (without a HAL, or when it goes, nothing is).
  DropKeptBundles(keepBundles && mpHal ? mpHal->GetMeshCache() : nullptr);
  if (keepBundles && mpHal)
    std::swap(mKeptBundles, mShapeBundles);
  else
    mShapeBundles.Clear();
  mFills.ReleaseUnused();
  // The HAL keeps popped masks until a later push at their depth; their
  // areas belong to this frame (and to the matrix pool) only.
  for (UPInt i = 0; i < mFrameMasks.GetSize(); ++i)
    mFrameMasks[i]->RemoveMatrices(0, mFrameMasks[i]->GetAreaCount());
  mFrameMasks.Truncate(0);
}

void Renderer::DropKeptBundles(MeshCacheBase* cache) {
  for (UPInt i = 0; i < mKeptBundles.GetSize(); ++i)
    if (mKeptBundles[i]) mKeptBundles[i]->ReleaseBatches(cache);
  mKeptBundles.Truncate(0);
  mNextKept = 0;
}

DrawBundle* Renderer::TakeKeptBundle(PrimitiveFill* fill, const VertexFormat* format,
                                     const VertexFormat* batchFormat) {
  // Far enough to step over a few bundles that went (a fill run split or
  // joined); the walk's order is otherwise the last frame's.
  constexpr UPInt kLookAhead = 8;
  const UPInt end = mKeptBundles.GetSize() - mNextKept > kLookAhead ? mNextKept + kLookAhead : mKeptBundles.GetSize();
  for (UPInt i = mNextKept; i < end; ++i) {
    DrawBundle* bundle = mKeptBundles[i].Get();
    if (!bundle || !bundle->Matches(fill, format, batchFormat)) continue;
    bundle->AddRef();
    mKeptBundles[i] = nullptr;
    mNextKept = i + 1;
    bundle->BeginRefill();
    return bundle;
  }
  return nullptr;
}

bool Renderer::Display(DisplayRootHandle* root) {
  mStats.Clear();
  if (!mpHal || !root || !(mpHal->GetState() & kHAL_InFrame)) return false;
  root->NextCapture(&mNotifier, &mChanges);
  ApplyChanges(mChanges);
  ContextEntry* rootEntry = root->GetRootEntry();
  const NodeData* data = rootEntry ? rootEntry->GetDisplayData() : nullptr;
  if (!data || data->GetType() != kNodeType_Root) return false;
  const RootNodeData* rootData = static_cast<const RootNodeData*>(data);

  const RootViewport& rv = rootData->Viewport;
  HALViewport viewport;
  viewport.BufferWidth = rv.BufferWidth;
  viewport.BufferHeight = rv.BufferHeight;
  viewport.Left = rv.Left;
  viewport.Top = rv.Top;
  viewport.Width = rv.Width;
  viewport.Height = rv.Height;
  viewport.ScissorLeft = rv.ScissorLeft;
  viewport.ScissorTop = rv.ScissorTop;
  viewport.ScissorWidth = rv.ScissorWidth;
  viewport.ScissorHeight = rv.ScissorHeight;
  viewport.Flags = rv.Flags;
  if (!mpHal->BeginScene()) return false;
  if (!mpHal->beginDisplay(rootData->BackgroundColor, viewport)) {
    mpHal->EndScene();
    return false;
  }
  if (rootData->BackgroundColor.GetAlpha() != 0)
    mpHal->clearSolidRectangle(RectI(0, 0, rv.Width, rv.Height), rootData->BackgroundColor);

  WalkTree(rootEntry);
  mpHal->endDisplay();
  mpHal->EndScene();
  DropUnvisited();
  mAtlas.Purge();
  mGradients.Purge();
  mpKeyRegistry->ProcessReleaseList();
  return true;
}

bool Renderer::DrawTree(ContextEntry* rootEntry) {
  if (!mpHal || !rootEntry || !(mpHal->GetState() & kHAL_InDisplay)) return false;
  const NodeData* data = rootEntry->GetDisplayData();
  if (!data || data->GetType() != kNodeType_Root) return false;
  // Called between Display's capture and its walk (or outside Display):
  // the walk state is free. The display's counters stay its own.
  const RendererStats displayStats = mStats;
  ArrayLH<ContextEntry*> entries;
  mpTreeEntries = &entries;
  WalkTree(rootEntry);
  mpTreeEntries = nullptr;
  for (UPInt i = 0; i < entries.GetSize(); ++i) DropNode(entries[i]);
  mStats = displayStats;
  return true;
}

void Renderer::WalkTree(ContextEntry* rootEntry) {
  ++mVisitStamp;
  mpWalkRoot = rootEntry;
  mMaskPath.Clear();
  mFilterDepth = 0;
  FindIgnoredMasks(rootEntry);
  WalkState top;
  DrawEntry(rootEntry, top, 0, false);
  FlushBundle();
  mpWalkRoot = nullptr;
  mIgnoredMasks.Clear();
}

void Renderer::ReleaseTreeCache() {
  DropAllNodes();
  EvictFreedMeshes();
}

Renderer::WalkState Renderer::ChildState(const WalkState& parent, const NodeData* data) {
  WalkState s = parent;
  s.World = parent.World;
  s.World.Prepend(data->M2D);
  if (!data->Cx.IsIdentity()) {
    s.Cx = parent.Cx;
    s.Cx.Prepend(data->Cx);
    s.HasCx = true;
  }
  if (const UserDataState* u = static_cast<const UserDataState*>(data->States.GetState(kState_UserData)))
    if (u->BatchingDisabled) s.NoBatching = true;
  const UInt32 mode = data->Flags & kNodeFlag_EdgeAAMask;
  if (parent.EdgeAA != kEdgeAA_Disable && mode != kEdgeAA_Inherit) s.EdgeAA = mode;
  return s;
}

bool Renderer::IsSelfOrAncestor(ContextEntry* entry, ContextEntry* candidate) const {
  for (UInt32 n = 0; entry && n <= kMaxDrawDepth; entry = entry->GetParent(), ++n)
    if (entry == candidate) return true;
  return false;
}

void Renderer::FindIgnoredMasks(ContextEntry* root) {
  mIgnoredMasks.Clear();
  mScan.Truncate(0);
  if (!mScan.PushBack(root)) return;
  while (!mScan.IsEmpty()) {
    ContextEntry* e = mScan.Back();
    mScan.PopBack();
    const NodeData* d = e->GetDisplayData();
    if (!d) continue;
    if (d->Flags & kNodeFlag_HasMask) {
      const EntryLinkState* link = static_cast<const EntryLinkState*>(d->States.GetState(kState_MaskNode));
      if (link && link->pEntry && IsSelfOrAncestor(e, link->pEntry)) mIgnoredMasks.Set(link->pEntry);
    }
    if (d->IsContainer()) {
      const ContainerNodeData* c = static_cast<const ContainerNodeData*>(d);
      for (UPInt i = 0; i < c->Children.GetSize(); ++i)
        if (!mScan.PushBack(c->Children[i])) return;
    }
  }
}

void Renderer::DrawEntry(ContextEntry* entry, const WalkState& parent, UInt32 depth, bool asMask) {
  const NodeData* data = entry ? entry->GetDisplayData() : nullptr;
  if (!data || depth > kMaxDrawDepth) return;
  TreeNode* node = GetNode(entry);
  if (node) node->VisitStamp = mVisitStamp;
  // Hidden nodes of a mask still mask; a mask node is drawn only through
  // the node it masks.
  if (!data->IsVisible() && !asMask) return;
  if ((data->Flags & kNodeFlag_IsMask) && !asMask && !mIgnoredMasks.Get(entry)) return;
  WalkState state = ChildState(parent, data);
  EnterScale9(entry, data, &state);
  Enter3D(data, parent, &state);

  UInt32 masks = 0;  // pushed for this node, each popped after it
  if (!asMask && (data->Flags & kNodeFlag_HasMask)) {
    const EntryLinkState* link = static_cast<const EntryLinkState*>(data->States.GetState(kState_MaskNode));
    ContextEntry* mask = link ? link->pEntry : nullptr;
    if (mask) masks = DrawMaskOf(entry, mask, depth, state.World);
  }

  UInt32 blend = 0;
  if (const BlendModeState* b = static_cast<const BlendModeState*>(data->States.GetState(kState_BlendMode)))
    blend = b->Mode;
  // A tree drawn apart lands in a bitmap's layer, whose pixels alpha and
  // erase take away.
  if (mpTreeEntries && blend == kBlendMode_Alpha) blend = kBlendMode_AlphaInLayer;
  if (mpTreeEntries && blend == kBlendMode_Erase) blend = kBlendMode_EraseInLayer;
  const bool blended = blend > 1 && !asMask;

  // A blended container (or shape of several layers) is drawn into a
  // layer that is composited with the mode; a filtered node's result is
  // composited with it the same way. Without a target of their own the
  // children take the mode one by one.
  const UPInt targetsBefore = mpHal->GetRenderTargetDepth();
  bool drawContent = true, filtered = false;
  Ptr<FilterPrimitive> layer;
  if (!asMask && node && data->States.GetState(kState_Filters)) {
    FlushBundle();
    filtered = BeginFilters(node, entry, data, state, &drawContent);
  } else if (!asMask && node && node->Filter.pPrimitive) {
    node->Filter = FilterCache();  // the filters went: their result too
  }
  if (!filtered && blended && NeedsBlendLayer(data)) {
    FlushBundle();
    layer = BeginBlendLayer(entry, state);
    if (layer) {
      ++mStats.BlendLayers;
      if (mpHal->GetRenderTargetDepth() > targetsBefore) ++mFilterDepth;
    }
  }
  const bool intoTarget = (filtered || layer) && mpHal->GetRenderTargetDepth() > targetsBefore;
  bool blendPushed = false;
  if (blended && !intoTarget) {
    FlushBundle();
    mpHal->PushBlendMode(blend);
    blendPushed = true;
  }
  if (!drawContent) {
    // The cached result stands for the content.
  } else if (data->GetType() == kNodeType_Shape) {
    DrawShape(node, static_cast<const ShapeNodeData*>(data), state, asMask);
  } else if (data->GetType() == kNodeType_Text) {
    DrawText(node, static_cast<const TextNodeData*>(data), state, asMask);
  } else if (data->IsContainer()) {
    const ContainerNodeData* c = static_cast<const ContainerNodeData*>(data);
    for (UPInt i = 0; i < c->Children.GetSize(); ++i) DrawEntry(c->Children[i], state, depth + 1, asMask);
  }
  if (filtered || layer) {
    FlushBundle();
    if (blended && !blendPushed) {
      mpHal->PushBlendMode(blend);
      blendPushed = true;
    }
    mpHal->PopFilters();
    if (filtered && drawContent) --mFilterDepth;
    if (layer && intoTarget) --mFilterDepth;
    // The layer was drawn: its target goes back to the pool.
    if (layer) layer->SetCacheResults(0, nullptr);
  }

  if (blendPushed || masks) FlushBundle();
  if (blendPushed) mpHal->PopBlendMode();
  for (; masks; --masks) mpHal->PopMask();
}

UInt32 Renderer::DrawMaskOf(ContextEntry* entry, ContextEntry* mask, UInt32 depth, const Matrix2D& maskedWorld) {
  // A node cannot be masked by itself or by an ancestor (the mask would
  // contain what it masks), nor by a mask already being submitted: such a
  // mask is ignored.
  if (IsSelfOrAncestor(entry, mask)) {
    ++mStats.MasksIgnored;
    return 0;
  }
  for (UPInt i = 0; i < mMaskPath.GetSize(); ++i)
    if (mMaskPath[i] == mask) {
      ++mStats.MasksIgnored;
      return 0;
    }
  const NodeData* maskData = mask->GetDisplayData();
  if (!maskData || depth > kMaxDrawDepth) return 0;
  // A mask in the tree is placed by its own parents' matrices, not the
  // masked node's; a mask lifted out of the tree (it keeps its top-most
  // origin) holds its matrix relative to the root. A mask that belongs to
  // no tree (a scroll rectangle's clip shape, a timeline clip layer's node)
  // lies in the space of the node it masks.
  WalkState maskParent;
  if (!mask->GetParent() && !maskData->States.GetState(kState_TopmostOrigin)) {
    maskParent.World = maskedWorld;
  } else {
    UInt32 chain = 0;
    Matrix2D world;
    ContextEntry* top = mask;
    for (ContextEntry* p = mask->GetParent(); p && chain <= kMaxDrawDepth; p = p->GetParent(), ++chain) {
      if (const NodeData* pd = p->GetDisplayData()) world.Append(pd->M2D);
      top = p;
    }
    if (top != mpWalkRoot && mpWalkRoot)
      if (const NodeData* rd = mpWalkRoot->GetDisplayData()) world.Append(rd->M2D);
    maskParent.World = world;
  }
  // The area the HAL resets between masks of one depth: the viewport.
  Ptr<MaskPrimitive> primitive = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(mpHeap, 0u));
  if (!primitive || !mFrameMasks.PushBack(primitive)) return 0;
  const HALViewport& vp = mpHal->GetViewport();
  MatrixPoolHandle area =
      MatrixPool::CreateHandle2D(&mMatrixPool, Matrix2D(float(vp.Width), 0, 0, float(vp.Height), 0, 0), 0u);
  if (area.IsNull() || !primitive->InsertMatrix(0, area) || !mMaskPath.PushBack(mask)) return 0;
  // A masked mask: its own mask goes first, so that this one is written
  // only inside it (the stencil levels nest).
  UInt32 pushes = 0;
  if (maskData->Flags & kNodeFlag_HasMask) {
    const EntryLinkState* link = static_cast<const EntryLinkState*>(maskData->States.GetState(kState_MaskNode));
    if (link && link->pEntry) pushes = DrawMaskOf(mask, link->pEntry, depth + 1, ChildState(maskParent, maskData).World);
  }
  FlushBundle();
  const UPInt depthBefore = mpHal->GetMaskDepth();
  mpHal->PushMask_BeginSubmit(primitive.Get());
  // Only a push the HAL took gets a pop.
  if (mpHal->GetMaskDepth() > depthBefore) {
    ++pushes;
    DrawEntry(mask, maskParent, depth + 1, true);
    FlushBundle();
    mpHal->EndMaskSubmit();
  }
  mMaskPath.PopBack();
  return pushes;
}

// Renderer - shapes

// The output of one layer's generation: a mesh per descriptor, each
// staged into the cache and given its fill as Begin sees the descriptors.
class Renderer::LayerOutput : public VertexOutput {
 public:
  LayerOutput(Renderer* renderer, MeshCacheBase* cache, const MeshProvider* provider, const Mesh& request,
              ArrayLH<LayerPiece>* pieces)
      : mpRenderer(renderer), mStaging(cache, mMeshes), mpProvider(provider), mRequest(request), mpPieces(pieces) {}

  bool Begin(const MeshDescriptor* descriptors, UInt32 count, const VertexFormat* const* formats,
             const Matrix2D& vertexMatrix) override {
    mpPieces->Clear();
    if (count == 0 || count > MeshStagingOutput::kMaxMeshes || !mpPieces->Resize(count)) return false;
    Heap* heap = mpRenderer->mpHeap;
    for (UInt32 k = 0; k < count; ++k) {
      LayerPiece& piece = (*mpPieces)[k];
      piece.pMesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(heap));
      if (!piece.pMesh) {
        mpPieces->Clear();
        return false;
      }
      Mesh& m = *piece.pMesh;
      m.Init(mRequest.pRenderer, mRequest.pKeySet, mRequest.pScale9, mRequest.ViewMatrix, mRequest.MorphRatio,
             mRequest.LayerIndex, mRequest.Flags);
      mpRenderer->ResolvePiece(mpProvider, mRequest.LayerIndex, descriptors[k], formats[descriptors[k].SourceFormat],
                               &piece);
      m.pFormat = piece.pFormat;
      mMeshes[k] = piece.pMesh.Get();
    }
    if (mStaging.Begin(descriptors, count, formats, vertexMatrix)) return true;
    mpPieces->Clear();
    return false;
  }
  void SetVertices(UInt32 meshIndex, UInt32 first, const void* vertices, UInt32 count) override {
    mStaging.SetVertices(meshIndex, first, vertices, count);
  }
  void SetIndices(UInt32 meshIndex, UInt32 first, const UInt16* indices, UInt32 count) override {
    mStaging.SetIndices(meshIndex, first, indices, count);
  }
  void End() override { mStaging.End(); }

 private:
  Renderer* mpRenderer;
  Mesh* mMeshes[MeshStagingOutput::kMaxMeshes] = {};
  MeshStagingOutput mStaging;
  const MeshProvider* mpProvider;
  const Mesh& mRequest;
  ArrayLH<LayerPiece>* mpPieces;
};

bool Renderer::GetFillTexture(const MeshProvider* provider, UInt32 layer, UInt32 fillPos, Mesh* mesh,
                              FillTexture* out) {
  const UInt32 flags = mesh->Flags;
  out->pTexture = nullptr;
  if (fillPos >= provider->GetFillCount(layer, flags)) return false;
  PrimitiveFillData data;
  provider->GetFillData(data, layer, fillPos, flags);
  TextureManagerBase* manager = mpHal->GetTextureManager();
  if (data.Kind == kFillData_Image) {
    // The texture first: the fill matrix ends in its texture mapping.
    out->pTexture = GetImageTexture(static_cast<ImageBase*>(const_cast<void*>(data.pSource)), manager);
    provider->GetFillMatrix(mesh, out->Matrix, layer, fillPos);
    // The fill mode bits are the sampler's: clamp 0x1, smooth 0x2.
    out->Sampler = UInt8(data.FillMode & (kSampler_Clamp | kSampler_Linear));
    return true;
  }
  if (data.Kind != kFillData_Gradient) return false;
  const GradientData* gradient = static_cast<const GradientData*>(data.pSource);
  Matrix2D& m = out->Matrix;
  provider->GetFillMatrix(mesh, m, layer, fillPos);
  // How many radii out from the centre the shape reaches, and how far its
  // samples spread in the unit square: the bounds widened by a device
  // pixel under the mesh's matrix, for the anti-aliased fringe.
  RectF bounds = provider->GetIdentityBounds();
  float reach = 1.0f;
  const PointF corners[4] = {PointF(bounds.x1, bounds.y1), PointF(bounds.x2, bounds.y1), PointF(bounds.x1, bounds.y2),
                             PointF(bounds.x2, bounds.y2)};
  for (const PointF& c : corners) {
    const PointF p = m.Transform(c);
    const float r = 2.0f * std::sqrt((p.x - 0.5f) * (p.x - 0.5f) + (p.y - 0.5f) * (p.y - 0.5f));
    if (r > reach) reach = r;
  }
  const Matrix2D& v = mesh->ViewMatrix;
  const float a = v.M[0][0], b = v.M[0][1], c = v.M[1][0], d = v.M[1][1];
  const float sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  const float smallest = std::sqrt(std::fmax(0.0f, 0.5f * (sum - std::sqrt(std::fmax(0.0f, sum * sum - 4 * det * det)))));
  float lo = -1.0f, hi = 2.0f;  // no room for the atlas unless measured
  if (smallest > 0.0f && std::isfinite(1.0f / smallest)) {
    const float pixel = 1.0f / smallest;
    lo = 1e30f, hi = -1e30f;
    const PointF wide[4] = {PointF(bounds.x1 - pixel, bounds.y1 - pixel), PointF(bounds.x2 + pixel, bounds.y1 - pixel),
                            PointF(bounds.x1 - pixel, bounds.y2 + pixel), PointF(bounds.x2 + pixel, bounds.y2 + pixel)};
    for (const PointF& w : wide) {
      const PointF p = m.Transform(w);
      lo = std::fmin(lo, std::fmin(p.x, p.y));
      hi = std::fmax(hi, std::fmax(p.x, p.y));
    }
  }
  if (TextureBase* packed = mAtlas.GetTexture(*gradient, manager, lo, hi, &m)) {
    out->pTexture = packed;
    out->Sampler = UInt8(kSampler_Linear | kSampler_Clamp);
    return true;
  }
  out->pTexture = mGradients.GetTexture(*gradient, manager, reach);
  const GradientImageInfo info = GetGradientImageInfo(*gradient, reach);
  info.AppendTo(&m);
  out->Sampler = UInt8(kSampler_Linear | (info.Clamp ? UInt32(kSampler_Clamp) : 0u));
  return true;
}

void Renderer::ResolvePiece(const MeshProvider* provider, UInt32 layer, const MeshDescriptor& d,
                            const VertexFormat* source, LayerPiece* piece) {
  Mesh* mesh = piece->pMesh.Get();
  const bool edgeAA = (mesh->Flags & kMeshGen_EdgeAA) != 0;
  // Descriptors of a complex style name it first; a second position is
  // the style it blends into across an anti-aliased seam (a texture of
  // its own, or the vertex colours of a solid style).
  FillTexture textures[2];
  const bool textured = GetFillTexture(provider, layer, d.FillPos1, mesh, &textures[0]);
  const bool blended = d.FillMode == 3 && d.FillPos2 != d.FillPos1;
  const bool two = textured && blended && GetFillTexture(provider, layer, d.FillPos2, mesh, &textures[1]);

  DrawFillDesc desc;
  piece->TextureCount = 0;
  piece->WantsTexture = false;
  if (textured) {
    // A fill whose texture cannot be made is not drawn.
    if (!textures[0].pTexture || (two && !textures[1].pTexture)) {
      piece->pFormat = piece->pBatchFormat = nullptr;
      piece->WantsTexture = true;
      piece->Descriptor = d;
      return;
    }
    if (source == &kGlyphVertexFormat)
      desc.Kind = kFill_GlyphText;  // coverage from the texture, colour from the vertices
    else if (source == &kImageVertexFormat)
      desc.Kind = kFill_TextureCoords;  // the vertices carry the coordinates
    else
      desc.Kind = !blended ? (edgeAA ? kFill_TextureEAlpha : kFill_Texture)
                  : two    ? (edgeAA ? kFill_TwoTexturesEAlpha : kFill_TwoTextures)
                           : (edgeAA ? kFill_TextureVColorEAlpha : kFill_TextureVColor);
    piece->TextureCount = two ? 2 : 1;
    for (UInt32 j = 0; j < piece->TextureCount; ++j) piece->TexMatrix[j] = textures[j].Matrix;
    desc.pTexture0 = textures[0].pTexture;
    desc.pTexture1 = two ? textures[1].pTexture : nullptr;
    // One sampler byte serves both textures: a repeating one repeats both.
    desc.Sampler = textures[0].Sampler;
    if (two && !(textures[1].Sampler & kSampler_Clamp)) desc.Sampler &= UInt8(~kSampler_Clamp);
  } else if (source == &kMaskVertexFormat) {
    desc.Kind = kFill_Mask;  // positions only: a clip mask's quad
  } else {
    desc.Kind = edgeAA ? kFill_VColorEAlpha : kFill_VColor;
  }
  const VertexFormat *single = nullptr, *batch = nullptr, *instanced = nullptr;
  mpHal->MapVertexFormat(desc.Kind, source, &single, &batch, &instanced, 0);
  piece->pFormat = single;
  piece->pBatchFormat = batch;
  if (!single) return;
  desc.pFormat = single;
  piece->pFill = Ptr<PrimitiveFill>::Adopt(mFills.CreateFill(desc));
}

bool Renderer::PieceTexturesReady(const MeshProvider* provider, UInt32 layer, const LayerPiece& piece) {
  const MeshDescriptor& d = piece.Descriptor;
  Mesh* mesh = piece.pMesh.Get();
  FillTexture texture;
  if (GetFillTexture(provider, layer, d.FillPos1, mesh, &texture) && !texture.pTexture) return false;
  if (d.FillMode != 3 || d.FillPos2 == d.FillPos1) return true;
  return !GetFillTexture(provider, layer, d.FillPos2, mesh, &texture) || texture.pTexture;
}

const Renderer::CachedLayer* Renderer::GetLayerMeshes(TreeNode* node, MeshProviderBase* provider, float morphRatio,
                                                      UInt32 layer, const Matrix2D& m, Scale9GridData* grid,
                                                      UInt32 flags, UInt32 slot) {
  if (slot == kNotText) slot = layer;
  float key[MeshCacheKey::kMaxDataSize] = {};
  Matrix2D tess;
  if (!MeshCacheKey::CalcMatrixKey(m, key, &tess)) return nullptr;
  UInt32 keyFlags = 0;
  if (grid) {
    // Under a grid the mesh is made for the grid's areas: keyed by them.
    grid->MeshMatrix = tess;
    grid->GetKeyData(key);
    key[13] = 0.0f;
    keyFlags = kMeshKey_Scale9;
    flags |= kMeshGen_Scale9;
  }
  // The generation flags key too: their bits are apart from the key's.
  keyFlags |= flags;
  const float* tolerances = reinterpret_cast<const float*>(&mTools.Tolerances);
  if (node->Layers.GetSize() <= slot) {
    const UPInt was = node->Layers.GetSize();
    if (!node->Layers.Resize(slot + 1)) return nullptr;
    for (UPInt i = was; i <= slot; ++i) node->Layers[i] = nullptr;
  }
  CachedLayer* cached = node->Layers[slot];
  MeshCacheKey* held = cached ? cached->pKey : nullptr;
  const float heldRatio = held ? held->GetMorphRatio() : 0.0f;
  if (!held || !MeshCacheKey::Match(held->GetFlags(), held->GetData(), keyFlags, key, tolerances) ||
      memcmp(&heldRatio, &morphRatio, sizeof(float)) != 0) {
    // Another key: the one of the provider's set that serves m, shared with
    // the other nodes holding it.
    MeshCacheKeySetHandle* handle = provider->GetKeySetHandle();
    MeshCacheKey* found = handle ? MeshCacheKeyRegistry::FindOrCreateKey(mpKeyRegistry.Get(), provider, handle,
                                                                         keyFlags, key, tolerances, layer,
                                                                         morphRatio)
                                 : nullptr;
    // Keyed by another renderer, or keyed by its holder: the node's own.
    if (!found)
      found = MeshCacheKeyRegistry::FindOrCreateKey(mpKeyRegistry.Get(), provider, &node->OwnKeys, keyFlags, key,
                                                    tolerances, layer, morphRatio);
    if (!found) return nullptr;
    CachedLayer* const* listed = mLayers.Get(found);
    CachedLayer* next = listed ? *listed : nullptr;
    if (!next) {
      next = HeapNew<CachedLayer>(mpHeap);
      if (!next || !mLayers.Set(found, next)) {
        delete next;
        found->Release();
        return nullptr;
      }
      next->pKey = found;
    }
    if (cached) ReleaseLayer(cached);
    node->Layers[slot] = cached = next;
  }
  // Pieces without a format hold no cache item: the layer is made again
  // only when the texture one waits for can be made now.
  bool cachedAll = !cached->Pieces.IsEmpty();
  for (UPInt i = 0; i < cached->Pieces.GetSize() && cachedAll; ++i) {
    const LayerPiece& piece = cached->Pieces[i];
    if (piece.pMesh->pCacheItem) continue;
    cachedAll = !piece.pFormat && !(piece.WantsTexture && PieceTexturesReady(provider, layer, piece));
  }
  if (cachedAll) return cached;
  // No room now is tried again on a later frame, never twice in one.
  if (cached->FailedStamp == mVisitStamp) return nullptr;

  MeshCacheBase* cache = mpHal->GetMeshCache();
  if (!cache) return nullptr;
  Mesh request;
  request.Init(&mTools, cached->pKey->GetKeySet(), grid, tess, morphRatio, layer, flags);
  LayerOutput output(this, cache, provider, request, &cached->Pieces);
  ++mStats.MeshesGenerated;
  const bool written = provider->GenerateMesh(request, output, flags);
  const bool prepared = written && cache->PrepareStaged(0);
  cache->ReleaseStaged();
  cache->UnlockBuffers();
  // A piece without a format (its fill's texture could not be made yet)
  // holds no cache item: the others are drawn, and the layer is made
  // again once that texture can be made.
  bool itemsMade = prepared && !cached->Pieces.IsEmpty();
  for (UPInt i = 0; i < cached->Pieces.GetSize() && itemsMade; ++i)
    itemsMade = !cached->Pieces[i].pFormat || cached->Pieces[i].pMesh->pCacheItem;
  if (!itemsMade) {
    ++mStats.MeshesSkipped;
    cached->Pieces.Clear();
    cached->FailedStamp = mVisitStamp;
    return nullptr;
  }
  cached->pGrid = grid;
  return cached;
}

namespace {
// Shape units are twips: a node drawn at 100% has a = d = 1/20.
constexpr float kPixelsPerTwip = 1.0f / 20.0f;
}  // namespace

// The state itself, or *scratch with its translation rounded to whole
// device pixels: always, or (auto) when the 2D matrix has no rotation or
// skew and scales by 100% within 0.1%.
const Renderer::WalkState& Renderer::SnapToPixels(UInt8 mode, const WalkState& state, WalkState* scratch) {
  if (mode == kPixelSnap_Never || state.Is3D) return state;
  const Matrix2D& m = state.World;
  if (mode == kPixelSnap_Auto) {
    const float tolerance = 0.001f * kPixelsPerTwip;
    if (m.M[0][1] != 0 || m.M[1][0] != 0 || std::fabs(m.M[0][0] - kPixelsPerTwip) > tolerance ||
        std::fabs(m.M[1][1] - kPixelsPerTwip) > tolerance)
      return state;
  }
  if (!std::isfinite(m.M[0][3]) || !std::isfinite(m.M[1][3])) return state;
  *scratch = state;
  scratch->World.M[0][3] = std::floor(m.M[0][3] + 0.5f);
  scratch->World.M[1][3] = std::floor(m.M[1][3] + 0.5f);
  return *scratch;
}

void Renderer::DrawShape(TreeNode* node, const ShapeNodeData* data, const WalkState& parentState, bool asMask) {
  MeshProviderBase* provider = data->pMeshProvider.Get();
  if (!node || !provider || !provider->IsValid()) return;
  WalkState snapped;
  const WalkState& state = SnapToPixels(data->PixelSnapping, parentState, &snapped);
  // A matrix with a term that is not finite places nothing. Cull by the
  // provider's bounds against the viewport (3D nodes are drawn whole).
  if (state.Is3D ? !IsFinite(state.World3D) : !IsFinite(AffineMatrix3D(state.World))) {
    ++mStats.NodesCulled;
    return;
  }
  const HALViewport& vp = mpHal->GetViewport();
  if (!state.Is3D && mFilterDepth == 0) {
    auto inside = [&](const RectF& r) {
      return r.x2 >= 0 && r.y2 >= 0 && r.x1 <= float(vp.Width) && r.y1 <= float(vp.Height);
    };
    // The mapped box of the provider's bounds holds its exact bounds: the
    // shape's edges are walked only when the box meets the viewport's
    // edge without lying inside it.
    const RectF box = state.World.TransformRectBounds(provider->GetIdentityBounds());
    const bool within = box.x1 >= 0 && box.y1 >= 0 && box.x2 <= float(vp.Width) && box.y2 <= float(vp.Height);
    if (!within && (!inside(box) || !inside(provider->GetBounds(state.World)))) {
      ++mStats.NodesCulled;
      return;
    }
  }
  if (node->pProvider != provider) {
    ReleaseLayers(node);
    node->OwnKeys.Release();
    node->pProvider = provider;
  }
  ++mStats.NodesDrawn;
  // Mask shapes are drawn with colour writes off: their fringe would only
  // widen the stencil.
  const bool edgeAA = state.EdgeAA == kEdgeAA_On && !asMask;
  const UInt32 flags = edgeAA ? UInt32(kMeshGen_EdgeAA) : 0u;
  // A 3D shape is drawn apart, under its subtree's view and projection;
  // its meshes are made for its matrix in the z = 0 plane.
  const bool apart = state.NoBatching || state.Is3D;
  if (apart) FlushBundle();
  if (state.Is3D) Apply3DView(state);
  const Matrix2D meshMatrix = state.Is3D ? state.World3D.To2D() : state.World;
  const Ptr<Scale9GridData> grid = MakeScale9Data(state);
  for (UInt32 layer = 0; layer < provider->GetLayerCount(); ++layer) {
    const CachedLayer* cached = GetLayerMeshes(node, provider, data->MorphRatio, layer, meshMatrix, grid.Get(), flags);
    if (cached && !DrawPieces(cached, state, apart)) return;
  }
}

bool Renderer::DrawPieces(const CachedLayer* cached, const WalkState& state, bool apart, UInt32 textKind) {
  const unsigned elements = state.HasCx ? kMatrixPool_HasCxform : 0u;
  MatrixPoolHandle plain;  // shared by the pieces without textures
  for (UPInt i = 0; i < cached->Pieces.GetSize(); ++i) {
    const LayerPiece& piece = cached->Pieces[i];
    if (!piece.pFill) continue;
    const bool textured = piece.TextureCount != 0;
    MatrixPoolHandle handle = textured ? MatrixPoolHandle() : plain;
    if (handle.IsNull()) {
      const unsigned e = elements | (piece.TextureCount > 0 ? kMatrixPool_HasTexture0 : 0u) |
                         (piece.TextureCount > 1 ? kMatrixPool_HasTexture1 : 0u);
      handle = state.Is3D ? MatrixPool::CreateHandle3D(&mMatrixPool, state.World3D, e | kMatrixPool_Has3D)
                          : MatrixPool::CreateHandle2D(&mMatrixPool, state.World, e);
      if (handle.IsNull()) return false;
      if (state.HasCx) handle.SetCxform(state.Cx);
      for (UInt32 j = 0; j < piece.TextureCount; ++j) handle.SetTextureMatrix(j, piece.TexMatrix[j]);
      if (!textured) plain = handle;
    }
    if (textKind != kNotText) {
      if (!mText.AddLayer(textKind, piece.pFill.Get(), piece.pFormat, state.NoBatching ? nullptr : piece.pBatchFormat,
                          handle, piece.pMesh.Get()))
        return false;
      continue;
    }
    if (!AddDraw(piece.pFill.Get(), piece.pFormat, piece.pBatchFormat, handle, piece.pMesh.Get())) return false;
    if (apart) FlushBundle();
  }
  return true;
}

// Renderer - text

void Renderer::DrawText(TreeNode* node, const TextNodeData* data, const WalkState& state, bool asMask) {
  // Every layout a text node holds is a TextLayout.
  TextLayout* layout = static_cast<TextLayout*>(data->pLayout.Get());
  if (!node || !layout) return;
  if (state.Is3D ? !IsFinite(state.World3D) : !IsFinite(AffineMatrix3D(state.World))) {
    ++mStats.NodesCulled;
    return;
  }
  if (!node->pText) {
    node->pText = Ptr<TextMeshProvider>::Adopt(HeapNew<TextMeshProvider>(mpHeap, &mGlyphCache));
    if (!node->pText) return;
  }
  TextMeshProvider* provider = node->pText.Get();
  if (node->pProvider != provider) {
    ReleaseLayers(node);
    node->OwnKeys.Release();
    node->pProvider = provider;
  }
  const bool edgeAA = state.EdgeAA == kEdgeAA_On && !asMask;
  const UInt32 flags = edgeAA ? UInt32(kMeshGen_EdgeAA) : 0u;
  TextNodeTransform transform;
  transform.Matrix = state.Is3D ? state.World3D.To2D() : state.World;
  transform.Is3D = state.Is3D;
  const bool built = (provider->GetFlags() & TMF_Built) != 0;
  if (built && (node->pLayout != layout || node->TextFlags != flags || provider->NeedsRebuild(transform, layout)))
    provider->Clear();
  // Not built: new, changed, or cleared by the glyph cache when it took a
  // slot the meshes read. Meshes of the old layers must not be drawn.
  if (!(provider->GetFlags() & TMF_Built)) {
    ReleaseLayers(node);
    provider->CreateMeshes(layout, transform, flags ? UInt32(kTextBuild_EdgeAA) : 0u);
    node->pLayout = layout;
    node->TextFlags = flags;
  }
  ++mStats.NodesDrawn;
  // A node drawn apart, or into a mask, shares no batch with others.
  const bool alone = state.NoBatching || state.Is3D || asMask;
  if (alone) FlushBundle();
  if (state.Is3D) Apply3DView(state);
  provider->MarkDrawn();
  // The stencil of a clipped text is cleared over its mask bounds; a 3D
  // text's are not a rectangle on screen: the viewport.
  const bool masked = !asMask && (provider->GetFlags() & TMF_Masked);
  bool clipped = masked;
  if (clipped) {
    const HALViewport& vp = mpHal->GetViewport();
    Matrix2D area(float(vp.Width), 0, 0, float(vp.Height), 0, 0);
    if (!state.Is3D) {
      area = state.World;
      area.Prepend(provider->GetMaskPlacement());
    }
    MatrixPoolHandle handle = MatrixPool::CreateHandle2D(&mMatrixPool, area, 0u);
    clipped = !handle.IsNull() && mText.AddMaskArea(handle);
  }
  // Without its clip mask a text's masked layers are left out (layers come
  // in kind order: the mask first).
  bool maskMade = !masked || clipped;
  for (UInt32 layer = 0; layer < provider->GetLayerCount(); ++layer) {
    const TextMeshLayer& l = provider->GetLayer(layer);
    if (l.Kind == TLK_ClipMask && !clipped) continue;
    if ((l.Kind == TLK_MaskedVectorGlyph || l.Kind == TLK_MaskedUnderline) && !maskMade) continue;
    if (l.Kind == TLK_VectorGlyph || l.Kind == TLK_MaskedVectorGlyph) {
      if (!l.pVectorGlyph) continue;
      // The glyph's mesh in glyph units, placed at its pen and coloured
      // by the entry through the colour transform.
      const CachedLayer* cached = GetLayerMeshes(node, l.pVectorGlyph.Get(), 0.0f, 0,
                                                 provider->GetGlyphKeyMatrix(layer), nullptr, flags, layer);
      if (!cached) continue;
      WalkState glyph = state;
      const Matrix2D placement = provider->GetGlyphPlacement(layer);
      glyph.World.Prepend(placement);
      if (state.Is3D) glyph.World3D.SetProduct(state.World3D, AffineMatrix3D(placement));
      glyph.Cx = provider->GetGlyphCxform(layer);
      if (state.HasCx) glyph.Cx.Append(state.Cx);
      glyph.HasCx = true;
      if (!DrawPieces(cached, glyph, alone, l.Kind)) break;
      continue;
    }
    const CachedLayer* cached = GetLayerMeshes(node, provider, 0.0f, layer, transform.Matrix, nullptr, flags);
    if (!cached) {
      if (l.Kind == TLK_ClipMask) maskMade = false;
      continue;
    }
    // The provider reads its glyph meshes' states and fences.
    provider->SetLayerMesh(layer, cached->Pieces.IsEmpty() ? nullptr : cached->Pieces[0].pMesh.Get());
    if (!DrawPieces(cached, state, alone, l.Kind)) break;
  }
  if (alone) FlushBundle();
}

bool Renderer::AddDraw(PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat,
                       const MatrixPoolHandle& matrix, Mesh* mesh) {
  // Text waiting to be batched was walked before this draw.
  if (!mText.IsEmpty()) FlushBundle();
  if (mpOpenBundle && !mpOpenBundle->Matches(fill, format, batchFormat)) FlushBundle();
  if (!mpOpenBundle) {
    // A tree drawn apart keeps nothing: its bundles are its own.
    if (!mpTreeEntries) mpOpenBundle = Ptr<DrawBundle>::Adopt(TakeKeptBundle(fill, format, batchFormat));
    if (mpOpenBundle)
      ++mStats.BundlesKept;
    else
      mpOpenBundle = Ptr<DrawBundle>::Adopt(HeapNew<DrawBundle>(mpHeap, mpHeap, fill, format, batchFormat));
    if (!mpOpenBundle || !mpOpenBundle->GetPrimitive()) {
      mpOpenBundle = nullptr;
      return false;
    }
  }
  return mpOpenBundle->AppendEntry(matrix, mesh);
}

void Renderer::FlushBundle() {
  Ptr<DrawBundle> bundle = mpOpenBundle;
  mpOpenBundle = nullptr;
  const UPInt before = mFrameBundles.GetSize();
  if (bundle) bundle->EndRefill();
  // The HAL reads the primitive while it draws; the frame keeps it.
  if (bundle && bundle->GetEntryCount() && mFrameBundles.PushBack(bundle)) {
    if (!mpTreeEntries) mShapeBundles.PushBack(bundle);
    mpHal->QueueRenderItem(bundle.Get(), nullptr);
    ++mStats.BundlesDrawn;
  } else if (bundle) {
    bundle->ReleaseBatches(mpHal->GetMeshCache());
  }
  // The open bundle holds no draw walked after the text's.
  if (!mText.IsEmpty()) mStats.BundlesDrawn += mText.Draw(mpHal.Get(), &mFrameBundles, &mFrameMasks);
  for (UPInt i = before; i < mFrameBundles.GetSize(); ++i) mStats.BatchesBuilt += mFrameBundles[i]->GetBatchesBuilt();
}

}  // namespace Render
}  // namespace Ambrel
