// Array's sort and sortOn: the native members the Array class lists for
// them. Both sort counted copies of the elements, so a compare function,
// a field getter or a conversion that changes the array while the sort
// runs only changes what the sort writes over.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H
#define AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

// sort((compare function or options), options): this Array, a new Array
// of indices (RETURNINDEXEDARRAY) or null (UNIQUESORT found equal
// elements).
void ArraySortThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                    UInt32 argc, Value* argv);
// sortOn(names, options): the same results, elements ordered by fields.
void ArraySortOnThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                      UInt32 argc, Value* argv);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H
