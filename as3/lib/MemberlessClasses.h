// Member-less classes: tests make stand-ins of classes with them. Their
// instances are objects of the nearest real base. Main thread only.
#ifndef AMBREL_AS3_LIB_MEMBERLESSCLASSES_H
#define AMBREL_AS3_LIB_MEMBERLESSCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

class ScriptObject;
class VirtualMachine;

// The class of record (whose own members are ignored) with instances of
// its nearest real base: an interface for an interface type, else
// instances made by the parent's maker (a plain object under Object).
// The class traits with one count; null when it cannot be made.
StaticTraits* BuildMemberlessClass(VirtualMachine* vm, const NativeClassRecord* record);
// Builds that class and registers it in the system domain, kept as a
// class slot of the global object; its base must be registered or built
// in. record must outlive the VM. false when it cannot be made (an
// exception may then be pending).
bool RegisterMemberlessClass(VirtualMachine* vm, const NativeClassRecord* record);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_MEMBERLESSCLASSES_H
