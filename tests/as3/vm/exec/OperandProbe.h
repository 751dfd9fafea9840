// Test support: operands pushed onto a VM's operand stack and taken back,
// counted from where the probe began, for calling interpreter operations
// directly.
#ifndef AMBREL_TESTS_AS3_VM_EXEC_OPERANDPROBE_H
#define AMBREL_TESTS_AS3_VM_EXEC_OPERANDPROBE_H

#include <gtest/gtest.h>

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class OperandProbe {
 public:
  // Depths count from the stack's top at this point.
  void Begin(VirtualMachine* vm) {
    mpVM = vm;
    mpBase = vm->GetOperandStack().GetTop();
  }
  // A copy of v, with its own reference.
  void Push(const Value& v) {
    Value copy;
    copy.CopyConstruct(v);
    mpVM->GetOperandStack().PushMove(&copy);
  }
  const Value& Top() const { return *mpVM->GetOperandStack().GetTop(); }
  long Depth() const { return long(mpVM->GetOperandStack().GetTop() - mpBase); }
  // The top Value, moved out; Undefined (and a failure) when nothing is
  // above the base.
  CountedValue Pop() {
    CountedValue v;
    EXPECT_GT(Depth(), 0);
    if (Depth() <= 0) return v;
    OperandStack& s = mpVM->GetOperandStack();
    Value::Swap(&v, s.GetTop());
    s.SetTop(s.GetTop() - 1);
    return v;
  }
  void Drain() {
    while (Depth() > 0) Pop();
  }

 private:
  VirtualMachine* mpVM = nullptr;
  Value* mpBase = nullptr;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_EXEC_OPERANDPROBE_H
