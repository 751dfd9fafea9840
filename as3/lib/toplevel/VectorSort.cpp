// Placeholder bodies until the methods are written.
#include "as3/lib/toplevel/VectorMethods.h"

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

void VectorSortThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowVerifyError(1001); }

}  // namespace AS3
}  // namespace Ambrel
