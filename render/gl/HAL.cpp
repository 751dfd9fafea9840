/*
 * Drives a GL ES context for the renderer: it sets up capabilities and caches, keeps them through
 * a context reset, and turns prepared meshes into draw calls. InitCaps loads the function table,
 * fills the caps word and then starts the shaders and the mesh cache, which read it. A draw picks
 * a program by ShaderTypeOf, stages uniforms in the binder, sets the vertex arrays, and commits
 * before the GL call. Blend state and enabled arrays are mirrored in members to spare GL calls, so
 * code that changes them behind these methods must reset the mirrors to -1.
 */
#include "render/gl/HAL.h"

#include "render/gl/RenderTargetData.h"
#include "render/gl/Texture.h"

#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// The unit-quad stream: s16 x, y at 0; the quad's index at 4 as a plain
// byte, so that batched programs read the raw index q.
const VertexElement kQuadElements[] = {{0, 0x132}, {4, 0x1221}, {0, 0}};
// The stride is 8: four bytes of position, the index byte at 4 and three bytes of padding.
const VertexFormat kQuadFormat = {8, kQuadElements, nullptr};

// These two codes mark the index element of batched and instanced formats; SetVertexAttributes
// tests for them to see an index lying between two edge factors.
const UInt32 kBatchIndexCode = 0x10421;
const UInt32 kInstanceIndexCode = 0x10471;

bool IsIndexElement(UInt32 code) { return code == kBatchIndexCode || code == kInstanceIndexCode; }

}  // namespace

// ShaderHAL

ShaderHAL::ShaderHAL(void* opaque) : HALBase(opaque), mShaders(&mStats), mBinder(nullptr, &mShaders) {
  for (auto& f : mQuadFormats) f = nullptr;
}

ShaderHAL::~ShaderHAL() {}

bool ShaderHAL::InitHAL(const HALInitParams& params) {
  if (!HALBase::InitHAL(params)) return false;
  // Entries 0 to 2 are the single, batched and instanced formats of textured quads, 3 to 5 those
  // of solid ones. An entry stays null when the mapping yields no such format.
  MapVertexFormat(kFill_Texture, &kQuadFormat, &mQuadFormats[0], &mQuadFormats[1], &mQuadFormats[2], 0);
  MapVertexFormat(kFill_SolidColor, &kQuadFormat, &mQuadFormats[3], &mQuadFormats[4], &mQuadFormats[5], 0);
  return true;
}

bool ShaderHAL::ShutdownHAL() {
  if (!HALBase::ShutdownHAL()) return false;
  for (auto& f : mQuadFormats) f = nullptr;  // owned by the format cache
  return true;
}

namespace GL {

// ViewMatrixSet

ViewMatrixSet::ViewMatrixSet(HALBase* owner) : Render::ViewMatrixSet(owner) {
  ClipRow1[0] = 0;
  // Read as a row over (x, y, z, 1) this gives 2y - 1, so 0 maps to -1 and 1 to 1.
  ClipRow1[1] = 2.0f;
  ClipRow1[2] = 0;
  ClipRow1[3] = -1.0f;
}

// Builds Final as flip x adjust x Proj x View3D. The adjustment enlarges the cull rectangle's part
// of the full viewport to fill clip space, because updateViewport has narrowed the GL viewport to
// that rectangle.
void ViewMatrixSet::UpdateFinalMatrices() {
  ProjectionMatrix adjust;
  const RectI& v = FullViewport;
  const RectI& c = CullRect;
  const bool viewportEmpty = v.Width() == 0 && v.Height() == 0;
  // Equal rectangles need no adjustment, and an empty cull rectangle would divide by zero below;
  // adjust then stays as constructed.
  if (!(c == v) && !viewportEmpty && c.Width() > 0 && c.Height() > 0) {
    const SInt32 cx = (c.x1 + c.x2) / 2, cy = (c.y1 + c.y2) / 2;
    const SInt32 vx = (v.x1 + v.x2) / 2, vy = (v.y1 + v.y2) / 2;
    const float sx = float(v.Width()) / float(c.Width()), sy = float(v.Height()) / float(c.Height());
    // T x S: scale first, then translate.
    adjust.M[0][0] = sx;
    adjust.M[1][1] = sy;
    // With a frame 0 to 200 wide and a cull rectangle from 100 to 200, the scale is 2 and the
    // shift -2 * (150 - 100) / 100 = -1. The pixel at 150 has clip x 0.5, and 0.5 * 2 - 1 puts it
    // at the centre, 0.
    adjust.M[0][3] = -2.0f * float(cx - vx) / float(c.Width());
    // The sign is opposite to x because rectangle rows count down while clip y counts up.
    adjust.M[1][3] = 2.0f * float(cy - vy) / float(c.Height());
  }
  ProjectionMatrix flip;
  // The mirror stands leftmost in the product, so it also turns over the vertical shift made by
  // adjust.
  if (pOwner && pOwner->GetRenderTargetDepth() >= 2) flip.M[1][1] = -1.0f;
  ProjectionMatrix flipAdjust, projView;
  flipAdjust.SetProduct(flip, adjust);
  projView.SetProduct(Proj, View3D);
  Final.SetProduct(flipAdjust, projView);
  Changed = false;
}

// HAL - construction and capabilities

HAL* HAL::Create(void* opaque) { return HeapNew<HAL>(Memory::GetGlobalHeap(), opaque); }

namespace {
const MeshCacheParams kMeshCacheParams = {0x300000, 0x1000000, 0x300000, 0xA00000, 0x200000, 0x40000,
                                          24,       5,         0x2000,   0x4000,   0x1800};
}  // namespace

HAL::HAL(void* opaque)
    : ShaderHAL(opaque), mMeshCache(Memory::GetGlobalHeap(), kMeshCacheParams), mFences(nullptr), mpOwner(this) {
  mBinder.Hal = this;
  // The caps word lives in the shader manager; InitCaps writes it through this pointer and the
  // drawing and format code reads it back.
  mpCaps = mShaders.GetCapsWord();
}

// ShutdownHAL returns at once when initialisation never finished, so a texture manager left by a
// failed InitCaps is released here. After a full shutdown the pointer is already null. The formats
// go after the shutdown, which clears the quad format pointers into them.
HAL::~HAL() {
  ShutdownHAL();
  ReleaseFormats();
  if (mpTextureManager) mpTextureManager->Release();
  mpTextureManager = nullptr;
}

Render::ViewMatrixSet* HAL::createViewMatrixSet() {
  AllocInfo info = {65};
  void* p = Memory::HeapOrGlobal(this)->Alloc(sizeof(ViewMatrixSet), &info);
  // A null answer makes InitCaps fail.
  if (!p) return nullptr;
  ViewMatrixSet* set = ::new (p) ViewMatrixSet(this);
  SetMatrixState(set);
  return set;
}

// Looks name up as a whole word of the extension string, with or without its "GL_". The string is
// read from GL once and kept until ShutdownHAL clears it; a null name only fills that copy.
bool HAL::CheckExtension(const char* name) {
  if (!mExtensionsRead) {
    const char* text = reinterpret_cast<const char*>(mpGL->GetString(GL_EXTENSIONS));
    mExtensions = text ? text : "";
    mExtensions.Append(" ");
    mExtensionsRead = true;
  }
  if (!name) return false;
  const bool prefixed = strncmp(name, "GL_", 3) == 0;
  // "APPLE_sync" counts 10 + 3 = 13 characters, the length of "GL_APPLE_sync", so both spellings
  // look for the same word.
  const UPInt nameLength = strlen(name) + (prefixed ? 0 : 3);
  const char* p = mExtensions.ToCStr();
  while (*p) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const UPInt length = UPInt(end - p);
    // Comparing lengths first rules out names that merely begin alike and keeps the comparisons
    // inside the current word.
    if (length == nameLength) {
      if (prefixed ? memcmp(p, name, length) == 0 : (memcmp(p, "GL_", 3) == 0 && memcmp(p + 3, name, length - 3) == 0))
        return true;
    }
    p = end;
  }
  return false;
}

bool HAL::InitCaps(const HALInitParams& params) {
  // A table set beforehand is used as it is; otherwise the HAL loads its own, which needs the
  // context current on this thread.
  if (!mpGL) {
    if (!LoadFunctions(&mOwnGL)) return false;
    mpGL = &mOwnGL;
  }
  if (!HALBase::InitHAL(params)) return false;
  mFences.SetFunctions(mpGL);

  // Takes an error flag left by earlier GL work, so that it is not blamed on the calls that
  // follow.
  mpGL->GetError();
  CheckExtension(nullptr);
  // A version that is already known is kept. ShutdownHAL sets both numbers to zero, so the next
  // initialisation reads them again.
  if (mMajor == 0 && mMinor == 0) {
    const char* version = reinterpret_cast<const char*>(mpGL->GetString(GL_VERSION));
    // "OpenGL ES 2.0 ...": the numbers follow the prefix.
    while (version && *version && (*version < '0' || *version > '9')) ++version;
    int major = 0, minor = 0;
    // "OpenGL ES 3.2" is scanned from its first digit and gives 3 and 2; if either number is
    // missing, both members stay 0.
    if (version && sscanf(version, "%d.%d", &major, &minor) == 2) {
      mMajor = major;
      mMinor = minor;
    }
  }

  UInt32 caps = 0;
  const char* renderer = reinterpret_cast<const char*>(mpGL->GetString(GL_RENDERER));
  if (CheckExtension("GL_APPLE_sync")) caps |= kGLCaps_Fences;
  // Range mapping is offered only together with fences, even when the driver names the mapping
  // extension alone.
  if ((caps & kGLCaps_Fences) && CheckExtension("GL_EXT_map_buffer_range")) caps |= kGLCaps_MapBufferRange;
  // With the no-batch bit set, MapVertexFormat answers a null batched format for these GPUs.
  if (renderer && strncmp(renderer, "Adreno", 6) == 0) caps |= kGLCaps_NoBatch | kGLCaps_Map1;
  caps |= kGLCaps_Map1 | kGLCaps_Map2;
  // 128 is the least ES 2.0 allows and stands if the query writes nothing.
  GLint vectors = 128;
  mpGL->GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  // The vector count shares the word with the flag bits by taking the upper half: 256 vectors
  // become 0x1000000.
  caps |= UInt32(vectors) << 16;
  *mpCaps = caps;

  if (params.pTextureManager) {
    // A manager passed in gains a reference, so that ShutdownHAL can release it in the same way as
    // one made below.
    mpTextureManager = static_cast<TextureManager*>(params.pTextureManager);
    mpTextureManager->AddRef();
  } else {
    LRUCache* cache = HeapNew<LRUCache>(Memory::HeapOrGlobal(this), UPInt(0x800000), 1u);
    AllocInfo info = {72};
    void* p = Memory::HeapOrGlobal(this)->Alloc(sizeof(TextureManager), &info);
    // The two allocations are checked together, since either may have succeeded alone and must
    // then be given back.
    if (!cache || !p) {
      HeapDelete(cache);
      Memory::Free(p);
      return false;
    }
    mpTextureManager = ::new (p) TextureManager(GetRenderThreadId(), GetOpaque(), cache);
  }
  mpTextureManager->InitFormats(this);

  if (!createViewMatrixSet()) return false;

  // Records whether the pool is our own: only then is a default render buffer created. A pool
  // passed in is used without one being made here.
  bool poolMade = false;
  if (params.pTargetPool) {
    mpTargetPool = params.pTargetPool;
  } else {
    AllocInfo info = {72};
    void* p = Memory::HeapOrGlobal(this)->Alloc(sizeof(TargetBufferPool), &info);
    if (p) {
      // Adopt takes over the reference the new pool is born with instead of adding another.
      mpTargetPool = Ptr<TargetBufferPool>::Adopt(::new (p) TargetBufferPool(0, -1, 0));
      poolMade = true;
    }
  }
  if (!mpTargetPool || (poolMade && !createDefaultRenderBuffer())) {
    // Not yet initialised: undo what was made here.
    mpTargetPool = nullptr;
    mpTextureManager->Release();
    mpTextureManager = nullptr;
    return false;
  }

  if (!mShaders.Initialize(this, mpGL, GetConfigFlags())) return false;
  if (!AttachMeshCache()) return false;

  // Set only after every step has succeeded, and before the listeners are told. ShutdownHAL does
  // nothing without this bit.
  mState |= kHAL_Initialized;
  NotifyListeners(kHALEvent_Initialized);
  return true;
}

// Hands the mesh cache what it needs of the current context. The caps are copied by value, so this
// must run after InitCaps has filled the word; ResetContext calls it again once the shaders are
// back.
bool HAL::AttachMeshCache() {
  MeshCacheDevice device;
  device.pHal = this;
  device.pGL = mpGL;
  device.Caps = *mpCaps;
  device.pFences = GetFenceManager();
  device.InstanceVectors = ShaderTables::MaxBatchUniformVectors();
  return mMeshCache.Attach(device);
}

// Tears down in dependency order and is harmless when repeated or when initialisation never
// finished. The render target stack is emptied before the pool goes.
bool HAL::ShutdownHAL() {
  if (!IsInitialized()) return true;
  if (!ShaderHAL::ShutdownHAL()) return false;
  clearRenderTargetStack();
  mpTargetPool = nullptr;
  if (mpTextureManager) {
    // The device may shut down on another thread that holds the context;
    // the names left then go with the context.
    if (mpTextureManager->IsRenderThread()) mpTextureManager->ProcessPendingDeletes();
    mpTextureManager->ReleaseAllTextures();
    mpTextureManager->Release();
    mpTextureManager = nullptr;
  }
  // The cached meshes hold fences given by FenceAndMarkUsed, so the cache is reset before the
  // fence manager shuts down.
  mMeshCache.Reset();
  mFences.Shutdown();
  mShaders.Reset();
  mBinder.ForgetShader();
  mBinder.FilterShaders.Clear();
  // The version and extension string describe the old context; forgetting them makes the next
  // initialisation ask the new one.
  mMajor = mMinor = 0;
  mExtensions = "";
  mExtensionsRead = false;
  return true;
}

// Rebuilds GL objects after the context was replaced, while the HAL stays initialised. The old
// names are forgotten rather than deleted, because the new context may have given the same numbers
// to other objects. The caps, version and extension string are not read again.
bool HAL::ResetContext() {
  LogError(MessageLog::GetGlobalLog(), "Renderer: GL context reset; GL objects are made again");
  NotifyListeners(kHALEvent_ContextResetBegin);
  mMeshCache.Reset();
  mFences.Shutdown();
  mShaders.Reset();
  mBinder.ForgetShader();
  mBinder.FilterShaders.Clear();
  if (mpTextureManager) {
    mpTextureManager->ForgetGLNames();
    // The formats are set up again before RecreateLostTextures, further down, makes the textures
    // anew.
    mpTextureManager->InitFormats(this);
  }
  // If this or the mesh cache fails, the reset ends here and listeners get no
  // kHALEvent_ContextResetDone.
  if (!mShaders.Initialize(this, mpGL, GetConfigFlags())) return false;
  if (!AttachMeshCache()) return false;
  if (mpTargetPool) {
    // The old context's framebuffers and renderbuffers went with it; a
    // name deleted now could be a new object's.
    for (UPInt i = 0; i < mpTargetPool->GetTargetCount(); ++i)
      if (RenderTargetData* data = RenderTargetData::Get(mpTargetPool->GetTarget(i))) data->ForgetGLNames();
    for (UPInt i = 0; i < mpTargetPool->GetDepthStencilCount(); ++i) mpTargetPool->GetDepthStencil(i)->OnContextLost();
    mpTargetPool->Reset();
  }
  // -1 matches no real state: SetBlend will issue its next call, and SetVertexAttributes will
  // enable arrays from index 0.
  mEnabledAttribs = -1;
  mBlendEnabled = -1;
  if (mpTextureManager) mpTextureManager->RecreateLostTextures();
  NotifyListeners(kHALEvent_ContextResetDone);
  return true;
}

void HAL::checkFrameErrors() {
  // Out of memory and a lost context are logged, once each; other errors
  // were the failing call's to report. A lost context may answer every
  // call, so the flags are read a bounded number of times.
  constexpr GLenum kContextLost = 0x0507;
  for (int i = 0; i < 4; ++i) {
    const GLenum error = mpGL->GetError();
    if (error == GL_NO_ERROR) break;
    if (error == GL_OUT_OF_MEMORY) {
      mFailures.Fail(FailureLog::Cause(kFailure_OutOfMemory, error), "Renderer: GL out of memory (error 0x%x) before a frame",
                     unsigned(error));
    } else if (error == kContextLost) {
      mFailures.Fail(FailureLog::Cause(kFailure_ContextLost, error), "Renderer: GL context lost (error 0x%x) before a frame",
                     unsigned(error));
      break;
    }
  }
}

// Null without the fence capability, so callers test the answer before using it.
Render::FenceManager* HAL::GetFenceManager() { return (*mpCaps & kGLCaps_Fences) ? &mFences : nullptr; }

// HAL - frames, scenes and the viewport

bool HAL::BeginFrame() {
  // Read before this frame makes GL calls of its own, so that what is found stems from earlier
  // work.
  checkFrameErrors();
  if (Render::FenceManager* fences = GetFenceManager()) fences->BeginFrame();
  if (mpTextureManager) mpTextureManager->BeginFrame();
  return HALBase::BeginFrame();
}

bool HAL::EndFrame() {
  // The hook runs before the base class closes the frame; the fence manager's frame ends last,
  // after any work the base class still does.
  RunFrameEndHook();
  bool ok = HALBase::EndFrame();
  if (Render::FenceManager* fences = GetFenceManager()) fences->EndFrame();
  return ok;
}

void HAL::Finish() { mpGL->Finish(); }

// Puts the context into a known state, as other code may have used it between scenes. Culling and
// depth testing go off, all stencil bits become writable, and the state mirrors are reset.
bool HAL::BeginScene() {
  if (!HALBase::BeginScene()) return false;
  mpGL->Disable(GL_CULL_FACE);
  mpGL->Disable(GL_DEPTH_TEST);
  mpGL->StencilMask(0xFFFFFFFF);
  mBlendEnabled = -1;
  mEnabledAttribs = -1;
  GLint attribs = 0;
  mpGL->GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
  // With every array switched off, -1 in mEnabledAttribs is exact: no index is enabled.
  for (GLint i = 0; i < attribs; ++i) mpGL->DisableVertexAttribArray(GLuint(i));
  return true;
}

bool HAL::EndScene() {
  if (!HALBase::EndScene()) return false;
  mpGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  mpGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  mpGL->UseProgram(0);
  // The binder's program is no longer in use.
  mBinder.ForgetShader();
  return true;
}

bool HAL::beginDisplay(Color background, const HALViewport& viewport) {
  mpGL->Disable(GL_STENCIL_TEST);
  return HALBase::beginDisplay(background, viewport);
}

// Works out the GL viewport of the current cull rectangle in GL's upward-counting rows. The cases
// are a bound render target and the main buffer.
void HAL::GetGLViewport(GLint rect[4]) const {
  const RectI& cull = mCullRect;
  if (mState & kHAL_RenderTargetBound) {
    rect[0] = mViewport.Left;
    rect[1] = mViewport.Top;
    rect[2] = mViewport.Width;
    rect[3] = mViewport.Height;
    // The target's rectangle holds the frame it was pushed with (the set's
    // full viewport). A cull rectangle narrowed inside that frame (by a
    // bounded mask) takes its part of the rectangle; rows count up from
    // the target's bottom, so the frame's top is the rectangle's top.
    // Viewports set up otherwise (a rectangle that is not the frame's
    // size, a cull outside it) fill the rectangle.
    const Render::ViewMatrixSet* set = GetMatrixState();
    // Without a matrix set the answer is the whole target rectangle.
    if (!set) return;
    const RectI& frame = set->FullViewport;
    if (frame.Width() == mViewport.Width && frame.Height() == mViewport.Height && cull.x1 >= frame.x1 &&
        cull.y1 >= frame.y1 && cull.x2 <= frame.x2 && cull.y2 <= frame.y2) {
      // A 200 by 100 frame at the origin, bound at (8, 8) and culled to (50, 20)-(150, 80), gives
      // x = 8 + 50 = 58, y = 8 + (100 - 80) = 28 and a size of 100 by 60.
      rect[0] += cull.x1 - frame.x1;
      rect[1] += frame.y2 - cull.y2;
      rect[2] = cull.Width();
      rect[3] = cull.Height();
    }
  } else {
    // GL's origin is the bottom left.
    rect[0] = cull.x1;
    // In a buffer 600 high, a cull rectangle starting at row 100 and 50 high has its lower edge at
    // 600 - 100 - 50 = 450.
    rect[1] = mViewport.BufferHeight - cull.y1 - cull.Height();
    rect[2] = cull.Width();
    rect[3] = cull.Height();
  }
}

void HAL::updateViewport() {
  // Nothing can be visible, so the matrices are left alone; the mesh draws test the same bit and
  // skip their GL draw calls.
  if (!(mState & kHAL_CullRectNotEmpty)) {
    mpGL->Viewport(0, 0, 0, 0);
    mBinder.ForgetShader();
    return;
  }
  Render::ViewMatrixSet* set = GetMatrixState();
  const RectI& cull = mCullRect;
  // The view is computed for the cull rectangle, with its offset from the viewport's corner passed
  // along; the user matrix is then applied again on top of the new view.
  calcViewMatrices(mViewport.Flags, set, cull, PointI(cull.x1 - mViewport.Left, cull.y1 - mViewport.Top));
  set->ReapplyUserMatrix();
  set->CullRect = cull;
  // Marks Final as stale; SetMatrix has it brought up to date before the next 3D matrix uses it.
  set->Changed = true;
  GLint rect[4];
  GetGLViewport(rect);
  mpGL->Viewport(rect[0], rect[1], rect[2], rect[3]);
  if (mState & kHAL_RenderTargetBound) {
    // The scissor rectangle is given in rows of the main buffer, so it does not apply inside a
    // render target.
    mpGL->Disable(GL_SCISSOR_TEST);
  } else {
    if (mViewport.Flags & kViewport_UseScissor) {
      mpGL->Enable(GL_SCISSOR_TEST);
      mpGL->Scissor(mViewport.ScissorLeft, mViewport.BufferHeight - mViewport.ScissorTop - mViewport.ScissorHeight,
                    mViewport.ScissorWidth, mViewport.ScissorHeight);
    } else {
      mpGL->Disable(GL_SCISSOR_TEST);
    }
  }
  mBinder.ForgetShader();
}

// HAL - vertex formats

const VertexFormat* HAL::MakeFormat(const VertexElement* elements, UInt32 count, UInt32 size) {
  // Equal layouts share one object, so a format pointer handed out earlier is found again instead
  // of duplicated.
  for (UPInt i = 0; i < mFormats.GetSize(); ++i) {
    const VertexFormat* f = mFormats[i];
    if (f->Size != size || f->GetElementCount() != count) continue;
    if (memcmp(f->pElements, elements, count * sizeof(VertexElement)) == 0) return f;
  }
  // Header, elements and a zero terminator share one block, which is why a single Free releases a
  // format. SetVertexAttributes walks the elements until it meets the terminator.
  UPInt bytes = sizeof(VertexFormat) + (count + 1) * sizeof(VertexElement);
  void* p = Memory::HeapOrGlobal(this)->Alloc(bytes);
  if (!p) return nullptr;
  VertexFormat* f = static_cast<VertexFormat*>(p);
  VertexElement* list = reinterpret_cast<VertexElement*>(f + 1);
  memcpy(list, elements, count * sizeof(VertexElement));
  list[count].Offset = 0;
  list[count].Attribute = 0;
  f->Size = size;
  f->pElements = list;
  f->pSysFormat = nullptr;
  // A format that cannot be listed would have no owner to free it later, so it is given back at
  // once.
  if (!mFormats.PushBack(f)) {
    Memory::Free(p);
    return nullptr;
  }
  return f;
}

// The cache entries point at these formats, so both lists are emptied together.
void HAL::ReleaseFormats() {
  for (UPInt i = 0; i < mFormats.GetSize(); ++i) Memory::Free(mFormats[i]);
  mFormats.Clear();
  mFormatCache.Clear();
}

void HAL::MapVertexFormat(UInt32 fillKind, const VertexFormat* source, const VertexFormat** singleOut,
                          const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32) {
  const UInt32 caps = *mpCaps;
  // These bits shape the layout and so belong to the cache key: 0x1 pads the vertex size, 0x2
  // rounds offsets up to four, and 0x8 asks for an instanced format.
  const UInt32 mapFlags = (caps & 0x3) | ((caps & kGLCaps_Instancing) ? 0x8 : 0);
  const VertexFormat* outs[3] = {nullptr, nullptr, nullptr};
  bool found = false;
  for (UPInt i = 0; i < mFormatCache.GetSize(); ++i) {
    const FormatEntry& e = mFormatCache[i];
    if (e.Kind == fillKind && e.pSource == source && e.Flags == mapFlags) {
      for (int k = 0; k < 3; ++k) outs[k] = e.pFormats[k];
      found = true;
      break;
    }
  }
  if (!found) {
    // The elements come from the program that will read them: a probe fill of this kind is run
    // through ShaderTypeOf, and the attribute list of the plain single program decides what is
    // taken from source.
    PrimitiveFill probe(fillKind, 0);
    const UInt32 base = ShaderTypeOf(&probe, 0, kBatch_Single, false);
    const VertexStageDesc* stage = ShaderTables::VertexDescOfType(base);
    // The loop stops at 13 and one step adds at most two elements, so 14 is the limit; the copies
    // below still have room for an index.
    VertexElement list[16];
    UInt32 n = 0, o = 0, align = 4;
    SInt32 factorAt = -1;  // index of the first factor element
    UInt32 spare = 0;
    bool ok = stage != nullptr;
    for (UInt32 a = 0; ok && a < stage->AttributeCount && n < 13; ++a) {
      const UInt32 code = stage->Attributes[a].ElementCode;
      const UInt32 usage = VertexAttrUsage(code);
      // A four-component factor becomes two elements within four bytes, leaving one byte free. At
      // o = 8 they sit at 8 and 11, byte 10 is spare, and the next attribute starts at 12.
      if (usage == kVertexUsage_Factor1 && VertexAttrCount(code) == 4) {
        factorAt = SInt32(n);
        list[n++] = {o, 0x2211};
        list[n++] = {o + 3, 0x1211};
        spare = o + 2;
        o += 4;
        continue;
      }
      // An attribute that source cannot supply ends the mapping, and no format is made.
      const VertexElement* src = source->FindUsage(usage);
      if (!src) {
        ok = false;
        break;
      }
      UInt32 srcCode = src->Attribute;
      if (srcCode == 0x251) srcCode = 0x214;
      list[n++] = {o, srcCode};
      const UInt32 typeSize = VertexTypeSize(VertexAttrType(srcCode));
      if (typeSize > align) align = typeSize;
      o += VertexAttrBytes(srcCode);
      if (mapFlags & 0x2) o = (o + 3) & ~3u;
    }
    if (ok) {
      // Rounds up to the widest element type, at least 4: 13 bytes become 16. Without bit 0x1 the
      // size stays as it is.
      auto aligned = [&](UInt32 size) { return (mapFlags & 0x1) ? (size + align - 1) / align * align : size; };
      outs[0] = MakeFormat(list, n, aligned(o));
      if (mapFlags & 0x8) {
        VertexElement inst[17];
        memcpy(inst, list, n * sizeof(VertexElement));
        // The instanced index takes no room in the vertex, so the size equals the single format's.
        inst[n] = {0, kInstanceIndexCode};
        outs[2] = MakeFormat(inst, n + 1, aligned(o));
      }
      VertexElement batch[17];
      UInt32 bn = 0, bsize;
      // With a factor present the batch index uses its spare byte and the vertex does not grow.
      // Otherwise the index is appended: after 12 bytes it sits at 12, and the 13 bytes are then
      // padded to 16 if bit 0x1 is set.
      if (factorAt >= 0) {
        for (UInt32 k = 0; k < n; ++k) {
          batch[bn++] = list[k];
          // The index must stand directly between the two factor elements, the order in which
          // SetVertexAttributes recognises the three as one attribute.
          if (SInt32(k) == factorAt) batch[bn++] = {spare, kBatchIndexCode};
        }
        bsize = aligned(o);
      } else {
        memcpy(batch, list, n * sizeof(VertexElement));
        bn = n;
        batch[bn++] = {o, kBatchIndexCode};
        bsize = aligned(o + 1);
      }
      outs[1] = MakeFormat(batch, bn, bsize);
      FormatEntry entry = {fillKind, source, mapFlags, {outs[0], outs[1], outs[2]}};
      // Only a successful mapping is remembered; a failed one answers null formats and is worked
      // out again next time.
      mFormatCache.PushBack(entry);
    }
  }
  // Applied after the cache, whose entry keeps the batched format, because this capability is not
  // part of the key.
  if (caps & kGLCaps_NoBatch) outs[1] = nullptr;
  *singleOut = outs[0];
  if (batchOut) *batchOut = outs[1];
  if (instancedOut) *instancedOut = outs[2];
}

// Points GL's vertex arrays at a format, numbering attributes by their order in it. base is an
// address in client memory or, with a buffer bound, an offset into it; the unit quad passes null
// for offset 0.
void HAL::SetVertexAttributes(const VertexFormat* format, UInt32 stride, const UInt8* base) {
  const VertexElement* e = format->pElements;
  SInt32 index = 0, last = -1;
  while (e->Attribute != 0) {
    UInt32 code = e->Attribute;
    UInt32 components = VertexAttrCount(code);
    UInt32 used = 1;
    const UInt32 usage = VertexAttrUsage(code);
    // The look-ahead stops at the terminator, so neither pointer passes the end of the list.
    const VertexElement* next = e[1].Attribute ? &e[1] : nullptr;
    const VertexElement* after = next && e[2].Attribute ? &e[2] : nullptr;
    const bool isFactor = usage == kVertexUsage_Factor1 || usage == kVertexUsage_Factor2;
    // Two different factors side by side feed one four-component attribute, read from the first
    // one's offset. Both elements are consumed, so the attribute index rises by one only.
    if (isFactor && next && (usage | VertexAttrUsage(next->Attribute)) == 0x32 &&
        VertexAttrUsage(next->Attribute) != usage) {
      components = 4;
      used = 2;
    } else if (isFactor && next && IsIndexElement(next->Attribute) && after &&
               (usage | VertexAttrUsage(after->Attribute)) == 0x32 && VertexAttrUsage(after->Attribute) != usage) {
      // Here the index lies between the factors, so its byte arrives as the third component of the
      // same attribute and three elements are consumed.
      components = 4;
      used = 3;
    }
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    switch (VertexAttrType(code)) {
      case kVertexType_U8N: type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
      case kVertexType_U8: type = GL_UNSIGNED_BYTE; break;
      case kVertexType_S16: type = GL_SHORT; break;
      case kVertexType_U16: type = GL_UNSIGNED_SHORT; break;
      case kVertexType_U32: type = GL_UNSIGNED_INT; break;
      case kVertexType_Float: type = GL_FLOAT; break;
      default: break;
    }
    if (type) {
      // mEnabledAttribs is the highest index in use, so only indices above it need enabling.
      if (index > mEnabledAttribs) {
        mpGL->EnableVertexAttribArray(GLuint(index));
        mEnabledAttribs = index;
      }
      mpGL->VertexAttribPointer(GLuint(index), GLint(components), type, normalized, GLsizei(stride), base + e->Offset);
    }
    last = index;
    ++index;
    e += used;
  }
  // Switches off what a longer format left on: going from four attributes to two disables 2 and 3
  // and leaves the mark at 1. An array left enabled could make GL read through an old pointer.
  for (SInt32 i = last + 1; i <= mEnabledAttribs; ++i) mpGL->DisableVertexAttribArray(GLuint(i));
  mEnabledAttribs = last;
}

// HAL - uniforms

void HAL::SetUniform(UInt32 uniform, const float* values, UInt32 floatCount, UInt32 e, UInt32 b) {
  // Copies values into the binder's staging memory and marks the uniform dirty; nothing reaches GL
  // until CommitUniforms. e picks an element within the uniform and b the instance within a batch.
  // Without a current program the call does nothing.
  const VertexStageDesc* v = mBinder.CurrentVertexDesc;
  const FragmentStageDesc* f = mBinder.CurrentFragmentDesc;
  if (!v || !f || uniform >= UniformIndex::Count) return;
  const BatchSlot& batch = v->BatchLayout[uniform];
  if (batch.Array < UniformIndex::Count) {
    const UniformSlot& array = v->Uniforms[batch.Array];
    // Each instance owns BatchVectors elements of the shared array. Offset 2, e = 1, b = 3 and 5
    // vectors give 2 + 1 + 15 = 18, which at 4 floats a row is 72 floats past the array's start.
    const UInt32 element = batch.Offset + e + b * array.BatchVectors;
    const UInt32 at = UInt32(array.ShadowOffset) + array.Rows * element;
    // Values that would run past the array are dropped, so they cannot overwrite the staging of
    // another uniform.
    if (array.Size <= 0 || array.Rows * element + floatCount > UInt32(array.Size)) return;
    memcpy(mBinder.Staging + at, values, floatCount * sizeof(float));
    mBinder.Dirty[batch.Array] = 1;
    return;
  }
  // Both stages may declare the same uniform, each with its own place in staging, so the value is
  // written for each stage that has it and room for it.
  const UniformSlot* slots[2] = {&v->Uniforms[uniform], &f->Uniforms[uniform]};
  for (const UniformSlot* slot : slots) {
    if (slot->Size <= 0) continue;
    const UInt32 rows = slot->Rows ? slot->Rows : 1;
    if (rows * e + floatCount > UInt32(slot->Size)) continue;
    memcpy(mBinder.Staging + slot->ShadowOffset + rows * e, values, floatCount * sizeof(float));
    mBinder.Dirty[uniform] = 1;
  }
}

// Stages the full vertex transform: user first, then the instance, then the view. A 3D instance
// sends a 4 by 4 matrix that includes the projection; a 2D one sends two rows of four.
void HAL::SetMatrix(UInt32 uniform, const Matrix2D& user, const MatrixPoolHandle& instance, UInt32 e, UInt32 b) {
  Render::ViewMatrixSet* set = GetMatrixState();
  if (instance.Has3D()) {
    set->UpdateIfChanged();
    AffineMatrix3D node;
    node.SetProduct2D(instance.GetMatrix3D(), user);
    ProjectionMatrix full;
    full.SetProduct(set->Final, node);
    SetUniform(uniform, &full.M[0][0], 16, e, b);
    return;
  }
  Matrix2D m;
  m.SetProduct(instance.GetMatrix2D(), user);
  m.SetProduct(set->ViewUser, m);
  // A 2D matrix fills two vectors, hence the doubled element: matrix 1 starts at vector 2.
  SetUniform(uniform, &m.M[0][0], 8, 2 * e, b);
}

void HAL::SetUserUniforms(const MatrixPoolHandle& instance, UInt32 b) {
  const VertexStageDesc* v = mBinder.CurrentVertexDesc;
  const FragmentStageDesc* f = mBinder.CurrentFragmentDesc;
  if (!v || !f) return;
  float data[4];
  instance.GetUserData(data);
  // The four user values are dealt out in uniform order, passing over the two samplers. If the
  // first uniform found holds one float and the next four, they get value 0 and values 1 to 3.
  UInt32 used = 0;
  for (UInt32 u = 0; u < UniformIndex::Count && used < 4; ++u) {
    SInt32 size = v->Uniforms[u].Size > 0 ? v->Uniforms[u].Size : f->Uniforms[u].Size;
    if (size <= 0 || u == UniformIndex::tex || u == UniformIndex::srctex) continue;
    UInt32 n = UInt32(size) < 4 - used ? UInt32(size) : 4 - used;
    SetUniform(u, data + used, n, 0, b);
    used += n;
  }
}

// HAL - drawing

UInt32 HAL::ShaderTypeOf(const PrimitiveFill* fill, UInt32 flags, UInt32 batchKind, bool video) {
  // A program type is a sum: the fill's base plus one offset for each feature. Each offset is
  // added at most once, so callers may combine flags freely without counting a feature twice.
  UInt32 base;
  bool cxAllowed = true;
  switch (fill->GetKind()) {
    case kFill_VColor: base = ShaderType::VertexColor; break;
    case kFill_VColorEAlpha: base = ShaderType::VertexColor + ShaderType::EdgeAA; break;
    case kFill_Texture: base = ShaderType::Texture; break;
    case kFill_TextureEAlpha: base = ShaderType::Texture + ShaderType::EdgeAA; break;
    case kFill_TextureVColor: base = ShaderType::TextureVertexColor; break;
    case kFill_TextureVColorEAlpha: base = ShaderType::TextureVertexColor + ShaderType::EdgeAA; break;
    case kFill_TwoTextures: base = ShaderType::TwoTextures; break;
    case kFill_TwoTexturesEAlpha: base = ShaderType::TwoTextures + ShaderType::EdgeAA; break;
    case kFill_TextureCoords: base = ShaderType::TextureCoords; break;
    // Glyph and solid programs have no separate transform variants, so these types stay the same
    // whatever the transform flags; SetupPrimitiveFill feeds the transform through the uniforms.
    case kFill_GlyphText: base = ShaderType::GlyphText; cxAllowed = false; break;
    default: base = ShaderType::Solid; cxAllowed = false; break;
  }
  // Subtracting Texture keeps what was added to it: an edge-alpha texture becomes VideoYUV +
  // EdgeAA.
  if (video && (fill->GetKind() == kFill_Texture || fill->GetKind() == kFill_TextureEAlpha)) {
    // The video families replace Texture by the plane count of the texture.
    base = base - ShaderType::Texture + ShaderType::VideoYUV;
  }
  UInt32 type = base;
  if (cxAllowed) {
    // The premultiplied variant needs both flags; kDraw_CxformPremult alone adds nothing.
    if ((flags & (kDraw_Cxform | kDraw_CxformPremult)) == (kDraw_Cxform | kDraw_CxformPremult))
      type += ShaderType::CxformPremult;
    else if (flags & kDraw_Cxform)
      type += ShaderType::Cxform;
  }
  if (batchKind == kBatch_Batch) type += ShaderType::Batch;
  if (batchKind == kBatch_Instanced) type += ShaderType::Instanced;
  if (flags & kDraw_Premultiply) type += ShaderType::Premultiply;
  if ((flags & kDraw_AlphaToColor) && !video) type += ShaderType::AlphaToColor;
  if (flags & kDraw_3D) type += ShaderType::Position3D;
  return type;
}

// Tells whether the fill itself can let the background through. Colour transforms are not
// considered here; the callers add blending for those.
bool HAL::FillNeedsBlend(const PrimitiveFill* fill) {
  const UInt32 kind = fill->GetKind();
  if (kind > kFill_TextureCoords) return true;
  switch (kind) {
    case kFill_None:
    case kFill_Mask:
      return false;
    case kFill_SolidColor:
      // Alpha is the top byte: 0x80FF0000 blends, 0xFFFF0000 does not.
      return (fill->GetColor() >> 24) != 0xFF;
    case kFill_Texture:
    case kFill_TwoTextures:
    case kFill_TextureCoords:
      // One texture outside the listed formats is enough to need blending; absent textures are
      // passed over.
      for (unsigned i = 0; i < 2; ++i) {
        TextureBase* t = fill->GetTexture(i);
        if (!t) continue;
        const UInt32 f = t->GetFormat();
        if (!(f == 3 || f == 4 || f == 200 || f == 53 || f == 55 || f == 59)) return true;
      }
      return false;
    default:
      return true;
  }
}

void HAL::SetBlend(bool on) {
  const SInt32 want = on ? 1 : 0;
  // An unknown state of -1 equals neither 0 nor 1, so the first call after a reset always reaches
  // GL.
  if (mBlendEnabled == want) return;
  if (on)
    mpGL->Enable(GL_BLEND);
  else
    mpGL->Disable(GL_BLEND);
  mBlendEnabled = want;
}

// Chooses the program and stages the uniforms of a run of instances. It answers the flags with
// what it added, because the caller sets blending from them.
UInt32 HAL::SetupPrimitiveFill(const PrimitiveFill* fill, UInt32 flags, UInt32 batchKind, const Primitive* primitive,
                               UInt32 firstInstance, UInt32 instanceCount) {
  if (!(flags & kDraw_Blend) && FillNeedsBlend(fill)) flags |= kDraw_Blend;
  // With both flags already set the scan could add nothing, so the transforms are not read.
  if ((flags & (kDraw_Cxform | kDraw_Blend)) != (kDraw_Cxform | kDraw_Blend)) {
    for (UInt32 i = 0; i < instanceCount; ++i) {
      const Cxform cx = primitive->GetInstance(firstInstance + i).Matrix.GetCxform();
      if (!cx.IsIdentity()) {
        flags |= kDraw_Cxform;
        if (cx.M[Cxform::kMult][3] < 1.0f) flags |= kDraw_Blend;
        break;
      }
    }
  }
  // On failure no uniforms are staged; DrawProcessedPrimitive checks for a current program before
  // it draws.
  if (!mBinder.SetShader(ShaderTypeOf(fill, flags, batchKind, false))) return flags;
  mBinder.ClearStaged();

  const UInt32 kind = fill->GetKind();
  if (kind >= kFill_Texture && kind != kFill_UserData) BindFillTextures(fill);
  const bool solid = kind == kFill_None || kind == kFill_SolidColor;
  const Color color(fill->GetColor());
  if (kind == kFill_UserData && instanceCount == 0) {
    if (!(flags & kDraw_CallerUploads)) mBinder.CommitUniforms(0);
    return flags;
  }
  for (UInt32 i = 0; i < instanceCount; ++i) {
    const PrimitiveInstance& instance = primitive->GetInstance(firstInstance + i);
    // An instance without a mesh has its vertices taken as they are.
    const Matrix2D& vertexMatrix = instance.pMesh ? instance.pMesh->VertexMatrix : Matrix2D::Identity;
    SetMatrix(UniformIndex::mvp, vertexMatrix, instance.Matrix, 0, i);
    const Cxform cx = instance.Matrix.GetCxform();
    if (kind == kFill_Mask) {
      const float mask[4] = {0.5019608f, 0, 0, 0.5019608f};
      SetUniform(UniformIndex::cxmul, mask, 4, 0, i);
    } else if (solid) {
      // Solid programs take no colour transform: each slot gets the
      // transformed fill colour.
      const Color c = cx.IsIdentity() ? color : cx.Transform(color);
      // The factor is 1/255, taking a channel of 255 to 1.0.
      const float rgba[4] = {c.GetRed() * 0.003921569f, c.GetGreen() * 0.003921569f, c.GetBlue() * 0.003921569f,
                             c.GetAlpha() * 0.003921569f};
      SetUniform(UniformIndex::cxmul, rgba, 4, 0, i);
    } else if ((flags & kDraw_Cxform) || kind == kFill_GlyphText) {
      // Glyph programs always apply the transform to the vertex colour.
      SetUniform(UniformIndex::cxmul, cx.M[Cxform::kMult], 4, 0, i);
      SetUniform(UniformIndex::cxadd, cx.M[Cxform::kAdd], 4, 0, i);
    }
    if (kind >= kFill_Texture && kind != kFill_UserData) {
      const UInt32 textures = (kind == kFill_TwoTextures || kind == kFill_TwoTexturesEAlpha) ? 2 : 1;
      for (UInt32 j = 0; j < textures; ++j) {
        Matrix2D tex;
        tex.SetProduct(instance.Matrix.GetTextureMatrix(j), vertexMatrix);
        // The second texture's matrix follows the first one's two rows, at vector 2. It includes
        // vertexMatrix, so that positions and texture coordinates start from the same mesh
        // vertices.
        SetUniform(UniformIndex::texgen, &tex.M[0][0], 8, 2 * j, i);
      }
    }
    if (kind == kFill_UserData) SetUserUniforms(instance.Matrix, i);
  }
  // With kDraw_CallerUploads the values stay staged, and the caller must commit them before
  // drawing.
  if (!(flags & kDraw_CallerUploads)) mBinder.CommitUniforms(instanceCount);
  return flags;
}

void HAL::BindFillTextures(const PrimitiveFill* fill) {
  for (UInt32 j = 0; j < 2; ++j) {
    Texture* t = AsGLTexture(fill->GetTexture(j));
    if (!t) continue;
    // Both textures go through the one tex uniform, with j selecting the element; a missing first
    // texture does not move the second down.
    mBinder.SetTexture(mBinder.GetCurrent(), mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                       UniformIndex::tex, t, fill->GetSampler(j), j);
  }
}

// texture must not be null: when it is not a GL texture, its native handle is read directly.
void HAL::SetTargetSampler(TextureBase* texture) {
  if (Texture* t = AsGLTexture(texture)) {
    t->Bind(0, kSampler_Clamp | kSampler_Linear);
    return;
  }
  // A texture of another kind is bound behind the unit cache.
  mpGL->BindTexture(GL_TEXTURE_2D, GLuint(texture->GetNativeHandle()));
  mpGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  mpGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  mpGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // The raw bind above bypassed the manager, so its record of bound textures no longer holds.
  if (mpTextureManager) mpTextureManager->ForgetBindings();
}

// Must follow the draw calls that read the mesh, since a fence covers only commands issued before
// it. Without fences the item is still marked as used.
void HAL::FenceAndMarkUsed(GL::MeshCacheItem* item) {
  if (Render::FenceManager* fences = GetFenceManager()) {
    if (Fence* fence = fences->InsertFence()) {
      item->Fence.Set(fence);
      // Gives up the reference from InsertFence once the item has been given the fence.
      fence->Release();
    }
  }
  mMeshCache.MarkUsed(item);
}

void HAL::DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem* first, PrimitiveMeshItem* end) {
  if (!CheckState(kHAL_InDisplay, 0, "DrawProcessedPrimitive")) return;
  if (!primitive->HasMeshes()) return;
  // Glyph textures changed this frame are uploaded before anything draws
  // from them.
  RunFrameEndHook();
  const PrimitiveFill* fill = primitive->GetFill();
  // Draws the run from first up to, but not including, end; a null first starts at the primitive's
  // own list and a null end runs to its last item.
  for (PrimitiveMeshItem* item = first ? first : primitive->GetFirstItem(); item && item != end; item = item->pNext) {
    GL::MeshCacheItem* mesh = static_cast<GL::MeshCacheItem*>(item->pCacheItem);
    if (!mesh || !item->pFormat) continue;
    UInt32 flags = mFillFlags & (kDraw_Premultiply | kDraw_AlphaToColor | kDraw_Blend);
    // The first instance decides for its whole item, since all its instances share one program.
    if (item->InstanceCount && primitive->GetInstance(item->FirstInstance).Matrix.Has3D()) flags |= kDraw_3D;
    flags = SetupPrimitiveFill(fill, flags, item->BatchKind, primitive, item->FirstInstance, item->InstanceCount);
    if ((mState & kHAL_CullRectNotEmpty) && mBinder.GetCurrent() && mesh->pVertexBuffer && mesh->pIndexBuffer) {
      MeshBuffer* vb = mesh->pVertexBuffer;
      MeshBuffer* ib = mesh->pIndexBuffer;
      // A GL name of 0 unbinds the target, and DrawAddress then has to supply client memory; the
      // statistics below count those bytes, two for each index.
      mpGL->BindBuffer(GL_ARRAY_BUFFER, vb->GLName);
      mpGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->GLName);
      mUnitQuadBound = 0;
      const UInt8* vbase = vb->DrawAddress(mesh->VertexOffset);
      const UInt8* ibase = ib->DrawAddress(mesh->IndexOffset);
      if (!vb->GLName) mStats.ClientArrayBytes += mesh->VertexBytes;
      if (!ib->GLName) mStats.ClientArrayBytes += 2 * mesh->IndexCount;
      SetVertexAttributes(item->pFormat, item->pFormat->Size, vbase);
      SetBlend((flags & kDraw_Blend) != 0);
      if (item->BatchKind != kBatch_Instanced) {
        mpGL->DrawElements(GL_TRIANGLES, GLsizei(mesh->IndexCount), GL_UNSIGNED_SHORT, ibase);
        ++mStats.DrawCalls;
        mStats.Triangles += mesh->IndexCount / 3;
      }
    }
    FenceAndMarkUsed(mesh);
  }
  ++mStats.Primitives;
}

// Draws each fill record once for each instance, with its own commit and draw call, so only slot 0
// of the uniforms is used.
void HAL::DrawProcessedComplexMeshes(ComplexMesh* complex, const ComplexMeshInstances& instances) {
  if (!CheckState(kHAL_InDisplay, 0, "DrawProcessedComplexMeshes")) return;
  GL::MeshCacheItem* mesh = static_cast<GL::MeshCacheItem*>(complex->pCacheItem);
  if (!mesh) return;
  RunFrameEndHook();
  UInt32 baseFlags = mFillFlags & (kDraw_Premultiply | kDraw_AlphaToColor | kDraw_Blend);
  if (instances.Count && instances.Get(0).Has3D()) baseFlags |= kDraw_3D;
  // The flags are gathered over every instance because each record sets its program once for all
  // of them. If one instance has a colour transform, the others upload theirs too.
  for (UInt32 n = 0; n < instances.Count; ++n) {
    const Cxform cx = instances.Get(n).GetCxform();
    if (!cx.IsIdentity()) baseFlags |= kDraw_Cxform;
    if (cx.M[Cxform::kMult][3] < 1.0f) baseFlags |= kDraw_Blend;
  }
  const bool draw = (mState & kHAL_CullRectNotEmpty) && mesh->pVertexBuffer && mesh->pIndexBuffer;
  for (UInt32 r = 0; r < complex->FillRecordCount && draw; ++r) {
    const ComplexFillRecord& record = complex->pFillRecords[r];
    const PrimitiveFill* fill = record.pFill.Get();
    if (!fill || !record.pSingleFormat) continue;
    UInt32 flags = baseFlags;
    if (FillNeedsBlend(fill)) flags |= kDraw_Blend;
    if (!mBinder.SetShader(ShaderTypeOf(fill, flags, kBatch_Single, false))) continue;
    mBinder.ClearStaged();
    MeshBuffer* vb = mesh->pVertexBuffer;
    MeshBuffer* ib = mesh->pIndexBuffer;
    mpGL->BindBuffer(GL_ARRAY_BUFFER, vb->GLName);
    mpGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->GLName);
    mUnitQuadBound = 0;
    const UInt8* vbase = vb->DrawAddress(mesh->VertexOffset + record.VertexByteOffset);
    // Indices are 16 bits wide, so a record starting at index 30 begins 60 bytes in.
    const UInt8* ibase = ib->DrawAddress(mesh->IndexOffset + 2 * UPInt(record.FirstIndex));
    SetVertexAttributes(record.pSingleFormat, record.pSingleFormat->Size, vbase);
    SetBlend((flags & kDraw_Blend) != 0);
    const UInt32 kind = fill->GetKind();
    const Color color(fill->GetColor());
    for (UInt32 n = 0; n < instances.Count; ++n) {
      const MatrixPoolHandle& instance = instances.Get(n);
      SetMatrix(UniformIndex::mvp, complex->VertexMatrix, instance, 0, 0);
      const Cxform cx = instance.GetCxform();
      if (kind <= kFill_SolidColor) {
        const Color c = cx.IsIdentity() ? color : cx.Transform(color);
        const float rgba[4] = {c.GetRed() * 0.003921569f, c.GetGreen() * 0.003921569f, c.GetBlue() * 0.003921569f,
                               c.GetAlpha() * 0.003921569f};
        SetUniform(UniformIndex::cxmul, rgba, 4, 0, 0);
      } else if (flags & kDraw_Cxform) {
        SetUniform(UniformIndex::cxmul, cx.M[Cxform::kMult], 4, 0, 0);
        SetUniform(UniformIndex::cxadd, cx.M[Cxform::kAdd], 4, 0, 0);
      }
      if (kind >= kFill_Texture && kind != kFill_UserData && complex->pTextureMatrices) {
        const UInt32 textures = (kind == kFill_TwoTextures || kind == kFill_TwoTexturesEAlpha) ? 2 : 1;
        for (UInt32 j = 0; j < textures; ++j)
          SetUniform(UniformIndex::texgen, complex->pTextureMatrices[record.TexMatrixIndex[j]], 8, 2 * j, 0);
      }
      mBinder.CommitUniforms(1);
      mpGL->DrawElements(GL_TRIANGLES, GLsizei(record.IndexCount), GL_UNSIGNED_SHORT, ibase);
      ++mStats.DrawCalls;
      // The driver copies the record's indices and the vertices from its first on.
      if (!vb->GLName) mStats.ClientArrayBytes += mesh->VertexBytes - record.VertexByteOffset;
      if (!ib->GLName) mStats.ClientArrayBytes += 2 * record.IndexCount;
      // Clears the last instance's values before the next is staged; after the final one, the next
      // record's own ClearStaged does it.
      if (n + 1 < instances.Count) mBinder.ClearStaged();
    }
  }
  // One fence after the last record covers every draw made from this mesh.
  FenceAndMarkUsed(mesh);
}

// Binds the shared quad without an index buffer, since drawPrimitive draws the vertices in order.
// mUnitQuadBound records this until a mesh draw binds its own buffers.
void HAL::setBatchUnitSquareVertexStream() {
  mpGL->BindBuffer(GL_ARRAY_BUFFER, mMeshCache.GetQuadBuffer());
  mpGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  SetVertexAttributes(&kQuadFormat, kQuadFormat.Size, nullptr);
  mUnitQuadBound = 1;
}

void HAL::drawPrimitive(UInt32 vertexCount, UInt32 instanceCount) {
  (void)instanceCount;
  mpGL->DrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount));
}

void HAL::drawScreenQuad() {
  setBatchUnitSquareVertexStream();
  // Six vertices make the two triangles of the quad. The caller must already have set the program
  // and its uniforms.
  drawPrimitive(6, 1);
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
