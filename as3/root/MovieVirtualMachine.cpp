// MovieVirtualMachine - the VM of one movie.
#include "as3/root/MovieVirtualMachine.h"

#include <cstring>

#include "as3/root/ScriptRoot.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

// Indexed by LibraryClass, so the order here must match the enum entry for entry: a name inserted
// in the middle of one list alone would make GetLibraryClass return the wrong class. A short list
// would leave null names, which strlen in the constructor cannot take.
const char* const MovieVirtualMachine::kLibraryClassNames[kLibraryClassCount] = {
    "flash.display.Graphics",
    "flash.geom.Transform",
    "flash.geom.Matrix",
    "flash.geom.Matrix3D",
    "flash.geom.PerspectiveProjection",
    "flash.geom.ColorTransform",
    "flash.events.Event",
    "flash.events.MouseEvent",
    "flash.events.KeyboardEvent",
    "flash.events.FocusEvent",
    "flash.events.TextEvent",
    "ambrel.vyx.MouseEventEx",
    "ambrel.vyx.KeyboardEventEx",
    "ambrel.vyx.FocusEventEx",
    "ambrel.vyx.TextEventEx",
    "flash.events.TimerEvent",
    "flash.events.ProgressEvent",
    "flash.events.TouchEvent",
    "flash.events.GestureEvent",
    "flash.events.TransformGestureEvent",
    "flash.events.PressAndTapGestureEvent",
    "flash.events.AppLifecycleEvent",
    "flash.events.StageOrientationEvent",
    "flash.geom.Point",
    "flash.geom.Rectangle",
    "flash.text.TextFormat",
    "flash.events.EventDispatcher",
    "flash.geom.Vector3D",
};

MovieVirtualMachine::MovieVirtualMachine(ScriptRoot* root, HostLog* log, AbcSource* abcSource,
                                         const BuiltinNames* names, CycleCollector* collector,
                                         const CoreLibrary* library)
    : VirtualMachine(log, abcSource, names, collector, library), mpRoot(root) {
  // When the base VM failed to start, the class table keeps its null entries and the global object
  // is not touched.
  if (!IsInitialised()) return;
  // Missing classes stay null without a notice.
  GetGlobalObject()->SetQuiet(true);
  for (UInt32 c = 0; c < kLibraryClassCount; ++c) {
    const char* name = kLibraryClassNames[c];
    ClassObject* cls = GetClassByName(name, std::strlen(name), GetDefaultDomain());
    // A class whose initialisation failed counts as missing.
    if (IsExceptionPending()) ClearException();
    if (!cls) continue;
    // The table's own reference; the destructor gives it back.
    cls->AddRef();
    mpLibraryClasses[c] = cls;
  }
  // Without this, classes that scripts fail to find later would go unreported too.
  GetGlobalObject()->SetQuiet(false);
}

Vyx::ScriptRootBase* MovieVirtualMachine::GetMovieScriptRoot() const { return mpRoot; }

ScriptRoot* MovieVirtualMachine::RootOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm ? vm->GetMovieScriptRoot() : nullptr;
  // The kind is tested before the downcast, since a root of another kind is not a ScriptRoot.
  return base && base->GetKind() == Vyx::ScriptRootBase::kKind_AS3 ? static_cast<ScriptRoot*>(base) : nullptr;
}

MovieVirtualMachine* MovieVirtualMachine::Of(VirtualMachine* vm) {
  ScriptRoot* root = RootOf(vm);
  if (!root) return nullptr;
  MovieVirtualMachine* movieVm = root->GetVM();
  // A VM may name a script root without being the VM that this root holds; the comparison rejects
  // it, and the null test covers a root without a VM.
  return movieVm && static_cast<VirtualMachine*>(movieVm) == vm ? movieVm : nullptr;
}

MovieVirtualMachine* MovieVirtualMachine::WithExtensionsOn(VirtualMachine* vm) {
  MovieVirtualMachine* movieVm = Of(vm);
  return movieVm && movieVm->AreExtensionsEnabled() ? movieVm : nullptr;
}

MovieVirtualMachine::~MovieVirtualMachine() {
  // Counts down from 27 to 0; the test uses the old value, so the unsigned index never wraps
  // inside the body. This runs before the base destructor, while the VM part still exists.
  for (UInt32 c = kLibraryClassCount; c-- > 0;) {
    ReleaseField(&mpLibraryClasses[c]);
    mpLibraryClasses[c] = nullptr;
  }
}

}  // namespace AS3
}  // namespace Ambrel
