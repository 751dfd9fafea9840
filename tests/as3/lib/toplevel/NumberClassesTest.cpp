// Boolean, Number, int and uint over the real library: the AS3 methods
// through the call machinery, the prototype functions, their receiver
// checks and the digit and radix ranges.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/toplevel/NumberFormat.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Runs the methods of the number classes and Boolean over tables of receivers, arguments and
// expected results. CallAS3 goes through the receiver's own class, while CallPrototype takes a
// function from a chosen class's prototype and applies it to any receiver, which is how wrong
// kinds and the prototypes themselves are tried. Both end in Finish, which packs text, value and
// error into an Outcome. The error is taken on each call, so one row cannot leave an exception
// pending for the next. One test also calls the formatters directly, and one switches the
// process's numeric locale.
const Error kDigitsRange("RangeError", 1002);
const Error kRadixRange("RangeError", 1003);
const Error kWrongReceiver("TypeError", 1004);

// kNone makes a call with no argument, while kUndefined passes one argument that is undefined. The
// two are kept apart because a method can see the difference in the argument count.
const Arg kNone = {Arg::None};
const Arg kUndefined = {Arg::Undefined};
const Arg kThrowing = {Arg::Throwing};

// Text is filled for a String result and stays empty for other kinds, so checks of valueOf must
// look at Result. Raised equals kNoError when nothing was thrown.
struct Outcome {
  std::string Text;
  CountedValue Result;
  Error Raised;
};

class NumberClassesTest : public ::testing::Test {
 protected:
  CountedValue Make(const Arg& a) { return vm.Make(a); }

  // The result and the error raised; the error is taken when not given.
  Outcome Finish(CountedValue& result) { return Finish(result, vm.TakeError()); }
  // CallAS3 uses this form because vm.CallAS3 has already handed its error over; asking the VM
  // again would find none.
  Outcome Finish(CountedValue& result, const Error& raised) {
    Outcome out;
    out.Raised = raised;
    if (result.IsKind(ValueKind::String)) out.Text = LibraryVm::Text(result);
    out.Result = result;
    return out;
  }

  // The AS3 method of the receiver's class, through the call machinery.
  Outcome CallAS3(const Arg& receiver, const char* name, const Arg& arg = kNone) {
    std::vector<CountedValue> args;
    // With kNone the list stays empty, so the method is called with an argument count of 0.
    if (arg.K != Arg::None) args.push_back(Make(arg));
    Error raised;
    CountedValue result = vm.CallAS3(Make(receiver), name, std::move(args), &raised);
    return Finish(result, raised);
  }

  // The function of the class's prototype applied to the receiver.
  Outcome CallPrototype(CoreClass c, const char* name, const CountedValue& self, const Arg& arg = kNone) {
    CountedValue result;
    ScriptObject* prototype = vm->GetCoreClass(c)->GetPrototype();
    // The function is looked up on the prototype object itself, by plain name. A missing one is
    // recorded as a failure, and the early return keeps the null cell from being read.
    Value* cell = prototype ? prototype->FindDynamicValue(vm.Str(name)) : nullptr;
    EXPECT_NE(cell, nullptr) << name;
    if (!cell) return Finish(result);
    CountedValue function(*cell);
    CountedValue argument = Make(arg);
    // The argument's address is passed in either case, but for kNone the count of 0 tells the
    // callee not to read it.
    vm->ExecuteValue(function, self, &result, arg.K == Arg::None ? 0 : 1, &argument, false);
    return Finish(result);
  }
  Outcome CallPrototype(CoreClass c, const char* name, const Arg& receiver, const Arg& arg = kNone) {
    return CallPrototype(c, name, Make(receiver), arg);
  }

  // Wraps the prototype object as a receiver, for the tests in which a class's functions meet
  // their own prototype or that of another class.
  CountedValue PrototypeValue(CoreClass c) {
    CountedValue v;
    v.AssignObject(vm->GetCoreClass(c)->GetPrototype());
    return v;
  }

  LibraryTestVm vm;
};

struct TextCase {
  Arg Receiver;
  const char* Method;
  Arg Argument;
  const char* Expected;  // null: the error below
  Error Raised;
};

class NumberTextTest : public NumberClassesTest {
 protected:
  // The array's size is deduced from the table, so rows can be added without a count to keep in
  // step. The error is compared for each row, also for those that expect a text; the text is
  // skipped where Expected is null.
  template <size_t N>
  void ExpectTexts(const TextCase (&cases)[N]) {
    for (const TextCase& c : cases) {
      SCOPED_TRACE(std::string(c.Method) + " on kind " + std::to_string(int(c.Receiver.K)) + " " +
                   std::to_string(c.Receiver.N));
      const Outcome out = CallAS3(c.Receiver, c.Method, c.Argument);
      EXPECT_EQ(out.Raised, c.Raised);
      if (c.Expected) {
        EXPECT_EQ(out.Text, c.Expected);
      }
    }
  }
};

TEST_F(NumberTextTest, ToStringWithARadix) {
  // A radix other than 10 drops the fraction, and a zero left over has no sign: -1.5 gives "-1"
  // but -0.5 gives "0". Radix 10 writes the usual text, so 1e21 is "1e+21". The radix itself loses
  // its fraction: 16.9 counts as 16, and 35 = 2 * 16 + 3 gives "23".
  const TextCase cases[] = {
      {N(255), "toString", I(16), "ff", kNoError},
      {N(-255), "toString", I(16), "-ff", kNoError},
      {N(0.5), "toString", I(2), "0", kNoError},
      {N(-1.5), "toString", I(2), "-1", kNoError},
      // The whole integer part, not its 32 bits.
      {N(4294967295.0), "toString", I(16), "ffffffff", kNoError},
      {N(4294967296.0 + 10), "toString", I(16), "10000000a", kNoError},
      {N(-1e100), "toString", I(16),
       "-1249ad2594c37d0000000000000000000000000000000000000000000000000000000000000000000000", kNoError},
      {N(9007199254740994.0), "toString", I(3), "1121202011211211122211100012101121", kNoError},
      {N(1e21), "toString", I(36), "5v1j4f4ds79m9s", kNoError},
      {N(-0.5), "toString", I(2), "0", kNoError},
      {N(1.5), "toString", kNone, "1.5", kNoError},
      {N(1.5), "toString", kUndefined, "1.5", kNoError},
      {N(1e21), "toString", I(10), "1e+21", kNoError},
      {N(NAN), "toString", I(16), "NaN", kNoError},
      {N(-INFINITY), "toString", I(2), "-Infinity", kNoError},
      {N(1.5), "toLocaleString", I(2), "1", kNoError},
      {N(35), "toString", I(36), "z", kNoError},
      {N(35), "toString", N(16.9), "23", kNoError},
      {N(1), "toString", I(1), nullptr, kRadixRange},
      {N(1), "toString", I(37), nullptr, kRadixRange},
      {N(1), "toString", I(0), nullptr, kRadixRange},
      {I(255), "toString", I(16), "ff", kNoError},
      {I(-255), "toString", I(16), "-ff", kNoError},
      {I(0), "toString", I(2), "0", kNoError},
      {I(-2147483648.0), "toString", I(2), "-10000000000000000000000000000000", kNoError},
      {I(255), "toString", I(17), "f0", kNoError},
      {I(-2147483648.0), "toString", I(36), "-zik0zk", kNoError},
      {I(255), "toString", I(37), nullptr, kRadixRange},
      {I(255), "toString", I(1), nullptr, kRadixRange},
      {U(4294967295.0), "toString", I(16), "ffffffff", kNoError},
      {U(4294967295.0), "toString", kNone, "4294967295", kNoError},
      {U(8), "toString", I(17), "8", kNoError},
      {U(4294967295.0), "toString", I(36), "1z141z3", kNoError},
      {U(8), "toString", I(37), nullptr, kRadixRange},
      {B(true), "toString", kNone, "true", kNoError},
      {B(false), "toString", kNone, "false", kNoError},
  };
  // The rows fix the radix range at 2 to 36, with 0, 1 and 37 raising the error. The smallest int
  // is there because its magnitude, 2147483648, does not fit an int, so negating it as an int
  // would overflow.
  ExpectTexts(cases);
}

// int and uint share the 32 bits; each class writes them its own way.
TEST_F(NumberClassesTest, IntegerMethodsReadTheOtherKindsBits) {
  for (CoreClass c : {kCore_Int, kCore_UInt}) {
    const bool isInt = c == kCore_Int;
    SCOPED_TRACE(isInt ? "int" : "uint");
    // The bits of 4294967295 read as an int are -1, which radix 16 writes as "-1"; uint keeps the
    // unsigned value and writes "ffffffff".
    Outcome text = CallPrototype(c, "toString", U(4294967295.0), I(16));
    EXPECT_EQ(text.Raised, kNoError);
    EXPECT_EQ(text.Text, isInt ? "-1" : "ffffffff");
    // The result takes the kind of the class whose function is called, not that of the receiver:
    // uint's valueOf turns the int -1 into the uint 4294967295.
    Outcome value = CallPrototype(c, "valueOf", I(-1));
    ASSERT_EQ(value.Raised, kNoError);
    if (isInt) {
      ASSERT_TRUE(value.Result.IsKind(ValueKind::Int));
      EXPECT_EQ(value.Result.GetInt(), -1);
    } else {
      ASSERT_TRUE(value.Result.IsKind(ValueKind::UInt));
      EXPECT_EQ(value.Result.GetUInt(), 4294967295u);
    }
  }
}

// Digits of the exact binary value: the fixed and precision forms round
// halfway cases away from zero, the exponent form cuts.
TEST_F(NumberTextTest, DigitConversionsRoundTheExactValue) {
  // The same digits can end differently by method. toExponential cuts, so 1234.5 with 3 digits is
  // "1.234e+3" and 999.5 with 2 is "9.99e+2". toPrecision rounds, so 99.5 with 2 digits carries to
  // 100, which no longer fits two digits and becomes "1.0e+2". Small numbers stay in fixed form
  // there, as 0.00000000012 shows. An exponent of 0 is not written: 1 with 2 digits gives "1.00".
  const TextCase cases[] = {
      {N(123.456), "toFixed", I(2), "123.46", kNoError},
      {N(123.456), "toExponential", I(2), "1.23e+2", kNoError},
      {N(123.456), "toPrecision", I(4), "123.5", kNoError},
      {N(1.5), "toPrecision", I(4), "1.500", kNoError},
      {N(0.0000123), "toPrecision", I(2), "0.000012", kNoError},
      {N(5), "toExponential", kNone, "5", kNoError},
      {N(1e21), "toFixed", I(0), "1000000000000000000000", kNoError},
      {N(0.1), "toFixed", I(20), "0.10000000000000000555", kNoError},
      {N(123), "toExponential", I(1), "1.2e+2", kNoError},
      {N(123), "toExponential", kUndefined, "1e+2", kNoError},
      {N(123), "toExponential", {Arg::Null}, "1e+2", kNoError},
      {N(1e-7), "toPrecision", I(3), "0.000000100", kNoError},
      {N(1.2345e-10), "toPrecision", I(2), "0.00000000012", kNoError},
      {N(1e100), "toExponential", I(0), "1e+100", kNoError},
      {N(-9.87654e-200), "toExponential", I(5), "-9.87653e-200", kNoError},
      {N(5e-324), "toExponential", I(3), "4.940e-324", kNoError},
      {N(1.7976931348623157e308), "toExponential", I(20), "1.79769313486231570814e+308", kNoError},
      {N(16716550), "toExponential", I(3), "1.671e+7", kNoError},
      {N(1.2315e-8), "toExponential", I(4), "1.2314e-8", kNoError},
      // Exact ties round up; 1.005 and 1.45 lie below their ties.
      {N(2.5), "toFixed", kNone, "3", kNoError},
      {N(-2.5), "toFixed", I(0), "-3", kNoError},
      {N(0.5), "toFixed", I(0), "1", kNoError},
      {N(1.005), "toFixed", I(2), "1.00", kNoError},
      {N(1.45), "toFixed", I(1), "1.4", kNoError},
      {N(1234.5), "toExponential", I(3), "1.234e+3", kNoError},
      {N(0.25), "toPrecision", I(1), "0.3", kNoError},
      // A carry adds a digit or moves to the exponent form.
      {N(999.5), "toExponential", I(2), "9.99e+2", kNoError},
      {N(99.5), "toPrecision", I(2), "1.0e+2", kNoError},
      {N(9.999), "toFixed", I(2), "10.00", kNoError},
      {N(0.0005), "toFixed", I(3), "0.001", kNoError},
      {N(0.0004), "toFixed", I(3), "0.000", kNoError},
      {N(-0.0001), "toFixed", I(2), "-0.00", kNoError},
      {N(-0.0), "toFixed", I(1), "0.0", kNoError},
      {N(1.25), "toFixed", N(1.9), "1.3", kNoError},
      {N(123456), "toPrecision", I(21), "123456.000000000000000", kNoError},
      {N(123456), "toPrecision", I(2), "1.2e+5", kNoError},
      {N(0.000001), "toPrecision", I(1), "0.000001", kNoError},
      // Without an exponent of its own, 0 has these forms.
      {N(0), "toExponential", kNone, "1e-15", kNoError},
      {N(-0.0), "toExponential", I(3), "0.000e-16", kNoError},
      {N(0), "toPrecision", I(1), "0.0", kNoError},
      {N(-0.0), "toPrecision", I(3), "0.000", kNoError},
      {N(1), "toExponential", I(2), "1.00", kNoError},
      // toPrecision without a count is toString.
      {N(1.5), "toPrecision", kNone, "1.5", kNoError},
      {N(1e21), "toPrecision", kUndefined, "1e+21", kNoError},
      {N(0), "toPrecision", {Arg::Null}, "0", kNoError},
      {U(4294967295.0), "toPrecision", kNone, "4294967295", kNoError},
      {N(NAN), "toFixed", I(2), "NaN", kNoError},
      {N(-NAN), "toExponential", I(2), "NaN", kNoError},
      {N(-INFINITY), "toFixed", I(2), "-Infinity", kNoError},
      {N(INFINITY), "toExponential", I(2), "Infinity", kNoError},
      {N(NAN), "toPrecision", I(2), "NaN", kNoError},
      {N(INFINITY), "toPrecision", kNone, "Infinity", kNoError},
      {I(-42), "toFixed", I(2), "-42.00", kNoError},
      {U(4294967295.0), "toExponential", I(3), "4.294e+9", kNoError},
      {I(7), "toPrecision", I(3), "7.00", kNoError},
      // The range comes first, also for NaN.
      {N(NAN), "toFixed", I(21), nullptr, kDigitsRange},
      {N(NAN), "toPrecision", I(0), nullptr, kDigitsRange},
      {N(1), "toFixed", I(21), nullptr, kDigitsRange},
      {N(1), "toFixed", I(-1), nullptr, kDigitsRange},
      {N(1), "toExponential", I(21), nullptr, kDigitsRange},
      {N(1), "toExponential", I(-1), nullptr, kDigitsRange},
      {N(1), "toPrecision", I(0), nullptr, kDigitsRange},
      {N(1), "toPrecision", I(22), nullptr, kDigitsRange},
      {I(1), "toFixed", I(21), nullptr, kDigitsRange},
      {U(1), "toPrecision", I(0), nullptr, kDigitsRange},
      // The count is the 32-bit conversion of the argument.
      {N(1), "toFixed", N(4294967297.0), "1.0", kNoError},
  };
  // toFixed and toExponential accept 0 to 20 digits, toPrecision 1 to 21. The argument is
  // converted before the range check: 4294967297 is 2^32 + 1, its low 32 bits are 1, and the call
  // gives "1.0" instead of an error.
  ExpectTexts(cases);
}

TEST_F(NumberClassesTest, FixedFormOfTheLargestNumberIsComplete) {
  // The largest double is an integer of 309 digits, and toFixed must write them in full, with no
  // exponent form and no zeros in place of the later digits.
  const std::string digits =
      "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045"
      "89535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423"
      "04583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";
  Outcome out = CallAS3(N(1.7976931348623157e308), "toFixed", I(20));
  EXPECT_EQ(out.Raised, kNoError);
  EXPECT_EQ(out.Text, digits + ".00000000000000000000");
  out = CallAS3(N(-1.7976931348623157e308), "toFixed", I(20));
  EXPECT_EQ(out.Text, "-" + digits + ".00000000000000000000");
  // The formatters' own bounds: room for the longest texts, and a cut
  // that still ends the text.
  char buffer[kRadixTextSize];
  // The length is a sign, 309 digits, a point and 20 decimals, 331 in total, although 21 decimals
  // are asked for. The buffer has kRadixTextSize characters, so kFormattedNumberSize must not be
  // larger than that.
  EXPECT_EQ(FormatFixed(buffer, kFormattedNumberSize, -1.7976931348623157e308, 21), 331u);
  // The smallest double has its first digit at the 324th decimal place: a sign, "0.", 323 zeros
  // and 21 digits make 347. The digits therefore start at offset 326, where the check below reads
  // them.
  EXPECT_EQ(FormatPrecision(buffer, kFormattedNumberSize, -5e-324, 21), 347u);
  EXPECT_EQ(std::string(buffer, 6), "-0.000");
  EXPECT_EQ(std::string(buffer + 326), "494065645841246544177");
  // The largest double has 1024 binary digits, and the sign makes 1025; the buffer also needs room
  // for the terminator.
  EXPECT_EQ(FormatIntegerInRadix(buffer, sizeof buffer, -1.7976931348623157e308, 2), 1025u);
  // A size of 4 leaves room for three characters and the terminator, so the text is cut to "1.0"
  // and the returned length is that of the cut text. A size of 1, below, holds just the terminator
  // and gives length 0.
  EXPECT_EQ(FormatPrecision(buffer, 4, 1.0, 21), 3u);
  EXPECT_STREQ(buffer, "1.0");
  EXPECT_EQ(FormatExponential(buffer, 1, 1.5, 2), 0u);
  EXPECT_STREQ(buffer, "");
}

TEST_F(NumberClassesTest, DecimalPointIsAPointInAnyLocale) {
  const char* const kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : kCommaLocales) {
    // setlocale returns null and changes nothing for a locale that is not installed, so the loop
    // stops at the first one that took effect, and the skip below leaves the locale as it was.
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
  const Outcome fixed = CallAS3(N(1.5), "toFixed", I(2));
  const Outcome exponent = CallAS3(N(1234.5), "toExponential", I(3));
  const Outcome general = CallAS3(N(0.25), "toPrecision", I(1));
  // The numeric locale belongs to the whole process. It is set back right after the three calls
  // and before the checks, so neither the checks nor later tests run with a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(fixed.Text, "1.50") << chosen;
  EXPECT_EQ(exponent.Text, "1.234e+3") << chosen;
  EXPECT_EQ(general.Text, "0.3") << chosen;
}

TEST_F(NumberClassesTest, ReceiversOfTheWrongKindAreRefused) {
  struct Case {
    CoreClass Class;
    const char* Method;
    Arg Receiver;
  };
  // These functions check the receiver's kind and do not convert it: Number's refuse the int 5 and
  // the string "5", and int's refuse the Number 5 although its value is whole.
  const Case cases[] = {
      {kCore_Number, "toString", S("5")},     {kCore_Number, "toLocaleString", I(5)},
      {kCore_Number, "valueOf", I(5)},        {kCore_Int, "toString", N(5)},
      {kCore_Int, "toLocaleString", N(5)},    {kCore_UInt, "valueOf", B(true)},
      {kCore_Boolean, "toString", I(1)},      {kCore_Boolean, "valueOf", S("true")},
      {kCore_Number, "toString", kUndefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    EXPECT_EQ(CallPrototype(c.Class, c.Method, c.Receiver).Raised, kWrongReceiver);
  }
  // Another class's prototype is no stand-in for the default value.
  EXPECT_EQ(CallPrototype(kCore_Number, "toString", PrototypeValue(kCore_Int)).Raised, kWrongReceiver);
}

TEST_F(NumberClassesTest, OwnPrototypeAnswersTheDefaultValue) {
  struct Case {
    CoreClass Class;
    const char* Method;
    Arg Argument;
    const char* Text;  // null: the value below
    ValueKind Kind;
  };
  // The default answer of toString comes before any look at the radix: 99 is out of range, yet the
  // text is "0" and nothing is raised. The digit methods do use their argument on the prototype,
  // which counts as 0, so toFixed(2) gives "0.00".
  const Case cases[] = {
      {kCore_Number, "toString", kNone, "0", ValueKind::String},
      {kCore_Number, "toLocaleString", I(99), "0", ValueKind::String},
      {kCore_Int, "toString", I(99), "0", ValueKind::String},
      {kCore_UInt, "toLocaleString", kNone, "0", ValueKind::String},
      {kCore_Boolean, "toString", kNone, "false", ValueKind::String},
      {kCore_Number, "toFixed", I(2), "0.00", ValueKind::String},
      {kCore_Int, "toExponential", I(1), "0.0e-16", ValueKind::String},
      {kCore_Number, "valueOf", kNone, nullptr, ValueKind::Number},
      {kCore_Int, "valueOf", kNone, nullptr, ValueKind::Int},
      {kCore_UInt, "valueOf", kNone, nullptr, ValueKind::UInt},
      {kCore_Boolean, "valueOf", kNone, nullptr, ValueKind::Boolean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    const Outcome out = CallPrototype(c.Class, c.Method, PrototypeValue(c.Class), c.Argument);
    ASSERT_EQ(out.Raised, kNoError);
    ASSERT_TRUE(out.Result.IsKind(c.Kind));
    // A null Text marks the valueOf rows, whose result is not a string and is compared with zero
    // below.
    if (c.Text) {
      EXPECT_EQ(out.Text, c.Text);
      continue;
    }
    CountedValue zero;
    zero.SetInt(0);
    // An int 0 is strictly equal to a Number or uint 0, so one zero serves the three numeric
    // classes. false is not strictly equal to 0, so Boolean is checked by itself.
    EXPECT_TRUE(c.Kind == ValueKind::Boolean ? !out.Result.GetBool() : Value::StrictEquals(out.Result, zero));
  }
}

TEST_F(NumberClassesTest, PrototypeDigitMethodsConvertTheReceiver) {
  struct Case {
    CoreClass Class;
    Arg Receiver;
    const char* Method;
    Arg Argument;
    const char* Expected;
  };
  // Unlike toString and valueOf, the digit methods first convert the receiver to the class's own
  // type. For int, 3.9 becomes 3 and gives "3.0", and 4294967295 wraps to -1; for uint, -1 becomes
  // 4294967295; for Number, undefined becomes NaN.
  const Case cases[] = {
      {kCore_Number, S("1.5"), "toFixed", I(2), "1.50"},   {kCore_Number, B(true), "toExponential", I(0), "1"},
      {kCore_Number, kUndefined, "toFixed", I(0), "NaN"},  {kCore_Int, N(3.9), "toFixed", I(1), "3.0"},
      {kCore_Int, N(4294967295.0), "toFixed", I(0), "-1"}, {kCore_UInt, I(-1), "toFixed", I(0), "4294967295"},
      {kCore_UInt, S("12"), "toPrecision", I(1), "1e+1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    const Outcome out = CallPrototype(c.Class, c.Method, c.Receiver, c.Argument);
    EXPECT_EQ(out.Raised, kNoError);
    EXPECT_EQ(out.Text, c.Expected);
  }
  // A receiver whose conversion throws becomes TypeError 1034.
  for (CoreClass c : {kCore_Number, kCore_Int, kCore_UInt})
    for (const char* method : {"toFixed", "toExponential", "toPrecision"}) {
      SCOPED_TRACE(method);
      // The receiver's own exception is not passed on, so the error here must not carry the thrown
      // text, as it does for a throwing argument below.
      EXPECT_EQ(CallPrototype(c, method, kThrowing, I(1)).Raised, Error("TypeError", 1034));
    }
  // An argument whose conversion throws keeps its own exception.
  const Outcome thrown = CallPrototype(kCore_Number, "toFixed", N(1), kThrowing);
  EXPECT_EQ(thrown.Raised.first, LibraryVm::kThrownText);
  EXPECT_TRUE(thrown.Result.IsUndefined());
}

TEST_F(NumberClassesTest, PrototypesHoldTheirTablesThenTheConstructor) {
  struct Case {
    CoreClass Class;
    std::vector<const char*> Names;
  };
  const std::vector<const char*> numeric = {"toString",      "toLocaleString", "valueOf",
                                            "toExponential", "toFixed",        "toPrecision"};
  const Case cases[] = {
      {kCore_Number, numeric}, {kCore_Int, numeric}, {kCore_UInt, numeric}, {kCore_Boolean, {"toString", "valueOf"}}};
  for (const Case& c : cases) {
    ClassObject* cls = vm->GetCoreClass(c.Class);
    SCOPED_TRACE(LibraryVm::Text(cls->GetStaticTraits()->GetName()));
    ScriptObject* prototype = cls->GetPrototype();
    ASSERT_NE(prototype, nullptr);
    for (const char* name : c.Names) {
      Value* cell = prototype->FindDynamicValue(vm.Str(name));
      ASSERT_NE(cell, nullptr) << name;
      // The cell must hold a thunk before GetThunk is called on it. The prototype's functions
      // belong to no namespace, so their records must have a null NamespaceUri.
      ASSERT_TRUE(cell->IsKind(ValueKind::Thunk)) << name;
      EXPECT_TRUE(cell->GetThunk()->NamespaceUri == nullptr);
    }
    // Object's own functions come first and are kept where not replaced.
    EXPECT_NE(prototype->FindDynamicValue(vm.Str("hasOwnProperty")), nullptr);
    Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
    ASSERT_NE(constructor, nullptr);
    // The constructor cell leads back to the same class object that owns the prototype.
    EXPECT_EQ(GetScriptObject(*constructor), cls);
    // Starting at 0 and getting 0 back means that enumeration finds nothing, although the
    // prototype holds the functions and the constructor: none of them may show up in a script's
    // for-in loop.
    EXPECT_EQ(prototype->NextDynamicIndex(0), 0u);
  }
}

TEST_F(NumberClassesTest, CallMachineryChecksTheArgumentCounts) {
  CountedValue self = Make(N(1));
  // Both values are valid as a radix and as a digit count, so the error can come from the number
  // of arguments alone. The five methods below take at most one and are given two.
  CountedValue args[2] = {Make(I(2)), Make(I(3))};
  CountedValue result;
  for (const char* method : {"toString", "toFixed", "toPrecision", "toExponential", "toLocaleString"}) {
    SCOPED_TRACE(method);
    vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(method)), self, &result, 2, args);
    EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
  }
  // valueOf takes no argument, so the first entry of the same array is already one too many.
  vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str("valueOf")), self, &result, 1, args);
  EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
