// Number formatting and Math cross-checked against node, where the two
// languages agree; the cases where they differ by design are listed with
// both answers. Skipped when node is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

constexpr int kNoArgument = -1000;

// Runs the expressions in node; one printed result per expression ("-0"
// for negative zero, else String(value)). Empty when node failed.
std::vector<std::string> RunInNode(const std::vector<std::string>& expressions) {
  std::string script = "const show = v => (Object.is(v, -0) ? '-0' : String(v));\n";
  for (const std::string& e : expressions) script += "console.log(show(" + e + "));\n";
  return RunNodeLines(script, expressions.size());
}

// Our text of a number, "-0" for negative zero.
std::string Show(double d) {
  if (d == 0 && std::signbit(d)) return "-0";
  char buffer[kNumberTextSize];
  NumberToText(buffer, sizeof buffer, d);
  return buffer;
}

class NumberNodeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  }

  // The AS3 method of Number (receiverIsInt: of int) on value.
  std::string Format(double value, bool receiverIsInt, const char* method, int argument) {
    const CountedValue self = receiverIsInt ? IntValue(SInt32(value)) : NumberValue(value);
    std::vector<CountedValue> args;
    if (argument != kNoArgument) args.push_back(IntValue(argument));
    Error error;
    const CountedValue result = vm.CallAS3(self, method, std::move(args), &error);
    if (!error.first.empty()) return "error " + error.first;
    return LibraryVm::Text(result);
  }

  std::string MathText(const char* function, const std::vector<double>& args) {
    std::vector<CountedValue> values;
    for (double d : args) values.push_back(NumberValue(d));
    Error error;
    const CountedValue result = vm.Call(vm.ClassValue("Math"), function, std::move(values), &error);
    if (!error.first.empty() || !result.IsKind(ValueKind::Number)) return "error " + error.first;
    return Show(result.GetNumber());
  }

  static std::string FormatExpression(double value, const char* method, int argument) {
    return "(" + JsNumberLiteral(value) + ")." + method + "(" + (argument == kNoArgument ? "" : std::to_string(argument)) + ")";
  }
  static std::string MathExpression(const char* function, const std::vector<double>& args) {
    std::string e = std::string("Math.") + function + "(";
    for (size_t i = 0; i < args.size(); ++i) e += (i ? "," : "") + JsNumberLiteral(args[i]);
    return e + ")";
  }

  LibraryTestVm vm;
};

struct FormatCase {
  double Value;
  const char* Method;
  int Argument;
};

// toString of integral values in any radix (exact below 2^53, and in the
// power-of-two radixes), toFixed below 1e21, toExponential of nonzero
// values whose exponent is not 0 where cutting and rounding agree,
// toPrecision with a count above 1e-7.
const FormatCase kAgreeingFormats[] = {
    {255, "toString", 16},
    {-255, "toString", 16},
    {2147483647, "toString", 2},
    {-2147483648.0, "toString", 8},
    {123456789, "toString", 10},
    {1e21, "toString", kNoArgument},
    {0.1, "toString", kNoArgument},
    {1.0 / 3, "toString", 10},
    {-1e-7, "toString", kNoArgument},
    {5e-324, "toString", kNoArgument},
    {1.7976931348623157e308, "toString", kNoArgument},
    {4095, "toString", 16},
    {4294967295.0, "toString", 16},
    {-1e100, "toString", 16},
    {1e307, "toString", 2},
    {9007199254740991.0, "toString", 36},
    {-123456789, "toString", 7},
    {0.1, "toFixed", 20},
    {123.456, "toFixed", 2},
    {1.005, "toFixed", 2},
    {-1.5e-7, "toFixed", 3},
    {1e20, "toFixed", 2},
    {123456789.123456789, "toFixed", 5},
    {0.000001, "toFixed", 7},
    {1.45, "toFixed", 1},
    {8.345, "toFixed", 2},
    {99.99, "toFixed", 0},
    {-1.26, "toFixed", 1},
    {3, "toFixed", kNoArgument},
    {2.5, "toFixed", 0},
    {0.5, "toFixed", 0},
    {-2.5, "toFixed", 0},
    {-0.0, "toFixed", 1},
    {1.255, "toFixed", 2},
    {9.995, "toFixed", 2},
    {123.456, "toExponential", 2},
    {0.00001234, "toExponential", 3},
    {1e100, "toExponential", 0},
    {-9.87654e-200, "toExponential", 4},
    {1.7976931348623157e308, "toExponential", 16},
    {5e-324, "toExponential", 2},
    {1234.5, "toExponential", 4},
    {123.456, "toPrecision", 4},
    {0.000123, "toPrecision", 2},
    {1.25e-3, "toPrecision", 3},
    {987654.321, "toPrecision", 9},
    {-0.5, "toPrecision", 1},
    {1.5, "toPrecision", 2},
    {1.5, "toPrecision", 4},
    {0.0000123, "toPrecision", 2},
    {1e-6, "toPrecision", 3},
    {99.5, "toPrecision", 2},
    {0.25, "toPrecision", 1},
    {123456, "toPrecision", 21},
    {1e21, "toPrecision", 3},
    {1.5, "toPrecision", kNoArgument},
};

// The same toString and toFixed cases on an int receiver.
const FormatCase kAgreeingIntFormats[] = {
    {255, "toString", 16}, {-255, "toString", 2},     {-2147483648.0, "toString", 16}, {0, "toString", 7},
    {77, "toFixed", 3},    {-5, "toFixed", 0},        {12345, "toPrecision", 5},       {7, "toPrecision", 3},
    {255, "toString", 36}, {-77, "toExponential", 1},
};

TEST_F(NumberNodeCheckTest, FormattingAgreesWithNode) {
  std::vector<std::string> expressions;
  for (const FormatCase& c : kAgreeingFormats) expressions.push_back(FormatExpression(c.Value, c.Method, c.Argument));
  for (const FormatCase& c : kAgreeingIntFormats)
    expressions.push_back(FormatExpression(c.Value, c.Method, c.Argument));
  const std::vector<std::string> node = RunInNode(expressions);
  ASSERT_EQ(node.size(), expressions.size()) << "node did not run";
  size_t i = 0;
  for (const FormatCase& c : kAgreeingFormats) {
    EXPECT_EQ(Format(c.Value, false, c.Method, c.Argument), node[i]) << expressions[i];
    ++i;
  }
  for (const FormatCase& c : kAgreeingIntFormats) {
    EXPECT_EQ(Format(c.Value, true, c.Method, c.Argument), node[i]) << "int " << expressions[i];
    ++i;
  }
}

struct MathCase {
  const char* Function;
  std::vector<double> Args;
  bool Approximate;  // the platforms' libraries may differ in the last bits
};

TEST_F(NumberNodeCheckTest, MathAgreesWithNode) {
  const double inf = INFINITY;
  const double nan = std::nan("");
  const std::vector<MathCase> cases = {
      {"round", {-2.5}, false},
      {"round", {2.5}, false},
      {"round", {-2.6}, false},
      {"round", {1e300}, false},
      {"round", {-inf}, false},
      {"round", {nan}, false},
      {"round", {0.5}, false},
      {"abs", {-0.0}, false},
      {"abs", {-7.25}, false},
      {"floor", {-1.5}, false},
      {"ceil", {-0.5}, false},
      {"ceil", {1.0000001}, false},
      {"sqrt", {2}, false},
      {"sqrt", {-0.0}, false},
      {"sqrt", {-1}, false},
      {"pow", {2, 0.5}, false},
      {"pow", {nan, 0}, false},
      {"pow", {1, inf}, false},
      {"pow", {-1, nan}, false},
      {"pow", {-2, 3}, false},
      {"pow", {0, -1}, false},
      {"pow", {-0.0, -3}, false},
      {"pow", {10, 308}, false},
      {"pow", {-8, 1.0 / 3}, false},
      {"atan2", {inf, -inf}, false},
      {"atan2", {-inf, inf}, false},
      {"atan2", {-0.0, -1}, false},
      {"atan2", {1, 2}, true},
      {"max", {}, false},
      {"min", {}, false},
      {"max", {1, nan, 3}, false},
      {"min", {4, -1, 2}, false},
      {"max", {-3, 8, 8}, false},
      {"sin", {0.5}, true},
      {"cos", {2}, true},
      {"tan", {1}, true},
      {"exp", {1}, true},
      {"log", {10}, true},
      {"asin", {0.3}, true},
      {"acos", {-0.7}, true},
      {"atan", {5}, true},
      {"log", {-1}, false},
      {"exp", {-inf}, false},
  };
  std::vector<std::string> expressions;
  for (const MathCase& c : cases) expressions.push_back(MathExpression(c.Function, c.Args));
  const std::vector<std::string> node = RunInNode(expressions);
  ASSERT_EQ(node.size(), expressions.size()) << "node did not run";
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string ours = MathText(cases[i].Function, cases[i].Args);
    if (!cases[i].Approximate) {
      EXPECT_EQ(ours, node[i]) << expressions[i];
      continue;
    }
    const double a = std::strtod(ours.c_str(), nullptr);
    const double b = std::strtod(node[i].c_str(), nullptr);
    EXPECT_NEAR(a, b, std::fabs(b) * 4e-16) << expressions[i] << ": " << ours << " vs " << node[i];
  }
}

// Where the two differ by design: node's answer, then ours.
TEST_F(NumberNodeCheckTest, SpecifiedDifferencesFromNode) {
  struct Difference {
    const char* Expression;
    std::string Node;
    std::string Ours;
  };
  const Difference differences[] = {
      // Radixes other than 10 write the integer part, not the fraction.
      {"(0.5).toString(2)", "0.1", Format(0.5, false, "toString", 2)},
      // Every digit of a large integer is exact, also in radixes that are
      // not powers of two.
      {"(1e21).toString(36)", "5v1j4f4ds7c000", Format(1e21, false, "toString", 36)},
      // The fixed form never switches to exponents.
      {"(1e21).toFixed(0)", "1e+21", Format(1e21, false, "toFixed", 0)},
      // The exponent form leaves out a zero exponent, writes zero with
      // its own exponents and reads a missing count as 0.
      {"(1).toExponential(1)", "1.0e+0", Format(1, false, "toExponential", 1)},
      {"(0).toExponential(2)", "0.00e+0", Format(0, false, "toExponential", 2)},
      {"(0).toExponential()", "0e+0", Format(0, false, "toExponential", kNoArgument)},
      {"(123).toExponential()", "1.23e+2", Format(123, false, "toExponential", kNoArgument)},
      // The exponent form cuts the digits.
      {"(999.5).toExponential(2)", "1.00e+3", Format(999.5, false, "toExponential", 2)},
      // toPrecision writes zero with as many fraction digits as the count,
      // and small values without exponent.
      {"(0).toPrecision(1)", "0", Format(0, false, "toPrecision", 1)},
      {"(1e-7).toPrecision(3)", "1.00e-7", Format(1e-7, false, "toPrecision", 3)},
      // round is floor(x + 0.5) without a sign of zero; atan2 of an
      // infinite y ignores x; max and min let the last of equals win and
      // compare two strings as texts.
      {"Math.round(-0.4)", "-0", MathText("round", {-0.4})},
      {"Math.round(0.49999999999999994)", "0", MathText("round", {0.49999999999999994})},
      {"Math.atan2(-Infinity,NaN)", "NaN", MathText("atan2", {-INFINITY, NAN})},
      {"Math.max(0,-0)", "0", MathText("max", {0.0, -0.0})},
      {"Math.min(-0,0)", "-0", MathText("min", {-0.0, 0.0})},
  };
  const std::string ours[] = {"0",
                              "5v1j4f4ds79m9s",
                              "1000000000000000000000",
                              "1.0",
                              "0.00e-16",
                              "1e-15",
                              "1e+2",
                              "9.99e+2",
                              "0.0",
                              "0.000000100",
                              "0",
                              "1",
                              Show(-3.141592653589793 / 2),
                              "-0",
                              "0"};
  std::vector<std::string> expressions;
  for (const Difference& d : differences) expressions.push_back(d.Expression);
  const std::vector<std::string> node = RunInNode(expressions);
  ASSERT_EQ(node.size(), expressions.size()) << "node did not run";
  for (size_t i = 0; i < node.size(); ++i) {
    SCOPED_TRACE(differences[i].Expression);
    EXPECT_EQ(node[i], differences[i].Node);
    EXPECT_EQ(differences[i].Ours, ours[i]);
    EXPECT_NE(node[i], differences[i].Ours);
  }
  // Two strings: texts here ("9" > "10"), numbers in node.
  CountedValue args[2] = {vm.StringValue("9"), vm.StringValue("10")};
  CountedValue math;
  math.AssignClass(vm.Class("Math"));
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(math, "max", &result, 2, args));
  EXPECT_EQ(Show(result.GetNumber()), "9");
  EXPECT_EQ(RunInNode({"Math.max('9','10')"}), std::vector<std::string>{"10"});
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
