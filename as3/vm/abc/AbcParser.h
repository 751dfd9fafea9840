// The ABC reader: turns one block into an AbcFile, following the published
// ActionScript Byte Code format (AVM2 overview), version 46.16 only.
//
// Blocks come from untrusted movies. Every read is checked against the
// block's end, every count against the bytes left (so a table never
// reserves more entries than the block can hold), and every pool, method,
// metadata and class index against its table when it is read; TypeName
// entries may name later entries, but not in loops. A bad block is rejected whole: one
// error is logged with its offset and cause, and ReadFile answers false.
// The file keeps pointers into the block. Main thread only.
#ifndef AMBREL_AS3_VM_ABC_ABCPARSER_H
#define AMBREL_AS3_VM_ABC_ABCPARSER_H

#include "as3/vm/abc/AbcFile.h"
#include "kernel/Types.h"

namespace Ambrel {

class MessageLog;

namespace AS3 {

class AbcParser {
 public:
  // The block's bytes, which must outlive the file read from them. A null
  // log sends the rejection message to the global log.
  AbcParser(const UInt8* block, UInt32 blockLength, MessageLog* log = nullptr);

  // Reads the block into file (emptied first). False when the block is
  // rejected; the file is then partly filled and the caller releases it.
  bool ReadFile(AbcFile* file);

 private:
  bool Fail(const char* what, UInt32 value = 0);

  UPInt GetBytesLeft() const { return UPInt(mpEnd - mpCursor); }
  bool ReadU8(UInt8* valueOut);
  bool ReadU16(UInt16* valueOut);
  bool ReadU30(UInt32* valueOut, const char* what);
  // A u30 index below limit.
  bool ReadIndex(UInt32* valueOut, UInt32 limit, const char* what);
  // A u30 value whose bit 31 is clear.
  bool ReadNonNegative(UInt32* valueOut, const char* what);
  // A count of entries that take at least minEntryBytes each.
  bool ReadCount(UInt32* countOut, UPInt minEntryBytes, const char* what);
  // A pool count: count - 1 entries follow (none for 0 and 1).
  bool ReadPoolCount(UInt32* countOut, UPInt minEntryBytes, const char* what);
  bool Skip(UPInt bytes, const char* what);
  // A u30 index into the table of a constant of the given kind.
  bool ReadConstantIndex(UInt32* valueOut, UInt32 kind, const char* what);
  bool CheckConstant(UInt32 index, UInt32 kind, const char* what);

  // Room for a pool table of poolCount entries (at least entry 0).
  template <typename T>
  bool Reserve(ArrayLH<T>* table, UInt32 poolCount);
  template <typename T>
  T* NewRecord(ArrayLH<T*>* table);

  bool ReadConstPool();
  // One entry of a table of count entries.
  bool ReadMultiname(UInt32 count, AbcMultinameInfo* entry);
  bool ResolveTypeNames();
  bool ReadMethodInfos();
  bool ReadMethodInfo(AbcMethodInfo* method);
  bool ReadMetadata();
  bool ReadTraits(ArrayLH<UInt32>* owner);
  bool ReadTrait(AbcTraitInfo* trait);
  bool ReadIndexList(ArrayLH<UInt32>* list, UInt32 limit, const char* what);
  bool ReadClasses();
  bool ReadScripts();
  bool ReadMethodBodies();

  UInt32 mBlockLength;
  const UInt8* mpCursor;
  const UInt8* mpStart;
  const UInt8* mpEnd;
  MessageLog* mpLog;
  AbcFile* mpFile = nullptr;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_ABCPARSER_H
