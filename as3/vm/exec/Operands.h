// What the interpreter's operations share in reading their operands.
#ifndef AMBREL_AS3_VM_EXEC_OPERANDS_H
#define AMBREL_AS3_VM_EXEC_OPERANDS_H

#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

class LoadedAbcFile;
class Multiname;
class VirtualMachine;

// The multiname of entry mn of file with its run-time parts taken from
// the operand stack (name above namespace, both above the receiver).
// false with an error pending; an index past the table raises
// VerifyError 1001 (the translator refuses such code, so only a
// corrupted stream gets there).
bool TakeMultiname(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, Multiname* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_OPERANDS_H
