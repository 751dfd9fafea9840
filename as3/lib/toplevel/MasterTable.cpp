// MasterTable - the top-level library's view of the table of built-in
// classes: its own records, and records without a factory for the lines
// that no library of its own makes. The planned ones are shared with the
// other libraries' views.
#include "as3/lib/toplevel/BuiltinClasses.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/DataInterfaces.h"
#include "as3/lib/toplevel/DictionaryClass.h"
#include "as3/lib/toplevel/ProxyClass.h"
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kNotMadeFlags = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_NotImplemented;

#define VYX_NOT_MADE(package, name, record)                                                      \
  const NativeTypeRecord record##Type = {kNotMadeFlags, #name, package, nullptr, kNoInterfaces}; \
  const NativeClassRecord record = {&record##Type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// The player library's classes, which a VM over this library alone does
// not have.
#define VYX_PLAYER_CLASS(package, name) VYX_NOT_MADE(package, name, k##name##PlayerRecord)
#include "as3/lib/toplevel/BuiltinClasses.inc"

}  // namespace

#define VYX_PLANNED_CLASS(package, name) VYX_NOT_MADE(package, name, k##name##PlannedRecord)
#define VYX_MEDIA_CLASS(package, name) VYX_NOT_MADE(package, name, k##name##PlannedRecord)
#include "as3/lib/toplevel/BuiltinClasses.inc"

#undef VYX_NOT_MADE

const NativeClassRecord* const kTopLevelClassTable[] = {
#define VYX_TOPLEVEL_CLASS(package, name) &k##name##ClassRecord,
#define VYX_ERROR_CLASS(package, name) &k##name##ClassRecord,
#define VYX_PLAYER_CLASS(package, name) &k##name##PlayerRecord,
#define VYX_PLANNED_CLASS(package, name) &k##name##PlannedRecord,
#define VYX_MEDIA_CLASS(package, name) &k##name##PlannedRecord,
#include "as3/lib/toplevel/BuiltinClasses.inc"
    nullptr,
};

const NativeClassRecord* const kErrorClassRecords[] = {
#define VYX_ERROR_CLASS(package, name) &k##name##ClassRecord,
#include "as3/lib/toplevel/BuiltinClasses.inc"
};
const UInt32 kErrorClassRecordCount = UInt32(sizeof kErrorClassRecords / sizeof kErrorClassRecords[0]);

}  // namespace AS3
}  // namespace Ambrel
