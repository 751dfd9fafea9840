// ObjectClass - Object, Class and Catch: their records and builders, the
// Object class object and the functions of the Object prototype, which
// Object's three native instance methods share.
#include "as3/lib/toplevel/ObjectClass.h"

#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements the behaviour at the root of the class tree: what Object's functions answer for a
// receiver and how the three class records become class traits. A record names its type, its
// builder and its method tables; the builders pass it to BuildClass, and InitPrototype puts the
// function table on the prototype. A thunk checks its receiver and arguments, converts a name to
// text where it needs one, then looks in the traits' fixed slots, the dynamic table or both. On a
// failure it raises the exception on the VM and returns without setting result. The enumerable
// flag kept in each dynamic property is the state that setPropertyIsEnumerable and
// propertyIsEnumerable share.
constexpr UInt32 kPublic = 0;
constexpr UInt32 kAnyCount = kMethod_AnyCount;

// Fixed slots all carry the descriptor bit that marks them not enumerable.
constexpr UInt32 kSlotNotEnumerable = SlotEntry::kAlwaysSet;

// Undefined, or null of an object kind or of String.
bool IsAbsent(const Value& v) {
  if (v.IsUndefined()) return true;
  if (v.IsKind(ValueKind::String)) return IsNullStringValue(v);
  // The range test needs the kinds from Namespace to ThunkFunction to stay adjacent in the
  // enumeration and to hold an object pointer, since GetObject() is called for each of them.
  const UInt32 kind = UInt32(v.GetKind());
  return kind >= UInt32(ValueKind::Namespace) && kind <= UInt32(ValueKind::ThunkFunction) && !v.GetObject();
}

// The kinds of values that are no objects but have a class of their own.
bool IsPrimitiveReceiver(const Value& v) {
  // HasOwnPropertyThunk asks this to choose a lookup in the traits alone. A null Namespace does
  // not get that far, because IsAbsent has turned it away before.
  switch (v.GetKind()) {
    case ValueKind::Boolean:
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
    case ValueKind::String:
    case ValueKind::Namespace:
      return true;
    default:
      return false;
  }
}

// Object, Class, Function and ThunkFunction Values with an object.
ScriptObject* AsObjectReceiver(const Value& v) {
  // Namespace is left out, so setPropertyIsEnumerable refuses a Namespace receiver with the same
  // error as null.
  switch (v.GetKind()) {
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
      return static_cast<ScriptObject*>(v.GetObject());
    default:
      return nullptr;
  }
}

// The traits that describe v: an object's own, else those of its kind.
TypeTraits* TraitsOfValue(VirtualMachine* vm, const Value& v) {
  // The object's own traits come first, because the kind alone does not tell which class it
  // belongs to. The answer may be null, and callers test for that.
  if (ScriptObject* object = GetScriptObject(v)) return object->GetTraits();
  return vm->GetObjectTraits(v);
}

// Gives out a valid empty string before converting, so it is never left unset. On false the
// callers return at once and leave their result alone.
bool ArgumentText(VirtualMachine* vm, const Value& v, ScriptString* out) {
  *out = vm->GetEmptyString();
  return v.ToString(vm, out);
}

// Looks only in the object's own dynamic table, not in fixed slots or prototypes. Null when the
// object has no table, the name has no node or nothing matches. The name is compared by node and
// not by characters, so equal names must share one node.
DynamicProperty* FindOwnDynamic(ScriptObject* object, const ScriptString& name) {
  DynamicPropertyTable* table = object->GetDynamicTable();
  ScriptStringNode* node = name.GetNode();
  if (!table || !node) return nullptr;
  return table->GetWithHash(name.GetHash(), [node](const DynamicProperty& p) { return p.Name.GetNode() == node; });
}

// Numbers, and Strings that are array indices.
bool IsArrayIndexArgument(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
      return true;
    // Only the success of the parse counts and the index is dropped: "7" is accepted, while "abc"
    // is left to the lookup by name.
    case ValueKind::String: {
      UInt32 index;
      return v.GetStringNode() && ParseArrayIndex(v.GetStringNode(), &index);
    }
    default:
      return false;
  }
}

// Compares nodes, which works because InternConst answers the shared node of the text. A String
// value without a node matches nothing.
bool IsStringText(VirtualMachine* vm, const Value& v, const char* text) {
  return v.IsKind(ValueKind::String) && v.GetStringNode() && v.GetStringNode() == vm->InternConst(text).GetNode();
}

// Object functions (prototype and instance methods).

void HasOwnPropertyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv) {
  // The receiver is checked before the argument count, so a call on null without arguments raises
  // the TypeError and not the ArgumentError.
  if (IsAbsent(*thisValue)) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  ScriptString name;
  if (!ArgumentText(vm, argv[0], &name)) return;
  NamespaceObject* pub = vm->GetPublicNamespace();
  // A primitive has no dynamic properties of its own, so the public slots of its class traits
  // decide; without traits the answer is false.
  if (IsPrimitiveReceiver(*thisValue)) {
    TypeTraits* traits = vm->GetObjectTraits(*thisValue);
    SInt32 index;
    result->SetBool(traits && traits->FindSlotInNamespace(name, pub, &index, nullptr));
    return;
  }
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, *thisValue, Multiname(pub, name), PropertyLookupMode::OwnOnly);
  // The lookup itself can raise an exception; result must then stay as it is.
  if (vm->IsExceptionPending()) return;
  result->SetBool(ref.IsFound());
}

void PropertyIsEnumerableThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32 argc, Value* argv) {
  // The method records accept any number of arguments from 0, so the lower limit is enforced here.
  // Arguments after the first are ignored.
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  const Value& arg = argv[0];
  ScriptObject* object = GetScriptObject(*thisValue);
  // A receiver without a script object answers false instead of raising an error; only a Namespace
  // has two names that count, and they must come as Strings.
  if (!object) {
    result->SetBool(thisValue->IsKind(ValueKind::Namespace) &&
                    (IsStringText(vm, arg, "prefix") || IsStringText(vm, arg, "uri")));
    return;
  }
  // Every element of an array counts as enumerable, a hole included.
  if (object->IsOfTypeCode(kTypeCode_Array) && IsArrayIndexArgument(arg)) {
    result->SetBool(true);
    return;
  }
  ScriptString name;
  if (!ArgumentText(vm, arg, &name)) return;
  SInt32 index;
  // A fixed slot ends the search: the dynamic table is not asked about a name the traits already
  // have. As every slot carries the bit, the answer for one is false.
  if (const SlotEntry* slot = object->GetTraits()->FindSlotInNamespace(name, vm->GetPublicNamespace(), &index,
                                                                       nullptr)) {
    result->SetBool((slot->Descriptor & kSlotNotEnumerable) == 0);
    return;
  }
  // A name found nowhere on the object gives false, even if a prototype has it.
  const DynamicProperty* p = FindOwnDynamic(object, name);
  result->SetBool(p && !(p->Flags & DynamicProperty::kNotEnumerable));
}

void SetPropertyIsEnumerableThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*,
                                  UInt32 argc, Value* argv) {
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  ScriptObject* object = AsObjectReceiver(*thisValue);
  if (!object) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  ScriptString name;
  if (!ArgumentText(vm, argv[0], &name)) return;
  // The second argument is optional and defaults to true: ("x") makes x enumerable, ("x", false)
  // hides it. Both arguments are converted before the lookup, so nothing runs between finding p
  // and changing its flags.
  const bool enumerable = argc < 2 || argv[1].ToBoolean();
  DynamicProperty* p = FindOwnDynamic(object, name);
  // Fixed slots are not searched, so a name that exists only in the traits ends here too; their
  // enumerability cannot be changed.
  if (!p) {
    vm->ThrowReferenceError(kError_CannotCreateProperty);
    return;
  }
  if (enumerable)
    p->Flags &= UInt8(~DynamicProperty::kNotEnumerable);
  else
    p->Flags |= DynamicProperty::kNotEnumerable;
}

void IsPrototypeOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                        Value* argv) {
  if (IsAbsent(*thisValue)) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  // A primitive receiver has no script object and cannot be a prototype, so the answer is false
  // without an error.
  const ScriptObject* self = GetScriptObject(*thisValue);
  bool found = false;
  // The class chain of the value's traits; the prototypes' own chains are
  // not followed.
  if (self && !IsAbsent(argv[0])) {
    // Compares self by identity with the prototype of each class on the way up. With B extending
    // A, A.prototype.isPrototypeOf(new B()) fails at B's traits and succeeds at their parent, A's.
    // Traits without a class object are passed over.
    for (TypeTraits* t = TraitsOfValue(vm, argv[0]); t && !found; t = t->GetParent()) {
      ClassObject* cls = t->GetClassObject();
      found = cls && cls->GetPrototype() == self;
    }
  }
  result->SetBool(found);
}

bool IsFunctionValue(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Thunk:
    case ValueKind::MethodInd:
    case ValueKind::VTableInd:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return true;
    default:
      return false;
  }
}

// The class name of v; functions are named by the Function class.
ScriptString ClassNameOf(VirtualMachine* vm, const Value& v) {
  // A null function value, or a VM that has no Function class to offer, falls through to the name
  // in the traits.
  FunctionClass* functionClass = IsFunctionValue(v) && !IsAbsent(v) ? GetFunctionClass(vm) : nullptr;
  if (functionClass) return functionClass->GetFunctionTraits()->MakeFunctionName(v);
  const TypeTraits* traits = TraitsOfValue(vm, v);
  return traits ? traits->GetName() : vm->GetEmptyString();
}

// "[object Name]", Name being the class of this.
void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // No check for null or undefined here: ClassNameOf copes with missing traits by answering an
  // empty name.
  const ScriptString className = ClassNameOf(vm, *thisValue);
  const ScriptString text =
      ScriptString::Concat(vm->GetName(kName_ObjectOpen), className, vm->GetName(kName_ObjectClose));
  // An invalid string means the concatenation found no memory, not that the text is empty.
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(text);
}

void ValueOfThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32, Value*) {
  result->Assign(*thisValue);
  // The copy may have taken over a weak reference from this; the result has to hold the object
  // itself.
  result->MakeStrong();
}

}  // namespace

// Records

const NativeTypeRecord kClassType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic, "Class", "",
                                     nullptr, kNoInterfaces};
// Catch names Object as its parent right here, whereas the Class record above names none.
const NativeTypeRecord kCatchType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "Catch", "",
                                     &kObjectType, kNoInterfaces};

// These sit in the AS3 namespace, while the prototype's entries for the same thunks have no
// namespace. The length is repeated as the 3 in kObjectClassRecord; change both together.
const NativeMethodRecord kObjectInstanceMethods[3] = {
    {IsPrototypeOfThunk, &kBooleanType, "isPrototypeOf", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 1, 1)},
    {HasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", kAS3NamespaceUri,
     PackMethod(kPublic, kMember_Method, 1, 1)},
    {PropertyIsEnumerableThunk, &kBooleanType, "propertyIsEnumerable", kAS3NamespaceUri,
     PackMethod(kPublic, kMember_Method, 0, kAnyCount)},
};

// toString and toLocaleString share one thunk, so seven entries need only six functions.
// InitPrototype adds them by kObjectPrototypeMethodCount.
const NativeMethodRecord kObjectPrototypeMethods[kObjectPrototypeMethodCount] = {
    {HasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {PropertyIsEnumerableThunk, &kBooleanType, "propertyIsEnumerable", nullptr,
     PackMethod(kPublic, kMember_Method, 0, kAnyCount)},
    {SetPropertyIsEnumerableThunk, nullptr, "setPropertyIsEnumerable", nullptr,
     PackMethod(kPublic, kMember_Method, 1, 2)},
    {IsPrototypeOfThunk, &kBooleanType, "isPrototypeOf", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {ToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ToStringThunk, &kStringType, "toLocaleString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ValueOfThunk, &kObjectType, "valueOf", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

const NativeClassRecord kObjectClassRecord = {&kObjectType, BuildObjectClass, 0, 0, 3, 0, nullptr, nullptr,
                                              kObjectInstanceMethods, nullptr};
// The builder field is null, so BuildClassClass cannot be reached through this record and has to
// be called by name.
const NativeClassRecord kClassClassRecord = {&kClassType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kCatchClassRecord = {&kCatchType, BuildCatchClass, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                             nullptr};

// Class

bool ClassClassTraits::Coerce(const Value& v, Value* out) {
  out->Assign(v);
  out->MakeStrong();
  return true;
}

// Object

void ObjectClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  // An absent argument is dropped, not passed on: the base construction sees a count of 0.
  // Arguments after the first are never looked at.
  if (argc == 0 || IsAbsent(argv[0])) {
    ClassObject::Construct(out, 0, nullptr, hostFlag);
    return;
  }
  const Value& v = argv[0];
  if (v.IsKind(ValueKind::Thunk)) {
    // Without a Function class the native method is not wrapped and is answered unchanged like
    // other values.
    if (FunctionClass* functionClass = GetFunctionClass(GetVM())) {
      NativeFunctionObject* function = NativeFunctionObject::Create(functionClass, v.GetThunk());
      if (!function) {
        GetVM()->ThrowOutOfMemory();
        return;
      }
      // The reference from Create passes to out, so there is no Release here.
      AssignAdoptedObjectValue(out, ValueKind::ThunkFunction, function);
      return;
    }
  }
  out->Assign(v);
  out->MakeStrong();
}

void ObjectClass::InitPrototype(ScriptObject* prototype) {
  // The parent pointer can carry a mark in its lowest bit, which is cleared before use: 0x1001
  // becomes 0x1000, and a bare mark of 1 becomes null. The parent adds its members before this
  // class adds its own.
  ClassObject* parent =
      reinterpret_cast<ClassObject*>(reinterpret_cast<UPInt>(GetParentClass()) & ~UPInt(1));
  if (parent) parent->InitPrototype(prototype);
  AS3::AddPrototypeMethods(prototype, kObjectPrototypeMethods, kObjectPrototypeMethodCount);
  AddConstructorProperty(prototype);
}

// Builders

StaticTraits* BuildClassClass(VirtualMachine* vm) {
  StaticTraits* traits = BuildClass<ClassClassTraits, ValueClassInstanceTraits>(vm, &kClassClassRecord,
                                                                               kTypeCode_None);
  if (!traits) return nullptr;
  // A class object is an instance of Class, itself included.
  ClassObject* own = traits->GetInstanceTraits()->PeekClassObject();
  // The class object is now held by both the instance traits and the class traits. Peek adds no
  // reference and Adopt takes one over, so without this the two would share a single count.
  own->AddRef();
  traits->AdoptClassObject(own);
  return traits;
}

StaticTraits* BuildObjectClass(VirtualMachine* vm) {
  // Without a parent the class traits take the standard class members.
  return BuildClass<StaticTraits, PlainObjectTraits, ObjectClass>(vm, &kObjectClassRecord, kTypeCode_None);
}

// No class object type is given, unlike for Object, so BuildClass uses its default. The type code
// lets scope objects of handlers be told from plain objects.
StaticTraits* BuildCatchClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kCatchClassRecord, kTypeCode_Catch);
}

}  // namespace AS3
}  // namespace Ambrel
