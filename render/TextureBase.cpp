/*
 * Gives pixel access in plain memory and the shared bookkeeping of textures and their manager. A
 * texture links itself into its manager's list on construction and leaves it on destruction, or
 * earlier when the manager drops its links; both sides change the links only under the manager's
 * mutex. Work from other threads reaches the render thread through two queues, which hold a
 * reference to each entry until ProcessQueues has handled it.
 */
#include "render/TextureBase.h"

namespace Ambrel {
namespace Render {

// Texture - Software pixel access

namespace {

class SoftwarePixelAccess : public PixelAccess {
 public:
  // The cursor is reset first, so a false return leaves no pixel pointer from an earlier walk. The
  // format is checked before the plane is fetched, which limits the later switches to the five
  // layouts they handle.
  bool Begin(const ImageData& data, PixelCursor* cursorOut) const override {
    *cursorOut = PixelCursor();
    switch (data.Format) {
      case ImageFormat::R8G8B8A8: case ImageFormat::B8G8R8A8: case ImageFormat::R8G8B8:
      case ImageFormat::B8G8R8: case ImageFormat::A8:
        break;
      default:
        return false;
    }
    ImagePlane plane;
    if (!data.GetPlane(0, &plane) || !plane.pData) return false;
    // Bytes the pixels of one row take, without padding: 10 pixels of a 24-bit format need 30, so
    // a pitch of 32 passes and one of 28 is refused. DataSize has to cover the full pitch of every
    // row, the last one included.
    UPInt rowBytes = UPInt(plane.Width) * (ImageFormat::GetBitsPerPixel(data.Format) / 8);
    // A plane whose rows do not hold its width cannot be walked safely.
    if (plane.Pitch < rowBytes || plane.DataSize < plane.Pitch * plane.Height) return false;
    cursorOut->Format = data.Format;
    cursorOut->Plane = plane;
    cursorOut->pRow = plane.pData;
    return true;
  }

  void SelectRow(PixelCursor* cursor, UInt32 y) const override {
    AMB_ASSERT(y < cursor->Plane.Height);
    cursor->pRow = cursor->Plane.GetRow(y);
  }

  // Bytes are picked by their position in memory: in B8G8R8A8 the bytes 10 20 30 FF (hex) come
  // back as 0xFF302010.
  UInt32 GetPixel(const PixelCursor& cursor, UInt32 x) const override {
    AMB_ASSERT(x < cursor.Plane.Width);
    const UInt8* p = cursor.pRow;
    switch (cursor.Format) {
      case ImageFormat::R8G8B8A8: p += UPInt(x) * 4; return Pack(p[3], p[0], p[1], p[2]);
      case ImageFormat::B8G8R8A8: p += UPInt(x) * 4; return Pack(p[3], p[2], p[1], p[0]);
      case ImageFormat::R8G8B8: p += UPInt(x) * 3; return Pack(255, p[0], p[1], p[2]);
      case ImageFormat::B8G8R8: p += UPInt(x) * 3; return Pack(255, p[2], p[1], p[0]);
      case ImageFormat::A8: return Pack(p[x], 255, 255, 255);
      default: return 0;
    }
  }

  // The cursor is const but the pixels it points to are not. The narrowing casts keep the low byte
  // of each shift, so 0x80FF4020 splits into a=80, r=FF, g=40, b=20.
  void SetPixel(const PixelCursor& cursor, UInt32 x, UInt32 argb) const override {
    AMB_ASSERT(x < cursor.Plane.Width);
    UInt8* p = cursor.pRow;
    UInt8 a = UInt8(argb >> 24), r = UInt8(argb >> 16), g = UInt8(argb >> 8), b = UInt8(argb);
    switch (cursor.Format) {
      case ImageFormat::R8G8B8A8: p += UPInt(x) * 4; p[0] = r; p[1] = g; p[2] = b; p[3] = a; break;
      case ImageFormat::B8G8R8A8: p += UPInt(x) * 4; p[0] = b; p[1] = g; p[2] = r; p[3] = a; break;
      case ImageFormat::R8G8B8: p += UPInt(x) * 3; p[0] = r; p[1] = g; p[2] = b; break;
      case ImageFormat::B8G8R8: p += UPInt(x) * 3; p[0] = b; p[1] = g; p[2] = r; break;
      case ImageFormat::A8: p[x] = a; break;
      default: break;
    }
  }

 private:
  // Each argument must be within 0..255, as nothing is masked here. Being unsigned 32-bit, an
  // alpha of 128 or more shifts into the top byte without signed overflow.
  static UInt32 Pack(UInt32 a, UInt32 r, UInt32 g, UInt32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
  }
};

const SoftwarePixelAccess sSoftwarePixelAccess;

}  // namespace

const PixelAccess* PixelAccess::GetSoftware() { return &sSoftwarePixelAccess; }

// Texture - TextureBase

TextureBase::TextureBase(TextureManagerBase* manager, UInt32 format, SizeU size,
                         UInt32 levelCount, UInt32 useFlags, ImageBase* image)
    : mpManager(manager), mFormat(format), mSize(size), mLevelCount(levelCount),
      mUseFlags(useFlags), mpImage(image) {
  // A texture without a manager is never listed, and its destructor then takes no lock.
  if (manager) {
    Mutex::Locker lock(&manager->mLock);
    manager->LinkLocked(this);
  }
}

TextureBase::~TextureBase() {
  TextureManagerBase* manager = mpManager;
  if (manager) {
    Mutex::Locker lock(&manager->mLock);
    // The link is read again under the lock because ReleaseAllTextures may have cleared it since
    // the first look; unlinking twice would corrupt the list and the count.
    if (mpManager) manager->UnlinkLocked(this);
  }
}

void TextureBase::GetUVGenMatrix(Matrix2D* matrixOut) const {
  matrixOut->SetIdentity();
  // A width of 256 gives 1/256, so texel 64 maps to 0.25. A zero side gives scale 0 instead of a
  // division by zero.
  matrixOut->M[0][0] = mSize.Width ? 1.0f / float(mSize.Width) : 0.0f;
  matrixOut->M[1][1] = mSize.Height ? 1.0f / float(mSize.Height) : 0.0f;
}

bool TextureBase::ReadBack(RenderTarget*) { return false; }

void TextureBase::ReleaseManager() {
  TextureManagerBase* manager = mpManager;
  if (!manager) return;
  Mutex::Locker lock(&manager->mLock);
  if (mpManager) manager->UnlinkLocked(this);
}

// Texture - TextureManagerBase

TextureManagerBase::TextureManagerBase(ThreadId renderThread)
    : mRenderThread(renderThread ? renderThread : GetCurrentThreadId()), mNotifier(this) {}

TextureManagerBase::~TextureManagerBase() {
  // Links are cleared before the queues are released: a texture whose last reference is dropped
  // below then finds no manager in its destructor and does not try to take the mutex held here.
  ReleaseAllTextures();
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mInitQueue.GetSize(); ++i) mInitQueue[i]->Release();
  for (UPInt i = 0; i < mUpdateQueue.GetSize(); ++i) mUpdateQueue[i]->Release();
  mInitQueue.Clear();
  mUpdateQueue.Clear();
}

// The caller holds mLock. New textures go to the front, so the list runs from newest to oldest.
void TextureManagerBase::LinkLocked(TextureBase* texture) {
  texture->mpPrev = nullptr;
  texture->mpNext = mpFirst;
  if (mpFirst) mpFirst->mpPrev = texture;
  mpFirst = texture;
  ++mTextureCount;
}

void TextureManagerBase::UnlinkLocked(TextureBase* texture) {
  AMB_ASSERT(texture->mpManager == this);
  if (texture->mpPrev)
    texture->mpPrev->mpNext = texture->mpNext;
  else
    mpFirst = texture->mpNext;
  if (texture->mpNext) texture->mpNext->mpPrev = texture->mpPrev;
  texture->mpPrev = texture->mpNext = nullptr;
  texture->mpManager = nullptr;
  --mTextureCount;
}

void TextureManagerBase::ReleaseAllTextures() {
  // No reference is dropped here, since the list holds none; the textures live on without a
  // manager. Each unlink moves mpFirst on, which ends the loop.
  Mutex::Locker lock(&mLock);
  while (mpFirst) UnlinkLocked(mpFirst);
}

UPInt TextureManagerBase::GetTextureCount() const {
  Mutex::Locker lock(&mLock);
  return mTextureCount;
}

bool TextureManagerBase::HasPendingWork() const {
  Mutex::Locker lock(&mLock);
  return mInitQueue.GetSize() != 0 || mUpdateQueue.GetSize() != 0;
}

bool TextureManagerBase::AddTexture(TextureBase* texture) {
  if (IsRenderThread()) return texture->Initialize();
  Mutex::Locker lock(&mLock);
  if (!mInitQueue.PushBack(texture)) return false;
  // Still under the lock, so ProcessQueues cannot take the entry out and release it before this
  // reference exists. A failed push takes no reference.
  texture->AddRef();
  return true;
}

void TextureManagerBase::ProcessQueues() {
  AMB_ASSERT(IsRenderThread());
  // Work is taken out under the lock and done without it, so that textures
  // may call back into the manager.
  for (;;) {
    TextureBase* texture = nullptr;
    ImageBase* image = nullptr;
    {
      Mutex::Locker lock(&mLock);
      // New textures go before image updates, so one that is still queued is initialised before an
      // update queued for its image. Taking index 0 keeps each queue in order of arrival.
      if (mInitQueue.GetSize()) {
        texture = mInitQueue[0];
        mInitQueue.RemoveAt(0);
      } else if (mUpdateQueue.GetSize()) {
        image = mUpdateQueue[0];
        mUpdateQueue.RemoveAt(0);
      } else {
        return;
      }
    }
    if (texture) {
      texture->Initialize();
      texture->Release();
    } else {
      TextureBase* imageTexture = image->GetCachedTexture();
      // The image may have no texture by now, or one made by another manager; the entry is then
      // only released.
      if (imageTexture && imageTexture->GetManager() == this) imageTexture->Update();
      image->Release();
    }
  }
}

void TextureManagerBase::Notifier::OnImageUpdate(ImageBase* image) {
  Mutex::Locker lock(&mpOwner->mLock);
  ArrayLH<ImageBase*>& queue = mpOwner->mUpdateQueue;
  // An image waits in the queue at most once, so several changes before the next ProcessQueues
  // cost one update. Once taken out, it can be queued again.
  for (UPInt i = 0; i < queue.GetSize(); ++i)
    if (queue[i] == image) return;
  if (queue.PushBack(image)) image->AddRef();
}

void TextureManagerBase::Notifier::OnImageUpdateRect(ImageBase* image, const RectI&) {
  // Rectangles are folded into a whole update of the image's texture.
  OnImageUpdate(image);
}

}  // namespace Render
}  // namespace Ambrel
