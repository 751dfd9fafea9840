// The package-level functions called through the global object: number
// parsing, the escape and URI codecs, isXMLName, trace and the type-name
// queries; the codecs and parsers cross-checked against node where the
// two agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/vm/Namespace.h"
#include "movie/display/MovieImpl.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Calls the package-level functions by the route a script takes: a multiname of package namespace
// and function name, looked up on the global object. The fixture turns short argument descriptions
// into VM values, makes the call and always takes the pending error, so one call cannot disturb
// the next. On top of this stand tables of inputs and expected results. GlobalTimersTest adds a
// movie for the timer functions to register with, and the last test runs the same calls in node
// and compares the printed results.
constexpr double kNaN = NAN;

class GlobalFunctionsTest : public ::testing::Test {
 protected:
  // package.name(args) on the global object; a raised error goes to
  // *error (cleared), without error none is expected.
  CountedValue CallIn(const char* package, const char* name, std::vector<Arg> args, Error* error = nullptr) {
    // Holds counted values, so the arguments stay alive until the call has returned.
    std::vector<CountedValue> values;
    for (const Arg& a : args) values.push_back(vm.Make(a));
    // The lookup hands over a reference; adopting it lets the GcRef release it when the call is
    // done.
    GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, package));
    CountedValue result;
    // The returned flag is ignored, as a failure shows in the error taken below. A function that
    // is not found is caught there too if the VM raises an error for it.
    vm->CallPropertyOfValue(Multiname(ns.Get(), vm.Str(name)), vm->GetGlobalValue(), &result, UInt32(values.size()),
                            values.empty() ? nullptr : values.data());
    // Taken even when none is expected, so that a stray error fails this call and does not stay
    // pending for the following one.
    const Error e = vm.TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, kNoError) << package << "::" << name;
    return result;
  }
  CountedValue Call(const char* name, std::vector<Arg> args, Error* error = nullptr) {
    return CallIn("", name, std::move(args), error);
  }
  std::string Text(const char* name, std::vector<Arg> args) { return LibraryVm::Text(Call(name, std::move(args))); }
  double Number(const char* name, std::vector<Arg> args) {
    CountedValue v = Call(name, std::move(args));
    // The functions tested with this give a Number even for whole results; an int 31 from parseInt
    // would fail here.
    EXPECT_TRUE(v.IsKind(ValueKind::Number)) << name;
    return v.GetNumber();
  }
  // NaN is unequal to itself and needs its own branch. All other values are compared exactly,
  // without a tolerance, so a result that is off in the last bit fails. Zero and negative zero
  // count as equal.
  static void ExpectSameNumber(double expected, double actual, const std::string& what) {
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    else
      EXPECT_EQ(expected, actual) << what;
  }

  LibraryTestVm vm;
};

TEST_F(GlobalFunctionsTest, ParseIntTable) {
  // Marks a call that leaves the radix out altogether, which is not the same call as one that
  // passes 0.
  const Arg kNoRadix = {Arg::None};
  struct Case {
    const char* Text;
    Arg Radix;
    double Expected;
  };
  // Parsing stops at the first character that is no digit of the radix: "0x1F" in radix 10 stops
  // at the x and gives 0, and "12" in radix 2 gives 1. Without any digit the result is NaN, except
  // that blanks alone give 0. A radix of 16.9 counts as 16, so "12" is 16 + 2 = 18.
  // 0x20000000000001 is 2^53 + 1, halfway between two doubles, and goes to the even one, 2^53.
  const Case cases[] = {
      {"0x1F", kNoRadix, 31},
      {"0x1F", I(10), 0},
      {"0x1F", I(16), 31},
      {"-0x1F", kNoRadix, -31},
      {"-ff", I(16), -255},
      {"z", I(36), 35},
      {"Z", I(36), 35},
      {"12", I(37), kNaN},
      {"12", I(1), kNaN},
      {"12", I(0), 12},
      {"11", I(2), 3},
      {"12", I(2), 1},
      {"   ", kNoRadix, 0},
      {"", kNoRadix, kNaN},
      {"1e3", kNoRadix, 1},
      {"0x", kNoRadix, kNaN},
      {"+", kNoRadix, kNaN},
      {"abc", kNoRadix, kNaN},
      {" \t\n+42px", kNoRadix, 42},
      {"\xE3\x80\x80"
       "7",
       kNoRadix, 7},  // U+3000 is white space
      {"\xC2\xA0"
       "7",
       kNoRadix, kNaN},                                                      // U+00A0 is not
      {"12", N(16.9), 18},                                                   // the radix is ToInt32'd
      {"123456789012345678901234567890", kNoRadix, 1.2345678901234566e+29},  // accumulated in a double
      {"99999999999999999999", kNoRadix, 1.0000000000000002e+20},
      // Radix 2, 8 and 16 past 2^53 are rounded from all digits.
      {"0xc0251908fcdce4b3", kNoRadix, 1.3845500155813226e+19},
      {"100001011010111111111010001100111001000001001001001001011010", I(2), 6.020745767087356e+17},
      {"56120612057606057566", I(8), 8.315041630876056e+17},
      {"0x20000000000001", kNoRadix, 9007199254740992.0},  // tie to even, down
      {"0x20000000000003", kNoRadix, 9007199254740996.0},  // tie to even, up
  };
  for (const Case& c : cases) {
    std::vector<Arg> args = {S(c.Text)};
    // The radix is passed only where the row has one, so the argument count differs between rows.
    if (c.Radix.K != Arg::None) args.push_back(c.Radix);
    ExpectSameNumber(c.Expected, Number("parseInt", args), std::string("parseInt ") + c.Text);
  }
  ExpectSameNumber(kNaN, Number("parseInt", {}), "parseInt()");
  // A number argument is read as its text: "15.9" stops at the dot.
  ExpectSameNumber(15, Number("parseInt", {N(15.9)}), "parseInt(15.9)");
}

TEST_F(GlobalFunctionsTest, ParseFloatTable) {
  // The longest start that forms a number counts. "1.5.5" gives 1.5, and an exponent without
  // digits is dropped, so "1e+" gives 1. Infinity is also accepted in small letters and as "INF",
  // but "in" is too short and gives NaN. Hexadecimal is not read: "0x10" stops after the 0.
  const struct {
    const char* Text;
    double Expected;
  } cases[] = {
      {"3.5e2xyz", 350},
      {"0x10", 0},
      {"-Infinity", -INFINITY},
      {"+Infinity", INFINITY},
      {".5", 0.5},
      {"abc", kNaN},
      {"", kNaN},
      {"  -1.25e-1", -0.125},
      {"5.", 5},
      {"1e", 1},
      {"1e+", 1},
      {"\xE2\x80\xA8"
       "2",
       2},
      {"-.", kNaN},
      {"1.5.5", 1.5},
      {"Infinityx", INFINITY},
      {"-INF", -INFINITY},
      {"infinity", INFINITY},
      {"in", kNaN},
      {"nan", kNaN},
  };
  for (const auto& c : cases)
    ExpectSameNumber(c.Expected, Number("parseFloat", {S(c.Text)}), std::string("parseFloat ") + c.Text);
  ExpectSameNumber(kNaN, Number("parseFloat", {}), "parseFloat()");
}

TEST_F(GlobalFunctionsTest, IsNaNAndIsFinite) {
  // The argument is converted to a number first: "12" is finite, null counts as 0 and undefined as
  // NaN. Leaving the argument out behaves like undefined.
  const struct {
    Arg Value;
    bool NaN;
    bool Finite;
  } cases[] = {
      {{Arg::None}, true, false},   {N(kNaN), true, false},     {N(INFINITY), false, false},
      {N(-INFINITY), false, false}, {N(0), false, true},        {S("12"), false, true},
      {S("x"), true, false},        {{Arg::Null}, false, true}, {{Arg::Undefined}, true, false},
  };
  for (const auto& c : cases) {
    std::vector<Arg> args;
    if (c.Value.K != Arg::None) args.push_back(c.Value);
    EXPECT_EQ(Call("isNaN", args).GetBool(), c.NaN) << vm.ToText(vm.Make(c.Value));
    EXPECT_EQ(Call("isFinite", args).GetBool(), c.Finite) << vm.ToText(vm.Make(c.Value));
  }
  Error error;
  Call("isNaN", {{Arg::Throwing}}, &error);
  // What the conversion throws arrives as it was thrown; it is neither swallowed nor turned into
  // NaN.
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
}

TEST_F(GlobalFunctionsTest, EncodersTable) {
  // The two URI encoders differ in more than the reserved characters. For U+20AC
  // encodeURIComponent writes the UTF-8 bytes, %E2%82%AC, while encodeURI writes %u20AC as escape
  // does. U+00E9 is below U+0100 and becomes the single byte %E9 even in encodeURIComponent. For
  // U+1F600 the surrogates come from 0x1F600 - 0x10000 = 0xF600: the upper ten bits, 0x3D, give
  // D83D and the lower ten, 0x200, give DE00.
  const struct {
    const char* Function;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"encodeURIComponent", "a/b c", "a%2Fb%20c"},
      {"encodeURI", "a/b c", "a/b%20c"},
      {"encodeURIComponent", "\xC3\xA9", "%E9"},
      {"encodeURIComponent", "\xE2\x82\xAC", "%E2%82%AC"},
      {"encodeURI", "\xE2\x82\xAC", "%u20AC"},
      {"escape", "\xE2\x82\xAC", "%u20AC"},
      {"escape", "@*_+-./", "@*_+-./"},
      {"escape", "a b#?", "a%20b%23%3F"},
      {"encodeURI", "#$&+,/:;=?@-_.!~*'()", "#$&+,/:;=?@-_.!~*'()"},
      {"encodeURIComponent", "#$&+,/:;=?@-_.!~*'()", "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40-_.!~*'()"},
      // Past U+FFFF: the UTF-8 form, or the %u escapes of both UTF-16
      // surrogates (U+10041 has bits 8 to 15 zero, which changes nothing).
      {"encodeURIComponent", "\xF0\x90\x81\x81", "%F0%90%81%81"},
      {"encodeURI", "\xF0\x90\x81\x81", "%uD800%uDC41"},
      {"encodeURI", "\xF0\x9F\x98\x80", "%uD83D%uDE00"},
      {"escape", "a\xF0\x9F\x98\x80", "a%uD83D%uDE00"},
      {"encodeURIComponent", "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"escapeMultiByte", "a \xE2\x82\xAC", "a%20%u20AC"},
  };
  for (const auto& c : cases) {
    // escapeMultiByte is looked up in flash.utils, the other encoders in the unnamed package.
    const char* package = std::string(c.Function) == "escapeMultiByte" ? "flash.utils" : "";
    EXPECT_EQ(LibraryVm::Text(CallIn(package, c.Function, {S(c.Text)})), c.Expected) << c.Function << " " << c.Text;
  }
}

TEST_F(GlobalFunctionsTest, DecodersTable) {
  // decodeURIComponent reads %XX escapes as UTF-8 bytes, so %C3%A9 is one character. decodeURI and
  // unescape make a character of each byte, so the same text gives two. A sequence that is cut
  // short, such as %E2%82, gives one U+FFFD and not one for each byte, and so does the encoded
  // surrogate %ED%A0%80.
  const struct {
    const char* Function;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"decodeURIComponent", "%C3%A9", "\xC3\xA9"},
      {"decodeURI", "%C3%A9", "\xC3\x83\xC2\xA9"},  // two characters
      {"unescape", "%C3%A9", "\xC3\x83\xC2\xA9"},
      {"decodeURI", "%u20ac%2F", "\xE2\x82\xAC/"},  // reserved characters decoded too
      {"unescape", "a%20b%u0041", "a bA"},
      {"decodeURIComponent", "plain", "plain"},
      // Bytes that are not UTF-8 decode as U+FFFD, within the text.
      {"decodeURIComponent", "%C3", "\xEF\xBF\xBD"},
      {"decodeURIComponent", "a%FFb",
       "a\xEF\xBF\xBD"
       "b"},
      {"decodeURIComponent", "%E2%82", "\xEF\xBF\xBD"},
      // unescape keeps a malformed escape as it is written.
      {"unescape", "ab%zz", "ab%zz"},
      {"unescape", "a%u12", "a%u12"},
      {"unescape", "x%", "x%"},
      {"unescape", "%u00%41", "%u00A"},
      // %u escapes are UTF-16 units: a surrogate pair is one character, a
      // surrogate without its partner U+FFFD.
      {"unescape", "%uD83D%uDE00", "\xF0\x9F\x98\x80"},
      {"unescape", "%ud83d%ude00!", "\xF0\x9F\x98\x80!"},
      {"unescape", "%uD83Dx", "\xEF\xBF\xBDx"},
      {"unescape", "%uDE00%uD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"unescape", "%uD83D%41", "\xEF\xBF\xBD" "A"},
      {"unescape", "%uD83D%uD83D%uDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"decodeURI", "%uD83D%uDE00", "\xF0\x9F\x98\x80"},
      {"decodeURIComponent", "%uDC00", "\xEF\xBF\xBD"},
      // An escaped UTF-8 surrogate is not well-formed UTF-8 either.
      {"decodeURIComponent", "%ED%A0%80", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.Function, {S(c.Text)}), c.Expected) << c.Function << " " << c.Text;

  // Where unescape keeps a bad escape, these two decoders raise an error. "ok%" shows that a good
  // beginning does not help.
  const char* malformed[] = {"%2", "%", "%zz", "%u12", "%u12G4", "ok%"};
  for (const char* text : malformed)
    for (const char* function : {"decodeURI", "decodeURIComponent"}) {
      Error error;
      Call(function, {S(text)}, &error);
      EXPECT_EQ(error, Error("URIError", 1052)) << function << " " << text;
    }
}

TEST_F(GlobalFunctionsTest, UnescapeOfLongTextKeepsTheMalformedEscapeAsWritten) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "%41b";  // 1200 bytes, 600 characters decoded
  const std::string decoded = Text("unescape", {S((text + "%G").c_str())});
  // 600 decoded characters and the two of "%G". The part decoded before the malformed escape is
  // kept, however long it is.
  EXPECT_EQ(decoded.size(), 602u);
  EXPECT_EQ(decoded.substr(0, 4), "AbAb");
  EXPECT_EQ(decoded.substr(600), "%G");
  // unescapeMultiByte gives back its whole input instead.
  EXPECT_EQ(LibraryVm::Text(CallIn("flash.utils", "unescapeMultiByte", {S((text + "%G").c_str())})), text + "%G");
  // The last text shows the difference best: "%20" is well formed, but it stays undecoded too
  // because of the lone % at the end.
  for (const char* malformed : {"%", "%4", "%zz", "%u12", "a%20b%"})
    EXPECT_EQ(LibraryVm::Text(CallIn("flash.utils", "unescapeMultiByte", {S(malformed)})), malformed);
  EXPECT_EQ(LibraryVm::Text(CallIn("flash.utils", "unescapeMultiByte", {S("%u20AC%41")})),
            "\xE2\x82\xAC"
            "A");
}

TEST_F(GlobalFunctionsTest, ArgumentForms) {
  // escape and unescape: none is "undefined", undefined and null "null".
  for (const char* f : {"escape", "unescape"}) {
    EXPECT_EQ(Text(f, {}), "undefined") << f;
    EXPECT_EQ(Text(f, {{Arg::Undefined}}), "null") << f;
    EXPECT_EQ(Text(f, {{Arg::Null}}), "null") << f;
  }
  // The others: none and null are the empty text, undefined "undefined".
  EXPECT_EQ(Text("encodeURIComponent", {}), "");
  EXPECT_EQ(Text("encodeURIComponent", {{Arg::Null}}), "");
  EXPECT_EQ(Text("encodeURIComponent", {{Arg::Undefined}}), "undefined");
  // Values that are not strings are converted to their text first.
  EXPECT_EQ(Text("encodeURI", {B(true)}), "true");
  EXPECT_EQ(Text("decodeURI", {I(-5)}), "-5");
  // Conversion errors propagate unchanged.
  for (const char* f : {"escape", "unescape", "encodeURI", "decodeURIComponent", "parseFloat", "parseInt"}) {
    Error error;
    Call(f, {{Arg::Throwing}}, &error);
    // The argument's own error has to arrive. For decodeURIComponent in particular it must not be
    // replaced by the URIError that malformed text raises.
    EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0)) << f;
  }
}

TEST_F(GlobalFunctionsTest, IsXmlNameTable) {
  // Other values are judged by their text: true passes as "true", while 5 fails because a name
  // cannot begin with a digit. Null and undefined are refused as values, although their texts
  // would be names. Some characters are allowed only after the first, such as "-", "." and digits,
  // so "a" followed by an Arabic-Indic digit passes and the digit alone does not.
  const struct {
    Arg Value;
    bool Expected;
  } cases[] = {
      {S("_a-1.b"), true},       {S("a:b"), false},       {S("1a"), false},     {S(""), false},
      {S("-a"), false},          {S(".a"), false},        {S("a b"), false},    {S("\xC3\xA9t\xC3\xA9"), true},
      {S("\xE6\x97\xA5"), true},  // a CJK ideograph
      {S("a\xD9\xA1"), true},     // an Arabic-Indic digit after the first character
      {S("\xD9\xA1"), false},    {S("a\xC2\xB7"), false}, {{Arg::None}, false}, {{Arg::Undefined}, false},
      {{Arg::Null}, false},      {I(5), false},           {B(true), true},
  };
  for (const auto& c : cases) {
    std::vector<Arg> args;
    if (c.Value.K != Arg::None) args.push_back(c.Value);
    EXPECT_EQ(Call("isXMLName", args).GetBool(), c.Expected) << vm.ToText(vm.Make(c.Value));
  }
  Error error;
  Call("isXMLName", {{Arg::Throwing}}, &error);
  // Unlike the functions above, this one does not let the conversion error through but raises its
  // own ArgumentError.
  EXPECT_EQ(error, Error("ArgumentError", 1050));
}

TEST_F(GlobalFunctionsTest, TraceJoinsArgumentsAndWritesPieces) {
  // Drops whatever was logged before, so that the comparison covers only the lines written here.
  vm.Log.Lines.clear();
  Call("trace", {S("a"), I(1), B(true)});
  // Without arguments the line break is still written.
  Call("print", {});
  Call("trace", {{Arg::Null}, {Arg::Undefined}});
  const std::vector<std::pair<UInt32, std::string>> expected = {{0, "a 1 true\n"}, {0, "\n"}, {0, "null undefined\n"}};
  EXPECT_EQ(vm.Log.Lines, expected);

  vm.Log.Lines.clear();
  // 5000 characters and the line break are written in pieces of at most 1999: 1999 + 1999 + 1002 =
  // 5000, with the line break at the end of the last piece.
  const std::string big(5000, 'x');
  Call("trace", {S(big.c_str())});
  // Must stop the test on a mismatch, since the lines are indexed next.
  ASSERT_EQ(vm.Log.Lines.size(), 3u);
  EXPECT_EQ(vm.Log.Lines[0].second.size(), 1999u);
  EXPECT_EQ(vm.Log.Lines[1].second.size(), 1999u);
  EXPECT_EQ(vm.Log.Lines[2].second, std::string(1002, 'x') + "\n");

  // A failed conversion writes nothing.
  vm.Log.Lines.clear();
  Error error;
  // The first argument converts without trouble. That it is not in the log either shows that
  // output starts only after all arguments have been converted.
  Call("trace", {S("before"), {Arg::Throwing}}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
  EXPECT_TRUE(vm.Log.Lines.empty());
}

TEST_F(GlobalFunctionsTest, QualifiedClassNames) {
  CountedValue array = vm.NewArray();
  CountedValue arrayClass = vm.ClassValue("Array");
  CountedValue ioErrorClass = vm.ClassValue("flash.errors.IOError");
  // A class object gives the same names as an instance of it, as the two Array rows show. The
  // package is set off by "::", not by a dot. Object has no superclass and gives null, and so does
  // the value null.
  const struct {
    CountedValue Value;
    const char* Name;
    const char* Super;  // null for none, "" not checked
  } cases[] = {
      {vm.Make(I(5)), "int", "Object"},
      {vm.Make(U(5)), "uint", "Object"},
      {vm.Make(N(1.5)), "Number", "Object"},
      {vm.Make(B(true)), "Boolean", "Object"},
      {vm.Make(S("s")), "String", "Object"},
      {array, "Array", "Object"},
      {arrayClass, "Array", "Object"},
      {ioErrorClass, "flash.errors::IOError", "Error"},
      {vm.NewObject(), "Object", nullptr},
      {vm.ClassValue(kCore_Object), "Object", nullptr},
      {CountedValue(Value::GetNullConst()), "null", nullptr},
      {CountedValue(), "void", ""},
  };
  for (const auto& c : cases) {
    const std::string what = vm.ToText(c.Value);
    std::vector<CountedValue> args = {c.Value};
    CountedValue name, super;
    // CallIn takes argument descriptions, but these rows hold finished values such as class
    // objects, so the calls are made directly.
    GcRef<NamespaceObject> utils =
        GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.utils"));
    ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(utils.Get(), vm.Str("getQualifiedClassName")), vm->GetGlobalValue(),
                                        &name, 1, args.data()));
    ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(utils.Get(), vm.Str("getQualifiedSuperclassName")),
                                        vm->GetGlobalValue(), &super, 1, args.data()));
    EXPECT_EQ(LibraryVm::Text(name), c.Name) << what;
    // An empty string in the table skips the superclass check; it is used for undefined only.
    if (c.Super && !*c.Super) continue;
    if (c.Super)
      EXPECT_EQ(LibraryVm::Text(super), c.Super) << what;
    else
      EXPECT_TRUE(super.IsNull()) << what;
  }
}

TEST_F(GlobalFunctionsTest, GetDefinitionByNameFindsClassesOnly) {
  CountedValue array = CallIn("flash.utils", "getDefinitionByName", {S("Array")});
  // Compares the object itself and not just its name: the function must return the very class the
  // VM knows.
  EXPECT_EQ(array.GetObject(), vm.Class("Array"));
  CountedValue ioError = CallIn("flash.utils", "getDefinitionByName", {S("flash.errors.IOError")});
  EXPECT_EQ(ioError.GetObject(), vm.Class("flash.errors.IOError"));
  // "parseInt" exists, but as a function, and "flash.errors" is only a package. Both are refused
  // with the same error as a name that does not exist.
  for (const char* name : {"no.such.Thing", "", "parseInt", "Array<", "flash.errors"}) {
    Error error;
    CallIn("flash.utils", "getDefinitionByName", {S(name)}, &error);
    EXPECT_EQ(error, Error("ReferenceError", 1065)) << name;
  }
}

// Does nothing with its arguments. The timer tests need a callable value to register, not one that
// has an effect.
void IgnoreCall(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}

const NativeMethodRecord kIgnoreCall = {IgnoreCall, nullptr, "ignore", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// The timer functions on a movie without a root: timers join its list
// but the advance does not run them (their firing is the timers' own
// test).
class GlobalTimersTest : public GlobalFunctionsTest {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("timers", HeapDesc());
    // Allocated in the heap made just above, so that heap has to outlive the movie.
    mpMovie = new (mpHeap) Vyx::MovieImpl(mpHeap);
    vm->SetMovie(mpMovie);
    ThunkFunctionObject* f = ThunkFunctionObject::Create(GetFunctionClass(vm.Get()), nullptr, &kIgnoreCall);
    ASSERT_NE(f, nullptr);
    // The new function's reference passes to the value, which releases it, so TearDown has nothing
    // to do for it.
    AssignAdoptedObjectValue(&mFunction, ValueKind::ThunkFunction, f);
  }
  void TearDown() override {
    // The VM lets go of the movie first, so it is not left pointing at a released one. The movie's
    // heap goes last, because the movie lives in it.
    vm->SetMovie(nullptr);
    mpMovie->Release();
    mpHeap->Release();
  }
  // flash.utils.name(function, args...).
  CountedValue Utils(const char* name, std::vector<CountedValue> args, Error* error = nullptr) {
    GcRef<NamespaceObject> ns =
        GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.utils"));
    // Like CallIn, but with finished values as arguments, since mFunction has no short
    // description. It also takes the pending error after each call.
    CountedValue result;
    vm->CallPropertyOfValue(Multiname(ns.Get(), vm.Str(name)), vm->GetGlobalValue(), &result, UInt32(args.size()),
                            args.empty() ? nullptr : args.data());
    const Error e = vm.TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, kNoError) << name;
    return result;
  }
  Heap* mpHeap = nullptr;
  Vyx::MovieImpl* mpMovie = nullptr;
  // As a member of the derived class it is destroyed before the base class's vm, so the function
  // is released while its VM still exists.
  CountedValue mFunction;
};

TEST_F(GlobalTimersTest, TimersJoinTheMovieListWithConsecutiveIds) {
  // Everything after the interval is meant for the function, so extra arguments are no error.
  CountedValue first = Utils("setInterval", {mFunction, vm.Make(I(0)), vm.Make(S("a")), vm.Make(I(2))});
  CountedValue second = Utils("setTimeout", {mFunction, vm.Make(N(-5.5))});
  // Neither the callable nor the interval is checked for sense on registration: a string and a
  // huge interval get an id, as the negative interval did before.
  CountedValue third = Utils("setInterval", {vm.Make(S("not callable")), vm.Make(N(1e10))});
  ASSERT_TRUE(first.IsKind(ValueKind::UInt));
  EXPECT_EQ(first.GetUInt(), 1u);
  EXPECT_EQ(second.GetUInt(), 2u);
  EXPECT_EQ(third.GetUInt(), 3u);
  EXPECT_EQ(mpMovie->GetIntervalTimerCount(), 3u);
  Utils("clearInterval", {first});
  Utils("clearTimeout", {vm.Make(I(12345))});  // unknown ids do nothing
  Error error;
  // The id is converted like any other argument, and what the conversion throws reaches the
  // caller.
  Utils("clearInterval", {vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
  // Ids are not reused after a clear.
  EXPECT_EQ(Utils("setTimeout", {mFunction, vm.Make(I(1))}).GetUInt(), 4u);
}

TEST_F(GlobalTimersTest, WithoutAMovieNothingIsScheduled) {
  vm->SetMovie(nullptr);
  // Ids start at 1, so 0 can stand for "nothing scheduled". No error is raised.
  EXPECT_EQ(Utils("setInterval", {mFunction, vm.Make(I(10))}).GetUInt(), 0u);
  Utils("clearInterval", {vm.Make(I(1))});
  EXPECT_TRUE(Utils("getTimer", {}).IsKind(ValueKind::Int));
  // The fixture still holds the movie although the VM no longer does, so its count can be read.
  EXPECT_EQ(mpMovie->GetIntervalTimerCount(), 0u);
}

TEST_F(GlobalTimersTest, TooFewArgumentsAndFailedConversions) {
  for (const char* name : {"setInterval", "setTimeout"}) {
    Error error;
    // The function alone is not enough; the interval is required.
    Utils(name, {mFunction}, &error);
    EXPECT_EQ(error, Error("ArgumentError", 1063)) << name;
    Utils(name, {mFunction, vm.ThrowingObject()}, &error);
    EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0)) << name;
  }
  // Checked after all four failed calls: the arguments are converted before a timer is added, so a
  // failure leaves none behind.
  EXPECT_EQ(mpMovie->GetIntervalTimerCount(), 0u);
}

// Where ECMAScript gives the same answers: ASCII texts and characters
// above U+00FF for the encoders, well-formed UTF-8 escapes for
// decodeURIComponent, and the usual number texts.
TEST_F(GlobalFunctionsTest, AgreesWithNode) {
  // Node is optional on the machine; without it the test is skipped and does not fail.
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  const struct {
    const char* Function;
    const char* Text;
  } cases[] = {
      {"encodeURIComponent", "a/b c?d=e&f#g"},
      {"encodeURIComponent", "\xE2\x82\xAC \xE6\x97\xA5"},
      {"encodeURI", "http://x.y/a b?c=d#e"},
      {"encodeURIComponent", "!~*'()-_."},
      {"escape", "a b+c/\xE2\x82\xAC@"},
      {"decodeURIComponent", "%E2%82%AC%20%41"},
      {"decodeURIComponent", "%F0%9F%98%80x"},
      {"unescape", "%41%u20AC+"},
      {"parseInt", "  -0x1F"},
      {"parseInt", "077"},
      {"parseInt", "12abc"},
      {"parseFloat", "  3.25e2xyz"},
      {"parseFloat", "-.5"},
      {"parseFloat", "1e400"},
  };
  std::string script;
  for (const auto& c : cases) {
    std::string literal = "'";
    // Only the single quote is escaped for the JavaScript literal, so a text added to the table
    // must not contain a backslash or a line break. The bytes of UTF-8 characters pass through
    // unchanged.
    for (const char* p = c.Text; *p; ++p) literal += *p == '\'' ? std::string("\\'") : std::string(1, *p);
    // One console.log for each case, so that output line i belongs to case i. String() turns
    // numbers into text as well, for example 1e400 into "Infinity".
    script += std::string("console.log(String(") + c.Function + "(" + literal + "')));\n";
  }
  const std::vector<std::string> node = RunNodeLines(script, sizeof(cases) / sizeof(cases[0]));
  // Stops the test unless there is one line for each case, as the loop below pairs the two by
  // index.
  ASSERT_EQ(node.size(), sizeof(cases) / sizeof(cases[0])) << "node did not run";
  for (size_t i = 0; i < node.size(); ++i)
    EXPECT_EQ(vm.ToText(Call(cases[i].Function, {S(cases[i].Text)})), node[i])
        << cases[i].Function << " " << cases[i].Text;
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
