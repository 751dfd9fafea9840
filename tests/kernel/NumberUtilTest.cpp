/*
 * Runs tables of inputs through the number helpers: digit writing, white space tests and the
 * parsers for decimal numbers and for integers in a chosen radix. The parsers take a pointer, a
 * byte size and an optional place for the end position; the tables give the expected value
 * together with the offset where reading stopped. Table cases go through a heap copy of exact size
 * and are compared by bit pattern, so reading too far, a wrong zero sign or an unusual NaN all
 * show up.
 */
#include "kernel/NumberUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace {

using namespace NumberUtil;

// Copies the bytes, because reading a double through an integer pointer would be undefined
// behaviour.
UInt64 Bits(double v) {
  UInt64 b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Runs the parser over an exactly sized heap copy, so that ASan reports
// any read past the byte size.
template <typename Fn>
double OnExactCopy(const std::string& text, Fn parse, UPInt* endOut) {
  std::vector<char> bytes(text.begin(), text.end());
  return parse(bytes.data(), bytes.size(), endOut);
}

// Same value, bit for bit for zeros and NaN.
void ExpectSameNumber(double actual, double expected, const std::string& what) {
  // A NaN never equals itself, so the pattern is compared. It must be this one NaN; another kind,
  // such as one made from "nan(123)", would fail.
  if (std::isnan(expected)) {
    EXPECT_EQ(Bits(actual), 0xFFF8000000000000ull) << what;
  } else {
    EXPECT_EQ(Bits(actual), Bits(expected)) << what << " gave " << actual << ", expected " << expected;
  }
}

TEST(NumberUtil, DecimalDigitsOfEveryLengthEndBeforeTheirEnd) {
  std::vector<UInt32> values = {0, 4294967295u, 4294967294u, 2147483648u, 1234567890u, 305419896u};
  // Each power of ten is tested with both neighbours, because the digit count changes there: 999
  // has three digits, 1000 has four.
  for (UInt32 p = 1; p <= 1000000000u; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
    values.push_back(p + 1);
    // The next step would be 10000000000, which does not fit 32 bits; the wrapped value would keep
    // the loop going.
    if (p == 1000000000u) break;
  }
  for (int bits = 1; bits < 32; ++bits) {
    values.push_back((UInt32(1) << bits) - 1);
    values.push_back(UInt32(1) << bits);
  }
  for (UInt32 v : values) {
    const std::string want = std::to_string(v);
    // Filled with 'x' to reveal stray writes. The longest value has 10 digits and ends before
    // offset 12, so it starts at offset 2 and first[-1] is still inside the buffer.
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    char* const end = buffer + 12;
    EXPECT_EQ(DecimalDigitCount(v), want.size()) << v;
    char* first = WriteDecimalDigitsBefore(v, end);
    EXPECT_EQ(first, end - want.size()) << v;
    EXPECT_EQ(std::string(first, end), want);
    EXPECT_EQ(first[-1], 'x') << v << ": wrote before its digits";
    EXPECT_EQ(*end, 'x') << v << ": wrote at its end";
  }
}

TEST(NumberUtil, ConstantsHaveTheirBitPatterns) {
  EXPECT_EQ(Bits(NaN()), 0xFFF8000000000000ull);
  EXPECT_TRUE(IsNaN(NaN()));
  EXPECT_FALSE(IsNaN(PositiveInfinity()));
  EXPECT_EQ(PositiveInfinity(), HUGE_VAL);
  EXPECT_EQ(NegativeInfinity(), -HUGE_VAL);
  EXPECT_EQ(Bits(PositiveZero()), 0u);
  EXPECT_EQ(Bits(NegativeZero()), 0x8000000000000000ull);

  // 5e-324 is the smallest double above zero. It must not count as zero, whatever its sign.
  struct {
    double Value;
    bool Negative, Positive;
  } cases[] = {{-0.0, true, false}, {0.0, false, true}, {NaN(), false, false},
               {5e-324, false, false}, {-5e-324, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsNegativeZero(c.Value), c.Negative) << c.Value;
    EXPECT_EQ(IsPositiveZero(c.Value), c.Positive) << c.Value;
  }
}

TEST(NumberUtil, WhitespaceSetIsTheScriptSet) {
  const Char32 spaces[] = {9, 10, 11, 12, 13, 32, 0x2000, 0x2005, 0x200A, 0x200B, 0x2028, 0x2029, 0x205F, 0x3000};
  for (Char32 ch : spaces) EXPECT_TRUE(IsWhitespaceChar(ch)) << std::hex << ch;
  // Many of these sit right beside an accepted range: 8 and 14 around 9 to 13, 0x1FFF and 0x200C
  // around 0x2000 to 0x200B. 0x13000 would turn into the accepted 0x3000 if it were cut to 16
  // bits.
  const Char32 others[] = {0, 8, 14, 31, 'a', 0x85, 0xA0, 0x1680, 0x1FFF, 0x200C, 0x202F, 0xFEFF, 0xFFFD, 0x13000};
  for (Char32 ch : others) EXPECT_FALSE(IsWhitespaceChar(ch)) << std::hex << ch;
}

TEST(NumberUtil, SkipAndCountLeadingWhitespace) {
  struct {
    std::string Text;
    // SkipBytes counts bytes and Count counts characters. Six characters of three bytes each give
    // 18 and 6.
    UPInt SkipBytes, Count;
  } cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {" \t\r\n\v\fx ", 6, 6},
      // U+2000 U+200B U+2028 U+2029 U+205F U+3000, three bytes each.
      {"\xE2\x80\x80\xE2\x80\x8B\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F\xE3\x80\x80z", 18, 6},
      {"\xC2\xA0 1", 0, 0},            // U+00A0 is not script white space
      {" \xE3\x80", 1, 1},             // a truncated U+3000 ends the run
      {"  ", 2, 2},
      {std::string(" \0 ", 3), 1, 1},  // a zero byte is a character, not white space
  };
  for (const auto& c : cases) {
    std::vector<char> bytes(c.Text.begin(), c.Text.end());
    EXPECT_EQ(SkipWhitespace(bytes.data(), bytes.size()), c.SkipBytes) << c.Text;
    EXPECT_EQ(CountLeadingWhitespace(bytes.data(), bytes.size()), c.Count) << c.Text;
  }
}

struct ParseCase {
  std::string Text;
  double Expected;
  // Byte offset of the first byte not read, with leading white space included in the count.
  UPInt End;
};

TEST(NumberUtil, ParseNumberReadsTheLongestNumber) {
  const double inf = HUGE_VAL;
  // Without a number the end lies after the white space: "  x1" gives NaN and 2. An incomplete
  // tail is left unread, so "1e+" is 1 with end 1 and "0x" is 0 with end 1. Some literals are
  // split in two because a hex escape would otherwise swallow the digit that follows.
  const ParseCase cases[] = {
      {"", NAN, 0},
      {"   ", NAN, 3},
      {"abc", NAN, 0},
      {"  x1", NAN, 2},
      {"12.5xyz", 12.5, 4},
      {" \t\n\v\f\r7", 7, 7},
      {"\xE2\x80\x80" "3", 3, 4},
      {"\xE3\x80\x80-2.5e1", -25, 9},
      {"\xC2\xA0" "1", NAN, 0},
      {"-Infinity", -inf, 9},
      {"Infinityx", inf, 8},
      {"+Infinity!", inf, 9},
      {"Infinit", inf, 3},  // strtod's own "inf"
      {"infinity", inf, 8},
      {"-inf", -inf, 4},
      {"nan", NAN, 3},
      {"nan(123)", NAN, 8},
      {"0x1F", 31, 4},
      {"0x1p4", 16, 5},
      {"0x", 0, 1},
      {"1e3", 1000, 3},
      {"1e", 1, 1},
      {"1e+", 1, 1},
      {"1.", 1, 2},
      {".5", 0.5, 2},
      {".", NAN, 0},
      {"-.5e-1", -0.05, 6},
      {"-0", -0.0, 2},
      {"+0", 0.0, 2},
      {"1,5", 1, 1},
      {"1e400", inf, 5},
      {"-1e400", -inf, 6},
      {"1e-400", 0.0, 6},
      {"4.9e-324", 5e-324, 8},
      {"--1", NAN, 0},
      {"1 2", 1, 1},
  };
  for (const ParseCase& c : cases) {
    // No case ends at 999, so a parser that never writes the end is noticed.
    UPInt end = 999;
    double v = OnExactCopy(c.Text, ParseNumber, &end);
    ExpectSameNumber(v, c.Expected, "\"" + c.Text + "\"");
    EXPECT_EQ(end, c.End) << "\"" << c.Text << "\"";
  }
}

TEST(NumberUtil, ParseNumberStopsAtTheByteSize) {
  const char text[] = "12345";
  UPInt end = 0;
  EXPECT_EQ(ParseNumber(text, 2, &end), 12);
  EXPECT_EQ(end, 2u);
  EXPECT_TRUE(IsNaN(ParseNumber(text, 0, &end)));
  EXPECT_EQ(end, 0u);
  // Only "In" may be seen, which is no number; the rest of the word lies beyond the given size.
  EXPECT_TRUE(IsNaN(ParseNumber("Infinity", 2, &end))) << "cut word";
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(ParseNumber("7", 1, nullptr), 7) << "end pointer is optional";
}

TEST(NumberUtil, ParseNumberReadsTextsLongerThanTheLocalBuffer) {
  // A 1 and 200 zeros make 1e200. The end is 2 spaces plus 201 digits, so 203.
  std::string digits = "1" + std::string(200, '0');
  UPInt end = 0;
  EXPECT_EQ(OnExactCopy("  " + digits + " tail", ParseNumber, &end), 1e200);
  EXPECT_EQ(end, 2 + digits.size());

  // The 1 stands at the 401st decimal place, and the exponent 400 brings the value back to 0.1.
  // Losing any part of the long text would change the result greatly.
  std::string tiny = "0." + std::string(400, '0') + "1e400";
  EXPECT_DOUBLE_EQ(OnExactCopy(tiny, ParseNumber, &end), 0.1);
  EXPECT_EQ(end, tiny.size());
}

struct IntegerCase {
  std::string Text;
  // 0 lets the text decide: a 0x prefix means 16, otherwise 10. Values other than 0 and 2 to 36
  // are refused.
  int Radix;
  double Expected;
  UPInt End;
};

TEST(NumberUtil, ParseIntegerReadsDigitsSignAndPrefix) {
  // The prefix counts only for radix 0 and 16. In radix 36 the x is a digit worth 33, so "0x1F" is
  // 33*1296 + 1*36 + 15 = 42819. A refused radix gives NaN with end 0, even after white space.
  const IntegerCase cases[] = {
      {"0x1F", 0, 31, 4},
      {"0X1f", 16, 31, 4},
      {"0x1F", 10, 0, 1},
      {"0x1F", 36, 42819, 4},
      {"-ff", 16, -255, 3},
      {"+7", 10, 7, 2},
      {"z", 36, 35, 1},
      {"Z", 36, 35, 1},
      {"  -0x10", 0, -16, 7},
      {"\xE2\x80\xA8" "42", 10, 42, 5},
      {"1e3", 10, 1, 1},
      {"12", 2, 1, 1},
      {"777", 8, 511, 3},
      {"789", 8, 7, 1},
      {"12abc", 0, 12, 2},
      {"-0", 10, -0.0, 2},
      {"00017", 10, 17, 5},
      {"9007199254740993", 10, 9007199254740992.0, 16},
      // Failures: NaN, the end after the white space.
      {"", 10, NAN, 0},
      {"-", 10, NAN, 0},
      {"  +", 10, NAN, 2},
      {"x1", 10, NAN, 0},
      {"0x", 0, NAN, 0},
      {"0x", 16, NAN, 0},
      {" 0xg", 16, NAN, 1},
      {"-0x", 16, NAN, 0},
      {"12", 37, NAN, 0},
      {"12", 1, NAN, 0},
      {"12", -16, NAN, 0},
      // Only white space reads as 0.
      {"   ", 10, 0, 3},
      {"\xE3\x80\x80", 0, 0, 3},
      {"   ", 37, NAN, 0},
      // Without the prefix rule, "0x" is a 0 followed by a non-digit.
      {"0x", 10, 0, 1},
      {"0", 16, 0, 1},
  };
  for (const IntegerCase& c : cases) {
    UPInt end = 999;
    // The lambda binds the radix, so that ParseInteger fits the three arguments OnExactCopy
    // passes.
    double v = OnExactCopy(c.Text, [&](const char* t, UPInt n, UPInt* e) { return ParseInteger(t, n, c.Radix, e); }, &end);
    std::string what = "\"" + c.Text + "\" radix " + std::to_string(c.Radix);
    ExpectSameNumber(v, c.Expected, what);
    EXPECT_EQ(end, c.End) << what;
  }
}

// Above 2^53 doubles are 2 apart, so 2^53 + 1 lies halfway and goes to the even neighbour 2^53,
// while 2^53 + 3 goes up to 2^53 + 4. Any later nonzero digit breaks a tie upwards, so digits past
// the 53rd bit cannot simply be dropped. In radix 16 a 1 with 255 zeros is 2^1020 and still fits;
// with 256 zeros it is 2^1024 and becomes infinity.
TEST(NumberUtil, ParseIntegerRoundsLargePowerOfTwoRadixValuesToNearestEven) {
  // Expected values are the correctly rounded doubles of the exact integers
  // (checked with Python's float(int(text, radix))).
  const IntegerCase cases[] = {
      {"20000000000001", 16, 0x1p53, 14},                   // 2^53 + 1: tie, stays even
      {"20000000000003", 16, 0x1.0000000000002p53, 14},     // 2^53 + 3: tie, up to even
      {"200000000000010", 16, 0x1p57, 15},                  // exact tie at 2^57
      {"200000000000030", 16, 0x1.0000000000002p57, 15},
      {"200000000000011", 16, 0x1.0000000000001p57, 15},    // just above the tie
      {"2000000000000100001", 16, 0x1.0000000000001p73, 19},  // tie broken by a far digit
      {"0x000020000000000001", 0, 0x1p53, 20},
      {"-20000000000003", 16, -0x1.0000000000002p53, 15},
      {"400000000000000001", 8, 0x1p53, 18},
      {"400000000000000011", 8, 0x1.0000000000004p53, 18},
      {"1000000000000000000000000000000000000000000000000000011", 2, 0x1.0000000000001p54, 55},
      {"111111111111111111111111111111111111111111111111111111111111", 2, 0x1p60, 60},
      {"1" + std::string(255, '0'), 16, 0x1p1020, 256},
      {"1" + std::string(256, '0'), 16, HUGE_VAL, 257},
      {std::string(300, 'F'), 16, HUGE_VAL, 300},
  };
  for (const IntegerCase& c : cases) {
    UPInt end = 0;
    double v = OnExactCopy(c.Text, [&](const char* t, UPInt n, UPInt* e) { return ParseInteger(t, n, c.Radix, e); }, &end);
    // Cuts the text so that the cases with hundreds of digits keep a readable message.
    std::string what = c.Text.substr(0, 40) + " radix " + std::to_string(c.Radix);
    ExpectSameNumber(v, c.Expected, what);
    EXPECT_EQ(end, c.End) << what;
  }
}

}  // namespace
}  // namespace Ambrel
