// Member-less classes for the player classes of packages this player does
// not build yet (flash.display.LoaderInfo, flash.text.TextField,
// flash.text.TextFormat): compiled movies name them as slot and parameter
// types, and their blocks must bind; the stage and the root clip get a
// LoaderInfo, whose "init" and "complete" the root sends. Instances are
// plain objects of the nearest real base. A class the library provides is
// left alone.
#ifndef AMBREL_AS3_ROOT_PLACEHOLDERCLASSES_H
#define AMBREL_AS3_ROOT_PLACEHOLDERCLASSES_H

namespace Ambrel {
namespace AS3 {

class VirtualMachine;

// Registers the placeholders in the system domain (the global object keeps
// each as a class slot); false when one cannot be made.
bool RegisterPlaceholderClasses(VirtualMachine* vm);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_PLACEHOLDERCLASSES_H
