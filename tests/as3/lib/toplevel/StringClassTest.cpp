// String over the real library: its members called through their
// records, the class object's construction and coercion, the prototype,
// the pattern methods over RegExp, and a cross-check of the cases that
// agree with ECMAScript against node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/StringClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// A test argument: a string, a number or undefined.
struct Arg {
  enum Kind { kText, kNumber, kUndefined } Type;
  const char* Text;
  double Number;
};
Arg S(const char* text) { return Arg{Arg::kText, text, 0}; }
Arg N(double d) { return Arg{Arg::kNumber, nullptr, d}; }
const Arg kUndefinedArg = {Arg::kUndefined, nullptr, 0};

// One call: receiver.method(args...) and the expected text of the result
// (arrays as their elements joined by ",").
struct Case {
  const char* Receiver;
  const char* Method;
  std::vector<Arg> Args;
  const char* Expected;
};

class StringClassTest : public ::testing::Test {
 protected:
  CountedValue Str(const char* text) const { return vm.StringValue(text); }
  CountedValue Bytes(const std::string& bytes) const { return vm.Bytes(bytes); }
  static CountedValue Num(double d) { return NumberValue(d); }
  CountedValue ToValue(const Arg& a) const {
    if (a.Type == Arg::kText) return Str(a.Text);
    if (a.Type == Arg::kNumber) return Num(a.Number);
    return CountedValue();
  }

  static const NativeMethodRecord* Record(const char* name) {
    for (const NativeMethodRecord& r : kStringInstanceMethods)
      if (std::strcmp(r.Name, name) == 0) return &r;
    return nullptr;
  }

  // Calls the instance member on receiver; the result stays undefined
  // when the member set none.
  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {}) {
    CountedValue result;
    const NativeMethodRecord* record = Record(name);
    EXPECT_TRUE(record) << name;
    if (!record) return result;
    CountedValue self(receiver);
    record->Thunk(record, vm.Get(), &self, &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    return result;
  }
  CountedValue Call(const Case& c) {
    std::vector<CountedValue> args;
    for (const Arg& a : c.Args) args.push_back(ToValue(a));
    return Call(Str(c.Receiver), c.Method, args);
  }

  CountedValue Get(const Value& v, const char* name) {
    CountedValue out;
    EXPECT_TRUE(vm->GetPropertyOfValue(v, vm.Public(name), &out)) << name;
    return out;
  }
  // The elements of an Array result as texts.
  std::vector<std::string> Elements(const Value& array) { return vm.IndexedTexts(array); }
  // Strings and numbers as their text, arrays as "[e0,e1,...]", undefined
  // and null by name.
  std::string Show(const Value& v) {
    if (v.IsUndefined()) return "undefined";
    if (IsNullArgument(v)) return "null";
    if (GetScriptObject(v)) {
      std::string out = "[";
      const std::vector<std::string> elements = Elements(v);
      for (size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
      return out + "]";
    }
    return vm.ToText(v);
  }

  // Each case's result, with no error raised.
  template <size_t N>
  void ExpectCases(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Receiver) + "." + c.Method);
      CountedValue result = Call(c);
      EXPECT_EQ(vm.TakeError().first, "");
      EXPECT_EQ(Show(result), c.Expected);
    }
  }

  CountedValue NewRegExp(const char* source, const char* flags = "") {
    return vm.Construct(vm.Class("RegExp"), {Str(source), Str(flags)});
  }

  LibraryTestVm vm;
};

// Cases on which this String and ECMAScript agree; the node cross-check
// runs the same table.
const Case kCommonCases[] = {
    {"abc", "indexOf", {S("c"), N(-3)}, "2"},
    {"abcabc", "indexOf", {S("c"), N(3)}, "5"},
    {"abcabc", "indexOf", {S("x")}, "-1"},
    {"abcabc", "lastIndexOf", {S("b")}, "4"},
    {"abcabc", "lastIndexOf", {S("b"), N(3)}, "1"},
    {"abcabc", "lastIndexOf", {S("b"), N(NAN)}, "4"},
    {"abcabc", "lastIndexOf", {S("abc"), N(2)}, "0"},
    {"abcabc", "lastIndexOf", {S("b"), N(-1)}, "-1"},
    {"abcabc", "lastIndexOf", {S("bcx")}, "-1"},
    {"abc", "lastIndexOf", {S("")}, "3"},
    {"abc", "charAt", {N(1)}, "b"},
    {"abc", "charAt", {N(3)}, ""},
    {"abc", "charAt", {N(1.9)}, "b"},
    {"abc", "charAt", {}, "a"},
    {"abc", "charCodeAt", {N(-1)}, "NaN"},
    {"abc", "charCodeAt", {N(2)}, "99"},
    {"ab", "concat", {S("c"), N(1), kUndefinedArg}, "abc1undefined"},
    {"abcd", "slice", {N(-2), N(-1)}, "c"},
    {"abcd", "slice", {N(1)}, "bcd"},
    {"abcd", "slice", {N(3), N(1)}, ""},
    {"abcd", "slice", {N(-10), N(2)}, "ab"},
    {"abcd", "slice", {N(0), N(-10)}, ""},
    {"abcd", "substr", {N(-2)}, "cd"},
    {"abcd", "substr", {N(1), N(2)}, "bc"},
    {"abcd", "substr", {N(1), N(NAN)}, ""},
    {"abcd", "substr", {N(5)}, ""},
    {"abcd", "substr", {N(-10), N(2)}, "ab"},
    {"abcd", "substring", {N(3), N(1)}, "bc"},
    {"abcd", "substring", {N(NAN), N(2)}, "ab"},
    {"abcd", "substring", {N(2), N(INFINITY)}, "cd"},
    {"abcd", "substring", {N(-5), N(-1)}, ""},
    {"a,b,,c", "split", {S(",")}, "[a,b,,c]"},
    {"a,b,,c", "split", {S(","), N(2)}, "[a,b]"},
    {"a,", "split", {S(",")}, "[a,]"},
    {"abc", "split", {S("")}, "[a,b,c]"},
    {"", "split", {S("")}, "[]"},
    {"aaa", "split", {S("aa")}, "[,a]"},
    {"abc", "split", {S("x")}, "[abc]"},
    // A pattern that is no RegExp is text; the replacement expands its
    // dollar sequences (none of them names a group here).
    {"a.b", "replace", {S("."), S("-")}, "a-b"},
    {"aa$aa", "replace", {S("$"), S("Z")}, "aaZaa"},
    {"abc", "replace", {S("b"), S("[$&|$`|$'|$$|$1|$]")}, "a[b|a|c|$|$1|$]c"},
    {"abc", "replace", {S("b"), kUndefinedArg}, "aundefinedc"},
    {"abc", "replace", {kUndefinedArg, S("x")}, "abc"},
    {"a-undefined", "replace", {kUndefinedArg, S("x")}, "a-x"},
    {"abc", "replace", {S(""), S("x")}, "xabc"},
    {"abc", "replace", {S("b")}, "aundefinedc"},
    {"abc", "replace", {}, "abc"},
    {"HeLLo", "toLowerCase", {}, "hello"},
    {"HeLLo", "toUpperCase", {}, "HELLO"},
};

TEST_F(StringClassTest, CommonCases) { ExpectCases(kCommonCases); }

// Where this String differs from ECMAScript on purpose.
const Case kOwnCases[] = {
    // The difference of the first differing code points.
    {"a", "localeCompare", {S("c")}, "-2"},
    {"b", "localeCompare", {S("a")}, "1"},
    {"ab", "localeCompare", {S("abc")}, "-1"},
    {"abc", "localeCompare", {S("ab")}, "1"},
    {"", "localeCompare", {}, "1"},
    {"x", "localeCompare", {}, "0"},
    // The empty text is found at 0, whatever the start.
    {"abc", "indexOf", {S(""), N(5)}, "0"},
    // Case mapping is one character to one.
    {"straße", "toUpperCase", {}, "STRAßE"},
    // The start of an empty search is not clamped.
    {"abc", "lastIndexOf", {S(""), N(10)}, "10"},
    {"abc", "indexOf", {}, "-1"},
    {"abc", "lastIndexOf", {}, "-1"},
    // A limit converts with saturation, so -1 is 0; the empty separator
    // ignores the limit.
    {"a,b", "split", {S(","), N(-1)}, "[]"},
    {"abc", "split", {S(""), N(1)}, "[a,b,c]"},
    {"a", "split", {S(""), N(0)}, "[]"},
    // An undefined separator is the text "undefined".
    {"aundefinedb", "split", {kUndefinedArg}, "[a,b]"},
    {"aundefinedb", "split", {}, "[a,b]"},
    {"abc", "search", {S("c")}, "2"},
    {"abc", "search", {kUndefinedArg}, "-1"},
    {"abc", "search", {S("(")}, "-1"},
    {"a1b", "search", {N(1)}, "1"},
    {"abc", "match", {S("b.")}, "[bc]"},
    {"abc", "match", {S("x")}, "null"},
    {"abc", "match", {kUndefinedArg}, "undefined"},
    // match and search without a pattern.
    {"abc", "match", {}, "undefined"},
    {"abc", "search", {}, "-1"},
    {"abcabc", "lastIndexOf", {S("b"), N(-INFINITY)}, "-1"},
    {"abcabc", "lastIndexOf", {S("a"), N(-INFINITY)}, "0"},
};

TEST_F(StringClassTest, OwnCases) { ExpectCases(kOwnCases); }

TEST_F(StringClassTest, EmptySplitOfEmptyTextIsOneEmptyPiece) {
  CountedValue result = Call(Str(""), "split", {Str("")});
  EXPECT_EQ(Elements(result), std::vector<std::string>{""});
}

TEST_F(StringClassTest, CharactersAboveTheBasicPlaneCountOnce) {
  // "a" U+1F600 "b" and an e with acute accent.
  CountedValue text = Bytes("a\xF0\x9F\x98\x80" "b\xC3\xA9");
  EXPECT_EQ(Show(Call(text, "length")), "4");
  EXPECT_EQ(Show(Call(text, "charCodeAt", {Num(1)})), "128512");
  EXPECT_EQ(LibraryVm::Text(Call(text, "charAt", {Num(2)})), "b");
  EXPECT_EQ(Show(Call(text, "indexOf", {Str("b")})), "2");
  EXPECT_EQ(Show(Call(text, "lastIndexOf", {Bytes("\xC3\xA9")})), "3");
  EXPECT_EQ(LibraryVm::Text(Call(text, "slice", {Num(1), Num(3)})), "\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(Elements(Call(text, "split", {Str("b")})),
            (std::vector<std::string>{"a\xF0\x9F\x98\x80", "\xC3\xA9"}));
  EXPECT_EQ(Show(Call(text, "search", {Str("b")})), "2");
  EXPECT_EQ(LibraryVm::Text(Call(text, "replace", {Str("b"), Str("-")})), "a\xF0\x9F\x98\x80-\xC3\xA9");
}

TEST_F(StringClassTest, ReceiversAreConvertedExceptForToStringAndValueOf) {
  EXPECT_EQ(Show(Call(Num(12345), "indexOf", {Str("3")})), "2");
  EXPECT_EQ(Show(Call(Num(1.5), "length")), "3");
  for (const char* name : {"toString", "valueOf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LibraryVm::Text(Call(Str("s"), name)), "s");
    Call(Num(1), name);
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1058)));
  }
}

TEST_F(StringClassTest, LocaleCompareWithTwoArgumentsRaises1063) {
  Call(Str("a"), "localeCompare", {Str("b"), Str("c")});
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("ArgumentError"), SInt32(1063)));
}

TEST_F(StringClassTest, FromCharCodeTakesTheLow16Bits) {
  struct {
    std::vector<double> Codes;
    std::string Expected;
  } const cases[] = {
      {{65, 66}, "AB"},
      {{65 + 65536}, "A"},
      {{}, ""},
      {{0xE9}, "\xC3\xA9"},
      {{-1}, "\xEF\xBF\xBF"},
      // A high surrogate and a low one are one character, also across
      // 16-bit wrapping; a surrogate without its partner is U+FFFD.
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD83D, 0xDE00 + 65536, 66}, "\xF0\x9F\x98\x80" "B"},
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD83D, 65}, "\xEF\xBF\xBD" "A"},
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    std::vector<CountedValue> args;
    for (double d : c.Codes) args.push_back(Num(d));
    for (const NativeMethodRecord& r : kStringStaticMethods) {
      CountedValue result;
      CountedValue self;
      r.Thunk(&r, vm.Get(), &self, &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
      EXPECT_EQ(LibraryVm::Text(result), c.Expected);
    }
  }
}

TEST_F(StringClassTest, ConstructionAndCoercion) {
  ClassObject* cls = vm->GetCoreClass(kCore_String);
  ASSERT_TRUE(cls);
  CountedValue out;
  cls->Construct(&out, 0, nullptr, false);
  EXPECT_TRUE(out.IsKind(ValueKind::String));
  EXPECT_EQ(LibraryVm::Text(out), "");
  CountedValue args[2] = {Num(2.5), Str("ignored")};
  cls->Construct(&out, 2, args, false);
  EXPECT_EQ(LibraryVm::Text(out), "2.5");
  CountedValue nullValue;
  nullValue.SetNull();
  cls->Construct(&out, 1, &nullValue, false);
  EXPECT_EQ(LibraryVm::Text(out), "null");

  StaticTraits* traits = cls->GetStaticTraits();
  for (const Value* v : {static_cast<const Value*>(&nullValue), static_cast<const Value*>(&args[1])}) {
    CountedValue coerced;
    ASSERT_TRUE(traits->Coerce(*v, &coerced));
    EXPECT_EQ(Show(coerced), v == &nullValue ? "null" : "ignored");
  }
  CountedValue undefinedValue;
  CountedValue coerced;
  ASSERT_TRUE(traits->Coerce(undefinedValue, &coerced));
  EXPECT_TRUE(IsNullArgument(coerced));
}

TEST_F(StringClassTest, PrototypeHoldsTheMethodsAndItsOwnToString) {
  ScriptObject* prototype = vm->GetCoreClass(kCore_String)->GetPrototype();
  ASSERT_TRUE(prototype);
  for (const char* name : {"indexOf", "split", "toUpperCase", "hasOwnProperty", "constructor"})
    EXPECT_TRUE(prototype->FindDynamicValue(vm.Str(name))) << name;
  EXPECT_FALSE(prototype->FindDynamicValue(vm.Str("length")));
  CountedValue self;
  self.AssignObject(prototype);
  for (const NativeMethodRecord& r : kStringPrototypeMethods) {
    SCOPED_TRACE(r.Name);
    Value* cell = prototype->FindDynamicValue(vm.Str(r.Name));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->GetThunk(), &r);
    CountedValue result;
    r.Thunk(&r, vm.Get(), &self, &result, 0, nullptr);
    EXPECT_TRUE(result.IsKind(ValueKind::String));
    EXPECT_EQ(LibraryVm::Text(result), "");
    CountedValue text = Str("t");
    r.Thunk(&r, vm.Get(), &text, &result, 0, nullptr);
    EXPECT_EQ(LibraryVm::Text(result), "t");
    CountedValue other;
    other.AdoptObject(vm->MakeObject());
    r.Thunk(&r, vm.Get(), &other, &result, 0, nullptr);
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1058)));
  }
}

TEST_F(StringClassTest, MembersAreFoundThroughAStringValue) {
  CountedValue text = Str("abcabc");
  EXPECT_EQ(Show(Get(text, "length")), "6");
  CountedValue result;
  CountedValue args[2] = {Str("b"), Num(3)};
  ASSERT_TRUE(vm.CallMethod(text, "lastIndexOf", &result, 2, args));
  EXPECT_EQ(Show(result), "1");
  ASSERT_TRUE(vm.CallMethod(text, "toUpperCase", &result));
  EXPECT_EQ(Show(result), "ABCABC");
  ClassObject* cls = vm->GetCoreClass(kCore_String);
  CountedValue classValue;
  classValue.AssignClass(cls);
  CountedValue codes[2] = {Num(104), Num(105)};
  ASSERT_TRUE(vm.CallMethod(classValue, "fromCharCode", &result, 2, codes));
  EXPECT_EQ(Show(result), "hi");
}

TEST_F(StringClassTest, GlobalReplaceSearchesTheOriginalText) {
  struct {
    const char* Text;
    const char* Source;
    const char* Flags;
    const char* Replacement;
    const char* Expected;
  } const cases[] = {
      {"x", "x", "g", "xx", "xx"},
      {"aXbXc", "x", "gi", "-", "a-b-c"},
      {"abc", "", "g", "-", "-a-b-c-"},
      {"aaa", "a", "", "b", "baa"},
      {"abc", "z", "g", "-", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " /" + c.Source + "/" + c.Flags);
    CountedValue re = NewRegExp(c.Source, c.Flags);
    EXPECT_EQ(LibraryVm::Text(Call(Str(c.Text), "replace", {re, Str(c.Replacement)})), c.Expected);
  }
}

TEST_F(StringClassTest, GlobalReplaceOverLongAndMultiByteTexts) {
  CountedValue doubled = NewRegExp("x", "g");
  const std::string text(100000, 'x');
  const std::string replaced = LibraryVm::Text(Call(Bytes(text), "replace", {doubled, Str("xx")}));
  EXPECT_EQ(replaced.size(), 200000u);
  EXPECT_EQ(replaced.find_first_not_of('x'), std::string::npos);
  // Positions are characters: the pieces around each match keep whole
  // multi-byte characters.
  CountedValue re = NewRegExp("b", "g");
  EXPECT_EQ(LibraryVm::Text(Call(Bytes("\xC3\xA9" "b\xF0\x9F\x98\x80" "b\xC3\xA9"), "replace", {re, Bytes("\xE2\x82\xAC")})),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9");
  // A global expression searches from the start whatever its lastIndex,
  // which it keeps.
  RegExpObject* object = RegExpObject::FromValue(vm.Get(), re);
  ASSERT_TRUE(object);
  object->SetLastIndex(2);
  EXPECT_EQ(LibraryVm::Text(Call(Str("bbbb"), "replace", {re, Str("-")})), "----");
  EXPECT_EQ(object->GetLastIndex(), 2);
}

TEST_F(StringClassTest, GlobalMatchGivesTheMatchedTextsFromTheStart) {
  CountedValue re = NewRegExp("a(.)", "g");
  RegExpObject* object = RegExpObject::FromValue(vm.Get(), re);
  ASSERT_TRUE(object);
  for (SInt32 lastIndex : {0, 4, 100}) {
    SCOPED_TRACE(lastIndex);
    object->SetLastIndex(lastIndex);
    EXPECT_EQ(Show(Call(Str("a1 a2 a3"), "match", {re})), "[a1,a2,a3]");
    EXPECT_EQ(object->GetLastIndex(), 0);
  }
  // Empty matches step one character on, the end included.
  EXPECT_EQ(Elements(Call(Str("ab"), "match", {NewRegExp("x*", "g")})), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(Elements(Call(Str("ab"), "match", {NewRegExp("(?=b)", "g")})), std::vector<std::string>{""});
  // A match that reaches the end ends the walk: no empty match after it.
  EXPECT_EQ(Elements(Call(Str("aaa"), "match", {NewRegExp("a*", "g")})), std::vector<std::string>{"aaa"});
  // No match gives an empty Array.
  CountedValue none = Call(Str("abc"), "match", {NewRegExp("x", "g")});
  ASSERT_TRUE(GetScriptObject(none));
  EXPECT_EQ(Show(Get(none, "length")), "0");
}

TEST_F(StringClassTest, NonGlobalMatchIsTheMatchArrayAndKeepsLastIndex) {
  CountedValue once = NewRegExp("b(.)");
  RegExpObject* object = RegExpObject::FromValue(vm.Get(), once);
  ASSERT_TRUE(object);
  object->SetLastIndex(3);
  CountedValue m = Call(Str("abcbd"), "match", {once});
  EXPECT_EQ(Elements(m), (std::vector<std::string>{"bc", "c"}));
  EXPECT_EQ(Show(Get(m, "index")), "1");
  EXPECT_EQ(Show(Get(m, "input")), "abcbd");
  EXPECT_EQ(object->GetLastIndex(), 3);
  EXPECT_EQ(Show(Call(Str("ac"), "match", {once})), "null");
}

TEST_F(StringClassTest, SearchIgnoresLastIndexAndTheGlobalFlag) {
  CountedValue re = NewRegExp("a", "g");
  RegExpObject* object = RegExpObject::FromValue(vm.Get(), re);
  ASSERT_TRUE(object);
  object->SetLastIndex(3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Show(Call(Str("babab"), "search", {re})), "1");
    EXPECT_EQ(object->GetLastIndex(), 3);
  }
  EXPECT_EQ(Show(Call(Str("bbb"), "search", {re})), "-1");
}

TEST_F(StringClassTest, SplitByRegExp) {
  struct {
    const char* Text;
    const char* Source;
    double Limit;
    const char* Expected;
  } const cases[] = {
      {"a1b22c", "\\d+", -2, "[a,b,c]"},
      {"a1b2c", "\\d", 2, "[a,b]"},
      {"1a1", "1", -2, "[,a,]"},
      // An empty match splits nothing at the start, right after a match
      // or at the end.
      {"abc", "x*", -2, "[a,b,c]"},
      {"a1b", "\\d*", -2, "[a,b]"},
      // Groups follow each piece, undefined when they did not take part;
      // the limit counts them.
      {"a1b", "(\\d)", -2, "[a,1,b]"},
      {"a1b2c", "(\\d)", 2, "[a,1]"},
      {"a1b2c", "(\\d)", 3, "[a,1,b]"},
      {"ab", "(x)|b", -2, "[a,undefined,]"},
      {"a12b", "(\\d)(\\d)?", -2, "[a,1,2,b]"},
      // An empty source splits at the empty text, within the limit.
      {"abc", "", 1, "[a]"},
      {"abc", "", -2, "[a,b,c]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " /" + c.Source + "/");
    CountedValue re = NewRegExp(c.Source);
    std::vector<CountedValue> args = {re};
    if (c.Limit != -2) args.push_back(Num(c.Limit));
    RegExpObject* object = RegExpObject::FromValue(vm.Get(), re);
    ASSERT_TRUE(object);
    // Twice: the expression's state plays no part and is not changed.
    object->SetLastIndex(1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Show(Call(Str(c.Text), "split", args)), c.Expected);
    EXPECT_FALSE(object->IsGlobal());
    EXPECT_EQ(object->GetLastIndex(), 1);
  }
  // An empty text: no piece when the expression matches it, else itself.
  EXPECT_EQ(Elements(Call(Str(""), "split", {NewRegExp("x*")})), std::vector<std::string>{});
  EXPECT_EQ(Elements(Call(Str(""), "split", {NewRegExp("a")})), std::vector<std::string>{""});
  // A global expression splits the same way.
  EXPECT_EQ(Show(Call(Str("a1b"), "split", {NewRegExp("(\\d)", "g")})), "[a,1,b]");
}

// replace with a RegExp pattern: dollar sequences, groups and global
// walks; the node cross-check runs the same table.
struct ReplaceCase {
  const char* Text;
  const char* Source;
  const char* Flags;
  const char* Replacement;
  const char* Expected;
};

const ReplaceCase kReplaceCases[] = {
    {"one two", "(\\w+) (\\w+)", "", "$2-$1", "two-one"},
    {"one two", "(\\w+) (\\w+)", "", "$2-$A", "two-$A"},
    {"abcdefghij", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "", "$10$1$100", "jaj0"},
    // A number past the groups: its first digit when that names one, else
    // kept as written; $0 and $00 name nothing.
    {"abc", "(b)", "", "<$11|$20|$2|$0|$00>", "a<b1|$20|$2|$0|$00>c"},
    {"abc", "b", "", "<$&|$`|$'|$$|$>", "a<b|a|c|$|$>c"},
    {"abc", "b", "", "$", "a$c"},
    // A group that did not take part is empty.
    {"xay", "(a)|(b)", "", "[$1|$2]", "x[a|]y"},
    {"aaa", "a*", "g", "-", "--"},
    {"abc", "(?=b)", "g", "-", "a-bc"},
    {"a1b22", "\\d", "g", "<$`>", "a<a>b<a1b><a1b2>"},
};

TEST_F(StringClassTest, ReplaceCases) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(std::string(c.Text) + " /" + c.Source + "/" + c.Flags + " " + c.Replacement);
    CountedValue re = NewRegExp(c.Source, c.Flags);
    EXPECT_EQ(LibraryVm::Text(Call(Str(c.Text), "replace", {re, Str(c.Replacement)})), c.Expected);
    EXPECT_EQ(vm.TakeError().first, "");
  }
}

TEST_F(StringClassTest, ReplaceReadsZeroAndADigitAsThatGroupAndTheDigit) {
  // $0n: group n, then n itself (node reads group n alone).
  const ReplaceCase cases[] = {
      {"one two", "(\\w+) (\\w+)", "", "$02-$01", "two2-one1"},
      {"abc", "(b)", "", "<$01|$02|$00|$0>", "a<b1|$02|$00|$0>c"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.Replacement);
    EXPECT_EQ(LibraryVm::Text(Call(Str(c.Text), "replace", {NewRegExp(c.Source, c.Flags), Str(c.Replacement)})),
              c.Expected);
  }
}

TEST_F(StringClassTest, ReplaceCasesAgreeWithNode) {
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  std::string script;
  for (const ReplaceCase& c : kReplaceCases)
    script += "console.log(JSON.stringify(" + JsStringLiteral(c.Text) + ".replace(new RegExp(" +
              JsStringLiteral(c.Source) + ", " + JsStringLiteral(c.Flags) + "), " + JsStringLiteral(c.Replacement) +
              ")));\n";
  const size_t count = sizeof(kReplaceCases) / sizeof(kReplaceCases[0]);
  const std::vector<std::string> lines = RunNodeLines(script, count);
  ASSERT_EQ(lines.size(), count) << "node failed";
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(lines[i], "\"" + std::string(kReplaceCases[i].Expected) + "\"");
}

// The calls a replacement function received, and what it answers.
std::string gReplaceCalls;

void RecordingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                    Value* argv) {
  std::string call;
  for (UInt32 i = 0; i < argc; ++i) {
    ScriptString text = vm->GetEmptyString();
    argv[i].ToString(vm, &text);
    call += (i ? "," : "") + LibraryVm::Text(text);
  }
  gReplaceCalls += "(" + call + ")";
  result->SetInt(SInt32(argc));
}

void ThrowingReplaceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowTypeError(1034);
}

const NativeMethodRecord kRecording = {RecordingThunk, nullptr, "recording", nullptr,
                                       PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
const NativeMethodRecord kThrowingReplace = {ThrowingReplaceThunk, nullptr, "throwing", nullptr,
                                             PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

CountedValue ThunkValue(const NativeMethodRecord* record) {
  CountedValue v;
  v.InitThunk(record);
  return v;
}

TEST_F(StringClassTest, ReplaceCallsAFunctionWithTheMatchGroupsPositionAndText) {
  struct {
    const char* Text;
    const char* Source;
    const char* Flags;
    const char* Calls;
    const char* Expected;
  } const cases[] = {
      // Each result (here the argument count) replaces its match.
      {"<<a>>", "(a)|(b)", "g", "(a,a,undefined,2,<<a>>)", "<<5>>"},
      {"xbxb", "b", "g", "(b,1,xbxb)(b,3,xbxb)", "x3x3"},
      {"xbxb", "b", "", "(b,1,xbxb)", "x3xb"},
      // Positions count characters.
      {"\xC3\xA9" "b", "b", "", "(b,1,\xC3\xA9" "b)", "\xC3\xA9" "3"},
      {"abc", "z", "g", "", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " /" + c.Source + "/" + c.Flags);
    gReplaceCalls.clear();
    CountedValue result = Call(Bytes(c.Text), "replace", {NewRegExp(c.Source, c.Flags), ThunkValue(&kRecording)});
    EXPECT_EQ(LibraryVm::Text(result), c.Expected);
    EXPECT_EQ(gReplaceCalls, c.Calls);
  }
  // A text pattern: one call for its first occurrence.
  gReplaceCalls.clear();
  EXPECT_EQ(LibraryVm::Text(Call(Str("a.b.c"), "replace", {Str("."), ThunkValue(&kRecording)})), "a3b.c");
  EXPECT_EQ(gReplaceCalls, "(.,1,a.b.c)");
  // An exception of the function ends replace without a result.
  CountedValue result = Call(Str("abc"), "replace", {NewRegExp("b", "g"), ThunkValue(&kThrowingReplace)});
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1034)));
  EXPECT_TRUE(result.IsUndefined());
}

// A replacement function that runs replace with the expression it was
// called for (after moving its lastIndex) on the match twice over, and
// answers that result.
CountedValue* gInnerExpression = nullptr;

void ReenteringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                     Value* argv) {
  if (argc < 1 || !gInnerExpression) return;
  ScriptString match = vm->GetEmptyString();
  if (!argv[0].ToString(vm, &match)) return;
  RegExpObject::FromValue(vm, *gInnerExpression)->SetLastIndex(7);
  CountedValue dash;
  dash.AssignString(vm->InternConst("-"));
  StringReplace(vm, ScriptString::Concat(match, match), *gInnerExpression, dash, result);
}

const NativeMethodRecord kReentering = {ReenteringThunk, nullptr, "reentering", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

TEST_F(StringClassTest, ReplaceFunctionMayUseTheSameExpression) {
  CountedValue re = NewRegExp("ab", "g");
  gInnerExpression = &re;
  EXPECT_EQ(LibraryVm::Text(Call(Str("ab ab"), "replace", {re, ThunkValue(&kReentering)})), "-- --");
  gInnerExpression = nullptr;
  EXPECT_EQ(vm.TakeError().first, "");
}

TEST_F(StringClassTest, ExceptionsOfArgumentConversionsPropagate) {
  CountedValue object = vm.ThrowingObject();
  for (const char* name : {"indexOf", "slice", "concat", "split", "toUpperCase"}) {
    SCOPED_TRACE(name);
    CountedValue result = Call(object, name, {Str("a")});
    EXPECT_EQ(vm.TakeError().first, LibraryVm::kThrownText);
    EXPECT_TRUE(result.IsUndefined());
    result = Call(Str("abc"), name, {object});
    if (std::strcmp(name, "toUpperCase") != 0) {
      EXPECT_EQ(vm.TakeError().first, LibraryVm::kThrownText);
      EXPECT_TRUE(result.IsUndefined());
    }
  }
}

// node as a reference for the common cases; skipped without it.

std::string JsLiteral(const Arg& a) {
  if (a.Type == Arg::kUndefined) return "undefined";
  if (a.Type == Arg::kNumber) return JsNumberLiteral(a.Number);
  return JsStringLiteral(a.Text);
}

TEST_F(StringClassTest, CommonCasesAgreeWithNode) {
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  std::string script =
      "const show = (v) => Array.isArray(v) ? '[' + v.join(',') + ']' : String(v);\n"
      "const u = (s) => decodeURIComponent(escape(s));\n";
  for (const Case& c : kCommonCases) {
    std::string call = "u(" + JsLiteral(S(c.Receiver)) + ")." + c.Method + "(";
    for (size_t i = 0; i < c.Args.size(); ++i)
      call += (i ? "," : "") + (c.Args[i].Type == Arg::kText ? "u(" + JsLiteral(c.Args[i]) + ")" : JsLiteral(c.Args[i]));
    script += "console.log(JSON.stringify(show(" + call + "))));\n";
  }
  const size_t count = sizeof(kCommonCases) / sizeof(kCommonCases[0]);
  const std::vector<std::string> lines = RunNodeLines(script, count);
  ASSERT_EQ(lines.size(), count) << "node failed";
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = kCommonCases[i];
    SCOPED_TRACE(std::string(c.Receiver) + "." + c.Method);
    // node prints JSON strings; the expected texts are ASCII.
    EXPECT_EQ(lines[i], "\"" + std::string(c.Expected) + "\"");
    CountedValue result = Call(c);
    EXPECT_EQ("\"" + Show(result) + "\"", lines[i]);
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
