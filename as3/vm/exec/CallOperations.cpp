// Placeholder bodies until the operations are written.
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VirtualMachine::OpCall(UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpConstruct(UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpConstructSuper(TypeTraits*, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpApplyType(UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallMethod(UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallStatic(LoadedAbcFile*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallSuperMethod(TypeTraits*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallGetter(UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallSuperGetter(TypeTraits*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallSuper(LoadedAbcFile*, TypeTraits*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallSuperVoid(LoadedAbcFile*, TypeTraits*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallProperty(LoadedAbcFile*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallPropLex(LoadedAbcFile*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallPropVoid(LoadedAbcFile*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpConstructProp(LoadedAbcFile*, UInt32, UInt32) { ThrowVerifyError(1001); }
void VirtualMachine::OpCallClass(UInt32) { ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
