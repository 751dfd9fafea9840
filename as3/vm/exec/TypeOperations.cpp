// Placeholder bodies until the operations are written.
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VirtualMachine::OpCoerce(LoadedAbcFile*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCoerceString() { ThrowVerifyError(1001); }
void VirtualMachine::OpAsType(LoadedAbcFile*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpIsType(LoadedAbcFile*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpAsTypeLate() { ThrowVerifyError(1001); }
void VirtualMachine::OpIsTypeLate() { ThrowVerifyError(1001); }
void VirtualMachine::OpInstanceOf() { ThrowVerifyError(1001); }
void VirtualMachine::OpIn() { ThrowVerifyError(1001); }
void VirtualMachine::OpTypeOf() { ThrowVerifyError(1001); }
void VirtualMachine::OpPushConstant(LoadedAbcFile*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpIncLocal(Value*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpDecLocal(Value*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpAdd() { ThrowVerifyError(1001); }
void VirtualMachine::OpSubtract() { ThrowVerifyError(1001); }
void VirtualMachine::OpMultiply() { ThrowVerifyError(1001); }
void VirtualMachine::OpEquals() { ThrowVerifyError(1001); }
void VirtualMachine::OpStrictEquals() { ThrowVerifyError(1001); }
void VirtualMachine::OpLessThan() { ThrowVerifyError(1001); }
void VirtualMachine::OpLessEquals() { ThrowVerifyError(1001); }
void VirtualMachine::OpGreaterThan() { ThrowVerifyError(1001); }
void VirtualMachine::OpGreaterEquals() { ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
