// The device-independent HAL: the interface the renderer front end draws
// through, with the state every device shares: the frame, scene and
// display brackets, blend-mode, mask, filter and render-target stacks, the
// viewport and cull rectangle, the view-matrix state and the listeners.
// A device HAL derives and fills the device operations. Counted; created
// and used on its render thread only.
//
// State flags (GetState): 0x1 initialised, 0x2 in frame, 0x4 in scene,
// 0x8 in display, 0x10 a pushed render target is bound, 0x20 the cull
// rectangle is not empty, 0x40 a mask is being submitted, 0x80 and 0x100
// filter-stack modes, 0x200 the scene was opened by beginDisplay.
#ifndef AMBREL_RENDER_HALBASE_H
#define AMBREL_RENDER_HALBASE_H

#include "kernel/String.h"
#include "kernel/Thread.h"
#include "render/Color.h"
#include "render/FailureLog.h"
#include "render/Fence.h"
#include "render/Matrix3D.h"
#include "render/MeshCacheBase.h"
#include "render/Primitive.h"
#include "render/RenderTarget.h"

namespace Ambrel {
namespace Render {

class HALBase;

enum HALStateFlags : UInt32 {
  kHAL_Initialized = 0x1,
  kHAL_InFrame = 0x2,
  kHAL_InScene = 0x4,
  kHAL_InDisplay = 0x8,
  kHAL_RenderTargetBound = 0x10,
  kHAL_CullRectNotEmpty = 0x20,
  kHAL_SubmittingMask = 0x40,
  kHAL_FilterMode1 = 0x80,
  kHAL_FilterMode2 = 0x100,
  kHAL_SceneFromDisplay = 0x200,
};

// Listener codes.
enum HALEventCode : UInt32 {
  kHALEvent_Initialized = 0,
  kHALEvent_Shutdown = 1,
  kHALEvent_ContextResetBegin = 2,
  kHALEvent_ContextResetDone = 3,
};

// Fill-flag bits kept by applyBlendMode.
enum HALFillFlags : UInt32 {
  kFillFlag_Premultiply = 0x1,   // blend modes 3 and 4
  kFillFlag_AlphaToColor = 0x2,  // blend mode 10
  kFillFlag_Blend = 0x20,        // every mode above 1
};

// Blend modes: 0-14 the movie's (BlendModeState), 15-17 the drawable
// operations' own; 18 and 19 are alpha and erase drawn into a layer of
// premultiplied pixels, which they multiply by the source's alpha or by
// one less it.
enum HALBlendModes : UInt32 {
  kBlendMode_Alpha = 11,
  kBlendMode_Erase = 12,
  kBlendMode_AlphaInLayer = 18,
  kBlendMode_EraseInLayer = 19,
  kBlendModeCount = 20,
};

// Viewport flags.
enum HALViewportFlags : UInt32 {
  kViewport_BlendAlphaSeparately = 0x2,
  kViewport_UseScissor = 0x4,
  kViewport_StereoSplitH = 0x40,
  kViewport_StereoSplitV = 0x80,
};

struct HALViewport {
  SInt32 BufferWidth = 0, BufferHeight = 0;
  SInt32 Left = 0, Top = 0, Width = 0, Height = 0;
  SInt32 ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
  UInt32 Flags = 0;

  RectI GetRect() const { return RectI(Left, Top, Left + Width, Top + Height); }

  // The viewport that covers target's rectangle in its buffer (flags and
  // scissor clear).
  static HALViewport OfTarget(const RenderTarget& target) {
    HALViewport viewport;
    viewport.BufferWidth = SInt32(target.GetBufferSize().Width);
    viewport.BufferHeight = SInt32(target.GetBufferSize().Height);
    const RectI& rect = target.GetRect();
    viewport.Left = rect.x1;
    viewport.Top = rect.y1;
    viewport.Width = rect.Width();
    viewport.Height = rect.Height();
    return viewport;
  }
};

class TargetBufferPool;

// The record the device passes to initialisation.
struct HALInitParams {
  UInt32 Reserved = 0;
  UInt32 ConfigFlags = 0;  // bit 0: build shader programs on first use
  ThreadId RenderThreadId = 0;  // 0: the calling thread
  TextureManagerBase* pTextureManager = nullptr;  // to share; null: the HAL makes one
  TargetBufferPool* pTargetPool = nullptr;        // to share; null: the HAL makes one
  UInt32 CommandQueueCapacity = 256;
  String ShaderCachePath;
  UInt8 Flag1 = 0;
  UInt8 Flag2 = 0;
};

// Counters the device increments.
struct HALRenderStats {
  UInt32 Primitives = 0;
  UInt32 DrawCalls = 0;
  UInt32 Triangles = 0;
  UInt32 Masks = 0;
  UInt32 FramebufferBinds = 0;
  UInt32 Filters = 0;
  // Vertex and index bytes drawn from client memory, which the driver
  // copies at each draw; 0 when meshes live in GL buffers.
  UInt32 ClientArrayBytes = 0;
  void Clear() { *this = HALRenderStats(); }
};

// Work that must be done before the frame's glyphs are drawn (the glyph
// cache's texture uploads). The HAL calls EndOfFrame when its hook's
// kFrameEnd_GlyphTextures flag is set, before it draws a primitive and at
// the end of the frame; the listener clears the flag.
class FrameEndListener {
 public:
  virtual ~FrameEndListener() {}
  virtual void EndOfFrame() = 0;
};

enum FrameEndFlags : UInt32 {
  kFrameEnd_GlyphTextures = 0x4,  // a glyph texture changed since the last EndOfFrame
};

struct FrameEndHook {
  FrameEndListener* pListener = nullptr;  // not held; cleared by its owner when it goes
  UInt32 Flags = 0;
};

class HALListener {
 public:
  virtual ~HALListener() {}
  virtual void OnHALEvent(HALBase* hal, UInt32 code) = 0;
};

// Profiler marker of a level: begins and ends named events (no output here).
class RenderEvent {
 public:
  void Begin(const char* name) { (void)name; }
  void End() {}
};

// A unit of work of the HAL's render queue. Prepare readies what Draw
// draws (meshes in the cache, say); true asks for another round: the
// queue draws what was prepared so far, then prepares again.
class RenderQueueItem {
 public:
  virtual ~RenderQueueItem() {}
  virtual bool Prepare(HALBase* hal, void* data) = 0;
  virtual void Draw(HALBase* hal, void* data) = 0;
};

// The HAL's render queue: items run in the order they are queued, each in
// rounds of Prepare and Draw, kMaxRounds at most. An item queued while
// another runs (from its Prepare or Draw) waits, unless the queue is full,
// and runs when that one is done; its owner keeps it alive until then.
// Render thread only.
class RenderQueue {
 public:
  static constexpr UInt32 kMaxRounds = 8;

  // Capacity 0 (before the HAL is set up, after it shuts down): the queue
  // takes nothing.
  void SetCapacity(UInt32 capacity);
  UInt32 GetCapacity() const { return mCapacity; }
  // Runs item, or queues it behind the running one; answers the rounds it
  // took, 0 when it waits or was not taken.
  UPInt Queue(HALBase* hal, RenderQueueItem* item, void* data);
  UPInt GetWaitingCount() const { return mWaiting.GetSize(); }

 private:
  struct Entry {
    RenderQueueItem* pItem;
    void* pData;
  };
  UPInt Run(HALBase* hal, RenderQueueItem* item, void* data);

  UInt32 mCapacity = 0;
  UInt32 mRunning = 0;
  ArrayLH<Entry> mWaiting;  // in queue order
};

// The HAL's matrix state. The 2D view matrix maps viewport pixels to clip
// space: the clip constants after the map of the cull rectangle onto the
// unit square with its top row at v = 1. The base's constants then give
// the top row y = -1 (clip y grows downwards); a device whose clip y grows
// upwards installs (0, 2, 0, -1) as its second row. ViewUser is View2D
// after the user matrix.
class ViewMatrixSet : public RefCounted {
 public:
  explicit ViewMatrixSet(HALBase* owner = nullptr);
  ~ViewMatrixSet() override {}

  virtual void ReapplyUserMatrix();
  virtual void SetUserMatrix(const Matrix2D& user);
  virtual void CopyFrom(const ViewMatrixSet& o);
  // Recomputes Final from the projection and view (and marks unchanged).
  virtual void UpdateFinalMatrices();
  void UpdateIfChanged() {
    if (Changed) UpdateFinalMatrices();
  }

  HALBase* pOwner;
  Matrix2D View2D;     // viewport pixels to clip space
  Matrix2D ViewUser;   // View2D after User
  AffineMatrix3D View3D;
  ProjectionMatrix Proj;
  ProjectionMatrix Final;
  Matrix2D User;
  RectI FullViewport;
  RectI CullRect;
  bool Changed = true;
  bool ViewTransform = false;
  UInt32 Eye = 0;
  float Tolerances[4] = {0, 0, 0, 0};
  // Rows of the clip-space constants: the base flips y.
  float ClipRow0[4] = {2.0f, 0, 0, -1.0f};
  float ClipRow1[4] = {0, -2.0f, 0, 1.0f};
};

class HALBase : public RefCounted {
 public:
  explicit HALBase(void* opaque = nullptr);
  ~HALBase() override;

  // Initialisation and brackets. Each bracket answers false and only
  // opens its profiler event when called in the wrong state.
  virtual bool InitHAL(const HALInitParams& params);
  virtual ViewMatrixSet* createViewMatrixSet();
  virtual bool ShutdownHAL();
  virtual bool BeginFrame();
  virtual bool EndFrame();
  virtual void Finish() {}
  virtual bool BeginScene();
  virtual bool EndScene();
  virtual bool beginDisplay(Color background, const HALViewport& viewport);
  virtual bool endDisplay();
  virtual void updateViewport() {}
  virtual void clearSolidRectangle(const RectI& rect, Color color) { (void)rect, (void)color; }

  // Render targets.
  virtual RenderTarget* createRenderTarget(TextureBase* texture, bool needsStencil);
  virtual RenderTarget* createTempRenderTarget(SizeU size, bool needsStencil);
  virtual bool SetRenderTarget(RenderTarget* target, bool setState);
  virtual void PushRenderTarget(const RectF& rect, RenderTarget* target, UInt32 flags);
  virtual void PopRenderTarget(UInt32 flags);
  virtual bool createDefaultRenderBuffer() { return false; }

  // Drawing.
  virtual void DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem* first, PrimitiveMeshItem* end);
  virtual void DrawProcessedComplexMeshes(ComplexMesh* mesh, const ComplexMeshInstances& instances);
  virtual void PushMask_BeginSubmit(MaskPrimitive* mask);
  virtual void EndMaskSubmit();
  virtual void PopMask();
  virtual void applyBlendModeImpl(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha);
  virtual void PushFilters(FilterPrimitive* primitive);
  virtual void PopFilters();
  virtual void drawFilters(FilterPrimitive* primitive, RenderTarget* content) { (void)primitive, (void)content; }
  virtual void drawCachedFilter(FilterPrimitive* primitive) { (void)primitive; }
  virtual void FillRect(const RectF& rect, Color color) { (void)rect, (void)color; }
  virtual void SetRenderMode(UInt32 value) { mRenderMode = value; }
  virtual void PushBlendMode(UInt32 mode);
  virtual void PopBlendMode();
  virtual void SetUserMatrix(const Matrix2D& user);
  // Hands item to the render queue (RenderQueue::Queue).
  virtual UPInt QueueRenderItem(RenderQueueItem* item, void* data);
  RenderQueue* GetRenderQueue() { return &mRenderQueue; }

  // Drawable-image operations (the device's; the base draws nothing). Each
  // draws one quad over the current render target. sources[i] is sampled
  // through texMatrices[i], which maps the unit square onto its rectangle
  // in texture coordinates; mvp maps the unit quad onto clip space.
  virtual UInt32 GetDrawableCaps(UInt32 command) const;
  // One source through a colour transform.
  virtual void DrawableCxform(TextureBase* const* sources, const Matrix2D* texMatrices, const Cxform& cxform) {
    (void)sources, (void)texMatrices, (void)cxform;
  }
  // Two sources compared per pixel.
  virtual void DrawableCompare(TextureBase* const* sources, const Matrix2D* texMatrices) {
    (void)sources, (void)texMatrices;
  }
  // As DrawableMerge; channelMatrices select source channels.
  virtual void DrawableCopyChannel(TextureBase* const* sources, const Matrix2D* texMatrices,
                                   const float* channelMatrices) {
    (void)sources, (void)texMatrices, (void)channelMatrices;
  }
  // Two sources through two 4x4 channel matrices (32 floats).
  virtual void DrawableMerge(TextureBase* const* sources, const Matrix2D* texMatrices, const float* channelMatrices) {
    (void)sources, (void)texMatrices, (void)channelMatrices;
  }
  // sources: destination copy, source, alpha bitmap (may be null).
  virtual void DrawableCopyPixels(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp,
                                  bool mergeAlpha, bool destinationOpaque) {
    (void)sources, (void)texMatrices, (void)mvp, (void)mergeAlpha, (void)destinationOpaque;
  }
  // One source through four palettes of 256 words (red, green, blue,
  // alpha), each used when its bit of channelMask (0x1 .. 0x8) is set.
  virtual void DrawablePaletteMap(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp,
                                  UInt32 channelMask, const UInt32* palettes) {
    (void)sources, (void)texMatrices, (void)mvp, (void)channelMask, (void)palettes;
  }
  virtual void DrawableCopyback(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix) {
    (void)source, (void)mvp, (void)texMatrix;
  }
  // As DrawableCopyback, replacing the target's pixels whatever the blend
  // mode, with the colour multiplied by alpha, or divided by it (black
  // where alpha is 0) when unpremultiply is set.
  virtual void DrawableConvertAlpha(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix,
                                    bool unpremultiply) {
    (void)source, (void)mvp, (void)texMatrix, (void)unpremultiply;
  }

  // Queries.
  virtual RenderEvent* GetProfiler(UInt32 level) { return (void)level, &mProfiler; }
  virtual TextureManagerBase* GetTextureManager() const { return nullptr; }
  virtual MeshCacheBase* GetMeshCache() { return nullptr; }
  virtual FenceManager* GetFenceManager() { return nullptr; }
  // Device formats of a fill for a source format; all null when the device
  // cannot draw it.
  virtual void MapVertexFormat(UInt32 fillKind, const VertexFormat* source, const VertexFormat** singleOut,
                               const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32 flags);
  virtual float GetRenderTargetYScale() const { return -1.0f; }
  virtual bool shouldRenderFilters() const { return false; }
  virtual void drawScreenQuad() {}
  virtual RenderTarget* GetDefaultRenderTarget() const;
  virtual UPInt GetCurrentTargetValue() const { return mRTStack.GetSize(); }
  virtual void FlushPending() {}

  // Non-virtual state.
  bool IsInitialized() const { return (mState & kHAL_Initialized) != 0; }
  // The causes of failures logged so far (each once).
  FailureLog& GetFailureLog() { return mFailures; }
  // Test hook: calls out of order are expected (they log and answer false
  // without asserting).
  void SetOutOfOrderExpected(bool expected) { mOutOfOrderExpected = expected; }
  UInt32 GetState() const { return mState; }
  UInt32 GetFillFlags() const { return mFillFlags; }
  UInt32 GetConfigFlags() const { return mConfigFlags; }
  ThreadId GetRenderThreadId() const { return mRenderThread; }
  ViewMatrixSet* GetMatrixState() const { return mpMatrices; }
  HALRenderStats& GetStats() { return mStats; }
  const HALViewport& GetViewport() const { return mViewport; }
  const RectI& GetCullRect() const { return mCullRect; }
  void SetCullRect(const RectI& rect);
  UInt32 GetBlendMode() const { return mBlendMode; }
  // The other two arguments of the last applyBlendMode.
  bool IsBlendSourcePremultiplied() const { return mBlendSourcePremult != 0; }
  bool IsBlendAlphaForced() const { return mBlendForceAlpha != 0; }
  UPInt GetRenderTargetDepth() const { return mRTStack.GetSize(); }
  // Open masks; the stack keeps entries above the depth after pops.
  UPInt GetMaskDepth() const { return mMaskDepth; }
  UInt32 GetRenderMode() const { return mRenderMode; }
  void* GetOpaque() const { return mpOpaque; }
  TargetBufferPool* GetTargetPool() const { return mpTargetPool.Get(); }

  FrameEndHook* GetFrameEndHook() { return &mFrameEndHook; }
  // The listener's EndOfFrame when the glyph-texture flag is set.
  void RunFrameEndHook() {
    if ((mFrameEndHook.Flags & kFrameEnd_GlyphTextures) && mFrameEndHook.pListener)
      mFrameEndHook.pListener->EndOfFrame();
  }

  bool AddListener(HALListener* listener);
  void RemoveListener(HALListener* listener);
  void NotifyListeners(UInt32 code);

  // Clamps the mode to 0 from kBlendModeCount on, keeps the fill flags
  // and calls the device's applyBlendModeImpl.
  void applyBlendMode(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha);
  // View2D of set (see ViewMatrixSet); offset is the cull origin relative
  // to the viewport origin.
  void calcViewMatrices(UInt32 viewportFlags, ViewMatrixSet* set, const RectI& cull, PointI offset);
  void clearRenderTargetStack();
  PrimitiveFill* CreatePrimitiveFill(UInt32 kind, UInt32 color);

 protected:
  struct MaskEntry {
    Ptr<MaskPrimitive> pMask;
    UInt8 CullValid = 0;
    RectI Cull;
  };
  struct RTEntry {
    Ptr<RenderTarget> pTarget;
    Ptr<ViewMatrixSet> pMatrices;
    HALViewport Viewport;
    RectI Cull;
  };
  struct FilterEntry {
    Ptr<FilterPrimitive> pPrimitive;
    Ptr<RenderTarget> pTarget;
  };

  // Whether the HAL's state has every required and no forbidden bit. A
  // call out of order is logged once per event and answers false; the
  // test build also asserts, unless a test said it expects such calls.
  bool CheckState(UInt32 required, UInt32 forbidden, const char* event);
  void SetMatrixState(ViewMatrixSet* set);

  UInt32 mState = 0;
  FailureLog mFailures;
  bool mOutOfOrderExpected = false;
  ArrayLH<HALListener*> mListeners;
  ViewMatrixSet* mpMatrices = nullptr;  // one reference
  HALRenderStats mStats;
  UInt32 mConfigFlags = 0;
  ThreadId mRenderThread = 0;
  UInt32 mFillFlags = 0;
  void* mpOpaque;
  Ptr<TargetBufferPool> mpTargetPool;
  UInt32 mBlendMode = 0;
  UInt8 mBlendSourcePremult = 0;
  UInt8 mBlendForceAlpha = 0;
  ArrayLH<UInt32> mBlendStack;
  ArrayLH<MaskEntry> mMaskStack;  // allocated entries only grow; mMaskDepth of them are open
  UPInt mMaskDepth = 0;
  ArrayLH<RTEntry> mRTStack;
  ArrayLH<FilterEntry> mFilterStack;
  UPInt mFilterSavedIndex = 0;
  HALViewport mViewport;
  RectI mCullRect;
  RenderQueue mRenderQueue;
  FrameEndHook mFrameEndHook;
  UInt32 mRenderMode = 0;
  RenderEvent mProfiler;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_HALBASE_H
