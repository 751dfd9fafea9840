#include "movie/display/DisplayList.h"

#include "kernel/MessageLog.h"
#include "kernel/Sort.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/TimelineCommands.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr AllocInfo kEntryInfo = {kStat_Container};
// Timeline depths that a backward goto may remove.
constexpr SInt32 kMaxTimelineDepth = 0x3FFF;

bool IsClipLayer(const DisplayObjectBase* o) { return o->GetClipDepth() != 0; }

// The depths a clip layer masks: above its own, up to its clip depth.
bool InClipRange(const DisplayObjectBase* layer, SInt32 depth) {
  return IsClipLayer(layer) && depth > layer->GetDepth() && depth <= SInt32(layer->GetClipDepth());
}

}  // namespace

DisplayList::~DisplayList() {
  HeapDelete(mpDepthIndex);
  mpDepthIndex = nullptr;
  for (UPInt i = mCount; i-- > 0;) {
    Unnumber(mpEntries[i].pObject);
    mpEntries[i].pObject->ReleaseLocal();
  }
  if (mpEntries) Memory::Free(mpEntries - mFront);
  mpEntries = nullptr;
  mCount = mCapacity = mFront = 0;
}

// DisplayList - storage

bool DisplayList::Reserve(DisplayObjContainer* owner, UPInt count) {
  if (count == 0) {
    if (mpEntries) Memory::Free(mpEntries - mFront);
    mpEntries = nullptr;
    mCapacity = mFront = 0;
    return true;
  }
  UPInt capacity;
  if (count > mCapacity - mFront) {
    // Room at the end comes first from the slots that front removals
    // freed; the block then also grows by a quarter, so that a list used
    // as a queue compacts once per quarter of its count at most.
    Compact();
    const UPInt wanted = AlignUp(count + count / 4, 4);
    if (count <= mCapacity && wanted <= mCapacity) return true;
    capacity = wanted;
  } else if (count < mCapacity / 2) {
    Compact();
    capacity = AlignUp(count, 4);
  } else {
    return true;
  }
  if (capacity > UPInt(-1) / sizeof(Entry)) return count <= mCapacity;
  void* p;
  const UPInt bytes = capacity * sizeof(Entry);
  if (mpEntries) p = Memory::Realloc(mpEntries, bytes);
  else p = Memory::HeapOrGlobal(owner ? static_cast<const void*>(owner) : this)->Alloc(bytes, &kEntryInfo);
  // A failed resize keeps the block it had.
  if (!p) return count <= mCapacity;
  mpEntries = static_cast<Entry*>(p);
  mCapacity = capacity;
  return true;
}

void DisplayList::Compact() {
  if (!mFront) return;
  Entry* block = mpEntries - mFront;
  std::memmove(block, mpEntries, mCount * sizeof(Entry));
  mpEntries = block;
  mFront = 0;
}

void DisplayList::Number(UPInt position) const {
  DisplayObjectBase* o = mpEntries[position].pObject;
  o->mpInList = this;
  o->mListNumber = mNumberOrigin + SPInt(position);
}

void DisplayList::Unnumber(DisplayObjectBase* object) const {
  if (object->mpInList == this) object->mpInList = nullptr;
}

// Numbers are kept by position, not by slot: where the block holds the
// entries does not matter to them.
void DisplayList::InsertRecord(UPInt position, const Entry& entry) {
  AMB_ASSERT(position <= mCount);
  if (position == 0 && mFront > 0) {
    // A new first entry takes a slot that front removals freed.
    --mpEntries;
    --mFront;
  } else {
    if (mFront + mCount == mCapacity) Compact();
    AMB_ASSERT(mCount < mCapacity);
    std::memmove(mpEntries + position + 1, mpEntries + position, (mCount - position) * sizeof(Entry));
  }
  mpEntries[position] = entry;
  ++mCount;
  if (position == 0) {
    // The others keep their numbers under the earlier origin.
    --mNumberOrigin;
    ++mNumbered;
  } else if (position < mNumbered) {
    mNumbered = position;
  }
  Number(position);
  if (position == mNumbered) ++mNumbered;
  AMB_ASSERT(mNumbered <= mCount);
}

DisplayList::Entry DisplayList::TakeRecord(UPInt position) {
  AMB_ASSERT(position < mCount);
  Entry e = mpEntries[position];
  Unnumber(e.pObject);
  if (position == 0 && mCount > 1) {
    // The first entry leaves without moving the others.
    ++mpEntries;
    ++mFront;
  } else {
    std::memmove(mpEntries + position, mpEntries + position + 1, (mCount - position - 1) * sizeof(Entry));
  }
  --mCount;
  if (position == 0) {
    ++mNumberOrigin;
    if (mNumbered) --mNumbered;
  } else if (position < mNumbered) {
    mNumbered = position;
  }
  if (!mCount) {
    Compact();
    mNumbered = 0;
  }
  return e;
}

void DisplayList::OnCountChanged() {
  MarkDirtyIfUnordered();
  if (mpDepthIndex && mCount < kDepthIndexMin) {
    HeapDelete(mpDepthIndex);
    mpDepthIndex = nullptr;
  }
}

// DisplayList - lookups

SPInt DisplayList::FindDisplayObject(const DisplayObjectBase* object) const {
  if (!object) return kNotFound;
  if (object->mpInList == this) {
    const SPInt p = object->mListNumber - mNumberOrigin;
    // A number left from before a change may name a numbered position
    // that another object holds now: only the object itself there counts.
    if (p >= 0 && UPInt(p) < mNumbered && mpEntries[p].pObject == object) return p;
    // The object stands in the part not numbered since the last change.
    while (mNumbered < mCount) {
      const UPInt i = mNumbered++;
      Number(i);
      if (mpEntries[i].pObject == object) return SPInt(i);
    }
  }
  // Not an entry, or also an entry of another list (whose number it holds).
  for (UPInt i = 0; i < mCount; ++i) {
    if (mpEntries[i].pObject != object) continue;
    // An object naming this list stands in the numbered part.
    AMB_ASSERT(object->mpInList != this);
    return SPInt(i);
  }
  return kNotFound;
}

bool DisplayList::RebuildDepthIndex(DisplayObjContainer* owner, SInt32 depth, UPInt* firstOut) {
  UPInt n = 0;
  for (UPInt i = 0; i < mCount; ++i)
    if (mpEntries[i].pObject->GetDepth() != kDepth_Script) ++n;
  if (!mpDepthIndex) {
    mpDepthIndex = HeapNew<ArrayLH<DepthIndexEntry>>(
        Memory::HeapOrGlobal(owner ? static_cast<const void*>(owner) : this));
    if (!mpDepthIndex) return false;
  }
  if (!mpDepthIndex->Resize(n)) {
    HeapDelete(mpDepthIndex);
    mpDepthIndex = nullptr;
    return false;
  }
  *firstOut = mCount;
  UPInt k = 0;
  for (UPInt i = 0; i < mCount; ++i) {
    const SInt32 d = mpEntries[i].pObject->GetDepth();
    if (d == kDepth_Script) continue;
    (*mpDepthIndex)[k].Depth = d;
    (*mpDepthIndex)[k].Position = UInt32(i);
    ++k;
    if (*firstOut == mCount && d >= depth) *firstOut = i;
  }
  return true;
}

// Objects placed by script hold no timeline depth and are passed over, as
// the depth index leaves them out.
UPInt DisplayList::ScanForDepth(SInt32 depth) const {
  for (UPInt i = 0; i < mCount; ++i) {
    const SInt32 d = mpEntries[i].pObject->GetDepth();
    if (d != kDepth_Script && d >= depth) return i;
  }
  return mCount;
}

UPInt DisplayList::FindIndexForDepth(DisplayObjContainer* owner, SInt32 depth) {
  if (mFlags & kFlag_DepthIndexDirty) {
    if (mCount < kDepthIndexMin) {
      HeapDelete(mpDepthIndex);
      mpDepthIndex = nullptr;
      mFlags &= UInt8(~kFlag_DepthIndexDirty);
    } else {
      UPInt first;
      if (RebuildDepthIndex(owner, depth, &first)) {
        mFlags &= UInt8(~kFlag_DepthIndexDirty);
        if (first != mCount) return first;
      }
    }
  }
  if (mFlags & kFlag_Unordered) {
    if (!mpDepthIndex || mCount < kDepthIndexMin || (mFlags & kFlag_DepthIndexDirty)) return ScanForDepth(depth);
    UPInt lo = 0, hi = mpDepthIndex->GetSize();
    while (lo < hi) {
      const UPInt mid = lo + (hi - lo) / 2;
      if ((*mpDepthIndex)[mid].Depth < depth) lo = mid + 1;
      else hi = mid;
    }
    return lo < mpDepthIndex->GetSize() ? UPInt((*mpDepthIndex)[lo].Position) : mCount;
  }
  UPInt lo = 0, hi = mCount;
  while (lo < hi) {
    const UPInt mid = lo + (hi - lo) / 2;
    if (mpEntries[mid].pObject->GetDepth() < depth) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

DisplayObjectBase* DisplayList::GetDisplayObjectAtDepth(DisplayObjContainer* owner, SInt32 depth, bool* markedOut) {
  const UPInt p = FindIndexForDepth(owner, depth);
  DisplayObjectBase* o = p < mCount && mpEntries[p].pObject->GetDepth() == depth ? mpEntries[p].pObject : nullptr;
  if (markedOut) *markedOut = o && o->IsMarkedForRemoval();
  return o;
}

DisplayObjectBase* DisplayList::GetDisplayObjectByDepthAndId(DisplayObjContainer* owner, SInt32 depth,
                                                             UInt32 characterId, UPInt* positionOut) {
  const bool skipScript = (mFlags & kFlag_Unordered) && depth != kDepth_Script;
  for (UPInt i = FindIndexForDepth(owner, depth); i < mCount; ++i) {
    DisplayObjectBase* o = mpEntries[i].pObject;
    if (skipScript && o->GetDepth() == kDepth_Script) continue;
    if (o->GetDepth() != depth) break;
    if (o->GetCharacterId() == characterId) {
      if (positionOut) *positionOut = i;
      return o;
    }
  }
  return nullptr;
}

// Only named handles are compared: asking an object for its name would
// generate one as a side effect.
DisplayObject* DisplayList::GetDisplayObjectByName(const ScriptString& name, bool caseSensitive) {
  if (name.IsEmpty()) return nullptr;
  const ScriptString key = caseSensitive ? name : name.GetLowerCase();
  auto matches = [&](DisplayObject* o) {
    DisplayObjectHandle* handle = o->GetHandle();
    if (!handle || !key.IsValid()) return false;
    const ScriptString& n = handle->GetName();
    if (n.IsEmpty()) return false;
    return caseSensitive ? n.GetNode() == key.GetNode() : n.GetLowerCase().GetNode() == key.GetNode();
  };
  if (mpCachedName && matches(mpCachedName)) return mpCachedName;
  for (UPInt i = 0; i < mCount; ++i) {
    DisplayObjectBase* o = mpEntries[i].pObject;
    if (!o->HasFlags(kDOFlag_Named)) continue;
    // Every concrete display object derives from DisplayObject.
    DisplayObject* d = static_cast<DisplayObject*>(o);
    if (matches(d)) {
      mpCachedName = d;
      return d;
    }
  }
  mpCachedName = nullptr;
  return nullptr;
}

// DisplayList - entries

bool DisplayList::AddEntryAtIndex(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* object) {
  if (!object) return false;
  AMB_ASSERT(position <= mCount);
  if (position > mCount) position = mCount;
  if (!Reserve(owner, mCount + 1)) return false;
  object->AddRef();
  Entry e = {object, kNoSlot, -1};
  InsertRecord(position, e);
  OnCountChanged();
  InsertRenderEntry(owner, position);
  if (owner) owner->MarkAddedChildScale9(object);
  return true;
}

bool DisplayList::InsertPlacedObject(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* object) {
  if (!AddEntryAtIndex(owner, position, object)) return false;
  object->ClearFlags(kDOFlag_Unloading | kDOFlag_UnloadSent);
  object->OnAdded();
  return true;
}

void DisplayList::RemoveEntryAtIndex(DisplayObjContainer* owner, UPInt position) {
  if (position >= mCount) return;
  RemoveRenderEntry(owner, position);
  const Entry e = TakeRecord(position);
  mpCachedName = nullptr;
  OnCountChanged();
  Reserve(owner, mCount);
  e.pObject->ReleaseLocal();
}

void DisplayList::FinishUnload(DisplayObjContainer* owner, DisplayObjectBase* object) {
  if (object->GetParent() == owner) object->SetParent(nullptr);
  const SPInt at = FindDisplayObject(object);
  if (at >= 0) RemoveEntryAtIndex(owner, UPInt(at));
}

bool DisplayList::UnloadEntryAtIndex(DisplayObjContainer* owner, UPInt position) {
  if (position >= mCount) return false;
  DisplayObjectBase* o = mpEntries[position].pObject;
  RemoveRenderEntry(owner, position);
  if (o->IsMarkedForRemoval()) return false;
  if (o->HasFlags(kDOFlag_Unloading) || o->GetDepth() < kDepth_Script) return false;

  Ptr<DisplayObjectBase> hold(o);
  const bool now = o->OnUnloading();
  o->SetFlags(kDOFlag_Unloading);
  if (now) {
    o->OnUnload();
    FinishUnload(owner, o);
  } else if (o->GetDepth() >= 0) {
    // Kept, without a render node, before every timeline object until its
    // unload completes. The unloading may have changed the list.
    SPInt at = FindDisplayObject(o);
    if (at >= 0) {
      if (IndexOf(mpEntries[at]) != -1) RemoveRenderEntry(owner, UPInt(at));
      Entry e = TakeRecord(UPInt(at));
      ClearPlace(e);
      o->SetDepth(~o->GetDepth());
      MarkDirtyIfUnordered();
      InsertRecord(FindIndexForDepth(owner, o->GetDepth()), e);
    }
  }
  mpCachedName = nullptr;
  MarkDirtyIfUnordered();
  return now;
}

// An entry that stays may be put back behind its old position (past
// objects placed by script, which depth lookups pass over).
bool DisplayList::UnloadAll(DisplayObjContainer* owner) {
  bool all = true;
  for (UPInt i = 0; i < mCount;) {
    DisplayObjectBase* o = mpEntries[i].pObject;
    Ptr<DisplayObjectBase> hold(o);
    if (UnloadEntryAtIndex(owner, i)) continue;
    all = false;
    // Gone or moved behind i: the entry at i is a new one.
    const SPInt at = FindDisplayObject(o);
    if (at >= 0 && UPInt(at) <= i) ++i;
  }
  return all;
}

void DisplayList::RemoveMarkedObjects(DisplayObjContainer* owner) {
  mpCachedName = nullptr;
  for (UPInt i = 0; i < mCount;) {
    DisplayObjectBase* o = mpEntries[i].pObject;
    if (!o->IsMarkedForRemoval()) {
      ++i;
      continue;
    }
    o->ClearFlags(kDOFlag_Marked);
    if (!UnloadEntryAtIndex(owner, i)) ++i;
  }
  mpCachedName = nullptr;
}

namespace {

// A list being cleared; Sprite is the child sprite whose own children
// are being cleared in the frame above, or null.
struct ClearFrame {
  DisplayObjContainer* Owner;
  Ptr<Sprite> Child;
};

}  // namespace

// Children unload first to last, a sprite's children before the rest of
// the sprite's own unload, as nested OnUnload calls would run them; the
// nesting is a stack of lists, not of calls. The render nodes of a list
// leave last first, each from the end of its container, and its entries
// first first, each from the front of the list.
void DisplayList::Clear(DisplayObjContainer* owner) {
  Array<ClearFrame> stack;
  BeginClear(owner);
  if (!stack.PushBack(ClearFrame{owner, Ptr<Sprite>()})) {
    // Out of memory: the children unload through their own calls.
    while (mCount) {
      Ptr<DisplayObjectBase> hold(mpEntries[0].pObject);
      hold->OnUnload();
      RemoveUnloaded(owner, hold.Get());
    }
    EndClear(owner);
    return;
  }
  while (!stack.IsEmpty()) {
    ClearFrame& f = stack.Back();
    DisplayObjContainer* c = f.Owner;
    DisplayList& list = c->GetDisplayList();
    if (f.Child) {
      Ptr<Sprite> child = static_cast<Ptr<Sprite>&&>(f.Child);
      child->EndUnload();
      list.RemoveUnloaded(c, child.Get());
      continue;
    }
    if (!list.mCount) {
      list.EndClear(c);
      stack.PopBack();
      continue;
    }
    Ptr<DisplayObjectBase> o(list.mpEntries[0].pObject);
    Sprite* sprite = o->AsSprite();
    if (sprite && stack.PushBack(ClearFrame{sprite, Ptr<Sprite>()})) {
      sprite->BeginUnload();
      sprite->GetDisplayList().BeginClear(sprite);
      // The push may have moved the frames.
      stack[stack.GetSize() - 2].Child = Ptr<Sprite>(sprite);
      continue;
    }
    o->OnUnload();
    list.RemoveUnloaded(c, o.Get());
  }
}

void DisplayList::BeginClear(DisplayObjContainer* owner) {
  if (MovieDef* def = owner->GetResourceMovieDef())
    if (MovieImpl* movie = owner->GetMovieImpl()) movie->RetainDefUntilCaptured(def);
  for (UPInt i = mCount; i-- > 0;) RemoveRenderEntry(owner, i);
}

void DisplayList::RemoveUnloaded(DisplayObjContainer* owner, DisplayObjectBase* o) {
  const SPInt at = FindDisplayObject(o);
  if (at < 0) return;
  RemoveRenderEntry(owner, UPInt(at));
  if (o->GetParent() == owner) o->SetParent(nullptr);
  RemoveEntryAtIndex(owner, UPInt(at));
}

void DisplayList::EndClear(DisplayObjContainer* owner) {
  HeapDelete(mpDepthIndex);
  mpDepthIndex = nullptr;
  Reserve(owner, 0);
  mpCachedName = nullptr;
}

// DisplayList - timeline placement

void DisplayList::AddDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record, DisplayObjectBase* object,
                                   bool replace) {
  if (!object) return;
  // Out of memory: nothing changes.
  if (!Reserve(owner, mCount + 1)) return;
  UPInt p = FindIndexForDepth(owner, record.Depth);
  mpCachedName = nullptr;
  if (replace && p < mCount && mpEntries[p].pObject->GetDepth() == record.Depth) {
    UnloadEntryAtIndex(owner, p);
    p = FindIndexForDepth(owner, record.Depth);
  }
  object->SetDepth(record.Depth);
  object->SetCxform(record.ColorTransform);
  object->SetMatrix(record.Matrix);
  object->SetRatio(record.Ratio);
  object->SetClipDepth(record.ClipDepth);
  object->SetBlendMode(record.BlendMode);
  object->SetFilters(record.pFilters.Get());
  if (record.Flags & PlaceRecord::kFlag_Visible) object->SetVisible(record.Visible != 0);
  InsertPlacedObject(owner, p, object);
}

// A move changes only what its record carries: a move without a ratio or
// a filter list keeps the object's own.
void DisplayList::MoveDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record) {
  const UPInt p = FindIndexForDepth(owner, record.Depth);
  if (p >= mCount || mpEntries[p].pObject->GetDepth() != record.Depth) return;
  DisplayObjectBase* o = mpEntries[p].pObject;
  o->ClearFlags(kDOFlag_Marked);
  if (IndexOf(mpEntries[p]) == -1) InsertRenderEntry(owner, p);
  if (!o->IsTimelineControlled()) {
    if (!o->GetTimelineResetMode()) return;
    o->SetTimelineControlled(true);
  }
  if (record.Flags & PlaceRecord::kFlag_Cxform) o->SetCxform(record.ColorTransform);
  if (record.Flags & PlaceRecord::kFlag_Matrix) o->SetMatrix(record.Matrix);
  if (record.Flags & PlaceRecord::kFlag_BlendMode) o->SetBlendMode(record.BlendMode);
  if (record.Flags & PlaceRecord::kFlag_Visible) o->SetVisible(record.Visible != 0);
  if (record.Flags & PlaceRecord::kFlag_Filters) o->SetFilters(record.pFilters.Get());
  if (record.Flags & PlaceRecord::kFlag_Ratio) o->SetRatio(record.Ratio);
}

void DisplayList::ReplaceDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record,
                                       DisplayObjectBase* object) {
  if (!object) return;
  const UPInt p = FindIndexForDepth(owner, record.Depth);
  if (p >= mCount || mpEntries[p].pObject->GetDepth() != record.Depth) {
    AddDisplayObject(owner, record, object, true);
    return;
  }
  DisplayObjectBase* old = mpEntries[p].pObject;
  object->SetDepth(record.Depth);
  object->Restart();
  old->ClearFlags(kDOFlag_Marked);
  if (IndexOf(mpEntries[p]) == -1) InsertRenderEntry(owner, p);
  // The entry's reference to the old object passes to this scope.
  object->AddRef();
  Unnumber(old);
  mpEntries[p].pObject = object;
  Number(p);

  const UInt16 f = record.Flags;
  object->SetCxform((f & PlaceRecord::kFlag_Cxform) ? record.ColorTransform : old->GetCxform());
  object->SetMatrix((f & PlaceRecord::kFlag_Matrix) ? record.Matrix : old->GetMatrix());
  object->SetBlendMode((f & PlaceRecord::kFlag_BlendMode) ? UInt32(record.BlendMode) : old->GetBlendMode());
  object->SetRatio(record.Ratio);
  object->SetClipDepth(record.ClipDepth);
  object->SetFilters(record.pFilters.Get());
  object->SetVisible((f & PlaceRecord::kFlag_Visible) ? record.Visible != 0 : old->IsVisible());

  ReplaceRenderEntry(owner, p, old);
  mpCachedName = nullptr;
  old->OnUnload();
  if (old->GetParent() == owner) old->SetParent(nullptr);
  object->OnAdded();
  old->ReleaseLocal();
}

void DisplayList::RemoveDisplayObject(DisplayObjContainer* owner, SInt32 depth, UInt32 characterId) {
  const UPInt p = FindIndexForDepth(owner, depth);
  if (p >= mCount || mpEntries[p].pObject->GetDepth() != depth) return;
  mpCachedName = nullptr;
  if (characterId == kCharacterId_None) {
    UnloadEntryAtIndex(owner, p);
    return;
  }
  UPInt at;
  if (GetDisplayObjectByDepthAndId(owner, depth, characterId, &at)) UnloadEntryAtIndex(owner, at);
}

// The marks go first; the nodes then leave, the entries' own nodes in one
// pass over the render container, or one by one when a marked entry has a
// clip container or a place in a clip group (as nothing reads the marks,
// both orders end alike).
void DisplayList::MarkObjectsForRemoval(DisplayObjContainer* owner, UInt32 frame) {
  // Only these lose their nodes: objects marked before keep what they have.
  auto marks = [frame](const DisplayObjectBase* o) {
    const SInt32 d = o->GetDepth();
    return d >= 0 && d <= kMaxTimelineDepth && SInt64(o->GetCreateFrame()) > SInt64(frame);
  };
  UPInt marked = 0;
  bool direct = true;
  Render::ContextEntry* top = nullptr;
  for (UPInt i = 0; i < mCount; ++i) {
    DisplayObjectBase* o = mpEntries[i].pObject;
    if (!marks(o)) continue;
    o->SetFlags(kDOFlag_Marked);
    ++marked;
    const Entry& e = mpEntries[i];
    if (!direct || e.RenderSlot == kNoSlot) continue;
    if (!top) top = owner->GetRenderContainer();
    direct = top && e.MaskIndex == -1 && o->PeekRenderNode() &&
             Render::ContainerNodeRef(top).GetChild(UPInt(IndexOf(e))) == o->PeekRenderNode();
  }
  if (!marked) return;
  Array<UPInt> indices;
  if (direct && top) {
    for (UPInt i = 0; i < mCount && direct; ++i) {
      DisplayObjectBase* o = mpEntries[i].pObject;
      if (!marks(o) || mpEntries[i].RenderSlot == kNoSlot) continue;
      direct = indices.PushBack(UPInt(IndexOf(mpEntries[i])));
    }
  }
  if (!direct || !top || indices.IsEmpty() ||
      !Render::ContainerNodeRef(top).RemoveSorted(&indices[0], indices.GetSize())) {
    // Out of memory the batch falls back to the single steps too.
    for (UPInt i = 0; i < mCount; ++i)
      if (marks(mpEntries[i].pObject)) RemoveRenderEntry(owner, i);
    return;
  }
  // Indices grow in list order: each entry left moves down by the nodes
  // removed before its index.
  UPInt k = 0;
  for (UPInt i = 0; i < mCount; ++i) {
    Entry& e = mpEntries[i];
    DisplayObjectBase* o = e.pObject;
    if (marks(o)) {
      if (e.RenderSlot != kNoSlot) {
        RetainDefinition(owner, o);
        ClearPlace(e);
        ++k;
      } else {
        // A lifted object's transform leaves with it.
        RemoveRenderEntry(owner, i);
      }
      continue;
    }
    if (e.RenderSlot == kNoSlot) continue;
    while (k < indices.GetSize() && SInt32(indices[k]) < IndexOf(e)) ++k;
    e.RenderSlot -= SInt32(k);
  }
}

bool DisplayList::SwapEntries(DisplayObjContainer* owner, UPInt a, UPInt b) {
  AMB_ASSERT(a < mCount && b < mCount);
  if (a >= mCount || b >= mCount) return false;
  if (a == b) return true;
  DisplayObjectBase* oa = mpEntries[a].pObject;
  DisplayObjectBase* ob = mpEntries[b].pObject;
  if (oa->IsLifted() || ob->IsLifted()) return false;
  MarkDirtyIfUnordered();

  Entry& ea = mpEntries[a];
  Entry& eb = mpEntries[b];
  Render::ContextEntry* na = oa->PeekRenderNode();
  Render::ContextEntry* nb = ob->PeekRenderNode();
  Render::ContextEntry* top = (IndexOf(ea) != -1 && IndexOf(eb) != -1) ? owner->GetRenderContainer() : nullptr;
  // The node's parent and its index there.
  auto place = [&](const Entry& e, Render::ContextEntry** parentOut) -> SInt32 {
    *parentOut = e.MaskIndex != -1 ? Render::ContainerNodeRef(top).GetChild(IndexOf(e)) : top;
    return e.MaskIndex != -1 ? e.MaskIndex : IndexOf(e);
  };
  Render::ContextEntry *pa = nullptr, *pb = nullptr;
  SInt32 ia = 0, ib = 0;
  bool direct = top && na && nb && !IsClipLayer(oa) && !IsClipLayer(ob);
  if (direct) {
    ia = place(ea, &pa);
    ib = place(eb, &pb);
    direct = pa && pb && Render::ContainerNodeRef(pa).GetChild(UPInt(ia)) == na &&
             Render::ContainerNodeRef(pb).GetChild(UPInt(ib)) == nb;
  }
  if (!direct) {
    // Clip layers (or entries without a node in place) go out of the tree
    // and back in at their new positions.
    const bool renderA = IndexOf(ea) != -1, renderB = IndexOf(eb) != -1;
    RemoveRenderEntry(owner, a);
    RemoveRenderEntry(owner, b);
    if (IndexOf(ea) != -1 || IndexOf(eb) != -1) {
      // The tree refused (out of memory): nothing moves.
      if (renderA) InsertRenderEntry(owner, a);
      if (renderB) InsertRenderEntry(owner, b);
      return false;
    }
    DisplayObjectBase* t = ea.pObject;
    ea.pObject = eb.pObject;
    eb.pObject = t;
    Number(a);
    Number(b);
    // Each object keeps whether it had a node.
    if (renderB) InsertRenderEntry(owner, a);
    if (renderA) InsertRenderEntry(owner, b);
    return true;
  }

  Ptr<Render::ContextEntry> holdA(na), holdB(nb);
  Render::ContainerNodeRef refA(pa), refB(pb);
  // The higher index first when both share a parent, so that the lower
  // stays valid. Out of memory, the first node goes back and the swap
  // fails.
  const bool aFirst = pa != pb || ia > ib;
  Render::ContainerNodeRef& ref1 = aFirst ? refA : refB;
  Render::ContainerNodeRef& ref2 = aFirst ? refB : refA;
  const UPInt i1 = UPInt(aFirst ? ia : ib), i2 = UPInt(aFirst ? ib : ia);
  if (!ref1.Remove(i1, 1)) return false;
  if (!ref2.Remove(i2, 1)) {
    if (!ref1.Insert(i1, aFirst ? na : nb)) ForgetRenderNode(aFirst ? a : b);
    return false;
  }
  // Each position keeps its indices; the objects change places. The lower
  // index goes in first, so that the higher lands where it was.
  ea.pObject = ob;
  eb.pObject = oa;
  Number(a);
  Number(b);
  auto put = [&](UPInt position, Render::ContextEntry* parentNode, Render::ContextEntry* n) {
    const Entry& e = mpEntries[position];
    const SInt32 index = e.MaskIndex != -1 ? e.MaskIndex : IndexOf(e);
    if (index < 0 || !Render::ContainerNodeRef(parentNode).Insert(UPInt(index), n)) ForgetRenderNode(position);
  };
  if (aFirst) {
    put(b, pb, na);
    put(a, pa, nb);
  } else {
    put(a, pa, nb);
    put(b, pb, na);
  }
  return true;
}

// DisplayList - render tree

void DisplayList::ForgetRenderNode(UPInt position) {
  Entry& e = mpEntries[position];
  const SInt32 r = IndexOf(e), m = e.MaskIndex;
  if (r == -1) return;
  ClearPlace(e);
  // Indices grow in list order: only later entries can stand behind it.
  for (UPInt j = position + 1; j < mCount; ++j) {
    Entry& x = mpEntries[j];
    if (IndexOf(x) == -1) continue;
    if (m == -1) {
      if (IndexOf(x) > r) --x.RenderSlot;
      // A group whose clip container went with it has no node either.
      else if (IndexOf(x) == r) ClearPlace(x);
    } else if (IndexOf(x) == r && x.MaskIndex > m) {
      --x.MaskIndex;
    }
  }
}

Render::ContextEntry* DisplayList::CreateClipContainer(DisplayObjContainer* owner, Render::ContextEntry* maskNode) {
  (void)owner;
  Render::Context* context = maskNode->GetContext();
  Render::ContainerNodeData* data = new (context->GetHeap()) Render::ContainerNodeData;
  if (!data) return nullptr;
  Render::ContextEntry* c = context->CreateEntry(data);
  if (!c) {
    data->Release();
    return nullptr;
  }
  if (!Render::NodeRef(c).SetMaskNode(maskNode)) {
    c->Release();
    return nullptr;
  }
  return c;
}

void DisplayList::ReleaseClipContainer(Render::ContextEntry* container) {
  // The mask keeps its mask flag otherwise and could mask nothing else.
  Render::NodeRef(container).SetMaskNode(nullptr);
}

bool DisplayList::IsClipContainer(const Render::ContextEntry* node, const DisplayObjectBase* nodeOwner) {
  if (!node) return false;
  const Render::NodeData* d = node->GetNative();
  if (!(d->Flags & Render::kNodeFlag_HasMask) || !d->IsContainer()) return false;
  // An object's own node with a script mask is no clip container.
  return !nodeOwner || nodeOwner->PeekRenderNode() != node;
}

void DisplayList::RetainDefinition(DisplayObjContainer* owner, const DisplayObjectBase* object) {
  MovieDef* def = object ? object->GetResourceMovieDef() : nullptr;
  if (!def || def == owner->GetResourceMovieDef()) return;
  if (MovieImpl* movie = owner->GetMovieImpl()) movie->RetainDefUntilCaptured(def);
}

void DisplayList::InsertRenderEntry(DisplayObjContainer* owner, UPInt position) {
  if (position >= mCount) return;
  DisplayObjectBase* o = mpEntries[position].pObject;
  if (o->IsLifted()) {
    if (MovieImpl* movie = owner->GetMovieImpl()) movie->UpdateIndirectTransform(owner, owner, o);
    return;
  }
  // Objects on their way out stay without a node.
  if (IndexOf(mpEntries[position]) != -1 || o->GetDepth() < kDepth_Script) return;
  Render::ContextEntry* top = owner->GetRenderContainer();
  Render::ContextEntry* node = o->GetRenderNode();
  if (!top || !node) return;
  Render::ContainerNodeRef parent(top);
  const SInt32 depth = o->GetDepth();

  // The nearest earlier entry with a render node.
  UPInt k = position;
  while (k > 0 && IndexOf(mpEntries[k - 1]) == -1) --k;
  SInt32 r = 0;
  if (k > 0) {
    const Entry& before = mpEntries[--k];
    r = IndexOf(before) + 1;
    if (IsClipLayer(before.pObject) || before.MaskIndex != -1) {
      // The clip layer whose group that entry ends: the one at the same
      // render index without a mask index.
      SPInt layer = -1;
      for (UPInt l = k + 1; l-- > 0;) {
        const Entry& x = mpEntries[l];
        if (IndexOf(x) == IndexOf(before) && x.MaskIndex == -1) {
          layer = SPInt(l);
          break;
        }
      }
      const Entry* le = layer >= 0 ? &mpEntries[layer] : nullptr;
      Render::ContextEntry* clip = le ? parent.GetChild(UPInt(IndexOf(*le))) : nullptr;
      if (le && InClipRange(le->pObject, depth) && IsClipContainer(clip, le->pObject)) {
        // The group members before it: the nearest one's mask index + 1.
        const SInt32 count = before.MaskIndex != -1 ? before.MaskIndex + 1 : 0;
        Render::ContextEntry* item = node;
        if (IsClipLayer(o)) {
          item = CreateClipContainer(owner, node);
          if (!item) return;
        } else {
          item->AddRef();
        }
        const bool ok = Render::ContainerNodeRef(clip).Insert(UPInt(count), item);
        if (!ok && item != node) ReleaseClipContainer(item);
        item->Release();
        if (!ok) return;
        const SInt32 groupIndex = IndexOf(*le);
        for (UPInt j = position + 1; j < mCount; ++j) {
          Entry& x = mpEntries[j];
          if (IndexOf(x) == groupIndex && x.MaskIndex >= count) ++x.MaskIndex;
        }
        SetIndex(mpEntries[position], groupIndex);
        mpEntries[position].MaskIndex = count;
        return;
      }
    }
  }

  if (!IsClipLayer(o)) {
    if (!parent.Insert(UPInt(r), node)) return;
    // Earlier entries stand before r (indices grow in list order).
    ShiftRenderIndicesAfter(position, 1);
    SetIndex(mpEntries[position], r);
    return;
  }

  // A clip layer: the following entries in its range move into its clip
  // container. They stand at r, r + 1, ... in the render container.
  UPInt end = position + 1;
  SInt32 candidates = 0;
  for (; end < mCount; ++end) {
    const Entry& x = mpEntries[end];
    if (IndexOf(x) == -1) continue;
    if (!InClipRange(o, x.pObject->GetDepth()) || IsClipLayer(x.pObject) || x.MaskIndex != -1) break;
    if (IndexOf(x) != r + candidates || parent.GetChild(UPInt(IndexOf(x))) != x.pObject->PeekRenderNode())
      break;
    ++candidates;
  }
  Render::ContextEntry* clip = CreateClipContainer(owner, node);
  if (!clip) return;
  if (!parent.Insert(UPInt(r), clip)) {
    ReleaseClipContainer(clip);
    clip->Release();
    return;
  }
  Render::ContainerNodeRef clipRef(clip);
  SInt32 moved = 0, lost = 0;
  UPInt j = position + 1;
  for (; j < end && moved < candidates; ++j) {
    Entry& x = mpEntries[j];
    if (IndexOf(x) == -1) continue;
    Render::ContextEntry* child = parent.GetChild(UPInt(r + 1));
    Ptr<Render::ContextEntry> hold(child);
    if (!parent.Remove(UPInt(r + 1), 1)) break;
    if (clipRef.Insert(UPInt(moved), child)) {
      x.MaskIndex = moved++;
      continue;
    }
    // Out of memory: the rest stays outside.
    if (!parent.Insert(UPInt(r + 1), child)) {
      ClearPlace(x);
      lost = 1;
      ++j;
    }
    break;
  }
  clip->Release();
  // j ends past the moved entries (and the one lost, if any); the moved
  // hold their new mask indices, the rest shift by what left the parent.
  const SInt32 shift = 1 - moved - lost;
  for (UPInt x = j; x < mCount; ++x) {
    Entry& e = mpEntries[x];
    if (IndexOf(e) >= r) e.RenderSlot += shift;
  }
  for (UPInt x = position + 1; x < j; ++x)
    if (IndexOf(mpEntries[x]) != -1) SetIndex(mpEntries[x], r);
  SetIndex(mpEntries[position], r);
}

void DisplayList::ShiftRenderIndicesAfter(UPInt position, SInt32 delta) {
  if (mCount - position - 1 <= position) {
    for (UPInt j = position + 1; j < mCount; ++j)
      if (mpEntries[j].RenderSlot != kNoSlot) mpEntries[j].RenderSlot += delta;
    return;
  }
  if (mRenderBase > kMaxRenderBase || mRenderBase < -kMaxRenderBase) {
    for (UPInt j = 0; j < mCount; ++j)
      if (mpEntries[j].RenderSlot != kNoSlot) mpEntries[j].RenderSlot -= mRenderBase;
    mRenderBase = 0;
  }
  // Every index moves by delta, then the earlier ones move back.
  mRenderBase -= delta;
  for (UPInt j = 0; j <= position; ++j)
    if (mpEntries[j].RenderSlot != kNoSlot) mpEntries[j].RenderSlot -= delta;
}

void DisplayList::RemoveRenderEntry(DisplayObjContainer* owner, UPInt position) {
  if (position >= mCount) return;
  RemoveRenderEntryImpl(owner, position, mpEntries[position].pObject);
}

void DisplayList::RemoveRenderEntryImpl(DisplayObjContainer* owner, UPInt position,
                                        const DisplayObjectBase* nodeOwner) {
  Entry& e = mpEntries[position];
  DisplayObjectBase* o = e.pObject;
  if (IndexOf(e) == -1) {
    if (o->IsLifted())
      if (MovieImpl* movie = owner->GetMovieImpl()) movie->UpdateIndirectTransform(owner, nullptr, o);
    return;
  }
  RetainDefinition(owner, nodeOwner);
  Render::ContextEntry* top = owner->GetRenderContainer();
  Render::ContextEntry* node = top ? Render::ContainerNodeRef(top).GetChild(UPInt(IndexOf(e))) : nullptr;
  if (!node) {
    ForgetRenderNode(position);
    return;
  }
  Render::ContainerNodeRef parent(top);
  const SInt32 r = IndexOf(e);
  // A removal the render tree refuses (out of memory) leaves the node in
  // place without an entry: the others keep their indices around it.

  if (e.MaskIndex != -1) {
    Render::ContainerNodeRef clipRef(node);
    const SInt32 m = e.MaskIndex;
    ClearPlace(e);
    Render::ContextEntry* item = clipRef.GetChild(UPInt(m));
    if (!item) return;
    Ptr<Render::ContextEntry> hold(item);
    if (!clipRef.Remove(UPInt(m), 1)) return;
    if (IsClipContainer(item, nodeOwner)) ReleaseClipContainer(item);
    // Nothing stood behind the last child.
    if (UPInt(m) >= clipRef.GetChildCount()) return;
    for (UPInt j = position + 1; j < mCount; ++j) {
      Entry& x = mpEntries[j];
      if (IndexOf(x) == r && x.MaskIndex > m) --x.MaskIndex;
    }
    return;
  }

  if (!IsClipContainer(node, nodeOwner)) {
    SetIndex(e, -1);
    if (!parent.Remove(UPInt(r), 1)) return;
    if (UPInt(r) >= parent.GetChildCount()) return;
    ShiftRenderIndicesAfter(position, -1);
    return;
  }

  // A clip layer: its group goes back into the render container, in
  // order, in front of the clip container, which then leaves.
  Ptr<Render::ContextEntry> holdClip(node);
  Render::ContainerNodeRef clipRef(node);
  SInt32 moved = 0, taken = 0;
  UPInt stuck = mCount;
  for (UPInt j = position + 1; j < mCount && clipRef.GetChildCount(); ++j) {
    Entry& x = mpEntries[j];
    // The group in list order; entries of other render indices are passed.
    if (IndexOf(x) != r || x.MaskIndex == -1) continue;
    Render::ContextEntry* child = clipRef.GetChild(0);
    if (!child) {
      ClearPlace(x);
      continue;
    }
    Ptr<Render::ContextEntry> hold(child);
    if (!clipRef.Remove(0, 1)) {
      stuck = j;
      break;
    }
    ++taken;
    if (parent.Insert(UPInt(r + moved), child)) {
      // Marked by its mask index until the others have shifted.
      x.MaskIndex = moved++;
    } else {
      ClearPlace(x);
    }
  }
  // Out of memory part way, the clip container stays with the rest of its
  // group and the layer keeps it.
  const bool keep = stuck != mCount || !parent.Remove(UPInt(r + moved), 1);
  if (!keep) ReleaseClipContainer(node);
  const SInt32 shift = keep ? moved : moved - 1;
  const bool nothingBehind = !moved && !keep && UPInt(r) >= parent.GetChildCount();
  for (UPInt j = position + 1; j < mCount && !nothingBehind; ++j) {
    Entry& x = mpEntries[j];
    if (IndexOf(x) == r && x.MaskIndex != -1) {
      if (j < stuck) {
        SetIndex(x, r + x.MaskIndex);
        x.MaskIndex = -1;
      } else {
        SetIndex(x, r + moved);
        x.MaskIndex -= taken;
      }
    } else if (IndexOf(x) > r) {
      x.RenderSlot += shift;
    }
  }
  SetIndex(e, stuck != mCount ? r + moved : -1);
}

void DisplayList::ReplaceRenderEntry(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* oldObject) {
  if (position >= mCount) return;
  DisplayObjectBase* o = mpEntries[position].pObject;
  const DisplayObjectBase* nodeOwner = oldObject ? oldObject : o;
  if (o->IsLifted()) {
    // The old node must not stay behind.
    if (IndexOf(mpEntries[position]) != -1) RemoveRenderEntryImpl(owner, position, nodeOwner);
    if (MovieImpl* movie = owner->GetMovieImpl()) movie->UpdateIndirectTransform(owner, owner, o);
    return;
  }
  if (IndexOf(mpEntries[position]) == -1) {
    RetainDefinition(owner, nodeOwner);
    InsertRenderEntry(owner, position);
    return;
  }
  Entry& e = mpEntries[position];
  Render::ContextEntry* top = owner->GetRenderContainer();
  Render::ContextEntry* node = o->GetRenderNode();
  Render::ContextEntry* container = top;
  UPInt index = UPInt(IndexOf(e));
  if (top && e.MaskIndex != -1) {
    container = Render::ContainerNodeRef(top).GetChild(UPInt(IndexOf(e)));
    index = UPInt(e.MaskIndex);
  }
  Render::ContextEntry* current = container ? Render::ContainerNodeRef(container).GetChild(index) : nullptr;
  const bool clipContainer = IsClipContainer(current, oldObject);
  // A clip layer replaced by a plain object (or the other way round), or
  // a missing node: out and in again.
  if (!node || !current || clipContainer != IsClipLayer(o) ||
      (clipContainer && !Render::NodeRef(current).SetMaskNode(node))) {
    RemoveRenderEntryImpl(owner, position, nodeOwner);
    InsertRenderEntry(owner, position);
    return;
  }
  RetainDefinition(owner, nodeOwner);
  if (clipContainer) return;
  Render::ContainerNodeRef ref(container);
  if (!ref.Remove(index, 1)) {
    // The old node stays without an entry; the new one goes in beside it.
    ClearPlace(e);
    InsertRenderEntry(owner, position);
    return;
  }
  if (!ref.Insert(index, node)) ForgetRenderNode(position);
}

// DisplayList - invariants

bool DisplayList::CheckInvariants(DisplayObjContainer* owner, MessageLog* log) const {
  CheckReport report(log);
  const void* self = owner;
  if (mFront + mCount > mCapacity || (mCapacity % 4) != 0 || !mpEntries != (mCapacity == 0) ||
      (mFront && !mCount))
    return report.Fail("DisplayList %p: count %zu, capacity %zu, storage %p", self, size_t(mCount),
                       size_t(mCapacity), static_cast<const void*>(mpEntries));

  // Only a peek: an owner without a node has no render children yet.
  Render::ContextEntry* top = owner->PeekRenderNode() ? owner->GetRenderContainer() : nullptr;
  Render::ContainerNodeRef topRef(top);
  SInt32 lastDepth = SInt32(0x80000000u);
  SInt32 lastRender = -1, lastMask = -1;
  UPInt timelineEntries = 0;
  for (UPInt i = 0; i < mCount; ++i) {
    const Entry& e = mpEntries[i];
    DisplayObjectBase* o = e.pObject;
    if (!o) {
      report.Fail("DisplayList %p: entry %zu holds no object", self, size_t(i));
      continue;
    }
    if (o->GetParent() != owner)
      report.Fail("DisplayList %p: the object of entry %zu has parent %p", self, size_t(i),
                  static_cast<const void*>(o->GetParent()));
    const SInt32 depth = o->GetDepth();
    if (depth != kDepth_Script) {
      ++timelineEntries;
      if (depth < lastDepth)
        report.Fail("DisplayList %p: entry %zu at depth %d follows depth %d", self, size_t(i), int(depth),
                    int(lastDepth));
      lastDepth = depth;
    }
    const SInt32 r = IndexOf(e), m = e.MaskIndex;
    if (r < -1 || m < -1 || (r == -1 && m != -1)) {
      report.Fail("DisplayList %p: entry %zu has render index %d, mask index %d", self, size_t(i), int(r), int(m));
      continue;
    }
    if (r == -1) continue;
    if (o->IsLifted()) report.Fail("DisplayList %p: lifted entry %zu keeps render index %d", self, size_t(i), int(r));
    if (r < lastRender || (r == lastRender && m <= lastMask))
      report.Fail("DisplayList %p: entry %zu at render place (%d, %d) follows (%d, %d)", self, size_t(i), int(r),
                  int(m), int(lastRender), int(lastMask));
    lastRender = r;
    lastMask = m;
    Render::ContextEntry* at = top ? topRef.GetChild(UPInt(r)) : nullptr;
    if (!at) {
      report.Fail("DisplayList %p: entry %zu names render child %d, which is missing", self, size_t(i), int(r));
      continue;
    }
    Render::ContextEntry* node = o->PeekRenderNode();
    if (m != -1) {
      if (!at->GetNative()->IsContainer() || !Render::NodeRef(at).GetMaskNode()) {
        report.Fail("DisplayList %p: entry %zu names render child %d as its clip container, which is none", self,
                    size_t(i), int(r));
        continue;
      }
      at = Render::ContainerNodeRef(at).GetChild(UPInt(m));
      if (!at) {
        report.Fail("DisplayList %p: entry %zu names clip child %d of render child %d, which is missing", self,
                    size_t(i), int(m), int(r));
        continue;
      }
    }
    const bool clipLayer = o->GetClipDepth() != 0;
    if (clipLayer ? Render::NodeRef(at).GetMaskNode() != node : at != node)
      report.Fail("DisplayList %p: render place (%d, %d) of entry %zu holds another %s", self, int(r), int(m),
                  size_t(i), clipLayer ? "clip container" : "node");
  }

  if (mNumbered > mCount)
    report.Fail("DisplayList %p: %zu entries numbered of %zu", self, size_t(mNumbered), size_t(mCount));
  for (UPInt i = 0; i < mNumbered && i < mCount; ++i) {
    const DisplayObjectBase* o = mpEntries[i].pObject;
    if (o && (o->mpInList != this || o->mListNumber != mNumberOrigin + SPInt(i)))
      report.Fail("DisplayList %p: entry %zu is numbered but its object holds another number", self, size_t(i));
  }
  if (mRenderBase > kMaxRenderBase + 1 || mRenderBase < -kMaxRenderBase - 1)
    report.Fail("DisplayList %p: render base %d", self, int(mRenderBase));

  if (mpDepthIndex && mCount < kDepthIndexMin)
    report.Fail("DisplayList %p: a depth index over %zu entries", self, size_t(mCount));
  if (mpDepthIndex && !(mFlags & kFlag_DepthIndexDirty)) {
    bool same = mpDepthIndex->GetSize() == timelineEntries;
    UPInt k = 0;
    for (UPInt i = 0; same && i < mCount; ++i) {
      const SInt32 d = mpEntries[i].pObject ? mpEntries[i].pObject->GetDepth() : kDepth_Script;
      if (d == kDepth_Script) continue;
      same = (*mpDepthIndex)[k].Depth == d && (*mpDepthIndex)[k].Position == UInt32(i);
      ++k;
    }
    if (!same) report.Fail("DisplayList %p: the depth index is stale but not marked dirty", self);
  }

  // Distinct objects; skipped without scratch memory.
  Array<const DisplayObjectBase*> objects;
  if (objects.Resize(mCount)) {
    for (UPInt i = 0; i < mCount; ++i) objects[i] = mpEntries[i].pObject;
    Alg::QuickSort(objects);
    for (UPInt i = 1; i < mCount; ++i)
      if (objects[i] && objects[i] == objects[i - 1])
        report.Fail("DisplayList %p: object %p stands in two entries", self, static_cast<const void*>(objects[i]));
  }
  return report.IsOk();
}

// DisplayList - bounds and input

DisplayObjectBase* DisplayList::NextMouseTaker(UPInt* i) const {
  while (*i > 0) {
    --*i;
    DisplayObjectBase* o = mpEntries[*i].pObject;
    if (o->IsInteractive() && o->IsVisible()) return o;
  }
  return nullptr;
}

void DisplayList::AfterMouseTaker(UPInt* i, const DisplayObjectBase* child) const {
  if (*i < mCount && mpEntries[*i].pObject == child) return;
  const SPInt at = FindDisplayObject(child);
  if (at >= 0)
    *i = UPInt(at);
  else if (*i > mCount)
    *i = mCount;
}

DisplayObjectBase* DisplayList::NextKeyTaker(UPInt* i) const {
  for (; *i < mCount; ++*i) {
    DisplayObjectBase* o = mpEntries[*i].pObject;
    if (o->IsInteractive() && o->IsVisible()) return o;
  }
  return nullptr;
}

void DisplayList::AfterKeyTaker(UPInt* i, const DisplayObjectBase* child) const {
  if (*i < mCount && mpEntries[*i].pObject == child) {
    ++*i;
    return;
  }
  // Gone: the entry now at *i comes next.
  const SPInt at = FindDisplayObject(child);
  if (at >= 0) *i = UPInt(at) + 1;
}

}  // namespace Vyx
}  // namespace Ambrel
