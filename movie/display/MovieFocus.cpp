// MovieImpl - keyboard focus: the focus groups of the controllers, the
// three levels of a focus change (stored, agreed by the old focus,
// approved by the script root), Tab and arrow navigation over the groups'
// candidate lists, and the focus rectangles drawn into the render tree.
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"
#include "render/ShapeData.h"
#include "render/ShapeDataWriter.h"
#include "render/tess/ShapeMeshProvider.h"
#include "text/IMEState.h"

#include <cfloat>
#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt32 kKey_Tab = 9;
constexpr UInt32 kKey_Left = 37;
constexpr UInt32 kKey_Up = 38;
constexpr UInt32 kKey_Right = 39;
constexpr UInt32 kKey_Down = 40;
constexpr UInt32 kObjectType_TextField = 4;
// An arrow move stays in its lane when the candidate overlaps the lane
// this much across the motion.
constexpr float kLaneOverlapTwips = 40.0f;
// Candidates reaching less than this far past the lane's edge are passed.
constexpr float kMinBeyondPixels = 4.0f;
constexpr float kFrameTwips = 20.0f;
constexpr UInt32 kFrameColor = 0xFF000000u;
constexpr UInt32 kFrameColorStep = 0x1080D0u;
constexpr UInt32 kFrameColorFlip = 0x00FFFF00u;

bool IsTextField(const InteractiveObject* object) {
  return object && object->GetObjectType() == kObjectType_TextField;
}

// The arrow codes run from 37 to 40 without a gap, so a range test covers all four.
bool IsArrowKey(UInt32 code) { return code >= kKey_Left && code <= kKey_Down; }

InteractiveObject* InteractiveOf(DisplayObjectBase* object) { return object ? object->AsInteractive() : nullptr; }

// The position of object in list; -1 when absent or null.
SInt32 IndexOf(const TabbableList* list, const InteractiveObject* object) {
  // The object test sits in the loop condition so that a null object ends the search at once and
  // cannot match an empty slot.
  for (UPInt i = 0; object && i < list->Objects.GetSize(); ++i)
    if (list->Objects[i] == object) return SInt32(i);
  return -1;
}

// The extent of a rectangle along the motion of an arrow key (x for left
// and right) and across it.
struct Extents {
  float AlongLo, AlongHi, AcrossLo, AcrossHi;
};

// One search can serve all four arrows this way. A rectangle with x 100 to 300 and y 40 to 80 runs
// along 100 to 300 for left and right, but along 40 to 80 for up and down.
Extents ExtentsFor(const Render::RectF& r, UInt32 key) {
  if (key == kKey_Left || key == kKey_Right) return {r.x1, r.x2, r.y1, r.y2};
  return {r.y1, r.y2, r.x1, r.x2};
}

float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

// The best candidate of an arrow search so far.
struct ArrowChoice {
  // -1 means that nothing has been chosen yet; MoveFocusByArrow then takes the first candidate
  // that passes its tests.
  SInt32 Index = -1;
  bool InLane = false;
  float Gap = 0.0f;     // whole pixels along the motion
  float Offset = 0.0f;  // whole pixels between the centres across it
};

}  // namespace

// MovieImpl - Focus groups

bool MovieImpl::SetControllerFocusGroup(UInt32 controller, UInt32 group) {
  if (controller >= kMaxFocusGroups || group >= kMaxFocusGroups) return false;
  mControllerGroups[controller] = UInt8(group);
  // The count is the highest group used plus one and is not lowered here. Assigning group 2 makes
  // it 3, so loops over the groups in use also visit 0 and 1.
  if (mFocusGroupCount < group + 1) mFocusGroupCount = group + 1;
  return true;
}

// Bit c stands for controller c: with controllers 0 and 2 in the group the mask is 5.
UInt32 MovieImpl::GetControllerMaskByFocusGroup(UInt32 group) const {
  UInt32 mask = 0;
  for (UInt32 c = 0; c < kMaxFocusGroups; ++c)
    if (mControllerGroups[c] == group) mask |= 1u << c;
  return mask;
}

InteractiveObject* MovieImpl::GetGroupFocus(UInt32 group) {
  if (group >= kMaxFocusGroups) return nullptr;
  // The slot holds a handle, resolved anew on every call. The result is a bare pointer, so callers
  // that go on to run handlers hold it in a Ptr first.
  return InteractiveOf(MouseState::Resolve(&mFocusGroups[group].pFocus));
}

InteractiveObject* MovieImpl::GetFocusedObject(UInt32 controller) {
  return GetGroupFocus(GetControllerFocusGroup(controller));
}

bool MovieImpl::IsFocused(const InteractiveObject* object) {
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    const InteractiveObject* focus = GetGroupFocus(i);
    // A null object asks whether some group in use has no focus at all.
    if (object ? focus == object : !focus) return true;
  }
  return false;
}

void MovieImpl::SetModalClip(DisplayObject* object, UInt32 controller) {
  FocusGroup& group = mFocusGroups[GetControllerFocusGroup(controller)];
  DisplayObjectHandle* handle = object ? object->CreateHandle() : nullptr;
  // The new handle is referenced before the old one is released, because both may be the same
  // handle when the same clip is set again. A null object leaves the group without a modal scope.
  if (handle) handle->AddRef();
  if (group.pModalClip) group.pModalClip->Release();
  group.pModalClip = handle;
  // The candidates collected so far came from the old scope.
  group.DropCandidates();
}

Ptr<DisplayObjectBase> MovieImpl::GetModalClip(UInt32 controller) {
  FocusGroup& group = mFocusGroups[GetControllerFocusGroup(controller)];
  return group.pModalClip ? Ptr<DisplayObjectBase>(group.pModalClip->Resolve(mpScriptRoot.Get())) : nullptr;
}

// The focus and its frame entry stay; the modal scope, the candidates and the arrow lane go. A
// LastArrowKey of 0 matches no arrow, so the next press starts a new lane.
void MovieImpl::ResetFocusGroups() {
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    FocusGroup& group = mFocusGroups[i];
    if (group.pModalClip) group.pModalClip->Release();
    group.pModalClip = nullptr;
    group.DropCandidates();
    group.LastArrowKey = 0;
  }
}

void MovieImpl::ReleaseFocusGroups() {
  // Walks the whole array rather than the groups in use, and nulls each pointer as it is released,
  // so a second call finds nothing left to release.
  for (FocusGroup& group : mFocusGroups) {
    if (group.pRectEntry) group.pRectEntry->Release();
    group.pRectEntry = nullptr;
    if (group.pFocus) group.pFocus->Release();
    group.pFocus = nullptr;
    if (group.pModalClip) group.pModalClip->Release();
    group.pModalClip = nullptr;
    group.DropCandidates();
  }
  if (mpFocusRectContainer) mpFocusRectContainer->Release();
  mpFocusRectContainer = nullptr;
}

// MovieImpl - Focus changes

void MovieImpl::SetFocusedObject(InteractiveObject* object, UInt32 controller, UInt32 reason) {
  // This level stores the change and asks neither the old focus nor the script root for consent.
  // Those told of it are, in order, the old focus, the new one, the input method manager and the
  // script root.
  FocusGroup& group = mFocusGroups[GetControllerFocusGroup(controller)];
  // The reference keeps the old focus alive through the handlers below, which may take it off the
  // stage.
  const Ptr<InteractiveObject> old(GetFocusedObject(controller));
  if (old == object) return;
  mFocusRectDirty = 1;
  Ptr<InteractiveObject> focus(object);
  // The script side of this kind reads the new focus from its handlers.
  const bool storeFirst = mpScriptRoot && mpScriptRoot->GetKind() == ScriptRootBase::kKind_AS3;
  if (storeFirst) {
    // A target that refuses focus turns the change into a clearing of the focus, and this must be
    // settled before the store so that handlers read the final value.
    if (focus && !focus->IsFocusEnabled(reason)) focus.Clear();
    MouseState::Store(&group.pFocus, focus.Get());
  }
  // An old focus without a parent has left the tree and is not told.
  if (old && old->GetParent()) old->OnFocus(0, focus.Get(), controller, reason);
  // For the other script kinds the store falls between the two calls: the old focus is told while
  // it is still stored, the new one once it is.
  if (!storeFirst) MouseState::Store(&group.pFocus, focus.Get());
  if (focus) focus->OnFocus(1, old.Get(), controller, reason);
  if (const Ptr<IMEManagerBase> ime = GetIMEManager()) ime->OnFocusChanged(this, old.Get(), focus.Get(), controller);
  if (mpScriptRoot) mpScriptRoot->OnFocusChanged(old.Get(), focus.Get(), controller);
}

// Nothing is deferred here: the change is complete on return. The old focus can refuse it through
// OnFocusLost, but the script root is not asked, unlike in SetFocusTo. False means that the object
// already had the focus or that the old focus refused.
bool MovieImpl::QueueSetFocus(InteractiveObject* object, UInt32 controller, UInt32 reason) {
  const Ptr<InteractiveObject> old(GetFocusedObject(controller));
  if (old == object) return false;
  const Ptr<InteractiveObject> hold(object);
  mFocusRectDirty = 1;
  if (old && old->GetParent() && !old->OnFocusLost(object, controller, reason)) return false;
  SetFocusedObject(object, controller, reason);
  if (object) object->OnFocusGained(controller, reason);
  return true;
}

// The order of the questions matters. The script root judges the object as requested; only then
// may IsFocusEnabled replace it with null, and the old focus is asked last, about the target that
// remains. A disabled target therefore clears the focus and still answers true.
bool MovieImpl::SetFocusTo(InteractiveObject* object, UInt32 controller, UInt32 reason, FocusMoveRecord* record) {
  const Ptr<InteractiveObject> old(GetFocusedObject(controller));
  if (old == object) return false;
  mFocusRectDirty = 1;
  Ptr<InteractiveObject> focus(object);
  if (mpScriptRoot && !mpScriptRoot->ApproveFocusChange(old.Get(), object, controller, reason, record)) return false;
  if (focus && !focus->IsFocusEnabled(reason)) focus.Clear();
  if (old && old->GetParent() && !old->OnFocusLost(focus.Get(), controller, reason)) return false;
  if (focus) focus->OnFocusGained(controller, reason);
  // With a script root the change is handed over to it; SetFocusedObject is called directly only
  // without one.
  if (mpScriptRoot) mpScriptRoot->ApplyFocusChange(focus.Get(), controller, reason);
  else SetFocusedObject(focus.Get(), controller, reason);
  return true;
}

void MovieImpl::SetKeyboardFocusTo(InteractiveObject* object, UInt32 controller, UInt32 reason) {
  FocusGroup& group = mFocusGroups[GetControllerFocusGroup(controller)];
  // A text field shows no frame. The flag is settled before the change, so it also takes effect
  // when the object already has the focus or the old focus refuses.
  const UInt8 visible = IsTextField(object) ? 0 : 1;
  if (group.RectVisible != visible) mFocusRectDirty = 1;
  group.RectVisible = visible;
  group.LastArrowKey = 0;
  const Ptr<InteractiveObject> hold(object);
  if (!QueueSetFocus(object, controller, reason) || !group.RectVisible) return;
  // One hidden ancestor is enough to hide the object, so the whole chain is checked and the frame
  // turned off at the first invisible link. The focus itself stays.
  for (DisplayObjectBase* o = object; o; o = o->GetParent()) {
    if (o->IsVisible()) continue;
    group.RectVisible = 0;
    mFocusRectDirty = 1;
    return;
  }
}

void MovieImpl::ResetFocus(UInt32 controller) { QueueSetFocus(nullptr, controller, kFocusReason_Reset); }

void MovieImpl::ResetFocusOf(DisplayObjectBase* object) {
  if (!object) return;
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    FocusGroup& group = mFocusGroups[i];
    if (MouseState::Resolve(&group.pFocus) != object) continue;
    // During a restart no focus handlers run from here; the slot is only emptied below.
    if (!(mFlags2 & kFlag2_Restarting)) {
      // Each controller of the group is gone through, but once one call has cleared the shared
      // focus the next finds it already null and returns at once.
      for (UInt32 c = 0; c < mControllerCount && c < kMaxFocusGroups; ++c)
        if (mControllerGroups[c] == i) QueueSetFocus(nullptr, c, kFocusReason_Keyboard);
    }
    // The slot is emptied even when the old focus refused above, so the group does not keep an
    // object its caller is taking away.
    MouseState::Store(&group.pFocus, nullptr);
  }
}

void MovieImpl::ResetFocusWithin(DisplayObjectBase* subtree) {
  if (!subtree) return;
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    // The reference keeps the focus alive while ResetFocusOf runs its handlers. Every group in use
    // is checked, since each may have its own focus inside the subtree.
    const Ptr<DisplayObjectBase> focus(MouseState::Resolve(&mFocusGroups[i].pFocus));
    if (focus && (focus == subtree || DisplayObjectBase::IsAncestorOf(subtree, focus.Get()))) ResetFocusOf(focus.Get());
  }
}

void MovieImpl::HideFocusRect(UInt32 controller) {
  FocusGroup& group = mFocusGroups[GetControllerFocusGroup(controller)];
  if (!group.RectVisible) return;
  const Ptr<InteractiveObject> focus(GetFocusedObject(controller));
  // The old focus is asked as if it were losing the focus to nothing, and a refusal keeps the
  // frame. The stored focus is not changed either way.
  if (focus && focus->GetParent() && !focus->OnFocusLost(nullptr, controller, kFocusReason_Keyboard)) return;
  group.RectVisible = 0;
  mFocusRectDirty = 1;
}

// MovieImpl - Candidates

TabbableList* MovieImpl::CollectFocusCandidates(UInt32 groupIndex, bool includeAll) {
  // An index out of range falls back to group 0.
  FocusGroup& group = mFocusGroups[groupIndex < kMaxFocusGroups ? groupIndex : 0];
  TabbableList& list = group.Candidates;
  // A narrow list lacks objects that a request for all needs, so it is collected again. The
  // reverse needs no new list: a full one also serves a narrow request, because MoveFocus skips
  // candidates that are not tab enabled.
  if (includeAll && (group.CandidateFlags & FocusGroup::kCandidates_Collected) &&
      !(group.CandidateFlags & FocusGroup::kCandidates_All))
    group.CandidateFlags = 0;
  if (group.CandidateFlags & FocusGroup::kCandidates_Collected) return &list;

  Ptr<DisplayObjectBase> modal =
      group.pModalClip ? Ptr<DisplayObjectBase>(group.pModalClip->Resolve(mpScriptRoot.Get())) : nullptr;
  CollectFocusCandidatesIn(&list, modal.Get(), includeAll);
  group.CandidateFlags = FocusGroup::kCandidates_Collected | (includeAll ? FocusGroup::kCandidates_All : 0);
  return &list;
}

void MovieImpl::CollectFocusCandidatesIn(TabbableList* list, DisplayObjectBase* scope, bool includeAll) {
  list->Objects.GetHeapPolicy().mpHeap = mpHeap;
  list->Objects.Clear();
  list->Restricted = false;
  list->IncludeFocusable = includeAll;
  if (scope) {
    if (DisplayObjContainer* container = scope->AsContainer()) container->CollectTabbable(list);
  } else {
    // Levels are visited from last to first: of three, 2, 1, then 0. Collecting may change the
    // array, hence the second bounds test and the reference held on the level.
    for (UPInt i = mLevels.GetSize(); i-- > 0;) {
      if (i >= mLevels.GetSize()) continue;
      const Ptr<InteractiveObject> level = mLevels[i].pObject;
      if (DisplayObjContainer* container = level->AsContainer()) container->CollectTabbable(list);
    }
  }
  // Restricted was cleared above, so it is true only if the collection set it; tab indices then
  // decide the order instead of positions.
  if (list->Restricted) SortFocusCandidatesByTabIndex(&list->Objects, 0, list->Objects.GetSize());
  else SortFocusCandidatesByPosition(&list->Objects, 0, list->Objects.GetSize());
}

void MovieImpl::DropFocusCandidates() {
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    FocusGroup& group = mFocusGroups[i];
    if (group.CandidateFlags & FocusGroup::kCandidates_Collected) group.DropCandidates();
  }
}

// MovieImpl - Navigation

void MovieImpl::PrepareFocusMove(FocusMoveRecord* record, const CoreEvent& key, bool includeAll, SInt32 groupIndex,
                                 TabbableList* candidates) {
  // A record is filled once. Later calls change nothing, so MoveFocus can call this on a record
  // that a script has already adjusted.
  if (record->Prepared) return;
  record->Prepared = 1;
  record->Group = groupIndex >= 0 && UInt32(groupIndex) < kMaxFocusGroups
                      ? UInt32(groupIndex)
                      : GetControllerFocusGroup(key.PointerIndex);
  // Lane and LastArrowKey are copied, and the search works on the copies. FinishFocusMove writes
  // them back only when the target differs from the focus, so a search that leads nowhere leaves
  // the group's lane alone.
  const FocusGroup& group = mFocusGroups[record->Group];
  record->Lane = group.Lane;
  record->LastArrowKey = group.LastArrowKey;
  record->KeyCode = key.KeyCode;
  record->Controller = key.PointerIndex;
  record->Modifiers = key.Flags;
  record->RequestedByScript = 0;
  record->IncludeAll = includeAll ? 1 : 0;
  // Null selects the group's own collected list. A list given here must outlive the record's use,
  // as only the pointer is kept.
  record->pCandidates = candidates;
  record->pCurrent = GetGroupFocus(record->Group);
  record->Index = IndexOf(CandidatesOf(record), record->pCurrent.Get());
}

void MovieImpl::StartScriptFocusMove(FocusMoveRecord* record, InteractiveObject* start) {
  if (!record->Prepared) return;
  // This lifts the two conditions that MoveFocus puts on arrow keys: a visible frame and a focus
  // that allows one. A null start keeps the current focus as the starting point.
  record->RequestedByScript = 1;
  if (!start) return;
  record->pCurrent = start;
  record->Index = IndexOf(CandidatesOf(record), start);
}

TabbableList* MovieImpl::CandidatesOf(FocusMoveRecord* record) {
  return record->pCandidates ? record->pCandidates : CollectFocusCandidates(record->Group, record->IncludeAll != 0);
}

void MovieImpl::MoveFocus(UInt32 eventType, const CoreEvent& key, FocusMoveRecord* record) {
  if (eventType != MovieEvent::kKeyDown || !record) return;
  const UInt32 code = key.KeyCode;
  if (code != kKey_Tab && !IsArrowKey(code)) return;
  const UInt32 groupIndex = record->Prepared ? record->Group : GetControllerFocusGroup(key.PointerIndex);
  // Arrows do nothing until the group's frame is showing, unless a script asks; Tab has no such
  // condition.
  if (IsArrowKey(code) && !mFocusGroups[groupIndex].RectVisible && !record->RequestedByScript) return;
  PrepareFocusMove(record, key, record->IncludeAll != 0);
  record->KeyCode = code;
  record->Modifiers = key.Flags;
  TabbableList* list = CandidatesOf(record);
  const SInt32 count = SInt32(list->Objects.GetSize());
  if (count <= 0) return;

  if (code == kKey_Tab) {
    const bool backward = (key.Flags & MovieEvent::kMod_Shift) != 0;
    // The walk starts beside the current index and wraps round. With four candidates and index 3,
    // Tab tries 0, 1, 2 and at last 3 itself, so a sole eligible focus is found again. From -1 it
    // starts at the first or, backward, the last. If none qualifies Index stays -1 and
    // FinishFocusMove does nothing.
    SInt32 i = record->Index;
    record->Index = -1;
    for (SInt32 n = 0; n < count; ++n) {
      if (i < 0) i = backward ? count - 1 : 0;
      else if (backward) i = i == 0 ? count - 1 : i - 1;
      else i = i + 1 == count ? 0 : i + 1;
      InteractiveObject* candidate = list->Objects[UPInt(i)].Get();
      if (!candidate || (!record->IncludeAll && !candidate->IsTabEnabled())) continue;
      if (!candidate->IsFocusAllowed(this, record->Controller)) continue;
      record->Index = i;
      return;
    }
    return;
  }

  InteractiveObject* current = record->pCurrent.Get();
  // An arrow move is measured from the current object, so without one there is no direction to
  // search in.
  if (!current) return;
  if (!record->RequestedByScript && !AreArrowKeysAlwaysEnabled() && !current->IsFocusRectEnabled())
    return;
  MoveFocusByArrow(record, list);
}

// The lane is the band across the motion that repeated presses of one
// arrow key keep, so a taller object in a row does not pull the walk into
// another row. In-lane candidates beat every other; among them the nearest
// along the motion wins, then the best aligned; out of the lane the
// smallest squared distance wins.
void MovieImpl::MoveFocusByArrow(FocusMoveRecord* record, TabbableList* list) {
  const UInt32 key = record->KeyCode;
  InteractiveObject* current = record->pCurrent.Get();
  const Render::RectF rect = GetFocusRectOnStage(current);
  Render::RectF lane = rect;
  // Only the sides across the motion come from the earlier lane; the edge to search from is that
  // of the current object. Going right from an object at y 0 to 400 onto one at y 0 to 1200, the
  // second press still searches the band 0 to 400.
  if (record->LastArrowKey == key) {
    if (key == kKey_Left || key == kKey_Right) lane.y1 = record->Lane.y1, lane.y2 = record->Lane.y2;
    else lane.x1 = record->Lane.x1, lane.x2 = record->Lane.x2;
  }
  record->Lane = lane;
  record->LastArrowKey = key;

  const bool forward = key == kKey_Right || key == kKey_Down;
  const Extents l = ExtentsFor(lane, key);
  // Left and up reach the most negative coordinates too.
  const float edge = forward ? l.AlongHi : l.AlongLo;
  // The range begins one twip past the edge, so an object that only touches the edge is not in it.
  const float searchLo = forward ? edge + 1.0f : -FLT_MAX;
  const float searchHi = forward ? FLT_MAX : edge - 1.0f;
  const float laneCentre = (l.AcrossLo + l.AcrossHi) * 0.5f;

  const SInt32 count = SInt32(list->Objects.GetSize());
  // With a known start, count - 1 steps reach every other candidate once; without one all count
  // entries are visited.
  const SInt32 steps = record->Index >= 0 ? count - 1 : count;
  SInt32 i = record->Index;
  ArrowChoice best;
  for (SInt32 n = 0; n < steps; ++n) {
    if (i < 0) i = forward ? 0 : count - 1;
    else if (forward) i = i + 1 == count ? 0 : i + 1;
    else i = i == 0 ? count - 1 : i - 1;
    InteractiveObject* candidate = list->Objects[UPInt(i)].Get();
    if (!candidate || candidate == current) continue;
    if (!record->IncludeAll && !candidate->IsTabEnabled()) continue;
    if (!candidate->IsFocusAllowed(this, record->Controller)) continue;
    const Extents c = ExtentsFor(GetFocusRectOnStage(candidate), key);

    const float overlap = Min(c.AcrossHi, l.AcrossHi) - Max(c.AcrossLo, l.AcrossLo);
    const bool inSearch = c.AlongHi >= searchLo && c.AlongLo <= searchHi;
    // For a lane from 0 to 400, a candidate at 370 to 700 overlaps it by 30 twips and is out; one
    // at 300 to 700 overlaps by 100 and is in.
    const bool inLane = overlap > 0.0f && inSearch && overlap >= kLaneOverlapTwips;
    if (best.InLane && !inLane) continue;

    // The facing edge is clipped at the lane's edge; what lies beyond it
    // decides the side.
    const float facing = forward ? Max(c.AlongLo, edge) : Min(c.AlongHi, edge);
    // With the edge at 500 going right, a candidate from 450 to 700 is cut to 500 to 700 and
    // reaches 200 twips, or 10 pixels, beyond. One from 450 to 560 reaches 3 pixels, too few for
    // the test below.
    const float beyond = forward ? c.AlongHi - facing : facing - c.AlongLo;
    ArrowChoice choice;
    choice.Index = i;
    choice.InLane = inLane;
    // The factor 0.05 turns twips into pixels, 20 to 1. Rounding down lets nearly equal gaps tie:
    // 130 and 135 twips both become 6, and alignment then decides between them.
    choice.Gap = std::floor((forward ? facing - edge : edge - facing) * 0.05f);
    choice.Offset = std::floor(((c.AcrossLo + c.AcrossHi) * 0.5f - laneCentre) * 0.05f);
    // The first in-lane candidate replaces an out-of-lane choice whatever their distances, as the
    // two kinds are never measured against each other.
    if (inLane && !best.InLane) {
      best = choice;
      continue;
    }
    if (std::nearbyint(beyond * 0.05f) < kMinBeyondPixels || choice.Gap < 0.0f) continue;
    bool better = best.Index < 0;
    if (!better && inLane) {
      const float gap = std::fabs(choice.Gap), bestGap = std::fabs(best.Gap);
      better = gap < bestGap || (gap == bestGap && std::fabs(choice.Offset) < std::fabs(best.Offset));
    } else if (!better) {
      // A gap of 3 with an offset of 4 scores 25 and beats a gap of 6 with no offset, which scores
      // 36. The comparison is strict, so of equal candidates the one visited first stays.
      better = choice.Gap * choice.Gap + choice.Offset * choice.Offset <
               best.Gap * best.Gap + best.Offset * best.Offset;
    }
    if (better) best = choice;
  }
  // Without a choice Index stays where the search began.
  if (best.Index >= 0) record->Index = best.Index;
}

void MovieImpl::FinishFocusMove(FocusMoveRecord* record) {
  // A record with its own candidate list is not finished here, because Index then counts in that
  // list and not in the group's.
  if (!record || !record->Prepared || record->pCandidates || record->Group >= kMaxFocusGroups) return;
  FocusGroup& group = mFocusGroups[record->Group];
  // If the list was dropped after the search, Index has nothing to refer to and the move is given
  // up.
  if (!(group.CandidateFlags & FocusGroup::kCandidates_Collected)) return;
  if (record->Index < 0 || UPInt(record->Index) >= group.Candidates.Objects.GetSize()) return;
  // The reference outlasts the list, which the handlers run by SetFocusTo may drop.
  const Ptr<InteractiveObject> target = group.Candidates.Objects[UPInt(record->Index)];
  if (target != GetGroupFocus(record->Group)) {
    // Keeping the lane and key here is what lets the next press of the same arrow continue in the
    // same band.
    group.Lane = record->Lane;
    group.LastArrowKey = record->LastArrowKey;
    SetFocusTo(target.Get(), record->Controller, kFocusReason_Keyboard, record);
  } else if (target && record->KeyCode == kKey_Tab && mpScriptRoot) {
    // Tab onto the focus itself moves nothing, but scripts still hear of it.
    mpScriptRoot->ApproveFocusChange(target.Get(), target.Get(), record->Controller, kFocusReason_Keyboard, record);
  }
  // The change may have been refused or led elsewhere, so pCurrent follows only when the target
  // really holds the focus now.
  if (target && target == GetGroupFocus(record->Group)) record->pCurrent = target;
  const UInt8 visible = IsTextField(target.Get()) ? 0 : 1;
  if (group.RectVisible != visible) mFocusRectDirty = 1;
  group.RectVisible = visible;
}

// MovieImpl - Focus rectangles
//
// Each group in use whose focus shows its rectangle gets a frame of four
// bars, 20 twips thick, inside the focus's bounds on the stage; group i's
// frame is 20 * i twips larger on every side and has its own colour. The
// container is made with the first frame and stays the root's last child.

namespace {

// The frame around box as packed path data with one solid fill; null
// when out of memory.
Render::ShapeDataWriter* MakeFrameShape(Heap* heap, const Render::RectF& box, UInt32 color) {
  // The Ptr owns the shape until Detach, so each failed write below can simply return null and the
  // partial shape is released. The caller takes over the reference of a finished one.
  Ptr<Render::ShapeDataWriter> shape = Ptr<Render::ShapeDataWriter>::Adopt(new (heap) Render::ShapeDataWriter);
  if (!shape) return nullptr;
  Render::FillStyle fill;
  fill.Color = color;
  if (!shape->AddFillStyle(fill)) return nullptr;
  const float l = box.x1, t = box.y1, r = box.x2, b = box.y2, w = kFrameTwips;
  const float bars[4][8] = {
      {l, t, r, t, r, t + w, l, t + w},  // top
      {r, t, r, b, r - w, b, r - w, t},  // right
      {r, b, l, b, l, b - w, r, b - w},  // bottom
      {l, b, l, t, l + w, t, l + w, b},  // left
  };
  // Each bar is a closed path of its own, with its thickness measured inward from the box.
  // Neighbouring bars overlap in a square at each corner.
  for (const float* bar : bars) {
    if (!shape->StartPath(1, 0, 0) || !shape->MoveTo(bar[0], bar[1]) || !shape->LineTo(bar[2], bar[3]) ||
        !shape->LineTo(bar[4], bar[5]) || !shape->LineTo(bar[6], bar[7]) || !shape->ClosePath())
      return nullptr;
  }
  if (!shape->EndShape()) return nullptr;
  return shape.Detach();
}

}  // namespace

void MovieImpl::DrawFocusRects() {
  if (!mpRootSprite || !mpRootEntry) return;
  if (mpFocusRectContainer) {
    Render::ContainerNodeRef container(mpFocusRectContainer);
    // Frames are not updated in place: all are removed and released, then built anew from the
    // present focuses.
    if (container.GetChildCount()) container.Remove(0, container.GetChildCount());
  }
  // Groups beyond the count in use are included, so no old frame entry stays referenced.
  for (FocusGroup& group : mFocusGroups) {
    if (group.pRectEntry) group.pRectEntry->Release();
    group.pRectEntry = nullptr;
  }
  Heap* heap = mContext.GetHeap() ? mContext.GetHeap() : Memory::GetGlobalHeap();
  for (UInt32 i = 0; i < mFocusGroupCount; ++i) {
    FocusGroup& group = mFocusGroups[i];
    const Ptr<InteractiveObject> focus(GetGroupFocus(i));
    if (!focus || !group.RectVisible || !focus->IsFocusRectEnabled()) continue;
    Render::RectF local;
    focus->GetFocusRect(&local);
    // Nothing to frame yet: try again at the next advance.
    if (local.x1 == local.x2 && local.y1 == local.y2) return;
    // An object with nothing to bound answers an inverted rectangle.
    if (!Render::HasBounds(local)) continue;
    const Render::AffineMatrix3D world = focus->GetWorldMatrix3D();
    const Render::Point3F corners[4] = {
        world.Transform(Render::Point3F(local.x1, local.y1, 0)), world.Transform(Render::Point3F(local.x2, local.y1, 0)),
        world.Transform(Render::Point3F(local.x2, local.y2, 0)), world.Transform(Render::Point3F(local.x1, local.y2, 0))};
    // The box starts as a single point and grows over all four corners, since under a rotation any
    // of them may be the outermost.
    Render::RectF box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    for (const Render::Point3F& p : corners) {
      box.x1 = Min(box.x1, p.x), box.y1 = Min(box.y1, p.y);
      box.x2 = Max(box.x2, p.x), box.y2 = Max(box.y2, p.y);
    }
    // A movie may scale the object beyond any drawable size.
    if (!std::isfinite(box.x1) || !std::isfinite(box.y1) || !std::isfinite(box.x2) || !std::isfinite(box.y2)) continue;
    // The step equals the thickness of a bar, so when two groups focus the same object the frame
    // of group 1 lies just outside that of group 0.
    const float grow = kFrameTwips * float(i);
    box = Render::RectF(box.x1 - grow, box.y1 - grow, box.x2 + grow, box.y2 + grow);
    // Group 0 gets 0xFF000000 ^ 0x00FFFF00 = 0xFFFFFF00, group 1 gets 0xFF1080D0 ^ 0x00FFFF00 =
    // 0xFFEF7FD0. The flip leaves the top byte alone.
    const UInt32 color = (kFrameColor | (kFrameColorStep * i)) ^ kFrameColorFlip;

    Ptr<Render::ShapeDataWriter> shape = Ptr<Render::ShapeDataWriter>::Adopt(MakeFrameShape(heap, box, color));
    Ptr<Render::ShapeMeshProvider> provider =
        shape ? Ptr<Render::ShapeMeshProvider>::Adopt(new (heap) Render::ShapeMeshProvider(shape.Get(), nullptr))
              : nullptr;
    Render::ShapeNodeData* data = provider ? new (heap) Render::ShapeNodeData : nullptr;
    if (!data) continue;
    data->pMeshProvider = provider;
    Render::ContextEntry* entry = mContext.CreateEntry(data);
    // The node data is a bare pointer here, so when no entry takes it over it must be released by
    // hand.
    if (!entry) {
      data->Release();
      continue;
    }
    if (!mpFocusRectContainer) {
      Render::ContainerNodeData* containerData = new (heap) Render::ContainerNodeData;
      mpFocusRectContainer = containerData ? mContext.CreateEntry(containerData) : nullptr;
      // Without a container the frame has nowhere to go: the unused container data and the
      // finished frame entry are both given back, and the next group tries again.
      if (!mpFocusRectContainer) {
        if (containerData) containerData->Release();
        entry->Release();
        continue;
      }
      Render::ContainerNodeRef root(mpRootEntry);
      // Inserting at the child count appends. The member keeps the creation's reference, which
      // ReleaseFocusGroups gives up.
      root.Insert(root.GetChildCount(), mpFocusRectContainer);
    }
    if (!entry->GetParent()) entry->AddToPropagateList();
    Render::ContainerNodeRef container(mpFocusRectContainer);
    container.Insert(container.GetChildCount(), entry);
    group.pRectEntry = entry;  // the group keeps the creation's reference
  }
  // The early returns above skip this line, so the flag stays set and the frames remain due.
  mFocusRectDirty = 0;
}

}  // namespace Vyx
}  // namespace Ambrel
