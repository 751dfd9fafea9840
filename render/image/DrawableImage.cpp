#include "render/image/DrawableImage.h"

#include "kernel/MessageLog.h"
#include "kernel/Mutex.h"
#include "render/Fence.h"
#include "render/HALBase.h"
#include "render/RenderTarget.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Render {

namespace {

// Drops an image's reference on its render target. On the render thread the
// target also leaves the HAL's pool, so that it and its texture go now.
void ReleaseImageTarget(RenderTarget* target, bool onRenderThread) {
  if (onRenderThread) {
    if (TargetBufferPool* pool = target->GetPool()) pool->ReleaseTarget(target);
  }
  target->Release();
}

// Takes over the GPU resources of an image released off the render thread
// and drops them there.
class DrawableImageThreadDelete : public RenderThreadTask {
 public:
  DrawableImageThreadDelete(TextureBase* texture, RenderTarget* target, Fence* fence, bool mapped)
      : mpTexture(texture), mpTarget(target), mpFence(fence), mMapped(mapped) {}
  // Not executed: the render thread is gone and the pool left alone.
  ~DrawableImageThreadDelete() override { Drop(false); }
  void Execute() override { Drop(true); }

 private:
  void Drop(bool onRenderThread) {
    if (mMapped && mpTexture) mpTexture->Unmap();
    mMapped = false;
    if (mpFence) {
      if (mpFence->IsPending()) mpFence->WaitFence();
      mpFence->Release();
      mpFence = nullptr;
    }
    if (mpTarget) ReleaseImageTarget(mpTarget, onRenderThread);
    mpTarget = nullptr;
    if (mpTexture) mpTexture->Release();
    mpTexture = nullptr;
  }

  TextureBase* mpTexture;  // counted
  RenderTarget* mpTarget;  // counted
  Fence* mpFence;          // counted
  bool mMapped;
};

}  // namespace

// DrawableImage - Life

DrawableImage* DrawableImage::Create(UInt32 format, SizeU size, bool transparent, UInt32* fillColor,
                                     DrawableImageContext* context) {
  AMB_ASSERT(context && fillColor);
  DrawableImage* image = new DrawableImage;
  if (!image) return nullptr;
  image->mTransparent = transparent;
  if (!image->Init(format, size, context)) {
    image->Release();
    return nullptr;
  }
  if (!transparent) *fillColor |= 0xFF000000u;
  image->Fill(*fillColor);
  return image;
}

DrawableImage* DrawableImage::Create(bool transparent, ImageBase* source, DrawableImageContext* context) {
  AMB_ASSERT(context && source);
  DrawableImage* image = new DrawableImage;
  if (!image) return nullptr;
  image->mTransparent = transparent;
  source->AddRef();
  image->mpSource = source;
  if (!image->Init(source->GetFormat(), source->GetSize(), context)) {
    image->Release();
    return nullptr;
  }
  return image;
}

bool DrawableImage::Init(UInt32 format, SizeU size, DrawableImageContext* context) {
  if (context != mpContext) {
    context->AddRef();
    if (mpContext) mpContext->Release();
    mpContext = context;
  }
  if (mpRenderTarget) mpRenderTarget->Release();
  mpRenderTarget = nullptr;
  const RenderServices services = GetServices();
  mFormat = format;
  mSize = size;
  if (!mpQueue) {
    DrawableImageQueue* queue = new (Memory::HeapOrGlobal(this)) DrawableImageQueue(context);
    if (!queue) return false;
    if (!queue->Init()) {
      queue->Release();
      return false;
    }
    mpQueue = queue;
    queue->LinkImage(this);
  }
  // The pixels will live in a texture: room under the memory ceiling is
  // taken now, on the movie thread, where the script can be refused.
  if (services.pTextureManager && !context->IsRenderThread() && !ChargeResidency()) return false;
  if (mpSource) {
    // Commands on the source run before the copy.
    return JoinQueue(mpSource);
  }
  if (!services.pTextureManager) return InitCPUStore();
  if (context->IsRenderThread()) {
    CreateTextureAndTarget(services.pHAL, services.pTextureManager);
    return true;
  }
  return SubmitCreate();
}

bool DrawableImage::InitCPUStore() {
  if (mpCPUStore) return true;
  SizeU storeSize(Max<UInt32>(mSize.Width, 1), Max<UInt32>(mSize.Height, 1));
  mpCPUStore = RawImage::Create(ImageFormat::R8G8B8A8, 1, storeSize, 0, Memory::HeapOrGlobal(this));
  if (!mpCPUStore) return false;
  mFormat = ImageFormat::R8G8B8A8;
  mCPUData.Clear();
  if (!mpCPUStore->Decode(&mCPUData)) return false;
  ClipCPUDataToSize();
  mState |= DrawableState_MappedMask;
  return true;
}

void DrawableImage::ClipCPUDataToSize() {
  if (mCPUData.RawPlaneCount == 0) return;
  ImagePlane& plane = mCPUData.pPlanes[0];
  plane.Width = Min(plane.Width, mSize.Width);
  plane.Height = Min(plane.Height, mSize.Height);
}

DrawableImage::~DrawableImage() {
  const bool onRenderThread = !mpContext || mpContext->IsRenderThread();
  TextureBase* texture = GetCachedTexture();
  bool mapped = (mState & DrawableState_Mapped) != 0 && texture;
  if (mapped && onRenderThread) {
    texture->Unmap();
    mapped = false;
  }
  mState &= ~UInt32(DrawableState_MappedMask);
  if (mpQueue) {
    Mutex::Locker lock(mpQueue->GetStateLock());
    mpQueue->UnlinkImage(this);
  }
  RenderThreadQueue* renderQueue = mpContext ? mpContext->GetRenderThreadQueue() : nullptr;
  if (!onRenderThread && renderQueue && (texture || mpRenderTarget || mpFence)) {
    // GPU resources go on the render thread; the task holds them.
    if (texture) texture->AddRef();
    DrawableImageThreadDelete* task = new DrawableImageThreadDelete(texture, mpRenderTarget, mpFence, mapped);
    if (task) {
      mpRenderTarget = nullptr;
      mpFence = nullptr;
      SetTexture(nullptr);
      renderQueue->PostTask(task);
      task->Release();
    } else if (texture) {
      texture->Release();
    }
  }
  if (mpFence) {
    if (mpFence->IsPending()) mpFence->WaitFence();
    mpFence->Release();
  }
  if (mpRenderTarget) ReleaseImageTarget(mpRenderTarget, onRenderThread);
  if (mpSource) mpSource->Release();
  mCPUData.Clear();
  if (mpCPUStore) mpCPUStore->Release();
  if (mpQueue) mpQueue->Release();
  TakeCharge();
  if (mpContext) mpContext->Release();
}

UPInt DrawableImage::ResidencyBytes(UInt32 format, SizeU size) {
  const UInt64 w = ImageFormat::RoundUpPowerOfTwo(Max<UInt32>(size.Width, 1));
  const UInt64 h = ImageFormat::RoundUpPowerOfTwo(Max<UInt32>(size.Height, 1));
  const UInt64 bytesPerPixel = Max<UInt32>(ImageFormat::GetBitsPerPixel(format) / 8, 1);
  // Rows a texture of a 24-bit format holds have 4 bytes a pixel. The GPU
  // storage is charged as the GL texture charges it: its level and the one
  // below (a quarter), which its maximum level of 1 admits.
  const UInt64 texel = bytesPerPixel < 4 ? 4 : bytesPerPixel;
  const UInt64 level = w * h * texel;
  const UInt64 below = (w > 1 || h > 1) ? Max<UInt64>(w / 2, 1) * Max<UInt64>(h / 2, 1) * texel : 0;
  // The CPU copy's heap block adds a header and rounds up to pages.
  const UInt64 blockSlack = 0x10000;
  return UPInt(level * 2 + below + blockSlack);
}

bool DrawableImage::ChargeResidency() {
  if (mChargedBytes || !mpContext) return true;
  Heap* heap = mpContext->GetChargeHeap();
  if (!heap) return true;
  const UPInt bytes = ResidencyBytes(mFormat, mpSource ? mpSource->GetSize() : mSize);
  if (!mpContext->ChargeResidency(bytes)) return false;
  heap->AddRef();
  mpChargeHeap = heap;
  mChargedBytes = bytes;
  return true;
}

UPInt DrawableImage::TakeCharge() {
  const UPInt bytes = mChargedBytes;
  if (!bytes) return 0;
  mpChargeHeap->ReleaseExternal(bytes);
  mpChargeHeap->Release();
  mpChargeHeap = nullptr;
  mChargedBytes = 0;
  return bytes;
}

RenderServices DrawableImage::GetServices() const {
  RenderServices services;
  if (mpContext) mpContext->GetRenderServices(&services);
  return services;
}

// DrawableImage - Image interface

bool DrawableImage::Decode(ImageData* dest, LineWriter writer, void* arg) {
  // Only the CPU store can be shared; texture pixels are the render thread's.
  return mpCPUStore && mpCPUStore->Decode(dest, writer, arg);
}

TextureBase* DrawableImage::GetTexture(TextureManagerBase* manager) {
  if (mpSource) {
    const ImageType type = mpSource->GetImageType();
    if (type != ImageType_Source && UInt32(type) != 7) return mpSource->GetTexture(manager);
  }
  return ImageBase::GetTexture(manager);
}

void DrawableImage::TextureLost(UInt32 reason) {
  if (reason != 1) return;
  if (mpRenderTarget) mpRenderTarget->Release();
  mpRenderTarget = nullptr;
}

const PixelAccess* DrawableImage::GetPixelAccess() const {
  const RenderServices services = GetServices();
  return services.pTextureManager ? services.pTextureManager->GetPixelAccess() : PixelAccess::GetSoftware();
}

// DrawableImage - Residency (render thread)

bool DrawableImage::CreateTextureAndTarget(HALBase* hal, TextureManagerBase* manager) {
  if (!manager) return false;
  const SizeU rounded(ImageFormat::RoundUpPowerOfTwo(mSize.Width), ImageFormat::RoundUpPowerOfTwo(mSize.Height));
  if (!rounded.Width || !rounded.Height) return false;
  // The texture's pixels come from its own mapped copy, so it names no
  // image to refresh from: it may outlive this one on the render thread.
  // The image's charge gives way to the texture's own (its CPU copy in
  // the global heap, its GPU storage charged there), which may use the
  // room the charge held even when another thread took it meanwhile.
  const UPInt lent = TakeCharge();
  const Heap::CeilingReserveScope room(lent ? Memory::GetGlobalHeap() : nullptr, lent);
  TextureBase* texture = manager->CreateTexture(mFormat, 1, rounded, kTextureUsage, mpSource, nullptr);
  if (!texture) {
    MessageLog::LogGlobal(kMsg_Error, "Bitmap %ux%u: its texture cannot be made; its commands are dropped",
                          unsigned(mSize.Width), unsigned(mSize.Height));
    return false;
  }
  SetTexture(texture);
  texture->Release();
  // The HAL's target pool keeps the target; the image holds a reference of its own.
  RenderTarget* target = hal ? hal->createRenderTarget(texture, false) : nullptr;
  if (target) target->AddRef();
  if (mpRenderTarget) mpRenderTarget->Release();
  mpRenderTarget = target;
  return mpRenderTarget != nullptr;
}

bool DrawableImage::EnsureRenderTarget() {
  if (mpRenderTarget) return true;
  const RenderServices services = GetServices();
  HALBase* hal = services.pHAL;
  TextureManagerBase* manager = services.pTextureManager;
  Ptr<ImageBase> source = mpSource;
  if (TextureBase* own = GetCachedTexture()) {
    if (!hal) return false;
    mpRenderTarget = hal->createRenderTarget(own, false);
    if (!mpRenderTarget) return false;
    mpRenderTarget->AddRef();
    if (source) {
      mpSource->Release();
      mpSource = nullptr;
      CopySourceByCPU(source.Get());
    }
    return true;
  }
  if (!source) return false;
  if (!manager) return false;
  const SizeU size = source->GetSize();
  Ptr<TextureBase> sourceTexture = source->GetTexture(manager);
  mpSource->Release();
  mpSource = nullptr;
  if (!Init(manager->GetDefaultFormat(), size, mpContext) || !mpRenderTarget) return false;
  if (!sourceTexture) {
    CopySourceByCPU(source.Get());
    return true;
  }
  // GPU copy of the source's texture into the new target.
  const bool frameOpened = !(hal->GetState() & kHAL_InFrame) && hal->BeginFrame();
  const bool sceneWasOpen = (hal->GetState() & kHAL_InScene) != 0;
  if (sceneWasOpen) hal->EndScene();
  hal->BeginScene();
  const SizeU targetSize = mpRenderTarget->GetBufferSize();
  hal->PushRenderTarget(RectF(0, 0, float(targetSize.Width), float(targetSize.Height)), mpRenderTarget, 2);
  const SizeU textureSize = sourceTexture->GetSize();
  Matrix2D texMatrix;
  texMatrix.SetIdentity();
  texMatrix.M[0][0] = float(targetSize.Width) / float(Max<UInt32>(textureSize.Width, 1));
  texMatrix.M[1][1] = float(targetSize.Height) / float(Max<UInt32>(textureSize.Height, 1));
  hal->applyBlendMode(16, true, true);
  // The quad covers the whole target in clip space, rows as they lie (no
  // display is open, so the view matrices do not describe this target).
  const Matrix2D wholeTarget(2.0f, 0, 0, 2.0f, -1.0f, -1.0f);
  hal->DrawableCopyback(sourceTexture.Get(), wholeTarget, texMatrix);
  hal->PopRenderTarget(2);
  ReadBack();
  hal->EndScene();
  if (sceneWasOpen) hal->BeginScene();
  if (frameOpened) hal->EndFrame();
  return true;
}

bool DrawableImage::CopySourceByCPU(ImageBase* source) {
  if (!MapPixels(false)) return false;
  const PixelAccess* access = GetPixelAccess();
  PixelCursor destCursor;
  if (!access->Begin(mCPUData, &destCursor)) {
    UnmapPixels();
    return false;
  }
  ImageData view;
  PixelCursor sourceCursor;
  bool copied = false;
  // Sources whose pixels cannot be viewed in place (24-bit library images,
  // image sources) decode into planes of their own first.
  Ptr<RawImage> decoded;
  bool viewable = GetImageData(&view, source);
  if (!viewable && source->GetFormat() != mCPUData.Format) {
    decoded = Ptr<RawImage>::Adopt(
        RawImage::Create(source->GetFormat(), 1, source->GetSize(), 0, Memory::HeapOrGlobal(this)));
    view.Clear();
    viewable = decoded && decoded->Decode(&view) && source->Decode(&view, CopyLine, nullptr);
  }
  if (viewable && access->Begin(view, &sourceCursor)) {
    const SizeU viewSize = view.GetSize();
    const UInt32 w = Min(viewSize.Width, mSize.Width), h = Min(viewSize.Height, mSize.Height);
    for (UInt32 y = 0; y < h; ++y) {
      access->SelectRow(&sourceCursor, y);
      access->SelectRow(&destCursor, y);
      for (UInt32 x = 0; x < w; ++x) access->SetPixel(destCursor, x, access->GetPixel(sourceCursor, x));
    }
    copied = true;
  } else if (source->GetFormat() == mCPUData.Format) {
    copied = source->Decode(&mCPUData, CopyLine, nullptr);
  }
  if (copied && !mTransparent) {
    for (UInt32 y = 0; y < mSize.Height; ++y) {
      access->SelectRow(&destCursor, y);
      for (UInt32 x = 0; x < mSize.Width; ++x)
        access->SetPixel(destCursor, x, access->GetPixel(destCursor, x) | 0xFF000000u);
    }
  }
  UnmapPixels();
  return copied;
}

bool DrawableImage::Realize() {
  if (!mpSource) return true;
  if (GetServices().pTextureManager) return EnsureRenderTarget();
  // Without textures the pixels live in the CPU store.
  Ptr<ImageBase> source = mpSource;
  mpSource->Release();
  mpSource = nullptr;
  mSize = source->GetSize();
  if (!InitCPUStore()) return false;
  CopySourceByCPU(source.Get());
  return true;
}

bool DrawableImage::MapPixels(bool readOnly, bool remapLater) {
  Mutex::Locker lock(mpQueue->GetStateLock());
  if (mState & (readOnly ? UInt32(DrawableState_MappedMask) : UInt32(DrawableState_Mapped))) return true;
  if (mState & DrawableState_Readable) {
    // A read-only view of the source gives way to the image's own pixels.
    mCPUData.Clear();
    mState &= ~UInt32(DrawableState_MappedMask);
  }
  if (readOnly && mpSource) {
    mCPUData.Clear();
    if (GetImageData(&mCPUData, mpSource)) {
      mState |= DrawableState_Readable;
      return true;
    }
    mCPUData.Clear();
  }
  if (mpSource && !Realize()) return false;
  if (mState & DrawableState_Mapped) return true;  // the CPU store
  if (TextureBase* texture = GetCachedTexture()) {
    mCPUData.Clear();
    if (texture->Map(&mCPUData, 0, 1)) {
      ClipCPUDataToSize();
      mState |= DrawableState_MappedMask;
    }
  }
  if (remapLater) mState |= DrawableState_RemapAfterReadBack;
  return (mState & DrawableState_MappedMask) != 0;
}

void DrawableImage::UnmapPixels() {
  Mutex::Locker lock(mpQueue->GetStateLock());
  if (!(mState & DrawableState_MappedMask)) return;
  // The CPU store stays mapped, also once a renderer made a texture to
  // show it (the texture then reloads from the store on upload).
  if (mpCPUStore) return;
  TextureBase* texture = GetCachedTexture();
  if (!texture) {
    // A read-only view of the source ends.
    mCPUData.Clear();
    mState &= ~UInt32(DrawableState_MappedMask);
    return;
  }
  if (mState & DrawableState_Mapped) texture->Unmap();
  mCPUData.Clear();
  mState &= ~UInt32(DrawableState_MappedMask);
}

void DrawableImage::Upload() {
  TextureBase* texture = GetCachedTexture();
  if (!texture) return;
  UnmapPixels();
  texture->Update();
}

void DrawableImage::ReadBack() {
  TextureBase* texture = GetCachedTexture();
  if (!texture) return;
  UnmapPixels();
  if (mpRenderTarget) texture->ReadBack(mpRenderTarget);
  const RenderServices services = GetServices();
  if (FenceManager* fences = services.pHAL ? services.pHAL->GetFenceManager() : nullptr) {
    Fence* fence = fences->InsertFence();
    SetFence(fence);
    if (fence) fence->Release();
  }
  if (mState & DrawableState_RemapAfterReadBack) {
    mState &= ~UInt32(DrawableState_RemapAfterReadBack);
    MapPixels(false);
  }
}

void DrawableImage::SetFence(Fence* fence) {
  if (fence) fence->AddRef();
  if (mpFence) mpFence->Release();
  mpFence = fence;
}

ImageData* DrawableImage::GetCPUData() {
  if (mpFence) {
    if (mpFence->IsPending()) mpFence->WaitFence();
    mpFence->Release();
    mpFence = nullptr;
  }
  return &mCPUData;
}

bool DrawableImage::GetImageData(ImageData* out, ImageBase* image) {
  if (!image) return false;
  if (image->GetImageType() == ImageType_Drawable) {
    DrawableImage* drawable = static_cast<DrawableImage*>(image);
    if (!drawable->MapPixels(true)) return false;
    const ImageData* data = drawable->GetCPUData();
    if (data->RawPlaneCount == 0) return false;
    out->Clear();
    if (!out->Initialize(data->Format, 1, 1, false)) return false;
    out->SetPlane(0, data->pPlanes[0]);
    return true;
  }
  if (image->GetImageType() == ImageType_Raw &&
      (image->GetFormat() == ImageFormat::R8G8B8A8 || image->GetFormat() == ImageFormat::B8G8R8A8)) {
    out->Clear();
    return image->Decode(out, nullptr, nullptr);
  }
  return false;
}

bool DrawableImage::CanRunAtOnce() {
  if (!(mState & DrawableState_MappedMask) || mpFence) return false;
  return mpQueue->IsEmpty();
}

}  // namespace Render
}  // namespace Ambrel
