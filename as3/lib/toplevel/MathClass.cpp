// MathClass - Math: a final class of constants and static functions that
// cannot be called or constructed.
#include <cmath>

#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "kernel/RandomGenerator.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPublic = 0;

constexpr double kPi = 3.141592653589793;

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

// ToNumber of argument index; a missing argument reads as undefined.
bool NumberArg(UInt32 argc, Value* argv, UInt32 index, double* out) {
  if (index >= argc) {
    *out = std::nan("");
    return true;
  }
  return argv[index].ToNumber(out);
}

double Abs(double x) {
  if (x == 0.0) return 0.0;  // -0 too
  // NaN fails both comparisons and comes back unchanged.
  return x < 0.0 ? -x : x;
}

double Round(double x) {
  if (!std::isfinite(x)) return x;
  // Halves go towards positive infinity, not away from zero: 2.5 gives floor(3.0) = 3, while -2.5
  // gives floor(-2.0) = -2.
  return std::floor(x + 0.5);
}

double Sqrt(double x) { return std::sqrt(x); }

double Pow(double base, double power) {
  if (power == 0.0) return 1.0;
  // The C library answers 1 for a base of 1 with any power, NaN included, and for -1 with an
  // infinite power. ECMAScript wants NaN in these cases, so they are caught before std::pow.
  if ((base == 1.0 || base == -1.0) && !std::isfinite(power)) return std::nan("");
  return std::pow(base, power);
}

double Atan2(double y, double x) {
  if (std::isinf(y)) {
    // When both arguments are infinite the result is an odd multiple of a quarter pi that carries
    // the sign of y: y = -INFINITY with x = -INFINITY gives -0.75 * pi.
    const double sign = y > 0.0 ? 1.0 : -1.0;
    if (x == INFINITY) return kPi * 0.25 * sign;
    if (x == -INFINITY) return kPi * 0.75 * sign;
    return kPi * 0.5 * sign;
  }
  return std::atan2(y, x);
}

typedef double (*UnaryFunction)(double);
typedef double (*BinaryFunction)(double, double);

// The function is a template argument, so every instantiation is a separate thunk with the
// signature that the method records need. The parameter type also picks the double overload of
// names such as std::acos.
template <UnaryFunction F>
void UnaryThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double x;
  // A failed conversion leaves result untouched; the same holds in the other thunks that convert
  // arguments.
  if (!NumberArg(argc, argv, 0, &x)) return;
  result->SetNumber(F(x));
}

template <BinaryFunction F>
void BinaryThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double a, b;
  // Arguments are converted from left to right, and the second is not converted when the first
  // fails. The order matters because converting an object can run script code.
  if (!NumberArg(argc, argv, 0, &a) || !NumberArg(argc, argv, 1, &b)) return;
  result->SetNumber(F(a, b));
}

// The winner of the relational comparisons, converted last; among equal
// values the last one wins and a NaN ends the scan.
template <bool Max>
void ExtremeThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  // With no arguments the result is the identity of the operation: max() is -INFINITY and min() is
  // INFINITY.
  if (argc == 0) {
    result->SetNumber(Max ? -INFINITY : INFINITY);
    return;
  }
  CountedValue best(argv[0]);
  for (UInt32 i = 1; i < argc; ++i) {
    int order;
    // The operands are swapped between the two forms so that kCompare_False means "the candidate
    // is at least as good" in both. For max(3, 5, 5), 5 < 3 is false and best becomes 5, then 5 <
    // 5 is false and the later 5 replaces it. For min(1, 2), 1 < 2 is true and 1 stays.
    const bool compared = Max ? Value::LessThan(&order, argv[i], best) : Value::LessThan(&order, best, argv[i]);
    if (!compared) return;
    // Arguments after this one are neither compared nor converted.
    if (order == kCompare_Undefined) {
      result->SetNumber(std::nan(""));
      return;
    }
    if (order == kCompare_False) best.Assign(argv[i]);
  }
  // A single argument skips the loop and is converted here, which also turns a lone undefined into
  // NaN.
  double d;
  if (!best.ToNumber(&d)) return;
  result->SetNumber(d);
}

void RandomThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetNumber(double(RandomGenerator::NextGlobalUInt32()) / 4294967295.0);
}

// The size is repeated as 18 in kMathClassRecord, so a new function means changing both numbers.
// Local wrappers stand in where the C library's results or overloads are not used directly.
const NativeMethodRecord kMathStaticMethods[18] = {
    {UnaryThunk<Abs>, &kNumberType, "abs", nullptr, Method(1, 1)},
    {UnaryThunk<std::acos>, &kNumberType, "acos", nullptr, Method(1, 1)},
    {UnaryThunk<std::asin>, &kNumberType, "asin", nullptr, Method(1, 1)},
    {UnaryThunk<std::atan>, &kNumberType, "atan", nullptr, Method(1, 1)},
    {BinaryThunk<Atan2>, &kNumberType, "atan2", nullptr, Method(2, 2)},
    {UnaryThunk<std::ceil>, &kNumberType, "ceil", nullptr, Method(1, 1)},
    {UnaryThunk<std::cos>, &kNumberType, "cos", nullptr, Method(1, 1)},
    {UnaryThunk<std::exp>, &kNumberType, "exp", nullptr, Method(1, 1)},
    {UnaryThunk<std::floor>, &kNumberType, "floor", nullptr, Method(1, 1)},
    {UnaryThunk<std::log>, &kNumberType, "log", nullptr, Method(1, 1)},
    {UnaryThunk<Round>, &kNumberType, "round", nullptr, Method(1, 1)},
    {UnaryThunk<std::sin>, &kNumberType, "sin", nullptr, Method(1, 1)},
    {UnaryThunk<Sqrt>, &kNumberType, "sqrt", nullptr, Method(1, 1)},
    {UnaryThunk<std::tan>, &kNumberType, "tan", nullptr, Method(1, 1)},
    {BinaryThunk<Pow>, &kNumberType, "pow", nullptr, Method(2, 2)},
    {ExtremeThunk<true>, &kNumberType, "max", nullptr, Method(0, kMethod_AnyCount)},
    {ExtremeThunk<false>, &kNumberType, "min", nullptr, Method(0, kMethod_AnyCount)},
    {RandomThunk, &kNumberType, "random", nullptr, Method(0, 0)},
};

// The class object itself stores the constants: they are ordinary data members, and kStaticFields
// exposes them to scripts by their byte offset.
class MathClass : public ClassObject {
 public:
  explicit MathClass(StaticTraits* traits) : ClassObject(traits) {}
  // Calling and constructing both end in a TypeError, each with its own error code, and leave the
  // output value unset.
  void Call(const Value&, Value*, UInt32, Value*) override { GetVM()->ThrowTypeError(kError_CalledMath); }
  void Construct(Value*, UInt32, Value*, bool) override { GetVM()->ThrowTypeError(kError_ConstructedMath); }
  // No methods of its own on the prototype.
  void InitPrototype(ScriptObject* prototype) override {
    // The parent's members go onto this same prototype first, then the constructor property is
    // added.
    if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
    AddConstructorProperty(prototype);
  }

  static const NativeFieldRecord kStaticFields[8];

 private:
  double mLN10 = 2.302585092994046;
  double mE = 2.718281828459045;
  double mLN2 = 0.6931471805599453;
  double mLOG10E = 0.4342944819032518;
  double mLOG2E = 1.4426950408889634;
  double mPI = kPi;
  double mSQRT1_2 = 0.7071067811865476;
  double mSQRT2 = 1.4142135623730951;
};

// Each entry must pair a script name with the member of the same meaning, as the offset is all
// that links them. The members have to stay doubles to match kField_Number.
const NativeFieldRecord MathClass::kStaticFields[8] = {
    {"LN10", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mLN10), kField_Number)},
    {"E", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mE), kField_Number)},
    {"LN2", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mLN2), kField_Number)},
    {"LOG10E", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mLOG10E), kField_Number)},
    {"LOG2E", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mLOG2E), kField_Number)},
    {"PI", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mPI), kField_Number)},
    {"SQRT1_2", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mSQRT1_2), kField_Number)},
    {"SQRT2", nullptr, ConstField(VYX_FIELD_OFFSET(MathClass, mSQRT2), kField_Number)},
};

const NativeTypeRecord kMathType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "Math", "",
                                    &kObjectType, kNoInterfaces};

StaticTraits* BuildMathClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits, MathClass>(vm, &kMathClassRecord, kTypeCode_None);
}

}  // namespace

// 18 and 8 are the lengths of the static method and field tables. The zeros that follow match the
// null instance tables.
const NativeClassRecord kMathClassRecord = {&kMathType,         BuildMathClass,           18,      8,      0, 0,
                                            kMathStaticMethods, MathClass::kStaticFields, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
