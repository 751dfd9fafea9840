// The records that the table of built-in classes (BuiltinClasses.inc)
// names: the classes of every library (each defined by the library that
// makes it) and the planned classes. A planned record
// (k<Name>PlannedRecord) has no factory, which is what makes a lookup
// answer null with the "not available" notice, and its type carries
// kFlag_NotImplemented; every library's view of the table shares these
// records. The media lines have one too, for the views of the libraries
// below the media library. Constant data.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H
#define AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

#define VYX_TOPLEVEL_CLASS(package, name) extern const NativeClassRecord k##name##ClassRecord;
#define VYX_ERROR_CLASS(package, name) extern const NativeClassRecord k##name##ClassRecord;
#define VYX_PLANNED_CLASS(package, name) extern const NativeClassRecord k##name##PlannedRecord;
#define VYX_PLAYER_CLASS(package, name) extern const NativeClassRecord k##name##ClassRecord;
#define VYX_MEDIA_CLASS(package, name)             \
  extern const NativeClassRecord k##name##PlannedRecord; \
  extern const NativeClassRecord k##name##ClassRecord;
#include "as3/lib/toplevel/BuiltinClasses.inc"

// The table as a VM over the top-level library alone sees it: the
// player and media libraries' lines are planned too. Null-terminated.
extern const NativeClassRecord* const kTopLevelClassTable[];
// The Error family (the error lines, Error first), for tests.
extern const NativeClassRecord* const kErrorClassRecords[];
extern const UInt32 kErrorClassRecordCount;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_BUILTINCLASSES_H
