// Placeholder bodies until the methods are written.
#include "as3/lib/toplevel/VectorMethods.h"

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VectorPushThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorUnshiftThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorConcatThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorPopThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorShiftThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorReverseThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorSliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }
void VectorSpliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
