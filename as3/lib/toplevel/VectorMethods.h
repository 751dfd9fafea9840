// The native entries of the Vector methods, shared by the five typed
// Vector classes: each reaches the element store of this (any element
// kind) and runs the method for that kind. Native method signature.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H
#define AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

// Callback methods.
VYX_NATIVE_THUNK(VectorEveryThunk);
VYX_NATIVE_THUNK(VectorSomeThunk);
VYX_NATIVE_THUNK(VectorForEachThunk);
VYX_NATIVE_THUNK(VectorMapThunk);
VYX_NATIVE_THUNK(VectorFilterThunk);
// Search and text methods.
VYX_NATIVE_THUNK(VectorIndexOfThunk);
VYX_NATIVE_THUNK(VectorLastIndexOfThunk);
VYX_NATIVE_THUNK(VectorJoinThunk);
VYX_NATIVE_THUNK(VectorToStringThunk);
VYX_NATIVE_THUNK(VectorToLocaleStringThunk);
// Sort.
VYX_NATIVE_THUNK(VectorSortThunk);
// Methods that add, remove and copy elements.
VYX_NATIVE_THUNK(VectorPushThunk);
VYX_NATIVE_THUNK(VectorUnshiftThunk);
VYX_NATIVE_THUNK(VectorConcatThunk);
VYX_NATIVE_THUNK(VectorPopThunk);
VYX_NATIVE_THUNK(VectorShiftThunk);
VYX_NATIVE_THUNK(VectorReverseThunk);
VYX_NATIVE_THUNK(VectorSliceThunk);
VYX_NATIVE_THUNK(VectorSpliceThunk);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H
