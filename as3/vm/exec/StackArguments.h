// The arguments of a call taken off the operand stack in one move: the
// top argc Values, the first argument deepest. Up to kFixed are held in
// the record itself; longer lists go to the VM heap. The Values move
// without reference work and the stack top drops by argc; the record
// releases them, last to first, when it goes. The receiver and callee
// below the arguments are then the stack's top.
#ifndef AMBREL_AS3_VM_EXEC_STACKARGUMENTS_H
#define AMBREL_AS3_VM_EXEC_STACKARGUMENTS_H

#include "as3/vm/Value.h"
#include "as3/vm/VmStacks.h"

namespace Ambrel {
namespace AS3 {

class VirtualMachine;

class StackArguments {
 public:
  static constexpr UInt32 kFixed = 8;

  StackArguments(VirtualMachine* vm, UInt32 argc);
  ~StackArguments();
  StackArguments(const StackArguments&) = delete;
  StackArguments& operator=(const StackArguments&) = delete;

  // false when a long list found no memory: the Values were released
  // then and a MemoryError is pending.
  bool IsValid() const { return mpValues != nullptr || mCount == 0; }
  UInt32 GetCount() const { return mCount; }
  Value* GetValues() { return mpValues; }
  Value& operator[](UInt32 i) { return mpValues[i]; }

 private:
  VirtualMachine* mpVM;
  OperandStack* mpStack;
  UInt32 mCount;
  Value* mpValues;
  Value mFixed[kFixed];
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_STACKARGUMENTS_H
