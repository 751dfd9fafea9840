/*
 * Checks how text is built from templates with placeholders, from typed arguments and from
 * printf-style calls. A format is given a sink, Parse reads the template, arguments are added in
 * number order, and Finalize writes the text to the sink. The number and float formatters are also
 * run alone, by setting them up, calling Convert and reading the result. Heap block counts and a
 * destruction counter show who owns a formatter and when it goes away.
 */
#include "kernel/MessageFormat.h"

#include "kernel/StringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

typedef std::function<void(MessageFormat&)> Binder;

// Runs one template through Parse, binding and Finalize. The sink starts empty, so the size the
// format reports must equal the length of the whole string.
std::string FormatText(const char* templ, const Binder& bind) {
  String out;
  {
    MessageFormat format(out);
    EXPECT_TRUE(format.Parse(templ));
    bind(format);
    EXPECT_TRUE(format.Finalize());
    EXPECT_EQ(format.GetSize(), out.GetSize());
  }
  return std::string(out.ToCStr(), out.GetSize());
}

std::string Text(const ArgFormatter& f) { return std::string(f.GetResult(), f.GetSize()); }

// A separate heap, so that its block count shows what the format under test allocates. The caller
// must Release it.
Heap* MakeHeap(const char* name) {
  HeapDesc desc;
  return Memory::GetGlobalHeap()->CreateHeap(name, desc);
}

// Counts destructions, to see that owned formatters are destroyed once.
struct CountingFormatter : StrArgFormatter {
  explicit CountingFormatter(int* destroyed) : StrArgFormatter("counted"), mpDestroyed(destroyed) {}
  ~CountingFormatter() override { ++*mpDestroyed; }
  int* mpDestroyed;
};

}  // namespace

// MessageFormat - Templates

TEST(MessageFormat, PlaceholdersAreFilledByArgumentNumber) {
  struct Case {
    const char* templ;
    Binder bind;
    const char* expected;
  };
  // The pointers are copied into a vector that the lambda owns, because the array behind an
  // initializer_list does not live until the binder is called in the loop below.
  auto strings = [](std::initializer_list<const char*> args) {
    return Binder([v = std::vector<const char*>(args)](MessageFormat& f) {
      for (const char* a : v) f.AddCStringArg(a);
    });
  };
  // An empty number means one past the placeholder before it, so {2}{}{0} over a, b, c, d reads
  // arguments 2, 3, 0 and gives cda. A placeholder without an argument leaves nothing, and an
  // argument without a placeholder is ignored. A percent sign makes a following percent sign or
  // brace literal. What does not parse as a placeholder, such as an unclosed brace, a name, a
  // negative or a too large number, stays in the text as written.
  const Case cases[] = {
      {"Error #{0}", [](MessageFormat& f) { f.AddIntArg(1009); }, "Error #1009"},
      {"{0}-{0}-{0}", [](MessageFormat& f) { f.AddIntArg(7); }, "7-7-7"},
      {"{1} {0}", strings({"a", "b"}), "b a"},
      {"{}{}{}", strings({"x", "y", "z"}), "xyz"},
      {"{2}{}{0}", strings({"a", "b", "c", "d"}), "cda"},
      {"{}{:x}", [](MessageFormat& f) { f.BindIntArg(1); f.BindIntArg(255); }, "1ff"},
      {"<{0}{1}{2}>", strings({"a"}), "<a>"},
      {"{0}", strings({"a", "b", "c"}), "a"},
      {"{1}", strings({"a", "b"}), "b"},
      {"no placeholders", strings({"a"}), "no placeholders"},
      {"", strings({"a"}), ""},
      {"100%% %{0} %}", strings({"a"}), "100% {0} }"},
      {"50%", strings({}), "50%"},
      {"a{0", strings({"x"}), "a{0"},
      {"a{0:02", strings({"x"}), "a{0:02"},
      {"{x}{ 0}{-1}", strings({"x"}), "{x}{ 0}{-1}"},
      {"{99999}{0}", strings({"a"}), "{99999}a"},
      {"{00}{01}", strings({"a", "b"}), "ab"},
      {"function Function() {}", strings({}), "function Function() "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.templ, c.bind), c.expected) << c.templ;
}

TEST(MessageFormat, IntegerSpecsPadConvertAndGroup) {
  struct Case {
    const char* templ;
    bool isSigned;
    SInt64 value;
    const char* expected;
  };
  // Specs are separated by colons and combine. A plain number is a width that includes the sign,
  // while a number after a point counts digits only: -5 with 04 gives -005, -7 with .3 gives -007.
  // A minus aligns left and cancels zero padding. Grouping comes after digit padding, so 12 with
  // .5 becomes 00012 and then 00,012; it has no effect in hexadecimal. Unknown specs are skipped.
  const Case cases[] = {
      {"{0:02}", true, 5, "05"},
      {"{0:02}", true, 123, "123"},
      {"{0:04}", true, 530, "0530"},
      {"{0:04}", true, -5, "-005"},
      {"{0:02}", true, -5, "-5"},
      {"{0:010}", false, 42, "0000000042"},
      {"{0:.3}", false, 7, "007"},
      {"{0:.3}", true, -7, "-007"},
      {"{0:x}", false, 0xBEEF, "beef"},
      {"{0:X}", false, 0xbeef, "BEEF"},
      {"#{0:X:.6}", false, 0xFF00, "#00FF00"},
      {"#{0:X:.2}", false, 5, "#05"},
      {"{0:x}", true, -255, "-ff"},
      {"{0:o}", false, 8, "10"},
      {"{0:b}", false, 5, "101"},
      {"{0:d}", false, 12, "12"},
      {"[{0:5}]", true, 42, "[   42]"},
      {"[{0:-5}]", true, 42, "[42   ]"},
      {"[{0:-05}]", true, 42, "[42   ]"},
      {"[{0:+}]", true, 5, "[+5]"},
      {"[{0:+}]", true, -5, "[-5]"},
      {"[{0: }]", true, 5, "[ 5]"},
      {"{0:,}", true, 1234567, "1,234,567"},
      {"{0:,}", true, -1000, "-1,000"},
      {"{0:,}", true, 999, "999"},
      {"{0:,}", false, 4294967295u, "4,294,967,295"},
      {"{0:,:x}", false, 0x123456, "123456"},
      {"{0:,:.5}", false, 12, "00,012"},
      {"{0}", false, 4294967295u, "4294967295"},
      {"{0}", true, INT_MIN, "-2147483648"},
      {"{0}", true, 0, "0"},
      {"{0:.0}", true, 0, "0"},
      {"{0:unknown}", true, 3, "3"},
  };
  for (const Case& c : cases) {
    std::string got = FormatText(c.templ, [&c](MessageFormat& f) {
      if (c.isSigned) f.AddIntArg(SInt32(c.value));
      else f.BindIntArg(UInt32(c.value));
    });
    EXPECT_EQ(got, c.expected) << c.templ << " " << c.value;
  }
}

TEST(MessageFormat, WidthAndDigitCountsStopAtTheLimit) {
  std::string wide = FormatText("{0:100000}", [](MessageFormat& f) { f.AddIntArg(1); });
  EXPECT_EQ(wide, std::string(ArgFormatter::kMaxWidth - 1, ' ') + "1");
  // Both counts are too big for 32 bits, yet must end at the limit and not at a wrapped value. The
  // digits fill kMaxWidth and the sign comes on top, so the text is already longer than the
  // limited width and gets no padding.
  std::string digits = FormatText("{0:-:.99999999999:99999999999}", [](MessageFormat& f) { f.AddIntArg(-1); });
  EXPECT_EQ(digits, "-" + std::string(ArgFormatter::kMaxWidth - 1, '0') + "1");
}

TEST(MessageFormat, DateTemplatesFillTheirFields) {
  std::string time = FormatText("{0:02}:{1:02}:{2:02} {3}{4:04}", [](MessageFormat& f) {
    f.AddIntArg(9);
    f.AddIntArg(5);
    f.AddIntArg(0);
    f.AddCStringArg("GMT+");
    f.AddIntArg(530);
  });
  EXPECT_EQ(time, "09:05:00 GMT+0530");
}

TEST(MessageFormat, BoolSpecsChooseBetweenTwoTexts) {
  struct Case {
    const char* templ;
    bool value;
    const char* expected;
  };
  // After sw: comes the text for true, up to the next colon; everything behind that colon is the
  // text for false, so sw:a:b:c gives b:c for false. A missing text is empty. The name must match
  // whole: swx falls back to true or false.
  const Case cases[] = {
      {"{0}", true, "true"},
      {"{0}", false, "false"},
      {"{0:sw:1:0}", true, "1"},
      {"{0:sw:1:0}", false, "0"},
      {"{0:sw:,:}", true, ","},
      {"{0:sw:,:}", false, ""},
      {"{0:sw::no}", true, ""},
      {"{0:sw::no}", false, "no"},
      {"{0:sw:yes}", false, ""},
      {"{0:sw:a:b:c}", false, "b:c"},
      {"{0:sw}", true, ""},
      {"{0:swx:a:b}", true, "true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatText(c.templ, [&c](MessageFormat& f) { f.AddBoolArg(c.value); }), c.expected)
        << c.templ << " " << c.value;
  // The list separator of the HTML writer's tab stops.
  std::string list;
  for (int i = 0; i < 3; ++i)
    list += FormatText("{0:sw:,:}{1}", [i](MessageFormat& f) {
      // False for the first entry only, so the switch writes a comma in front of each later one:
      // 10, then ,20, then ,30.
      f.AddBoolArg(i != 0);
      f.BindIntArg(UInt32(10 * (i + 1)));
    });
  EXPECT_EQ(list, "10,20,30");
}

TEST(MessageFormat, FloatArgumentsFollowTheirSpecs) {
  struct Case {
    const char* templ;
    double value;
    const char* expected;
  };
  // Without a spec the value is fixed with six decimals. The width counts sign and point, so -1.5
  // with 08 and .2 becomes -0001.50. 1.25 is exact in binary and thus a tie at one decimal; the
  // expected 1.2 needs rounding to even. Grouping does not touch floats.
  const Case cases[] = {
      {"{0}", 1.5, "1.500000"},
      {"{0:.2}", 3.14159, "3.14"},
      {"{0:e:.2}", 123.456, "1.23e+02"},
      {"{0:E:.2}", 123.456, "1.23E+02"},
      {"{0:G:.4}", 123.456, "123.5"},
      {"{0:g:.2}", 0.0000123, "1.2e-05"},
      {"[{0:10:.1}]", 123.456, "[     123.5]"},
      {"[{0:-8:.1}]", 1.25, "[1.2     ]"},
      {"{0:+:.1}", 2.0, "+2.0"},
      {"{0:08:.2}", -1.5, "-0001.50"},
      {"{0:#:.0}", 3.0, "3."},
      {"{0:,:.1}", 1234.5, "1234.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatText(c.templ, [&c](MessageFormat& f) { f.AddFloatArg(c.value); }), c.expected) << c.templ;
}

TEST(MessageFormat, StringArgumentsKeepPointersOrCountedCopies) {
  const char text[] = "abcdef";
  // Only the counted 3 bytes are used. A null pointer gives empty text even when a length comes
  // with it, and a width has no effect on string arguments.
  EXPECT_EQ(FormatText("[{0}]", [&](MessageFormat& f) { f.AddTextArg(text, 3); }), "[abc]");
  EXPECT_EQ(FormatText("[{0}]", [&](MessageFormat& f) { f.AddCStringArg(nullptr); }), "[]");
  EXPECT_EQ(FormatText("[{0}]", [&](MessageFormat& f) { f.AddTextArg(nullptr, 5); }), "[]");
  EXPECT_EQ(FormatText("[{0:8}]", [&](MessageFormat& f) { f.AddCStringArg("s"); }), "[s]");

  // The C text is read at Finalize: it is not copied.
  char changing[] = "before";
  EXPECT_EQ(FormatText("{0}", [&](MessageFormat& f) {
              f.AddCStringArg(changing);
              std::memcpy(changing, "AFTER!", 6);
            }),
            "AFTER!");

  // A kernel String is held: changing or dropping the caller's does not matter.
  EXPECT_EQ(FormatText("{0}|{1}", [](MessageFormat& f) {
              String a("first");
              String b("second");
              f.AddStringArg(a);
              f.AddKernelStringArg(b);
              // The binder returns before FormatText calls Finalize, so by then a has been changed
              // and both locals are destroyed.
              a = "changed";
            }),
            "first|second");
}

TEST(MessageFormat, StringAndBufferSinksAreAppendedTo) {
  String s("pre:");
  {
    MessageFormat format(s);
    format.Parse("{0}!");
    format.AddCStringArg("x");
    EXPECT_TRUE(format.Finalize());
    // Counts what this format wrote, not the 4 characters that were in the string before.
    EXPECT_EQ(format.GetSize(), 2u);
    // A second Finalize does not write again.
    EXPECT_TRUE(format.Finalize());
  }
  EXPECT_STREQ(s.ToCStr(), "pre:x!");

  StringBuffer buffer;
  buffer.Append("a");
  {
    MessageFormat format(buffer);
    format.Parse("{0}{1}");
    format.AddIntArg(1);
    format.AddIntArg(2);
    format.Finalize();
    EXPECT_EQ(format.GetSink().Size, 2u);
  }
  EXPECT_STREQ(buffer.ToCStr(), "a12");

  // Longer than the formatter's stack buffer.
  std::string big(1000, 'q');
  String out;
  {
    MessageFormat format(out);
    format.Parse("<{0}>");
    format.AddCStringArg(big.c_str());
    format.Finalize();
  }
  EXPECT_EQ(std::string(out.ToCStr()), "<" + big + ">");
}

TEST(MessageFormat, CharArraySinkTruncatesAndTerminates) {
  struct Case {
    UPInt capacity;
    const char* expected;
  };
  // The capacity includes the terminator: 6 leaves room for the 5 letters of hello, 12 is the
  // smallest that holds all 11 characters.
  const Case cases[] = {{1, ""}, {2, "h"}, {6, "hello"}, {12, "hello world"}, {13, "hello world"}, {40, "hello world"}};
  for (const Case& c : cases) {
    char chars[48];
    std::memset(chars, '#', sizeof(chars));
    MessageFormat format(MessageFormat::Sink(chars, c.capacity));
    format.Parse("{0} {1}");
    format.AddCStringArg("hello");
    format.AddCStringArg("world");
    format.Finalize();
    EXPECT_STREQ(chars, c.expected) << c.capacity;
    EXPECT_EQ(format.GetSize(), std::strlen(c.expected));
    for (UPInt i = c.capacity; i < sizeof(chars); ++i) ASSERT_EQ(chars[i], '#') << c.capacity;
  }
  char untouched = '#';
  // With no room even for a terminator nothing is written, yet Finalize succeeds.
  MessageFormat format(MessageFormat::Sink(&untouched, 0));
  format.Parse("abc");
  EXPECT_TRUE(format.Finalize());
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(format.GetSize(), 0u);
}

// MessageFormat - Formatter objects

TEST(MessageFormat, FormattersPastTheScratchAreaComeFromTheHeapAndAreFreed) {
  Heap* heap = MakeHeap("MessageFormatTest");
  ASSERT_NE(heap, nullptr);
  std::string templ, expected;
  for (int i = 0; i < 60; ++i) {
    templ += "{" + std::to_string(i) + "}," + (i % 2 ? "{" + std::to_string(i) + "}" : "");
    expected += std::to_string(i * 3) + "," + (i % 2 ? std::to_string(i * 3) : "");
  }
  String out;
  {
    MessageFormat format(out, heap);
    ASSERT_TRUE(format.Parse(templ.c_str()));
    // Parse may use the heap for the template itself, so formatters are counted from here. Some
    // fit in the format's scratch area; more than 30 of the 60 must show up as heap blocks.
    UPInt blocksAfterParse = heap->GetBlockCount();
    for (int i = 0; i < 60; ++i) format.AddIntArg(i * 3);
    EXPECT_GT(heap->GetBlockCount(), blocksAfterParse + 30);
    format.Finalize();
  }
  EXPECT_EQ(std::string(out.ToCStr()), expected);
  // Read after the format is gone, since its destructor gives the blocks back.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(MessageFormat, ShortMessagesDoNotAllocate) {
  Heap* heap = MakeHeap("MessageFormatTest");
  ASSERT_NE(heap, nullptr);
  char chars[64];
  MessageFormat format(MessageFormat::Sink(chars, sizeof(chars)), heap);
  format.Parse("{0:02}:{1:02} {2} {3}");
  format.AddIntArg(1);
  format.AddIntArg(2);
  format.AddCStringArg("x");
  format.AddBoolArg(true);
  format.Finalize();
  EXPECT_STREQ(chars, "01:02 x true");
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(MessageFormat, CallerFormattersAreBoundWithTheirOwnership) {
  int destroyed = 0;
  String out;
  {
    MessageFormat format(out);
    format.Parse("{0}+{0}={1}");
    // Caller-owned: bound to both placeholders, never destroyed by the format.
    CountingFormatter shared(&destroyed);
    int bound = 0;
    while (format.FindNextArg()) bound += format.BindFormatter(&shared, false);
    EXPECT_EQ(bound, 2);
    EXPECT_EQ(shared.GetFormat(), &format);
    format.AdvanceArg();
    // Owned, placed by the format.
    ASSERT_TRUE(format.FindNextArg());
    // The storage belongs to the format, so the object is built in it with placement new and
    // handed over as owned; the format then runs its destructor.
    void* place = format.AllocFormatter(sizeof(CountingFormatter), alignof(CountingFormatter));
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(format.BindFormatter(::new (place) CountingFormatter(&destroyed), true));
    // No placeholder left: an owned formatter is destroyed at once.
    EXPECT_FALSE(format.FindNextArg());
    // Comes from the heap, because a refused owned formatter is destroyed inside BindFormatter,
    // which here raises the count to 1.
    CountingFormatter* stray = HeapNew<CountingFormatter>(Memory::GetGlobalHeap(), &destroyed);
    EXPECT_FALSE(format.BindFormatter(stray, true));
    EXPECT_EQ(destroyed, 1);
    format.AdvanceArg();
    EXPECT_EQ(format.GetArgNumber(), 2u);
    format.Finalize();
    EXPECT_EQ(destroyed, 1);
  }
  // The owned one went with the format; the shared one goes at scope end.
  EXPECT_EQ(destroyed, 3);
  EXPECT_STREQ(out.ToCStr(), "counted+counted=counted");
}

TEST(MessageFormat, SpecsAddToTheSettingsOfCallerFormatters) {
  String out;
  MessageFormat format(out);
  format.Parse("{0}|{0:.4}|{0:x}");
  // One formatter for each of the three placeholders, because a spec changes the formatter it is
  // applied to.
  IntArgFormatter hex[3];
  int i = 0;
  while (format.FindNextArg()) {
    hex[i].InitUnsigned(0xAB);
    hex[i].SetBase(16);
    // Set by the caller and kept under all three specs: .4 adds leading zeros and x turns the
    // letters to lower case, but the plus sign remains.
    hex[i].SetFlags(ArgFormatter::kFlag_Sign);
    format.BindFormatter(&hex[i++], false);
  }
  format.AdvanceArg();
  format.Finalize();
  EXPECT_STREQ(out.ToCStr(), "+AB|+00AB|+ab");
}

TEST(MessageFormat, FailedConversionsWriteNothing) {
  // Reports text and a size although Convert fails, so the empty brackets in the output prove that
  // the result of Convert decides.
  struct Failing : ArgFormatter {
    bool Convert() override { return false; }
    const char* GetResult() const override { return "junk"; }
    UPInt GetSize() const override { return 4; }
  };
  String out;
  MessageFormat format(out);
  format.Parse("[{0}]{1}");
  Failing failing;
  ASSERT_TRUE(format.FindNextArg());
  format.BindFormatter(&failing, false);
  format.AdvanceArg();
  format.AddCStringArg("ok");
  format.Finalize();
  EXPECT_STREQ(out.ToCStr(), "[]ok");
}

TEST(MessageFormat, ParseFailsCleanlyWhenTheHeapFails) {
  Heap* heap = MakeHeap("MessageFormatTest");
  ASSERT_NE(heap, nullptr);
  std::string templ;
  // Enough pieces that Parse has to ask the heap for room.
  for (int i = 0; i < 40; ++i) templ += "a{0}";
  String out("kept");
  {
    MessageFormat format(out, heap);
    heap->SetFailAfter(1);
    EXPECT_FALSE(format.Parse(templ.c_str()));
    heap->SetFailAfter(0);
    // After a failed Parse the argument goes nowhere, Finalize still answers true, and the text
    // already in the sink stays as it was.
    format.AddIntArg(1);
    EXPECT_TRUE(format.Finalize());
    EXPECT_EQ(format.GetSize(), 0u);
  }
  EXPECT_STREQ(out.ToCStr(), "kept");
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(MessageFormat, ReparseDropsEarlierArguments) {
  String out;
  MessageFormat format(out);
  format.Parse("{0}");
  format.AddCStringArg("old");
  format.Parse("[{0}]");
  // The second Parse starts the numbering again, so the next argument fills {0} of the new
  // template.
  EXPECT_EQ(format.GetArgNumber(), 0u);
  format.AddCStringArg("new");
  format.Finalize();
  EXPECT_STREQ(out.ToCStr(), "[new]");
}

// IntArgFormatter

TEST(IntArgFormatter, EveryBaseFrom2To36RoundTrips) {
  const UInt64 value = 0xDEADBEEFCAFEull;
  for (unsigned base = 2; base <= 36; ++base) {
    for (bool upper : {true, false}) {
      IntArgFormatter f{SInt64(value)};
      f.SetBase(UInt8(base));
      f.SetUpperCase(upper);
      ASSERT_TRUE(f.Convert());
      std::string text = Text(f);
      // strtoull takes letters of either case, so the case is checked on its own below.
      EXPECT_EQ(std::strtoull(text.c_str(), nullptr, int(base)), value) << base << " " << text;
      bool hasLower = false, hasUpper = false;
      for (char c : text) {
        hasLower |= c >= 'a' && c <= 'z';
        hasUpper |= c >= 'A' && c <= 'Z';
      }
      EXPECT_FALSE(upper ? hasLower : hasUpper) << base << " " << text;
    }
  }
  IntArgFormatter z(SInt64(35));
  z.SetBase(36);
  z.Convert();
  EXPECT_EQ(Text(z), "Z");
  z.SetUpperCase(false);
  z.Convert();
  EXPECT_EQ(Text(z), "z");
}

TEST(IntArgFormatter, BasesOutsideTheRangeWriteOnlyZero) {
  for (unsigned base : {0u, 1u, 37u, 255u}) {
    IntArgFormatter f;
    f.InitSigned(-12345);
    f.SetBase(UInt8(base));
    f.Convert();
    EXPECT_EQ(Text(f), "-0") << base;
    // A new value does not reset the base, so the digits are still replaced by a single 0; only
    // the sign is gone.
    f.InitUnsigned(12345);
    f.Convert();
    EXPECT_EQ(Text(f), "0") << base;
  }
}

TEST(IntArgFormatter, ExtremeValues) {
  enum Kind { kSigned32, kUnsigned32, kSigned64, kUnsigned64 };
  struct Case {
    Kind kind;
    SInt64 value;
    UInt8 base;
    std::string expected;
  };
  // The lowest signed values have no positive counterpart in their own type, so plain negation
  // there cannot give their digits. INT64_MIN in base 2 is a sign, a 1 and 63 zeros.
  const Case cases[] = {
      {kSigned32, INT_MIN, 10, "-2147483648"},
      {kSigned32, INT_MIN, 16, "-80000000"},
      {kSigned32, INT_MAX, 10, "2147483647"},
      {kUnsigned32, SInt64(UINT_MAX), 16, "FFFFFFFF"},
      {kSigned64, INT64_MIN, 10, "-9223372036854775808"},
      {kSigned64, INT64_MAX, 10, "9223372036854775807"},
      {kSigned64, SInt64(1) << 40, 10, "1099511627776"},
      {kSigned64, INT64_MIN, 2, "-1" + std::string(63, '0')},
      {kUnsigned64, -1, 10, "18446744073709551615"},
      {kUnsigned64, -1, 2, std::string(64, '1')},
  };
  for (const Case& c : cases) {
    IntArgFormatter f(c.kind == kSigned64 ? c.value : 0);
    if (c.kind == kSigned32) f.InitSigned(SInt32(c.value));
    if (c.kind == kUnsigned32) f.InitUnsigned(UInt32(c.value));
    if (c.kind == kUnsigned64) f.InitUnsigned64(UInt64(c.value));
    f.SetBase(c.base);
    ASSERT_TRUE(f.Convert());
    EXPECT_EQ(Text(f), c.expected);
    // Converting again gives the same text.
    f.Convert();
    EXPECT_EQ(Text(f), c.expected);
  }
  // The longest text: sign, grouped zero-padded digits.
  IntArgFormatter f;
  f.InitSigned(-1);
  f.SetMinDigits(1000);
  f.SetFlags(ArgFormatter::kFlag_Grouping);
  f.Convert();
  // One sign, kMaxWidth digits because 1000 is cut to the limit, and the separators. For n digits
  // there are (n - 1) / 3 of them: 6 digits take 1, 7 take 2.
  EXPECT_EQ(f.GetSize(), 1 + ArgFormatter::kMaxWidth + (ArgFormatter::kMaxWidth - 1) / 3);
}

TEST(IntArgFormatter, BoundFormKeepsItsFormat) {
  String out;
  MessageFormat format(out);
  IntArgFormatter f;
  f.InitSignedBound(&format, -42);
  EXPECT_EQ(f.GetFormat(), &format);
  f.Convert();
  EXPECT_EQ(Text(f), "-42");
}

// FloatArgFormatter

TEST(FloatArgFormatter, ModesAndPrecisions) {
  typedef FloatArgFormatter F;
  struct Case {
    double value;
    F::Mode mode;
    unsigned precision;
    bool upper;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The precision is cut to 31, which is why 0.5 with 40 gets 31 decimals. General mode drops
  // trailing zeros. The upper-case setting reaches exponent and general mode only: infinity stays
  // inf in fixed mode but is INF in general mode.
  const Case cases[] = {
      {123.456, F::kMode_Fixed, 2, true, "123.46"},
      {123.456, F::kMode_Exponent, 2, true, "1.23E+02"},
      {123.456, F::kMode_Exponent, 2, false, "1.23e+02"},
      {123.456, F::kMode_General, 4, true, "123.5"},
      {1.5, F::kMode_General, 4, true, "1.5"},
      {0.0000123, F::kMode_General, 2, true, "1.2E-05"},
      {5, F::kMode_Exponent, 0, true, "5E+00"},
      {1e21, F::kMode_Fixed, 0, true, "1" + std::string(21, '0')},
      {0.5, F::kMode_Fixed, 40, true, "0.5" + std::string(30, '0')},
      {inf, F::kMode_Fixed, 2, true, "inf"},
      {-inf, F::kMode_General, 2, true, "-INF"},
      {nan, F::kMode_Fixed, 2, true, "nan"},
      {nan, F::kMode_Exponent, 2, true, "NAN"},
  };
  for (const Case& c : cases) {
    F f(c.value);
    f.SetMode(c.mode);
    f.SetPrecision(c.precision);
    f.SetUpperCase(c.upper);
    ASSERT_TRUE(f.Convert());
    EXPECT_EQ(Text(f), c.expected) << c.value << " mode " << int(c.mode);
  }
  F byDefault(2.0 / 3.0);
  byDefault.Convert();
  EXPECT_EQ(Text(byDefault), "0.666667");
}

TEST(FloatArgFormatter, LongFixedTextsAreComplete) {
  FloatArgFormatter f(-1e308);
  f.SetPrecision(31);
  ASSERT_TRUE(f.Convert());
  std::string text = Text(f);
  // A sign, 309 digits before the point, the point and the 31 decimals: 342 characters, which puts
  // the point at index 310.
  ASSERT_EQ(text.size(), 1 + 309 + 1 + 31u);
  EXPECT_EQ(text.substr(0, 2), "-1");
  EXPECT_EQ(text[310], '.');
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), -1e308);
  // A second conversion of a short value returns to the inline text.
  f.SetValue(1);
  f.SetPrecision(1);
  f.Convert();
  EXPECT_EQ(Text(f), "1.0");
}

TEST(FloatArgFormatter, FirstDecimalCommaBecomesAPoint) {
  // No locale with a decimal comma is installed on the build machines, so
  // the replacement Convert applies is checked directly.
  struct Case {
    const char* text;
    UPInt size;
    const char* expected;
  };
  // Only the first comma is replaced, and only within the given size: 12,5 with size 2 stays as it
  // is, since its comma is at index 2.
  const Case cases[] = {
      {"3,14", 4, "3.14"},
      {"1,234,5", 7, "1.234,5"},
      {"2.5", 3, "2.5"},
      {"12,5", 2, "12,5"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    FloatArgFormatter::FixDecimalPoint(buf, c.size);
    EXPECT_STREQ(buf, c.expected);
  }
}

// printf-style text

TEST(MessageFormat, SPrintfAppendsAndAnswersTheBytesWritten) {
  StringBuffer buffer;
  buffer.Append("x=");
  EXPECT_EQ(MessageFormat::SPrintf(buffer, "%d-%s", 5, "ab"), 4u);
  EXPECT_STREQ(buffer.ToCStr(), "x=5-ab");

  std::string big(1000, 'z');
  // 1000 letters, the bar and 5 characters for the number make 1006. 2.25 is an exact tie at one
  // decimal and goes to the even 2.2, padded with zeros to width 5.
  EXPECT_EQ(MessageFormat::SPrintf(buffer, "%s|%05.1f", big.c_str(), 2.25), 1006u);
  EXPECT_EQ(std::string(buffer.ToCStr()), "x=5-ab" + big + "|002.2");

  String s("s:");
  EXPECT_EQ(MessageFormat::SPrintf(s, "%u%c", 7u, '!'), 2u);
  EXPECT_STREQ(s.ToCStr(), "s:7!");
  EXPECT_EQ(MessageFormat::SPrintf(s, "%s", ""), 0u);
  EXPECT_STREQ(s.ToCStr(), "s:7!");

  char chars[8];
  std::memset(chars, '#', sizeof(chars));
  // A size of 5 keeps 4 characters and the terminator. The answer is what was written, not the 8
  // that were wanted.
  EXPECT_EQ(MessageFormat::SPrintf(chars, 5, "%s", "abcdefgh"), 4u);
  EXPECT_STREQ(chars, "abcd");
  EXPECT_EQ(chars[5], '#');
  EXPECT_EQ(MessageFormat::SPrintf(MessageFormat::Sink(chars, sizeof(chars)), "[%d]", 12), 4u);
  EXPECT_STREQ(chars, "[12]");
}

TEST(FormatToBuffer, TruncatesToTheGivenSize) {
  struct Case {
    UPInt size;
    const char* expected;
  };
  // The size includes the terminator, so 7 is the smallest that holds all 6 characters. The answer
  // is the length kept, 3 for size 4, not the full length that snprintf would give.
  const Case cases[] = {{1, ""}, {2, "["}, {4, "[12"}, {7, "[1234]"}, {16, "[1234]"}};
  for (const Case& c : cases) {
    char buf[20];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(FormatToBuffer(buf, c.size, "[%d]", 1234), std::strlen(c.expected)) << c.size;
    EXPECT_STREQ(buf, c.expected);
    for (UPInt i = c.size; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], '#') << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(FormatToBuffer(&untouched, 0, "%d", 5), 0u);
  EXPECT_EQ(untouched, '#');
}
