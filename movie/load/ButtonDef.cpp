#include "movie/load/ButtonDef.h"

#include "movie/load/FilterList.h"
#include "movie/load/LoadJob.h"
#include "movie/load/SoundDef.h"
#include "movie/load/SoundTagLoaders.h"
#include "movie/load/StateRegistry.h"

#include <algorithm>
#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt8 kRecordFlag_HasFilters = 0x10;
constexpr UInt8 kRecordFlag_HasBlendMode = 0x20;
constexpr UInt32 kBlendMode_Normal = 1;
constexpr UInt32 kBlendMode_Last = 14;

bool IsAS3Movie(MovieLoadJob* job) { return (job->GetContent()->GetFileAttributes() & kFileAttr_AS3) != 0; }

// Condition actions and DefineButton actions are ActionScript 2 byte code;
// no AS2 support is ever installed in this player.
void SkipScriptActions(MovieLoadJob* job) {
  if (IsAS3Movie(job)) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ButtonLoader - AS3 Button shouldn't have AS2 actions. Skipped.");
  } else {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ButtonLoader - AS2 support is not installed. Actions are skipped.");
  }
}

}  // namespace

// ButtonDef - Records

bool ReadButtonRecord(ButtonRecord* record, MovieLoadJob* job, SInt32 tagCode) {
  Stream* stream = job->GetStream();
  record->Matrix.SetIdentity();
  record->ColorTransform.SetIdentity();
  record->pFilters.Clear();
  record->CharacterId = kCharacterId_None;
  record->Depth = 0;
  record->BlendMode = 0;
  record->StateFlags = 0;

  const UInt8 flags = stream->ReadU8();
  if (flags == 0) return false;
  if (flags & 0x08) record->StateFlags |= ButtonRecord::kState_HitTest;
  if (flags & 0x04) record->StateFlags |= ButtonRecord::kState_Down;
  if (flags & 0x02) record->StateFlags |= ButtonRecord::kState_Over;
  if (flags & 0x01) record->StateFlags |= ButtonRecord::kState_Up;
  record->CharacterId = stream->ReadU16();
  record->Depth = stream->ReadU16();
  stream->ReadMatrix(&record->Matrix);
  if (tagCode == ButtonDef::kTag_DefineButton2) stream->ReadCxformRgba(&record->ColorTransform);
  if (flags & kRecordFlag_HasFilters) {
    // A list that builds no filter leaves the record without filters.
    Render::FilterSet* filters = nullptr;
    if (ReadFilterList(stream, &filters, job->GetHeap())) record->pFilters = Ptr<Render::FilterSet>::Adopt(filters);
  }
  if (flags & kRecordFlag_HasBlendMode) {
    const UInt32 mode = stream->ReadU8();
    record->BlendMode = (mode >= kBlendMode_Normal && mode <= kBlendMode_Last) ? mode : kBlendMode_Normal;
  }
  return true;
}

bool ButtonDef::ReadRecords(MovieLoadJob* job, SInt32 tagCode) {
  Stream* stream = job->GetStream();
  ButtonRecord record;
  // Every record takes at least one byte and a read past the tag gives
  // the terminating 0, so the loop ends with the tag.
  while (stream->GetBytesLeft() > 0 && ReadButtonRecord(&record, job, tagCode)) {
    // Reads are bounded by the data, not by the tag: a record cut by the
    // tag's end has taken bytes of the next tag and is dropped.
    if (stream->GetTagDepth() > 0 && stream->Tell() > stream->GetTagEndPosition()) {
      LogFormatted(job->GetLog(), kMsg_Error, "Button %u: record %u runs past the end of the tag", GetId(),
                   unsigned(mRecords.GetSize()));
      break;
    }
    if (!mRecords.PushBack(record)) {
      LogFormatted(job->GetLog(), kMsg_Error, "Button %u: out of memory for %u records", GetId(),
                   unsigned(mRecords.GetSize() + 1));
      return false;
    }
  }
  if (!SortRecordsByDepth()) {
    LogFormatted(job->GetLog(), kMsg_Error, "Button %u: out of memory ordering %u records", GetId(),
                 unsigned(mRecords.GetSize()));
    return false;
  }
  return true;
}

// Inserting each record before the first deeper one is quadratic for a
// long list in reverse order; sorting (depth, file index) keys gives the
// same order in n log n.
bool ButtonDef::SortRecordsByDepth() {
  const UPInt n = mRecords.GetSize();
  bool sorted = true;
  for (UPInt i = 1; i < n && sorted; ++i) sorted = mRecords[i - 1].Depth <= mRecords[i].Depth;
  if (sorted) return true;

  UInt64* keys = static_cast<UInt64*>(Memory::Alloc(n * sizeof(UInt64)));
  if (!keys) return false;
  for (UPInt i = 0; i < n; ++i) keys[i] = (UInt64(mRecords[i].Depth) << 32) | UInt64(i);
  std::sort(keys, keys + n);
  // Permutes in place, one cycle at a time, so that the records stay in
  // the definition's heap: position i takes the record of file index
  // keys[i]; bit 63 marks a position already filled.
  constexpr UInt64 kDone = UInt64(1) << 63;
  for (UPInt i = 0; i < n; ++i) {
    if (keys[i] & kDone) continue;
    ButtonRecord held = mRecords[i];
    UPInt j = i;
    for (;;) {
      const UPInt from = UPInt(keys[j] & 0xFFFFFFFFu);
      keys[j] |= kDone;
      if (from == i) break;
      mRecords[j] = mRecords[from];
      j = from;
    }
    mRecords[j] = held;
  }
  Memory::Free(keys);
  return true;
}

// ButtonDef - Tags

bool ButtonDef::Read(MovieLoadJob* job, SInt32 tagCode) {
  Stream* stream = job->GetStream();
  switch (tagCode) {
    case kTag_DefineButton2: {
      // A tag cut before its action offset has neither flags nor records.
      if (stream->GetBytesLeft() < 3) return true;
      mTrackAsMenu = stream->ReadU8() != 0 ? 1 : 0;
      // Condition actions start at the offset field's position plus the
      // offset; they are skipped, so only a nonzero offset matters.
      const UInt32 actionOffset = stream->ReadU16();
      const bool ok = ReadRecords(job, tagCode);
      if (actionOffset != 0) SkipScriptActions(job);
      return ok;
    }
    case kTag_DefineButton: {
      const bool ok = ReadRecords(job, tagCode);
      // DefineButton always carries actions after its records.
      SkipScriptActions(job);
      return ok;
    }
    case kTag_DefineButtonSound: {
      ButtonSoundDef* sounds = ReadButtonSoundDef(job);
      if (!sounds) {
        LogFormatted(job->GetLog(), kMsg_Error, "Button %u: out of memory for its sounds", GetId());
        return false;
      }
      // A second DefineButtonSound replaces the first.
      if (mpSounds) mpSounds->ReleaseLocal();
      mpSounds = sounds;
      return true;
    }
    default:
      return true;
  }
}

ButtonDef::~ButtonDef() {
  if (mpSounds) mpSounds->ReleaseLocal();
  mpSounds = nullptr;
  Memory::Free(mpScale9Grid);
  mpScale9Grid = nullptr;
  for (RefCounted* action : mConditionActions) {
    if (action) action->Release();
  }
  mConditionActions.Clear();
  mRecords.Clear();
}

bool ButtonDef::SetScale9Grid(const Render::RectF& rect) { return StoreScale9Grid(&mpScale9Grid, rect); }

}  // namespace Vyx
}  // namespace Ambrel
