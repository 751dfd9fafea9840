// The virtual machine of a movie: the VM with the script root that owns
// it, the player classes that native code constructs without a lookup,
// and the switch of the "ambrel.vyx" extensions.
#ifndef AMBREL_AS3_ROOT_MOVIEVIRTUALMACHINE_H
#define AMBREL_AS3_ROOT_MOVIEVIRTUALMACHINE_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

class ScriptRoot;

class MovieVirtualMachine : public VirtualMachine {
 public:
  // Looked up by qualified name in the default domain at construction.
  enum LibraryClass : UInt32 {
    kLib_Graphics,
    kLib_Transform,
    kLib_Matrix,
    kLib_Matrix3D,
    kLib_PerspectiveProjection,
    kLib_ColorTransform,
    kLib_Event,
    kLib_MouseEvent,
    kLib_KeyboardEvent,
    kLib_FocusEvent,
    kLib_TextEvent,
    kLib_MouseEventEx,
    kLib_KeyboardEventEx,
    kLib_FocusEventEx,
    kLib_TextEventEx,
    kLib_TimerEvent,
    kLib_ProgressEvent,
    kLib_TouchEvent,
    kLib_GestureEvent,
    kLib_TransformGestureEvent,
    kLib_PressAndTapGestureEvent,
    kLib_AppLifecycleEvent,
    kLib_StageOrientationEvent,
    kLib_Point,
    kLib_Rectangle,
    kLib_TextFormat,
    kLib_EventDispatcher,
    kLib_Vector3D,
    kLibraryClassCount
  };
  static const char* const kLibraryClassNames[kLibraryClassCount];

  MovieVirtualMachine(ScriptRoot* root, HostLog* log, AbcSource* abcSource, const BuiltinNames* names,
                      CycleCollector* collector, const CoreLibrary* library);
  // Releases the library classes, last first, then the VM.
  ~MovieVirtualMachine() override;

  ScriptRoot* GetScriptRoot() const { return mpRoot; }
  Vyx::ScriptRootBase* GetMovieScriptRoot() const override;
  // Null when the class does not exist.
  ClassObject* GetLibraryClass(LibraryClass c) const { return mpLibraryClasses[c]; }
  bool AreExtensionsEnabled() const { return mExtensionsEnabled; }
  void SetExtensionsEnabled(bool enabled) { mExtensionsEnabled = enabled; }

  // vm when it is the movie VM of its own script root; null for any other
  // VM.
  static MovieVirtualMachine* Of(VirtualMachine* vm);
  // Of(vm) while its extensions are on; null otherwise.
  static MovieVirtualMachine* WithExtensionsOn(VirtualMachine* vm);
  // The script root of vm's movie; null for a VM of no movie.
  static ScriptRoot* RootOf(VirtualMachine* vm);

 private:
  ScriptRoot* mpRoot;
  ClassObject* mpLibraryClasses[kLibraryClassCount] = {};  // counted
  bool mExtensionsEnabled = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_MOVIEVIRTUALMACHINE_H
