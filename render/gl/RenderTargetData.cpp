/*
 * Creates GL renderbuffers for depth-stencil storage and ties a framebuffer, with its
 * depth-stencil buffer, to a render target as device data. Initialize walks one format list whose
 * position is shared by all buffers, so a format accepted for one is where the next begins.
 * Storage is charged to the global heap before GL is asked for it, and given back on failure,
 * context loss or destruction. Both classes hold a reference on the texture manager, through which
 * their GL names are deleted.
 */
#include "render/gl/RenderTargetData.h"

#include "kernel/MessageLog.h"
#include "render/gl/HAL.h"
#include "render/gl/TextureManager.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Tried from the front; the closing 0 is the end mark that the stepping code and Initialize test
// for.
const GLenum kDepthStencilFormats[] = {GL_DEPTH24_STENCIL8_OES, GL_UNSIGNED_INT_24_8_OES, GL_STENCIL_INDEX8,
                                       GL_DEPTH_STENCIL_OES, 0x1901 /* GL_STENCIL_INDEX */, 0};
// Index into kDepthStencilFormats; -1 before the first buffer. Render
// thread only.
SInt32 sFormatIndex = -1;

}  // namespace

// DepthStencilBuffer - the format list

GLenum DepthStencilBuffer::GetCurrentFormat() { return sFormatIndex < 0 ? 0 : kDepthStencilFormats[sFormatIndex]; }

// Steps from -1 to 0 on the first call. Moving from index 4 to 5 reaches the end mark and returns
// false, and further calls stay there.
bool DepthStencilBuffer::nextDepthStencilFormat() {
  if (sFormatIndex >= 0 && kDepthStencilFormats[sFormatIndex] == 0) return false;
  ++sFormatIndex;
  return kDepthStencilFormats[sFormatIndex] != 0;
}

bool DepthStencilBuffer::isPackedDepthStencilFormat() {
  const GLenum f = GetCurrentFormat();
  return f == GL_DEPTH_STENCIL_OES || f == GL_UNSIGNED_INT_24_8_OES || f == GL_DEPTH24_STENCIL8_OES;
}

void DepthStencilBuffer::RestartFormatList() { sFormatIndex = -1; }

// DepthStencilBuffer

DepthStencilBuffer::DepthStencilBuffer(TextureManager* manager, SizeU size)
    : Render::DepthStencilBuffer(size), mpManager(manager) {
  if (mpManager) mpManager->AddRef();
}

// Takes over an existing renderbuffer: it is valid without Initialize, and the destructor deletes
// its name.
DepthStencilBuffer::DepthStencilBuffer(TextureManager* manager, SizeU size, GLuint renderbuffer)
    : Render::DepthStencilBuffer(size), mpManager(manager), mState(kState_Valid), mRenderbuffer(renderbuffer) {
  if (mpManager) mpManager->AddRef();
}

DepthStencilBuffer::~DepthStencilBuffer() {
  ReleaseStorageCharge();
  if (!mpManager) return;
  // Must come before Release, which may drop the last reference to the manager.
  mpManager->DeleteRenderbuffer(mRenderbuffer);
  mpManager->Release();
}

// The GL name died with the context, so it is zeroed rather than deleted; a later Initialize
// generates a new one.
void DepthStencilBuffer::OnContextLost() {
  mRenderbuffer = 0;
  mState = kState_Failed;
  ReleaseStorageCharge();
}

void DepthStencilBuffer::ReleaseStorageCharge() {
  if (!mChargedBytes) return;
  if (Heap* global = Memory::GetGlobalHeap()) global->ReleaseExternal(mChargedBytes);
  mChargedBytes = 0;
}

bool DepthStencilBuffer::Initialize() {
  const Functions* gl = mpManager ? mpManager->GetFunctions() : nullptr;
  if (!gl) return false;
  if (!mRenderbuffer) gl->GenRenderbuffers(1, &mRenderbuffer);
  gl->BindRenderbuffer(GL_RENDERBUFFER, mRenderbuffer);
  // Clears an earlier error so that the check in the loop sees the one from RenderbufferStorage.
  gl->GetError();
  if (sFormatIndex < 0) sFormatIndex = 0;
  const SizeU size = GetSize();
  // The storage counts under the global heap's ceiling: the widest format
  // of the list (4 bytes a pixel) until one is taken.
  ReleaseStorageCharge();
  Heap* global = Memory::GetGlobalHeap();
  // Width is widened first so the product is computed in UPInt.
  const UPInt widest = UPInt(size.Width) * size.Height * 4;
  if (global && !global->ChargeExternal(widest)) {
    MessageLog::LogGlobal(kMsg_Error, "Depth-stencil buffer %ux%u would pass the memory ceiling of %lu MB",
                          unsigned(size.Width), unsigned(size.Height), (unsigned long)(global->GetCeiling() >> 20));
    mState = kState_Failed;
    return false;
  }
  mChargedBytes = global ? widest : 0;
  bool ok = false;
  while (kDepthStencilFormats[sFormatIndex] != 0) {
    gl->RenderbufferStorage(GL_RENDERBUFFER, kDepthStencilFormats[sFormatIndex], GLsizei(size.Width),
                            GLsizei(size.Height));
    const GLenum error = gl->GetError();
    if (error == GL_NO_ERROR) {
      ok = true;
      break;
    }
    // Only a rejected format moves the list on; a refused size or a lack
    // of memory is this buffer's failure, not the format's.
    if (error != GL_INVALID_ENUM) break;
    // Once this reaches the end mark, later calls fail without trying a format until
    // RestartFormatList.
    ++sFormatIndex;
  }
  mState = ok ? kState_Valid : kState_Failed;
  const GLenum format = kDepthStencilFormats[sFormatIndex];
  if (!ok) {
    ReleaseStorageCharge();
  } else if (mChargedBytes && (format == GL_STENCIL_INDEX8 || format == 0x1901)) {
    // Stencil-only formats take one byte a pixel: 256x256 was charged 262144 bytes, 196608 go back
    // and 65536 stay charged.
    global->ReleaseExternal(mChargedBytes - mChargedBytes / 4);
    mChargedBytes /= 4;
  }
  return ok;
}

// RenderTargetData

RenderTargetData::RenderTargetData(RenderTarget* target, HAL* hal, GLuint framebuffer, TextureManager* manager)
    : mpTarget(target), mpHal(hal), mpManager(manager), mFramebuffer(framebuffer) {
  if (mpManager) mpManager->AddRef();
}

RenderTargetData::~RenderTargetData() {
  const UInt32 kind = mpTarget->GetKind();
  // Framebuffers of other target kinds are left undeleted.
  if ((kind == kRT_Temporary || kind == kRT_Texture) && mFramebuffer) {
    if (mpManager)
      mpManager->DeleteFramebuffer(mFramebuffer);
    else if (mpHal && mpHal->GetFunctions())
      mpHal->GetFunctions()->DeleteFramebuffers(1, &mFramebuffer);
  }
  ReleaseDepthStencil();
  if (mpManager) mpManager->Release();
}

void RenderTargetData::ReleaseHook(void* data) { static_cast<RenderTargetData*>(data)->Release(); }

RenderTargetData* RenderTargetData::Get(const RenderTarget* target) {
  return static_cast<RenderTargetData*>(target->GetDeviceData());
}

// The framebuffer and HAL are used only when the data is first made; later calls just swap the
// depth-stencil buffer. Returns null when allocation fails.
RenderTargetData* RenderTargetData::Attach(RenderTarget* target, HAL* hal, GLuint framebuffer,
                                           Render::DepthStencilBuffer* depthStencil) {
  RenderTargetData* data = Get(target);
  if (!data) {
    TextureManager* manager = static_cast<TextureManager*>(hal->GetTextureManager());
    data = HeapNew<RenderTargetData>(Memory::HeapOrGlobal(target), target, hal, framebuffer, manager);
    if (!data) return nullptr;
    target->SetDeviceData(data, ReleaseHook);
  }
  if (data->mpDepthStencil.Get() != depthStencil) {
    data->ReleaseDepthStencil();
    data->mpDepthStencil = depthStencil;
    target->SetDepthStencil(depthStencil);
  }
  return data;
}

void RenderTargetData::ReleaseDepthStencil() {
  if (!mpDepthStencil) return;
  // Done while the reference is still held, since clearing the pointer may destroy the buffer.
  mpDepthStencil->SetInUse(false);
  mpDepthStencil = nullptr;
  mpTarget->SetDepthStencil(nullptr);
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
