/*
 * Hands out render targets and depth-stencil buffers for reuse, and keeps counted resources within
 * a byte limit. The pool owns one reference to each listed object and uses the in-use flag, not
 * the count, to decide what may be handed out again. Temporary targets therefore stay listed
 * between uses, while other kinds leave the list on release. The cache works separately, ordering
 * entries by age and releasing from the old end.
 */
#include "render/RenderTarget.h"

namespace Ambrel {
namespace Render {

RenderTarget::~RenderTarget() {
  if (mpReleaseDeviceData) mpReleaseDeviceData(mpDeviceData);
}

// TargetBufferPool

TargetBufferPool::~TargetBufferPool() {
  Reset();
  mpDefault = nullptr;
}

RenderTarget* TargetBufferPool::CreateDefaultTarget(TextureManagerBase* manager, SizeU size) {
  mpManager = manager;
  RenderTarget* target = HeapNew<RenderTarget>(Memory::HeapOrGlobal(this), UInt32(kRT_Default), size, nullptr);
  if (!target) return nullptr;
  // The default target is not put in the list and has no pool pointer, so Reset and ReleaseTarget
  // leave it alone.
  mpDefault = Ptr<RenderTarget>::Adopt(target);
  return target;
}

RenderTarget* TargetBufferPool::CreateRenderTarget(SizeU size, UInt32 kind, UInt32 format, TextureBase* texture) {
  (void)format;
  RenderTarget* target = HeapNew<RenderTarget>(Memory::HeapOrGlobal(this), kind, size, texture);
  if (!target) return nullptr;
  if (!mTargets.PushBack(target)) {
    // Drops the creation reference, which would otherwise have become the list's.
    target->Release();
    return nullptr;
  }
  target->mpPool = this;
  return target;
}

void TargetBufferPool::ReleaseTarget(RenderTarget* target) {
  if (target->mpPool != this) return;
  if (target->GetKind() == kRT_Temporary) {
    target->SetInUse(false);
    return;
  }
  for (UPInt i = 0; i < mTargets.GetSize(); ++i) {
    if (mTargets[i] != target) continue;
    mTargets.RemoveAt(i);
    target->mpPool = nullptr;
    target->Release();
    return;
  }
}

RenderTarget* TargetBufferPool::GetTempTarget(SizeU size) {
  for (UPInt i = 0; i < mTargets.GetSize(); ++i) {
    RenderTarget* t = mTargets[i];
    // First fit, not best fit: a free 1024x1024 target can answer a 200x100 request, and the rect
    // is then narrowed to 200x100.
    if (t->GetKind() == kRT_Temporary && !t->IsInUse() && t->GetBufferSize().Width >= size.Width &&
        t->GetBufferSize().Height >= size.Height) {
      t->SetInUse(true);
      t->SetRect(RectI(0, 0, SInt32(size.Width), SInt32(size.Height)));
      return t;
    }
  }
  if (mMaxTargets >= 0) {
    UPInt temps = 0;
    for (UPInt i = 0; i < mTargets.GetSize(); ++i) temps += mTargets[i]->GetKind() == kRT_Temporary;
    // Temporaries in use count towards the limit too, so null can come back while others are busy.
    // A negative limit skips the check.
    if (temps >= UPInt(mMaxTargets)) return nullptr;
  }
  if (!mpManager) return CreateRenderTarget(size, kRT_Temporary, 0, nullptr);
  const UInt32 format = mpManager->GetDefaultFormat();
  TextureBase* texture = mpManager->CreateTexture(format, 1, size, 0, nullptr, nullptr);
  if (!texture) return nullptr;
  RenderTarget* target = CreateRenderTarget(size, kRT_Temporary, format, texture);
  // The target holds its own reference to the texture; this gives up the one from creation.
  texture->Release();
  return target;
}

DepthStencilBuffer* TargetBufferPool::GetDepthStencilBuffer(SizeU size) {
  for (UPInt i = 0; i < mDepthStencils.GetSize(); ++i) {
    DepthStencilBuffer* d = mDepthStencils[i];
    if (!d->IsInUse() && d->GetSize().Width >= size.Width && d->GetSize().Height >= size.Height) {
      d->SetInUse(true);
      return d;
    }
  }
  DepthStencilBuffer* d = mpManager ? mpManager->CreateDepthStencilBuffer(size) : nullptr;
  if (!d) d = HeapNew<DepthStencilBuffer>(Memory::HeapOrGlobal(this), size);
  if (!d) return nullptr;
  if (!mDepthStencils.PushBack(d)) {
    d->Release();
    return nullptr;
  }
  // A new buffer starts out free, unlike a new render target, so without this the next call could
  // hand it out again.
  d->SetInUse(true);
  return d;
}

void TargetBufferPool::Reset() {
  for (UPInt i = 0; i < mTargets.GetSize(); ++i) {
    // Someone else may still hold the target, so its pointer to the pool is cleared before the
    // reference goes.
    mTargets[i]->mpPool = nullptr;
    mTargets[i]->Release();
  }
  mTargets.Clear();
  for (UPInt i = 0; i < mDepthStencils.GetSize(); ++i) mDepthStencils[i]->Release();
  mDepthStencils.Clear();
}

// LRUCache

SInt64 LRUCache::Find(RefCounted* resource) const {
  // Searches from the newest entry, so a resource added twice is found at its latest entry.
  for (UPInt i = mEntries.GetSize(); i-- > 0;)
    if (mEntries[i].pResource == resource) return SInt64(i);
  return -1;
}

bool LRUCache::Add(RefCounted* resource, UPInt bytes) {
  Entry e = {resource, bytes};
  if (!mEntries.PushBack(e)) return false;
  resource->AddRef();
  mBytes += bytes;
  Trim();
  return true;
}

bool LRUCache::Touch(RefCounted* resource) {
  SInt64 i = Find(resource);
  if (i < 0) return false;
  if (mFlags & 1) {
    Entry e = mEntries[UPInt(i)];
    mEntries.RemoveAt(UPInt(i));
    mEntries.PushBack(e);  // never grows past the old size
  }
  return true;
}

bool LRUCache::Remove(RefCounted* resource) {
  SInt64 i = Find(resource);
  if (i < 0) return false;
  Entry e = mEntries[UPInt(i)];
  mEntries.RemoveAt(UPInt(i));
  mBytes -= e.Bytes;
  e.pResource->Release();
  return true;
}

void LRUCache::Trim() {
  // The newest entry stays even when it alone passes the limit.
  while (mBytes > mByteLimit && mEntries.GetSize() > 1) {
    // Oldest first: with a limit of 100 and entries of 60, 30 and 50, dropping the 60 leaves 80
    // and ends the loop.
    Entry e = mEntries[0];
    mEntries.RemoveAt(0);
    mBytes -= e.Bytes;
    e.pResource->Release();
  }
}

void LRUCache::Clear() {
  for (UPInt i = 0; i < mEntries.GetSize(); ++i) mEntries[i].pResource->Release();
  mEntries.Clear();
  mBytes = 0;
}

}  // namespace Render
}  // namespace Ambrel
