// Placeholder bodies until the operations are written.
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VirtualMachine::OpNewObject(UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpNewArray(UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpNewActivation(const InterpreterFrame&) { ThrowVerifyError(1001); }
void VirtualMachine::OpNewCatch(LoadedAbcFile*, const InterpreterFrame&, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpNewFunction(const InterpreterFrame&, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpNewClass(LoadedAbcFile*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpHasNext() { ThrowVerifyError(1001); }
void VirtualMachine::OpNextName() { ThrowVerifyError(1001); }
void VirtualMachine::OpNextValue() { ThrowVerifyError(1001); }
void VirtualMachine::OpHasNext2(Value*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpSetDefaultXmlNamespace(const InterpreterFrame&, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpSetDefaultXmlNamespaceLate() { ThrowVerifyError(1001); }
void VirtualMachine::OpEscapeXmlElement() { ThrowVerifyError(1001); }
void VirtualMachine::OpEscapeXmlAttribute() { ThrowVerifyError(1001); }
void VirtualMachine::OpCheckFilter() { ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
