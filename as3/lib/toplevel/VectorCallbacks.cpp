// Placeholder bodies until the methods are written.
#include "as3/lib/toplevel/VectorMethods.h"

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VectorEveryThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorSomeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorForEachThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorMapThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorFilterThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorLastIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorJoinThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorToLocaleStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
