// The native entries of the Vector methods, shared by the five typed
// Vector classes: each reaches the element store of this (any element
// kind) and runs the method for that kind. Native method signature.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H
#define AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

#define VYX_VECTOR_THUNK(name)                                                                                 \
  void name(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, \
            Value* argv)

// Callback methods.
VYX_VECTOR_THUNK(VectorEveryThunk);
VYX_VECTOR_THUNK(VectorSomeThunk);
VYX_VECTOR_THUNK(VectorForEachThunk);
VYX_VECTOR_THUNK(VectorMapThunk);
VYX_VECTOR_THUNK(VectorFilterThunk);
// Search and text methods.
VYX_VECTOR_THUNK(VectorIndexOfThunk);
VYX_VECTOR_THUNK(VectorLastIndexOfThunk);
VYX_VECTOR_THUNK(VectorJoinThunk);
VYX_VECTOR_THUNK(VectorToStringThunk);
VYX_VECTOR_THUNK(VectorToLocaleStringThunk);
// Sort.
VYX_VECTOR_THUNK(VectorSortThunk);
// Methods that add, remove and copy elements.
VYX_VECTOR_THUNK(VectorPushThunk);
VYX_VECTOR_THUNK(VectorUnshiftThunk);
VYX_VECTOR_THUNK(VectorConcatThunk);
VYX_VECTOR_THUNK(VectorPopThunk);
VYX_VECTOR_THUNK(VectorShiftThunk);
VYX_VECTOR_THUNK(VectorReverseThunk);
VYX_VECTOR_THUNK(VectorSliceThunk);
VYX_VECTOR_THUNK(VectorSpliceThunk);

#undef VYX_VECTOR_THUNK

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_VECTORMETHODS_H
