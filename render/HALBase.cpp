/*
 * Keeps the state that any device HAL shares and checks the order in which it may be driven:
 * BeginFrame, BeginScene, beginDisplay, then the matching ends in reverse. Each bracket tests the
 * bits of mState through CheckState, sets or clears its own bit, and opens or closes a profiler
 * marker. Blend modes, masks, filters and render targets each have a stack here, while the drawing
 * itself goes to virtual methods that do nothing in the base. The render queue runs items in order
 * and holds back those queued from inside a running one.
 */
#include "render/HALBase.h"

namespace Ambrel {
namespace Render {

// ViewMatrixSet

ViewMatrixSet::ViewMatrixSet(HALBase* owner) : pOwner(owner) {}

// Must run after View2D changes as well as after User does: calcViewMatrices writes View2D alone
// and leaves ViewUser as it was.
void ViewMatrixSet::ReapplyUserMatrix() {
  ViewUser.SetProduct(View2D, User);
  Changed = true;
}

void ViewMatrixSet::SetUserMatrix(const Matrix2D& user) {
  User = user;
  ReapplyUserMatrix();
}

// Copies all but pOwner, so a saved set still belongs to the HAL it was made for. Changed is
// copied too: a set whose Final was out of date is still marked so after a restore.
void ViewMatrixSet::CopyFrom(const ViewMatrixSet& o) {
  View2D = o.View2D;
  ViewUser = o.ViewUser;
  View3D = o.View3D;
  Proj = o.Proj;
  Final = o.Final;
  User = o.User;
  FullViewport = o.FullViewport;
  CullRect = o.CullRect;
  Changed = o.Changed;
  ViewTransform = o.ViewTransform;
  Eye = o.Eye;
  for (int i = 0; i < 4; ++i) {
    Tolerances[i] = o.Tolerances[i];
    ClipRow0[i] = o.ClipRow0[i];
    ClipRow1[i] = o.ClipRow1[i];
  }
}

void ViewMatrixSet::UpdateFinalMatrices() {
  Final.SetProduct(Proj, View3D);
  Changed = false;
}

// HALBase - state

HALBase::HALBase(void* opaque) : mpOpaque(opaque) {}

HALBase::~HALBase() {
  clearRenderTargetStack();
  mMaskStack.Clear();
  mMaskDepth = 0;
  mFilterStack.Clear();
  if (mpMatrices) mpMatrices->Release();
}

bool HALBase::CheckState(UInt32 required, UInt32 forbidden, const char* event) {
  if ((mState & required) == required && (mState & forbidden) == 0) return true;
  UInt32 hash = 0;
  // Hashing the event name gives each bracket its own failure cause, so a misplaced BeginScene is
  // still logged after a misplaced EndFrame was. The sum wraps around in 32 bits, which is
  // harmless for a hash.
  for (const char* c = event; *c; ++c) hash = hash * 31u + UInt8(*c);
  mFailures.Fail(FailureLog::Cause(kFailure_State, hash), "Renderer: %s called in state 0x%x (needs 0x%x, not 0x%x)",
                 event, unsigned(mState), unsigned(required), unsigned(forbidden));
  RenderEvent* marker = GetProfiler(1);
  marker->Begin(event);
  marker->End();
  AMB_ASSERT(mOutOfOrderExpected);
  return false;
}

// Takes over the caller's reference and adds none; the set held before loses the one it had.
void HALBase::SetMatrixState(ViewMatrixSet* set) {
  if (mpMatrices) mpMatrices->Release();
  mpMatrices = set;
}

bool HALBase::AddListener(HALListener* listener) { return mListeners.PushBack(listener); }

void HALBase::RemoveListener(HALListener* listener) {
  for (UPInt i = 0; i < mListeners.GetSize(); ++i) {
    if (mListeners[i] == listener) {
      mListeners.RemoveAt(i);
      return;
    }
  }
}

void HALBase::NotifyListeners(UInt32 code) {
  for (UPInt i = 0; i < mListeners.GetSize(); ++i) mListeners[i]->OnHALEvent(this, code);
}

// The new set's first reference passes to the HAL, so the returned pointer is not the caller's to
// release. Out of memory the earlier set stays in place.
ViewMatrixSet* HALBase::createViewMatrixSet() {
  ViewMatrixSet* set = HeapNew<ViewMatrixSet>(Memory::HeapOrGlobal(this), this);
  if (set) SetMatrixState(set);
  return set;
}

// Leaves kHAL_Initialized clear; BeginFrame answers false until that bit is set in mState.
bool HALBase::InitHAL(const HALInitParams& params) {
  ViewMatrixSet* set = createViewMatrixSet();
  if (!set) return false;
  set->Tolerances[0] = 0.75f;
  set->Tolerances[1] = 52.0f;
  set->Tolerances[2] = 0.5625f;
  set->Tolerances[3] = 6.4f;
  mConfigFlags = params.ConfigFlags;
  mRenderThread = params.RenderThreadId ? params.RenderThreadId : GetCurrentThreadId();
  mRenderQueue.SetCapacity(params.CommandQueueCapacity);
  return true;
}

bool HALBase::ShutdownHAL() {
  if (!IsInitialized()) return true;
  // Listeners are told while the state bits are still set, so they see an initialised HAL. A
  // second shutdown returns above and tells nobody.
  NotifyListeners(kHALEvent_Shutdown);
  mRenderQueue.SetCapacity(0);
  mState = 0;
  return true;
}

bool HALBase::BeginFrame() {
  RenderEvent* marker = GetProfiler(1);
  if (!CheckState(kHAL_Initialized, kHAL_InFrame, "BeginFrame")) return false;
  marker->Begin("Frame");
  mState |= kHAL_InFrame;
  if (MeshCacheBase* cache = GetMeshCache()) cache->BeginFrame();
  if (TextureManagerBase* manager = GetTextureManager()) manager->ProcessQueues();
  return true;
}

bool HALBase::EndFrame() {
  if (!CheckState(kHAL_InFrame, kHAL_InScene, "EndFrame")) return false;
  // The mesh cache closes its frame while kHAL_InFrame is still set; the bit goes only afterwards.
  if (MeshCacheBase* cache = GetMeshCache()) cache->EndFrame();
  mState &= ~UInt32(kHAL_InFrame);
  GetProfiler(1)->End();
  return true;
}

bool HALBase::BeginScene() {
  if (!CheckState(kHAL_InFrame, kHAL_InScene, "BeginScene")) return false;
  GetProfiler(2)->Begin("Scene");
  mState |= kHAL_InScene;
  // The counters restart with each scene, so a frame of several scenes ends with those of the last
  // one.
  mStats.Clear();
  return true;
}

bool HALBase::EndScene() {
  if (!CheckState(kHAL_InScene, kHAL_InDisplay, "EndScene")) return false;
  mState &= ~UInt32(kHAL_InScene | kHAL_SceneFromDisplay);
  GetProfiler(2)->End();
  return true;
}

// Keeps the rectangle and its state bit in step. PushMask_BeginSubmit reads the bit, so assigning
// mCullRect directly would leave it stale.
void HALBase::SetCullRect(const RectI& rect) {
  mCullRect = rect;
  if (rect.IsEmpty())
    mState &= ~UInt32(kHAL_CullRectNotEmpty);
  else
    mState |= kHAL_CullRectNotEmpty;
}

bool HALBase::beginDisplay(Color background, const HALViewport& viewport) {
  (void)background;
  if (!CheckState(kHAL_InScene, kHAL_InDisplay, "BeginDisplay")) return false;
  GetProfiler(4)->Begin("Display");
  mState |= kHAL_InDisplay;
  mViewport = viewport;
  RectI cull = viewport.GetRect();
  // Only the part inside the buffer is drawn.
  if (cull.x1 < 0) cull.x1 = 0;
  if (cull.y1 < 0) cull.y1 = 0;
  // A buffer size of 0 sets no upper limit. With Left -10, Width 100 and BufferWidth 80 the
  // rectangle runs from -10 to 90 and is cut to 0 to 80, while FullViewport below keeps the uncut
  // one.
  if (viewport.BufferWidth > 0 && cull.x2 > viewport.BufferWidth) cull.x2 = viewport.BufferWidth;
  if (viewport.BufferHeight > 0 && cull.y2 > viewport.BufferHeight) cull.y2 = viewport.BufferHeight;
  SetCullRect(cull);
  if (mpMatrices) mpMatrices->FullViewport = viewport.GetRect();
  // Sends the remembered blend mode to the device again, so that the display starts with fill
  // flags and device state that agree.
  applyBlendMode(mBlendMode, mBlendSourcePremult != 0, mBlendForceAlpha != 0);
  updateViewport();
  return true;
}

bool HALBase::endDisplay() {
  if (!CheckState(kHAL_InDisplay, 0, "EndDisplay")) return false;
  mState &= ~UInt32(kHAL_InDisplay);
  GetProfiler(4)->End();
  return true;
}

// HALBase - view matrices and blending

void HALBase::calcViewMatrices(UInt32 viewportFlags, ViewMatrixSet* set, const RectI& cull, PointI offset) {
  (void)viewportFlags;
  float w = float(cull.Width()), h = float(cull.Height());
  // An empty cull rectangle counts as one pixel, which keeps the divisions below finite.
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  // Pixels (x, y) of the viewport to (u, v) in 0..1 over the cull
  // rectangle, v flipped so that the top row is 1.
  Matrix2D toUnit(1.0f / w, 0, 0, -1.0f / h, -float(offset.x) / w, 1.0f + float(offset.y) / h);
  // With the base's rows, a 200 by 100 cull rectangle and offset (50, 20), x = 50 gives u = 0 and
  // clip -1, and x = 250 gives u = 1 and clip 1. Down the side, y = 20 gives v = 1 and clip -1,
  // and y = 120 gives v = 0 and clip 1.
  Matrix2D clip(set->ClipRow0[0], set->ClipRow0[1], set->ClipRow1[0], set->ClipRow1[1], set->ClipRow0[3],
                set->ClipRow1[3]);
  set->View2D.SetProduct(clip, toUnit);
  set->CullRect = cull;
  set->Changed = true;
}

// Mode 3 sets flags 0x21, mode 10 sets 0x22, modes 0 and 1 none; other bits of mFillFlags are left
// alone. The members are updated before the device call, so an override can read them.
void HALBase::applyBlendMode(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha) {
  if (mode >= kBlendModeCount) mode = 0;
  mFillFlags &= ~UInt32(kFillFlag_Premultiply | kFillFlag_AlphaToColor | kFillFlag_Blend);
  if (mode == 3 || mode == 4) mFillFlags |= kFillFlag_Premultiply;
  if (mode == 10) mFillFlags |= kFillFlag_AlphaToColor;
  if (mode > 1) mFillFlags |= kFillFlag_Blend;
  mBlendMode = mode;
  mBlendSourcePremult = sourcePremultiplied;
  mBlendForceAlpha = forceSeparateAlpha;
  applyBlendModeImpl(mode, sourcePremultiplied, forceSeparateAlpha);
}

void HALBase::applyBlendModeImpl(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha) {
  (void)mode, (void)sourcePremultiplied, (void)forceSeparateAlpha;
}

// Only the mode is stacked: push and pop both apply theirs with the two flags false.
void HALBase::PushBlendMode(UInt32 mode) {
  if (!mBlendStack.PushBack(mBlendMode)) return;
  applyBlendMode(mode, false, false);
}

void HALBase::PopBlendMode() {
  if (mBlendStack.IsEmpty()) return;
  UInt32 mode = mBlendStack.Back();
  mBlendStack.Resize(mBlendStack.GetSize() - 1);
  applyBlendMode(mode, false, false);
}

void HALBase::SetUserMatrix(const Matrix2D& user) {
  if (mpMatrices) mpMatrices->SetUserMatrix(user);
}

UPInt HALBase::QueueRenderItem(RenderQueueItem* item, void* data) { return mRenderQueue.Queue(this, item, data); }

// RenderQueue

void RenderQueue::SetCapacity(UInt32 capacity) {
  mCapacity = capacity;
  // Waiting items are dropped without being run. Any other capacity leaves them waiting, even one
  // below their number.
  if (!capacity) mWaiting.Clear();
}

UPInt RenderQueue::Run(HALBase* hal, RenderQueueItem* item, void* data) {
  ++mRunning;
  UPInt rounds = 1;
  for (;; ++rounds) {
    // Draw follows even the Prepare that answers false, since that round may have readied the last
    // part. Answers of true, true, false make 3 rounds; an item that keeps answering true is
    // stopped after 8.
    const bool more = item->Prepare(hal, data);
    item->Draw(hal, data);
    if (!more || rounds == kMaxRounds) break;
  }
  --mRunning;
  return rounds;
}

UPInt RenderQueue::Queue(HALBase* hal, RenderQueueItem* item, void* data) {
  if (!item || !mCapacity) return 0;
  if (mRunning) {
    // Behind the running item; a full queue runs the new one at once
    // rather than lose it.
    if (mWaiting.GetSize() < mCapacity && mWaiting.PushBack(Entry{item, data})) return 0;
    // This run is nested inside the running item's, which is why mRunning is a count and not a
    // flag.
    return Run(hal, item, data);
  }
  const UPInt rounds = Run(hal, item, data);
  // Waiting items may queue more; a queue that keeps refilling itself
  // stops after this many.
  UPInt budget = 4 * UPInt(mCapacity);
  // If A queues B and C while it runs, both wait and B runs first once A is done. A capacity of
  // 256 allows 1024 such runs; what still waits then is cleared unrun.
  while (!mWaiting.IsEmpty() && budget--) {
    // Copied out first, because the item's run may queue others and so change the array.
    const Entry e = mWaiting[0];
    mWaiting.RemoveAt(0);
    Run(hal, e.pItem, e.pData);
  }
  mWaiting.Clear();
  return rounds;
}

// HALBase - targets, masks, filters

RenderTarget* HALBase::createRenderTarget(TextureBase* texture, bool needsStencil) {
  (void)needsStencil;
  if (!mpTargetPool || !texture) return nullptr;
  return mpTargetPool->CreateRenderTarget(texture->GetSize(), kRT_Texture, texture->GetFormat(), texture);
}

RenderTarget* HALBase::createTempRenderTarget(SizeU size, bool needsStencil) {
  (void)needsStencil;
  return mpTargetPool ? mpTargetPool->GetTempTarget(size) : nullptr;
}

bool HALBase::SetRenderTarget(RenderTarget* target, bool setState) {
  (void)target, (void)setState;
  return false;
}

// Saves the viewport, cull rectangle and matrices as they are before the switch; it does not bind
// the target. If the matrix copy cannot be allocated, the entry holds null and the pop leaves the
// matrices alone.
void HALBase::PushRenderTarget(const RectF& rect, RenderTarget* target, UInt32 flags) {
  (void)rect, (void)flags;
  RTEntry entry;
  entry.pTarget = target;
  if (mpMatrices) {
    ViewMatrixSet* saved = HeapNew<ViewMatrixSet>(Memory::HeapOrGlobal(this), this);
    if (saved) {
      saved->CopyFrom(*mpMatrices);
      entry.pMatrices = Ptr<ViewMatrixSet>::Adopt(saved);
    }
  }
  entry.Viewport = mViewport;
  entry.Cull = mCullRect;
  mRTStack.PushBack(std::move(entry));
}

void HALBase::PopRenderTarget(UInt32 flags) {
  (void)flags;
  if (mRTStack.IsEmpty()) return;
  RTEntry& top = mRTStack.Back();
  mViewport = top.Viewport;
  SetCullRect(top.Cull);
  // Copies into the live set instead of swapping pointers, so a pointer from GetMatrixState stays
  // good. The entry is removed last because top refers into the stack.
  if (top.pMatrices && mpMatrices) mpMatrices->CopyFrom(*top.pMatrices);
  mRTStack.Resize(mRTStack.GetSize() - 1);
}

// Drops the saved entries without restoring any of them.
void HALBase::clearRenderTargetStack() { mRTStack.Clear(); }

RenderTarget* HALBase::GetDefaultRenderTarget() const {
  return mpTargetPool ? mpTargetPool->GetDefaultTarget() : nullptr;
}

void HALBase::DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem* first, PrimitiveMeshItem* end) {
  (void)primitive, (void)first, (void)end;
}

void HALBase::DrawProcessedComplexMeshes(ComplexMesh* mesh, const ComplexMeshInstances& instances) {
  (void)mesh, (void)instances;
}

void HALBase::PushMask_BeginSubmit(MaskPrimitive* mask) {
  // Grows only when the depth has reached the size. After two pushes and a pop, the next push
  // reuses the second entry; if growing fails, depth and state stay unchanged.
  if (mMaskStack.GetSize() <= mMaskDepth && !mMaskStack.Resize(mMaskDepth + 1)) return;
  MaskEntry& entry = mMaskStack[mMaskDepth++];
  entry.pMask = mask;
  entry.CullValid = (mState & kHAL_CullRectNotEmpty) ? 1 : 0;
  entry.Cull = mCullRect;
  mState |= kHAL_SubmittingMask;
  ++mStats.Masks;
}

void HALBase::EndMaskSubmit() { mState &= ~UInt32(kHAL_SubmittingMask); }

void HALBase::PopMask() {
  // The entry keeps its reference to the mask until a later push overwrites it or the stack is
  // cleared.
  if (mMaskDepth) --mMaskDepth;
}

void HALBase::PushFilters(FilterPrimitive* primitive) {
  FilterEntry entry;
  entry.pPrimitive = primitive;
  mFilterStack.PushBack(std::move(entry));
}

void HALBase::PopFilters() {
  if (mFilterStack.IsEmpty()) return;
  // The copy holds references to the primitive and target through the draw, which then runs with
  // the entry already off the stack.
  FilterEntry entry = mFilterStack.Back();
  mFilterStack.Resize(mFilterStack.GetSize() - 1);
  // The cached result is drawn only when the entry has no content target; with one, or without a
  // primitive, drawFilters gets the work.
  if (entry.pPrimitive && entry.pPrimitive->GetCacheState() != 0 && !entry.pTarget)
    drawCachedFilter(entry.pPrimitive.Get());
  else
    drawFilters(entry.pPrimitive.Get(), entry.pTarget.Get());
}

// The nonzero answers share bit 0x2; commands outside the listed ranges answer 0.
UInt32 HALBase::GetDrawableCaps(UInt32 command) const {
  if (command <= 2) return 10;
  if ((command >= 3 && command <= 10) || command == 17 || command == 19 || command == 24) return 6;
  if (command == 25) return 2;
  return 0;
}

// singleOut must not be null; the other two outputs may be.
void HALBase::MapVertexFormat(UInt32 fillKind, const VertexFormat* source, const VertexFormat** singleOut,
                              const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32 flags) {
  (void)fillKind, (void)source, (void)flags;
  *singleOut = nullptr;
  if (batchOut) *batchOut = nullptr;
  if (instancedOut) *instancedOut = nullptr;
}

PrimitiveFill* HALBase::CreatePrimitiveFill(UInt32 kind, UInt32 color) {
  return HeapNew<PrimitiveFill>(Memory::HeapOrGlobal(this), kind, color);
}

}  // namespace Render
}  // namespace Ambrel
