// MasterTable - the class records the global object makes on first
// lookup: the implemented classes first, then the planned ones. A new
// class is one line here.
#include <cstring>

#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/DictionaryClass.h"
#include "as3/lib/toplevel/PlannedClasses.h"
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// ApplicationDomain and Domain are core classes that the VM builds; their
// entries here make the same classes through the same builders.
const char kSystemPackage[] = "flash.system";
const NativeTypeRecord kApplicationDomainEntryType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final,
                                                      "ApplicationDomain", kSystemPackage, &kObjectType,
                                                      kNoInterfaces};
const NativeTypeRecord kDomainEntryType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "Domain",
                                           kSystemPackage, &kObjectType, kNoInterfaces};
const NativeClassRecord kApplicationDomainEntry = {&kApplicationDomainEntryType, BuildApplicationDomainClass, 0, 0, 0,
                                                   0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kDomainEntry = {&kDomainEntryType, BuildDomainClass, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                        nullptr};

// The records named one by one.
const NativeClassRecord* const kFixedRecords[] = {
    &kQNameClassRecord,
    &kXMLClassRecord,
    &kXMLListClassRecord,
    &kDateClassRecord,
    &kRegExpClassRecord,
    &kMathClassRecord,
    &kApplicationDomainEntry,
    &kDomainEntry,
    &kDictionaryClassRecord,
    &kByteArrayClassRecord,
    &kEndianClassRecord,
};
constexpr UInt32 kFixedRecordCount = UInt32(sizeof(kFixedRecords) / sizeof(kFixedRecords[0]));
// Room for the error family, which comes as a list of its own.
constexpr UInt32 kMaxErrorRecords = 32;
constexpr UInt32 kTableSize = kFixedRecordCount + kMaxErrorRecords + kPlannedClassCount + 1;

struct MasterTable {
  const NativeClassRecord* Records[kTableSize];
};

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// A record of that class name and package among the first count.
bool IsListed(const MasterTable& table, UInt32 count, const NativeTypeRecord* type) {
  for (UInt32 i = 0; i < count; ++i) {
    const NativeTypeRecord* listed = table.Records[i]->pType;
    if (SameText(listed->ClassName, type->ClassName) && SameText(listed->Package, type->Package)) return true;
  }
  return false;
}

MasterTable BuildMasterTable() {
  MasterTable table = {};
  UInt32 n = 0;
  for (UInt32 i = 0; i < kFixedRecordCount; ++i) table.Records[n++] = kFixedRecords[i];
  const UInt32 errors = kErrorClassRecordCount < kMaxErrorRecords ? kErrorClassRecordCount : kMaxErrorRecords;
  AMB_ASSERT(errors == kErrorClassRecordCount);
  for (UInt32 i = 0; i < errors; ++i)
    if (kErrorClassRecords[i]) table.Records[n++] = kErrorClassRecords[i];
  // A planned class that has been implemented keeps its implemented
  // record only.
  const UInt32 implemented = n;
  for (UInt32 i = 0; i < kPlannedClassCount; ++i) {
    const NativeClassRecord* planned = &kPlannedClassRecords[i];
    if (!IsListed(table, implemented, planned->pType)) table.Records[n++] = planned;
  }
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
