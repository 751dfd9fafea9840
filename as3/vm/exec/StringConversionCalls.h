// Methods whose byte code, for an Int, UInt, Number, Boolean or non-null
// String first argument, does nothing observable but give String(v): the
// Haxe run time's Std.string and Boot.__string_rec are such. A call of one
// with such an argument may give the text without running the method.
#ifndef AMBREL_AS3_VM_EXEC_STRINGCONVERSIONCALLS_H
#define AMBREL_AS3_VM_EXEC_STRINGCONVERSIONCALLS_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

struct AbcFramePlan;
class VirtualMachine;

// Whether the planned method, called with argc arguments of which the
// first is a primitive (as IsStringConvertedArgument), runs only as far
// as a conversion of that argument to String and returns it. The answer
// is found once per plan from the method's byte code and the classes its
// names stand for (which must be made: a class initializer never has to
// run) and kept in the plan.
bool IsStringConversionMethod(VirtualMachine* vm, const AbcFramePlan* plan, UInt32 argc);

// The argument kinds the recognised path converts without running script
// code: Int, UInt, Number, Boolean and a String that is not null.
bool IsStringConvertedArgument(const Value& v);

// callmethod with one argument, receiver and argument on top of the
// stack, plan the receiver's method's: when the method is a String
// conversion of this argument, the text replaces both, as the method's
// frames would leave it, and the answer is true. Only where those frames
// could have been entered (the frame and native-call limits, a run not
// terminated); false, nothing changed, otherwise or out of memory.
bool ConvertInsteadOfCall(VirtualMachine* vm, const AbcFramePlan* plan);

// callmethod of method-table entry index with one argument followed by
// add, with a String below the receiver: as ConvertInsteadOfCall then the
// add, the text joined to the String without a text of its own. False,
// nothing changed, when ConvertInsteadOfCall would decline or the left
// operand is not a String.
bool AppendConversionInsteadOfCall(VirtualMachine* vm, UInt32 index);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_STRINGCONVERSIONCALLS_H
