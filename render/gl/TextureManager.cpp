#include "render/gl/TextureManager.h"

#include "render/gl/HAL.h"
#include "render/gl/RenderTarget.h"

namespace Ambrel {
namespace Render {
namespace GL {

TextureManager::TextureManager(ThreadId renderThread, void* opaque, LRUCache* cache)
    : TextureManagerBase(renderThread), mpOpaque(opaque), mpCache(cache) {}

TextureManager::~TextureManager() {
  if (mpGL && IsRenderThread()) ProcessPendingDeletes();
  HeapDelete(mpCache);
}

void TextureManager::InitFormats(HAL* hal) {
  mpGL = hal->GetFunctions();
  // GL ES 2 uploads RGBA8 rows on every device.
  mFormatsReady = true;
}

TextureBase* TextureManager::CreateTexture(UInt32, UInt32, SizeU, UInt32, ImageBase*, const ImageData*) {
  return nullptr;
}

UInt32 TextureManager::GetFormatCaps(UInt32 format) const {
  if (!mFormatsReady) return 0;
  return format == ImageFormat::R8G8B8A8 ? UInt32(FormatCaps_Update) : 0u;
}

// TextureManager - depth-stencil buffers and deferred deletion

Render::DepthStencilBuffer* TextureManager::CreateDepthStencilBuffer(SizeU size) {
  AllocInfo info = {72};
  void* p = Memory::GetGlobalHeap()->Alloc(sizeof(DepthStencilBuffer), &info);
  if (!p) return nullptr;
  DepthStencilBuffer* buffer = ::new (p) DepthStencilBuffer(this, size);
  if (mpGL && IsRenderThread()) buffer->Initialize();
  return buffer;
}

Render::DepthStencilBuffer* TextureManager::CreateDepthStencilFromRenderbuffer(GLuint name) {
  if (!mpGL || !mpGL->IsRenderbuffer(name)) return nullptr;
  GLint width = 0, height = 0;
  mpGL->BindRenderbuffer(GL_RENDERBUFFER, name);
  mpGL->GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  mpGL->GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  AllocInfo info = {72};
  void* p = Memory::GetGlobalHeap()->Alloc(sizeof(DepthStencilBuffer), &info);
  if (!p) return nullptr;
  return ::new (p) DepthStencilBuffer(this, SizeU(UInt32(width), UInt32(height)), name);
}

void TextureManager::DeleteFramebuffer(GLuint name) {
  if (!name) return;
  if (mpGL && IsRenderThread()) {
    mpGL->DeleteFramebuffers(1, &name);
    return;
  }
  Mutex::Locker lock(GetLock());
  mPendingFramebuffers.PushBack(name);
}

void TextureManager::DeleteRenderbuffer(GLuint name) {
  if (!name) return;
  {
    Mutex::Locker lock(GetLock());
    mPendingRenderbuffers.PushBack(name);
  }
  if (mpGL && IsRenderThread()) ProcessPendingDeletes();
}

void TextureManager::ProcessPendingDeletes() {
  Mutex::Locker lock(GetLock());
  if (!mPendingRenderbuffers.IsEmpty())
    mpGL->DeleteRenderbuffers(GLsizei(mPendingRenderbuffers.GetSize()), &mPendingRenderbuffers[0]);
  if (!mPendingFramebuffers.IsEmpty())
    mpGL->DeleteFramebuffers(GLsizei(mPendingFramebuffers.GetSize()), &mPendingFramebuffers[0]);
  mPendingRenderbuffers.Clear();
  mPendingFramebuffers.Clear();
}

UPInt TextureManager::GetPendingFramebufferCount() const {
  Mutex::Locker lock(GetLock());
  return mPendingFramebuffers.GetSize();
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
