// The renderer front end: it owns the scratch tools of mesh generation and
// of stroke hit tests, the tolerances and the mesh key registry, keeps a
// tree cache node per entry of the render trees it displays (a node holds
// a use of the mesh key of each of its shape layers; nodes showing one
// provider under equivalent keys share the key's meshes) and draws a
// display root's newest capture through its HAL: frame, scene and display
// brackets, culling by the providers' bounds, blend modes on the HAL's
// stack, colour transforms concatenated into the instance matrices, masks
// as mask primitives; gradient fills sample textures of the gradient image
// cache, padded ones packed in its atlas pages. It owns the glyph cache of its HAL's text: made when the HAL is
// ready, cleared when the HAL shuts down or loses its context, purged of
// destroyed fonts at each frame start. Render thread only; the HAL is held.
#ifndef AMBREL_RENDER_FRONT_RENDERER_H
#define AMBREL_RENDER_FRONT_RENDERER_H

#include "kernel/HashSet.h"
#include "render/Context.h"
#include "render/GradientImage.h"
#include "render/HALBase.h"
#include "render/MatrixPool.h"
#include "render/Primitive.h"
#include "render/front/DrawBundle.h"
#include "render/front/TextCacheEffect.h"
#include "render/MeshKey.h"
#include "render/TreeDrawer.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeHitTesting.h"
#include "render/tess/ShapeMeshGen.h"
#include "render/text/GlyphCache.h"
#include "render/text/TextMeshProvider.h"

namespace Ambrel {
namespace Render {

// What the render side hands a Context when it takes a capture; listeners
// get it in OnNextCapture. It carries nothing the Context reads.
class ContextNotifier {
 public:
  virtual ~ContextNotifier() {}
};

// Counters of one Display call, for tests and the statistics overlay.
struct RendererStats {
  UInt32 MeshesGenerated = 0;  // layers tessellated this frame
  UInt32 MeshesSkipped = 0;    // layers the cache had no room for this frame
  UInt32 NodesDrawn = 0;
  UInt32 BundlesDrawn = 0;
  UInt32 BundlesKept = 0;      // shape bundles taken again from the last frame's
  UInt32 BatchesBuilt = 0;     // batch meshes made this frame
  UInt32 NodesCulled = 0;
  UInt32 MasksIgnored = 0;     // self or ancestor masks drawn unmasked
  UInt32 FiltersDrawn = 0;     // filtered nodes whose content was drawn this frame
  UInt32 FiltersReused = 0;    // filtered nodes drawn from their cached result
  UInt32 BlendLayers = 0;      // blended nodes drawn into a layer and composited
  void Clear() { *this = RendererStats(); }
};

class Renderer : public RefCounted, public TreeDrawer {
 public:
  // hal is held; heap (null: the global heap) holds the tools and caches;
  // glyphParams are the glyph cache's settings.
  explicit Renderer(HALBase* hal, Heap* heap = nullptr, const GlyphCacheParams& glyphParams = GlyphCacheParams());
  ~Renderer() override;

  HALBase* GetHAL() const { return mpHal.Get(); }
  ContextNotifier* GetContextNotifier() { return &mNotifier; }
  MeshGenTools& GetMeshGenTools() { return mTools; }
  StrokeToolkit& GetStrokeToolkit() { return mToolkit; }
  const ToleranceParams& GetToleranceParams() const { return mTools.Tolerances; }
  // Copies the record whole; cached meshes are keyed anew by it.
  void SetToleranceParams(const ToleranceParams& params);
  MeshCacheKeyRegistry* GetKeyRegistry() const { return mpKeyRegistry.Get(); }
  MatrixPool* GetMatrixPool() { return &mMatrixPool; }
  DrawFillRegistry& GetFillRegistry() { return mFills; }
  // The glyph cache; the application sees it as a GlyphCacheInterface.
  GlyphCache* GetGlyphCache() { return &mGlyphCache; }
  const RendererStats& GetStats() const { return mStats; }
  UPInt GetCachedNodeCount() const { return mNodes.GetSize(); }
  // Shared layer records, one per mesh key in use.
  UPInt GetCachedLayerCount() const { return mLayers.GetSize(); }
  // Whether the tree cache and the key registry agree: every node layer's
  // record is the one listed for its key, each key has as many uses as
  // node layers hold it, and the registry has no key without a record
  // (nor any the lists lose). For tests.
  bool CheckKeyInvariants();

  // The HAL's frame brackets; BeginFrame then purges the glyphs of fonts
  // destroyed since, EndFrame lets go of the frame's primitives.
  bool BeginFrame();
  bool EndFrame();
  // Takes root's newest capture, updates the tree cache from its changes
  // and draws the tree inside a scene and display over the root's
  // viewport, cleared to its background colour. false when the HAL is not
  // in a frame or the tree has no root.
  // Drops the node of every entry drawn so far, with what it holds (a
  // text node's layout holds its movie's fonts).
  void DropAllNodes();
  bool Display(DisplayRootHandle* root);
  // Frees the cached node of every tree (meshes, text providers and the
  // layouts and faces those hold); the next Display builds them again.
  // For a tree whose Context shuts down: its layouts must not outlive it.
  void ReleaseTreeCache();
  // TreeDrawer. Also called from inside Display, while it takes the
  // movie's capture. The tree's entries leave the tree cache afterwards:
  // their Context is processed by its owner, so this renderer never sees
  // them freed.
  bool DrawTree(ContextEntry* root) override;

 private:
  // Brings the glyph cache up and down with the HAL.
  class HALWatch : public HALListener {
   public:
    explicit HALWatch(Renderer* owner) : mpOwner(owner) {}
    void OnHALEvent(HALBase* hal, UInt32 code) override;

   private:
    Renderer* mpOwner;
  };

  // One mesh of a layer (a descriptor of the provider's output) and the
  // fill it is drawn with: vertex colours, or gradient textures sampled
  // through TexMatrix (shape space to texture coordinates). No fill: the
  // mesh is not drawn (its texture could not be made).
  struct LayerPiece {
    Ptr<Mesh> pMesh;
    Ptr<PrimitiveFill> pFill;
    const VertexFormat* pFormat = nullptr;  // the HAL's single-draw format of the fill
    const VertexFormat* pBatchFormat = nullptr;  // its batch format, null without batching
    UInt32 TextureCount = 0;
    Matrix2D TexMatrix[2];
    // No format because its fill's texture could not be made: Descriptor
    // tells which fills to ask for again before the layer is made anew.
    bool WantsTexture = false;
    MeshDescriptor Descriptor = {};
  };
  // The meshes of one key (a layer of one provider under a matrix class,
  // flags, morph ratio and scale-9 state), shared by every tree node layer
  // holding the key. Invariants: the key's use count is the number of
  // node layers holding this record, and the record lives exactly as long
  // as its key; while Pieces is not empty every piece's mesh was made
  // under the key. Empty Pieces: not made yet, evicted, or no room on
  // frame FailedStamp (not tried again that frame).
  struct CachedLayer : public NewOverrideBase {
    MeshCacheKey* pKey = nullptr;
    ArrayLH<LayerPiece> Pieces;
    Ptr<Scale9GridData> pGrid;  // the grid the meshes were made under
    UInt64 FailedStamp = 0;
  };
  // The filtered result of a node kept across frames: valid while the
  // primitive holds a cached result, nothing under the node changed
  // (Dirty clear), the filter set is the same and the set accepts the
  // change of the world matrix since World (when the result was drawn).
  struct FilterCache {
    Ptr<FilterPrimitive> pPrimitive;
    const FilterSet* pFilters = nullptr;  // identity only
    Matrix2D World;
    Matrix2D Bounds;  // the bounds matrix the result was drawn for
    Cxform Cx;
    bool Dirty = true;
  };
  // A tree cache node: the entry it mirrors (no reference: nodes of
  // entries the last walk did not reach are dropped after it) and the
  // meshes of its shape layers, a use of each one's key (null: none yet).
  // A provider without a key-set handle of its own is keyed through
  // OwnKeys, so that its meshes are the node's alone.
  // A text node's meshes come from its own provider, built from pLayout
  // (identity only) with the build flags TextFlags.
  struct TreeNode : public NewOverrideBase {
    ContextEntry* pEntry = nullptr;
    const void* pProvider = nullptr;  // the provider the layers were made for
    UInt64 VisitStamp = 0;
    ArrayLH<CachedLayer*> Layers;
    MeshCacheKeySetHandle OwnKeys;
    FilterCache Filter;
    Ptr<TextMeshProvider> pText;
    const void* pLayout = nullptr;
    UInt32 TextFlags = 0;
  };
  struct WalkState {
    Matrix2D World;
    Cxform Cx;
    UInt32 EdgeAA = kEdgeAA_On;
    bool HasCx = false;
    bool NoBatching = false;  // a node disabled batching of its subtree
    // Under a scale-9 grid: the grid (its container's state), the
    // container's bounds in its own space, its matrix, and the matrix from
    // the current node to the container's space.
    const Scale9State* pGrid = nullptr;
    RectF GridBounds;
    Matrix2D GridContainer;
    Matrix2D GridShape;
    // In a 3D subtree: the world matrix in 3D (World is not used then)
    // and the nearest view and projection states, null for the defaults.
    bool Is3D = false;
    AffineMatrix3D World3D;
    const ViewMatrixState* pView = nullptr;
    const ProjectionMatrixState* pProj = nullptr;
  };

  // Ends the frame's records; shape bundles drawn this frame are kept for
  // the next one unless keepBundles is false.
  void ReleaseFrameRecords(bool keepBundles);
  // Drops the kept bundles; with cache, their batch meshes leave it.
  void DropKeptBundles(MeshCacheBase* cache);
  // A bundle of the last frame for (fill, formats), looked for a few
  // places on from the last one taken; null when none.
  DrawBundle* TakeKeptBundle(PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat);
  // Draws the open bundle, if any; every HAL state change comes after it.
  void FlushBundle();
  // Appends a draw to the open bundle, opening a new one when the fill
  // differs; false when out of memory.
  bool AddDraw(PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat,
               const MatrixPoolHandle& matrix, Mesh* mesh);
  TreeNode* GetNode(ContextEntry* entry);
  void ApplyChanges(const ContextChangeList& changes);
  // Drops node's key uses (and the records whose last use they were) and
  // its own key set; FreeNode also deletes it.
  void ReleaseLayers(TreeNode* node);
  void FreeNode(TreeNode* node);
  // Drops one use of layer's key; the last use frees the record, and its
  // meshes leave the cache at the end of the frame.
  void ReleaseLayer(CachedLayer* layer);
  void EvictFreedMeshes();
  void DropNode(ContextEntry* entry);
  void DropUnvisited();
  // Draws the tree under root (a root entry) through the open display,
  // marking the nodes it visits with a new stamp.
  void WalkTree(ContextEntry* root);
  void DrawEntry(ContextEntry* entry, const WalkState& parent, UInt32 depth, bool asMask);
  void DrawShape(TreeNode* node, const ShapeNodeData* data, const WalkState& state, bool asMask);
  static const WalkState& SnapToPixels(UInt8 mode, const WalkState& state, WalkState* scratch);
  // Draws a text node's layout through its node's text mesh provider:
  // built when missing, rebuilt when the layout, the anti-aliasing or the
  // text scale (beyond its tolerance) changed. Its layers join the text
  // cache effect, which batches them with those of the text nodes drawn
  // next to it (a node drawn apart, or into a mask, batches alone); vector
  // glyph layers draw their glyph records' meshes, keyed at the text's
  // device scale and shared by every text showing the glyph; a clipped
  // text's masked layers are drawn through its clip mask (not into a
  // mask).
  void DrawText(TreeNode* node, const TextNodeData* data, const WalkState& state, bool asMask);
  // Adds the draws of a layer's pieces under state, to the text cache
  // effect as a layer of textKind unless that is kNotText; false when out
  // of memory.
  static constexpr UInt32 kNotText = ~0u;
  bool DrawPieces(const CachedLayer* cached, const WalkState& state, bool apart, UInt32 textKind = kNotText);
  // Writes mask (and the masks masking it, innermost last) for entry,
  // whose world matrix is maskedWorld; answers how many masks the HAL
  // took, each to be popped after entry.
  UInt32 DrawMaskOf(ContextEntry* entry, ContextEntry* mask, UInt32 depth, const Matrix2D& maskedWorld);
  bool IsSelfOrAncestor(ContextEntry* entry, ContextEntry* candidate) const;
  // Lists the masks that mask their own node or an ancestor of it: they
  // are ignored as masks and drawn as content.
  void FindIgnoredMasks(ContextEntry* root);
  // The cached meshes of a layer under the key of m (made when missing or
  // no longer matching), held in the node's layer slot (slot kNotText:
  // the layer's own); null when none can be drawn this frame.
  // grid: the shape's scale-9 record (null without a grid).
  const CachedLayer* GetLayerMeshes(TreeNode* node, MeshProviderBase* provider, float morphRatio, UInt32 layer,
                                    const Matrix2D& m, Scale9GridData* grid, UInt32 flags, UInt32 slot = kNotText);
  // The texture of a layer's fill position (a gradient's image or a
  // bitmap) and the matrix from shape space to its texture coordinates.
  struct FillTexture {
    TextureBase* pTexture = nullptr;  // no reference
    Matrix2D Matrix;
    UInt8 Sampler = 0;
  };
  // false for fills without a texture (solid colours); true with a null
  // texture when it cannot be made.
  bool GetFillTexture(const MeshProvider* provider, UInt32 layer, UInt32 fillPos, Mesh* mesh, FillTexture* out);
  // The fill and vertex format of the mesh of descriptor d of a layer
  // (piece->pMesh set, the others filled in); the gradient textures come
  // from the image cache.
  // Whether the textures a piece waits for can be made now.
  bool PieceTexturesReady(const MeshProvider* provider, UInt32 layer, const LayerPiece& piece);
  void ResolvePiece(const MeshProvider* provider, UInt32 layer, const MeshDescriptor& d,
                    const VertexFormat* source, LayerPiece* piece);
  class LayerOutput;
  static WalkState ChildState(const WalkState& parent, const NodeData* data);
  // Filters (RendererEffects.cpp). BeginFilters pushes the node's filter
  // primitive when its set has an effect and answers whether it did;
  // *drawContent tells whether the content must be drawn into it (false:
  // the cached result stands for it). Every true answer is ended by
  // mpHal->PopFilters.
  bool BeginFilters(TreeNode* node, ContextEntry* entry, const NodeData* data, const WalkState& state,
                    bool* drawContent);
  // Blend layers (RendererEffects.cpp): pushes a filter primitive without
  // filters over the pixel bounds of entry's content (within the viewport
  // outside other targets) and answers it; the caller pushes the node's
  // blend mode before mpHal->PopFilters, which composites the layer with
  // it. Null when there is no flat content to draw.
  Ptr<FilterPrimitive> BeginBlendLayer(ContextEntry* entry, const WalkState& state);
  // Scale-9 (RendererEffects.cpp): state gains entry's grid, or the
  // matrix down to the node under a grid of an ancestor.
  void EnterScale9(ContextEntry* entry, const NodeData* data, WalkState* state) const;
  // 3D (RendererEffects.cpp): state gains data's view and projection
  // states and, in a 3D subtree, its 3D world matrix.
  static void Enter3D(const NodeData* data, const WalkState& parent, WalkState* state);
  // Gives the HAL the view and projection of state's 3D subtree: the
  // nearest states, else no view and a perspective of 55 degrees across
  // the viewport's width looking at its centre, the z = 0 plane in
  // viewport pixels.
  void Apply3DView(const WalkState& state);
  // The grid record of a shape under state's grid; null without one.
  Ptr<Scale9GridData> MakeScale9Data(const WalkState& state) const;
  // The bounds of entry's visible content under world; empty when none.
  RectF CalcContentBounds(ContextEntry* entry, const Matrix2D& world, UInt32 depth) const;
  // Marks the filter caches of entry's ancestors stale, and entry's own
  // unless only its placement changed.
  void InvalidateFilterCaches(ContextEntry* entry, UInt32 changeFlags);

  Heap* mpHeap;
  Ptr<HALBase> mpHal;
  ContextNotifier mNotifier;
  MeshGenTools mTools;
  StrokeToolkit mToolkit;
  Ptr<MeshCacheKeyRegistry> mpKeyRegistry;
  MatrixPool mMatrixPool;
  Hash<ContextEntry*, TreeNode*> mNodes;
  Hash<const MeshCacheKey*, CachedLayer*> mLayers;
  ArrayLH<Ptr<Mesh>> mFreedMeshes;  // of freed records, evicted at frame end
  ContextChangeList mChanges;
  DrawFillRegistry mFills;
  // After the HAL and the fills: it goes first, dropping its textures,
  // fills and the HAL's frame-end listener.
  GlyphCache mGlyphCache;
  HALWatch mHalWatch;
  GradientImageCache mGradients;
  // Before the cache goes: its pages' bytes count there.
  GradientAtlas mAtlas;
  Ptr<DrawBundle> mpOpenBundle;
  // Layers of text nodes waiting to be batched; drawn after the open
  // bundle, before any other draw or HAL state change.
  TextCacheEffect mText;
  ArrayLH<Ptr<DrawBundle>> mFrameBundles;
  // Shape bundles of the display walk, in the order they were queued:
  // this frame's, and the last frame's that the walk may take again (in
  // order; a taken one is null). A kept bundle holds its entries' meshes
  // and its batch meshes; it is refilled with this frame's matrices.
  ArrayLH<Ptr<DrawBundle>> mShapeBundles;
  ArrayLH<Ptr<DrawBundle>> mKeptBundles;
  UPInt mNextKept = 0;
  ArrayLH<Ptr<MaskPrimitive>> mFrameMasks;
  ArrayLH<ContextEntry*> mMaskPath;  // masks being submitted, outermost first
  ContextEntry* mpWalkRoot = nullptr;  // the root entry while Display walks
  HashSetLH<ContextEntry*> mIgnoredMasks;
  ArrayLH<ContextEntry*> mScan;      // the pre-pass's stack
  RendererStats mStats;
  UInt64 mVisitStamp = 0;
  bool mFilterResultsMade = false;  // a filtered result was kept once: changes mark filter caches dirty
  // While DrawTree walks: the entries it made nodes for (dropped after).
  ArrayLH<ContextEntry*>* mpTreeEntries = nullptr;
  // Filter primitives open around drawn content: their targets are
  // smaller than the viewport, so culling waits until they close.
  UInt32 mFilterDepth = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FRONT_RENDERER_H
