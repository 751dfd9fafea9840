// NumberClasses - Boolean, Number, int and uint: coercions, construction
// and constants.
#include <cstring>

#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

constexpr SInt32 kError_WrongArgumentCount = 1063;

double NumberFromBits(UInt64 bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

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

// Class objects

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

// Type records

const NativeTypeRecord kBooleanType = {kAlways | kFinal, "Boolean", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kNumberType = {kAlways | kFinal, "Number", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kIntType = {kAlways | kFinal, "int", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kUIntType = {kAlways | kFinal, "uint", "", &kObjectType, kNoInterfaces};

namespace {

VYX_PLAIN_RECORD(kBooleanClassRecord, kBooleanType, BuildBooleanClass);
VYX_STATIC_FIELDS_RECORD(kNumberClassRecord, kNumberType, BuildNumberClass, NumberClass::kStaticFields);
VYX_STATIC_FIELDS_RECORD(kIntClassRecord, kIntType, BuildIntClass, IntClass::kStaticFields);
VYX_STATIC_FIELDS_RECORD(kUIntClassRecord, kUIntType, BuildUIntClass, UIntClass::kStaticFields);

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

}  // namespace AS3
}  // namespace Ambrel
