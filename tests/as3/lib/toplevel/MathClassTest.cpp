// Math over the real library: its constants, its functions' special
// cases, the order rules of max and min, random's range and generator,
// and the class object that refuses calls and construction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/RandomGenerator.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Calls Math as a script would, with the class object as the receiver, and compares the Numbers
// that come back. SetUp looks the class up and wraps it in a value; Call passes the name and
// arguments on, and CallNumber also demands a result of kind Number. Tests that expect an
// exception use Call with an error output or take the error from the VM. SameNumber does the
// comparing because many rows expect NaN, which == never finds equal to itself.
class MathClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mMath = vm.Class("Math");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use mMath
    // without a null check.
    ASSERT_NE(mMath, nullptr);
    mMathValue.AssignClass(mMath);
  }

  CountedValue Str(const char* text) { return vm.StringValue(text); }

  // Math[name](args...) through the call machinery; NaN-free results are
  // Numbers. A raised error goes to errorOut (cleared).
  CountedValue Call(const char* name, std::vector<CountedValue> args, Error* errorOut = nullptr) {
    return vm.Call(mMathValue, name, std::move(args), errorOut);
  }

  double CallNumber(const char* name, std::vector<CountedValue> args) {
    CountedValue result = Call(name, std::move(args));
    EXPECT_TRUE(result.IsKind(ValueKind::Number)) << name << " kind " << UInt32(result.GetKind());
    // The wrong kind has already been recorded as a failure; -12345 gives the caller something to
    // compare and matches no expected result in these tests.
    return result.IsKind(ValueKind::Number) ? result.GetNumber() : -12345.0;
  }

  LibraryTestVm vm;
  ClassObject* mMath = nullptr;
  CountedValue mMathValue;
};

TEST_F(MathClassTest, ConstantsAreTheNearestDoublesAndReadOnly) {
  const std::pair<const char*, double> constants[] = {
      {"LN10", M_LN10},   {"E", M_E},   {"LN2", M_LN2},         {"LOG10E", M_LOG10E},
      {"LOG2E", M_LOG2E}, {"PI", M_PI}, {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2},
  };
  for (const auto& c : constants) {
    SCOPED_TRACE(c.first);
    CountedValue v;
    ASSERT_TRUE(vm->GetPropertyOfValue(mMathValue, vm.Public(c.first), &v));
    ASSERT_TRUE(v.IsKind(ValueKind::Number));
    EXPECT_TRUE(SameNumber(v.GetNumber(), c.second));
    // The write must report failure and also raise an error, whose number is left open. Taking
    // that error clears it before the constant is read again to show that its value has not
    // changed.
    EXPECT_FALSE(vm->SetPropertyOfValue(mMathValue, vm.Public(c.first), NumberValue(1)));
    EXPECT_NE(vm.TakeError(), kNoError);
    ASSERT_TRUE(vm->GetPropertyOfValue(mMathValue, vm.Public(c.first), &v));
    EXPECT_TRUE(SameNumber(v.GetNumber(), c.second));
  }
}

TEST_F(MathClassTest, ClassObjectRefusesCallAndConstruction) {
  CountedValue out;
  CountedValue arg = NumberValue(1);
  // The class object is called directly here, not through the fixture's Call. Each error is taken
  // before the next step, so 1075 belongs to the call and 1076 to the construction.
  mMath->Call(Value::GetUndefinedConst(), &out, 1, &arg);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1075));
  mMath->Construct(&out, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1076));
  // Neither refusal may write a result, so out is still undefined after both.
  EXPECT_TRUE(out.IsUndefined());
}

// Args needs at least one entry, because the trace text reads Args[0]; random, which takes none,
// has its own test.
struct FunctionCase {
  const char* Name;
  std::vector<double> Args;
  double Expected;
};

// Some rows differ from the C library on purpose of the class: C gives 1 for pow(1, NaN), pow(1,
// Infinity) and pow(-1, -Infinity), where NaN is expected here, and NaN for atan2(-Infinity, NaN),
// where -pi/2 is expected. Passing these arguments straight to C would fail.
TEST_F(MathClassTest, FunctionsAndTheirSpecialCases) {
  const double inf = INFINITY;
  const double nan = std::nan("");
  const double pi = 3.141592653589793;
  // The round rows follow floor(x + 0.5) with the sum rounded to a double. So -2.5 gives -2,
  // 0.49999999999999994 gives 1 because the sum becomes exactly 1, and 4503599627370497 gives
  // 4503599627370498 because its sum is a tie that goes to the even neighbour.
  const FunctionCase cases[] = {
      {"round", {-0.5}, 0.0},
      {"round", {-0.4}, 0.0},
      {"round", {2.5}, 3.0},
      {"round", {-2.5}, -2.0},
      {"round", {0.49999999999999994}, 1.0},
      {"round", {nan}, nan},
      {"round", {-inf}, -inf},
      {"round", {-0.0}, 0.0},
      {"round", {4503599627370497.0}, 4503599627370498.0},
      {"abs", {-0.0}, 0.0},
      {"abs", {-3.5}, 3.5},
      {"abs", {-inf}, inf},
      {"abs", {nan}, nan},
      {"pow", {nan, 0.0}, 1.0},
      {"pow", {nan, -0.0}, 1.0},
      {"pow", {1.0, inf}, nan},
      {"pow", {-1.0, nan}, nan},
      {"pow", {-1.0, -inf}, nan},
      {"pow", {1.0, nan}, nan},
      {"pow", {2.0, 0.5}, std::sqrt(2.0)},
      {"pow", {2.0, 10.0}, 1024.0},
      {"pow", {-8.0, 1.0 / 3.0}, nan},
      {"atan2", {-inf, nan}, -pi / 2},
      {"atan2", {inf, -inf}, 3 * pi / 4},
      {"atan2", {inf, inf}, pi / 4},
      {"atan2", {-inf, -inf}, -3 * pi / 4},
      {"atan2", {inf, 5.0}, pi / 2},
      {"atan2", {1.0, 1.0}, std::atan2(1.0, 1.0)},
      {"atan2", {-0.0, -1.0}, -pi},
      {"floor", {-0.5}, -1.0},
      {"ceil", {-0.5}, -0.0},
      {"sqrt", {-1.0}, nan},
      {"sqrt", {-0.0}, -0.0},
      {"log", {0.0}, -inf},
      {"exp", {-inf}, 0.0},
      {"sin", {-0.0}, -0.0},
      {"cos", {0.0}, 1.0},
      {"tan", {0.5}, std::tan(0.5)},
      {"acos", {2.0}, nan},
      {"asin", {1.0}, pi / 2},
      {"atan", {inf}, pi / 2},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "(" + std::to_string(c.Args[0]) + (c.Args.size() > 1 ? ", ..." : "") + ")");
    std::vector<CountedValue> args;
    for (double d : c.Args) args.push_back(NumberValue(d));
    EXPECT_TRUE(SameNumber(CallNumber(c.Name, args), c.Expected));
  }
}

TEST_F(MathClassTest, ArgumentsAreConvertedAndConversionErrorsPropagate) {
  EXPECT_TRUE(SameNumber(CallNumber("floor", {Str("2.7")}), 2.0));
  // An undefined argument converts to NaN, and abs keeps it. Below, true converts to 1, so pow(3,
  // true) is 3.
  EXPECT_TRUE(SameNumber(CallNumber("abs", {CountedValue()}), std::nan("")));
  CountedValue boolean;
  boolean.SetBool(true);
  EXPECT_TRUE(SameNumber(CallNumber("pow", {NumberValue(3), boolean}), 3.0));
  for (const char* name : {"abs", "round", "sqrt", "atan2", "pow"}) {
    SCOPED_TRACE(name);
    std::vector<CountedValue> args = {vm.ThrowingObject()};
    // atan2 and pow take two arguments, so a plain number follows the thrower; the expected
    // exception then comes from converting the first argument.
    if (std::strcmp(name, "atan2") == 0 || std::strcmp(name, "pow") == 0) args.push_back(NumberValue(1));
    Error error;
    CountedValue result = Call(name, args, &error);
    EXPECT_EQ(error.first, LibraryVm::kThrownText);
    EXPECT_TRUE(result.IsUndefined());
  }
}

TEST_F(MathClassTest, MaxAndMinCompareUnconvertedValues) {
  struct Case {
    const char* Name;
    std::vector<CountedValue> Args;
    double Expected;
  };
  std::vector<Case> cases;
  // Without arguments each function gives the value that any number would replace: -Infinity for
  // max and Infinity for min.
  cases.push_back({"max", {}, -INFINITY});
  cases.push_back({"min", {}, INFINITY});
  // Zeros of either sign compare equal, and the later one is the expected result for both
  // functions: max(0, -0) is -0 and max(-0, 0) is 0.
  cases.push_back({"max", {NumberValue(0.0), NumberValue(-0.0)}, -0.0});
  cases.push_back({"max", {NumberValue(-0.0), NumberValue(0.0)}, 0.0});
  cases.push_back({"min", {NumberValue(0.0), NumberValue(-0.0)}, -0.0});
  cases.push_back({"min", {NumberValue(-0.0), NumberValue(0.0)}, 0.0});
  cases.push_back({"max", {NumberValue(1), Str("3")}, 3.0});
  cases.push_back({"max", {Str("a")}, std::nan("")});
  cases.push_back({"max", {NumberValue(2), Str("10")}, 10.0});
  // Two strings compare as texts: "9" is above "10".
  cases.push_back({"max", {Str("9"), Str("10")}, 9.0});
  // As texts "10" is below "9", so min picks "10", and the winner is turned into the Number 10
  // afterwards. With a number on one side, as in max(2, "10") above, the comparison is numeric.
  cases.push_back({"min", {Str("9"), Str("10")}, 10.0});
  cases.push_back({"min", {NumberValue(3), NumberValue(-2), NumberValue(7)}, -2.0});
  cases.push_back({"max", {NumberValue(3), NumberValue(-2), NumberValue(7)}, 7.0});
  cases.push_back({"min", {NumberValue(NAN)}, std::nan("")});
  cases.push_back({"max", {NumberValue(1), NumberValue(NAN), Str("x")}, std::nan("")});
  // A NaN ends the scan: the thrower after it is never converted.
  cases.push_back({"max", {NumberValue(1), NumberValue(NAN), vm.ThrowingObject()}, std::nan("")});
  cases.push_back({"min", {NumberValue(NAN), NumberValue(1), vm.ThrowingObject()}, std::nan("")});
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " of " + std::to_string(c.Args.size()));
    EXPECT_TRUE(SameNumber(CallNumber(c.Name, c.Args), c.Expected));
  }
  // The comparison that meets the thrower converts it.
  for (const char* name : {"min", "max"}) {
    Error error;
    // A NaN in first place does not stop the scan by itself; it is noticed when compared with the
    // next argument. Here that argument is the thrower, so it is converted and its exception comes
    // out, unlike min(NaN, 1, thrower) above.
    CountedValue result = Call(name, {NumberValue(NAN), vm.ThrowingObject()}, &error);
    EXPECT_EQ(error.first, LibraryVm::kThrownText) << name;
    EXPECT_TRUE(result.IsUndefined());
  }
}

TEST_F(MathClassTest, RandomTakesTheProcessGeneratorsNextWord) {
  const UInt32 kSeed = 20260101;
  // A private generator with the same seed predicts the sequence. Each call of random must take
  // exactly one word, or the two sequences part and the index in the message shows where.
  RandomGenerator reference(kSeed);
  RandomGenerator::SeedGlobal(kSeed);
  for (int i = 0; i < 1000; ++i) {
    const double r = CallNumber("random", {});
    ASSERT_GE(r, 0.0);
    // The upper bound is included: the divisor is the largest 32-bit word, so a word of 4294967295
    // gives exactly 1.
    ASSERT_LE(r, 1.0);
    ASSERT_TRUE(SameNumber(r, double(reference.NextUInt32()) / 4294967295.0)) << i;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
