// Member-less classes. The table's placeholder lines are player classes
// of packages this player does not build yet (flash.media.Sound):
// compiled movies name them as slot and parameter types and embed sound
// classes, and their blocks must bind. Their instances are objects of
// the nearest real base. Tests make stand-ins of other classes with the
// same build. Main thread only.
#ifndef AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H
#define AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

class ScriptObject;
class VirtualMachine;

// The records of the placeholder lines, made on first lookup like every
// class of the master table.
extern const NativeClassRecord kSoundClassRecord;

// Makes the placeholder classes of the VM's master table now, each
// registered in the system domain and kept as a class slot of the global
// object; false when one cannot be made.
bool RegisterPlaceholderClasses(VirtualMachine* vm);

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

#endif  // AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H
