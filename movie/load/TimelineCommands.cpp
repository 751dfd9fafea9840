/*
 * Decodes stored display-list tags and applies them to a TimelineTarget, either one at a time or
 * merged over a run of frames. CreatePlaceCommand copies a tag body in behind its command object,
 * and Unpack decodes those bytes into a PlaceRecord each time the record is needed. For a run of
 * frames, AddFrames has each command merge itself into the snapshot entry of its depth, and Apply
 * then makes one target call per remaining entry. Entries hold plain pointers to commands and
 * records point into the stored bytes, so the commands must stay alive until Apply has returned.
 */
#include "movie/load/TimelineCommands.h"

#include "kernel/ScriptString.h"
#include "movie/load/FilterList.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieData.h"
#include "movie/load/Stream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

// The stored bytes start right after the base object in every class.
static_assert(sizeof(PlaceObjectCommand) == sizeof(StoredPlaceCommand), "stored bytes follow the base");
static_assert(sizeof(PlaceObject2Command) == sizeof(StoredPlaceCommand), "stored bytes follow the base");
static_assert(sizeof(PlaceObject2CommandV3) == sizeof(StoredPlaceCommand), "stored bytes follow the base");
static_assert(sizeof(PlaceObject3Command) == sizeof(StoredPlaceCommand), "stored bytes follow the base");

namespace {

constexpr SInt32 kCodePlaceObject = 4;
constexpr SInt32 kCodePlaceObject2 = 26;
constexpr SInt32 kCodePlaceObject3 = 70;

// PlaceObject2/3 first flags byte.
constexpr UInt8 kPO_Move = 0x01;
constexpr UInt8 kPO_Character = 0x02;
constexpr UInt8 kPO_Matrix = 0x04;
constexpr UInt8 kPO_Cxform = 0x08;
constexpr UInt8 kPO_Ratio = 0x10;
constexpr UInt8 kPO_Name = 0x20;
constexpr UInt8 kPO_ClipDepth = 0x40;
constexpr UInt8 kPO_ClipActions = 0x80;
// The flags that GetPlaceFlags keeps from it: all but name and clip
// actions.
constexpr UInt32 kPO_PlaceFlagMask = 0x5F;
// Number of bytes inserted between the first flags byte and the fields when kPO_ClipActions is
// set; FinishData zeroes them.
constexpr UInt32 kClipActionsSlot = 4;

// PlaceObject3 second flags byte.
constexpr UInt8 kPO3_Filters = 0x01;
constexpr UInt8 kPO3_BlendMode = 0x02;
constexpr UInt8 kPO3_CacheAsBitmap = 0x04;
constexpr UInt8 kPO3_ClassName = 0x08;
constexpr UInt8 kPO3_Visible = 0x20;

constexpr UInt8 kLastBlendMode = 14;
// Maps the stored 16-bit ratio to 0..1: 13107 becomes 0.2 and 65535 becomes 1.
constexpr float kRatioScale = 1.0f / 65535.0f;

// Aligns first because matrices and colour transforms are bit-packed and may end inside a byte,
// while the fields after them start on a byte boundary.
UInt8 ReadU8(StreamContext* c) {
  c->Align();
  return UInt8(c->ReadUInt(8));
}

// Little-endian: bytes 34 12 give 0x1234. The low byte is read in a statement of its own because
// C++ does not fix the order in which the operands of | are evaluated.
UInt16 ReadU16(StreamContext* c) {
  const UInt32 lo = ReadU8(c);
  return UInt16(lo | (UInt32(ReadU8(c)) << 8));
}

// The NUL-terminated text at the reader's position, which moves past it.
// The terminator after the stored bytes ends any text, and a position past
// them gives that terminator.
const char* ReadText(StreamContext* c, const UInt8* data, UInt32 size) {
  c->Align();
  // A negative offset counts as past the end. With size 10 and an offset of 12, text points at the
  // terminator at index 10, the result is empty and the reader moves to 11.
  const UInt32 offset = c->ByteOffset < 0 ? size : Min(UInt32(c->ByteOffset), size);
  const char* text = reinterpret_cast<const char*>(data + offset);
  c->ByteOffset = SInt32(offset + std::strlen(text) + 1);
  return text;
}

// The name of a record for the target's calls; an empty name without a
// string manager.
ScriptString MakeName(TimelineTarget* target, const char* text) {
  ScriptStringManager* manager = target->GetStringManager();
  if (!manager) return ScriptString();
  if (!text || !*text) return ScriptString(manager->GetEmptyNode());
  return ScriptString(manager, text);
}

void CallAdd(TimelineTarget* target, const PlaceRecord& record, const char* name, const void* clipActions,
             SInt32 frame) {
  ScriptString nameString = MakeName(target, name);
  target->AddDisplayObject(record, nameString, clipActions, 0, frame, TimelineTarget::kPlace_Timeline, nullptr, 0);
}

// Runs a decoded PlaceObject2/3 record by its kind.
void ExecuteRecord(TimelineTarget* target, const PlaceRecord& record, SInt32 frame) {
  switch (record.PlaceKind) {
    case PlaceRecord::kPlace_Move:
      target->MoveDisplayObject(record);
      break;
    case PlaceRecord::kPlace_Replace: {
      ScriptString name = MakeName(target, record.pName);
      target->ReplaceDisplayObject(record, name);
      break;
    }
    default:
      CallAdd(target, record, record.pName, record.pClipActions, frame);
      break;
  }
}

// Both bits are tested first, since a replace (0x03) also has the move bit set. 0x01 alone is a
// move; 0x02, or neither bit, is an add.
UInt32 PlaceKindOf(UInt8 flags1) {
  if ((flags1 & kPO_Move) && (flags1 & kPO_Character)) return PlaceRecord::kPlace_Replace;
  if (flags1 & kPO_Move) return PlaceRecord::kPlace_Move;
  return PlaceRecord::kPlace_Add;
}

}  // namespace

// TimelineCommands - Snapshot entries

void TimelineSnapshot::Entry::SetAll(PlaceCommandBase* command) {
  // With each source equal to pBase, BuildRecord finds nothing that differs and decodes just this
  // one command.
  pBase = pMatrix = pCxform = pFilters = pBlendMode = pMove = pClipDepth = pRatio = pCharacter = pClassName =
      command;
}

// Redirects only the properties named in placeFlags. pBase and the other sources stay, so what
// this command does not carry still comes from the earlier ones.
void TimelineSnapshot::Entry::SetChanged(PlaceCommandBase* command, UInt32 placeFlags) {
  if (placeFlags & PlaceRecord::kFlag_Matrix) pMatrix = command;
  if (placeFlags & PlaceRecord::kFlag_Cxform) pCxform = command;
  if (placeFlags & PlaceRecord::kFlag_Filters) pFilters = command;
  if (placeFlags & PlaceRecord::kFlag_BlendMode) pBlendMode = command;
  if (placeFlags & PlaceRecord::kFlag_Move) pMove = command;
  if (placeFlags & PlaceRecord::kFlag_ClipDepth) pClipDepth = command;
  if (placeFlags & PlaceRecord::kFlag_Ratio) pRatio = command;
  if (placeFlags & PlaceRecord::kFlag_Character) pCharacter = command;
  if (placeFlags & PlaceRecord::kFlag_ClassName) pClassName = command;
}

// TimelineCommands - Snapshot

TimelineSnapshot::TimelineSnapshot(Heap* heap, TimelineTarget* target, bool backward)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mpTarget(target), mBackward(backward ? 1 : 0) {
  // The index must have its heap before the first insertion allocates from it.
  mIndex.GetHeapPolicy().mpHeap = mpHeap;
  std::memset(static_cast<void*>(&mList), 0, sizeof(mList));
  // mList is the sentinel of a circular list. An empty list points to itself, so linking and
  // unlinking an entry need no null checks.
  mList.pNext = mList.pPrev = &mList;
}

TimelineSnapshot::~TimelineSnapshot() { Clear(); }

// Entries live inside the blocks, so freeing the blocks drops all of them at once. The free list,
// the index and the sentinel still point into that memory and are reset with it.
void TimelineSnapshot::Clear() {
  while (mpBlocks) {
    Block* next = mpBlocks->pNext;
    mpHeap->Free(mpBlocks);
    mpBlocks = next;
  }
  mpCurrent = nullptr;
  mUsedInCurrent = 0;
  mpFree = nullptr;
  mIndex.Clear();
  mList.pNext = mList.pPrev = &mList;
}

// Index just past the last entry of depth. For depths 1, 3, 3, 5 and depth 3 the result is 3;
// inserting there puts a new entry behind the older ones of its depth.
UPInt TimelineSnapshot::UpperBound(SInt32 depth) const {
  UPInt lo = 0, hi = mIndex.GetSize();
  while (lo < hi) {
    const UPInt mid = lo + (hi - lo) / 2;
    if (mIndex[mid]->Depth > depth) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Looks just before the upper bound, so when a depth has both a removal and a later placement, the
// later one is returned.
TimelineSnapshot::Entry* TimelineSnapshot::FindEntry(SInt32 depth) const {
  const UPInt pos = UpperBound(depth);
  if (pos == 0) return nullptr;
  Entry* candidate = mIndex[pos - 1];
  return candidate->Depth == depth ? candidate : nullptr;
}

// Takes a released entry if there is one, else the next unused slot of the current block, else a
// new block. Returns null with mOutOfMemory set when the block or the index cannot grow.
TimelineSnapshot::Entry* TimelineSnapshot::AddEntry(SInt32 depth) {
  Entry* entry = mpFree;
  if (entry) {
    mpFree = entry->pNext;
  } else {
    if (!mpCurrent || mUsedInCurrent == kBlockEntries) {
      Block* block = static_cast<Block*>(mpHeap->Alloc(sizeof(Block)));
      if (!block) {
        mOutOfMemory = true;
        return nullptr;
      }
      block->pNext = mpBlocks;
      mpBlocks = block;
      mpCurrent = block;
      mUsedInCurrent = 0;
    }
    entry = &mpCurrent->Entries[mUsedInCurrent++];
  }
  std::memset(static_cast<void*>(entry), 0, sizeof(Entry));
  entry->Frame = -1;
  entry->Depth = depth;
  entry->PlaceKind = kKind_None;
  // Indexed before it is linked: on failure the entry goes back to the free list and mList has not
  // been touched.
  if (!mIndex.InsertAt(UpperBound(depth), entry)) {
    entry->pNext = mpFree;
    mpFree = entry;
    mOutOfMemory = true;
    return nullptr;
  }
  // Appended at the tail, which makes the list order the order in which Apply calls the target.
  entry->pPrev = mList.pPrev;
  entry->pNext = &mList;
  mList.pPrev->pNext = entry;
  mList.pPrev = entry;
  return entry;
}

void TimelineSnapshot::ReleaseEntry(Entry* entry) {
  if (!entry) return;
  // Several entries can share a depth, so the walk goes back through them until it meets this very
  // entry.
  for (UPInt i = UpperBound(entry->Depth); i > 0 && mIndex[i - 1]->Depth == entry->Depth; --i) {
    if (mIndex[i - 1] == entry) {
      mIndex.RemoveMultipleAt(i - 1, 1);
      break;
    }
  }
  if (mIndex.IsEmpty()) mIndex.Clear();
  entry->pPrev->pNext = entry->pNext;
  entry->pNext->pPrev = entry->pPrev;
  entry->pPrev = nullptr;
  // pNext now serves the free list, so a loop over mList must not step on from a released entry.
  entry->pNext = mpFree;
  mpFree = entry;
}

void TimelineSnapshot::AddFrames(const FrameSequenceDef* def, UInt32 first, UInt32 last) {
  if (!def || first > last) return;
  // Both ends are included. The end test comes after the body, so a last of 0xFFFFFFFF ends the
  // loop instead of letting frame wrap to 0.
  for (UInt32 frame = first;; ++frame) {
    ExecuteTagList list;
    def->GetFrameCommands(&list, frame);
    for (UInt32 i = 0; i < list.Count; ++i)
      if (list.pList[i]) list.pList[i]->AddToSnapshot(this, frame);
    if (frame == last) break;
  }
}

// Starts from the base command's record and overlays each property whose source is another
// command. If frame 2 places a character and frame 5 moves it with a new matrix, the character
// comes from frame 2 and the matrix from frame 5. An entry without a base, such as a removal,
// gives an empty record.
void TimelineSnapshot::BuildRecord(const Entry& entry, PlaceRecord* recordOut) const {
  recordOut->Reset();
  if (!entry.pBase) return;
  entry.pBase->Unpack(recordOut);

  // Each distinct command is decoded once; at most nine differ from the
  // base.
  struct Decoded {
    const PlaceCommandBase* pCommand;
    PlaceRecord Record;
  };
  // One slot for each of the nine sources compared below. A further source must enlarge this
  // array, as recordOf does not check the count.
  Decoded decoded[9];
  UInt32 decodedCount = 0;
  auto recordOf = [&](const PlaceCommandBase* command) -> const PlaceRecord& {
    for (UInt32 i = 0; i < decodedCount; ++i)
      if (decoded[i].pCommand == command) return decoded[i].Record;
    Decoded& d = decoded[decodedCount++];
    d.pCommand = command;
    command->Unpack(&d.Record);
    return d.Record;
  };
  auto differs = [&](const PlaceCommandBase* command) { return command && command != entry.pBase; };

  if (differs(entry.pMove)) {
    recordOut->Depth = recordOf(entry.pMove).Depth;
    recordOut->Flags |= PlaceRecord::kFlag_Move;
  }
  if (differs(entry.pCharacter)) {
    recordOut->CharacterId = recordOf(entry.pCharacter).CharacterId;
    recordOut->Flags |= PlaceRecord::kFlag_Character;
  }
  if (differs(entry.pMatrix)) {
    recordOut->Matrix = recordOf(entry.pMatrix).Matrix;
    recordOut->Flags |= PlaceRecord::kFlag_Matrix;
  }
  if (differs(entry.pClassName)) {
    recordOut->pClassName = recordOf(entry.pClassName).pClassName;
    recordOut->Flags |= PlaceRecord::kFlag_ClassName;
  }
  if (differs(entry.pCxform)) {
    recordOut->ColorTransform = recordOf(entry.pCxform).ColorTransform;
    recordOut->Flags |= PlaceRecord::kFlag_Cxform;
  }
  if (differs(entry.pBlendMode)) {
    recordOut->BlendMode = recordOf(entry.pBlendMode).BlendMode;
    recordOut->Flags |= PlaceRecord::kFlag_BlendMode;
  }
  if (differs(entry.pClipDepth)) {
    recordOut->ClipDepth = recordOf(entry.pClipDepth).ClipDepth;
    recordOut->Flags |= PlaceRecord::kFlag_ClipDepth;
  }
  if (differs(entry.pRatio)) {
    recordOut->Ratio = recordOf(entry.pRatio).Ratio;
    recordOut->Flags |= PlaceRecord::kFlag_Ratio;
  }
  if (differs(entry.pFilters)) {
    recordOut->pFilters = recordOf(entry.pFilters).pFilters;
    recordOut->Flags |= PlaceRecord::kFlag_Filters;
  }
}

void TimelineSnapshot::Apply() {
  if (!mpTarget) return;
  PlaceRecord record;
  // Runs in list order, not by depth: a removal was appended before a later placement at its
  // depth, so the old object is gone when the new one is added.
  for (Entry* e = mList.pNext; e != &mList; e = e->pNext) {
    switch (e->PlaceKind) {
      case kKind_Add:
        BuildRecord(*e, &record);
        // Passes the frame recorded in the entry, whereas direct execution passes -1 for the
        // target's current frame.
        CallAdd(mpTarget, record, record.pName, record.pClipActions, e->Frame);
        break;
      case kKind_Move:
        BuildRecord(*e, &record);
        mpTarget->MoveDisplayObject(record);
        break;
      case kKind_Replace: {
        BuildRecord(*e, &record);
        ScriptString name = MakeName(mpTarget, record.pName);
        mpTarget->ReplaceDisplayObject(record, name);
        break;
      }
      case kKind_Remove:
        mpTarget->RemoveDisplayObject(e->Depth, kCharacterId_None);
        break;
      default:
        break;
    }
  }
  record.Reset();
}

// TimelineCommands - Place commands

void PlaceCommandBase::AddPlacementToSnapshot(TimelineSnapshot* snapshot, SInt32 depth, UInt32 frame) {
  TimelineSnapshot::Entry* entry = snapshot->FindEntry(depth);
  // A removal entry counts as an empty depth. It stays in the list and the new placement gets an
  // entry of its own behind it.
  if (!entry || entry->IsRemoved()) {
    entry = snapshot->AddEntry(depth);
    if (!entry) return;
    entry->PlaceKind = TimelineSnapshot::kKind_Add;
  }
  entry->SetAll(this);
  entry->Frame = SInt32(frame);
}

void StoredPlaceCommand::FinishData(bool bodyAtSlot) {
  UInt8* data = GetDataForWrite();
  // The body was copied in at offset 4, so its flags byte is there. It moves to offset 0 and bytes
  // 1 to 4 are cleared: xx xx xx xx 86 01 00 becomes 86 00 00 00 00 01 00, with the fields
  // starting at 5. The copy must come before the memset, which also clears byte 4.
  if (bodyAtSlot && mDataSize > kClipActionsSlot) {
    data[0] = data[kClipActionsSlot];
    std::memset(data + 1, 0, kClipActionsSlot);
  }
  // ReadText relies on this terminator, so the allocation must hold one byte more than mDataSize.
  data[mDataSize] = 0;
  // Comes last because the hook may parse the data, as PlaceObjectCommand does.
  OnDataReady();
}

// Builds the command in place in memory, which stays with its allocator. storedSize includes the
// clip action slot. Null memory or an unknown tag code gives null.
StoredPlaceCommand* ConstructPlaceCommand(void* memory, SInt32 tagCode, UInt32 storedSize, UInt32 swfVersion) {
  if (!memory) return nullptr;
  switch (tagCode) {
    case kCodePlaceObject:
      return new (memory) PlaceObjectCommand(storedSize);
    case kCodePlaceObject2:
      if (swfVersion <= 5) return new (memory) PlaceObject2CommandV3(storedSize);
      return new (memory) PlaceObject2Command(storedSize);
    case kCodePlaceObject3:
      return new (memory) PlaceObject3Command(storedSize);
    default:
      return nullptr;
  }
}

StoredPlaceCommand* CreatePlaceCommand(TagMemoryAllocator* allocator, SInt32 tagCode, const UInt8* body,
                                       UInt32 size, UInt32 swfVersion) {
  if (!allocator || (size > 0 && !body) || size > kMaxPlaceTagBytes) return nullptr;
  // Unknown codes are turned away before Alloc, since tag memory is not given back command by
  // command.
  if (tagCode != kCodePlaceObject && tagCode != kCodePlaceObject2 && tagCode != kCodePlaceObject3) return nullptr;
  // PlaceObject has no flags byte; its first byte belongs to the character id and must not be
  // tested. For the other tags, a 10-byte body with bit 0x80 set is stored as 14 bytes.
  const bool slot = tagCode != kCodePlaceObject && size > 0 && (body[0] & kPO_ClipActions);
  const UInt32 stored = size + (slot ? kClipActionsSlot : 0);
  StoredPlaceCommand* command =
      ConstructPlaceCommand(allocator->Alloc(StoredPlaceCommand::GetAllocSize(stored)), tagCode, stored, swfVersion);
  if (!command) return nullptr;
  if (size > 0) std::memcpy(command->GetDataForWrite() + (slot ? kClipActionsSlot : 0), body, size);
  command->FinishData(slot);
  return command;
}

// PlaceObject

void PlaceObjectCommand::OnDataReady() {
  // The byte that holds the MATRIX's last bits (or the one after it when
  // it ends on a byte boundary) must lie before the last stored byte.
  StreamContext c(GetData(), SInt32(mDataSize));
  // Skips the character id and the depth, two bytes each.
  c.ByteOffset = 4;
  Render::Matrix2D matrix;
  c.ReadMatrix(&matrix);
  // Signed 64-bit arithmetic turns an mDataSize of 0 into -1 instead of a huge unsigned value.
  // With 12 stored bytes, a matrix that leaves the reader at offset 10 means a colour transform
  // follows; at offset 11 it does not.
  mHasCxform = SInt64(c.ByteOffset) < SInt64(mDataSize) - 1 ? 1 : 0;
}

// Adds to the record's flags without clearing them, so callers pass a fresh or reset record.
void PlaceObjectCommand::Unpack(PlaceRecord* record) const {
  StreamContext c(GetData(), SInt32(mDataSize));
  record->CharacterId = ReadU16(&c);
  record->Depth = ReadU16(&c);
  record->Flags |= PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Matrix;
  c.ReadMatrix(&record->Matrix);
  if (mHasCxform) {
    c.ReadCxformRgb(&record->ColorTransform);
    record->Flags |= PlaceRecord::kFlag_Cxform;
  }
}

UInt32 PlaceObjectCommand::GetPlaceFlags() const {
  return PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Matrix |
         (mHasCxform ? PlaceRecord::kFlag_Cxform : 0);
}

void PlaceObjectCommand::Execute(TimelineTarget* target) {
  if (!target) return;
  PlaceRecord record;
  Unpack(&record);
  CallAdd(target, record, nullptr, nullptr, -1);
}

void PlaceObjectCommand::AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) {
  if (!snapshot) return;
  const UInt8* d = GetData();
  // Reads the depth straight from bytes 2 and 3, without decoding the matrix: 05 00 02 01 gives
  // 258. Data shorter than 4 bytes counts as depth 0.
  const SInt32 depth = mDataSize >= 4 ? SInt32(d[2] | (d[3] << 8)) : 0;
  AddPlacementToSnapshot(snapshot, depth, frame);
}

// PlaceObject2 and PlaceObject3

UInt32 ClipActionPlaceCommand::GetPlaceKind() const { return PlaceKindOf(GetFlags1()); }

// Reads just the depth, which the snapshot needs to find its entry before anything else is
// decoded.
SInt32 ClipActionPlaceCommand::ReadDepthAt(UInt32 offset) const {
  StreamContext c(GetData(), SInt32(mDataSize));
  c.ByteOffset = SInt32(offset);
  return ReadU16(&c);
}

// Reports no actions and leaves the reader where it is. Both Unpack methods call it after all
// other fields, so no later read depends on the position.
void ClipActionPlaceCommand::ReadClipActions(PlaceRecord* record, StreamContext*, const UInt8*) const {
  record->pClipActions = nullptr;
}

// The tag format fixes this order, and an absent field takes no bytes. Reordering or skipping a
// read would shift every field after it.
void ClipActionPlaceCommand::UnpackCommonFields(PlaceRecord* record, StreamContext* c, UInt8 flags1) const {
  if (flags1 & kPO_Character) {
    record->CharacterId = ReadU16(c);
    record->Flags |= PlaceRecord::kFlag_Character;
  }
  if (flags1 & kPO_Matrix) {
    c->ReadMatrix(&record->Matrix);
    record->Flags |= PlaceRecord::kFlag_Matrix;
  }
  if (flags1 & kPO_Cxform) {
    c->ReadCxformRgba(&record->ColorTransform);
    record->Flags |= PlaceRecord::kFlag_Cxform;
  }
  if (flags1 & kPO_Ratio) {
    record->Ratio = float(ReadU16(c)) * kRatioScale;
    record->Flags |= PlaceRecord::kFlag_Ratio;
  }
  // pName points into the stored bytes and is valid only as long as the command. No flag marks it.
  if (flags1 & kPO_Name) record->pName = ReadText(c, GetData(), mDataSize);
  if (flags1 & kPO_ClipDepth) {
    record->ClipDepth = ReadU16(c);
    record->Flags |= PlaceRecord::kFlag_ClipDepth;
  }
}

void ClipActionPlaceCommand::Execute(TimelineTarget* target) {
  if (!target) return;
  PlaceRecord record;
  Unpack(&record);
  ExecuteRecord(target, record, -1);
}

void ClipActionPlaceCommand::AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) {
  if (!snapshot) return;
  const UInt32 kind = GetPlaceKind();
  TimelineSnapshot::Entry* entry = snapshot->FindEntry(GetDepthForSnapshot());
  if (entry && !entry->IsRemoved()) {
    if (kind == PlaceRecord::kPlace_Replace) {
      // An object first placed within the run does not exist on the target yet, so a replace
      // leaves the kind at add. A placement in frame 2 and a replace in frame 5 end as one add
      // with the new character and frame 5.
      if (entry->PlaceKind != TimelineSnapshot::kKind_Add) entry->PlaceKind = TimelineSnapshot::kKind_Replace;
      entry->SetChanged(this, GetPlaceFlags());
      entry->Frame = SInt32(frame);
    } else if (kind == PlaceRecord::kPlace_Move) {
      // A move creates nothing, so the entry keeps its creation frame.
      entry->SetChanged(this, GetPlaceFlags());
    } else {
      entry->SetAll(this);
      entry->Frame = SInt32(frame);
    }
    return;
  }
  entry = snapshot->AddEntry(GetDepthForSnapshot());
  if (!entry) return;
  // Nothing live at this depth in the run, so the tag's own kind stands; a move or replace then
  // refers to an object placed before the run. The cast relies on the record's and the snapshot's
  // kinds sharing their values.
  entry->PlaceKind = UInt8(kind);
  entry->SetAll(this);
  entry->Frame = SInt32(frame);
}

void PlaceObject2Command::Unpack(PlaceRecord* record) const {
  const UInt8 flags1 = GetFlags1();
  StreamContext c(GetData(), SInt32(mDataSize));
  c.ByteOffset = SInt32(GetFieldStart());
  record->Depth = ReadU16(&c);
  UnpackCommonFields(record, &c, flags1);
  if (flags1 & kPO_ClipActions) ReadClipActions(record, &c, GetData());
  else record->pClipActions = nullptr;
  record->PlaceKind = PlaceKindOf(flags1);
}

// The stored bits serve directly as record flags, so the two sets must keep the same values. 0xA6
// gives 0x06: character and matrix stay, name and clip actions drop out.
UInt32 PlaceObject2Command::GetPlaceFlags() const { return GetFlags1() & kPO_PlaceFlagMask; }

SInt32 PlaceObject2Command::GetDepthForSnapshot() const { return ReadDepthAt(GetFieldStart()); }

void PlaceObject3Command::Unpack(PlaceRecord* record) const {
  const UInt8 flags1 = GetFlags1();
  StreamContext c(GetData(), SInt32(mDataSize));
  c.ByteOffset = SInt32(GetFieldStart());
  // PlaceObject3 has its second flags byte ahead of the depth.
  const UInt8 flags2 = ReadU8(&c);
  record->Depth = ReadU16(&c);
  if (flags2 & kPO3_ClassName) {
    record->pClassName = ReadText(&c, GetData(), mDataSize);
    record->Flags |= PlaceRecord::kFlag_ClassName;
  }
  UnpackCommonFields(record, &c, flags1);
  if (flags2 & kPO3_Filters) {
    // The set comes from the heap of the movie data that holds the
    // command; an unreadable list leaves the record's filters as they are.
    Ptr<Render::FilterSet> set =
        Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(Memory::HeapOrGlobal(this)));
    // Without a set the list is still read past.
    if (ReadFilterList(&c, set.Get()) && set) record->pFilters = set;
    record->Flags |= PlaceRecord::kFlag_Filters;
  }
  if (flags2 & kPO3_BlendMode) {
    const UInt8 mode = ReadU8(&c);
    // Modes outside 1 to 14 fall back to 1, the normal mode; 0 and 15 both end up there.
    record->BlendMode = (mode >= 1 && mode <= kLastBlendMode) ? mode : 1;
    record->Flags |= PlaceRecord::kFlag_BlendMode;
  }
  // The byte must be consumed even though it is dropped, or the visible field would be read from
  // it.
  if (flags2 & kPO3_CacheAsBitmap) ReadU8(&c);  // kept by the script side, not the record
  if (flags2 & kPO3_Visible) {
    record->Visible = ReadU8(&c);
    record->Flags |= PlaceRecord::kFlag_Visible;
  }
  if (flags1 & kPO_ClipActions) ReadClipActions(record, &c, GetData());
  else record->pClipActions = nullptr;
  record->PlaceKind = PlaceKindOf(flags1);
}

UInt32 PlaceObject3Command::GetPlaceFlags() const {
  const UInt32 start = GetFieldStart();
  // Stored data that ends before the second flags byte counts as having none of its flags.
  const UInt8 flags2 = start < mDataSize ? GetData()[start] : 0;
  UInt32 flags = GetFlags1() & kPO_PlaceFlagMask;
  if (flags2 & kPO3_Filters) flags |= PlaceRecord::kFlag_Filters;
  if (flags2 & kPO3_BlendMode) flags |= PlaceRecord::kFlag_BlendMode;
  return flags;
}

// One byte further than in PlaceObject2, past the second flags byte.
SInt32 PlaceObject3Command::GetDepthForSnapshot() const { return ReadDepthAt(GetFieldStart() + 1); }

// Preset records

PresetPlaceCommand::PresetPlaceCommand(const PlaceRecord& record) : mRecord(record) {
  mRecord.pClipActions = nullptr;
  mRecord.pName = nullptr;
  mRecord.PlaceKind = PlaceRecord::kPlace_Add;
}

void PresetPlaceCommand::Unpack(PlaceRecord* record) const {
  *record = mRecord;
  record->pClipActions = nullptr;
  record->pName = nullptr;
  record->PlaceKind = PlaceRecord::kPlace_Add;
}

void PresetPlaceCommand::Execute(TimelineTarget* target) {
  if (target) CallAdd(target, mRecord, nullptr, nullptr, -1);
}

void PresetPlaceCommand::AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) {
  if (snapshot) AddPlacementToSnapshot(snapshot, mRecord.Depth, frame);
}

// TimelineCommands - Remove and background commands

void RemoveCommandBase::AddToSnapshot(TimelineSnapshot* snapshot, UInt32) {
  if (!snapshot) return;
  const SInt32 depth = GetDepth();
  if (TimelineSnapshot::Entry* entry = snapshot->FindEntry(depth)) {
    // Read before ReleaseEntry, which hands the entry to the free list. Only the add kind means
    // the object began inside the run; a move or replace entry stands for an older object that
    // still has to be removed.
    const bool placedInRun = entry->PlaceKind == TimelineSnapshot::kKind_Add;
    if (placedInRun && !snapshot->IsBackward() && entry->pBase) {
      if (const void* actions = entry->pBase->GetClipActions()) OnRemoveClipActions(entry, actions);
    }
    snapshot->ReleaseEntry(entry);
    // An object placed and removed inside the run is never created.
    if (placedInRun) return;
  }
  // Rebuilding from the first frame, nothing existed before the run.
  if (snapshot->IsBackward()) return;
  TimelineSnapshot::Entry* removal = snapshot->AddEntry(depth);
  if (!removal) return;
  removal->PlaceKind = TimelineSnapshot::kKind_Remove;
  // Marks the depth as vacant, so a later placement in the run gets a new entry instead of
  // changing this one.
  removal->Flags |= TimelineSnapshot::kEntry_Removed;
  removal->Frame = -1;
}

bool RemoveObjectCommand::Read(MovieLoadJob* job) {
  Stream* stream = job->GetStream();
  // The length is checked before the first read, so a short tag returns false with both fields
  // untouched.
  if (stream->GetBytesLeft() < 4) return false;
  // The tag stores the character id first.
  mCharacterId = stream->ReadU16();
  mDepth = stream->ReadU16();
  return true;
}

bool RemoveObject2Command::Read(MovieLoadJob* job) {
  Stream* stream = job->GetStream();
  if (stream->GetBytesLeft() < 2) return false;
  mDepth = stream->ReadU16();
  return true;
}

void RemoveObjectCommand::Execute(TimelineTarget* target) {
  if (target) target->RemoveDisplayObject(mDepth, mCharacterId);
}

void RemoveObject2Command::Execute(TimelineTarget* target) {
  // This tag stores no character id, so whatever is at the depth goes.
  if (target) target->RemoveDisplayObject(mDepth, kCharacterId_None);
}

void SetBackgroundColorCommand::Execute(TimelineTarget* target) {
  // The first colour wins: once one is set, later commands do nothing until the target clears its
  // mark.
  if (!target || target->IsBackgroundColorSet()) return;
  float alpha = target->GetBackgroundAlpha();
  if (!(alpha >= 0.0f)) alpha = 0.0f;  // NaN too
  if (alpha > 1.0f) alpha = 1.0f;
  // Adding 0.5 before floor rounds to the nearest step: alpha 0.5 gives 128. The clamping above
  // keeps the result within 0..255, so it fits the top byte.
  const UInt32 alphaByte = UInt32(std::floor(alpha * 255.0f + 0.5f));
  // Only the alpha byte is replaced, so the command can run again with another alpha. 0x00FF8800
  // with alpha 0.5 becomes 0x80FF8800.
  mColor = (mColor & 0x00FFFFFFu) | (alphaByte << 24);
  target->SetBackgroundColor(mColor);
  target->SetBackgroundColorSet(true);
}

}  // namespace Vyx
}  // namespace Ambrel
