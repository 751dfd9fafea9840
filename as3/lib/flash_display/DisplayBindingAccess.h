// What the display classes ask of a display object's binding and of the
// movie's script root, in one place: the script object of a display
// object, the stage test, the binding's input bits, the broadcast
// registration and the container's child operations (the binding
// changes the display list and sends "added" and "removed"). Display
// objects without a binding answer null, false or nothing. Main thread
// only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYBINDINGACCESS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYBINDINGACCESS_H

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjContainer;
class MovieDef;
struct CharacterLookup;
}
namespace AS3 {

// A new instance, made without arguments, of a player class that the
// movie's virtual machine resolves at its construction (libraryClass, a
// MovieVirtualMachine::LibraryClass); outside a movie the class is
// looked up by name. false, nothing pending, when the class does not
// exist or its construction failed.
bool ConstructPlayerObject(VirtualMachine* vm, UInt32 libraryClass, const char* name, GcRef<ScriptObject>* out);

// The stage is the object itself or the top of its parent chain.
bool IsObjectOnStage(Vyx::DisplayObjectBase* object);
// The stage display object of the object's movie; null when none.
Vyx::DisplayObjectBase* StageObjectOf(Vyx::DisplayObjectBase* object);

// The binding forgets script (which is dying) when it holds it.
void ForgetScriptObject(Vyx::DisplayObjectBase* object, DisplayObject* script);
// The collector visit of the script object that the binding of a
// scriptable child holds strongly.
void VisitHeldScriptObject(Vyx::DisplayObjectBase* object, CycleCollector* collector, GcChildVisitor visitor);

// The interactive binding's double-click bit (false without one).
bool GetDoubleClickBit(Vyx::DisplayObjectBase* object);
void SetDoubleClickBit(Vyx::DisplayObjectBase* object, bool on);

// Broadcast registration with the movie root under the core event id.
void SetBroadcastListening(Vyx::DisplayObjectBase* object, UInt32 id, bool listening);
// A listener raised: the object is no longer advanced.
void MarkObjectNotAdvanced(Vyx::DisplayObjectBase* object);

// Child operations of the container's binding; the index is clamped to
// the child count by AddChildAt.
void BindingAddChild(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child);
void BindingAddChildAt(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child, UPInt index);
// The removed child, or null when it was not in the list.
Vyx::DisplayObjectBase* BindingRemoveChild(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child);
Vyx::DisplayObjectBase* BindingRemoveChildAt(Vyx::DisplayObjContainer* container, UPInt index);
bool BindingSetChildIndex(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child, UPInt index);
bool BindingSwapChildren(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* a, Vyx::DisplayObjectBase* b);
bool BindingSwapChildrenAt(Vyx::DisplayObjContainer* container, UPInt i, UPInt j);

// The display objects under a point of the container's local space (in
// twips), each with one reference for the caller, appended to out.
class DisplayObjectCollector {
 public:
  virtual ~DisplayObjectCollector() {}
  // Takes over one reference; false when out of memory.
  virtual bool Add(Vyx::DisplayObjectBase* object) = 0;
};
void BindingObjectsUnderPoint(Vyx::DisplayObjContainer* container, const Render::PointF& localTwips,
                              DisplayObjectCollector* out);

// A display object made for script (made's local reference is handed
// over) becomes script's, and made's binding is rebound to script in the
// class domain of script's traits; answers the held display object.
Vyx::DisplayObjectBase* AdoptMadeDisplayObject(DisplayObject* script, Vyx::DisplayObjectBase* made);

// The definition of characterType exported under the class's name,
// walking from the class through its script-defined bases, each looked
// up in the movie whose code defines it (def for classes of no movie);
// false when none is bound.
bool FindClassSymbol(Vyx::MovieDef* def, const TypeTraits* traits, UInt32 characterType, Vyx::CharacterLookup* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYBINDINGACCESS_H
