// NumberClasses - Boolean, Number, int and uint: coercions, construction,
// constants, their AS3 methods and the methods of their prototypes.
#include <cmath>
#include <cstring>

#include "as3/lib/toplevel/NumberFormat.h"
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements the script classes Boolean, Number, int and uint as tables of native thunks plus a
// traits class and a class object for each. The build functions at the end tie these together
// through a class record. A method call arrives at a thunk, which checks or converts the receiver,
// reads its argument, and then stores the result or leaves an exception pending with the result
// unwritten. Prototype thunks first test whether the receiver is the class's own prototype, which
// counts as the default value, and otherwise fall back on the instance behaviour. Digit and radix
// texts come from the NumberFormat functions through stack buffers.
constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

// The AS3 tables and the prototype tables both pack this value. What tells them apart is the URI
// column of each record, kAS3 in the former and nullptr in the latter.
constexpr UInt32 kPublic = 0;

// Copying the bytes gives the exact bit pattern without breaking the aliasing rules, as a pointer
// cast would. It relies on double being 64 bits wide.
double NumberFromBits(UInt64 bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Member helpers

bool StoreText(VirtualMachine* vm, Value* result, const char* text, UPInt size) {
  // The size excludes the terminating zero. When interning fails, an out-of-memory exception is
  // raised and the result is left as it was, so callers here can ignore the returned flag when
  // storing is their last step.
  const ScriptString s = vm->Intern(text, size);
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  result->AssignString(s);
  return true;
}

// The text is one of the VM's built-in names, so nothing is interned here and there is no failure
// to report.
void StoreName(VirtualMachine* vm, Value* result, BuiltinName name) { result->AssignString(vm->GetName(name)); }

// 10 without an argument or for undefined, else its 32-bit conversion.
bool ReadRadix(UInt32 argc, Value* argv, SInt32* out) {
  *out = 10;
  // Only a missing or undefined argument gets the default of 10; null goes through the conversion
  // below like any other value. The range 2 to 36 is left to the callers, and the signed result
  // lets them catch negative radixes too.
  if (argc == 0 || argv[0].IsUndefined()) return true;
  return argv[0].ToInt32(out);
}

// A value of kind Number fails this test even when it holds a whole number such as 5.
bool IsIntegerKind(const Value& v) { return v.IsKind(ValueKind::Int) || v.IsKind(ValueKind::UInt); }

// The digit forms of the digit methods.
enum DigitForm { kForm_Fixed, kForm_Exponential, kForm_Precision };

// The digit count (0 without an argument), checked against the form's
// range, then the text of d. toPrecision without a count, or with
// undefined or null, is the text of toString.
void FormatWithDigits(VirtualMachine* vm, double d, DigitForm form, UInt32 argc, Value* argv, Value* result) {
  const bool precision = form == kForm_Precision;
  // This has to come before the range check: without an argument digits would stay 0, which is
  // below the lowest precision of 1, and the call would end in a RangeError instead of the plain
  // text.
  if (precision && (argc == 0 || argv[0].IsUndefined() || IsNullArgument(argv[0]))) {
    char buffer[kNumberTextSize];
    // The buffer is filled while the arguments are evaluated, so its text is complete by the time
    // StoreText reads it.
    StoreText(vm, result, buffer, NumberToText(buffer, sizeof buffer, d));
    return;
  }
  SInt32 digits = 0;
  if (argc > 0 && !argv[0].ToInt32(&digits)) return;
  // The ranges are 0 to 20 for toFixed and toExponential and 1 to 21 for toPrecision. They equal
  // the limits the Format functions clamp to, so a count that passes here is used unchanged; one
  // changed alone would make clamping silently alter the script's request.
  const SInt32 lowest = precision ? 1 : 0;
  const SInt32 highest = precision ? 21 : 20;
  if (digits < lowest || digits > highest) {
    vm->ThrowRangeError(kError_DigitsOutOfRange);
    return;
  }
  char buffer[kFormattedNumberSize];
  UPInt size;
  // The forms treat surplus digits differently. For 1999, toPrecision(2) rounds and gives
  // "2.0e+3", while toExponential(1) cuts and gives "1.9e+3". toFixed rounds ties away from zero,
  // so 2.5 with no digits becomes "3".
  if (form == kForm_Fixed)
    size = FormatFixed(buffer, sizeof buffer, d, int(digits));
  else if (form == kForm_Exponential)
    size = FormatExponential(buffer, sizeof buffer, d, int(digits));
  else
    size = FormatPrecision(buffer, sizeof buffer, d, int(digits));
  StoreText(vm, result, buffer, size);
}

// The receiver of a class's digit method read as the class's value.
enum NumericClass { kNumeric_Number, kNumeric_Int, kNumeric_UInt };

// Writes out only on success. Every 32-bit integer fits a double exactly, so the int and uint
// paths lose nothing when they widen the converted value.
bool ReadNumericReceiver(const Value& v, NumericClass c, double* out) {
  if (c == kNumeric_Number) return v.ToNumber(out);
  if (c == kNumeric_Int) {
    SInt32 i;
    if (!v.ToInt32(&i)) return false;
    *out = double(i);
    return true;
  }
  // The unsigned reading matters for negative receivers: -1 converts to 4294967295, and the digits
  // are then made from that value.
  UInt32 u;
  if (!v.ToUInt32(&u)) return false;
  *out = double(u);
  return true;
}

// A method record holds a plain function pointer, so class and form are template parameters and
// each table row gets its own instance. Unlike toString and valueOf, the receiver is converted
// rather than checked for its kind; a failed conversion ends the call before the digit count is
// read.
template <NumericClass C, DigitForm Form>
void DigitsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  double d;
  if (!ReadNumericReceiver(*thisValue, C, &d)) return;
  FormatWithDigits(vm, d, Form, argc, argv, result);
}

// Number

void NumberToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  // The kind must match exactly: an int or uint value is refused here, not widened. The receiver
  // is checked before the radix, so a call wrong in both raises the TypeError.
  if (!thisValue->IsKind(ValueKind::Number)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  SInt32 radix;
  if (!ReadRadix(argc, argv, &radix)) return;
  // The radix is checked before the value is looked at, so NaN with radix 1 still raises the
  // RangeError.
  if (radix < 2 || radix > 36) {
    vm->ThrowRangeError(kError_RadixOutOfRange);
    return;
  }
  const double d = thisValue->GetNumber();
  // Radix 10 keeps the fraction and may use an exponent, which the integer-only path below cannot
  // do. NaN and the infinities have the same text in every radix.
  if (radix == 10 || !std::isfinite(d)) {
    char buffer[kNumberTextSize];
    StoreText(vm, result, buffer, NumberToText(buffer, sizeof buffer, d));
    return;
  }
  // Other radixes write the whole integer part.
  char buffer[kRadixTextSize];
  // The fraction is dropped, so 255.9 in radix 16 gives "ff", and -0.5 gives "0" without a sign.
  // This path needs its own buffer size because the largest double takes 1024 digits in radix 2.
  StoreText(vm, result, buffer, FormatIntegerInRadix(buffer, sizeof buffer, d, int(radix)));
}

void NumberValueOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  if (!thisValue->IsKind(ValueKind::Number)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  result->SetNumber(thisValue->GetNumber());
}

// int and uint: either kind is accepted by both.

template <bool Signed>
void IntegerToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv) {
  // Int and UInt kinds both pass, whichever class the method belongs to; Signed alone decides how
  // the payload is read.
  if (!IsIntegerKind(*thisValue)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  SInt32 radix;
  if (!ReadRadix(argc, argv, &radix)) return;
  if (radix < 2 || radix > 36) {
    vm->ThrowRangeError(kError_RadixOutOfRange);
    return;
  }
  char buffer[kNumberTextSize];
  // With all 32 bits set, the payload is -1 in the signed reading and 4294967295 in the unsigned
  // one.
  if (Signed)
    IntToString(thisValue->GetInt(), buffer, sizeof buffer, int(radix));
  else
    UIntToString(thisValue->GetUInt(), buffer, sizeof buffer, int(radix));
  // The length is measured here because the integer writers are called only for the text they
  // leave in the buffer.
  StoreText(vm, result, buffer, std::strlen(buffer));
}

template <bool Signed>
void IntegerValueOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  if (!IsIntegerKind(*thisValue)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  // The payload is reinterpreted, not converted.
  if (Signed)
    result->SetInt(thisValue->GetInt());
  else
    result->SetUInt(thisValue->GetUInt());
}

// Boolean

void BooleanToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  // No conversion to Boolean takes place, so a receiver such as 1 or a string is refused although
  // it has a truth value.
  if (!thisValue->IsKind(ValueKind::Boolean)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  StoreName(vm, result, thisValue->GetBool() ? kName_true : kName_false);
}

void BooleanValueOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  if (!thisValue->IsKind(ValueKind::Boolean)) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return;
  }
  result->SetBool(thisValue->GetBool());
}

// Prototype methods: the class's own prototype stands for the default
// value; anything else goes to the class method.

bool IsOwnPrototype(VirtualMachine* vm, const Value& v, CoreClass c) {
  // A receiver that is no script object leaves cls null and the answer false, so a null object can
  // never match a prototype that is itself null. The class is looked up only when there is an
  // object to compare.
  const ScriptObject* object = GetScriptObject(v);
  ClassObject* cls = object ? vm->GetCoreClass(c) : nullptr;
  return cls && object == cls->GetPrototype();
}

// Anything other than Number and int falls through to uint, so a new NumericClass value needs a
// case of its own here.
constexpr CoreClass CoreClassOf(NumericClass c) {
  return c == kNumeric_Number ? kCore_Number : (c == kNumeric_Int ? kCore_Int : kCore_UInt);
}

template <NumericClass C>
void PrototypeToStringThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv) {
  // The prototype's answer ignores the arguments: even a radix of 99 raises no RangeError here,
  // while the same radix on an ordinary number does.
  if (IsOwnPrototype(vm, *thisValue, CoreClassOf(C))) {
    StoreName(vm, result, kName_Zero);
    return;
  }
  // Both branches are compiled for every C. For Number the second one names the unsigned integer
  // thunk, which is then never called.
  if (C == kNumeric_Number)
    NumberToStringThunk(record, vm, thisValue, result, argc, argv);
  else
    IntegerToStringThunk<C == kNumeric_Int>(record, vm, thisValue, result, argc, argv);
}

template <NumericClass C>
void PrototypeValueOfThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                           UInt32 argc, Value* argv) {
  const bool own = IsOwnPrototype(vm, *thisValue, CoreClassOf(C));
  // Each branch stores the kind that the valueOf row of the class declares as its result type:
  // Number, int or uint. The default zero must keep that kind too.
  if (C == kNumeric_Number) {
    if (own)
      result->SetNumber(0.0);
    else
      NumberValueOfThunk(record, vm, thisValue, result, argc, argv);
  } else if (own) {
    if (C == kNumeric_Int)
      result->SetInt(0);
    else
      result->SetUInt(0);
  } else {
    IntegerValueOfThunk<C == kNumeric_Int>(record, vm, thisValue, result, argc, argv);
  }
}

// The receiver converted to the class (a failed conversion is TypeError
// kError_CoercionFailed), then the class method.
template <NumericClass C, DigitForm Form>
void PrototypeDigitsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv) {
  double d = 0.0;
  // The prototype test comes first and short-circuits, so the prototype is never converted and d
  // keeps 0.0. toFixed(2) on the prototype therefore gives "0.00".
  if (!IsOwnPrototype(vm, *thisValue, CoreClassOf(C)) && !ReadNumericReceiver(*thisValue, C, &d)) {
    // The failed conversion may have left an exception of its own pending. It is cleared first so
    // that the script sees the one coercion error, whatever the cause.
    vm->ClearException();
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  FormatWithDigits(vm, d, Form, argc, argv, result);
}

void BooleanPrototypeToStringThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue,
                                   Value* result, UInt32 argc, Value* argv) {
  // The own prototype is an object and not a Boolean value, so without this test the class method
  // would refuse it with a TypeError.
  if (IsOwnPrototype(vm, *thisValue, kCore_Boolean)) {
    StoreName(vm, result, kName_false);
    return;
  }
  BooleanToStringThunk(record, vm, thisValue, result, argc, argv);
}

void BooleanPrototypeValueOfThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                                  UInt32 argc, Value* argv) {
  if (IsOwnPrototype(vm, *thisValue, kCore_Boolean)) {
    result->SetBool(false);
    return;
  }
  BooleanValueOfThunk(record, vm, thisValue, result, argc, argv);
}

// The prototype of a value class: Object's methods, then the class's own
// table, then "constructor".
void InitValuePrototype(ClassObject* cls, ScriptObject* prototype, const NativeMethodRecord* records, UInt32 count) {
  // The parent writes into this same prototype object, not into its own. A class without a parent
  // starts from its own table.
  if (ClassObject* parent = cls->GetParentClass()) parent->InitPrototype(prototype);
  AddPrototypeMethods(prototype, records, count);
  cls->AddConstructorProperty(prototype);
}

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

// Method records. The instance methods are in the AS3 namespace; the
// prototype tables are public.

const char* const kAS3 = kAS3NamespaceUri;

// toLocaleString shares the thunk of toString, so it also takes a radix and applies the same range
// check.
const NativeMethodRecord kNumberInstanceMethods[6] = {
    {DigitsThunk<kNumeric_Number, kForm_Exponential>, &kStringType, "toExponential", kAS3, Method(0, 1)},
    {DigitsThunk<kNumeric_Number, kForm_Fixed>, &kStringType, "toFixed", kAS3, Method(0, 1)},
    {DigitsThunk<kNumeric_Number, kForm_Precision>, &kStringType, "toPrecision", kAS3, Method(0, 1)},
    {NumberToStringThunk, &kStringType, "toString", kAS3, Method(0, 1)},
    {NumberToStringThunk, &kStringType, "toLocaleString", kAS3, Method(0, 1)},
    {NumberValueOfThunk, &kNumberType, "valueOf", kAS3, Method(0, 0)},
};

// int and uint differ in how they read the receiver's 32 bits.
#define VYX_INTEGER_METHODS(c, isSigned, valueType)                                         \
  {                                                                                         \
    {DigitsThunk<c, kForm_Exponential>, &kStringType, "toExponential", kAS3, Method(0, 1)}, \
        {DigitsThunk<c, kForm_Fixed>, &kStringType, "toFixed", kAS3, Method(0, 1)},         \
        {DigitsThunk<c, kForm_Precision>, &kStringType, "toPrecision", kAS3, Method(0, 1)}, \
        {IntegerToStringThunk<isSigned>, &kStringType, "toString", kAS3, Method(0, 1)},     \
        {IntegerValueOfThunk<isSigned>, &valueType, "valueOf", kAS3, Method(0, 0)},         \
  }

// These tables have no toLocaleString, unlike Number's; int and uint offer that name through their
// prototype tables only.
const NativeMethodRecord kIntInstanceMethods[5] = VYX_INTEGER_METHODS(kNumeric_Int, true, kIntType);
const NativeMethodRecord kUIntInstanceMethods[5] = VYX_INTEGER_METHODS(kNumeric_UInt, false, kUIntType);

#undef VYX_INTEGER_METHODS

const NativeMethodRecord kBooleanInstanceMethods[2] = {
    {BooleanToStringThunk, &kStringType, "toString", kAS3, Method(0, 0)},
    {BooleanValueOfThunk, &kBooleanType, "valueOf", kAS3, Method(0, 0)},
};

// Every thunk here is a prototype variant, so all six methods accept the class's own prototype as
// receiver. The null URI makes the entries public.
#define VYX_NUMERIC_PROTOTYPE(c, valueType)                                                                 \
  {                                                                                                         \
    {PrototypeToStringThunk<c>, &kStringType, "toString", nullptr, Method(0, 1)},                           \
        {PrototypeToStringThunk<c>, &kStringType, "toLocaleString", nullptr, Method(0, 1)},                 \
        {PrototypeValueOfThunk<c>, &valueType, "valueOf", nullptr, Method(0, 0)},                           \
        {PrototypeDigitsThunk<c, kForm_Exponential>, &kStringType, "toExponential", nullptr, Method(0, 1)}, \
        {PrototypeDigitsThunk<c, kForm_Fixed>, &kStringType, "toFixed", nullptr, Method(0, 1)},             \
        {PrototypeDigitsThunk<c, kForm_Precision>, &kStringType, "toPrecision", nullptr, Method(0, 1)},     \
  }

const NativeMethodRecord kUIntPrototypeMethods[6] = VYX_NUMERIC_PROTOTYPE(kNumeric_UInt, kUIntType);
const NativeMethodRecord kIntPrototypeMethods[6] = VYX_NUMERIC_PROTOTYPE(kNumeric_Int, kIntType);
const NativeMethodRecord kNumberPrototypeMethods[6] = VYX_NUMERIC_PROTOTYPE(kNumeric_Number, kNumberType);

#undef VYX_NUMERIC_PROTOTYPE

const NativeMethodRecord kBooleanPrototypeMethods[2] = {
    {BooleanPrototypeToStringThunk, &kStringType, "toString", nullptr, Method(0, 0)},
    {BooleanPrototypeValueOfThunk, &kBooleanType, "valueOf", nullptr, Method(0, 0)},
};

// Deduces the length from the array type, so a table and its count cannot drift apart. A null
// pointer does not compile here.
template <UInt32 N>
constexpr UInt32 CountOf(const NativeMethodRecord (&)[N]) {
  return N;
}

// Class traits

class BooleanClassTraits : public StaticTraits {
 public:
  BooleanClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  // Cannot fail, since every value has a truth value. The result is computed before out is
  // written, so v and out may be the same Value.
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
    // On failure out keeps its old content and the caller gets false. The int and uint traits
    // below follow the same pattern.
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
  void InitPrototype(ScriptObject* prototype) override {
    InitValuePrototype(this, prototype, kBooleanPrototypeMethods, CountOf(kBooleanPrototypeMethods));
  }

 protected:
  void SetDefault(Value* out) override { out->SetBool(false); }
};

// One argument at most.
class NumberClass : public ConvertingClass {
 public:
  explicit NumberClass(StaticTraits* traits) : ConvertingClass(traits) {}
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override {
    // The count is checked before the base class runs, so neither argument is converted and out
    // stays untouched when the exception is raised. Of the four classes here, only Number has this
    // limit.
    if (argc > 1) {
      GetVM()->ThrowArgumentError(kError_ArgumentCount);
      return;
    }
    ConvertingClass::Construct(out, argc, argv, hostFlag);
  }
  void InitPrototype(ScriptObject* prototype) override {
    InitValuePrototype(this, prototype, kNumberPrototypeMethods, CountOf(kNumberPrototypeMethods));
  }

  // Public because the class record below refers to it from outside the class.
  static const NativeFieldRecord kStaticFields[5];

 protected:
  void SetDefault(Value* out) override { out->SetNumber(0.0); }

 private:
  // The constants are members of the class object because the static field records find them by
  // byte offset. Each member's C++ type has to agree with the field kind in its record.
  double mNaN = NumberFromBits(0xFFF8000000000000ull);
  double mNegativeInfinity = NumberFromBits(0xFFF0000000000000ull);
  double mPositiveInfinity = NumberFromBits(0x7FF0000000000000ull);
  // The smallest normalised double, not the smallest denormal.
  double mMinValue = NumberFromBits(0x0010000000000000ull);
  // The exponent just below that of the infinities with every fraction bit set, which is about
  // 1.8e308.
  double mMaxValue = NumberFromBits(0x7FEFFFFFFFFFFFFFull);
};

class IntClass : public ConvertingClass {
 public:
  explicit IntClass(StaticTraits* traits) : ConvertingClass(traits) {}
  void InitPrototype(ScriptObject* prototype) override {
    InitValuePrototype(this, prototype, kIntPrototypeMethods, CountOf(kIntPrototypeMethods));
  }
  static const NativeFieldRecord kStaticFields[2];

 protected:
  void SetDefault(Value* out) override { out->SetInt(0); }

 private:
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would not be an int expression.
  SInt32 mMinValue = SInt32(-2147483647 - 1);
  SInt32 mMaxValue = 2147483647;
};

class UIntClass : public ConvertingClass {
 public:
  explicit UIntClass(StaticTraits* traits) : ConvertingClass(traits) {}
  void InitPrototype(ScriptObject* prototype) override {
    InitValuePrototype(this, prototype, kUIntPrototypeMethods, CountOf(kUIntPrototypeMethods));
  }
  static const NativeFieldRecord kStaticFields[2];

 protected:
  void SetDefault(Value* out) override { out->SetUInt(0); }

 private:
  UInt32 mMinValue = 0;
  UInt32 mMaxValue = 4294967295u;
};

}  // namespace

// The offsets name private members, which is allowed because the initialiser of a static member
// has the access rights of its class. The array bound must match the field count given in the
// class record.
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

// kField_UInt is needed for the maximum: 4294967295 read as a signed field would come out as -1.
const NativeFieldRecord UIntClass::kStaticFields[2] = {
    {"MIN_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(UIntClass, mMinValue), kField_UInt)},
    {"MAX_VALUE", nullptr, ConstField(VYX_FIELD_OFFSET(UIntClass, mMaxValue), kField_UInt)},
};

// Type records

const NativeTypeRecord kBooleanType = {kAlways | kFinal, "Boolean", "", &kObjectType, kNoInterfaces};
// The method tables above already hold the addresses of these type records. They need only the
// address, so it does not matter that the contents are defined later.
const NativeTypeRecord kNumberType = {kAlways | kFinal, "Number", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kIntType = {kAlways | kFinal, "int", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kUIntType = {kAlways | kFinal, "uint", "", &kObjectType, kNoInterfaces};

namespace {

// Static fields and AS3 instance methods.
#define VYX_VALUE_CLASS_RECORD(name, type, factory, fields, fieldCount, methods)               \
  const NativeClassRecord name = {&type, factory, 0,      fieldCount, UInt8(CountOf(methods)), \
                                  0,     nullptr, fields, methods,    nullptr}

// Boolean has no constants, hence the null field table with a count of 0. The method count is
// narrowed to 8 bits, which limits a table to 255 entries.
VYX_VALUE_CLASS_RECORD(kBooleanClassRecord, kBooleanType, BuildBooleanClass, nullptr, 0, kBooleanInstanceMethods);
// The field count is written by hand, since CountOf takes method tables only. It must change
// together with the bound of kStaticFields.
VYX_VALUE_CLASS_RECORD(kNumberClassRecord, kNumberType, BuildNumberClass, NumberClass::kStaticFields, 5,
                       kNumberInstanceMethods);
VYX_VALUE_CLASS_RECORD(kIntClassRecord, kIntType, BuildIntClass, IntClass::kStaticFields, 2, kIntInstanceMethods);
VYX_VALUE_CLASS_RECORD(kUIntClassRecord, kUIntType, BuildUIntClass, UIntClass::kStaticFields, 2, kUIntInstanceMethods);

#undef VYX_VALUE_CLASS_RECORD

}  // namespace

// Builders

StaticTraits* BuildBooleanClass(VirtualMachine* vm) {
  // The three template arguments are the traits that coerce, the traits for instances and the
  // class object. The record and the type code passed along must belong to the same class as these
  // types.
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

// uint needs its own traits and class object although it shares most thunk templates with int,
// because coercion, default value and constants all differ in signedness.
StaticTraits* BuildUIntClass(VirtualMachine* vm) {
  return BuildClass<UIntClassTraits, ValueClassInstanceTraits, UIntClass>(vm, &kUIntClassRecord, kTypeCode_UInt);
}

}  // namespace AS3
}  // namespace Ambrel
