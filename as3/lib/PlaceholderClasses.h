// Member-less classes for the player classes of packages this player does
// not build yet (flash.display.LoaderInfo, flash.text.TextField,
// flash.text.TextFormat): compiled movies name them as slot and parameter
// types, and their blocks must bind; the stage and the root clip get a
// LoaderInfo, whose "init" and "complete" the root sends. LoaderInfo
// instances are event dispatchers that keep their content (the movie's
// root object, readable as `content`); the others are plain objects of
// the nearest real base. A class the library provides is left alone.
#ifndef AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H
#define AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H

namespace Ambrel {
namespace AS3 {

class ScriptObject;
class VirtualMachine;

// Registers the placeholders in the system domain (the global object keeps
// each as a class slot); false when one cannot be made.
bool RegisterPlaceholderClasses(VirtualMachine* vm);

// The content of a placeholder LoaderInfo (counted; the previous one is
// released); other objects are left alone. false when loaderInfo is none.
bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content);
// The content of a placeholder LoaderInfo; null for other objects.
ScriptObject* GetLoaderInfoContent(ScriptObject* loaderInfo);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_PLACEHOLDERCLASSES_H
