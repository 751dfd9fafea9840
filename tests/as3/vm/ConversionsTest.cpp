// Number and text conversions, ToInt32, ToBoolean, and == and < between
// primitive Values; a cross-check of number texts against an independent
// model in tests/tools/number_text.py.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as3/vm/Conversions.h"
#include "kernel/NumberUtil.h"
#include "kernel/ScriptString.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/support/TempDir.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::SameNumber;

// Copying the bytes is the defined way to reinterpret an integer as a double; a pointer cast would
// break the aliasing rules. For example, 0x3FF0000000000000 gives 1.0.
double FromBits(UInt64 b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Besides converting, this checks on each call that the returned length leaves out the terminator
// and agrees with strlen.
std::string Text(double x) {
  char buf[kNumberTextSize];
  const UPInt len = NumberToText(buf, sizeof buf, x);
  EXPECT_EQ(len, std::strlen(buf));
  return std::string(buf, len);
}

double Num(const char* text) { return TextToNumber(text, std::strlen(text)); }

// NaN is unequal to itself, so tests expecting this value compare with SameNumber instead of
// EXPECT_EQ.
const double kNaN = NumberUtil::NaN();
const double kInf = NumberUtil::PositiveInfinity();

TEST(NumberTextTest, EdgeCases) {
  // The rows sit on both sides of each change of notation: plain digits run up to just below 1e21,
  // and small values stay plain at 1e-6 but turn to an exponent at 1e-7. Negative zero loses its
  // sign, and 0.1 + 0.2 needs all 17 digits to be told apart from 0.3.
  const struct {
    double X;
    const char* Want;
  } kCases[] = {
      {0.1, "0.1"},
      {-0.0, "0"},
      {0.0, "0"},
      {1e21, "1e+21"},
      {999999999999999900000.0, "999999999999999900000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-6, "0.000001"},
      {1.2e-5, "0.000012"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2147483648.0, "-2147483648"},
      {2147483647.0, "2147483647"},
      {2147483648.0, "2147483648"},
      {-2147483649.0, "-2147483649"},
      {4294967296.5, "4294967296.5"},
      {5e-324, "5e-324"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.000000000000001, "1.000000000000001"},
      {-0.5, "-0.5"},
      {123.456, "123.456"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Text(c.X), c.Want) << c.Want;
}

// Doubles outside int32 and integral doubles near its ends: the range is
// tested before any cast to int32 (a cast out of range is undefined).
TEST(NumberTextTest, IntegerPathOnlyInsideInt32Range) {
  // The last two values would truncate to the ends of the int32 range, 2147483647 and -2147483648,
  // so being near the range is not enough: the fraction must still appear in the text.
  const struct {
    double X;
    const char* Want;
  } kCases[] = {
      {2147483648.0, "2147483648"},   {-2147483649.0, "-2147483649"},
      {4294967296.0, "4294967296"},   {-4294967296.0, "-4294967296"},
      {1e19, "10000000000000000000"}, {-9.3e18, "-9300000000000000000"},
      {2147483647.5, "2147483647.5"}, {-2147483648.5, "-2147483648.5"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Text(c.X), c.Want);
}

TEST(NumberTextTest, ShortBufferIsCutAndTerminated) {
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  // Only 5 of the 6 bytes are offered. The full text "-1.5e-7" is cut to 4 characters plus the
  // terminator, the result is the length written and not the length needed, and the sixth byte
  // must keep its 'x'.
  EXPECT_EQ(NumberToText(buf, 5, -1.5e-7), 4u);
  EXPECT_STREQ(buf, "-1.5");
  EXPECT_EQ(buf[5], 'x');
  // A size of 1 leaves room for the terminator only.
  EXPECT_EQ(NumberToText(buf, 1, 12.5), 0u);
  EXPECT_STREQ(buf, "");
  std::memset(buf, 'x', sizeof buf);
  // With a size of 0 not even a terminator may be written, so the first byte stays as it was.
  EXPECT_EQ(NumberToText(buf, 0, 12.5), 0u);
  EXPECT_EQ(buf[0], 'x');
}

// A process locale with a decimal comma must not change texts or parsing.
TEST(NumberTextTest, IndependentOfProcessLocale) {
  const char* kLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"};
  // Copied into a string because later setlocale calls may overwrite the storage the returned
  // pointer refers to.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : kLocales) {
    // setlocale returns null for a locale that is not installed. The separator is checked as well,
    // since a name alone does not prove that the comma is in force.
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  // The loop may have switched to a locale that turned out to have no comma, so the old one is
  // restored before skipping too.
  if (!found) {
    std::setlocale(LC_ALL, old.c_str());
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // All conversions run while the comma locale is active; the comparisons wait until the old
  // locale is back, so a failure cannot leave the changed locale to the tests that follow.
  const std::string text = Text(1.5e-7) + " " + Text(0.25) + " " + Text(1.5e300);
  const double parsed = Num("2.5");
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(text, "1.5e-7 0.25 1.5e+300");
  EXPECT_EQ(parsed, 2.5);
}

TEST(IntToStringTest, BasesAndShortBuffers) {
  // A short buffer loses the leading digits, not the last ones: 12345 in 4 bytes gives "345". A
  // minus sign keeps its place at the front, so -12345 in 4 bytes gives "-45" and -7 in 2 bytes
  // only "-". Bases outside 2 to 36 give an empty text.
  const struct {
    SInt32 Value;
    int Base;
    UPInt Size;
    const char* Want;
  } kCases[] = {
      {-2147483647 - 1, 10, 12, "-2147483648"},
      {2147483647, 10, 12, "2147483647"},
      {255, 16, 3, "ff"},
      {-255, 16, 12, "-ff"},
      {12345, 10, 4, "345"},
      {-12345, 10, 4, "-45"},
      {-7, 10, 2, "-"},
      // Exact fits and one byte short, across digit counts.
      {2147483647, 10, 11, "2147483647"},
      {2147483647, 10, 10, "147483647"},
      {-12345, 10, 7, "-12345"},
      {-12345, 10, 6, "-2345"},
      {9, 10, 2, "9"},
      {10, 10, 3, "10"},
      {10, 10, 2, "0"},
      {99, 10, 3, "99"},
      {100, 10, 4, "100"},
      {-100, 10, 4, "-00"},
      {999999999, 10, 12, "999999999"},
      {1000000000, 10, 12, "1000000000"},
      {-1000000000, 10, 12, "-1000000000"},
      {5, 2, 12, "101"},
      {35, 36, 12, "z"},
      {0, 10, 2, "0"},
      {0, 10, 1, ""},
      {7, 1, 12, ""},
      {7, 37, 12, ""},
  };
  for (const auto& c : kCases) {
    char buf[16];
    // The fill makes a write past the given size visible. The largest size in the table is 12, so
    // buf[c.Size] is still inside the 16 bytes.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(IntToString(c.Value, buf, c.Size, c.Base), buf);
    EXPECT_STREQ(buf, c.Want) << c.Value << " base " << c.Base << " size " << c.Size;
    EXPECT_EQ(buf[c.Size], 'x') << "wrote past the buffer";
  }
  char buf[12];
  // The largest unsigned value must not be taken for -1. Its 10 digits and the terminator fit into
  // the 12 bytes.
  EXPECT_STREQ(UIntToString(4294967295u, buf, sizeof buf, 10), "4294967295");
}

TEST(TextToNumberTest, EdgeCases) {
  // The sign of zero depends on what follows: "-0" at the end of the text reads as positive zero,
  // while "-0 " and "-0.0\t" keep the minus. Blank text is 0, a bare "0x" is NaN, and 1e400
  // overflows to infinity. Other characters left after the number make the whole result NaN, as in
  // "12px".
  const struct {
    const char* Text;
    double Want;
  } kCases[] = {
      {"", 0.0},
      {"   ", 0.0},
      {"\t\n", 0.0},
      {"0x1F", 31.0},
      {" 0X1f ", 31.0},
      {"0x", kNaN},
      {"12px", kNaN},
      {"0px", kNaN},
      {"-0", 0.0},
      {"  -0", 0.0},
      {"-0 ", -0.0},
      {"-0.0\t", -0.0},
      {" 12 ", 12.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5e-1", -0.05},
      {"Infinity", kInf},
      {"-Infinity", -kInf},
      {"+Infinity ", kInf},
      {"Infinityx", kNaN},
      // The C library's own words are read as well.
      {"infinity", kInf},
      {"NaN", kNaN},
      {"1e400", kInf},
      {"1 2", kNaN},
      {"+-1", kNaN},
      {"abc", kNaN},
      {"1.5\xE2\x80\x80", 1.5},  // U+2000 is white space
      {"1.5\xC2\xA0", kNaN},     // U+00A0 is not
  };
  // SameNumber is needed because the table expects NaN in some rows and tells 0.0 from -0.0 in
  // others, and == can do neither.
  for (const auto& c : kCases) EXPECT_TRUE(SameNumber(Num(c.Text), c.Want)) << '"' << c.Text << '"';
}

TEST(TextToNumberTest, TextNeedNotBeTerminated) {
  // There is no terminator, and a further digit follows the two that are passed. Reading past the
  // length would give 425 or run off the array.
  const char text[] = {'4', '2', '5'};
  EXPECT_EQ(TextToNumber(text, 2), 42.0);
}

TEST(DoubleToInt32Test, EdgeCases) {
  // The fraction is dropped first, then the value wraps modulo 2^32 into the signed range. So
  // 4294967295.5 becomes 4294967295 and then -1, and -2147483649 wraps round to 2147483647. NaN
  // and both infinities give 0.
  const struct {
    double X;
    SInt32 Want;
  } kCases[] = {
      {4294967296.5, 0},
      {2147483648.0, -2147483647 - 1},
      {-2147483649.0, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483648.5, -2147483647 - 1},
      {-2147483649.5, 2147483647},
      {4294967295.5, -1},
      {2147483647.5, 2147483647},
      {4294967295.0, -1},
      {-1.5, -1},
      {1.9, 1},
      {-0.0, 0},
      {1e20, 1661992960},
      {-1e20, -1661992960},
      {kNaN, 0},
      {kInf, 0},
      {-kInf, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DoubleToInt32(c.X), c.Want) << c.X;
    // The unsigned conversion must give the same 32 bits, so the expected value is simply the
    // signed one cast.
    EXPECT_EQ(DoubleToUInt32(c.X), UInt32(c.Want)) << c.X;
  }
  EXPECT_EQ(DoubleToUInt32(2147483648.0), 2147483648u);
}

TEST(DoubleToIntegerTest, EdgeCases) {
  // This conversion cuts toward zero but does not wrap: 4294967296.5 stays 4294967296, infinity
  // stays infinite, and -0.5 becomes negative zero. Only NaN is replaced, by 0.
  EXPECT_TRUE(SameNumber(DoubleToInteger(kNaN), 0.0));
  EXPECT_TRUE(SameNumber(DoubleToInteger(-0.5), -0.0));
  EXPECT_TRUE(SameNumber(DoubleToInteger(-2.7), -2.0));
  EXPECT_TRUE(SameNumber(DoubleToInteger(4294967296.5), 4294967296.0));
  EXPECT_TRUE(SameNumber(DoubleToInteger(-kInf), -kInf));
}

class PrimitiveValueTest : public ::testing::Test {
 protected:
  PrimitiveValueTest() : mStrings(Memory::GetGlobalHeap()) { mKeep.reserve(64); }

  // A String Value kept alive by the fixture.
  Value Str(const char* text) {
    // Adopt takes over the reference that CreateFromCString returns, so no extra release is needed
    // for it.
    ScriptString s = ScriptString::Adopt(mStrings.CreateFromCString(text));
    Value v;
    v.InitString(s);
    // The vector's counted copy keeps the string alive for the whole test, so the local Value can
    // give up its own reference on the next line. Callers use the plain Value they get back and
    // must not release it.
    mKeep.emplace_back(v);
    v.Release();
    return mKeep.back();
  }
  static Value Undef() { return Value::GetUndefinedConst(); }
  static Value Null() { return Value::GetNullConst(); }
  static Value Bool(bool b) { return AS3::Test::BoolValue(b); }
  static Value Int(SInt32 i) { return AS3::Test::IntValue(i); }
  static Value UInt(UInt32 u) { return AS3::Test::UIntValue(u); }
  static Value Number(double d) { return AS3::Test::NumberValue(d); }

  // Members are destroyed in reverse order, so the kept Values let go of their strings while the
  // string manager still exists. Swapping these two members would break that.
  ScriptStringManager mStrings;
  std::vector<CountedValue> mKeep;
};

TEST_F(PrimitiveValueTest, ToBoolean) {
  // Only the empty string is false among strings; "0" and "false" are true because their text is
  // not read as a number or a word. NaN and both zeros are false, and 1e-300 is true although it
  // would truncate to 0.
  const struct {
    Value V;
    bool Want;
  } kCases[] = {
      {Undef(), false},       {Null(), false},         {Bool(true), true},      {Bool(false), false},
      {Int(0), false},        {Int(-1), true},         {UInt(0x80000000u), true},
      {Number(kNaN), false},  {Number(-0.0), false},   {Number(0.0), false},    {Number(1e-300), true},
      {Str(""), false},       {Str("0"), true},        {Str("false"), true},
  };
  for (const auto& c : kCases) EXPECT_EQ(ValueToBoolean(c.V), c.Want) << int(c.V.GetKind());
  // For these two kinds the pointer inside is null, and yet a thunk counts as true and a method
  // index as false, so the answer comes from the kind.
  Value thunk;
  thunk.InitThunk(nullptr);
  EXPECT_TRUE(ValueToBoolean(thunk));
  Value method;
  method.InitMethodInd(3, nullptr);
  EXPECT_FALSE(ValueToBoolean(method));
}

TEST_F(PrimitiveValueTest, ToNumberAndToInt32) {
  EXPECT_TRUE(SameNumber(PrimitiveToNumber(Undef()), kNaN));
  EXPECT_TRUE(SameNumber(PrimitiveToNumber(Null()), 0.0));
  EXPECT_EQ(PrimitiveToNumber(Bool(true)), 1.0);
  EXPECT_EQ(PrimitiveToNumber(Int(-7)), -7.0);
  EXPECT_EQ(PrimitiveToNumber(UInt(4294967295u)), 4294967295.0);
  EXPECT_EQ(PrimitiveToNumber(Str(" 0x10 ")), 16.0);
  EXPECT_TRUE(SameNumber(PrimitiveToNumber(Str("-0 ")), -0.0));

  // Between the two integer kinds the bits are kept: 4294967295 reads as -1 and back again.
  EXPECT_EQ(PrimitiveToInt32(UInt(4294967295u)), -1);
  EXPECT_EQ(PrimitiveToUInt32(Int(-1)), 4294967295u);
  // Text is first read as a number and then wrapped, so "2147483648" lands on the lowest int32,
  // and "-1.5" is cut to -1 before it becomes 4294967295. Text that is no number turns into NaN
  // and then 0.
  EXPECT_EQ(PrimitiveToInt32(Str("2147483648")), -2147483647 - 1);
  EXPECT_EQ(PrimitiveToUInt32(Str("-1.5")), 4294967295u);
  EXPECT_EQ(PrimitiveToInt32(Str("12px")), 0);
  EXPECT_EQ(PrimitiveToInt32(Undef()), 0);
  EXPECT_EQ(PrimitiveToInt32(Number(4294967296.5)), 0);
}

TEST_F(PrimitiveValueTest, ToStringIsInterned) {
  const struct {
    Value V;
    const char* Want;
  } kCases[] = {
      {Undef(), "undefined"},       {Null(), "null"},           {Bool(false), "false"},
      {Int(-2147483647 - 1), "-2147483648"},                    {UInt(4294967295u), "4294967295"},
      {Number(-0.0), "0"},          {Number(2.5e-7), "2.5e-7"}, {Str("a b"), "a b"},
  };
  for (const auto& c : kCases) {
    ScriptString got = PrimitiveToString(&mStrings, c.V);
    ScriptString want = ScriptString::Adopt(mStrings.CreateFromCString(c.Want));
    // Nodes are compared by address, not by content: equal texts from one manager share a node, so
    // a conversion that bypassed the manager would fail here even with the right characters.
    EXPECT_EQ(got.GetNode(), want.GetNode()) << c.Want << " got " << got.ToCStr();
  }
}

TEST_F(PrimitiveValueTest, AbstractEquals) {
  // Null and undefined equal each other and themselves but not 0, false or an empty string. Two
  // strings are compared as text, so "1" differs from "1.0", while a string against a number is
  // read as a number first. Int -1 and UInt 4294967295 share their bits but are unequal, because
  // their numeric values are compared.
  const struct {
    Value X, Y;
    bool Want;
  } kCases[] = {
      {Null(), Undef(), true},         {Undef(), Undef(), true},      {Null(), Null(), true},
      {Null(), Bool(false), false},    {Null(), Int(0), false},       {Null(), Str(""), false},
      {Undef(), Number(kNaN), false},  {Undef(), Str("undefined"), false},
      {Number(kNaN), Number(kNaN), false},                            {Number(0.0), Number(-0.0), true},
      {Int(1), UInt(1), true},         {Int(-1), UInt(4294967295u), false},
      {Int(1), Str("1"), true},        {Str("1"), Number(1.0), true}, {Str(" 1 "), Int(1), true},
      {Bool(true), Int(1), true},      {Bool(true), Str("1"), true},  {Bool(false), Str(""), true},
      {Str("1"), Str("1.0"), false},   {Str("ab"), Str("ab"), true},  {Str("x"), Number(kNaN), false},
      {Number(2.0), UInt(2), true},    {Bool(true), Bool(true), true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PrimitiveAbstractEquals(c.X, c.Y), c.Want) << int(c.X.GetKind()) << " " << int(c.Y.GetKind());
    // The relation must not depend on the order of the operands, so each pair is tried both ways
    // round.
    EXPECT_EQ(PrimitiveAbstractEquals(c.Y, c.X), c.Want) << "reversed";
  }
}

TEST_F(PrimitiveValueTest, LessThan) {
  // Two strings compare as text, so "10" comes before "9"; with a number on either side both
  // become numbers and 10 is not less than 9. An operand that turns into NaN gives neither true
  // nor false but undefined. Int -1 is less than UInt 0, which a comparison as unsigned would get
  // wrong.
  const struct {
    Value X, Y;
    CompareResult Want;
  } kCases[] = {
      {Str("10"), Str("9"), kCompare_True},      {Int(10), Str("9"), kCompare_False},
      {Str("10"), Int(9), kCompare_False},       {Str("a"), Str("ab"), kCompare_True},
      {Str("ab"), Str("ab"), kCompare_False},    {Str("\xC3\xA9"), Str("z"), kCompare_False},
      {Number(kNaN), Int(1), kCompare_Undefined},{Int(1), Number(kNaN), kCompare_Undefined},
      {Undef(), Int(1), kCompare_Undefined},     {Str("x"), Int(1), kCompare_Undefined},
      {Null(), Int(1), kCompare_True},           {Bool(false), Bool(true), kCompare_True},
      {Int(-1), Int(0), kCompare_True},          {UInt(4294967295u), UInt(0), kCompare_False},
      {Int(-1), UInt(0), kCompare_True},         {Number(-0.0), Number(0.0), kCompare_False},
      {Number(-kInf), Int(-2147483647 - 1), kCompare_True},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(PrimitiveLessThan(c.X, c.Y), c.Want) << int(c.X.GetKind()) << " " << int(c.Y.GetKind());
}

// Compares with the independent model of tests/tools/number_text.py over
// random doubles and random texts; skipped without python3.
TEST(NumberTextCrossCheck, AgreesWithModel) {
  // The exit status of a do-nothing script tells whether python3 can be run, and its output is
  // discarded.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
  const std::string script = std::string(VYX_TESTS_SOURCE_DIR) + "/tools/number_text.py";
  ::Ambrel::Test::TempDir dir("vyx_number_text");
  ASSERT_TRUE(dir.IsValid());
  const std::string out = dir.PathOf("cases.txt");
  const std::string cmd = "python3 '" + script + "' '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_TRUE(f);
  char line[512];
  int numbers = 0, texts = 0, failures = 0;
  // Reading stops after 20 failures, so one broken rule does not flood the log with thousands of
  // messages.
  while (std::fgets(line, sizeof line, f) && failures < 20) {
    char a[256], b[256];
    // Skips the kind letter and the separator after it. The widths of 255 leave room for the
    // terminator in the 256-byte arrays.
    if (std::sscanf(line + 2, "%255s %255s", a, b) != 2) {
      ADD_FAILURE() << "bad line " << line;
      ++failures;
      continue;
    }
    // On an N line, a holds the bits of a double in hex and b the model's text for it. The text of
    // negative zero is "0", which reads back as positive zero, so the reading check expects 0.0
    // for zeros of either sign.
    if (line[0] == 'N') {
      const double x = FromBits(std::strtoull(a, nullptr, 16));
      ++numbers;
      if (Text(x) != b) {
        ADD_FAILURE() << "text of " << a << ": " << Text(x) << ", model " << b;
        ++failures;
      }
      // Texts of finite numbers read back to the same double.
      if (std::isfinite(x) && !SameNumber(Num(b), x == 0 ? 0.0 : x)) {
        ADD_FAILURE() << "reading " << b << " back";
        ++failures;
      }
    } else {
      std::string text;
      // An empty text is written as "-", since sscanf could not read an empty field. Otherwise
      // each pair of hex digits is one byte: "3132" becomes "12".
      if (std::strcmp(a, "-") != 0)
        for (size_t i = 0; a[i] && a[i + 1]; i += 2) text += char(std::strtol(std::string(a + i, 2).c_str(), nullptr, 16));
      ++texts;
      // NaN is written as a word because it has many bit patterns; other results are given as
      // exact bits, so no rounding can enter through the file.
      const double want = std::strcmp(b, "nan") == 0 ? kNaN : FromBits(std::strtoull(b, nullptr, 16));
      const double got = TextToNumber(text.data(), text.size());
      if (!SameNumber(got, want)) {
        ADD_FAILURE() << "number of \"" << text << "\": " << SameNumber(got, want).message();
        ++failures;
      }
    }
  }
  std::fclose(f);
  // The counts catch a file that was cut short, which would otherwise pass with fewer comparisons.
  EXPECT_EQ(numbers, 100000);
  EXPECT_EQ(texts, 100000);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
