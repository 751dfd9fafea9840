// MovieImpl - Capture of the render tree, rendering shutdown, definitions
// kept until the render thread is done with them, top-most objects and
// the indirect transforms of lifted entries.
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "render/NodeRef.h"

namespace Ambrel {
namespace Vyx {

// MovieImpl - Capture

void MovieImpl::CaptureContext() {
  if (mpScriptRoot) mpScriptRoot->SuspendCollection(true);
  mContext.Capture();
  if (mpScriptRoot) mpScriptRoot->SuspendCollection(false);
}

void MovieImpl::Capture(bool onlyIfChanged) {
  if (!onlyIfChanged || mContext.HasPendingChanges() || !mRetainedDefs.IsEmpty()) {
    UpdateIndirectTransforms();
    if (mContext.HasPendingChanges()) mFlags |= kFlag_TreeChanged;
    CaptureContext();
    mCapturesPending = 1;
  } else if (mCapturesPending > 0) {
    // One further capture after a change.
    CaptureContext();
    --mCapturesPending;
  }
}

void MovieImpl::ShutdownRendering(bool wait) { mContext.Shutdown(wait); }

bool MovieImpl::IsShutdownRenderingComplete() const { return mContext.IsShutdownComplete(); }

void MovieImpl::ForceUpdateImages() {
  mContext.SetForceUpdateImages();
  if (mCapturesPending < 0xFF) ++mCapturesPending;
}

// MovieImpl - Definition retention

void MovieImpl::RetainDefUntilCaptured(MovieDef* def) {
  if (!def) return;
  const UInt64 stamp = mContext.GetCaptureCounter();
  for (UPInt i = 0; i < mRetainedDefs.GetSize(); ++i) {
    if (mRetainedDefs[i].pDef == def) {
      mRetainedDefs[i].Stamp = stamp;
      return;
    }
  }
  RetainedDef record;
  record.Stamp = stamp;
  record.pDef = def;
  mRetainedDefs.PushBack(record);
}

void MovieImpl::ReleaseCapturedDefs() {
  const UInt64 finished = mContext.GetFinishedCaptureCounter();
  bool removed = false;
  for (UPInt i = mRetainedDefs.GetSize(); i > 0; --i) {
    if (mRetainedDefs[i - 1].Stamp < finished) {
      mRetainedDefs.RemoveAt(i - 1);
      removed = true;
    }
  }
  if (removed && mpScriptRoot) mpScriptRoot->DropUnusedTextFormats();
}

// MovieImpl - Top-most objects

namespace {

constexpr UPInt kMaxChain = 256;

// object, its parent, ... up to the root; the count, or 0 when deeper than
// kMaxChain.
UPInt BuildChain(DisplayObjectBase* object, DisplayObjectBase** chain) {
  UPInt n = 0;
  for (DisplayObjectBase* o = object; o; o = o->GetParent()) {
    if (n == kMaxChain) return 0;
    chain[n++] = o;
  }
  return n;
}

// Whether a stands at or above b among the children of their common
// parent.
bool IsAtOrAbove(DisplayObjectBase* parent, DisplayObjectBase* a, DisplayObjectBase* b) {
  DisplayObjContainer* container = parent ? parent->AsContainer() : nullptr;
  if (container) {
    const SPInt ia = container->GetDisplayList().FindDisplayObject(a);
    const SPInt ib = container->GetDisplayList().FindDisplayObject(b);
    if (ia >= 0 && ib >= 0) return ia >= ib;
  }
  return a->GetDepth() >= b->GetDepth();
}

SInt32 GetTopmostOrderOf(DisplayObjectBase* root) {
  Sprite* sprite = root ? root->AsSprite() : nullptr;
  return sprite ? sprite->GetTopmostOrder() : 0;
}

}  // namespace

void MovieImpl::AddTopmostLevelObject(DisplayObjectBase* object) {
  // The flag marks list membership: the object's unload takes it out.
  if (!object || !mpTopmostEntry || object->HasFlags(kDOFlag_Topmost)) return;
  Sprite* sprite = object->AsSprite();
  if (sprite && sprite->IsTopmostExempt()) return;

  DisplayObjectBase* newChain[kMaxChain];
  DisplayObjectBase* oldChain[kMaxChain];
  const UPInt newCount = BuildChain(object, newChain);
  if (!newCount) return;
  UPInt index = 0;
  for (; index < mTopmost.GetSize(); ++index) {
    DisplayObjectBase* existing = mTopmost[index].Get();
    if (existing == object) return;
    const UPInt oldCount = BuildChain(existing, oldChain);
    if (!oldCount) continue;
    DisplayObjectBase* newRoot = newChain[newCount - 1];
    DisplayObjectBase* oldRoot = oldChain[oldCount - 1];
    if (newRoot == oldRoot) {
      // Compare the first differing ancestors, from the root down.
      UPInt k = 1;
      while (k < newCount && k < oldCount && newChain[newCount - 1 - k] == oldChain[oldCount - 1 - k]) ++k;
      if (k >= newCount || k >= oldCount) continue;  // one chain is a prefix of the other
      DisplayObjectBase* parent = newChain[newCount - k];
      if (IsAtOrAbove(parent, newChain[newCount - 1 - k], oldChain[oldCount - 1 - k])) continue;
      break;
    }
    if (GetTopmostOrderOf(newRoot) >= GetTopmostOrderOf(oldRoot)) continue;
    break;
  }

  Render::ContextEntry* entry = object->LiftRenderEntry(nullptr);
  if (!entry) return;
  // The n-th object's entry is the n-th child of the top-most container:
  // an entry that cannot move there (a level's entry stays under the
  // root) leaves the object where it was.
  Render::ContainerNodeRef container(mpTopmostEntry);
  const UPInt count = container.GetChildCount();
  const bool inserted = container.Insert(index < count ? index : count, entry);
  entry->Release();
  if (!inserted || !mTopmost.InsertAt(index, Ptr<DisplayObjectBase>(object))) {
    if (inserted) container.Remove(index < count ? index : count, 1);
    object->RestoreIndirectTransform();
    return;
  }
  object->SetFlags(kDOFlag_Topmost);
}

void MovieImpl::RemoveTopmostLevelObject(DisplayObjectBase* object) {
  for (UPInt i = 0; i < mTopmost.GetSize(); ++i) {
    if (mTopmost[i] != object) continue;
    Ptr<DisplayObjectBase> hold = mTopmost[i];
    object->ClearFlags(kDOFlag_Topmost);
    Render::ContextEntry* entry = object->PeekRenderNode();
    if (entry && mpTopmostEntry && entry->GetParent() == mpTopmostEntry) {
      Render::ContainerNodeRef container(mpTopmostEntry);
      for (UPInt c = 0; c < container.GetChildCount(); ++c) {
        if (container.GetChild(c) == entry) {
          // The entry stays alive for the object while it moves back.
          entry->AddRef();
          container.Remove(c, 1);
          object->RestoreIndirectTransform();
          entry->Release();
          break;
        }
      }
    } else {
      object->RestoreIndirectTransform();
    }
    for (UPInt k = 0; k < mTopmost.GetSize(); ++k) {
      if (mTopmost[k] == object) {
        mTopmost.RemoveAt(k);
        break;
      }
    }
    if (mTopmost.IsEmpty()) mTopmost.Clear();
    return;
  }
}

// MovieImpl - Indirect transforms

void MovieImpl::AddIndirectTransform(DisplayObjectBase* object, Render::ContextEntry* homeParentEntry,
                                     DisplayObjectBase* formerParent) {
  if (!object) return;
  IndirectTransform record = {homeParentEntry, object, formerParent, -1};
  for (UPInt i = 0; i < mIndirect.GetSize(); ++i) {
    if (mIndirect[i].pObject == object) {
      if (homeParentEntry) homeParentEntry->AddRef();
      if (formerParent) formerParent->AddRef();
      object->AddRef();
      ReleaseIndirectTransform(&mIndirect[i]);
      mIndirect[i] = record;
      return;
    }
  }
  if (!mIndirect.PushBack(record)) return;
  if (homeParentEntry) homeParentEntry->AddRef();
  if (formerParent) formerParent->AddRef();
  object->AddRef();
}

MovieImpl::IndirectTransform MovieImpl::RemoveIndirectTransform(DisplayObjectBase* object) {
  IndirectTransform record = {nullptr, nullptr, nullptr, -1};
  for (UPInt i = 0; i < mIndirect.GetSize(); ++i) {
    if (mIndirect[i].pObject == object) {
      record = mIndirect[i];
      mIndirect.RemoveAt(i);
      if (mIndirect.IsEmpty()) mIndirect.Clear();
      break;
    }
  }
  return record;
}

void MovieImpl::ReleaseIndirectTransform(IndirectTransform* record) {
  if (record->pHomeParentEntry) record->pHomeParentEntry->Release();
  if (record->pFormerParent) record->pFormerParent->ReleaseLocal();
  if (record->pObject) record->pObject->ReleaseLocal();
  record->pHomeParentEntry = nullptr;
  record->pFormerParent = nullptr;
  record->pObject = nullptr;
  record->Depth = -1;
}

void MovieImpl::UpdateIndirectTransform(DisplayObjectBase* formerParent, DisplayObjectBase* newParent,
                                        const DisplayObjectBase* object) {
  for (UPInt i = 0; i < mIndirect.GetSize(); ++i) {
    IndirectTransform& record = mIndirect[i];
    if (record.pFormerParent != formerParent || (object && record.pObject != object)) continue;
    Render::ContextEntry* entry = newParent ? newParent->GetRenderContainer() : nullptr;
    if (entry) entry->AddRef();
    if (record.pHomeParentEntry) record.pHomeParentEntry->Release();
    record.pHomeParentEntry = entry;
    record.Depth = -1;
  }
}

void MovieImpl::ClearIndirectTransforms() {
  // Releasing may reach back into the movie: take the array first.
  while (!mIndirect.IsEmpty()) {
    IndirectTransform record = mIndirect.Back();
    mIndirect.PopBack();
    ReleaseIndirectTransform(&record);
  }
  mIndirect.Clear();
}

namespace {

bool IsPlain2D(const Render::AffineMatrix3D& m) {
  return m.M[0][2] == 0 && m.M[1][2] == 0 && m.M[2][0] == 0 && m.M[2][1] == 0 && m.M[2][2] == 1 && m.M[2][3] == 0;
}

// product = matrix(entry) x product for every entry from first up to the
// root (not included); answers the number of entries.
SInt32 MultiplyChain(const Render::ContextEntry* first, const Render::ContextEntry* root,
                     Render::AffineMatrix3D* product, bool* is3D) {
  SInt32 count = 0;
  for (const Render::ContextEntry* e = first; e && e != root; e = e->GetParent()) {
    const Render::NodeData* data = e->GetNative();
    if (!data) continue;
    Render::AffineMatrix3D m;
    if (data->Flags & Render::kNodeFlag_3D) {
      m = data->M3D;
      *is3D = true;
    } else {
      m.SetFrom2D(data->M2D);
    }
    product->SetProduct(m, *product);
    ++count;
  }
  return count;
}

}  // namespace

void MovieImpl::UpdateIndirectTransforms() {
  // Every record is recomputed; an entry is only written when its matrix
  // differs, so an unchanged chain records no change.
  for (UPInt i = 0; i < mIndirect.GetSize(); ++i) {
    IndirectTransform& record = mIndirect[i];
    Render::ContextEntry* entry = record.pObject ? record.pObject->PeekRenderNode() : nullptr;
    if (!entry || !entry->GetNative()) continue;

    Render::AffineMatrix3D home = record.pObject->GetMatrix3D();
    bool is3D = !IsPlain2D(home);
    record.Depth = MultiplyChain(record.pHomeParentEntry, mpRootEntry, &home, &is3D);

    Render::AffineMatrix3D current;
    MultiplyChain(entry->GetParent(), mpRootEntry, &current, &is3D);
    Render::AffineMatrix3D inverse;
    inverse.SetInverse(current);

    Render::AffineMatrix3D result;
    result.SetProduct(inverse, home);
    const Render::NodeData* data = entry->GetNative();
    Render::NodeRef ref(entry);
    if (is3D) {
      if (!(data->Flags & Render::kNodeFlag_3D) || data->M3D != result) ref.SetMatrix3D(result);
    } else {
      const Render::Matrix2D m2 = result.To2D();
      if (data->Flags & Render::kNodeFlag_3D) ref.ClearMatrix3D();
      if (entry->GetNative()->M2D != m2) ref.SetMatrix(m2);
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
