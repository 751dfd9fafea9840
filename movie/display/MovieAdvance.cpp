// MovieImpl - Advance: per-advance states, timers, frame stepping over
// the active list, the unload list and the script load requests.
#include "kernel/TickTimer.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "sound/SoundRenderer.h"

#include <cfloat>
#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

// The states one advance takes, in this order.
const UInt32 kAdvanceStateIds[10] = {
    kStateId_UserEventHandler, kStateId_FSCommandHandler, kStateId_ExternalInterface, kStateId_ActionControl,
    kStateId_Log,             kStateId_FontLib, kStateId_FontProvider,    kStateId_FontMap,
    kStateId_TextTranslator,  kStateId_Audio,
};

}  // namespace

FSCommandHandler* MovieImpl::GetFSCommandHandler() const {
  return static_cast<FSCommandHandler*>(mpFSCommandHandler.Get());
}

ExternalInterfaceHandler* MovieImpl::GetExternalInterfaceHandler() {
  // Scripts of the first frame may run before the first advance.
  if (!mpExternalInterface && !(mFlags & kFlag_Advanced))
    mpExternalInterface = Ptr<State>::Adopt(GetState(kStateId_ExternalInterface));
  return static_cast<ExternalInterfaceHandler*>(mpExternalInterface.Get());
}

UInt32 MovieImpl::TakeAdvanceStates() {
  State* states[10] = {};
  GetStates(states, kAdvanceStateIds, 10);
  mpUserEventHandler = Ptr<State>::Adopt(states[0]);
  mpFSCommandHandler = Ptr<State>::Adopt(states[1]);
  mpExternalInterface = Ptr<State>::Adopt(states[2]);
  mpActionControl = Ptr<State>::Adopt(states[3]);
  mpLogState = Ptr<State>::Adopt(states[4]);
  UInt32 fontMask = 0;
  for (UInt32 i = 0; i < 4; ++i) {
    State* font = states[5 + i];
    if (mpFontStates[i].Get() != font) {
      fontMask |= 1u << i;
      mpFontStates[i] = Ptr<State>::Adopt(font);
    } else if (font) {
      font->Release();
    }
  }
  mpAudioState = Ptr<State>::Adopt(states[9]);
  mpSoundRenderer = mpAudioState ? static_cast<AudioState*>(mpAudioState.Get())->GetRenderer() : nullptr;
  return fontMask;
}

void MovieImpl::ApplyOptionBits() {
  mFlags &= ~UInt32(kFlag_OptionMask);
  if (!mpActionControl) return;
  const UInt32 options = static_cast<ActionControl*>(mpActionControl.Get())->GetActionFlags();
  if (options & 0x1) mFlags |= kFlag_VerboseActions;
  if (options & 0x2) mFlags |= kFlag_Option40;
  if (options & 0x4) mFlags |= kFlag_Option8;
  if (options & 0x8) mFlags |= kFlag_Option10;
  if (options & 0x10) mFlags |= kFlag_Option20;
}

void MovieImpl::ReleaseAdvanceStates() {
  mpSoundRenderer.Clear();
  mpAudioState.Clear();
  mpActionControl.Clear();
}

void MovieImpl::RefreshDefRecords(UInt32 fontMask) {
  UpdateFontServices(fontMask);
  MovieDefRecord* record = mpDefRecords;
  if (!record) return;
  do {
    if (!record->Complete && record->pDef) {
      MovieDef* def = record->pDef.Get();
      MovieBindData* bind = def->GetBindData();
      if (bind) record->BytesLoaded = bind->GetBytesBound();
      if (!record->Imported) record->FramesLoaded = def->GetLoadingFrame();
      // Bound to the end, cancelled or failed: the counts no longer move.
      if (!bind || bind->GetState() >= kBindState_Done) record->Complete = 1;
    }
    record = record->pNext;
  } while (record != mpDefRecords);
}

float MovieImpl::Advance(float seconds, UInt32 catchUp, bool capture) {
  if (mFlags & kFlag_Paused) {
    if (capture) Capture(true);
    return 0.05f;
  }
  if (!mpRootSprite) {
    if (capture) Capture(false);
    const float rate = mpRootDef ? mpRootDef->GetFrameRate() : 0.0f;
    return rate > 0.0f ? 1.0f / rate : 0.0f;
  }

  ReleaseCapturedDefs();
  mFlags |= kFlag_Advanced;
  const UInt32 fontMask = TakeAdvanceStates();

  // Negative, NaN and infinite times count as 0.
  float d = seconds > 0.0f && std::isfinite(seconds) ? seconds : 0.0f;
  mFlags |= kFlag_InAdvance;
  ApplyOptionBits();

  RefreshDefRecords(fontMask);
  if (fontMask || (mFlags2 & kFlag2_FontsChanged)) {
    for (UPInt i = 0; i < mLevels.GetSize(); ++i) mLevels[i].pObject->SetStateChangeFlags(fontMask);
  }

  const float frameTime = mFrameTime;
  float result = 0.0f;
  if (mpRootSprite->GetLoadedFrameCount() == 0) {
    if (capture) Capture(false);
    mFlags &= ~kFlag_InAdvance;
    ReleaseAdvanceStates();
    return 0.0f;
  }

  if (mFlags & kFlag_LevelsChanged) {
    mFlags &= ~kFlag_LevelsChanged;
    for (UPInt i = mLevels.GetSize(); i > 0; --i) {
      if (i > mLevels.GetSize()) continue;
      // Held: the frame's tags may unload the level.
      Ptr<InteractiveObject> level = mLevels[i - 1].pObject;
      level->ExecuteFirstFrameOnce();
    }
    if (mpScriptRoot) mpScriptRoot->ExecuteActions();
    FinishUnloadList();
    ProcessLoadQueue();
  }

  // Time accounting in float, as the host's seconds come; a product past
  // the 64-bit range saturates instead of overflowing the conversion.
  const float micros = d * 1000000.0f;
  const UInt64 add = micros >= 18446744073709551616.0f ? ~UInt64(0) : UInt64(micros);
  mElapsedMicros = add > ~UInt64(0) - mElapsedMicros ? ~UInt64(0) : mElapsedMicros + add;
  mAccumulatedTime += d;
  // Catch-up may leave huge times behind; a sum past the float range would
  // turn the remainder into NaN and stop the timeline for good.
  if (!std::isfinite(mAccumulatedTime)) mAccumulatedTime = FLT_MAX;
  const UInt64 startTicks = TickTimer::GetTicks();
  float candidate = frameTime;

  RunTimers(&candidate);

  if (mpSoundRenderer) {
    const float next = mpSoundRenderer->Update();
    if (next < candidate) candidate = next;
  }

  ProcessInput();

  if (mAccumulatedTime >= frameTime) {
    if (mpScriptRoot) mpScriptRoot->ExecuteActions();
    const bool remainderRule = catchUp == 0 && mForcedFrames == 0;
    for (;;) {
      if (remainderRule) mAccumulatedTime = float(std::fmod(double(mAccumulatedTime), double(frameTime)));
      else mAccumulatedTime -= frameTime;
      const float position = mAccumulatedTime < frameTime ? mAccumulatedTime / frameTime : 0.0f;
      AdvanceFrame(true, position);
      if (mpScriptRoot) mpScriptRoot->ExecuteActions();
      FinishUnloadList();
      ProcessLoadQueue();
      if (mForcedFrames) --mForcedFrames;
      if (!((catchUp != 0 && mAccumulatedTime >= frameTime) || mForcedFrames != 0)) break;
      // The catch-up count stops at 0: forced frames must not turn it into
      // an unbounded count.
      if (catchUp) --catchUp;
    }
    mFlags |= kFlag_DisplayChanged;
    if (mpScriptRoot) mpScriptRoot->OnAdvanceEnd(true);
  } else {
    AdvanceFrame(false, mAccumulatedTime / frameTime);
    mAccumulatedTime = float(std::fmod(double(mAccumulatedTime), double(frameTime)));
    if (mpScriptRoot) mpScriptRoot->ExecuteActions();
    FinishUnloadList();
    ProcessLoadQueue();
    if (mpScriptRoot) mpScriptRoot->OnAdvanceEnd(false);
  }

  FinishUnloadList();
  UpdateDrawings();
  DropFocusCandidates();

  mFlags &= ~kFlag_InAdvance;
  const UInt64 endTicks = TickTimer::GetTicks();
  if (endTicks > startTicks) candidate -= float(double(endTicks - startTicks) / 1000000.0);

  if (capture) Capture(true);

  result = candidate > 0.0f ? candidate : 0.0f;
  const float untilFrame = frameTime - mAccumulatedTime;
  if (untilFrame < result) result = untilFrame;
  // Catch-up may leave more than a frame time accumulated.
  if (!(result > 0.0f)) result = 0.0f;
  ReleaseAdvanceStates();
  return result;
}

bool MovieImpl::IsInPlaylist(const InteractiveObject* o) const { return o->mpPlayPrev || mpPlaylist == o; }

void MovieImpl::AdvanceFrame(bool newFrame, float position) {
  if (newFrame && mpScriptRoot) mpScriptRoot->OnEnterFrame();

  if (!(mFlags & kFlag_RebuildAdvanceLists)) {
    Ptr<InteractiveObject> object = mpActiveList;
    while (object) {
      // Held across the call: the object may unlink or release it.
      Ptr<InteractiveObject> next = object->mpActiveNext;
      InteractiveObject* o = object.Get();
      if (o->mIFlags & kIOFlag_LeaveActiveList) {
        o->RemoveFromActiveList();
      } else if (!o->IsUnloaded() && !(o->mIFlags & kIOFlag_NoAdvanceMask) &&
                 (newFrame || (o->mIFlags & kIOFlag_AdvanceEveryStep))) {
        o->AdvanceFrame(newFrame, position);
        // The advance may have unloaded the successor, which took it out
        // of the list with its links: go on from this object while it is
        // still listed.
        if (next && !(next->mIFlags & kIOFlag_InActiveList) && (o->mIFlags & kIOFlag_InActiveList))
          next = o->mpActiveNext;
      }
      object = next;
    }
  } else {
    mpActiveList = nullptr;
    mFlags &= ~kFlag_RebuildAdvanceLists;
    mFlags2 ^= kFlag2_Phase;
    const UInt32 phase = (mFlags2 & kFlag2_Phase) ? UInt32(kIOFlag_ActivePhase) : 0;
    Ptr<InteractiveObject> object = mpPlaylist;
    while (object) {
      Ptr<InteractiveObject> next = object->mpPlayNext;
      InteractiveObject* o = object.Get();
      if ((o->mIFlags & kIOFlag_ActivePhase) != phase) {
        // Membership of the old phase is void: the object joins again
        // below when it still needs work.
        o->mIFlags = (o->mIFlags & ~UInt32(kIOFlag_ActivePhase | kIOFlag_LeaveActiveList | kIOFlag_InActiveList)) |
                     phase;
        o->mpActiveNext = o->mpActivePrev = nullptr;
      }
      if (!o->IsUnloaded() && !(o->mIFlags & kIOFlag_NoAdvanceMask)) {
        if (!o->IsInActiveListCurrentPhase() && o->CheckAdvanceStatus(false) == 1) o->AddToActiveAdvanceList();
        if (o->IsInActiveListCurrentPhase() && (newFrame || (o->mIFlags & kIOFlag_AdvanceEveryStep))) {
          o->AdvanceFrame(newFrame, position);
          // As above, for a successor that left the playlist.
          if (next && !IsInPlaylist(next.Get()) && IsInPlaylist(o)) next = o->mpPlayNext;
        }
      }
      object = next;
    }
  }
  mFlags2 &= ~kFlag2_FontsChanged;
}

void MovieImpl::ClearPlaylist() {
  InteractiveObject* o = mpPlaylist;
  while (o) {
    InteractiveObject* next = o->mpPlayNext;
    o->mpPlayNext = o->mpPlayPrev = nullptr;
    o->mpActiveNext = o->mpActivePrev = nullptr;
    o->mIFlags &= ~UInt32(kIOFlag_InActiveList | kIOFlag_LeaveActiveList);
    o = next;
  }
  // Objects of a former phase may still be linked to each other.
  o = mpActiveList;
  while (o) {
    InteractiveObject* next = o->mpActiveNext;
    o->mpActiveNext = o->mpActivePrev = nullptr;
    o->mIFlags &= ~UInt32(kIOFlag_InActiveList | kIOFlag_LeaveActiveList);
    o = next;
  }
  mpPlaylist = nullptr;
  mpActiveList = nullptr;
}

void MovieImpl::UpdateDrawings() {
  mDrawings.FlushChanged();
  RebuildTextLayouts();
  if (mFocusRectDirty) DrawFocusRects();
}

DrawingContext* MovieImpl::CreateDrawingContext() {
  Ptr<State> imageCreator = Ptr<State>::Adopt(GetState(kStateId_ImageCreator));
  DrawingContext* drawing = new (mpHeap) DrawingContext(&mContext, imageCreator.Get());
  if (drawing) mDrawings.PushBack(drawing);
  return drawing;
}

void MovieImpl::AddToUnloadList(DisplayObjectBase* object) {
  if (!object) return;
  object->AddRef();
  if (!mUnloadList.PushBack(object)) {
    // Out of memory: finish this one at once.
    object->OnUnload();
    DisplayObjectBase* parent = object->GetParent();
    if (parent && parent->IsInteractive()) parent->AsInteractive()->RemoveChild(object);
    object->ReleaseLocal();
  }
}

void MovieImpl::FinishUnloadList() {
  // Unloading may queue further objects; they are finished too.
  while (!mUnloadList.IsEmpty()) {
    DisplayObjectBase* object = mUnloadList[0];
    mUnloadList.RemoveAt(0);
    object->OnUnload();
    DisplayObjectBase* parent = object->GetParent();
    if (parent && parent->IsInteractive()) parent->AsInteractive()->RemoveChild(object);
    object->ReleaseLocal();
  }
}

// MovieImpl - Script load requests

void MovieImpl::QueueScriptLoadRequest(ScriptLoadRequest* request) {
  if (!request) return;
  request->pNext = nullptr;
  request->Sequence = NextLoadSequence();
  if (mpLoadRequestTail) mpLoadRequestTail->pNext = request;
  else mpLoadRequests = request;
  mpLoadRequestTail = request;
}

void MovieImpl::DestroyLoadRequests() {
  while (mpLoadRequests) {
    ScriptLoadRequest* request = mpLoadRequests;
    mpLoadRequests = request->pNext;
    request->Destroy();
  }
  mpLoadRequestTail = nullptr;
  DestroyLoadQueueEntries();
}

void MovieImpl::ProcessLoadQueue() {
  while (mpLoadRequests) {
    ScriptLoadRequest* request = mpLoadRequests;
    mpLoadRequests = request->pNext;
    if (!mpLoadRequests) mpLoadRequestTail = nullptr;
    request->pNext = nullptr;
    LoaderStateSet* states = CreateLoaderStateSet();
    if (mpScriptRoot) mpScriptRoot->ProcessLoadRequest(request, states);
    request->Destroy();
    if (states) states->Release();
  }
  RunLoadQueueEntries();
}

}  // namespace Vyx
}  // namespace Ambrel
