/*
 * Decodes the packed integers of an ABC block and frees the tables that a parsed block fills. The
 * cursor and offset readers move their position past the bytes they consumed, so calls can be
 * chained. Strings and code are held as pointers at a length prefix, which is decoded anew on each
 * request. Reset deletes the records the file owns and leaves the block's bytes alone.
 */
#include "as3/vm/abc/AbcFile.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Length 0: the code of a body before it is read, and string entry 0.
const UInt8 kZeroLength = 0;

template <typename T>
void DeleteRecords(ArrayLH<T*>* records) {
  for (T* record : *records) delete record;
  records->Clear();
}

}  // namespace

// AbcFile - variable-length integers

UInt32 AbcReadU30(const UInt8** cursor) {
  const UInt8* p = *cursor;
  UInt32 result = 0;
  for (int i = 0; i < 5; ++i) {
    const UInt32 b = p[i];
    // Group i lands at bit 7 * i: the bytes AC 02 give 0x2C | (2 << 7) = 300.
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *cursor = p + i + 1;
      return result;
    }
  }
  *cursor = p + 5;
  return result;
}

UInt32 AbcReadU30At(const UInt8* base, UInt32* offset) {
  const UInt8* p = base + *offset;
  const UInt32 result = AbcReadU30(&p);
  *offset = UInt32(p - base);
  return result;
}

bool AbcReadU30Checked(const UInt8** cursor, const UInt8* end, UInt32* valueOut) {
  const UInt8* p = *cursor;
  UInt32 result = 0;
  for (int i = 0; i < 5; ++i) {
    if (p + i >= end) return false;
    const UInt32 b = p[i];
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *cursor = p + i + 1;
      *valueOut = result;
      return true;
    }
  }
  *cursor = p + 5;
  *valueOut = result;
  return true;
}

SInt32 AbcReadS24(const UInt8* base, UInt32* offset) {
  const UInt8* p = base + *offset;
  UInt32 v = UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16);
  // FE FF FF reads as 0x00FFFFFE; filling the top byte turns it into -2.
  if (v & 0x800000) v |= 0xFF000000u;
  *offset += 3;
  return SInt32(v);
}

// AbcFile - records

AbcStringView AbcStringView::FromData(const UInt8* data) {
  if (!data) return {"", 0};
  const UInt8* p = data;
  const UInt32 length = AbcReadU30(&p);
  return {reinterpret_cast<const char*>(p), length};
}

// Starts at a zero length instead of null, so GetLength and GetBytes can decode before SetData is
// called.
AbcCode::AbcCode() : mpData(&kZeroLength) {}

UInt32 AbcCode::GetLength() const {
  const UInt8* p = mpData;
  return AbcReadU30(&p);
}

const UInt8* AbcCode::GetBytes() const {
  const UInt8* p = mpData;
  AbcReadU30(&p);
  return p;
}

bool FindExceptionHandler(const AbcExceptionInfo* entries, UPInt count, UInt32 end, UPInt* position) {
  for (UPInt i = *position; i < count; ++i) {
    // With From 4 and To 9, ends 5 to 9 match and end 4 does not.
    if (entries[i].From < end && end <= entries[i].To) {
      *position = i;
      return true;
    }
  }
  *position = count;
  return false;
}

// AbcFile - lifetime

AbcFile::~AbcFile() { Reset(); }

void AbcFile::Reset() {
  DeleteRecords(&MethodBodies);
  DeleteRecords(&Scripts);
  DeleteRecords(&Classes);
  DeleteRecords(&Traits);
  DeleteRecords(&Metadata);
  DeleteRecords(&Methods);
  ConstPool.Multinames.Clear();
  ConstPool.NamespaceSets.Clear();
  ConstPool.Namespaces.Clear();
  ConstPool.Strings.Clear();
  ConstPool.UInts.Clear();
  ConstPool.Ints.Clear();
  ConstPool.DoubleCount = 0;
  ConstPool.pDoubleData = nullptr;
  MinorVersion = MajorVersion = 0;
}

const UInt8* AbcEmptyStringData() { return &kZeroLength; }

}  // namespace AS3
}  // namespace Ambrel
