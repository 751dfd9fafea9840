// PrimitiveClasses - the core classes whose values are no objects
// (Boolean, Number, int, uint, String) with their coercions, construction
// and constants; Array's class with its constants; the Vector classes,
// ApplicationDomain and Domain as plain classes; the global traits.
#include <cstring>

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;
constexpr UInt32 kPublic = 0;

constexpr SInt32 kError_WrongArgumentCount = 1063;

double NumberFromBits(UInt64 bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool IsNullValue(const Value& v) { return v.IsKind(ValueKind::String) ? IsNullStringValue(v) : v.IsNull(); }

// Class traits

class BooleanClassTraits : public StaticTraits {
 public:
  BooleanClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    const bool b = v.ToBoolean();
    out->SetBool(b);
    return true;
  }
};

class NumberClassTraits : public StaticTraits {
 public:
  NumberClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    double d;
    if (!v.ToNumber(&d)) return false;
    out->SetNumber(d);
    return true;
  }
};

class IntClassTraits : public StaticTraits {
 public:
  IntClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    SInt32 i;
    if (!v.ToInt32(&i)) return false;
    out->SetInt(i);
    return true;
  }
};

class UIntClassTraits : public StaticTraits {
 public:
  UIntClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    UInt32 u;
    if (!v.ToUInt32(&u)) return false;
    out->SetUInt(u);
    return true;
  }
};

// Undefined and null become null, anything else its text.
class StringClassTraits : public StaticTraits {
 public:
  StringClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    if (v.IsUndefined() || IsNullValue(v)) {
      out->SetNull();
      return true;
    }
    ScriptString text = GetVM()->GetEmptyString();
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

// Class objects

// Calling constructs; construction converts the first argument through
// the class's coercion and gives the class's default value without one.
class ConvertingClass : public CallConstructsClassObject {
 public:
  explicit ConvertingClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override {
    (void)hostFlag;
    if (argc == 0) {
      SetDefault(out);
      return;
    }
    CountedValue converted;
    if (!Convert(argv[0], &converted)) return;
    out->Assign(converted);
  }

 protected:
  virtual void SetDefault(Value* out) = 0;
  virtual bool Convert(const Value& v, Value* out) { return GetStaticTraits()->Coerce(v, out); }
};

class BooleanClass : public ConvertingClass {
 public:
  explicit BooleanClass(StaticTraits* traits) : ConvertingClass(traits) {}

 protected:
  void SetDefault(Value* out) override { out->SetBool(false); }
};

// One argument at most.
class NumberClass : public ConvertingClass {
 public:
  explicit NumberClass(StaticTraits* traits) : ConvertingClass(traits) {}
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override {
    if (argc > 1) {
      GetVM()->ThrowArgumentError(kError_WrongArgumentCount);
      return;
    }
    ConvertingClass::Construct(out, argc, argv, hostFlag);
  }

  static const NativeFieldRecord kStaticFields[5];

 protected:
  void SetDefault(Value* out) override { out->SetNumber(0.0); }

 private:
  double mNaN = NumberFromBits(0xFFF8000000000000ull);
  double mNegativeInfinity = NumberFromBits(0xFFF0000000000000ull);
  double mPositiveInfinity = NumberFromBits(0x7FF0000000000000ull);
  // The smallest normalised double, not the smallest denormal.
  double mMinValue = NumberFromBits(0x0010000000000000ull);
  double mMaxValue = NumberFromBits(0x7FEFFFFFFFFFFFFFull);
};

class IntClass : public ConvertingClass {
 public:
  explicit IntClass(StaticTraits* traits) : ConvertingClass(traits) {}
  static const NativeFieldRecord kStaticFields[2];

 protected:
  void SetDefault(Value* out) override { out->SetInt(0); }

 private:
  SInt32 mMinValue = SInt32(-2147483647 - 1);
  SInt32 mMaxValue = 2147483647;
};

class UIntClass : public ConvertingClass {
 public:
  explicit UIntClass(StaticTraits* traits) : ConvertingClass(traits) {}
  static const NativeFieldRecord kStaticFields[2];

 protected:
  void SetDefault(Value* out) override { out->SetUInt(0); }

 private:
  UInt32 mMinValue = 0;
  UInt32 mMaxValue = 4294967295u;
};

// Construction gives the text of the argument (null included); only the
// coercion keeps null.
class StringClass : public ConvertingClass {
 public:
  explicit StringClass(StaticTraits* traits) : ConvertingClass(traits) {}

 protected:
  void SetDefault(Value* out) override { out->AssignString(GetVM()->GetEmptyString()); }
  bool Convert(const Value& v, Value* out) override {
    ScriptString text = GetVM()->GetEmptyString();
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

// Calling constructs; the prototype is an Array.
class ArrayClass : public CallConstructsClassObject {
 public:
  explicit ArrayClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  ScriptObject* MakePrototype() override { return GetVM()->MakeArray(); }

  static const NativeFieldRecord kStaticFields[5];

 private:
  UInt32 mCaseInsensitive = 1;
  UInt32 mDescending = 2;
  UInt32 mUniqueSort = 4;
  UInt32 mReturnIndexedArray = 8;
  UInt32 mNumeric = 16;
};

constexpr UInt32 ConstField(UInt32 offset, UInt32 type) { return PackField(offset, kPublic, type, true); }

// Array and Vector instances answer property access through their own
// operations.
class SequenceTraits : public PlainObjectTraits {
 public:
  SequenceTraits(VirtualMachine* vm, const NativeClassRecord* record) : PlainObjectTraits(vm, record) {
    SetFlags(GetFlags() | kFlag_OwnPropertyAccess);
  }
};

// The traits of the global object: no parent, Object's class object.
class GlobalTraits : public ObjectTraits {
 public:
  GlobalTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(RoundInstanceSize(sizeof(GlobalObject)));
    ClassObject* object = vm->GetCoreClass(kCore_Object);
    if (!object) return;
    object->AddRef();
    AdoptClassObject(object);
  }
  bool IsGlobal() const override { return true; }
};

}  // namespace

const NativeFieldRecord NumberClass::kStaticFields[5] = {
    {"NaN", nullptr, ConstField(VYX_FIELD_OFFSET(NumberClass, mNaN), kField_Number)},
    {"NEGATIVE_INFINITY", nullptr, ConstField(VYX_FIELD_OFFSET(NumberClass, mNegativeInfinity), kField_Number)},
    {"POSITIVE_INFINITY", nullptr, ConstField(VYX_FIELD_OFFSET(NumberClass, mPositiveInfinity), kField_Number)},
    {"MIN_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(NumberClass, mMinValue), kField_Number)},
    {"MAX_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(NumberClass, mMaxValue), kField_Number)},
};

const NativeFieldRecord IntClass::kStaticFields[2] = {
    {"MIN_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(IntClass, mMinValue), kField_Int)},
    {"MAX_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(IntClass, mMaxValue), kField_Int)},
};

const NativeFieldRecord UIntClass::kStaticFields[2] = {
    {"MIN_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(UIntClass, mMinValue), kField_UInt)},
    {"MAX_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(UIntClass, mMaxValue), kField_UInt)},
};

const NativeFieldRecord ArrayClass::kStaticFields[5] = {
    {"CASEINSENSITIVE", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mCaseInsensitive), kField_UInt)},
    {"DESCENDING", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mDescending), kField_UInt)},
    {"UNIQUESORT", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mUniqueSort), kField_UInt)},
    {"RETURNINDEXEDARRAY", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mReturnIndexedArray), kField_UInt)},
    {"NUMERIC", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mNumeric), kField_UInt)},
};

// Type records

const NativeTypeRecord kBooleanType = {kAlways | kFinal, "Boolean", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kNumberType = {kAlways | kFinal, "Number", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kIntType = {kAlways | kFinal, "int", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kUIntType = {kAlways | kFinal, "uint", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kStringType = {kAlways | kFinal, "String", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kArrayType = {kAlways | kDynamic, "Array", "", &kObjectType, kNoInterfaces};

namespace {

const char kVectorPackage[] = "__AS3__.vec";
const char kSystemPackage[] = "flash.system";

const NativeTypeRecord kVectorType = {kAlways | kDynamic | kFinal, "Vector", kVectorPackage, &kObjectType,
                                      kNoInterfaces};
const NativeTypeRecord kVectorIntType = {kAlways | kDynamic | kFinal, "Vector$int", kVectorPackage, &kObjectType,
                                         kNoInterfaces};
const NativeTypeRecord kVectorUIntType = {kAlways | kDynamic | kFinal, "Vector$uint", kVectorPackage, &kObjectType,
                                          kNoInterfaces};
const NativeTypeRecord kVectorDoubleType = {kAlways | kDynamic | kFinal, "Vector$double", kVectorPackage,
                                            &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorStringType = {kAlways | kDynamic | kFinal, "Vector$String", kVectorPackage,
                                            &kObjectType, kNoInterfaces};
const NativeTypeRecord kApplicationDomainType = {kAlways | kFinal, "ApplicationDomain", kSystemPackage,
                                                 &kObjectType, kNoInterfaces};
const NativeTypeRecord kDomainType = {kAlways | kFinal, "Domain", kSystemPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGlobalType = {kAlways | kDynamic, "global", "", nullptr, kNoInterfaces};

// Class records

#define VYX_PLAIN_RECORD(name, type, factory) \
  const NativeClassRecord name = {&type, factory, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}
#define VYX_STATIC_FIELDS_RECORD(name, type, factory, fields)                                                   \
  const NativeClassRecord name = {&type,   factory, 0, UInt8(sizeof(fields) / sizeof(fields[0])), 0, 0, nullptr, \
                                  fields, nullptr, nullptr}

VYX_PLAIN_RECORD(kBooleanClassRecord, kBooleanType, BuildBooleanClass);
VYX_STATIC_FIELDS_RECORD(kNumberClassRecord, kNumberType, BuildNumberClass, NumberClass::kStaticFields);
VYX_STATIC_FIELDS_RECORD(kIntClassRecord, kIntType, BuildIntClass, IntClass::kStaticFields);
VYX_STATIC_FIELDS_RECORD(kUIntClassRecord, kUIntType, BuildUIntClass, UIntClass::kStaticFields);
VYX_PLAIN_RECORD(kStringClassRecord, kStringType, BuildStringClass);
VYX_STATIC_FIELDS_RECORD(kArrayClassRecord, kArrayType, BuildArrayClass, ArrayClass::kStaticFields);
VYX_PLAIN_RECORD(kVectorClassRecord, kVectorType, BuildVectorClass);
VYX_PLAIN_RECORD(kVectorIntClassRecord, kVectorIntType, BuildVectorIntClass);
VYX_PLAIN_RECORD(kVectorUIntClassRecord, kVectorUIntType, BuildVectorUIntClass);
VYX_PLAIN_RECORD(kVectorDoubleClassRecord, kVectorDoubleType, BuildVectorDoubleClass);
VYX_PLAIN_RECORD(kVectorStringClassRecord, kVectorStringType, BuildVectorStringClass);
VYX_PLAIN_RECORD(kApplicationDomainClassRecord, kApplicationDomainType, BuildApplicationDomainClass);
VYX_PLAIN_RECORD(kDomainClassRecord, kDomainType, BuildDomainClass);
VYX_PLAIN_RECORD(kGlobalClassRecord, kGlobalType, nullptr);

#undef VYX_STATIC_FIELDS_RECORD
#undef VYX_PLAIN_RECORD

// Classes with plain instances and the generic class object.
StaticTraits* BuildPlainClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, record, kTypeCode_None);
}
StaticTraits* BuildVectorClassOf(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass<StaticTraits, SequenceTraits>(vm, record, kTypeCode_Vector);
}

}  // namespace

// Builders

StaticTraits* BuildBooleanClass(VirtualMachine* vm) {
  return BuildClass<BooleanClassTraits, ValueClassInstanceTraits, BooleanClass>(vm, &kBooleanClassRecord,
                                                                               kTypeCode_Boolean);
}

StaticTraits* BuildNumberClass(VirtualMachine* vm) {
  return BuildClass<NumberClassTraits, ValueClassInstanceTraits, NumberClass>(vm, &kNumberClassRecord,
                                                                             kTypeCode_Number);
}

StaticTraits* BuildIntClass(VirtualMachine* vm) {
  return BuildClass<IntClassTraits, ValueClassInstanceTraits, IntClass>(vm, &kIntClassRecord, kTypeCode_Int);
}

StaticTraits* BuildUIntClass(VirtualMachine* vm) {
  return BuildClass<UIntClassTraits, ValueClassInstanceTraits, UIntClass>(vm, &kUIntClassRecord, kTypeCode_UInt);
}

StaticTraits* BuildStringClass(VirtualMachine* vm) {
  return BuildClass<StringClassTraits, ValueClassInstanceTraits, StringClass>(vm, &kStringClassRecord,
                                                                             kTypeCode_String);
}

StaticTraits* BuildArrayClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, SequenceTraits, ArrayClass>(vm, &kArrayClassRecord, kTypeCode_Array);
}

StaticTraits* BuildVectorClass(VirtualMachine* vm) { return BuildVectorClassOf(vm, &kVectorClassRecord); }
StaticTraits* BuildVectorIntClass(VirtualMachine* vm) {
  return BuildVectorClassOf(vm, &kVectorIntClassRecord);
}
StaticTraits* BuildVectorUIntClass(VirtualMachine* vm) {
  return BuildVectorClassOf(vm, &kVectorUIntClassRecord);
}
StaticTraits* BuildVectorDoubleClass(VirtualMachine* vm) {
  return BuildVectorClassOf(vm, &kVectorDoubleClassRecord);
}
StaticTraits* BuildVectorStringClass(VirtualMachine* vm) {
  return BuildVectorClassOf(vm, &kVectorStringClassRecord);
}

StaticTraits* BuildApplicationDomainClass(VirtualMachine* vm) {
  return BuildPlainClass(vm, &kApplicationDomainClassRecord);
}
StaticTraits* BuildDomainClass(VirtualMachine* vm) { return BuildPlainClass(vm, &kDomainClassRecord); }

TypeTraits* MakeGlobalTraits(VirtualMachine* vm) {
  GlobalTraits* traits = new (vm->GetHeap()) GlobalTraits(vm, &kGlobalClassRecord);
  if (traits && vm->IsExceptionPending()) {
    traits->Release();
    return nullptr;
  }
  return traits;
}

}  // namespace AS3
}  // namespace Ambrel
