#include "movie/display/MovieImpl.h"

#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "render/NodeRef.h"
#include "render/image/DrawableImageContext.h"
#include "text/IMEState.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace Vyx {

// Movie - Release

Movie::~Movie() {}

void Movie::Release() {
  if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The script heap, strings and collector must outlive the destructor.
  RefCounted* memoryContext = mpScriptRoot ? mpScriptRoot->GetMemoryContext() : nullptr;
  if (memoryContext) memoryContext->AddRef();
  // The heap's reference taken at construction goes after the memory.
  Heap* heap = Heap::HeapOf(this);
  delete this;
  if (heap) heap->Release();
  if (memoryContext) memoryContext->Release();
}

// MovieImpl - Construction and destruction

MovieImpl::MovieImpl(Heap* heap) : mpHeap(heap), mStrokeToolkit(heap), mBackground(0, 0, 0, 255) {
  // The movie keeps the heap it lives in: its creator may let go of the
  // heap as soon as the movie exists. Movie::Release drops it.
  if (Heap* own = Heap::HeapOf(this)) own->AddRef();
  mLevels.GetHeapPolicy().mpHeap = heap;
  mTopmost.GetHeapPolicy().mpHeap = heap;
  mTimers.GetHeapPolicy().mpHeap = heap;
  mUnloadList.GetHeapPolicy().mpHeap = heap;
  mFonts.GetHeapPolicy().mpHeap = heap;
  mRetainedDefs.GetHeapPolicy().mpHeap = heap;
  mIndirect.GetHeapPolicy().mpHeap = heap;
  for (FocusGroup& group : mFocusGroups) group.Candidates.Objects.GetHeapPolicy().mpHeap = heap;

  mpRootEntry = Render::CreateTreeRootEntry(&mContext);
  if (mpRootEntry) {
    mpDisplayHandle = Ptr<Render::DisplayRootHandle>::Adopt(Render::DisplayRootHandle::Create(&mContext, mpRootEntry));
    Render::ContainerNodeData* data = new (Memory::GetGlobalHeap()) Render::ContainerNodeData;
    if (data) {
      mpTopmostEntry = mContext.CreateEntry(data);
      if (!mpTopmostEntry) {
        data->Release();
      } else {
        Render::ContainerNodeRef root(mpRootEntry);
        root.Insert(root.GetChildCount(), mpTopmostEntry);
      }
    }
    WriteBackgroundToRoot();
  }
  mContext.Capture();

  mViewport.Width = mViewport.Height = 1;
  mFlags = kFlag_Initial;
  mFrameTime = 1.0f / 12.0f;
  mElapsedMicros = 0;
  mAccumulatedTime = 0.0f;

  mpRegistry = Ptr<StateRegistryImpl>::Adopt(new (heap) StateRegistryImpl(nullptr));

  for (UInt32 i = 0; i < kMaxCursors; ++i) {
    mpKeyboards[i] = new (heap) KeyboardState;
    if (mpKeyboards[i]) mpKeyboards[i]->SetControllerIndex(UInt8(i));
  }
  // The last pick point starts out of reach of any object.
  mUnprojector.ScreenPoint = Render::PointF(FLT_MAX, FLT_MAX);

  mStartTime = TickTimer::GetTicks() / 1000;
}

MovieImpl::~MovieImpl() {
  // Owners release their drawings later in this destructor: the list goes
  // first.
  mDrawings.UnlinkAll();
  ReleaseTextLayouts();
  // The candidate lists hold display objects; objects unloading from now
  // on lose their focus without notifications.
  DropFocusCandidates();
  mFlags2 |= kFlag2_Restarting;
  FinishUnloadList();
  if (const Ptr<IMEManagerBase> ime = GetIMEManager()) ime->OnMovieGone(this);
  ClearTimers();
  if (mpRootSprite) mpRootSprite->StopAllSounds();
  mFlags |= kFlag_RebuildAdvanceLists;
  // Waits of the shutdown below no longer reach the script root.
  if (mpDrawableImages) mpDrawableImages->SetWaitListener(nullptr);
  if (mpScriptRoot) mpScriptRoot->Shutdown();
  ClearIndirectTransforms();
  ClearPendingVariables();
  DestroyLoadRequests();
  // The script root stays referenced until Movie's destructor: the display
  // objects released below still reach the movie through it.
  if (mpScriptRoot) mpScriptRoot->Reset();

  // The drawable images' queues run to the end inside the shutdown.
  mContext.Shutdown(true);
  ReleaseDrawableImages();
  mpDisplayHandle.Clear();

  // The retained definitions outlive this body: the render context's
  // snapshots and entries, destroyed with it (the member declared after
  // them), still reach the shape data of the definitions they hold.
  mFonts.Clear();
  mTimers.Clear();
  mTopmost.Clear();
  mpGestureTarget.Clear();
  for (UInt32 i = 0; i < kMaxCursors; ++i) {
    ClearDragState(i);
    if (mpKeyboards[i]) mpKeyboards[i]->Release();
    mpKeyboards[i] = nullptr;
    mMouseStates[i].ReleaseRefs();
  }
  mpUserEventHandler.Clear();
  mpFSCommandHandler.Clear();
  mpExternalInterface.Clear();
  mpLogState.Clear();
  mpActionControl.Clear();
  for (UInt32 i = 0; i < 4; ++i) mpFontStates[i].Clear();
  mpSoundRenderer.Clear();
  mpAudioState.Clear();

  // Levels last to first; their entries go with the root.
  while (!mLevels.IsEmpty()) mLevels.PopBack();
  mpRootSprite = nullptr;
  FinishUnloadList();
  ClearIndirectTransforms();
  mTopmost.Clear();
  // Fields that unloaded above queued themselves again.
  ReleaseTextLayouts();

  while (mpDefRecords) {
    MovieDefRecord* record = mpDefRecords;
    mpDefRecords = record->pNext == record ? nullptr : record->pNext;
    record->pPrev->pNext = record->pNext;
    record->pNext->pPrev = record->pPrev;
    delete record;
  }
  ReleaseFocusGroups();
  if (mpTopmostEntry) mpTopmostEntry->Release();
  mpTopmostEntry = nullptr;
  if (mpRootEntry) mpRootEntry->Release();
  mpRootEntry = nullptr;

  if (mpExtensionRecord) Memory::Free(mpExtensionRecord);
  mpExtensionRecord = nullptr;
  if (mpVariablesArray) delete mpVariablesArray;
  mpVariablesArray = nullptr;
  mpRegistry.Clear();
  mpRootDef.Clear();
}

// MovieImpl - States

MessageLog* MovieImpl::GetLog() const {
  if (mpLogState) {
    MessageLog* log = static_cast<LogState*>(mpLogState.Get())->GetLog();
    if (log) return log;
  }
  return MessageLog::GetGlobalLog();
}

// MovieImpl - Root timeline

UInt32 MovieImpl::GetCurrentFrame() const { return mpRootSprite ? mpRootSprite->GetCurrentFrame() : 0; }

bool MovieImpl::HasLooped() const { return mpRootSprite ? mpRootSprite->HasLooped() : false; }

void MovieImpl::GotoFrame(UInt32 frame) {
  if (mpRootSprite) mpRootSprite->GotoFrame(frame);
}

bool MovieImpl::GotoLabeledFrame(const char* label, SInt32 offset) {
  if (!mpRootSprite) return false;
  UInt32 frame = 0;
  MovieData* data = mpRootDef ? mpRootDef->GetMovieData() : nullptr;
  if (!data || !data->GetLabeledFrame(label, &frame, false)) {
    LogMessageTo(GetLog(), kMsg_ScriptError, "MovieImpl::GotoLabeledFrame('%s') unknown label", label ? label : "");
    return false;
  }
  const SInt64 target = SInt64(frame) + offset;
  GotoFrame(target < 0 ? 0 : target > SInt64(0xFFFFFFFF) ? 0xFFFFFFFFu : UInt32(target));
  return true;
}

void MovieImpl::SetPlayState(UInt32 state) {
  if (mpRootSprite) mpRootSprite->SetPlayState(state);
}

UInt32 MovieImpl::GetPlayState() const { return mpRootSprite ? mpRootSprite->GetPlayState() : Sprite::kPlay_Stopped; }

void MovieImpl::SetVisible(bool visible) {
  if (mpRootSprite) mpRootSprite->SetVisible(visible);
}

bool MovieImpl::GetVisible() const { return mpRootSprite ? mpRootSprite->IsVisible() : false; }

// MovieImpl - Time and pause

UInt64 MovieImpl::GetTimer() {
  const UInt64 now = TickTimer::GetTicks() / 1000;
  UInt64 timer = now > mStartTime ? now - mStartTime : 0;
  State* state = GetState(kStateId_DisplayFlags);
  if (!state) return timer;
  TimerOverrideState* override = static_cast<TimerOverrideState*>(state);
  if (override->GetMode()) {
    const char* text = override->GetValue("timer");
    timer = text ? strtoull(text, nullptr, 10) : 0;
  } else {
    char text[24];
    snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(timer));
    override->SetValue("timer", text);
  }
  state->Release();
  return timer;
}

void MovieImpl::SetPause(bool pause) {
  if (pause == IsPaused()) return;
  const UInt64 now = TickTimer::GetTicks() / 1000;
  if (pause) {
    mFlags |= kFlag_Paused;
    mPauseStartTime = now;
  } else {
    mFlags &= ~kFlag_Paused;
    if (now > mPauseStartTime) mStartTime += now - mPauseStartTime;
  }
  for (InteractiveObject* o = mpPlaylist; o; o = o->GetPlaylistNext()) o->PauseSounds(pause);
}

// MovieImpl - Viewport and root node

void MovieImpl::ApplyViewportToRoot() {
  if (!mpRootEntry) return;
  Render::RootViewport v;
  v.BufferWidth = mViewport.BufferWidth;
  v.BufferHeight = mViewport.BufferHeight;
  v.Left = mViewport.Left;
  v.Top = mViewport.Top;
  v.Width = mViewport.Width;
  v.Height = mViewport.Height;
  v.ScissorLeft = mViewport.ScissorLeft;
  v.ScissorTop = mViewport.ScissorTop;
  v.ScissorWidth = mViewport.ScissorWidth;
  v.ScissorHeight = mViewport.ScissorHeight;
  v.Flags = mViewport.Flags;
  Render::RootNodeRef(mpRootEntry).SetViewport(v);
  WriteBackgroundToRoot();
  Render::NodeRef(mpRootEntry).SetMatrix(mViewportMatrix);
}

void MovieImpl::SetViewport(const Viewport& viewport) {
  if (std::memcmp(&viewport, &mViewport, sizeof(Viewport)) == 0 && (mFlags & kFlag_ViewportSet)) return;
  ApplyViewport(viewport);
}

void MovieImpl::ApplyViewport(const Viewport& viewport) {
  const Viewport old = mViewport;
  const Render::RectF oldRect = mVisibleFrameRect;
  mFlags |= kFlag_ViewportSet;
  mViewport = viewport;
  UpdateViewSize();
  const Viewport& v = mViewport;
  bool resized = mVisibleFrameRect != oldRect;
  if (mScaleMode == 0) {
    resized |= v.Width != old.Width || v.Height != old.Height || v.Left != old.Left || v.Top != old.Top ||
                v.Scale != old.Scale || v.AspectRatio != old.AspectRatio;
  } else if (mScaleMode == 1 || mScaleMode == 3) {
    resized |= v.Width != old.Width || v.Height != old.Height || v.AspectRatio != old.AspectRatio;
  }
  if (resized && mpScriptRoot) mpScriptRoot->OnStageResized();
  ApplyViewportToRoot();
}

void MovieImpl::SetScaleMode(UInt32 mode) {
  Ptr<State> handler = Ptr<State>::Adopt(GetState(kStateId_UserEventHandler));
  if (handler)
    static_cast<UserEventHandler*>(handler.Get())
        ->HandleEvent(this, MovieEvent(mode != 0 ? MovieEvent::kScaleModeScaled : MovieEvent::kScaleModeNoScale));
  mScaleMode = mode;
  ApplyViewport(mViewport);
}

void MovieImpl::SetAlignment(UInt32 align) {
  mAlignment = align;
  ApplyViewport(mViewport);
}

void MovieImpl::UpdateViewSize() {
  const Render::RectF oldRect = mVisibleFrameRect;
  const float oldScaleX = mViewScaleX, oldScaleY = mViewScaleY;
  const float oldOffsetX = mViewOffsetX, oldOffsetY = mViewOffsetY, oldPixelScale = mPixelScale;
  if (!mpRootDef) {
    mViewScaleX = mViewScaleY = 1.0f;
    mViewOffsetX = mViewOffsetY = 0.0f;
    mPixelScale = 1.0f;
  } else if (mScaleMode <= 3) {
    Render::RectF frame;
    mpRootDef->GetFrameRect(&frame);
    const float W = frame.Width() * 20.0f, H = frame.Height() * 20.0f;
    const float vx0 = float(mViewport.Left) * 20.0f, vy0 = float(mViewport.Top) * 20.0f;
    // Summed in 64 bits: a host's extreme values must not overflow.
    const float vw = float(SInt64(mViewport.Left) + mViewport.Width) * 20.0f - vx0;
    const float vh = float(SInt64(mViewport.Top) + mViewport.Height) * 20.0f - vy0;
    const float aspect = mViewport.AspectRatio, scale = mViewport.Scale;
    Render::RectF& r = mVisibleFrameRect;
    if (mScaleMode == 0) {
      const float visW = vw * aspect * scale, visH = vh * scale;
      const float cx = std::trunc(((W - visW) / 2) * 0.05f) * 20.0f;
      const float cy = std::trunc(((H - visH) / 2) * 0.05f) * 20.0f;
      float left = r.x1, top = r.y1;
      switch (mAlignment) {
        case 0: left = cx, top = cy; break;
        case 1: left = cx, top = 0; break;
        case 2: left = cx, top = H - visH; break;
        case 3: left = 0, top = cy; break;
        case 4: left = W - visW, top = cy; break;
        case 5: left = 0, top = 0; break;
        case 6: left = W - visW, top = 0; break;
        case 7: left = 0, top = H - visH; break;
        case 8: left = W - visW, top = H - visH; break;
        default: break;
      }
      r = Render::RectF(left, top, left + visW, top + visH);
      mViewOffsetX = left * 0.05f;
      mViewOffsetY = top * 0.05f;
      mViewScaleX = aspect * scale;
      mViewScaleY = scale;
    } else if (mScaleMode == 2) {
      r = Render::RectF(0, 0, W, H);
      mViewOffsetX = mViewOffsetY = 0.0f;
      mViewScaleX = vw != 0.0f ? W / vw : 0.0f;
      mViewScaleY = vh != 0.0f ? H / vh : 0.0f;
    } else {
      const float rx = W != 0.0f ? aspect * vw / W : 0.0f;
      const float ry = H != 0.0f ? vh / H : 0.0f;
      const bool fitWidth = mScaleMode == 1 ? rx < ry : ry < rx;
      if (fitWidth) {
        const float visH = aspect * vw != 0.0f ? W * vh / (aspect * vw) : 0.0f;
        const float top = H / 2 - visH / 2;
        r = Render::RectF(0, top, W, top + visH);
        mViewOffsetX = 0.0f;
        mViewOffsetY = top * 0.05f;
        mViewScaleX = vw != 0.0f ? W / vw : 0.0f;
        mViewScaleY = aspect != 0.0f ? mViewScaleX / aspect : 0.0f;
      } else {
        const float visW = vh != 0.0f ? H * aspect * vw / vh : 0.0f;
        const float left = W / 2 - visW / 2;
        r = Render::RectF(left, 0, left + visW, H);
        mViewOffsetX = left * 0.05f;
        mViewOffsetY = 0.0f;
        mViewScaleY = vh != 0.0f ? H / vh : 0.0f;
        mViewScaleX = mViewScaleY * aspect;
      }
    }
    const float px = mViewScaleX != 0.0f ? 1.0f / mViewScaleX : 0.005f;
    const float py = mViewScaleY != 0.0f ? 1.0f / mViewScaleY : 0.005f;
    mPixelScale = px > py ? px : py;
  }
  const Render::RectF& r = mVisibleFrameRect;
  mViewportMatrix = ComputeViewportMatrix();
  const bool changed = r != oldRect || mViewScaleX != oldScaleX || mViewScaleY != oldScaleY ||
                       mViewOffsetX != oldOffsetX || mViewOffsetY != oldOffsetY || mPixelScale != oldPixelScale;
  if (changed && (r.x2 != r.x1 || r.y2 != r.y1)) {
    for (UPInt i = 0; i < mLevels.GetSize(); ++i) mLevels[i].pObject->UpdateViewAndPerspective();
  }
}

Render::Matrix2D MovieImpl::ComputeViewportMatrix() const {
  const Render::RectF& r = mVisibleFrameRect;
  const float sx = r.Width() != 0.0f ? float(mViewport.Width) / r.Width() : 0.0f;
  const float sy = r.Height() != 0.0f ? float(mViewport.Height) / r.Height() : 0.0f;
  return Render::Matrix2D(sx, 0, 0, sy, -r.x1 * sx, -r.y1 * sy);
}

// MovieImpl - Zoom and screen mapping

void MovieImpl::ResetZoom() {
  mViewportMatrix = ComputeViewportMatrix();
  if (mpRootEntry) Render::NodeRef(mpRootEntry).SetMatrix(mViewportMatrix);
}

void MovieImpl::ZoomToRect(const Render::RectF& view, const Render::RectF& target, UInt32 flags) {
  const Render::Matrix2D standard = ComputeViewportMatrix();
  Render::Matrix2D toStage;
  toStage.SetInverse(standard);  // the identity's linear part when singular
  const Render::RectF v = toStage.TransformRectBounds(view);
  const Render::RectF t(target.x1 * 20.0f, target.y1 * 20.0f, target.x2 * 20.0f, target.y2 * 20.0f);
  const float vw = v.Width(), vh = v.Height(), tw = t.Width(), th = t.Height();
  // Both in stage twips: a target the view shows already stays as it is.
  // A target without width or height has no scale to fit.
  if (t.x1 >= v.x1 && t.x2 <= v.x2 && t.y1 >= v.y1 && t.y2 <= v.y2) return;
  if (!(tw > 0.0f) || !(th > 0.0f) || !(vw > 0.0f) || !(vh > 0.0f)) return;

  float fx = 1.0f, fy = 1.0f;
  if (!(flags & 1)) {
    if (tw > vw) fx = vw / tw;
    if (th > vh) fy = vh / th;
  }
  if ((flags & 2) && fx == 1.0f && fy == 1.0f && 2.0f * tw * th < vw * vh) {
    const float half = 0.5f * vw * vh;
    const float s = std::sqrt(half * tw / th);
    fx = s / tw;
    fy = (half / s) / th;
    if (tw * fx > vw) fx = vw / tw;
    if (th * fy > vh) fy = vh / th;
  }
  const float f = fx < fy ? fx : fy;
  const float left = t.x1, top = t.y1, right = t.x1 + tw * f, bottom = t.y1 + th * f;
  float dx = 0.0f, dy = 0.0f;
  if (left < v.x1 || right > v.x2) dx = (flags & 4) ? v.x1 - left : (v.x1 + v.x2) * 0.5f - (left + right) * 0.5f;
  if (top < v.y1 || bottom > v.y2) dy = (flags & 4) ? v.y1 - top : (v.y1 + v.y2) * 0.5f - (top + bottom) * 0.5f;
  // About the target's top-left corner, then shifted.
  const Render::Matrix2D zoom(f, 0, 0, f, left - left * f + dx, top - top * f + dy);
  mViewportMatrix.SetProduct(standard, zoom);
  if (mpRootEntry) Render::NodeRef(mpRootEntry).SetMatrix(mViewportMatrix);
}

Render::PointF MovieImpl::TranslateToScreen(const Render::PointF& stagePixels, const Render::Matrix2D* matrix) const {
  Render::Matrix2D m = mpRootSprite ? mpRootSprite->GetWorldMatrix() : Render::Matrix2D();
  if (matrix) m.Append(*matrix);
  m.Append(mViewportMatrix);
  return m.Transform(Render::PointF(stagePixels.x * 20.0f, stagePixels.y * 20.0f));
}

Render::RectF MovieImpl::TranslateToScreen(const Render::RectF& stagePixels, const Render::Matrix2D* matrix) const {
  Render::Matrix2D m = mpRootSprite ? mpRootSprite->GetWorldMatrix() : Render::Matrix2D();
  if (matrix) m.Append(*matrix);
  m.Append(mViewportMatrix);
  return m.TransformRectBounds(Render::RectF(stagePixels.x1 * 20.0f, stagePixels.y1 * 20.0f, stagePixels.x2 * 20.0f,
                                             stagePixels.y2 * 20.0f));
}

bool MovieImpl::TranslateLocalToScreen(const char* path, const Render::PointF& local, Render::PointF* out,
                                       const Render::Matrix2D* matrix) {
  Render::Matrix2D m;
  if (!path || !out || !mpScriptRoot || !mpScriptRoot->GetWorldMatrixOf(path, &m)) return false;
  if (matrix) m.Append(*matrix);
  m.Append(mViewportMatrix);
  *out = m.Transform(Render::PointF(local.x * 20.0f, local.y * 20.0f));
  return true;
}

void MovieImpl::GetSafeRect(float* rect) const { memcpy(rect, mSafeRect, sizeof(mSafeRect)); }

void MovieImpl::SetSafeRect(const float* rect) { memcpy(mSafeRect, rect, sizeof(mSafeRect)); }

void MovieImpl::SetEdgeAAMode(UInt32 mode) {
  if (mpRootEntry) Render::NodeRef(mpRootEntry).SetEdgeAAMode(mode);
}

UInt32 MovieImpl::GetEdgeAAMode() const {
  return mpRootEntry ? Render::NodeRef(mpRootEntry).GetEdgeAAMode() : 0;
}

void MovieImpl::WriteBackgroundToRoot() {
  if (!mpRootEntry) return;
  const Render::NodeData* data = mpRootEntry->GetNative();
  if (data && data->GetType() == Render::kNodeType_Root &&
      static_cast<const Render::RootNodeData*>(data)->BackgroundColor == mBackground)
    return;
  Render::RootNodeRef(mpRootEntry).SetBackgroundColor(mBackground);
}

void MovieImpl::SetBackgroundColor(Render::Color color) {
  mBackground = color;
  WriteBackgroundToRoot();
}

void MovieImpl::SetBackgroundAlpha(float alpha) {
  // Out-of-range and NaN values are clamped before the conversion.
  float scaled = alpha * 255.0f;
  if (!(scaled > 0.0f)) scaled = 0.0f;
  if (scaled > 255.0f) scaled = 255.0f;
  mBackground = Render::Color((mBackground.Raw & 0x00FFFFFFu) | (UInt32(scaled) << 24));
  WriteBackgroundToRoot();
}

float MovieImpl::GetBackgroundAlpha() const { return float(mBackground.GetAlpha()) / 255.0f; }

bool MovieImpl::GetDirtyFlag(bool reset) {
  const bool dirty = (mFlags & kFlag_TreeChanged) != 0 || mContext.HasPendingChanges();
  if (reset) mFlags &= ~kFlag_TreeChanged;
  return dirty;
}

// MovieImpl - Script root forwarders

void MovieImpl::ForceCollectGarbage(UInt32 kind) {
  if (mpScriptRoot) mpScriptRoot->ForceCollectGarbage(kind);
}

void MovieImpl::PrintObjectsReport(UInt32 flags, const char* filter) {
  if (mpScriptRoot) mpScriptRoot->PrintObjectsReport(flags, 0, filter);
}

void MovieImpl::SuspendCollection(bool suspend) {
  if (mpScriptRoot) mpScriptRoot->SuspendCollection(suspend);
}

void MovieImpl::SetCollectionMode(UInt32 mode) {
  if (mpScriptRoot) mpScriptRoot->SetCollectionMode(mode);
}

void MovieImpl::CreateNameTree(UInt32 a, UInt32 b, UInt32 c, Ptr<NameTreeNode>* slot, Heap* heap) {
  (void)a, (void)b, (void)c;
  NameTreeNode* tree = mpScriptRoot && mpRootSprite ? mpScriptRoot->CreateNameTree(heap) : nullptr;
  *slot = Ptr<NameTreeNode>::Adopt(tree);
}

bool MovieImpl::GetViewMatrix3D(Render::AffineMatrix3D* out) {
  DisplayObjectBase* stage = mpScriptRoot ? mpScriptRoot->GetStageObject(nullptr) : nullptr;
  return stage ? stage->GetViewMatrix3D(out, false) : false;
}

void MovieImpl::SetViewMatrix3D(const Render::AffineMatrix3D& m) {
  DisplayObjectBase* stage = mpScriptRoot ? mpScriptRoot->GetStageObject(nullptr) : nullptr;
  if (stage) stage->SetViewMatrix3D(m);
}

bool MovieImpl::GetProjectionMatrix3D(Render::ProjectionMatrix* out) {
  DisplayObjectBase* stage = mpScriptRoot ? mpScriptRoot->GetStageObject(nullptr) : nullptr;
  return stage ? stage->GetProjectionMatrix3D(out, false) : false;
}

void MovieImpl::SetProjectionMatrix3D(const Render::ProjectionMatrix& m) {
  DisplayObjectBase* stage = mpScriptRoot ? mpScriptRoot->GetStageObject(nullptr) : nullptr;
  if (stage) stage->SetProjectionMatrix3D(m);
}

void MovieImpl::SetAutoOrients(bool on) {
  if (on) mFlags |= kFlag_AutoOrients;
  else mFlags &= ~kFlag_AutoOrients;
}

void MovieImpl::SetVerboseAction(bool on) {
  if (on) mFlags |= kFlag_VerboseActions;
  else mFlags &= ~kFlag_VerboseActions;
}

void MovieImpl::SetOptionFlag40(bool on) {
  if (on) mFlags |= kFlag_Option40;
  else mFlags &= ~kFlag_Option40;
}

void MovieImpl::SetScriptRoot(ScriptRootBase* root) { mpScriptRoot = root; }

void MovieImpl::SetKeyboardListener(KeyListener* listener) {
  for (UInt32 i = 0; i < kMaxCursors; ++i)
    if (mpKeyboards[i]) mpKeyboards[i]->SetListener(listener);
}

bool MovieImpl::SetExtensionRecord(const UInt32* words) {
  if (!mpExtensionRecord) {
    mpExtensionRecord = static_cast<UInt32*>(mpHeap->Alloc(sizeof(UInt32) * CandidateListStyle::kWords));
    if (!mpExtensionRecord) return false;
  }
  memcpy(mpExtensionRecord, words, sizeof(UInt32) * CandidateListStyle::kWords);
  return true;
}

void MovieImpl::GetExtensionRecord(UInt32* words) const {
  if (mpExtensionRecord) memcpy(words, mpExtensionRecord, sizeof(UInt32) * CandidateListStyle::kWords);
  else memset(words, 0, sizeof(UInt32) * CandidateListStyle::kWords);
}

bool MovieImpl::SetCandidateListStyle(const CandidateListStyle& style) {
  UInt32 words[CandidateListStyle::kWords];
  memcpy(words, &style, sizeof(words));
  return SetExtensionRecord(words);
}

void MovieImpl::GetCandidateListStyle(CandidateListStyle* out) const {
  UInt32 words[CandidateListStyle::kWords];
  GetExtensionRecord(words);
  memcpy(static_cast<void*>(out), words, sizeof(words));
}

// MovieImpl - Levels

InteractiveObject* MovieImpl::GetLevelObject(SInt32 level) const {
  for (UPInt i = 0; i < mLevels.GetSize(); ++i)
    if (mLevels[i].Number == level) return mLevels[i].pObject.Get();
  return nullptr;
}

bool MovieImpl::SetLevelMovie(InteractiveObject* object, SInt32 level) {
  if (!object) return false;
  UPInt index = 0;
  while (index < mLevels.GetSize() && mLevels[index].Number < level) ++index;
  if (index < mLevels.GetSize() && mLevels[index].Number == level) return false;

  mFlags |= kFlag_LevelsChanged;
  Level entry;
  entry.Number = level;
  entry.pObject = object;
  if (!mLevels.InsertAt(index, entry)) return false;

  // The levels' entries stand before the top-most container, in level
  // order.
  Render::ContextEntry* node = object->GetRenderNode();
  if (node && !node->GetParent() && mpRootEntry) {
    UPInt renderIndex = 0;
    for (UPInt i = 0; i < index; ++i) {
      Render::ContextEntry* other = mLevels[i].pObject->PeekRenderNode();
      if (other && other->GetParent() == mpRootEntry) ++renderIndex;
    }
    Render::ContainerNodeRef(mpRootEntry).Insert(renderIndex, node);
  }
  if (DisplayObjContainer* container = object->AsContainer()) container->OnSetAsLevel(level);

  if (level == 0) {
    mpRootSprite = object->AsSprite();
    mpRootDef = object->GetResourceMovieDef();
    if (mpRegistry) mpRegistry->SetParent(mpRootDef ? mpRootDef->GetStateRegistry() : nullptr);
    if (mpRootDef) {
      const float rate = mpRootDef->GetFrameRate();
      if (rate > 0.0f) mFrameTime = 1.0f / rate;
      if (!(mFlags & kFlag_ViewportSet)) {
        // A file may give its frame with the maximum below the minimum:
        // that is an empty stage, not a negative size.
        Render::RectF frame;
        mpRootDef->GetFrameRect(&frame);
        Viewport v;
        v.BufferWidth = v.Width = frame.x2 > frame.x1 ? SInt32(mpRootDef->GetWidth()) : 0;
        v.BufferHeight = v.Height = frame.y2 > frame.y1 ? SInt32(mpRootDef->GetHeight()) : 0;
        mViewport = v;
        mFlags |= kFlag_ViewportSet;
      }
      // A host viewport set before was mapped without a stage size.
      UpdateViewSize();
      ApplyViewportToRoot();
    }
  }
  mFlags |= kFlag_DisplayChanged;
  return true;
}

void MovieImpl::UnloadLevelAt(UPInt i) {
  Ptr<InteractiveObject> object = mLevels[i].pObject;
  object->OnUnload();
  if (mpScriptRoot) mpScriptRoot->ExecuteActions();
  object->ReleaseContent();
  Render::ContextEntry* node = object->PeekRenderNode();
  if (node && node->GetParent() == mpRootEntry) {
    Render::ContainerNodeRef root(mpRootEntry);
    for (UPInt c = 0; c < root.GetChildCount(); ++c) {
      if (root.GetChild(c) == node) {
        root.Remove(c, 1);
        break;
      }
    }
  }
  // Unloading may have changed the array.
  for (UPInt k = 0; k < mLevels.GetSize(); ++k) {
    if (mLevels[k].pObject == object.Get()) {
      mLevels.RemoveAt(k);
      break;
    }
  }
  mFlags |= kFlag_LevelsChanged;
}

bool MovieImpl::UnloadLevel(SInt32 level) {
  if (level != 0) {
    for (UPInt i = 0; i < mLevels.GetSize(); ++i) {
      if (mLevels[i].Number == level) {
        UnloadLevelAt(i);
        return true;
      }
    }
    return false;
  }
  for (UInt32 i = 0; i < kMaxCursors; ++i) ClearDragState(i);
  ClearTimers();
  while (!mLevels.IsEmpty()) UnloadLevelAt(mLevels.GetSize() - 1);
  mpRootSprite = nullptr;
  mFrameTime = 1.0f / 12.0f;
  mFlags |= kFlag_LevelsChanged;
  return true;
}

// MovieImpl - Restart

void MovieImpl::Restart(bool advance) {
  if (!mpRootSprite) return;
  mFlags2 |= kFlag2_Restarting;
  FinishUnloadList();

  Ptr<MovieDef> rootDef = mpRootDef;
  // Counts, not level numbers: the call for 0 unloads whatever remains.
  for (UPInt n = mLevels.GetSize(); n > 0; --n) UnloadLevel(SInt32(n - 1));
  mLevels.Clear();

  DestroyLoadRequests();

  mFlags |= kFlag_RebuildAdvanceLists;
  ClearPlaylist();
  // The manager serves the movie again once it has restarted.
  const Ptr<IMEManagerBase> ime = GetIMEManager();
  const bool imeAttached = ime && ime->GetMovie() == this;
  if (imeAttached) ime->Detach();
  if (mpExtensionRecord) Memory::Free(mpExtensionRecord);
  mpExtensionRecord = nullptr;
  if (mpRootSprite) mpRootSprite->StopAllSounds();
  if (mpScriptRoot) mpScriptRoot->Reset();
  ResetFocusGroups();
  ClearIndirectTransforms();
  if (mpVariablesArray) delete mpVariablesArray;
  mpVariablesArray = nullptr;
  mFlags &= ~kFlag_RestartClearMask;
  mpGestureTarget.Clear();
  ResetMouseStates();
  ForceCollectGarbage(2);

  mFlags2 &= ~kFlag2_Restarting;
  if (imeAttached) ime->SetMovie(this);
  if (mpScriptRoot && rootDef) mpScriptRoot->SetRootMovie(rootDef.Get());

  if (mpRootSprite) {
    mFocusRectDirty = 1;
    for (UInt32 i = 0; i < kMaxCursors; ++i)
      if (mpKeyboards[i]) mpKeyboards[i]->Reset();
    if (advance) Advance(0.0f, 0, true);
    ForceCollectGarbage(2);
  }
}

// MovieImpl - Definition records

MovieDefRecord* MovieImpl::FindDefRecord(MovieDef* def, bool imported) const {
  MovieDefRecord* record = mpDefRecords;
  if (!record) return nullptr;
  do {
    if (record->pDef == def && (record->Imported != 0) == imported) return record;
    record = record->pNext;
  } while (record != mpDefRecords);
  return nullptr;
}

MovieDefRecord* MovieImpl::CreateDefRecord(MovieDef* def, bool imported) {
  if (!def) return nullptr;
  MovieDefRecord* record = new (mpHeap) MovieDefRecord;
  if (!record) return nullptr;
  record->pDef = def;
  record->Imported = imported ? 1 : 0;
  MovieBindData* bind = def->GetBindData();
  record->BytesLoaded = bind ? bind->GetBytesBound() : 0;
  record->FramesLoaded = imported ? 0 : def->GetLoadingFrame();
  if (mpDefRecords) {
    MovieDefRecord* tail = mpDefRecords->pPrev;
    record->pNext = mpDefRecords;
    record->pPrev = tail;
    tail->pNext = record;
    mpDefRecords->pPrev = record;
  } else {
    record->pNext = record->pPrev = record;
  }
  mpDefRecords = record;
  return record;
}

void MovieImpl::ReleaseDefRecord(MovieDefRecord* record) {
  if (!record || --record->UseCount > 0) return;
  if (record->pNext == record) {
    mpDefRecords = nullptr;
  } else {
    record->pPrev->pNext = record->pNext;
    record->pNext->pPrev = record->pPrev;
    if (mpDefRecords == record) mpDefRecords = record->pNext;
  }
  delete record;
}

// MovieImpl - View and perspective

void MovieImpl::MakeViewAndPerspective(Render::AffineMatrix3D* viewOut, Render::ProjectionMatrix* projectionOut,
                                       const Render::RectF& rect, const Render::PointF& centre, float fieldOfView,
                                       float focalLength, bool flag) {
  float nearZ, farZ;
  float focal = focalLength;
  if (focal != 0.0f) {
    nearZ = focal / 100.0f;
    farZ = focal * 100.0f;
  } else {
    nearZ = 1.0f;
    farZ = 100000.0f;
    focal = std::fabs(rect.x2 - rect.x1) / 2.0f;
    if (fieldOfView > 0.0f) focal /= std::tan(fieldOfView * float(M_PI) / 360.0f);
  }
  if (viewOut) {
    const float d = farZ < focal ? farZ : focal;
    const float ex = centre.x, ey = centre.y, ez = -d;
    const float z[3] = {0.0f, 0.0f, flag ? 1.0f : -1.0f};
    const float up[3] = {0.0f, flag ? 1.0f : -1.0f, 0.0f};
    // x = normalise(up x z), y = z x x.
    float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    const float len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (len > 0.0f) x[0] /= len, x[1] /= len, x[2] /= len;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float* axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
      const float* a = axes[r];
      viewOut->M[r][0] = a[0];
      viewOut->M[r][1] = a[1];
      viewOut->M[r][2] = a[2];
      viewOut->M[r][3] = -(a[0] * ex + a[1] * ey + a[2] * ez);
    }
  }
  if (projectionOut) {
    Render::ProjectionMatrix& p = *projectionOut;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) p.M[r][c] = 0.0f;
    const float w = rect.x2 - rect.x1;
    const float h = rect.y2 - rect.y1;
    const float ox = (rect.x2 - centre.x) - (centre.x - rect.x1);
    const float oy = (centre.y - rect.y1) - (rect.y2 - centre.y);
    const float s = flag ? -1.0f : 1.0f;
    if (fieldOfView > 0.0f) {
      p.M[0][0] = 2.0f * focal / w;
      p.M[0][2] = s * ox / w;
      p.M[1][1] = 2.0f * focal / h;
      p.M[1][2] = s * oy / h;
      p.M[2][2] = flag ? farZ / (farZ - nearZ) : farZ / (nearZ - farZ);
      p.M[2][3] = nearZ * farZ / (nearZ - farZ);
      p.M[3][2] = flag ? 1.0f : -1.0f;
    } else {
      p.M[0][0] = 2.0f / w;
      p.M[0][3] = -ox / w;
      p.M[1][1] = 2.0f / h;
      p.M[1][3] = -oy / h;
      p.M[2][2] = flag ? 1.0f / (farZ - nearZ) : 1.0f / (nearZ - farZ);
      p.M[2][3] = nearZ / (nearZ - farZ);
      p.M[3][3] = 1.0f;
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
