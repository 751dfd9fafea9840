/*
 * Moves a call's arguments from the operand stack into a record that owns them; a failed
 * allocation also leaves the stack top below them.
 */
#include "as3/vm/exec/StackArguments.h"

#include <cstring>

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {


}  // namespace

StackArguments::StackArguments(VirtualMachine* vm, UInt32 argc)
    : mpVM(vm), mpStack(&vm->GetOperandStack()), mCount(argc), mpValues(nullptr) {
  if (argc == 0) return;
  // The top slot holds the last argument: with argc 3 and the top at slot 9, first is slot 7 and
  // the top becomes 6.
  Value* first = mpStack->GetTop() - (argc - 1);
  if (argc <= kFixed)
    mpValues = mFixed;
  else
    mpValues = static_cast<Value*>(vm->GetHeap()->Alloc(UPInt(argc) * sizeof(Value)));
  if (!mpValues) {
    Value::ReleaseRange(first, argc);
    mpStack->SetTop(first - 1);
    vm->ThrowOutOfMemory();
    return;
  }
  // The references move with the words.
  std::memcpy(static_cast<void*>(mpValues), first, UPInt(argc) * sizeof(Value));
  mpStack->SetTop(first - 1);
}

StackArguments::~StackArguments() {
  // Null means an empty list or a failed allocation, whose Values the constructor already
  // released.
  if (!mpValues) return;
  Value::ReleaseRange(mpValues, mCount);
  if (mpValues != mFixed) mpVM->GetHeap()->Free(mpValues);
}

}  // namespace AS3
}  // namespace Ambrel
