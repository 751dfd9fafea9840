// MasterTable - the class records the global object makes on first
// lookup. A new class is one line here.
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The records named one by one.
const NativeClassRecord* const kFixedRecords[] = {
    &kQNameClassRecord,
};
constexpr UInt32 kFixedRecordCount = UInt32(sizeof(kFixedRecords) / sizeof(kFixedRecords[0]));
// Room for the error family, which comes as a list of its own.
constexpr UInt32 kMaxErrorRecords = 32;
constexpr UInt32 kTableSize = kFixedRecordCount + kMaxErrorRecords + 1;

struct MasterTable {
  const NativeClassRecord* Records[kTableSize];
};

MasterTable BuildMasterTable() {
  MasterTable table = {};
  UInt32 n = 0;
  for (UInt32 i = 0; i < kFixedRecordCount; ++i) table.Records[n++] = kFixedRecords[i];
  const UInt32 errors = kErrorClassRecordCount < kMaxErrorRecords ? kErrorClassRecordCount : kMaxErrorRecords;
  AMB_ASSERT(errors == kErrorClassRecordCount);
  for (UInt32 i = 0; i < errors; ++i)
    if (kErrorClassRecords[i]) table.Records[n++] = kErrorClassRecords[i];
  table.Records[n] = nullptr;
  return table;
}

}  // namespace

const NativeClassRecord* const* GetMasterClassTable() {
  // Filled at the first call: the error records are another unit's data.
  static const MasterTable sTable = BuildMasterTable();
  return sTable.Records;
}

}  // namespace AS3
}  // namespace Ambrel
