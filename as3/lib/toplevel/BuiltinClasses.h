// The records that the table of built-in classes (BuiltinClasses.inc)
// names in the top-level library: the classes it makes, the Error family
// and the planned classes. A planned record (k<Name>PlannedRecord) has
// no factory, which is what makes a lookup answer null with the "not
// available" notice, and its type carries kFlag_NotImplemented; every
// library's view of the table shares these records. Constant data.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H
#define AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

#define VYX_TOPLEVEL_CLASS(package, name) extern const NativeClassRecord k##name##ClassRecord;
#define VYX_ERROR_CLASS(package, name) extern const NativeClassRecord k##name##ClassRecord;
#define VYX_PLANNED_CLASS(package, name) extern const NativeClassRecord k##name##PlannedRecord;
#include "as3/lib/toplevel/BuiltinClasses.inc"

// The table as a VM over the top-level library alone sees it: the
// player library's lines are planned too. Null-terminated.
extern const NativeClassRecord* const kTopLevelClassTable[];
// The Error family (the error lines, Error first), for tests.
extern const NativeClassRecord* const kErrorClassRecords[];
extern const UInt32 kErrorClassRecordCount;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H
