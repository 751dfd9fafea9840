// Test support: stand-ins for the player classes that compiled movies
// name as bases and types (the display list, events, text), so that
// their blocks bind over the class library alone. A stand-in is the
// player library's class without its members: the same type record (its
// package, flags, base and interfaces), built as a member-less class.
#ifndef AMBREL_TESTS_AS3_LIB_STANDINCLASSES_H
#define AMBREL_TESTS_AS3_LIB_STANDINCLASSES_H

#include "as3/lib/MemberlessClasses.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// The stand-ins' qualified names ("flash.display.MovieClip"), bases and
// interfaces before the classes that name them.
extern const char* const kStandInClassNames[];
extern const UInt32 kStandInClassCount;

// Makes every stand-in whose class the VM's library does not make (the
// player library makes them all) and registers it in the system domain,
// bases first; the VM's global object keeps each as a class slot. A
// stand-in's instances are made by its nearest real ancestor. Call once,
// before loading blocks. false when one cannot be made (an exception
// may then be pending).
bool RegisterStandInClasses(VirtualMachine* vm);
// One member-less class of the record (no factory needed), registered
// and kept the same way; its base must be registered or built in.
inline bool RegisterStandInClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return RegisterMemberlessClass(vm, record);
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_STANDINCLASSES_H
