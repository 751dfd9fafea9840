// DisplayObjectContainerClass - flash.display.DisplayObjectContainer:
// argument checks and errors of the child-list members; the display list
// changes are the container binding's.
#include "as3/lib/flash_display/DisplayObjectContainerClass.h"

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/flash_text/TextClasses.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/Sprite.h"

namespace Ambrel {
namespace AS3 {

// Implements the script members that read and change a container's child list, from argument
// conversion to the value returned. A call converts its arguments, resolves the receiver with
// ThisContainer, reaches the movie's container through GetContainer, checks indexes against
// ChildCount and hands the change to a Binding function. An error is left pending on the virtual
// machine, so code that runs after a step which may throw tests IsExceptionPending before it
// stores a result. Adding goes through CheckChildToAdd first, because that is where a display
// object made on first use comes into being; the other members only peek at what is already held.
// The member table and class record at the end tie these functions to their script names.
void DispatchTabChildrenChange(VirtualMachine* vm, InteractiveObject* self);

// The display list, not this object, leads to the children, so their script objects have to be
// reported here as well as the references of the base class. GetContainer only peeks, which keeps
// a collection from making a display object. Without one there is nothing to add to the base
// visit.
void DisplayObjectContainer::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  InteractiveObject::ForEachChild(collector, visitor);
  Vyx::DisplayObjContainer* container = GetContainer();
  if (!container) return;
  const Vyx::DisplayList& list = container->GetDisplayList();
  for (UPInt i = 0; i < list.GetCount(); ++i) {
    Vyx::DisplayObjectBase* child = list.GetObject(i);
    if (child) VisitHeldScriptObject(child, collector, visitor);
  }
}

// Null when no display object is held yet or when the held one is not a container. Callers must
// test for null unless an earlier check, such as a passed CheckIndex, has ruled it out.
Vyx::DisplayObjContainer* DisplayObjectContainer::GetContainer() const {
  Vyx::DisplayObjectBase* d = PeekDisplayObject();
  return d ? d->AsContainer() : nullptr;
}

DisplayObjectContainer* DisplayObjectContainer::FromValue(const Value& v) {
  return NativeInstanceOf<DisplayObjectContainer>(v, &kDisplayObjectContainerClassRecord);
}

// Shared precondition of addChild and addChildAt. On true, childOut holds the child's display
// object and the container's own one exists and is a container; on false an exception is pending
// and childOut is null.
bool CheckChildToAdd(VirtualMachine* vm, DisplayObject* container, DisplayObject* child,
                     Vyx::DisplayObjectBase** childOut) {
  *childOut = nullptr;
  if (!child) {
    vm->ThrowTypeError(kError_NullParameter);
    return false;
  }
  // Compares the script objects before any display object is asked for, so adding a container to
  // itself fails without making one.
  if (child == container) {
    vm->ThrowArgumentError(kError_AddChildSelf);
    return false;
  }
  // GetDisplayObject may create the object on first use, and that can throw. The pending exception
  // is tested after each of the two calls so that the null check below does not replace it with
  // another error.
  Vyx::DisplayObjectBase* childObject = child->GetDisplayObject();
  if (vm->IsExceptionPending()) return false;
  Vyx::DisplayObjectBase* self = container->GetDisplayObject();
  if (vm->IsExceptionPending()) return false;
  // Reached with null and no exception when, for example, a script made a bare DisplayObject,
  // which has nothing to put on a display list.
  if (!childObject || !self || !self->AsContainer()) {
    vm->ThrowTypeError(kError_NullPointer);
    return false;
  }
  // The child or one of its descendants is the container.
  for (Vyx::DisplayObjectBase* p = self; p; p = p->GetParent()) {
    // Walks from the container up to its root, since attaching an ancestor below its own
    // descendant would close the parent chain into a loop. With A holding B and B holding C,
    // C.addChild(A) visits C, then B, then A, and A matches the child, so the call fails.
    if (p == childObject) {
      vm->ThrowArgumentError(kError_AddChildSelf);
      return false;
    }
  }
  *childOut = childObject;
  return true;
}

namespace {

DisplayObjectContainer* ThisContainer(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<DisplayObjectContainer>(vm, thisValue, &kDisplayObjectContainerClassRecord);
}

// Zero when there is no container, the same as for an empty one. The index members rely on this:
// with a count of zero no index passes CheckIndex, so after it passes GetContainer is not null.
UPInt ChildCount(const DisplayObjectContainer* self) {
  Vyx::DisplayObjContainer* c = self->GetContainer();
  return c ? c->GetDisplayList().GetCount() : 0;
}

// Accepts 0 to count - 1. The sign is tested before the conversion to the unsigned type.
bool InRange(SInt32 index, UPInt count) { return index >= 0 && UPInt(index) < count; }

// RangeError kError_IndexOutOfBounds unless index names a child.
bool CheckIndex(VirtualMachine* vm, SInt32 index, UPInt count) {
  if (InRange(index, count)) return true;
  vm->ThrowRangeError(kError_IndexOutOfBounds);
  return false;
}

// Stores script null for a null pointer, so members that find no child answer null rather than
// undefined.
void StoreObject(Value* result, ScriptObject* object) {
  if (object)
    result->AssignObject(object);
  else
    result->SetNull();
}

void NumChildrenGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (DisplayObjectContainer* self = ThisContainer(vm, *thisValue)) result->SetInt(SInt32(ChildCount(self)));
}

// The flag has the opposite sense of the script property: a set bit means the children are
// disabled. Without an interactive object the answer is true, which equals the state with the bit
// clear.
template <UInt32 Bit, bool Notify>
void ChildrenBitGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  Vyx::InteractiveObject* io = self->GetInteractive();
  result->SetBool(!io || !io->HasIFlags(Bit));
}

// Writing true clears the bit and writing false sets it, so mouseChildren = false sets the bit and
// the getter then answers false. Notify selects the change event, which the table asks for with
// tabChildren and not with mouseChildren.
template <UInt32 Bit, bool Notify>
void ChildrenBitSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  if (Vyx::InteractiveObject* io = self->GetInteractive()) {
    if (on)
      io->ClearIFlags(Bit);
    else
      io->SetIFlags(Bit);
  }
  // Runs after the flag is written, so a listener reads the new value. There is no comparison with
  // the old value: assigning the same value dispatches too.
  if (Notify) DispatchTabChildrenChange(vm, self);
}

constexpr UInt32 kChildrenTabDisabled = Vyx::kIOFlag_TabChildrenOff;

// A new TextSnapshot of the container's static text children; null when
// it cannot be made.
void TextSnapshotGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  GcRef<ScriptObject> made;
  // The class is looked up by its script name and constructed with no arguments. A failure leaves
  // its exception pending and no result is stored.
  vm->ConstructObjectByName(&made, "flash.text.TextSnapshot", 0, nullptr);
  if (vm->IsExceptionPending()) return;
  CountedValue madeValue;
  madeValue.AssignObject(made.Get());
  TextSnapshotObject* snapshot = made ? TextSnapshotObject::FromValue(madeValue) : nullptr;
  Vyx::DisplayObjContainer* container = self->GetContainer();
  // Only a sprite can fill the snapshot; for another kind of container the snapshot is returned as
  // constructed. A false return from the build is reported as out of memory.
  if (snapshot && container && container->IsSprite() &&
      !container->AsSprite()->BuildTextSnapshot(&snapshot->Snapshot)) {
    vm->ThrowOutOfMemory();
    return;
  }
  StoreObject(result, made.Get());
}

}  // namespace

// Returns the child that was passed in, and only if the binding left no exception. The argument is
// converted before the receiver is checked, so a conversion error is raised first.
void ContainerAddChild(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  DisplayObject* child = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &child)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  // Holds a reference across the binding call, so the child is still alive when it is stored as
  // the result.
  const GcRef<DisplayObject> held(child);
  Vyx::DisplayObjectBase* childObject = nullptr;
  if (!CheckChildToAdd(vm, self, child, &childObject)) return;
  BindingAddChild(self->GetContainer(), childObject);
  if (!vm->IsExceptionPending()) result->AssignObject(child);
}

void ContainerAddChildAt(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  DisplayObject* child = nullptr;
  SInt32 index = 0;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &child)) return;
  if (!ReadIntArg(argc, argv, 1, &index)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  const GcRef<DisplayObject> held(child);
  Vyx::DisplayObjectBase* childObject = nullptr;
  // Must come before the index check and GetContainer: it may make the container's display object,
  // and both of those only see one that already exists.
  if (!CheckChildToAdd(vm, self, child, &childObject)) return;
  // An index equal to the count is allowed here, unlike in CheckIndex, and means the end of the
  // list. With three children, 3 is accepted while 4 and -1 raise the RangeError.
  if (index < 0 || UPInt(index) > ChildCount(self)) {
    vm->ThrowRangeError(kError_IndexOutOfBounds);
    return;
  }
  BindingAddChildAt(self->GetContainer(), childObject, UPInt(index));
  if (!vm->IsExceptionPending()) result->AssignObject(child);
}

namespace {

// The kinds whose value carries a script object. Numbers, strings and undefined fall outside it,
// so removeChild does not ask them for an object pointer.
bool IsObjectKind(const Value& v) {
  const ValueKind kind = v.GetKind();
  return kind == ValueKind::Object || kind == ValueKind::Class || kind == ValueKind::Function ||
         kind == ValueKind::ThunkFunction;
}

void RemoveChildMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  // The table registers removeChild with any argument count, so argv[0] may be read only after
  // argc has been tested. A missing argument, a primitive and null give the same TypeError.
  if (argc == 0 || !IsObjectKind(argv[0]) || IsNullArgument(argv[0])) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  ScriptObject* object = GetScriptObject(argv[0]);
  // The type code check is what makes the cast below valid. An object of some other class raises
  // no error and gives undefined.
  if (!IsDisplayListObject(object)) {
    result->SetUndefined();
    return;
  }
  DisplayObject* child = static_cast<DisplayObject*>(object);
  const GcRef<DisplayObject> held(child);
  Vyx::DisplayObjContainer* container = self->GetContainer();
  // A child without a display object cannot be on the list, so nothing is removed and the child is
  // still returned.
  if (container && child->PeekDisplayObject()) BindingRemoveChild(container, child->PeekDisplayObject());
  if (!vm->IsExceptionPending()) result->AssignObject(child);
}

void RemoveChildAtMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  SInt32 index = 0;
  if (!ReadIntArg(argc, argv, 0, &index)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self || !CheckIndex(vm, index, ChildCount(self))) return;
  Vyx::DisplayObjContainer* container = self->GetContainer();
  // Both references are taken before the removal, because the list may give up its own and the
  // index names another child afterwards.
  Ptr<Vyx::DisplayObjectBase> childObject(container->GetChildAt(UPInt(index)));
  // ScriptObjectOf does not create anything: if no script object has been made for this child, the
  // method returns null, though the child is removed.
  const GcRef<DisplayObject> child(ScriptObjectOf(childObject.Get()));
  BindingRemoveChildAt(container, UPInt(index));
  if (!vm->IsExceptionPending()) StoreObject(result, child.Get());
}

void RemoveChildrenMethod(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  // The default end is the largest SInt32, so a call without arguments covers the list to its end.
  SInt32 begin = 0, end = 0x7FFFFFFF;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  const UPInt count = ChildCount(self);
  // begin must name an existing child, so an empty container raises the RangeError for the default
  // range too. A large end is accepted and cut down below.
  if (begin < 0 || end < 0 || UPInt(begin) >= count) {
    vm->ThrowRangeError(kError_IndexOutOfBounds);
    return;
  }
  // The end index is exclusive, and an end not above begin removes nothing. With five children,
  // begin 1 and end 3, span is 2 and left is 4, so two children go, those first at 1 and 2.
  if (begin < end) {
    const UPInt span = UPInt(end - begin), left = count - UPInt(begin);
    const UPInt times = span < left ? span : left;
    for (UPInt i = 0; i < times && !vm->IsExceptionPending(); ++i) {
      // The container and its count are read again on each pass, since the list may no longer have
      // the size measured before the loop. The index stays at begin because later children move
      // down as one is removed.
      Vyx::DisplayObjContainer* container = self->GetContainer();
      if (!container || UPInt(begin) >= container->GetDisplayList().GetCount()) break;
      BindingRemoveChildAt(container, UPInt(begin));
    }
  }
  if (!vm->IsExceptionPending()) LogNotImplemented(vm, "instance::", "DisplayObjectContainer", record);
}

void GetChildAtMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  SInt32 index = 0;
  if (!ReadIntArg(argc, argv, 0, &index)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self || !CheckIndex(vm, index, ChildCount(self))) return;
  // Unlike removeChildAt, this makes the script object when the child has none yet, so a child
  // placed by the movie can be reached from script. Null remains possible if none can be made.
  DisplayObject* child = EnsureScriptObjectOf(self->GetContainer()->GetChildAt(UPInt(index)));
  if (!vm->IsExceptionPending()) StoreObject(result, child);
}

void GetChildByNameMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv) {
  ScriptString name = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjContainer* container = self->GetContainer();
  Vyx::DisplayObject* found = nullptr;
  // An empty name skips the search and gives null.
  if (container && !name.IsEmpty()) {
    // The list compares interned nodes of the movie's string manager.
    Vyx::ScriptRootBase* root = container->GetScriptRoot();
    ScriptStringManager* manager = root ? root->GetStringManager() : nullptr;
    // Making the string again in the movie's manager gives the node the list can match by
    // identity. Without a root or manager the script's own string is used as it is.
    const ScriptString interned = manager ? ScriptString(manager, name.ToCStr()) : name;
    found = container->GetDisplayList().GetDisplayObjectByName(interned, true);
  }
  DisplayObject* child = found ? EnsureScriptObjectOf(found) : nullptr;
  if (!vm->IsExceptionPending()) StoreObject(result, child);
}

// The child argument; TypeError kError_NullParameter for null. false with an
// error.
bool ReadChildArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, DisplayObject** out) {
  // The conversion reports a missing, null or foreign argument as null without an exception, so
  // the null test here turns those cases into an error.
  if (!ReadDisplayObjectArg(vm, argc, argv, index, &kDisplayObjectType, out)) return false;
  if (*out) return true;
  vm->ThrowTypeError(kError_NullParameter);
  return false;
}

void GetChildIndexMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  DisplayObject* child = nullptr;
  // Here the receiver is checked before the argument, the reverse of the order in addChild.
  if (!self || !ReadChildArg(vm, argc, argv, 0, &child)) return;
  Vyx::DisplayObjContainer* container = self->GetContainer();
  const SPInt index = container && child->PeekDisplayObject()
                          ? container->GetDisplayList().FindDisplayObject(child->PeekDisplayObject())
                          : -1;
  // A container without a display object, a child without one and a child not found in the list
  // all end in the same ArgumentError.
  if (index < 0) {
    vm->ThrowArgumentError(kError_NotAChild);
    return;
  }
  result->SetInt(SInt32(index));
}

void SetChildIndexMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  DisplayObject* child = nullptr;
  SInt32 index = 0;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &child)) return;
  if (!ReadIntArg(argc, argv, 1, &index)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  if (!child) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  // The count itself is refused, since the child is moved within the list and does not lengthen
  // it. With three children the last valid index is 2.
  if (!CheckIndex(vm, index, ChildCount(self))) return;
  if (child->PeekDisplayObject()) BindingSetChildIndex(self->GetContainer(), child->PeekDisplayObject(), UPInt(index));
}

void SwapChildrenMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                        Value* argv) {
  DisplayObject* a = nullptr;
  DisplayObject* b = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &a)) return;
  if (!ReadDisplayObjectArg(vm, argc, argv, 1, &kDisplayObjectType, &b)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  if (!a || !b) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  Vyx::DisplayObjContainer* container = self->GetContainer();
  // If either side has no display object the call returns without a swap and without an error.
  if (container && a->PeekDisplayObject() && b->PeekDisplayObject())
    BindingSwapChildren(container, a->PeekDisplayObject(), b->PeekDisplayObject());
}

void SwapChildrenAtMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  SInt32 i = 0, j = 0;
  if (!ReadIntArg(argc, argv, 0, &i) || !ReadIntArg(argc, argv, 1, &j)) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  const UPInt count = ChildCount(self);
  // Both indexes are checked before anything moves, so a bad second index leaves the list
  // untouched.
  if (!CheckIndex(vm, i, count) || !CheckIndex(vm, j, count)) return;
  BindingSwapChildrenAt(self->GetContainer(), UPInt(i), UPInt(j));
}

void ContainsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  DisplayObject* child = nullptr;
  if (!self || !ReadChildArg(vm, argc, argv, 0, &child)) return;
  // A container contains itself. Testing the script objects first gives true even when no display
  // object exists yet.
  if (child == self) {
    result->SetBool(true);
    return;
  }
  Vyx::DisplayObjContainer* container = self->GetContainer();
  result->SetBool(container && child->PeekDisplayObject() && container->Contains(child->PeekDisplayObject()));
}

// Fills an Array with the script objects of the collected objects.
class ScriptObjectsUnderPoint : public DisplayObjectCollector {
 public:
  // The array is borrowed, not counted; the caller keeps it alive for as long as the collector is
  // in use.
  explicit ScriptObjectsUnderPoint(ArrayObject* array) : mpArray(array) {}
  bool Add(Vyx::DisplayObjectBase* object) override {
    // Add takes over the reference that comes with object and releases it on return, on each path.
    Ptr<Vyx::DisplayObjectBase> held = Ptr<Vyx::DisplayObjectBase>::Adopt(object);
    DisplayObject* script = EnsureScriptObjectOf(object);
    // An object for which no script object can be made is left out, and true is returned so that
    // it does not count as a failure. A failed PushBack returns false.
    if (!script) return true;
    CountedValue v;
    v.AssignObject(script);
    return mpArray->PushBack(v);
  }

 private:
  ArrayObject* mpArray;
};

void GetObjectsUnderPointMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                                UInt32 argc, Value* argv) {
  CountedValue coerced;
  // Success is judged by the pending exception. A value that passes but is not a Point, such as
  // null, is caught by the FromValue test further down.
  ReadCoercedArg(vm, argc, argv, 0, &kPointType, &coerced);
  if (vm->IsExceptionPending()) return;
  DisplayObjectContainer* self = ThisContainer(vm, *thisValue);
  if (!self) return;
  PointObject* p = PointObject::FromValue(coerced);
  if (!p) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array) {
    vm->ThrowOutOfMemory();
    return;
  }
  if (Vyx::DisplayObjContainer* container = self->GetContainer()) {
    // Script points are in pixels and the display list works in twips, 20 to a pixel: (10, 5.5)
    // becomes (200, 110).
    const Render::PointF stage(float(p->X * 20.0), float(p->Y * 20.0));
    // The point arrives in stage coordinates, and the inverse of the container's world matrix
    // brings it into the container's own space, which the search is given.
    const Render::PointF local = Vyx::DisplayObjectBase::InverseTransform(container->GetWorldMatrix(), stage);
    ScriptObjectsUnderPoint collector(array.Get());
    BindingObjectsUnderPoint(container, local, &collector);
  }
  // The array is returned empty when there is no container or nothing was collected.
  if (!vm->IsExceptionPending()) result->AssignObject(array.Get());
}

}  // namespace

// The bodies that Stage registers again.

void ContainerRemoveChildAt(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv) {
  // The wrapped body has internal linkage, so this function is the name that another source file
  // can put into its own member table.
  RemoveChildAtMethod(record, vm, thisValue, result, argc, argv);
}

void ContainerSetChildIndex(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv) {
  SetChildIndexMethod(record, vm, thisValue, result, argc, argv);
}

void ContainerSwapChildrenAt(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                             UInt32 argc, Value* argv) {
  SwapChildrenAtMethod(record, vm, thisValue, result, argc, argv);
}

void ContainerNumChildrenGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                             UInt32 argc, Value* argv) {
  NumChildrenGet(record, vm, thisValue, result, argc, argv);
}

void ContainerMouseChildrenGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue,
                               Value* result, UInt32 argc, Value* argv) {
  // The template arguments repeat those of the mouseChildren rows in the table below; change them
  // together, or the property will behave differently between the two registrations.
  ChildrenBitGet<Vyx::kIOFlag_MouseChildrenDisabled, false>(record, vm, thisValue, result, argc, argv);
}

void ContainerMouseChildrenSet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue,
                               Value* result, UInt32 argc, Value* argv) {
  ChildrenBitSet<Vyx::kIOFlag_MouseChildrenDisabled, false>(record, vm, thisValue, result, argc, argv);
}

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

// A named constant because the thunk in the table takes it as a template argument.
const NotImplementedMember kAreInaccessibleMember = {"", "DisplayObjectContainer", "o"};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
// Exactly one argument, the assigned value.
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// A property takes two rows with the same name, one packed as getter and one as setter. A null
// second field marks members without a declared result type. The argument limits let the bodies
// index argv freely, except removeChild and removeChildren, whose minimum is zero.
const NativeMethodRecord kContainerMembers[20] = {
    {NumChildrenGet, &kIntType, "numChildren", nullptr, Getter()},
    {ChildrenBitGet<Vyx::kIOFlag_MouseChildrenDisabled, false>, &kBooleanType, "mouseChildren", nullptr, Getter()},
    {ChildrenBitSet<Vyx::kIOFlag_MouseChildrenDisabled, false>, nullptr, "mouseChildren", nullptr, Setter()},
    {ChildrenBitGet<kChildrenTabDisabled, true>, &kBooleanType, "tabChildren", nullptr, Getter()},
    {ChildrenBitSet<kChildrenTabDisabled, true>, nullptr, "tabChildren", nullptr, Setter()},
    {TextSnapshotGet, &kTextSnapshotType, "textSnapshot", nullptr, Getter()},
    {ContainerAddChild, &kDisplayObjectType, "addChild", nullptr, Method(1, 1)},
    {ContainerAddChildAt, &kDisplayObjectType, "addChildAt", nullptr, Method(2, 2)},
    {RemoveChildMethod, &kDisplayObjectType, "removeChild", nullptr, Method(0, kMethod_AnyCount)},
    {RemoveChildAtMethod, &kDisplayObjectType, "removeChildAt", nullptr, Method(1, 1)},
    {RemoveChildrenMethod, nullptr, "removeChildren", nullptr, Method(0, 2)},
    {GetChildAtMethod, &kDisplayObjectType, "getChildAt", nullptr, Method(1, 1)},
    {GetChildByNameMethod, &kDisplayObjectType, "getChildByName", nullptr, Method(1, 1)},
    {GetChildIndexMethod, &kIntType, "getChildIndex", nullptr, Method(1, 1)},
    {SetChildIndexMethod, nullptr, "setChildIndex", nullptr, Method(2, 2)},
    {SwapChildrenMethod, nullptr, "swapChildren", nullptr, Method(2, 2)},
    {SwapChildrenAtMethod, nullptr, "swapChildrenAt", nullptr, Method(2, 2)},
    {ContainsMethod, &kBooleanType, "contains", nullptr, Method(1, 1)},
    {GetObjectsUnderPointMethod, &kArrayType, "getObjectsUnderPoint", nullptr, Method(1, 1)},
    {NotImplementedMemberThunk<kAreInaccessibleMember>, &kBooleanType, "areInaccessibleObjectsUnderPoint", nullptr,
     Method(1, 1)},
};

// The type code is the lowest that IsContainerObject accepts, and the classes numbered above it up
// to Loader count as containers too.
StaticTraits* BuildContainerClass(VirtualMachine* vm) {
  return BuildDisplayClass<DisplayObjectContainer>(vm, &kDisplayObjectContainerClassRecord,
                                                   kTypeCode_DisplayObjectContainer);
}

}  // namespace

const NativeTypeRecord kDisplayObjectContainerType = {kPlain, "DisplayObjectContainer", "flash.display",
                                                      &kInteractiveObjectType, kNoInterfaces};
// The 20 repeats the size of kContainerMembers and has to change with it when a row is added or
// removed. The record's address also serves as the class identity in ThisContainer and FromValue.
const NativeClassRecord kDisplayObjectContainerClassRecord = {
    &kDisplayObjectContainerType, BuildContainerClass, 0, 0, 20, 0, nullptr, nullptr, kContainerMembers, nullptr};

}  // namespace AS3
}  // namespace Ambrel
