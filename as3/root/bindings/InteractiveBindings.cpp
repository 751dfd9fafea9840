#include "as3/root/bindings/InteractiveBindings.h"

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/root/ScriptRoot.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieData.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The timeline no longer places or moves the child.
void ReleaseFromTimeline(Vyx::DisplayObjectBase* child) {
  child->SetTimelineControlled(false);
  child->SetDepth(Vyx::kDepth_Script);
  child->SetCreateFrame(0);
  if (DisplayObjectBinding* binding = GetScriptBinding(child)) binding->SetClaimedByScript(true);
}

bool IsMouseEventId(UInt32 id) {
  switch (id) {
    case kCoreEvent_MouseMove:
    case kCoreEvent_MouseDown:
    case kCoreEvent_MouseUp:
    case kCoreEvent_RollOver:
    case kCoreEvent_RollOut:
      return true;
    default:
      return id >= kCoreEvent_MouseOver && id <= kCoreEvent_MouseWheel;
  }
}

}  // namespace

// InteractiveObjectBinding

InteractiveObjectBinding::InteractiveObjectBinding(Vyx::InteractiveObject* object) : DisplayObjectBinding(object) {
  object->SetTabIndex(-1);
}

Vyx::InteractiveObject* InteractiveObjectBinding::GetInteractiveObject() const {
  return static_cast<Vyx::InteractiveObject*>(mpDisplayObject);
}

void InteractiveObjectBinding::SetDoubleClickEnabled(bool on) {
  mInteractiveFlags = on ? UInt8(mInteractiveFlags | kInteractive_DoubleClickEnabled)
                         : UInt8(mInteractiveFlags & ~kInteractive_DoubleClickEnabled);
}

bool InteractiveObjectBinding::OnEvent(const Vyx::CoreEvent& event) {
  if (IsMouseEventId(event.Id)) {
    // Mouse events reach scripts through the input processing of the
    // script root, which builds the MouseEvent objects.
    return true;
  }
  if (event.Id == kCoreEvent_Resize) {
    QueueCoreEvent(kQueueLevel_Resize, event);
    return true;
  }
  return DisplayObjectBinding::OnEvent(event);
}

bool InteractiveObjectBinding::WantsMouseInput() {
  EventDispatcher* dispatcher = AsEventDispatcher(GetScriptObject());
  return !GetScriptObject() || (dispatcher && dispatcher->HasMouseOrTouchListeners());
}

bool InteractiveObjectBinding::IsTabEnabled() {
  if (!mpDisplayObject->IsVisible()) return false;
  return GetInteractiveObject()->GetTabIndex() > 0;
}

void InteractiveObjectBinding::OnFocusChange(UInt32 mode, Vyx::InteractiveObject* other, UInt32 controller,
                                             UInt32 reason) {
  (void)mode, (void)other, (void)controller, (void)reason;
}

Vyx::InteractiveObject* InteractiveObjectBinding::GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child) {
  Vyx::DisplayObjectBase* parent = child ? child->GetParent() : nullptr;
  return parent ? parent->AsInteractive() : nullptr;
}

// ContainerBinding

ContainerBinding::ContainerBinding(Vyx::DisplayObjContainer* object) : InteractiveObjectBinding(object) {}

Vyx::DisplayObjContainer* ContainerBinding::GetContainer() const {
  return static_cast<Vyx::DisplayObjContainer*>(mpDisplayObject);
}

void ContainerBinding::DispatchEvent(Event* event, bool toChildren) {
  DisplayObjectBinding::DispatchEvent(event, toChildren);
  if (!toChildren) return;
  Ptr<Vyx::DisplayObjectBase> hold(mpDisplayObject);
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  // Listeners may change the list: the index is checked at every step.
  for (UPInt i = 0; i < list.GetCount(); ++i) {
    Ptr<Vyx::DisplayObjectBase> child(list.GetObject(i));
    if (DisplayObjectBinding* binding = GetScriptBinding(child.Get())) binding->DispatchEvent(event, true);
  }
}

bool ContainerBinding::GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point) {
  if (!mpDisplayObject->IsVisible()) return false;
  const UPInt before = out->GetSize();
  const Render::PointF local = mpDisplayObject->TransformPointToLocal(point, true);
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  for (UPInt i = 0; i < list.GetCount(); ++i) {
    Vyx::DisplayObjectBase* child = list.GetObject(i);
    DisplayObjectBinding* binding = GetScriptBinding(child);
    if (!binding || !child->IsVisible() || child->GetClipDepth() != 0) continue;
    binding->GetObjectsUnderPoint(out, local);
  }
  return out->GetSize() > before;
}

void ContainerBinding::CollectTabbable(void* tabList) { (void)tabList; }

Vyx::InteractiveObject* ContainerBinding::GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child) {
  Vyx::DisplayObjContainer* container = GetContainer();
  if (container->IsUnloaded()) return nullptr;
  Vyx::DisplayList& list = container->GetDisplayList();
  Vyx::InteractiveObject* last = nullptr;
  UPInt i = 0;
  for (; i < list.GetCount() && list.GetObject(i) != child; ++i) {
    Vyx::InteractiveObject* o = list.GetObject(i)->AsInteractive();
    if (o && o->IsInAdvanceList()) last = o;
  }
  return last ? last : container;
}

bool ContainerBinding::SwapChildrenAt(UPInt a, UPInt b) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  if (a >= list.GetCount() || b >= list.GetCount()) return false;
  Ptr<Vyx::DisplayObjectBase> first(list.GetObject(a));
  Ptr<Vyx::DisplayObjectBase> second(list.GetObject(b));
  if (!list.SwapEntries(container, a, b)) return false;
  ReleaseFromTimeline(first.Get());
  ReleaseFromTimeline(second.Get());
  list.SetUnordered();
  return true;
}

bool ContainerBinding::SwapChildren(Vyx::DisplayObjectBase* a, Vyx::DisplayObjectBase* b) {
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  const SPInt ia = list.FindDisplayObject(a);
  const SPInt ib = list.FindDisplayObject(b);
  if (ia < 0 || ib < 0) return false;
  return SwapChildrenAt(UPInt(ia), UPInt(ib));
}

bool ContainerBinding::SetChildIndex(Vyx::DisplayObjectBase* child, UPInt index) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  const SPInt at = list.FindDisplayObject(child);
  if (index >= list.GetCount() || at < 0) return false;
  ReleaseFromTimeline(child);
  list.SetUnordered();
  if (UPInt(at) == index) return true;
  Ptr<Vyx::DisplayObjectBase> hold(child);
  list.RemoveEntryAtIndex(container, UPInt(at));
  list.AddEntryAtIndex(container, index, child);
  return true;
}

Vyx::DisplayObjectBase* ContainerBinding::RemoveChildAt(UPInt index) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  if (index >= list.GetCount()) return nullptr;
  Ptr<Vyx::DisplayObjectBase> child(list.GetObject(index));
  DisplayObjectBinding* binding = GetScriptBinding(child.Get());
  if (child->HasFlags(Vyx::kDOFlag_Named) && (child->IsInteractive() || child->GetObjectType() == 1))
    static_cast<Vyx::DisplayObject*>(child.Get())->SetMask(nullptr);
  list.RemoveEntryAtIndex(container, index);
  list.SetUnordered();
  if (binding) binding->DispatchRemoved(false);
  child->SetParent(nullptr);
  if (child->IsInteractive() || child->GetObjectType() == 1)
    static_cast<Vyx::DisplayObject*>(child.Get())->ClearFlags2(Vyx::kDOFlag2_NameFixed);
  if (binding && binding->IsPlacedByTimeline()) {
    binding->SetPlacedByTimeline(false);
    ReleaseFromTimeline(child.Get());
    binding->SetStrongHold(false);
  }
  child->SetDepth(Vyx::kDepth_Script);
  // The caller's reference (a script object's link) keeps the child.
  return child.Get();
}

Vyx::DisplayObjectBase* ContainerBinding::RemoveChildObject(Vyx::DisplayObjectBase* child) {
  const SPInt at = GetContainer()->GetDisplayList().FindDisplayObject(child);
  return at < 0 ? nullptr : RemoveChildAt(UPInt(at));
}

void ContainerBinding::AddChildAt(Vyx::DisplayObjectBase* child, UPInt index) {
  if (!child) return;
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  const UPInt count = list.GetCount();
  if (index > count) index = count;
  if (child->GetParent() == container) {
    SetChildIndex(child, index < count ? index : count - 1);
    return;
  }
  Ptr<Vyx::DisplayObjectBase> hold(child);
  if (Vyx::DisplayObjectBase* parent = child->GetParent()) {
    DisplayObjectBinding* parentBinding = GetScriptBinding(parent);
    ContainerBinding* from = parentBinding ? parentBinding->AsContainer() : nullptr;
    if (from)
      from->RemoveChildObject(child);
    else if (Vyx::DisplayObjContainer* other = parent->AsContainer())
      other->RemoveChild(child);
    if (index > list.GetCount()) index = list.GetCount();
  }
  if (!list.InsertPlacedObject(container, index, child)) return;
  list.SetUnordered();
  child->SetParent(container);
  child->SetDepth(Vyx::kDepth_Script);
  child->ClearFlags(Vyx::kDOFlag_UnloadSent | Vyx::kDOFlag_Unloading);
  DisplayObjectBinding* binding = GetScriptBinding(child);
  if (!binding) return;
  binding->SetClaimedByScript(true);
  binding->SetClassDomain(mpClassDomain);
  binding->DispatchAdded(false);
  if (child->IsInteractive() || child->GetObjectType() == 1) {
    Vyx::DisplayObject* object = static_cast<Vyx::DisplayObject*>(child);
    double rect[4];
    if (object->GetScrollRect(rect)) object->SetScrollRect(rect);
  }
}

void ContainerBinding::AddChild(Vyx::DisplayObjectBase* child) {
  AddChildAt(child, GetContainer()->GetDisplayList().GetCount());
}

ScriptObject* ContainerBinding::GetChildAt(UPInt index) {
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  if (index >= list.GetCount()) return nullptr;
  DisplayObjectBinding* binding = GetScriptBinding(list.GetObject(index));
  if (!binding) return nullptr;
  if (!binding->HasScriptObject()) binding->EnsureScriptObject(true);
  return binding->GetScriptObject();
}

ScriptObject* ContainerBinding::GetChildByName(const ScriptString& name) {
  Vyx::DisplayObject* child = GetContainer()->GetDisplayList().GetDisplayObjectByName(name, true);
  DisplayObjectBinding* binding = GetScriptBinding(child);
  if (!binding) return nullptr;
  if (!binding->HasScriptObject()) binding->EnsureScriptObject(true);
  return binding->GetScriptObject();
}

// SpriteBinding

SpriteBinding::SpriteBinding(Vyx::Sprite* object) : ContainerBinding(object) {
  Vyx::FrameSequenceDef* def = object->GetDefinition();
  mFrameCount = def ? def->GetFrameCount() : 0;
  const UPInt bytes = (UPInt(mFrameCount) + 7) / 8;
  if (bytes) {
    Heap* heap = object->GetHeap();
    mpFrameTagsRun = static_cast<UInt8*>(heap ? heap->Alloc(bytes) : Memory::Alloc(bytes));
    if (mpFrameTagsRun)
      memset(mpFrameTagsRun, 0, bytes);
    else
      mFrameCount = 0;
  }
}

SpriteBinding::~SpriteBinding() {
  if (mpFrameTagsRun) Memory::Free(mpFrameTagsRun);
}

Vyx::Sprite* SpriteBinding::GetSprite() const { return static_cast<Vyx::Sprite*>(mpDisplayObject); }

void SpriteBinding::SetButtonMode(bool on) {
  mSpriteFlags = on ? UInt8(mSpriteFlags | kSprite_ButtonMode) : UInt8(mSpriteFlags & ~kSprite_ButtonMode);
}

bool SpriteBinding::IsParentless() const { return mpDisplayObject->GetParent() == nullptr; }

bool SpriteBinding::OnEvent(const Vyx::CoreEvent& event) {
  if (GetButtonMode() && event.Id == kCoreEvent_Press) return true;
  return InteractiveObjectBinding::OnEvent(event);
}

bool SpriteBinding::WantsMouseInput() {
  if (GetButtonMode()) return true;
  EventDispatcher* dispatcher = AsEventDispatcher(GetScriptObject());
  return dispatcher && dispatcher->HasMouseOrTouchListeners();
}

bool SpriteBinding::IsTabEnabled() {
  if (!mpDisplayObject->IsVisible()) return false;
  return GetInteractiveObject()->GetTabIndex() > 0 || GetButtonMode();
}

bool SpriteBinding::IsFocusable(UInt32 focusKind) {
  if (focusKind == 3) return true;
  if (focusKind == 1) return GetButtonMode() || IsTabEnabled();
  return WantsMouseInput();
}

bool SpriteBinding::GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point) {
  return ContainerBinding::GetObjectsUnderPoint(out, point);
}

void SpriteBinding::RunFrameTags(UInt32 frame) {
  if (frame >= mFrameCount || !mpFrameTagsRun) return;
  const UInt8 bit = UInt8(1u << (frame & 7));
  if (mpFrameTagsRun[frame >> 3] & bit) return;
  Vyx::Sprite* sprite = GetSprite();
  Vyx::FrameSequenceDef* def = sprite->GetDefinition();
  if (!def) return;
  Ptr<Vyx::Sprite> hold(sprite);
  Vyx::ExecuteTagList list;
  if (!def->GetInitActions(&list, frame) || list.Count == 0) return;
  // Set first: a block may jump the timeline and ask again.
  mpFrameTagsRun[frame >> 3] |= bit;
  for (UInt32 i = 0; i < list.Count; ++i)
    if (list.pList[i]) list.pList[i]->ExecuteWithMode(sprite, 0);
}

void SpriteBinding::MarkFrameExecuted() {
  mSpriteFlags |= kSprite_FrameExecuted;
  Vyx::Sprite* sprite = GetSprite();
  if (sprite->IsInAdvanceList()) sprite->AddToActiveAdvanceList();
}

void SpriteBinding::OnFrame(UInt32 frame) {
  (void)frame;
  MarkFrameExecuted();
}

void SpriteBinding::Advance(bool step, float position) {
  (void)position;
  AdvanceTimelineStep(step);
}

void SpriteBinding::AdvanceTimelineStep(bool step) {
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  if (sprite->HasIFlags(Vyx::kIOFlag_NoAdvanceMask) || sprite->HasFlags(Vyx::kDOFlag_Unloading) ||
      sprite->GetDepth() < Vyx::kDepth_Script)
    return;
  if (!step || HasFrameExecuted()) return;
  const UInt32 before = sprite->GetCurrentFrame();
  if (sprite->GetPlayState() == Vyx::Sprite::kPlay_Playing) sprite->AdvanceFrameCounter();
  const UInt32 now = sprite->GetCurrentFrame();
  if (now != before) {
    RunFrameTags(now);
    sprite->ExecuteFrameTags(now);
    mSpriteFlags |= kSprite_FrameExecuted;
    if (sprite->IsInAdvanceList()) sprite->AddToActiveAdvanceList();
  }
  if (sprite->GetCurrentFrame() == 0) sprite->GetDisplayList().RemoveMarkedObjects(sprite);
}

void SpriteBinding::EnsureInAdvanceList() {
  Vyx::Sprite* sprite = GetSprite();
  if (sprite->IsInAdvanceList()) return;
  Vyx::DisplayObjectBase* parent = sprite->GetParent();
  Vyx::InteractiveObject* parentObject = parent ? parent->AsInteractive() : nullptr;
  DisplayObjectBinding* parentBinding = GetScriptBinding(parent);
  InteractiveObjectBinding* hooks = parentBinding ? parentBinding->AsInteractiveObject() : nullptr;
  Vyx::InteractiveObject* after = hooks ? hooks->GetAdvanceListPredecessor(sprite) : nullptr;
  if (parentObject && parentObject->IsInAdvanceList() && after && after->IsInAdvanceList())
    sprite->InsertToAdvanceListAfter(after);
  else
    sprite->AddToAdvanceList();
  sprite->UpdateAdvanceStatus();
}

void SpriteBinding::CompletePlacement() {
  if (IsPlaced()) return;
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  EnsureInAdvanceList();
  if (!sprite->HasFlags(Vyx::kDOFlag_FirstFrameRun)) sprite->ExecuteFirstFrame();
  RunFrameTags(0);
  mSpriteFlags |= kSprite_Placed;
}

}  // namespace AS3
}  // namespace Ambrel
