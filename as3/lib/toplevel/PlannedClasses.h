// The built-in classes the library declares but does not make yet: one
// type record and one class record without a factory each. They sit in
// the master table after the implemented records, so a script that names
// one finds the class missing with a single log line instead of nothing.
// A class that gets its implementation takes its record out of this
// table; until then the master table keeps the implemented record and
// drops the planned one of the same name and package. Constant data.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_PLANNEDCLASSES_H
#define AMBREL_AS3_LIB_TOPLEVEL_PLANNEDCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

constexpr UInt32 kPlannedClassCount = 183;
extern const NativeClassRecord kPlannedClassRecords[kPlannedClassCount];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_PLANNEDCLASSES_H
