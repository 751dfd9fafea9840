/*
 * Selects the pixel formats a GL context supports, creates textures and depth-stencil buffers, and
 * caches which texture each unit has bound. InitFormats reduces the constant row table to one row
 * per format, which CreateTexture then looks up. Binds made around BindUnit leave the cache stale
 * until ForgetBindings. Names released on other threads wait in queues under the lock until
 * BeginFrame deletes them on the render thread. After a context loss the order is ForgetGLNames,
 * InitFormats, RecreateLostTextures.
 */
#include "render/gl/TextureManager.h"

#include "render/gl/HAL.h"
#include "render/gl/RenderTargetData.h"
#include "render/gl/Texture.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

constexpr const char* kBGRA = "GL_IMG_texture_format_BGRA8888";
constexpr const char* kS3TC = "EXT_texture_compression_s3tc";
constexpr const char* kPVRTC = "IMG_texture_compression_pvrtc";

// Layout is what GL receives: GL_BGRA_EXT rows take B8G8R8A8 bytes.
const TextureFormatRow kRows[TextureManager::kFormatRows] = {
    {ImageFormat::R8G8B8A8, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, nullptr, ImageFormat::R8G8B8A8, ImageFormat::R8G8B8A8},
    {ImageFormat::R8G8B8A8, 1, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4, kBGRA, ImageFormat::B8G8R8A8, ImageFormat::R8G8B8A8},
    {ImageFormat::B8G8R8A8, 1, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4, kBGRA, ImageFormat::B8G8R8A8, ImageFormat::B8G8R8A8},
    {ImageFormat::B8G8R8A8, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, nullptr, ImageFormat::R8G8B8A8, ImageFormat::B8G8R8A8},
    {ImageFormat::R8G8B8, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, nullptr, ImageFormat::R8G8B8A8, ImageFormat::R8G8B8},
    {ImageFormat::R8G8B8, 1, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4, kBGRA, ImageFormat::B8G8R8A8, ImageFormat::R8G8B8},
    {ImageFormat::B8G8R8, 1, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4, kBGRA, ImageFormat::B8G8R8A8, ImageFormat::B8G8R8},
    {ImageFormat::B8G8R8, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, nullptr, ImageFormat::R8G8B8A8, ImageFormat::B8G8R8},
    {ImageFormat::A8, 9, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 1, nullptr, ImageFormat::A8, ImageFormat::A8},
    {ImageFormat::A8, 9, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, nullptr, ImageFormat::A8, ImageFormat::A8},
    {ImageFormat::Y8_U2_V2, 200, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 1, nullptr, ImageFormat::Y8_U2_V2, ImageFormat::Y8_U2_V2},
    {ImageFormat::Y8_U2_V2_A8, 201, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 1, nullptr, ImageFormat::Y8_U2_V2_A8,
     ImageFormat::Y8_U2_V2_A8},
    {ImageFormat::DXT1, ImageFormat::DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
     GL_UNSIGNED_BYTE, 0, kS3TC, ImageFormat::DXT1, ImageFormat::DXT1},
    {ImageFormat::DXT3, ImageFormat::DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
     GL_UNSIGNED_BYTE, 0, kS3TC, ImageFormat::DXT3, ImageFormat::DXT3},
    {ImageFormat::DXT5, ImageFormat::DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
     GL_UNSIGNED_BYTE, 0, kS3TC, ImageFormat::DXT5, ImageFormat::DXT5},
    {ImageFormat::Block4_RGB, ImageFormat::Block4_RGB, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG,
     GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_UNSIGNED_BYTE, 0, kPVRTC, ImageFormat::Block4_RGB, 0},
    {ImageFormat::Block2_RGB, ImageFormat::Block2_RGB, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG,
     GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_UNSIGNED_BYTE, 0, kPVRTC, ImageFormat::Block2_RGB, 0},
    {ImageFormat::Block4_RGBA, ImageFormat::Block4_RGBA, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG,
     GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_UNSIGNED_BYTE, 0, kPVRTC, ImageFormat::Block4_RGBA, 0},
    {ImageFormat::Block2_RGBA, ImageFormat::Block2_RGBA, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
     GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, GL_UNSIGNED_BYTE, 0, kPVRTC, ImageFormat::Block2_RGBA, 0},
};

}  // namespace

// Row 0 must stay plain R8G8B8A8, as Texture::Initialize takes it for an external name without an
// image. The rows are static, so the pointers textures hold stay valid when InitFormats runs
// again.
const TextureFormatRow* TextureManager::GetFormatTable() { return kRows; }

TextureManager::TextureManager(ThreadId renderThread, void* opaque, LRUCache* cache)
    : TextureManagerBase(renderThread), mpOpaque(opaque), mpCache(cache) {}

TextureManager::~TextureManager() {
  {
    // ProcessPendingDeletes takes this lock again, so the mutex must let its holder relock it. Off
    // the render thread the queued names are left to the context.
    Mutex::Locker lock(GetLock());
    if (mpGL && IsRenderThread()) ProcessPendingDeletes();
  }
  ReleaseAllTextures();
  HeapDelete(mpCache);
}

// Needs the context current. It can run again for a new context, since it resets the caps, the
// supported list and the cached bindings.
void TextureManager::InitFormats(HAL* hal) {
  mpHal = hal;
  mpGL = hal->GetFunctions();
  GLint maxSize = 0;
  mpGL->GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  mMaxSize = maxSize > 0 ? Min(UInt32(maxSize), ImageFormat::kMaxImageDimension) : ImageFormat::kMaxImageDimension;
  mCaps = kTexCaps_Always1 | kTexCaps_Always4;
  if (hal->CheckExtension("GL_OES_texture_npot")) mCaps |= kTexCaps_NonPow2;
  if (hal->CheckExtension("GL_OES_required_internalformat") && hal->CheckExtension(kBGRA) &&
      !hal->CheckExtension("GL_IMG_multisampled_render_to_texture"))
    mCaps |= kTexCaps_PreferBGRA;
  const bool bgra = (mCaps & kTexCaps_PreferBGRA) != 0;
  mSupportedCount = 0;
  for (const TextureFormatRow& row : kRows) {
    // One byte order serves all colour rows: with kTexCaps_PreferBGRA the GL_RGBA rows drop out,
    // otherwise the GL_BGRA_EXT rows.
    if (bgra ? row.Format == GL_RGBA : row.Format == GL_BGRA_EXT) continue;
    if (row.Extension && !hal->CheckExtension(row.Extension)) continue;
    // The first usable row of a format wins, so table order is priority: A8 takes its GL_ALPHA
    // row, and the GL_LUMINANCE row after it is passed over.
    if (FindRow(row.ImageFormat)) continue;
    mSupported[mSupportedCount++] = &row;
  }
  ForgetBindings();
  mFormatsReady = true;
}

const TextureFormatRow* TextureManager::FindRow(UInt32 imageFormat) const {
  for (UInt32 i = 0; i < mSupportedCount; ++i)
    if (mSupported[i]->ImageFormat == imageFormat) return mSupported[i];
  return nullptr;
}

// Null for an unsupported format, an empty size or one above mMaxSize. Texture::Initialize checks
// the limit again, because rounding up to powers of two may enlarge the planes.
TextureBase* TextureManager::CreateTexture(UInt32 format, UInt32 levelCount, SizeU size, UInt32 useFlags,
                                           ImageBase* image, const ImageData*) {
  if (!format && image) format = image->GetFormat();
  const TextureFormatRow* row = FindRow(format);
  if (!row || !size.Width || !size.Height || size.Width > mMaxSize || size.Height > mMaxSize) return nullptr;
  if (levelCount == 0) levelCount = 1;
  AllocInfo info = {72};
  void* p = Memory::GetGlobalHeap()->Alloc(sizeof(Texture), &info);
  if (!p) return nullptr;
  Texture* texture = ::new (p) Texture(this, row, format, size, levelCount, useFlags, image);
  if (!AddTexture(texture)) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

// The null row marks the texture as external. Its name is set before AddTexture, since walks of
// the texture list can reach it from then on.
Texture* TextureManager::CreateTextureFromGLName(GLuint name, bool owned, SizeU size, ImageBase* image) {
  AllocInfo info = {72};
  void* p = Memory::GetGlobalHeap()->Alloc(sizeof(Texture), &info);
  if (!p) return nullptr;
  Texture* texture = ::new (p) Texture(this, nullptr, image ? image->GetFormat() : 0, size, 1, 0, image);
  texture->SetExternalName(name, owned);
  if (!AddTexture(texture)) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

Render::DepthStencilBuffer* TextureManager::CreateDepthStencilBuffer(SizeU size) {
  AllocInfo info = {72};
  void* p = Memory::GetGlobalHeap()->Alloc(sizeof(DepthStencilBuffer), &info);
  if (!p) return nullptr;
  DepthStencilBuffer* buffer = ::new (p) DepthStencilBuffer(this, size);
  // GL calls belong to the render thread; elsewhere the buffer is returned without Initialize
  // having run.
  if (mpGL && IsRenderThread()) buffer->Initialize();
  return buffer;
}

// Wraps an existing renderbuffer and asks GL for its size. A name that was generated but not yet
// bound is no renderbuffer to GL and gives null. The renderbuffer stays bound afterwards.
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

// One format stands for its family, as the rows of a family depend on the same extension.
UInt32 TextureManager::GetTextureCaps() const {
  UInt32 caps = 0;
  for (UInt32 i = 0; i < mSupportedCount; ++i) {
    switch (mSupported[i]->ImageFormat) {
      case ImageFormat::DXT5: caps |= TextureCaps_DdsCompressed; break;
      case ImageFormat::Block4_RGBA: caps |= TextureCaps_PvrCompressed; break;
      default: break;
    }
  }
  return caps;
}

// 0 means unsupported. Losing FormatCaps_GenMipmaps makes Texture::Initialize choose
// kTexFlag_FullChain for block formats.
UInt32 TextureManager::GetFormatCaps(UInt32 format) const {
  if (!FindRow(format)) return 0;
  UInt32 caps = FormatCaps_FromSource | FormatCaps_Mappable | FormatCaps_Update | 0x10 | FormatCaps_GenMipmaps;
  if (ImageFormat::IsBlockCompressed(format)) caps &= ~UInt32(FormatCaps_Update | FormatCaps_GenMipmaps);
  // Glyph textures take many small rectangles: A8 textures are updated,
  // not mapped (a mapping uploads every row on unmap).
  if (format == ImageFormat::A8) caps &= ~UInt32(FormatCaps_MapMask);
  return caps;
}

// Without GL_OES_texture_npot only wrapping and mipmaps call for powers of two: a clamped 300 x
// 200 texture keeps its size, one with ImageUse_Wrap becomes 512 x 256. The other two caps are set
// for every context, so they do not fail after InitFormats.
bool TextureManager::CheckNonPow2(UInt32 useFlags) const {
  UInt32 required = kTexCaps_Always1;
  if (useFlags & (ImageUse_Wrap | ImageUse_GenMipmaps)) required |= kTexCaps_NonPow2;
  if (useFlags & kTextureUse_RenderTarget) required |= kTexCaps_Always4;
  return (mCaps & required) == required;
}

bool TextureManager::IsRenderTargetFormat(UInt32 format) const {
  return format == ImageFormat::R8G8B8A8 || format == ImageFormat::B8G8R8A8;
}

// Runs on the render thread. With the bindings forgotten, the first bind of each unit reaches GL,
// whatever other code bound between frames.
void TextureManager::BeginFrame() {
  ProcessPendingDeletes();
  ForgetBindings();
}

// An early return leaves the active unit as it was, so code that sets texture parameters next must
// call SetActiveUnit. Units from kCachedUnits on go to GL each time.
void TextureManager::BindUnit(UInt32 unit, GLuint name) {
  if (unit < kCachedUnits && mBoundUnit[unit] == SInt64(name)) return;
  SetActiveUnit(unit);
  mpGL->BindTexture(GL_TEXTURE_2D, name);
  if (unit < kCachedUnits) mBoundUnit[unit] = name;
}

void TextureManager::SetActiveUnit(UInt32 unit) {
  if (mActiveUnit == SInt64(unit)) return;
  mpGL->ActiveTexture(GL_TEXTURE0 + unit);
  mActiveUnit = unit;
}

// -1 means unknown. The entries are SInt64 so that it differs from every GLuint, including 0,
// which is a known empty binding.
void TextureManager::ForgetBindings() {
  for (SInt64& b : mBoundUnit) b = -1;
  mActiveUnit = -1;
}

// Serves three kinds of object: del selects the member of Functions that holds the matching GL
// delete call. The render thread deletes at once; other threads queue the name.
void TextureManager::DeleteOrQueue(GLuint name, ArrayLH<GLuint>* pending,
                                   void (GL_APIENTRY* Functions::*del)(GLsizei, const GLuint*)) {
  if (!name) return;
  if (mpGL && IsRenderThread()) {
    (mpGL->*del)(1, &name);
    return;
  }
  Mutex::Locker lock(GetLock());
  // Out of memory the name leaks: GL frees it with the context.
  pending->PushBack(name);
}

// Other threads leave the binding cache alone; ProcessPendingDeletes clears the entries when it
// deletes the queued name.
void TextureManager::DeleteTexture(GLuint name) {
  if (!name) return;
  if (IsRenderThread()) {
    // GL unbinds a deleted texture; a later texture may get its name.
    for (SInt64& b : mBoundUnit)
      if (b == SInt64(name)) b = -1;
  }
  DeleteOrQueue(name, &mPendingTextures, &Functions::DeleteTextures);
}

void TextureManager::DeleteFramebuffer(GLuint name) {
  DeleteOrQueue(name, &mPendingFramebuffers, &Functions::DeleteFramebuffers);
}

void TextureManager::DeleteRenderbuffer(GLuint name) {
  DeleteOrQueue(name, &mPendingRenderbuffers, &Functions::DeleteRenderbuffers);
}

// Needs the render thread; without GL the names stay queued. Sizes are tested because taking the
// address of element 0 needs an element, and cached bindings are cleared while the queue still
// holds the names.
void TextureManager::ProcessPendingDeletes() {
  if (!mpGL) return;
  Mutex::Locker lock(GetLock());
  if (UPInt n = mPendingTextures.GetSize()) {
    mpGL->DeleteTextures(GLsizei(n), &mPendingTextures[0]);
    for (UPInt i = 0; i < n; ++i)
      for (SInt64& b : mBoundUnit)
        if (b == SInt64(mPendingTextures[i])) b = -1;
  }
  if (UPInt n = mPendingRenderbuffers.GetSize()) mpGL->DeleteRenderbuffers(GLsizei(n), &mPendingRenderbuffers[0]);
  if (UPInt n = mPendingFramebuffers.GetSize()) mpGL->DeleteFramebuffers(GLsizei(n), &mPendingFramebuffers[0]);
  mPendingTextures.Clear();
  mPendingRenderbuffers.Clear();
  mPendingFramebuffers.Clear();
}

// Locked because other threads may be adding names meanwhile.
UPInt TextureManager::GetPendingTextureCount() const {
  Mutex::Locker lock(GetLock());
  return mPendingTextures.GetSize();
}

UPInt TextureManager::GetPendingRenderbufferCount() const {
  Mutex::Locker lock(GetLock());
  return mPendingRenderbuffers.GetSize();
}

UPInt TextureManager::GetPendingFramebufferCount() const {
  Mutex::Locker lock(GetLock());
  return mPendingFramebuffers.GetSize();
}

// For a context that is gone: queued names are dropped without GL calls, since in a new context
// the same numbers may belong to live objects.
void TextureManager::ForgetGLNames() {
  Mutex::Locker lock(GetLock());
  mPendingTextures.Clear();
  mPendingRenderbuffers.Clear();
  mPendingFramebuffers.Clear();
  for (TextureBase* t = GetFirstTextureLocked(); t; t = t->GetNextLocked()) t->OnContextLost();
  ForgetBindings();
}

// Comes after InitFormats, whose limits and caps Initialize reads. Textures that fail for size or
// the memory ceiling stay lost and are tried by the next call; those that end in kTexState_Failed
// are not.
void TextureManager::RecreateLostTextures() {
  Mutex::Locker lock(GetLock());
  for (TextureBase* t = GetFirstTextureLocked(); t; t = t->GetNextLocked()) {
    // A derived manager may list textures of its own.
    Texture* texture = dynamic_cast<Texture*>(t);
    if (texture && texture->GetState() == kTexState_Lost) texture->Initialize();
  }
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
