// flash.display.DisplayObjectContainer: the child list of a container.
// The members check the arguments, raise the script errors and hand every
// change to the container's binding, which changes the display list and
// sends "added" and "removed". A child whose display object contains the
// container (an ancestor) is refused like the container itself, so the
// display tree never becomes a cycle. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCONTAINERCLASS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCONTAINERCLASS_H

#include "as3/lib/flash_display/InteractiveObjectClass.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjContainer;
}
namespace AS3 {

class DisplayObjectContainer : public InteractiveObject {
 public:
  explicit DisplayObjectContainer(TypeTraits* traits) : InteractiveObject(traits) {}
  // The InteractiveObject references, then the script objects that the
  // bindings of scriptable children hold strongly.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The display object as a container; null when it is none.
  Vyx::DisplayObjContainer* GetContainer() const;

  static DisplayObjectContainer* FromValue(const Value& v);
};

extern const NativeTypeRecord kDisplayObjectContainerType;
extern const NativeClassRecord kDisplayObjectContainerClassRecord;

// The container members, shared with the classes that repeat them
// (Stage overrides some with its own checks). Each is a native member
// function of DisplayObjectContainer's records.
void ContainerAddChild(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                       UInt32 argc, Value* argv);
void ContainerAddChildAt(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv);
void ContainerRemoveChildAt(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv);
void ContainerSetChildIndex(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv);
void ContainerSwapChildrenAt(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                             UInt32 argc, Value* argv);
void ContainerNumChildrenGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                             UInt32 argc, Value* argv);
void ContainerMouseChildrenGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue,
                               Value* result, UInt32 argc, Value* argv);
void ContainerMouseChildrenSet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue,
                               Value* result, UInt32 argc, Value* argv);

// The checks of addChild and addChildAt on the container's display object:
// TypeError kError_NullParameter for a null child, ArgumentError
// kError_AddChildSelf for the container itself or a child that contains it,
// TypeError kError_NullPointer for a child or container without a display
// object. The child's display object (created on demand) into *childOut; false
// with the error pending.
bool CheckChildToAdd(VirtualMachine* vm, DisplayObject* container, DisplayObject* child,
                     Vyx::DisplayObjectBase** childOut);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCONTAINERCLASS_H
