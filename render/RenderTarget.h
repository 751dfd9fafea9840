// Render targets and their pool, depth-stencil buffers, and the
// byte-limited LRU cache that the texture manager keeps resources in.
// Counted records; the device HAL attaches its own data to a target.
// Render thread only.
#ifndef AMBREL_RENDER_RENDERTARGET_H
#define AMBREL_RENDER_RENDERTARGET_H

#include "kernel/Array.h"
#include "render/TextureBase.h"

namespace Ambrel {
namespace Render {

enum RenderTargetKind : UInt32 {
  kRT_Default = 1,   // the window's framebuffer
  kRT_External = 2,  // a framebuffer made elsewhere
  kRT_Temporary = 3,
  kRT_Texture = 4,   // over a texture
};

// A depth-stencil surface of a size. A device buffer derives and answers
// its renderbuffer; the core's own has none.
class DepthStencilBuffer : public RefCounted {
 public:
  explicit DepthStencilBuffer(SizeU size) : mSize(size) {}
  ~DepthStencilBuffer() override {}
  // The device's renderbuffer with storage, 0 when there is none.
  virtual UPInt GetNativeHandle() const { return 0; }
  // The device context went away: its names are forgotten, not deleted.
  virtual void OnContextLost() {}
  SizeU GetSize() const { return mSize; }
  bool IsInUse() const { return mInUse; }
  void SetInUse(bool inUse) { mInUse = inUse; }

 private:
  SizeU mSize;
  bool mInUse = false;
};

class TargetBufferPool;

class RenderTarget : public RefCounted {
 public:
  RenderTarget(UInt32 kind, SizeU bufferSize, TextureBase* texture)
      : mKind(kind), mBufferSize(bufferSize), mRect(0, 0, SInt32(bufferSize.Width), SInt32(bufferSize.Height)),
        mpTexture(texture) {}
  ~RenderTarget() override;

  UInt32 GetKind() const { return mKind; }
  SizeU GetBufferSize() const { return mBufferSize; }
  const RectI& GetRect() const { return mRect; }
  void SetRect(const RectI& r) { mRect = r; }
  TextureBase* GetTexture() const { return mpTexture.Get(); }
  DepthStencilBuffer* GetDepthStencil() const { return mpDepthStencil.Get(); }
  void SetDepthStencil(DepthStencilBuffer* ds) { mpDepthStencil = ds; }
  bool IsInUse() const { return mInUse; }
  // false marks it free for reuse by the pool.
  void SetInUse(bool inUse) { mInUse = inUse; }
  // The device's data (not held; the device frees it in its release hook).
  void* GetDeviceData() const { return mpDeviceData; }
  void SetDeviceData(void* data, void (*release)(void*)) {
    mpDeviceData = data;
    mpReleaseDeviceData = release;
  }
  // The pool that lists the target, null once it no longer does.
  TargetBufferPool* GetPool() const { return mpPool; }

 private:
  friend class TargetBufferPool;
  UInt32 mKind;
  SizeU mBufferSize;
  RectI mRect;
  Ptr<TextureBase> mpTexture;
  Ptr<DepthStencilBuffer> mpDepthStencil;
  bool mInUse = true;
  void* mpDeviceData = nullptr;
  void (*mpReleaseDeviceData)(void*) = nullptr;
  TargetBufferPool* mpPool = nullptr;  // not held; set while the pool lists the target
};

// Reuses render targets and depth-stencil buffers marked free. The
// arguments: a byte limit of pooled memory (0 none), the largest number of
// temporary targets kept (-1 any), flags (none defined).
class TargetBufferPool : public RefCounted {
 public:
  TargetBufferPool(UInt32 memoryLimit, SInt32 maxTargets, UInt32 flags)
      : mMemoryLimit(memoryLimit), mMaxTargets(maxTargets), mFlags(flags) {}
  ~TargetBufferPool() override;

  // The default target (kind 1) of size; replaces a previous one. manager
  // is kept for textures the pool makes later. Null when out of memory.
  RenderTarget* CreateDefaultTarget(TextureManagerBase* manager, SizeU size);
  RenderTarget* GetDefaultTarget() const { return mpDefault.Get(); }
  // A new target in use, listed in the pool (no reference for the caller).
  RenderTarget* CreateRenderTarget(SizeU size, UInt32 kind, UInt32 format, TextureBase* texture);
  // The owner of a target from CreateRenderTarget is done with it: a
  // temporary target is marked free, any other leaves the pool and loses
  // the pool's reference (so it and its texture go with the owner's). No-op
  // for a target the pool does not list.
  void ReleaseTarget(RenderTarget* target);
  // A free temporary target of at least size (marked in use), or a new one
  // with a texture of the manager's default format when the pool has a
  // manager (null when the manager cannot make it).
  RenderTarget* GetTempTarget(SizeU size);
  // A free depth-stencil buffer of at least size (marked in use), or a new
  // one, made by the manager when it makes them.
  DepthStencilBuffer* GetDepthStencilBuffer(SizeU size);
  // After a context loss: drops every pooled target and buffer but the
  // default target.
  void Reset();
  UPInt GetTargetCount() const { return mTargets.GetSize(); }
  RenderTarget* GetTarget(UPInt i) const { return mTargets[i]; }
  UPInt GetDepthStencilCount() const { return mDepthStencils.GetSize(); }
  DepthStencilBuffer* GetDepthStencil(UPInt i) const { return mDepthStencils[i]; }

 private:
  UInt32 mMemoryLimit;
  SInt32 mMaxTargets;
  UInt32 mFlags;
  TextureManagerBase* mpManager = nullptr;
  Ptr<RenderTarget> mpDefault;
  ArrayLH<RenderTarget*> mTargets;              // each holds a reference and points back here
  ArrayLH<DepthStencilBuffer*> mDepthStencils;  // each holds a reference
};

// Counted resources kept newest first up to a byte limit; adding past the
// limit releases the oldest. With the flag 1 an entry touched again moves
// to the front.
class LRUCache : public NewOverrideBase {
 public:
  LRUCache(UPInt byteLimit, UInt32 flags) : mByteLimit(byteLimit), mFlags(flags) {}
  ~LRUCache() { Clear(); }

  // Takes a reference on resource; false when out of memory.
  bool Add(RefCounted* resource, UPInt bytes);
  // Moves an entry to the front (flag 1); false when absent.
  bool Touch(RefCounted* resource);
  bool Remove(RefCounted* resource);
  void Clear();
  UPInt GetBytes() const { return mBytes; }
  UPInt GetCount() const { return mEntries.GetSize(); }
  UPInt GetByteLimit() const { return mByteLimit; }

 private:
  struct Entry {
    RefCounted* pResource;
    UPInt Bytes;
  };
  SInt64 Find(RefCounted* resource) const;
  void Trim();

  UPInt mByteLimit;
  UInt32 mFlags;
  UPInt mBytes = 0;
  ArrayLH<Entry> mEntries;  // oldest first
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_RENDERTARGET_H
