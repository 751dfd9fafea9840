// The timeline commands of the place, remove and background tags, the
// decoded place record, and the snapshot with which a sprite jumps over
// frames.
//
// Place commands keep their tag's bytes (and their length) right after the
// command object in the movie data's tag memory, followed by one zero byte
// so that a name cut off by the tag's end still ends; every execution
// decodes them again through Unpack, and reads past the stored bytes give
// zeros. Commands are built on the loading thread and executed on the
// movie's thread; a TimelineSnapshot lives for one jump of one sprite, on
// the movie's thread.
#ifndef AMBREL_MOVIE_LOAD_TIMELINECOMMANDS_H
#define AMBREL_MOVIE_LOAD_TIMELINECOMMANDS_H

#include "kernel/Array.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/TimelineCommand.h"
#include "render/Cxform.h"
#include "render/Filters.h"
#include "render/Matrix2D.h"

#include <cstddef>

namespace Ambrel {
namespace Vyx {

class FrameSequenceDef;
class MovieLoadJob;
class PlaceCommandBase;
class TagMemoryAllocator;
struct StreamContext;
struct TagInfo;

// The decoded form of a place command. Texts point into the command's
// stored bytes and live as long as the command.
struct PlaceRecord {
  enum : UInt16 {
    kFlag_Move = 0x1,
    kFlag_Character = 0x2,
    kFlag_Matrix = 0x4,
    kFlag_Cxform = 0x8,
    kFlag_Ratio = 0x10,
    kFlag_Filters = 0x20,
    kFlag_ClipDepth = 0x40,
    kFlag_BlendMode = 0x80,
    kFlag_ClassName = 0x100,
    kFlag_Visible = 0x200,
  };
  enum : UInt32 { kPlace_Add = 0, kPlace_Move = 1, kPlace_Replace = 2 };

  Render::Cxform ColorTransform;
  Render::Matrix2D Matrix;
  Ptr<Render::FilterSet> pFilters;
  float Ratio = 0.0f;  // 0..1
  SInt32 Depth = 0;
  UInt32 CharacterId = kCharacterId_None;
  const char* pClassName = nullptr;
  UInt16 ClipDepth = 0;
  UInt16 Flags = 0;
  UInt8 BlendMode = 0;
  UInt8 Visible = 1;
  const void* pClipActions = nullptr;
  const char* pName = nullptr;
  UInt32 PlaceKind = kPlace_Add;

  // Back to the start values every decoding begins from.
  void Reset() { *this = PlaceRecord(); }
};

// The accumulated effect of a run of frames, per depth. The sprite makes
// one with its direction (backward: rebuilding from the first frame),
// fills it with AddFrames, applies it and destroys it. Entries come in
// blocks of kBlockEntries from the heap, with a free list; the depth index
// keeps them sorted by depth, entries of one depth in creation order.
class TimelineSnapshot {
 public:
  static constexpr UInt32 kBlockEntries = 50;
  enum : UInt8 { kKind_Add = 0, kKind_Move = 1, kKind_Replace = 2, kKind_Remove = 3, kKind_None = 255 };
  enum : UInt8 { kEntry_Removed = 0x2 };

  struct Entry {
    Entry* pNext;
    Entry* pPrev;
    SInt32 Frame;  // -1 at allocation
    SInt32 Depth;
    // The latest command that set each attribute.
    PlaceCommandBase* pBase;  // placed the character
    PlaceCommandBase* pMatrix;
    PlaceCommandBase* pCxform;
    PlaceCommandBase* pFilters;
    PlaceCommandBase* pBlendMode;
    PlaceCommandBase* pMove;
    PlaceCommandBase* pClipDepth;
    PlaceCommandBase* pRatio;
    PlaceCommandBase* pCharacter;
    PlaceCommandBase* pClassName;
    UInt8 PlaceKind;  // kKind_*
    UInt8 Flags;      // kEntry_Removed

    // All ten pointers become command.
    void SetAll(PlaceCommandBase* command);
    // The pointers of the attributes in placeFlags become command.
    void SetChanged(PlaceCommandBase* command, UInt32 placeFlags);
    bool IsRemoved() const { return (Flags & kEntry_Removed) != 0; }
  };

  // heap (null: the global heap) gives the blocks and the depth index.
  TimelineSnapshot(Heap* heap, TimelineTarget* target, bool backward);
  ~TimelineSnapshot();

  // Replays frames first to last (both included) of def into the
  // snapshot: each command's AddToSnapshot in frame and list order.
  void AddFrames(const FrameSequenceDef* def, UInt32 first, UInt32 last);
  // Applies the entries to the target, oldest first.
  void Apply();
  // Gives back every entry, block and the index.
  void Clear();

  // For the commands' AddToSnapshot: the newest entry at depth, or null.
  Entry* FindEntry(SInt32 depth) const;
  // A fresh entry at depth (kind kKind_None, frame -1), linked as the
  // newest; null when out of memory (then IsOutOfMemory answers true).
  Entry* AddEntry(SInt32 depth);
  // Unlinks entry and puts it on the free list.
  void ReleaseEntry(Entry* entry);

  // The record an entry stands for: the base command's record with each
  // attribute that a later command set taken from that command's record.
  void BuildRecord(const Entry& entry, PlaceRecord* recordOut) const;

  bool IsBackward() const { return mBackward != 0; }
  TimelineTarget* GetTarget() const { return mpTarget; }
  bool IsOutOfMemory() const { return mOutOfMemory; }
  // Live entries oldest first: GetFirstEntry, then Entry::pNext up to
  // GetEndMarker.
  Entry* GetFirstEntry() const { return mList.pNext; }
  const Entry* GetEndMarker() const { return &mList; }
  UPInt GetEntryCount() const { return mIndex.GetSize(); }

 private:
  struct Block {
    Entry Entries[kBlockEntries];
    Block* pNext;
  };
  TimelineSnapshot(const TimelineSnapshot&) = delete;
  TimelineSnapshot& operator=(const TimelineSnapshot&) = delete;

  // Index of the first entry deeper than depth.
  UPInt UpperBound(SInt32 depth) const;

  Block* mpBlocks = nullptr;
  Block* mpCurrent = nullptr;
  UInt32 mUsedInCurrent = 0;
  Entry* mpFree = nullptr;
  Heap* mpHeap;
  ArrayDH<Entry*> mIndex;
  Entry mList;  // sentinel: pNext the oldest, pPrev the newest
  TimelineTarget* mpTarget;
  UInt8 mBackward;
  bool mOutOfMemory = false;
};

// The base of every place command.
class PlaceCommandBase : public TimelineCommand {
 public:
  // Decodes the command into record, which the caller has reset.
  virtual void Unpack(PlaceRecord* record) const = 0;
  virtual const void* GetClipActions() const { return nullptr; }
  // What the command changes, as PlaceRecord::kFlag_* bits.
  virtual UInt32 GetPlaceFlags() const = 0;

 protected:
  // Records an add-style placement (PlaceObject, preset records).
  void AddPlacementToSnapshot(TimelineSnapshot* snapshot, SInt32 depth, UInt32 frame);
};

// A place command that keeps a tag's bytes after itself.
class StoredPlaceCommand : public PlaceCommandBase {
 public:
  // Tag-memory bytes of a command holding dataSize stored bytes: the
  // object, the bytes and their terminator, rounded up to
  // alignof(max_align_t).
  static UPInt GetAllocSize(UPInt dataSize) {
    return AlignUp(sizeof(StoredPlaceCommand) + dataSize + 1, alignof(std::max_align_t));
  }

  const UInt8* GetData() const { return reinterpret_cast<const UInt8*>(this) + sizeof(StoredPlaceCommand); }
  UInt8* GetDataForWrite() { return reinterpret_cast<UInt8*>(this) + sizeof(StoredPlaceCommand); }
  UInt32 GetDataSize() const { return mDataSize; }
  // After the body is in place (at offset 4 when bodyAtSlot, the tag
  // having clip actions): moves its flags byte to offset 0 and zeroes the
  // clip-actions slot, writes the terminator, and works out what the
  // class decides at load time.
  void FinishData(bool bodyAtSlot);

 protected:
  explicit StoredPlaceCommand(UInt32 dataSize) : mDataSize(dataSize) {}
  // Called by FinishData.
  virtual void OnDataReady() {}

  UInt32 mDataSize;
  UInt8 mHasCxform = 0;  // PlaceObject only
};

// PlaceObject (tag 4): character id, depth, MATRIX, optional CXFORM.
class PlaceObjectCommand : public StoredPlaceCommand {
 public:
  explicit PlaceObjectCommand(UInt32 dataSize) : StoredPlaceCommand(dataSize) {}
  void Execute(TimelineTarget* target) override;
  void AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) override;
  void Unpack(PlaceRecord* record) const override;
  UInt32 GetPlaceFlags() const override;
  bool HasCxform() const { return mHasCxform != 0; }

 protected:
  // The byte after the MATRIX decides whether a CXFORM follows.
  void OnDataReady() override;
};

// PlaceObject2 and PlaceObject3: the flags byte, the clip-actions slot (a
// 32-bit zero) when bit 7 is set, then the rest of the tag.
class ClipActionPlaceCommand : public StoredPlaceCommand {
 public:
  void Execute(TimelineTarget* target) override;
  void AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) override;
  // Clip actions belong to the AS2 script support, which this player does
  // not have: nothing is read and the record's clip actions stay null.
  virtual void ReadClipActions(PlaceRecord* record, StreamContext* reader, const UInt8* data) const;
  // The SWF version the clip actions are read for.
  virtual UInt32 GetClipActionsVersion() const { return 6; }

  // Add, move or replace, from the flags byte.
  UInt32 GetPlaceKind() const;

 protected:
  explicit ClipActionPlaceCommand(UInt32 dataSize) : StoredPlaceCommand(dataSize) {}
  UInt8 GetFlags1() const { return mDataSize > 0 ? GetData()[0] : 0; }
  // Offset of the depth (PlaceObject2) or the second flags byte
  // (PlaceObject3).
  UInt32 GetFieldStart() const { return (GetFlags1() & 0x80) ? 5 : 1; }
  SInt32 ReadDepthAt(UInt32 offset) const;
  // The depth alone, without decoding the record.
  virtual SInt32 GetDepthForSnapshot() const = 0;
  // Flags bits 1 to 6 from the reader's position.
  void UnpackCommonFields(PlaceRecord* record, StreamContext* reader, UInt8 flags1) const;
};

// PlaceObject2 of files of version 6 and later.
class PlaceObject2Command : public ClipActionPlaceCommand {
 public:
  explicit PlaceObject2Command(UInt32 dataSize) : ClipActionPlaceCommand(dataSize) {}
  void Unpack(PlaceRecord* record) const override;
  UInt32 GetPlaceFlags() const override;

 protected:
  SInt32 GetDepthForSnapshot() const override;
};

// PlaceObject2 of files of version 5 and earlier.
class PlaceObject2CommandV3 : public PlaceObject2Command {
 public:
  explicit PlaceObject2CommandV3(UInt32 dataSize) : PlaceObject2Command(dataSize) {}
  UInt32 GetClipActionsVersion() const override { return 3; }
};

class PlaceObject3Command : public ClipActionPlaceCommand {
 public:
  explicit PlaceObject3Command(UInt32 dataSize) : ClipActionPlaceCommand(dataSize) {}
  void Unpack(PlaceRecord* record) const override;
  UInt32 GetPlaceFlags() const override;

 protected:
  SInt32 GetDepthForSnapshot() const override;
};

// A complete record, made by the image-movie builder. Holds a reference
// to the record's filter set.
class PresetPlaceCommand : public PlaceCommandBase {
 public:
  explicit PresetPlaceCommand(const PlaceRecord& record);
  void Execute(TimelineTarget* target) override;
  void AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) override;
  void Unpack(PlaceRecord* record) const override;
  UInt32 GetPlaceFlags() const override { return mRecord.Flags; }

 private:
  PlaceRecord mRecord;
};

class RemoveCommandBase : public TimelineCommand {
 public:
  bool IsRemoveCommand() const override { return true; }
  void AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) override;
  // Reads the tag's fields from the job's stream; false when the tag is too
  // short for them.
  virtual bool Read(MovieLoadJob* job) = 0;
  // A removal dropped entry, whose placing command has clip actions;
  // nothing to do without AS2 script support.
  virtual void OnRemoveClipActions(TimelineSnapshot::Entry* entry, const void* clipActions) {
    (void)entry, (void)clipActions;
  }
  virtual SInt32 GetDepth() const = 0;
};

// RemoveObject (tag 5): the object at the depth when its character matches.
class RemoveObjectCommand : public RemoveCommandBase {
 public:
  RemoveObjectCommand() {}
  RemoveObjectCommand(UInt16 depth, UInt16 characterId) : mDepth(depth), mCharacterId(characterId) {}
  void Execute(TimelineTarget* target) override;
  bool Read(MovieLoadJob* job) override;
  SInt32 GetDepth() const override { return mDepth; }
  UInt32 GetCharacterId() const { return mCharacterId; }

 private:
  UInt16 mDepth = 0;
  UInt16 mCharacterId = 0;
};

// RemoveObject2 (tag 28): whatever is at the depth.
class RemoveObject2Command : public RemoveCommandBase {
 public:
  RemoveObject2Command() {}
  explicit RemoveObject2Command(UInt16 depth) : mDepth(depth) {}
  void Execute(TimelineTarget* target) override;
  bool Read(MovieLoadJob* job) override;
  SInt32 GetDepth() const override { return mDepth; }

 private:
  UInt16 mDepth = 0;
};

// SetBackgroundColor (tag 9). The first one executed on a movie wins; it
// stores the movie's background alpha into its colour when it runs.
class SetBackgroundColorCommand : public TimelineCommand {
 public:
  explicit SetBackgroundColorCommand(UInt32 color) : mColor(color) {}
  void Execute(TimelineTarget* target) override;
  UInt32 GetColor() const { return mColor; }

 private:
  UInt32 mColor;  // 0xAARRGGBB
};

// Constructs the place command class of tagCode (4, 26 or 70) for
// storedSize bytes in memory of StoredPlaceCommand::GetAllocSize bytes;
// swfVersion picks the PlaceObject2 class. The caller then writes the
// bytes and calls FinishData. Null for another code.
StoredPlaceCommand* ConstructPlaceCommand(void* memory, SInt32 tagCode, UInt32 storedSize, UInt32 swfVersion);

// A place command for the body of a tag 4, 26 or 70 (size bytes), in
// memory taken from allocator; swfVersion picks the PlaceObject2 class.
// Null for another code or when out of memory. Loaders, script support
// and tests build commands through it or through the same steps.
StoredPlaceCommand* CreatePlaceCommand(TagMemoryAllocator* allocator, SInt32 tagCode, const UInt8* body,
                                       UInt32 size, UInt32 swfVersion);

// TimelineCommands - Loaders (TimelineTagLoaders.cpp)
//
// Each appends its command to the pending list of the timeline being read
// (the movie's, or the sprite's inside a DefineSprite body); none closes
// its tag. Tags that need AS2 script support are skipped with a message.
void Vyx_DefineSpriteLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_PlaceObjectLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_PlaceObject2Loader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_PlaceObject3Loader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_RemoveObjectLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_RemoveObject2Loader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_SetBackgroundColorLoader(MovieLoadJob* job, const TagInfo& tagInfo);

// Largest place tag body kept; longer ones are skipped with a message.
constexpr UInt32 kMaxPlaceTagBytes = 1u << 20;

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_TIMELINECOMMANDS_H
