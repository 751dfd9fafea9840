// DoABC (82) and SymbolClass (76) tags: the block data a DoABC tag leaves
// in its frame, the timeline command that runs it, the two tag loaders and
// their registration, and the loading of a tag's block into a VM and class
// domain. The loaders run on the loading thread and read strictly inside
// their tag; the command and the block loading run on the movie's thread.
#ifndef AMBREL_AS3_VM_ABC_DOABCTAGS_H
#define AMBREL_AS3_VM_ABC_DOABCTAGS_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/TimelineCommand.h"

namespace Ambrel {
namespace Vyx {
class MovieDef;
class MovieLoadJob;
struct TagInfo;
}  // namespace Vyx

namespace AS3 {

class ClassDomain;
class LoadedAbcFile;
class VirtualMachine;

enum : UInt32 {
  kTag_SymbolClass = 76,
  kTag_DoAbc = 82,
};

// The bytes of one DoABC tag, stored right after the record in one block
// of the global heap.
class AbcTagData : public RefCounted {
 public:
  // The lazy-initialise bit of the tag's flags; it changes nothing here.
  static constexpr UInt8 kFlag_LazyInitialize = 0x01;

  // A record with room for length bytes (uninitialised), count 1; null
  // when out of memory.
  static AbcTagData* Create(const String& name, UInt32 length, UInt8 flags, const String& fileName);

  const String& GetName() const { return mName; }
  UInt32 GetLength() const { return mLength; }
  UInt8 GetFlags() const { return mFlags; }
  const String& GetFileName() const { return mFileName; }
  const UInt8* GetBytes() const { return reinterpret_cast<const UInt8*>(this + 1); }
  UInt8* GetBytes() { return reinterpret_cast<UInt8*>(this + 1); }
  // The name of the block: the file name, then "[" name "]" when the tag
  // has a name.
  String GetBlockName() const;

 private:
  // The texts are copied: the record may outlive the heaps of the
  // strings it was made from.
  AbcTagData(const String& name, UInt32 length, UInt8 flags, const String& fileName)
      : mName(String::FromBytes(name.ToCStr(), name.GetSize())),
        mLength(length),
        mFlags(flags),
        mFileName(String::FromBytes(fileName.ToCStr(), fileName.GetSize())) {}

  String mName;
  UInt32 mLength;
  UInt8 mFlags;
  String mFileName;
};

// The frame command of one DoABC tag: lives in the movie data's tag
// memory and holds the block data.
class DoAbcCommand : public Vyx::TimelineCommand {
 public:
  // Takes a new reference to data.
  explicit DoAbcCommand(AbcTagData* data) : mpData(data) {}
  ~DoAbcCommand() override {}

  // Has the target's block runner run the block; when that fails, or the
  // target has no runner, logs "Can't execute ABC from <file>" to the log
  // of the target's movie definition.
  void Execute(Vyx::TimelineTarget* target) override;
  // Marks a script command.
  bool IsTypeQuery2() const override { return true; }

  AbcTagData* GetData() const { return mpData.Get(); }

 private:
  Ptr<AbcTagData> mpData;
};

// The loader of tag 82: u32 flags (the low byte kept), a NUL-terminated
// name, then the block to the tag's end. An empty name after earlier
// DoABC tags of the job becomes their count in decimal. The command joins
// the frame's init actions; a tag whose name or block is cut short logs
// "Can't read completely ABCData at offset <tag offset>" and adds nothing.
void LoadDoAbcTag(Vyx::MovieLoadJob* job, const Vyx::TagInfo& tagInfo);

// The loader of tag 76: u16 count, then {u16 character id, NUL-terminated
// class name} entries while the tag has bytes. Id 0 (the main timeline)
// and ids of known resources are bound to the class name; others are
// logged and skipped.
void LoadSymbolClassTag(Vyx::MovieLoadJob* job, const Vyx::TagInfo& tagInfo);

// Registers the loaders of tags 76 and 82 in the program's tag-loader
// table (tag 72 stays unregistered). Start-up only, before movies load.
void RegisterAbcTagLoaders();

// Loads the block of data into domain: a file of the same block name
// already loaded into that domain is answered again (new reference) and
// nothing is parsed; otherwise a MovieAbcFile over data (holding data and
// def) is parsed and loaded with the run flag clear. A pending exception
// afterwards is output and cleared and counts as failure. The loaded file
// with one count for the caller, or null.
LoadedAbcFile* LoadAbcTagData(VirtualMachine* vm, AbcTagData* data, ClassDomain* domain, Vyx::MovieDef* def);

// The file of that block name loaded into domain (no reference), or null.
LoadedAbcFile* FindLoadedAbcFile(VirtualMachine* vm, const String& blockName, ClassDomain* domain);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_DOABCTAGS_H
