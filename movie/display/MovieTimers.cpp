// MovieImpl - Interval timers, registered fonts, pending variable
// assignments, the smaller script services and the host calls.
#include "kernel/String.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/FontResource.h"
#include "movie/load/MovieDef.h"

#include <cstdio>

namespace Ambrel {
namespace Vyx {

// MovieImpl - Interval timers

SInt32 MovieImpl::AddIntervalTimer(IntervalTimer* timer) {
  if (!timer) return 0;
  // Ids count up without reuse; past the largest one they wrap, defined.
  mLastTimerId = SInt32(UInt32(mLastTimerId) + 1);
  const SInt32 id = mLastTimerId;
  timer->SetId(id);
  TimerEntry entry;
  entry.pTimer = timer;
  entry.Id = UInt32(id);
  if (!mTimers.PushBack(std::move(entry))) return 0;
  return id;
}

void MovieImpl::ClearIntervalTimer(SInt32 id) {
  const UPInt size = mTimers.GetSize();
  if (!size) return;
  // The first entry at or past the id, by its distance from the first id.
  const UInt32 base = mTimers[0].Id;
  const UInt32 key = UInt32(id) - base;
  UPInt low = 0, high = size;
  while (low < high) {
    const UPInt middle = low + (high - low) / 2;
    if (mTimers[middle].Id - base < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Removal waits for the next advance, so a timer may clear itself from
  // its own callback.
  if (low < size && mTimers[low].Id == UInt32(id) && mTimers[low].pTimer) mTimers[low].pTimer->Clear();
}

void MovieImpl::ClearTimersOf(DisplayObjectBase* object) {
  for (UPInt i = 0; i < mTimers.GetSize(); ++i) {
    IntervalTimer* timer = mTimers[i].pTimer.Get();
    if (timer && timer->ClearIfOwnedBy(this, object)) mTimers[i].pTimer.Clear();
  }
}

void MovieImpl::ClearTimers() {
  for (UPInt i = 0; i < mTimers.GetSize(); ++i)
    if (mTimers[i].pTimer) mTimers[i].pTimer->Clear();
  mTimers.Clear();
}

void MovieImpl::RunTimers(float* candidate) {
  UPInt dropped = 0;
  // Timers added by a callback run from the next advance on.
  const UPInt count = mTimers.GetSize();
  for (UPInt i = 0; i < count && i < mTimers.GetSize(); ++i) {
    Ptr<IntervalTimer> timer = mTimers[i].pTimer;
    if (!timer || !timer->IsActive()) {
      ++dropped;
      continue;
    }
    timer->Invoke(this, mFrameTime);
    const UInt64 due = timer->GetNextInvokeTime();
    // A due time already passed wraps to a large difference: no wait.
    const float wait = float(double(due - mElapsedMicros) / 1000000.0);
    if (wait < *candidate) *candidate = wait;
  }
  if (!dropped) return;
  // One stable pass: the active timers close up in their order, so a
  // timer re-armed from its callback costs the same however many others
  // there are. The removed ones are told to cancel first.
  const UInt32 base = mTimers.IsEmpty() ? 0 : mTimers[0].Id;
  UPInt kept = 0;
  for (UPInt i = 0; i < mTimers.GetSize(); ++i) {
    TimerEntry& entry = mTimers[i];
    IntervalTimer* timer = entry.pTimer.Get();
    if (timer && timer->IsActive()) {
      AMB_ASSERT(SInt32(entry.Id) == timer->GetId());
      AMB_ASSERT(kept == 0 || mTimers[kept - 1].Id - base < entry.Id - base);
      if (kept != i) mTimers[kept] = std::move(entry);
      ++kept;
      continue;
    }
    if (timer) timer->Clear();
    entry.pTimer.Clear();
  }
  mTimers.Resize(kept);
  if (mTimers.IsEmpty()) mTimers.Clear();
}

// MovieImpl - Registered fonts

bool MovieImpl::RegisterFont(MovieDef* def, FontResource* font) {
  for (UPInt i = 0; i < mFonts.GetSize(); ++i)
    if (mFonts[i].pDef == def && mFonts[i].pFont == font) return false;
  RegisteredFont entry;
  entry.pDef = def;
  entry.pFont = font;
  if (!mFonts.PushBack(entry)) return false;
  mFlags2 |= kFlag2_FontsChanged;
  return true;
}

void MovieImpl::UnregisterFontsOf(MovieDef* def) {
  for (UPInt i = mFonts.GetSize(); i > 0; --i)
    if (mFonts[i - 1].pDef == def) mFonts.RemoveAt(i - 1);
  if (mFonts.IsEmpty()) mFonts.Clear();
  // The records' font resolvers drop what they cached from def once the
  // text engine provides them.
  mFlags2 |= kFlag2_FontsChanged;
}

FontResource* MovieImpl::FindRegisteredFont(const char* name, UInt32 flags, MovieDef** defOut) const {
  const UInt32 mask = (flags & 0x10) | 3 | ((flags & 0x300) ? 0x300 : 0);
  for (UPInt i = 0; i < mFonts.GetSize(); ++i) {
    FontResource* font = mFonts[i].pFont.Get();
    LoaderFontFace* face = font ? font->GetFontFace() : nullptr;
    if (!face) continue;
    if ((face->GetFontFlags() & mask) != (flags & 0x313)) continue;
    if (String::CompareNoCase(face->GetNameText(), name ? name : "") != 0) continue;
    if (defOut) *defOut = mFonts[i].pDef.Get();
    return font;
  }
  return nullptr;
}

void MovieImpl::GetRegisteredFonts(HashSet<Ptr<LoaderFontFace>>* faces) const {
  for (UPInt i = 0; i < mFonts.GetSize(); ++i) {
    LoaderFontFace* face = mFonts[i].pFont ? mFonts[i].pFont->GetFontFace() : nullptr;
    if (!face) continue;
    Ptr<LoaderFontFace> key(face);
    if (!faces->Get(key)) faces->Add(key);
  }
}

// MovieImpl - Script services

ScriptString MovieImpl::MakeInstanceName() {
  char text[24];
  snprintf(text, sizeof(text), "instance%u", ++mInstanceCounter);
  ScriptStringManager* strings = mpScriptRoot ? mpScriptRoot->GetStringManager() : nullptr;
  return strings ? ScriptString(strings, text) : ScriptString();
}

UInt32 MovieImpl::GetSupportedGestures() {
  State* state = GetState(kStateId_MultitouchInterface);
  if (!state) return 0;
  const UInt32 gestures = static_cast<MultitouchState*>(state)->GetSupportedGestures();
  state->Release();
  return gestures;
}

UInt32 MovieImpl::GetMaxTouchPoints() {
  State* state = GetState(kStateId_MultitouchInterface);
  if (!state) return 0;
  const UInt32 points = static_cast<MultitouchState*>(state)->GetMaxTouchPoints();
  state->Release();
  return points;
}

void MovieImpl::SetMultitouchInputMode(UInt32 mode) {
  State* state = GetState(kStateId_MultitouchInterface);
  if (!state) return;
  if (static_cast<MultitouchState*>(state)->SetMultitouchInputMode(mode)) mMultitouchMode = mode;
  state->Release();
}

void MovieImpl::QueueSetVariable(ScriptStringNode* path, PendingAssignment* record) {
  if (!record) return;
  record->pNext = nullptr;
  if (!path) {
    record->Destroy();
    return;
  }
  PendingEntry key = {path, nullptr};
  PendingEntry* entry = mPendingVariables.Get(key);
  if (entry) {
    for (PendingAssignment* r = entry->pList; r; r = r->pNext) {
      if (r->SubKey == record->SubKey && r->AssignsSameMember(*record)) {
        r->Merge(record);
        record->Destroy();
        return;
      }
    }
    if (!entry->pList) {
      entry->pList = record;
    } else {
      record->pNext = entry->pList->pNext;
      entry->pList->pNext = record;
    }
    return;
  }
  key.pList = record;
  if (!mPendingVariables.Add(key)) {
    record->Destroy();
    return;
  }
  path->AddRef();
}

PendingAssignment* MovieImpl::TakePendingVariables(ScriptStringNode* path) {
  if (!path) return nullptr;
  PendingEntry key = {path, nullptr};
  PendingEntry* entry = mPendingVariables.Get(key);
  if (!entry) return nullptr;
  PendingAssignment* list = entry->pList;
  mPendingVariables.Remove(key);
  path->DropRef();
  return list;
}

void MovieImpl::ClearPendingVariables() {
  mPendingVariables.ForEach([](const PendingEntry& e) {
    for (PendingAssignment* r = e.pList; r;) {
      PendingAssignment* next = r->pNext;
      r->Destroy();
      r = next;
    }
    e.pPath->DropRef();
  });
  mPendingVariables.Clear();
}

VariablesArray* MovieImpl::GetVariablesArray() {
  if (!mpVariablesArray) {
    mpVariablesArray = new (mpHeap) VariablesArray;
    if (!mpVariablesArray) return nullptr;
    mpVariablesArray->Strings.GetHeapPolicy().mpHeap = mpHeap;
    ScriptStringManager* strings = mpScriptRoot ? mpScriptRoot->GetStringManager() : nullptr;
    if (strings) mpVariablesArray->EmptyString = ScriptString(strings, "");
  }
  return mpVariablesArray;
}

// MovieImpl - Host calls

bool MovieImpl::CreateFunction(HostValue* out, HostFunctionHandler* handler, void* userData) {
  return mpScriptRoot && mpScriptRoot->CreateFunction(out, handler, userData);
}

void MovieImpl::SetExternalInterfaceResult(const HostValue& value) {
  if (mpScriptRoot) mpScriptRoot->SetExternalInterfaceResult(value);
}

bool MovieImpl::CreateArray(HostValue* out) { return mpScriptRoot && mpScriptRoot->CreateArray(out); }

bool MovieImpl::GetVariable(HostValue* out, const char* path) {
  return mpScriptRoot && mpScriptRoot->GetVariable(out, path);
}

bool MovieImpl::Invoke(const char* path, HostValue* result, const HostValue* args, UInt32 count) {
  return mpScriptRoot && mpScriptRoot->Invoke(path, result, args, count);
}

bool MovieImpl::InvokeFormatV(const char* path, HostValue* result, const char* format, va_list args) {
  return mpScriptRoot && mpScriptRoot->InvokeFormatV(path, result, format, args);
}

bool MovieImpl::SetVariable(const char* path, const HostValue& value, SetVariableMode mode) {
  return mpScriptRoot && mpScriptRoot->SetVariable(path, value, mode);
}

bool MovieImpl::IsAvailable(const char* path) { return mpScriptRoot && mpScriptRoot->IsAvailable(path); }

bool MovieImpl::SetVariableArray(HostArrayType type, const char* path, UInt32 first, const void* elements,
                                 UInt32 count, SetVariableMode mode) {
  return mpScriptRoot && mpScriptRoot->SetVariableArray(type, path, first, elements, count, mode);
}

bool MovieImpl::SetVariableArraySize(const char* path, UInt32 length, SetVariableMode mode) {
  return mpScriptRoot && mpScriptRoot->SetVariableArraySize(path, length, mode);
}

UInt32 MovieImpl::GetVariableArraySize(const char* path) {
  return mpScriptRoot ? mpScriptRoot->GetVariableArraySize(path) : 0;
}

bool MovieImpl::GetVariableArray(HostArrayType type, const char* path, UInt32 first, void* out, UInt32 count) {
  return mpScriptRoot && mpScriptRoot->GetVariableArray(type, path, first, out, count);
}

bool MovieImpl::CreateString(HostValue* out, const char* text) {
  return mpScriptRoot && mpScriptRoot->CreateString(out, text);
}

bool MovieImpl::CreateStringW(HostValue* out, const Char32* text) {
  return mpScriptRoot && mpScriptRoot->CreateStringW(out, text);
}

bool MovieImpl::CreateObject(HostValue* out, const char* className, const HostValue* args, UInt32 count) {
  return mpScriptRoot && mpScriptRoot->CreateObject(out, className, args, count);
}

bool MovieImpl::InvokeFormat(const char* path, HostValue* result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = InvokeFormatV(path, result, format, args);
  va_end(args);
  return ok;
}

}  // namespace Vyx
}  // namespace Ambrel
