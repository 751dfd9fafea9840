// TestVm - a VM over a small test class library.
#include "tests/as3/vm/TestVm.h"

#include "tests/support/StderrLog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "as3/vm/Conversions.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// Builds a VM whose core classes, error classes and two sample classes come from static tables, so
// tests need no full class library. kTestLibrary hands the VM a build function for each core
// class, while a null-ended master list names the classes outside the core set. The build
// functions go through BuildClass, which makes the class-side traits, the instance traits and the
// class object and links them. Field records and C++ accessors use the same byte offsets, so both
// reach one storage. The TestVm constructor passes the master list through a file-level pointer
// that is set just while the VM is made. The last methods turn VM strings and pending exceptions
// into plain C++ values.
ThunkCounts TestVm::Counts;

namespace {

// Native storage behind the C++ objects.
constexpr UInt32 kObjectSize = RoundInstanceSize(sizeof(ScriptInstance));
constexpr UInt32 kClassSize = RoundInstanceSize(sizeof(ClassObject));
// The message Value sits right behind the ScriptInstance and the 4-byte id right behind the Value.
// kErrorFields and the TestErrorObject accessors both use these offsets, so a change here moves
// the script view and the C++ view together.
constexpr UInt32 kErrorMessageOffset = kObjectSize;
constexpr UInt32 kErrorIdOffset = kObjectSize + UInt32(sizeof(Value));
constexpr UInt32 kErrorSize = RoundInstanceSize(kErrorIdOffset + 4);
// Two doubles of 8 bytes: x at +0 and y at +8 behind the base object, which makes 16 bytes in all.
constexpr UInt32 kPointXOffset = kObjectSize;
constexpr UInt32 kPointYOffset = kObjectSize + 8;
constexpr UInt32 kPointSize = kObjectSize + 16;
// Two 4-byte ints, id at +0 and value at +4. They have no C++ class of their own and are reached
// through GetSlotAddress.
constexpr UInt32 kSealedIdOffset = kObjectSize;
constexpr UInt32 kSealedValueOffset = kObjectSize + 4;
constexpr UInt32 kSealedSize = kObjectSize + 16;
// The static DIMENSIONS lives in the class object, behind the ClassObject part. That is why
// Point's class is built with kPointClassSize and not kClassSize.
constexpr UInt32 kPointStaticOffset = kClassSize;
constexpr UInt32 kPointClassSize = kClassSize + 16;

// Tells TestTraits::MakeInstance which C++ class to construct. The instance size given to
// BuildClass must be large enough for that class and its native fields.
enum InstanceKind { kPlainInstance, kErrorInstance, kPointInstance, kQNameInstance, kSealedInstance };

// Core type records.
constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
// Class and global have no parent record; the other types in this list derive from kObjectType.
// BuildClass recognises Class, Vector and Point by the address of their type record, so a copy of
// a record with the same name would not get the special treatment.
const NativeTypeRecord kClassType = {kAlways, "Class", "", nullptr, kNoInterfaces};
const NativeTypeRecord kNamespaceType = {kAlways | kFinal, "Namespace", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kFunctionType = {kAlways | kDynamic, "Function", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kBooleanType = {kAlways | kFinal, "Boolean", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kNumberType = {kAlways | kFinal, "Number", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kIntType = {kAlways | kFinal, "int", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kUIntType = {kAlways | kFinal, "uint", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kStringType = {kAlways | kFinal, "String", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kArrayType = {kAlways | kDynamic, "Array", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kQNameType = {kAlways | kFinal, "QName", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kCatchType = {kAlways | kFinal, "Catch", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorType = {kAlways | kDynamic, "Vector", "__AS3__.vec", &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorIntType = {kAlways | kDynamic, "Vector$int", "__AS3__.vec", &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorUIntType = {kAlways | kDynamic, "Vector$uint", "__AS3__.vec", &kObjectType,
                                          kNoInterfaces};
// ApplyType reaches this class through its table of typed vectors, by core class and not by a
// composed name, so the ending "double" needs no match with the element's name "Number".
const NativeTypeRecord kVectorNumberType = {kAlways | kDynamic, "Vector$double", "__AS3__.vec", &kObjectType,
                                            kNoInterfaces};
const NativeTypeRecord kVectorStringType = {kAlways | kDynamic, "Vector$String", "__AS3__.vec", &kObjectType,
                                            kNoInterfaces};
const NativeTypeRecord kAppDomainType = {kAlways | kFinal, "ApplicationDomain", "flash.system", &kObjectType,
                                         kNoInterfaces};
const NativeTypeRecord kDomainType = {kAlways | kFinal, "Domain", "flash.system", &kObjectType, kNoInterfaces};
const NativeTypeRecord kGlobalType = {kAlways | kDynamic, "global", "", nullptr, kNoInterfaces};
const NativeTypeRecord kSealedType = {kAlways | kFinal, "Sealed", "test", &kObjectType, kNoInterfaces};

constexpr UInt32 kPublic = 0;

// Object's three standard methods.
bool FindOwn(VirtualMachine* vm, Value* thisValue, const Value& name, PropertyRef* ref) {
  Multiname mn;
  // The name may be any script value, and its conversion can fail. False from this function means
  // failure, not a missing property; callers ask ref.IsFound() for that.
  if (!Multiname::FromValue(&mn, vm, name)) return false;
  vm->FindPropertyOnValue(ref, *thisValue, mn, PropertyLookupMode::OwnOnly);
  // The lookup has no result to test, so a failure in it shows only as an exception pending on the
  // VM.
  return !vm->IsExceptionPending();
}

void HasOwnPropertyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32, Value* argv) {
  PropertyRef ref;
  // On failure the result stays as it was and the caller finds the exception on the VM.
  if (!FindOwn(vm, thisValue, argv[0], &ref)) return;
  result->SetBool(ref.IsFound());
}

void PropertyIsEnumerableThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32, Value* argv) {
  // Only the object's dynamic table is searched. A declared field such as Point's x, a missing
  // name, and a receiver that is no object all give false.
  ScriptObject* object = GetScriptObject(*thisValue);
  ScriptString name;
  if (!argv[0].ToString(vm, &name)) return;
  bool enumerable = false;
  if (object && object->GetDynamicTable()) {
    // The key carries just the name; its flags of 0 and its default value are fillers for the
    // lookup.
    DynamicProperty key{0, name, CountedValue()};
    if (const DynamicProperty* p = object->GetDynamicTable()->Get(key))
      enumerable = (p->Flags & DynamicProperty::kNotEnumerable) == 0;
  }
  result->SetBool(enumerable);
}

void IsPrototypeOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value* argv) {
  // The receiver is compared with the prototype of each class from the argument's own class
  // upwards. For a Point instance that is Point's prototype, then Object's. If either side is no
  // object, the answer is false.
  ScriptObject* self = GetScriptObject(*thisValue);
  ScriptObject* other = GetScriptObject(argv[0]);
  bool found = false;
  if (self && other) {
    for (TypeTraits* t = other->GetTraits(); t && !found; t = t->GetParent()) {
      ClassObject* c = t->GetClassObject();
      // Traits without a class object are passed over and the walk goes on to their parent.
      found = c && c->GetPrototype() == self;
    }
  }
  (void)vm;
  result->SetBool(found);
}

// kObjectClass itself lists no methods. This table reaches the VM as a separate entry of
// kTestLibrary.
const NativeMethodRecord kObjectMethods[3] = {
    {IsPrototypeOfThunk, &kBooleanType, "isPrototypeOf", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 1, 1)},
    {HasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", kAS3NamespaceUri,
     PackMethod(kPublic, kMember_Method, 1, 1)},
    {PropertyIsEnumerableThunk, &kBooleanType, "propertyIsEnumerable", kAS3NamespaceUri,
     PackMethod(kPublic, kMember_Method, 1, 1)},
};

// Error classes.
void GetStackTraceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  (void)thisValue;
  // No trace is collected, so script gets an empty string and not null.
  result->AssignString(vm->GetEmptyString());
}

// "Name: message".
void ErrorToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  ScriptObject* o = GetScriptObject(*thisValue);
  if (!o) return;
  // The name comes from the object's own class, so the subclasses share this thunk: a RangeError
  // with the message "low" gives "RangeError: low".
  ScriptString text = ScriptString::ConcatCString(o->GetClassName(), ": ");
  ScriptString message = vm->GetEmptyString();
  // The message can hold any value and its conversion can fail; then the result is left alone.
  if (!static_cast<TestErrorObject*>(o)->Message().ToString(vm, &message)) return;
  result->AssignString(ScriptString::Concat(text, message));
}

const NativeMethodRecord kErrorMethods[2] = {
    {GetStackTraceThunk, &kStringType, "getStackTrace", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ErrorToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};
// errorID passes true as the last argument, as the read-only id of Sealed does, while message can
// be written by script.
const NativeFieldRecord kErrorFields[2] = {
    {"message", nullptr, PackField(kErrorMessageOffset, kPublic, kField_Value, false)},
    {"errorID", nullptr, PackField(kErrorIdOffset, kPublic, kField_Int, true)},
};

// test.Point.
TestPointObject* PointOf(VirtualMachine* vm, const Value& v) {
  ScriptObject* o = GetScriptObject(v);
  if (!o) {
    // A receiver that is no object raises TypeError 1009 and an object of another class raises
    // 1034. In both cases the null return means that an exception is pending, so callers just
    // leave.
    vm->ThrowTypeError(1009);
    return nullptr;
  }
  // The walk over the parents lets instances of classes derived from Point pass. Class-side traits
  // are skipped, so the class object Point is not taken for an instance of Point.
  for (TypeTraits* t = o->GetTraits(); t; t = t->GetParent())
    if (!t->IsClassSide() && std::strcmp(t->GetName().ToCStr(), "Point") == 0)
      return static_cast<TestPointObject*>(o);
  vm->ThrowTypeError(1034);
  return nullptr;
}

void PointLengthThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  // Counted before the receiver is checked, so calls that end in an exception are counted too.
  ++TestVm::Counts.Length;
  TestPointObject* p = PointOf(vm, *thisValue);
  if (!p) return;
  // For x = 3 and y = 4 this is the root of 9 + 16, which is 5.
  result->SetNumber(std::sqrt(p->X() * p->X() + p->Y() * p->Y()));
}

void PointOffsetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32,
                      Value* argv) {
  ++TestVm::Counts.Offset;
  TestPointObject* p = PointOf(vm, *thisValue);
  double dx, dy;
  // Both arguments are converted before either coordinate changes. If the second conversion fails,
  // the point keeps its old x as well as its old y.
  if (!p || !argv[0].ToNumber(&dx) || !argv[1].ToNumber(&dy)) return;
  p->X() += dx;
  p->Y() += dy;
}

// length is packed as a getter, so script reads it like a field, while offset is called with two
// arguments and has no return type.
const NativeMethodRecord kPointMethods[2] = {
    {PointLengthThunk, &kNumberType, "length", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {PointOffsetThunk, nullptr, "offset", nullptr, PackMethod(kPublic, kMember_Method, 2, 2)},
};
const NativeFieldRecord kPointFields[2] = {
    {"x", nullptr, PackField(kPointXOffset, kPublic, kField_Number, false)},
    {"y", nullptr, PackField(kPointYOffset, kPublic, kField_Number, false)},
};
// The record only describes the slot. BuildClass writes its value, 2, when it makes the class
// object.
const NativeFieldRecord kPointStatics[1] = {
    {"DIMENSIONS", nullptr, PackField(kPointStaticOffset, kPublic, kField_Int, true)},
};

// test.Sealed: a read-only id and a value accessor.
void SealedGetThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32, Value*) {
  ScriptObject* o = GetScriptObject(*thisValue);
  if (o) result->SetInt(*reinterpret_cast<SInt32*>(o->GetSlotAddress(kSealedValueOffset)));
}
void SealedSetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32,
                    Value* argv) {
  ScriptObject* o = GetScriptObject(*thisValue);
  SInt32 v;
  // When the conversion fails the old value stays.
  if (o && argv[0].ToInt32(&v)) *reinterpret_cast<SInt32*>(o->GetSlotAddress(kSealedValueOffset)) = v;
  (void)vm;
}
// The getter and the setter share the name "value" and count as two methods in kSealedClass.
const NativeMethodRecord kSealedMethods[2] = {
    {SealedGetThunk, &kIntType, "value", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {SealedSetThunk, nullptr, "value", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
};
const NativeFieldRecord kSealedFields[1] = {
    {"id", nullptr, PackField(kSealedIdOffset, kPublic, kField_Int, true)},
};

// Instance traits that make the test library's objects.
class TestTraits : public ObjectTraits {
 public:
  TestTraits(VirtualMachine* vm, const NativeClassRecord* record, InstanceKind kind, UInt32 size)
      : ObjectTraits(vm, record), mKind(kind) {
    // The size must cover the native fields too, because MakeInstance constructs the object in
    // memory of this traits' instance size.
    LayOutSlots(size);
  }
  void MakeInstance(Value* out) override {
    // Set first, so that a failed allocation leaves null in out and not an old value.
    out->InitNull();
    void* mem = AllocInstanceMemory();
    if (!mem) return;
    ScriptObject* o = nullptr;
    switch (mKind) {
      case kErrorInstance:
        o = new (mem) TestErrorObject(this);
        break;
      case kPointInstance:
        o = new (mem) TestPointObject(this);
        break;
      case kQNameInstance:
        o = new (mem) QNameObject(this);
        break;
      case kSealedInstance:
        // A plain ScriptInstance does not know these two ints, and the memory behind it has to be
        // filled here: id starts as 7 and value as 0.
        o = new (mem) ScriptInstance(this);
        *reinterpret_cast<SInt32*>(o->GetSlotAddress(kSealedIdOffset)) = 7;
        *reinterpret_cast<SInt32*>(o->GetSlotAddress(kSealedValueOffset)) = 0;
        break;
      default:
        o = new (mem) ScriptInstance(this);
        break;
    }
    out->AdoptObject(o);
  }

 private:
  InstanceKind mKind;
};

// Traits of the global object. The instance size covers a whole GlobalObject because
// MakeGlobalObject allocates GetInstanceSize() bytes and constructs one there.
class GlobalTraits : public ObjectTraits {
 public:
  GlobalTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(RoundInstanceSize(sizeof(GlobalObject)));
  }
  bool IsGlobal() const override { return true; }
};

// The primitive classes' coercions.
class CoercingTraits : public StaticTraits {
 public:
  CoercingTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  // The type code selects the conversion; BuildClass sets it after construction. If a conversion
  // fails, the result is false and out keeps its former value.
  bool Coerce(const Value& v, Value* out) override {
    switch (GetTypeCode()) {
      case kTypeCode_Boolean:
        out->SetBool(v.ToBoolean());
        return true;
      case kTypeCode_Int: {
        SInt32 i;
        if (!v.ToInt32(&i)) return false;
        out->SetInt(i);
        return true;
      }
      case kTypeCode_UInt: {
        UInt32 u;
        if (!v.ToUInt32(&u)) return false;
        out->SetUInt(u);
        return true;
      }
      case kTypeCode_Number: {
        double d;
        if (!v.ToNumber(&d)) return false;
        out->SetNumber(d);
        return true;
      }
      case kTypeCode_String: {
        // Undefined and null both become a null String. Without this test, which must come before
        // ToString, they would turn into the texts "undefined" and "null".
        if (v.IsUndefined() || v.IsNull()) {
          out->SetNull();
          return true;
        }
        ScriptString s = GetVM()->GetEmptyString();
        if (!v.ToString(GetVM(), &s)) return false;
        out->AssignString(s);
        return true;
      }
      default:
        // Type codes without a case here follow the base class's rule.
        return CoerceDefault(v, out);
    }
  }
};

// Class's traits stand for the any type: every value is accepted as is.
class AnyTypeTraits : public StaticTraits {
 public:
  explicit AnyTypeTraits(VirtualMachine* vm) : StaticTraits(vm) {}
  bool Coerce(const Value& v, Value* out) override {
    out->Assign(v);
    out->MakeStrong();
    return true;
  }
};

// Vector: type application keeps the classes it makes.
class VectorClass : public ClassObject {
 public:
  explicit VectorClass(StaticTraits* traits) : ClassObject(traits), mApplied() {}
  ~VectorClass() override { mApplied.Clear(); }
  // The applied classes are owned through counted references, so they are reported to the
  // collector along with the base class's children. A cycle through an unreported reference could
  // not be found.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    ClassObject::ForEachChild(collector, visitor);
    for (UPInt i = 0; i < mApplied.GetSize(); ++i) mApplied[i].ForEachChild(collector, visitor);
  }
  ClassObject* ApplyType(UInt32 argc, Value* argv) override;

 private:
  // Holds the class-side traits of each vector class made by ApplyType, which keeps them alive as
  // long as the Vector class itself.
  VmArray<GcRef<StaticTraits>> mApplied;
};

StaticTraits* BuildClass(VirtualMachine* vm, const NativeClassRecord* record, SInt32 typeCode,
                         InstanceKind kind, UInt32 instanceSize, UInt32 classSize, bool plainStatic = false);

// Tries three sources in turn: the typed vectors of the core set, a class made earlier and
// registered in the current domain, and last a new generated class.
ClassObject* VectorClass::ApplyType(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // Exactly one argument is accepted and it must be a class; anything else raises TypeError 1128.
  if (argc != 1 || argv[0].GetKind() != ValueKind::Class) {
    vm->ThrowTypeError(1128);
    return this;
  }
  ClassObject* element = static_cast<ClassObject*>(argv[0].GetObject());
  InstanceTraits* inst = element ? element->GetInstanceTraits() : nullptr;
  if (!inst) return nullptr;
  // Pairs of element class and ready-made vector class. The match is by identity of the instance
  // traits, so Vector applied to int gives the core VectorInt class and nothing is generated.
  const CoreClass typed[4][2] = {{kCore_Int, kCore_VectorInt},
                                 {kCore_UInt, kCore_VectorUInt},
                                 {kCore_Number, kCore_VectorNumber},
                                 {kCore_String, kCore_VectorString}};
  for (const auto& t : typed)
    if (vm->GetCoreInstanceTraits(t[0]) == inst) return vm->GetCoreClass(t[1]);
  ScriptString name = ScriptString::Concat(vm->Intern("Vector$"), inst->GetQualifiedName(false));
  NamespaceObject* ns = vm->GetVectorNamespace();
  ClassDomain* domain = vm->GetCurrentClassDomain();
  // Applying Vector twice to the same element in one domain must give the same class object, or
  // the two types would not be equal. The AddClass call below makes the second lookup succeed.
  if (TypeTraits* found = domain->FindClassByNameOrNull(name, ns))
    return static_cast<StaticTraits*>(found)->GetInstanceTraits()->GetClassObject();
  Heap* heap = vm->GetHeap();
  StaticTraits* st = new (heap) StaticTraits(vm);
  // This extra reference is for the generated traits made next, which keep the namespace.
  ns->AddRef();
  GeneratedObjectTraits* it =
      new (heap) GeneratedObjectTraits(vm, name, ns, vm->GetCoreInstanceTraits(kCore_Object), true, true);
  it->SetTypeCode(kTypeCode_Vector);
  st->SetTypeCode(kTypeCode_Vector);
  st->SetInstanceSize(kClassSize);
  st->SetObjectTraits(it);
  // st holds the instance traits from here on, so the creation reference can go. The pointer stays
  // valid for the return below because st lives on in mApplied.
  it->Release();
  void* mem = heap->Alloc(kClassSize);
  // The constructor ties the class object to its traits, which is why the local is not used again
  // and the return statement fetches the object from the instance traits.
  ClassObject* applied = new (mem) ClassObject(st);
  (void)applied;
  mApplied.PushBack(GcRef<StaticTraits>::Adopt(st));
  domain->AddClass(name, ns, st);
  return it->GetClassObject();
}

// Makes the two traits, links them, then constructs the class object in memory of classSize bytes.
// The caller gets the class-side traits, through which the rest can be reached, or null after a
// failure with the partial work released.
StaticTraits* BuildClass(VirtualMachine* vm, const NativeClassRecord* record, SInt32 typeCode, InstanceKind kind,
                         UInt32 instanceSize, UInt32 classSize, bool plainStatic) {
  Heap* heap = vm->GetHeap();
  StaticTraits* st;
  // Class takes the traits that accept any value, and other plain classes get class-side traits
  // without the record. Otherwise the type code decides: int falls in the range from Boolean to
  // String and gets CoercingTraits, while Error, with kTypeCode_None, gets ordinary StaticTraits.
  if (plainStatic && record->pType == &kClassType)
    st = new (heap) AnyTypeTraits(vm);
  else if (plainStatic)
    st = new (heap) StaticTraits(vm);
  else if (typeCode >= kTypeCode_Boolean && typeCode <= kTypeCode_String)
    st = new (heap) CoercingTraits(vm, record);
  else
    st = new (heap) StaticTraits(vm, record);
  if (!st) return nullptr;
  TestTraits* it = new (heap) TestTraits(vm, record, kind, instanceSize);
  // Constructing the traits can leave an exception on the VM even though the object exists, so
  // both are tested, and whatever was made is released.
  if (!it || vm->IsExceptionPending()) {
    if (it) it->Release();
    st->Release();
    return nullptr;
  }
  const bool vector = record->pType == &kVectorType;
  // VectorClass adds its list of applied classes to ClassObject, so kClassSize may be too small
  // for it. Only the generic Vector needs this; the typed vectors use a plain ClassObject.
  if (vector && classSize < RoundInstanceSize(sizeof(VectorClass))) classSize = RoundInstanceSize(sizeof(VectorClass));
  st->SetTypeCode(typeCode);
  it->SetTypeCode(typeCode);
  // The instance of the class-side traits is the class object, so their instance size is the class
  // size, whereas instanceSize went to the TestTraits constructor.
  st->SetInstanceSize(classSize);
  st->SetObjectTraits(it);
  // st keeps its own reference, so a later st->Release() on failure also lets go of the instance
  // traits.
  it->Release();
  void* mem = heap->Alloc(classSize);
  if (!mem) {
    st->Release();
    return nullptr;
  }
  ClassObject* cls = vector ? new (mem) VectorClass(st) : new (mem) ClassObject(st);
  // Gives DIMENSIONS its value. The slot exists only because BuildPoint asks for kPointClassSize;
  // with kClassSize this write would land behind the object.
  if (record->pType == &kPointType) *reinterpret_cast<SInt32*>(cls->GetSlotAddress(kPointStaticOffset)) = 2;
  return st;
}

// A record with no build function, members or tables. Core classes are built through the function
// list in kTestLibrary, so the second entry can stay null.
#define CORE_RECORD(name, type) \
  const NativeClassRecord name = {&type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}

CORE_RECORD(kClassClass, kClassType);
CORE_RECORD(kNamespaceClass, kNamespaceType);
CORE_RECORD(kFunctionClass, kFunctionType);
CORE_RECORD(kBooleanClass, kBooleanType);
CORE_RECORD(kNumberClass, kNumberType);
CORE_RECORD(kIntClass, kIntType);
CORE_RECORD(kUIntClass, kUIntType);
CORE_RECORD(kStringClass, kStringType);
CORE_RECORD(kArrayClass, kArrayType);
CORE_RECORD(kQNameClass, kQNameType);
CORE_RECORD(kCatchClass, kCatchType);
CORE_RECORD(kVectorClass, kVectorType);
CORE_RECORD(kVectorIntClass, kVectorIntType);
CORE_RECORD(kVectorUIntClass, kVectorUIntType);
CORE_RECORD(kVectorNumberClass, kVectorNumberType);
CORE_RECORD(kVectorStringClass, kVectorStringType);
CORE_RECORD(kAppDomainClass, kAppDomainType);
CORE_RECORD(kDomainClass, kDomainType);
CORE_RECORD(kGlobalClass, kGlobalType);
const NativeClassRecord kObjectClass = {&kObjectType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// Class needs an extra step after BuildClass because its own class object must also be the one its
// class-side traits refer to.
StaticTraits* BuildClassClass(VirtualMachine* vm) {
  StaticTraits* st = BuildClass(vm, &kClassClass, kTypeCode_None, kPlainInstance, kObjectSize, kClassSize, true);
  if (!st) return nullptr;
  // A class object is an instance of Class, itself included.
  ClassObject* own = st->GetInstanceTraits()->GetClassObject();
  // Adopting takes over a reference without adding one, so it is added here first. Without it the
  // count would be one short once the traits drop theirs.
  own->AddRef();
  st->AdoptClassObject(own);
  return st;
}

// Defines a builder for classes whose instances are plain ScriptInstance objects and whose class
// objects have no native statics. Classes that need more room have hand-written builders.
#define CORE_FACTORY(fn, record, code, kind, plain)                                 \
  StaticTraits* fn(VirtualMachine* vm) {                                          \
    return BuildClass(vm, &record, code, kind, kObjectSize, kClassSize, plain); \
  }

// Object and Namespace pass true and get class-side traits made without their record; the classes
// below them pass false.
CORE_FACTORY(BuildObject, kObjectClass, kTypeCode_None, kPlainInstance, true)
CORE_FACTORY(BuildNamespace, kNamespaceClass, kTypeCode_Namespace, kPlainInstance, true)
CORE_FACTORY(BuildBoolean, kBooleanClass, kTypeCode_Boolean, kPlainInstance, false)
CORE_FACTORY(BuildNumber, kNumberClass, kTypeCode_Number, kPlainInstance, false)
CORE_FACTORY(BuildInt, kIntClass, kTypeCode_Int, kPlainInstance, false)
CORE_FACTORY(BuildUInt, kUIntClass, kTypeCode_UInt, kPlainInstance, false)
CORE_FACTORY(BuildString, kStringClass, kTypeCode_String, kPlainInstance, false)
CORE_FACTORY(BuildArray, kArrayClass, kTypeCode_Array, kPlainInstance, false)
// A QName instance is a QNameObject, larger than a plain instance.
StaticTraits* BuildQName(VirtualMachine* vm) {
  return BuildClass(vm, &kQNameClass, kTypeCode_QName, kQNameInstance, RoundInstanceSize(sizeof(QNameObject)), kClassSize);
}
CORE_FACTORY(BuildCatch, kCatchClass, kTypeCode_Catch, kPlainInstance, false)
CORE_FACTORY(BuildVector, kVectorClass, kTypeCode_Vector, kPlainInstance, false)
CORE_FACTORY(BuildVectorInt, kVectorIntClass, kTypeCode_Vector, kPlainInstance, false)
CORE_FACTORY(BuildVectorUInt, kVectorUIntClass, kTypeCode_Vector, kPlainInstance, false)
CORE_FACTORY(BuildVectorNumber, kVectorNumberClass, kTypeCode_Vector, kPlainInstance, false)
CORE_FACTORY(BuildVectorString, kVectorStringClass, kTypeCode_Vector, kPlainInstance, false)
CORE_FACTORY(BuildAppDomain, kAppDomainClass, kTypeCode_None, kPlainInstance, false)
CORE_FACTORY(BuildDomain, kDomainClass, kTypeCode_None, kPlainInstance, false)

StaticTraits* BuildFunction(VirtualMachine* vm) {
  StaticTraits* st = BuildClass(vm, &kFunctionClass, kTypeCode_Function, kPlainInstance, kObjectSize, kClassSize);
  if (!st) return nullptr;
  // Closures over native thunks have instance traits of their own, made together with Function and
  // handed to the VM, which keeps them after the Release below. If this allocation fails, the
  // Function class is still returned.
  ObjectTraits* thunks = new (vm->GetHeap()) ObjectTraits(vm, &kFunctionClass);
  if (thunks) {
    thunks->SetTypeCode(kTypeCode_Function);
    vm->SetThunkClosureTraits(thunks);
    thunks->Release();
  }
  return st;
}

// Gives method closures traits separate from those for thunks, though both use the Function record
// and type code. The caller receives the creation reference, or null if the allocation failed.
InstanceTraits* MakeMethodClosureTraits(VirtualMachine* vm) {
  ObjectTraits* t = new (vm->GetHeap()) ObjectTraits(vm, &kFunctionClass);
  if (t) t->SetTypeCode(kTypeCode_Function);
  return t;
}

TypeTraits* MakeGlobalTraits(VirtualMachine* vm) { return new (vm->GetHeap()) GlobalTraits(vm, &kGlobalClass); }

// Carries the master list to MakeGlobalObject, whose parameters have no place for it. It is
// non-null only while a TestVm constructor creates its VM, so VMs must be constructed one at a
// time.
const NativeClassRecord* const* gMasterForNextVm = nullptr;

GlobalObject* MakeGlobalObject(VirtualMachine* vm, TypeTraits* traits) {
  void* mem = vm->GetHeap()->Alloc(traits->GetInstanceSize());
  // The GlobalObject is given the list's address, so the array must outlive this call; TestVm
  // keeps it in mMaster. A failed allocation gives null.
  return mem ? new (mem) GlobalObject(traits, gMasterForNextVm) : nullptr;
}

#define ERROR_FACTORY(fn, record)                                                                  \
  StaticTraits* fn(VirtualMachine* vm) {                                                           \
    return BuildClass(vm, &record, kTypeCode_None, kErrorInstance, kErrorSize, kClassSize); \
  }
// The record points to the build function and the build function uses the record, so the function
// is declared first and defined last. The counts 2, 2 must match the lengths of kErrorMethods and
// kErrorFields.
#define ERROR_RECORD(name, type, fn)                                                              \
  StaticTraits* fn(VirtualMachine* vm);                                                           \
  const NativeClassRecord name = {&type, fn, 0, 0, 2, 2, nullptr, nullptr, kErrorMethods, kErrorFields}; \
  ERROR_FACTORY(fn, name)

// These classes share methods, fields and the TestErrorObject layout; only the type record
// differs, and with it the class name.
ERROR_RECORD(kErrorClass, kErrorType, BuildError)
ERROR_RECORD(kArgumentErrorClass, kArgumentErrorType, BuildArgumentError)
ERROR_RECORD(kEvalErrorClass, kEvalErrorType, BuildEvalError)
ERROR_RECORD(kRangeErrorClass, kRangeErrorType, BuildRangeError)
ERROR_RECORD(kReferenceErrorClass, kReferenceErrorType, BuildReferenceError)
ERROR_RECORD(kTypeErrorClass, kTypeErrorType, BuildTypeError)
ERROR_RECORD(kURIErrorClass, kURIErrorType, BuildURIError)
ERROR_RECORD(kVerifyErrorClass, kVerifyErrorType, BuildVerifyError)
ERROR_RECORD(kMemoryErrorClass, kMemoryErrorType, BuildMemoryError)

StaticTraits* BuildPoint(VirtualMachine* vm) {
  return BuildClass(vm, &kPointClass, kTypeCode_None, kPointInstance, kPointSize, kPointClassSize);
}
StaticTraits* BuildSealed(VirtualMachine* vm) {
  return BuildClass(vm, &kSealedClass, kTypeCode_None, kSealedInstance, kSealedSize, kClassSize);
}

// The entries are matched by position alone. A builder put in the wrong place would still compile
// but give the VM the wrong class for that core slot.
const CoreLibrary kTestLibrary = {
    {BuildClassClass, BuildObject, BuildNamespace, BuildFunction, BuildBoolean, BuildNumber, BuildInt, BuildUInt,
     BuildString, BuildArray, BuildQName, BuildCatch, BuildVector, BuildVectorInt, BuildVectorUInt,
     BuildVectorNumber, BuildVectorString, BuildAppDomain, BuildDomain},
    MakeMethodClosureTraits,
    MakeGlobalTraits,
    MakeGlobalObject,
    nullptr,
    kObjectMethods,
    &kObjectClass,
    nullptr,
    nullptr,
};

// The null at the end stops the copy loop in the TestVm constructor. A new test class must be
// listed before it.
const NativeClassRecord* const kTestMaster[] = {
    &kErrorClass,       &kArgumentErrorClass, &kEvalErrorClass,  &kRangeErrorClass,
    &kReferenceErrorClass, &kTypeErrorClass,  &kURIErrorClass,   &kVerifyErrorClass,
    &kMemoryErrorClass, &kPointClass,         &kSealedClass,     nullptr,
};

}  // namespace

// Point is neither final nor dynamic, unlike Sealed, which is final, so classes can derive from
// it. This is why PointOf also searches the parents.
const NativeTypeRecord kPointType = {kAlways, "Point", "test", &kObjectType, kNoInterfaces};
// The four numbers are the lengths of the four tables that follow, in the same order: 0 for the
// null table, 1 static field, 2 methods and 2 fields. They must be changed together with the
// tables.
const NativeClassRecord kPointClass = {&kPointType,   BuildPoint,    0, 1, 2, 2, nullptr, kPointStatics,
                                       kPointMethods, kPointFields};
const NativeClassRecord kSealedClass = {&kSealedType,   BuildSealed, 0, 0, 2, 1, nullptr, nullptr,
                                        kSealedMethods, kSealedFields};

TestErrorObject::TestErrorObject(TypeTraits* traits) : ScriptInstance(traits) {
  // The slot is raw memory at this point, so it is initialised and not assigned; an assignment
  // would first try to release a value that was never there.
  Message().InitUndefined();
  Id() = 0;
}

// The message lives in the storage behind the object and is no C++ member, so no compiler-made
// destructor would release it.
TestErrorObject::~TestErrorObject() { Message().Release(); }

Value& TestErrorObject::Message() { return *reinterpret_cast<Value*>(GetSlotAddress(kErrorMessageOffset)); }
SInt32& TestErrorObject::Id() { return *reinterpret_cast<SInt32*>(GetSlotAddress(kErrorIdOffset)); }

// Absent arguments keep the constructor's defaults, an undefined message and id 0. An id that
// cannot be converted leaves 0 as well.
void TestErrorObject::InitInstance(UInt32 argc, Value* argv) {
  if (argc > 0) Message().Assign(argv[0]);
  SInt32 id = 0;
  if (argc > 1 && argv[1].ToInt32(&id)) Id() = id;
}

TestPointObject::TestPointObject(TypeTraits* traits) : ScriptInstance(traits) { X() = Y() = 0; }
double& TestPointObject::X() { return *reinterpret_cast<double*>(GetSlotAddress(kPointXOffset)); }
double& TestPointObject::Y() { return *reinterpret_cast<double*>(GetSlotAddress(kPointYOffset)); }

// Each coordinate is set on its own: one argument of 3 gives the point (3, 0), and a value that
// cannot be converted leaves that coordinate at 0.
void TestPointObject::InitInstance(UInt32 argc, Value* argv) {
  double v;
  if (argc > 0 && argv[0].ToNumber(&v)) X() = v;
  if (argc > 1 && argv[1].ToNumber(&v)) Y() = v;
}

// For records whose classes add no native fields. The instance has room only for a ScriptInstance
// and the class object only for a ClassObject, so native offsets behind them are not covered.
StaticTraits* BuildPlainClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass(vm, record, kTypeCode_None, kPlainInstance, kObjectSize, kClassSize);
}

namespace {
VirtualMachine* MakePlainVm(Heap* heap, HostLog* log, const BuiltinNames* names, CycleCollector* collector,
                            const CoreLibrary* library) {
  return new (heap) VirtualMachine(log, nullptr, names, collector, library);
}
}  // namespace

TestVm::TestVm(const NativeClassRecord* const* masterExtra) : TestVm(MakePlainVm, masterExtra) {}

// The maker lets a test construct a different VM over the same host and library. The extra classes
// follow the built-in test classes in the list and may be null.
TestVm::TestVm(VmMaker make, const NativeClassRecord* const* masterExtra) : mHost("TestVm") {
  for (const NativeClassRecord* const* r = kTestMaster; *r; ++r) mMaster.push_back(*r);
  for (const NativeClassRecord* const* r = masterExtra; r && *r; ++r) mMaster.push_back(*r);
  mMaster.push_back(nullptr);
  // Taken after the last push_back, because a growing vector can move its array and leave an
  // earlier pointer dangling.
  gMasterForNextVm = mMaster.data();
  mpVM = make(mHost.pHeap, &Log, mHost.pNames, mHost.pCollector, &kTestLibrary);
  gMasterForNextVm = nullptr;
}

// Fuzz targets and benchmarks share this fixture without a test framework:
// a broken invariant stops the program with its messages.
static void CheckCollector(const CycleCollector* collector, const char* when) {
  if (collector->CheckInvariants(Ambrel::Test::StderrLog())) return;
  std::fprintf(stderr, "the collector's invariants are broken %s\n", when);
  std::abort();
}

// The collector comes from the host and outlives the VM, so it can be checked again once the VM
// has let go of its objects. The destructor calls this too; after an explicit call mpVM is null
// and the second delete does nothing.
void TestVm::DestroyVm() {
  CheckCollector(GetCollector(), "before the VM is destroyed");
  delete mpVM;
  mpVM = nullptr;
  CheckCollector(GetCollector(), "after the VM was destroyed");
}

TestVm::~TestVm() { DestroyVm(); }

ScriptString TestVm::Str(const char* text) const { return mpVM->Intern(text); }

Value TestVm::StrValue(const char* text) const {
  Value v;
  v.InitString(Str(text));
  return v;
}

// The length comes from the node, so zero bytes inside the text are kept. A value that is no
// string gives the same empty result as an empty string.
std::string TestVm::Text(const Value& v) {
  if (v.GetKind() != ValueKind::String || !v.GetStringNode()) return "";
  return std::string(v.GetStringNode()->pData, v.GetStringNode()->Size);
}

Multiname TestVm::Public(const char* name) const { return Multiname(mpVM->GetPublicNamespace(), Str(name)); }

// Reads the pending exception without clearing it. With none pending, or when the thrown value is
// no object, the result is an empty name and 0.
std::pair<std::string, SInt32> TestVm::PendingError() const {
  if (!mpVM->IsExceptionPending()) return {"", 0};
  ScriptObject* o = GetScriptObject(mpVM->GetPendingException());
  if (!o) return {"", 0};
  SInt32 id = 0;
  // The cast is valid only for objects with the error layout, so the id is read just when a class
  // named Error is among the object's classes. Other thrown objects report their class name with
  // id 0.
  for (TypeTraits* t = o->GetTraits(); t; t = t->GetParent())
    if (std::strcmp(t->GetName().ToCStr(), "Error") == 0) id = static_cast<TestErrorObject*>(o)->Id();
  return {Text(o->GetClassName()), id};
}

// Gives 0 when nothing is pending and -1 for an exception without an id, so a thrown plain string
// is told apart from no exception. An error with id 1009 gives 1009.
SInt32 TestVm::TakeError() {
  if (!mpVM->IsExceptionPending()) return 0;
  // The id must be read before ClearException, which drops the error it comes from.
  const SInt32 id = PendingError().second;
  mpVM->ClearException();
  return id == 0 ? -1 : id;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
