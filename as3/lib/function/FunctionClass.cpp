// Function - the traits of function values and objects, the class object
// and the core builder.
#include "as3/lib/function/FunctionClass.h"

namespace Ambrel {
namespace AS3 {

namespace {

// AllocFunctionMemory in FunctionObject.cpp returns null when the instance size of the traits is
// below the sizeof of the object asked for, so these two must never fall below the object sizes.
constexpr UInt32 kFunctionObjectSize = RoundInstanceSize(sizeof(FunctionObject));
// Sized for ThunkFunctionObject, which extends NativeFunctionObject with an owner, so both can be
// allocated from the same native-function traits.
constexpr UInt32 kNativeFunctionSize = RoundInstanceSize(sizeof(ThunkFunctionObject));

// The members in their namespaces; false with an exception pending.
bool AddMembers(TypeTraits* traits, const NativeClassRecord* record, const NativeMethodRecord* members,
                UInt32 count) {
  // Stops at the first failure; members added before it stay in the traits.
  for (UInt32 i = 0; i < count; ++i)
    if (!traits->AddNativeMethod(record, &members[i])) return false;
  return true;
}

// The added count is the one AdoptClassObject takes over, so the caller's own count is untouched.
// Each of the four value traits goes through here with the same class object.
void SetClassObject(TypeTraits* traits, ClassObject* classObject) {
  classObject->AddRef();
  traits->AdoptClassObject(classObject);
}

// Passes the address of the field rather than the pointer in it. Null fields and objects that
// IsUncounted reports are skipped.
template <typename T>
void VisitCounted(CycleCollector* collector, GcChildVisitor visitor, T** field) {
  if (*field && !IsUncounted(*field)) visitor(collector, reinterpret_cast<GcObjectRoot**>(field));
}

// Clears bit 0 of the pointer: 0x1001 becomes 0x1000, and 0x1000 stays as it is.
template <typename T>
T* Untagged(T* p) {
  return reinterpret_cast<T*>(reinterpret_cast<UPInt>(p) & ~UPInt(1));
}

}  // namespace

// FunctionValueTraits

FunctionValueTraits::FunctionValueTraits(VirtualMachine* vm, const NativeClassRecord* record,
                                         const NativeMethodRecord* members, UInt32 memberCount, UInt32 instanceSize)
    : ObjectTraits(vm, record) {
  SetTypeCode(kTypeCode_Function);
  // Only the native-function traits pass a size, because objects are allocated from them; the
  // other three kinds describe plain values.
  if (instanceSize) SetInstanceSize(instanceSize);
  // A constructor can't return the failure, so BuildValueTraits looks for a pending exception
  // right after construction.
  AddMembers(this, record, members, memberCount);
}

// FunctionInstanceTraits

FunctionInstanceTraits::FunctionInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : ObjectTraits(vm, record) {
  SetTypeCode(kTypeCode_Function);
  SetInstanceSize(kFunctionObjectSize);
  NamespaceObject* pub = vm->GetPublicNamespace();
  pub->AddRef();
  // The slot has no storage of its own: the offset leads to mpPrototype inside the FunctionObject.
  // A negative result means the slot was not added; the members are then left out too, and
  // BuildFunctionClass checks for the pending exception.
  if (AddSlot(vm->InternConst("prototype"), pub, vm->GetObjectClassTraits(), kBinding_Object,
              FunctionObject::GetPrototypeOffset(), false) < 0)
    return;
  AddMembers(this, record, kFunctionObjectMembers, 3);
}

FunctionInstanceTraits::~FunctionInstanceTraits() {}

UInt32 FunctionInstanceTraits::GetInstanceSize() const {
  // kFunctionObjectSize is a floor: a smaller mInstanceSize is ignored and a larger one is used.
  return mInstanceSize > kFunctionObjectSize ? mInstanceSize : kFunctionObjectSize;
}

void FunctionInstanceTraits::MakeInstance(Value* out) {
  // These traits serve both as the type of the object and as the source of its memory. The Value
  // takes the creation count, and whatever out held before is not released.
  InitAdoptedObjectValue(out, ValueKind::Function, FunctionObject::Create(this, this));
}

// FunctionClassTraits

FunctionClassTraits::FunctionClassTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : StaticTraits(vm, record) {
  // GetFunctionClass tests this code before it casts the core class to FunctionClass.
  SetTypeCode(kTypeCode_Function);
}

FunctionClassTraits::~FunctionClassTraits() {
  // A field is still null here if BuildValueTraits stopped before reaching it.
  ReleaseField(&mpVTableIndexTraits);
  ReleaseField(&mpMethodIndexTraits);
  ReleaseField(&mpNativeFunctionTraits);
  ReleaseField(&mpThunkValueTraits);
}

void FunctionClassTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The value traits hold the class object, so references can run in a ring through these fields.
  // A counted field added to this class has to be visited here as well as released in the
  // destructor.
  StaticTraits::ForEachChild(collector, visitor);
  VisitCounted(collector, visitor, &mpThunkValueTraits);
  VisitCounted(collector, visitor, &mpNativeFunctionTraits);
  VisitCounted(collector, visitor, &mpMethodIndexTraits);
  VisitCounted(collector, visitor, &mpVTableIndexTraits);
}

// The listed kinds are accepted by kind alone. MethodInd is not among them and takes the default
// path.
bool FunctionClassTraits::Coerce(const Value& v, Value* out) {
  switch (v.GetKind()) {
    case ValueKind::Thunk:
    case ValueKind::VTableInd:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      out->Assign(v);
      return true;
    case ValueKind::Object: {
      // A null object, or one with another type code, leaves the switch and is handled by
      // CoerceDefault.
      ScriptObject* object = GetScriptObject(v);
      if (object && object->IsOfTypeCode(kTypeCode_Function)) {
        out->Assign(v);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return CoerceDefault(v, out);
}

bool FunctionClassTraits::BuildValueTraits(ClassObject* functionClass) {
  VirtualMachine* vm = GetVM();
  Heap* heap = vm->GetHeap();
  auto build = [&](FunctionValueTraits** field, const NativeClassRecord* record, const NativeMethodRecord* members,
                   UInt32 count, UInt32 size) {
    FunctionValueTraits* made = new (heap) FunctionValueTraits(vm, record, members, count, size);
    // The field takes the new traits before the checks, so traits whose constructor raised are
    // still owned and go with the class traits. Releasing the old content first keeps a repeated
    // build from leaking.
    ReleaseField(field);
    *field = made;
    if (!made || vm->IsExceptionPending()) return false;
    SetClassObject(made, functionClass);
    return true;
  };
  // The chain stops at the first failure and leaves the later fields null. The counts must match
  // the member tables: three for apply, call and length, one for the lone length getter.
  return build(&mpThunkValueTraits, &kFunctionValueClassRecord, kThunkValueMembers, 3, 0) &&
         build(&mpNativeFunctionTraits, &kNativeFunctionClassRecord, &kNativeFunctionLength, 1,
               kNativeFunctionSize) &&
         build(&mpMethodIndexTraits, &kFunctionValueClassRecord, kMethodIndexMembers, 3, 0) &&
         build(&mpVTableIndexTraits, &kFunctionValueClassRecord, kVTableIndexMembers, 3, 0);
}

ScriptString FunctionClassTraits::MakeFunctionName(const Value& v) const {
  TypeTraits* traits = GetVM()->GetObjectTraits(v);
  UInt64 number = 0;
  switch (v.GetKind()) {
    case ValueKind::MethodInd:
    case ValueKind::VTableInd:
    case ValueKind::VTableIndClosure:
      number = v.GetIndex();
      break;
    default:
      // Both pointers can be null, the field before BuildValueTraits has run; without the first
      // test, null traits would match a null field.
      if (traits && traits == mpThunkValueTraits) {
        // The address of the record serves as the number, so a record at 0x1000 gives
        // "Function-4096".
        number = UPInt(v.GetThunk());
      } else if (traits && traits == mpNativeFunctionTraits) {
        ScriptObject* object = GetScriptObject(v);
        FunctionObjectBase* function = object ? object->AsFunctionObject() : nullptr;
        // Objects of these traits are made as native function objects only.
        if (function) number = UPInt(static_cast<NativeFunctionObject*>(function)->GetRecord());
      }
      // Plain function objects have method index 0.
      break;
  }
  // Method index 12 gives "Function-12"; the null suffix adds nothing.
  return MakeFunctionNumberText(GetVM(), "Function-", number, nullptr);
}

// FunctionClass

void FunctionClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  // Calling Function makes a new function just as constructing it does, so the receiver plays no
  // part.
  Construct(out, argc, argv, false);
}

void FunctionClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  // Tested before the base class runs, so a refused call makes no object and leaves out as it was.
  if (argc != 0) {
    VirtualMachine* vm = GetVM();
    vm->ThrowEvalError(ErrorInfo(kError_FunctionBodyText, vm));
    return;
  }
  ClassObject::Construct(out, argc, argv, hostFlag);
}

void FunctionClass::InitPrototype(ScriptObject* prototype) {
  // Bit 0 of mpParentClass can be set, so it is cleared before the pointer is followed. A class
  // without a parent adds only its own members.
  if (ClassObject* parent = Untagged(mpParentClass)) parent->InitPrototype(prototype);
  VirtualMachine* vm = GetVM();
  for (const NativeMethodRecord& record : kFunctionPrototypeMethods) {
    Value method;
    // The Value just points to an entry of the static table, which outlives the prototype.
    method.InitThunk(&record);
    prototype->AddDynamicPropertyByString(vm->InternConst(record.Name), method, kDynamicFlag_NotEnumerable);
  }
  AddConstructorProperty(prototype);
}

ScriptObject* FunctionClass::MakePrototype() {
  InstanceTraits* traits = GetInstanceTraits();
  // The prototype of Function is itself callable; its body is the empty FunctionObject::Execute,
  // which returns undefined.
  return FunctionObject::Create(traits, traits);
}

bool FunctionClass::MakeMethodFunction(ClassObject* owner, const NativeMethodRecord* record, Value* out) {
  ThunkFunctionObject* function = ThunkFunctionObject::Create(this, owner, record);
  // Returns without raising and without touching out; the caller has to deal with the failure.
  if (!function) return false;
  AssignAdoptedObjectValue(out, ValueKind::ThunkFunction, function);
  return true;
}

// Builders

StaticTraits* BuildFunctionClass(VirtualMachine* vm) {
  Heap* heap = vm->GetHeap();
  FunctionClassTraits* classTraits = new (heap) FunctionClassTraits(vm, &kFunctionClassRecord);
  if (!classTraits) return nullptr;
  // The second traits are made only if the first constructor left no exception pending.
  FunctionInstanceTraits* instanceTraits =
      vm->IsExceptionPending() ? nullptr : new (heap) FunctionInstanceTraits(vm, &kFunctionClassRecord);
  if (!instanceTraits || vm->IsExceptionPending()) {
    if (instanceTraits) instanceTraits->Release();
    classTraits->Release();
    return nullptr;
  }
  classTraits->SetObjectTraits(instanceTraits);
  // The class traits now hold the instance traits, so the count from creation is dropped.
  instanceTraits->Release();

  void* memory = heap->Alloc(sizeof(FunctionClass));
  if (!memory) {
    classTraits->Release();
    return nullptr;
  }
  classTraits->SetInstanceSize(UInt32(sizeof(FunctionClass)));
  // The instance traits take over the class object's creation count.
  FunctionClass* functionClass = new (memory) FunctionClass(classTraits);
  // The class object needs no release of its own on failure: the instance traits own it, and they
  // go with the class traits.
  if (!classTraits->BuildValueTraits(functionClass)) {
    classTraits->Release();
    return nullptr;
  }
  // Has to follow BuildValueTraits, since the thunk value traits are null before it.
  vm->SetThunkClosureTraits(classTraits->GetThunkValueTraits());
  return classTraits;
}

InstanceTraits* MakeMethodClosureTraits(VirtualMachine* vm) {
  FunctionClass* functionClass = GetFunctionClass(vm);
  InstanceTraits* traits = functionClass ? functionClass->GetFunctionTraits()->GetVTableIndexTraits() : nullptr;
  // The getter lends its pointer, so the count handed to the caller is added here. Null is
  // returned when the VM has no Function class yet.
  if (traits) traits->AddRef();
  return traits;
}

FunctionClass* GetFunctionClass(VirtualMachine* vm) {
  StaticTraits* traits = vm ? vm->GetCoreClassTraits(kCore_Function) : nullptr;
  // The core Function class of this library's VMs is the one
  // BuildFunctionClass makes.
  if (!traits || traits->GetTypeCode() != kTypeCode_Function) return nullptr;
  return static_cast<FunctionClass*>(vm->GetCoreClass(kCore_Function));
}

}  // namespace AS3
}  // namespace Ambrel
