// RegExp over the real library: construction and flags, the text form,
// exec/test and how lastIndex moves, groups, named groups, character
// positions in multi-byte text, malformed text, the match limits, and
// the adapter's UTF-8 check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/toplevel/Pcre2Adapter.h"
#include "as3/lib/toplevel/RegExpClass.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

typedef std::vector<CountedValue> Args;

class RegExpClassTest : public ::testing::Test {
 protected:
  ClassObject* RegExpClassObject() const { return vm.Class("RegExp"); }

  CountedValue Str(const char* text) const { return vm.StringValue(text); }
  CountedValue Bytes(const std::string& bytes) const { return vm.Bytes(bytes); }
  static CountedValue Int(SInt32 i) { return IntValue(i); }

  // new RegExp(args); no exception expected.
  CountedValue New(Args args) { return vm.Construct(RegExpClassObject(), std::move(args)); }
  CountedValue New(const char* source, const char* flags = nullptr) {
    return flags ? New(Args{Str(source), Str(flags)}) : New(Args{Str(source)});
  }
  RegExpObject* Re(const Value& v) {
    RegExpObject* re = RegExpObject::FromValue(vm.Get(), v);
    EXPECT_TRUE(re);
    return re;
  }

  CountedValue Get(const Value& receiver, const char* name) {
    CountedValue out;
    EXPECT_TRUE(vm->GetPropertyOfValue(receiver, vm.Public(name), &out)) << name;
    return out;
  }
  CountedValue Exec(const Value& re, const Value& text) { return vm.CallAS3(re, "exec", Args{CountedValue(text)}); }
  CountedValue Exec(const Value& re, const char* text) { return Exec(re, Str(text)); }
  bool TestText(const Value& re, const char* text) { return vm.CallAS3(re, "test", Args{Str(text)}).ToBoolean(); }
  SInt32 LastIndex(const Value& re) {
    const CountedValue v = Get(re, "lastIndex");
    return v.IsKind(ValueKind::Int) ? v.GetInt() : -999;
  }

  // The elements of a match array as texts.
  std::vector<std::string> Elements(const Value& array) { return vm.IndexedTexts(array); }
  CountedValue Dynamic(const Value& array, const char* name) {
    CountedValue out;
    ScriptObject* object = GetScriptObject(array);
    Value* cell = object ? object->FindDynamicValue(vm.Str(name)) : nullptr;
    if (cell) out.Assign(*cell);
    return out;
  }
  std::string Text(RegExpObject* re) { return re ? LibraryVm::Text(re->ToText()) : "<none>"; }

  LibraryTestVm vm;
};

TEST_F(RegExpClassTest, FlagsSetOptionsAndTextForm) {
  struct Case {
    const char* source;
    const char* flags;
    const char* text;
    bool global, ignoreCase, multiline, dotall, extended;
  } cases[] = {
      {"a+", "gi", "/a+/gi", true, true, false, false, false},
      {"a+", "xsmig", "/a+/gimsx", true, true, true, true, true},
      {"a+", "", "/a+/", false, false, false, false, false},
      // Unknown letters are ignored, repeats do no harm.
      {"b", "qgzgm", "/b/gm", true, false, true, false, false},
      // The source is not escaped.
      {"a/b", "s", "/a/b/s", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.flags);
    const CountedValue re = New(c.source, c.flags);
    EXPECT_EQ(Text(Re(re)), c.text);
    EXPECT_EQ(Get(re, "global").ToBoolean(), c.global);
    EXPECT_EQ(Get(re, "ignoreCase").ToBoolean(), c.ignoreCase);
    EXPECT_EQ(Get(re, "multiline").ToBoolean(), c.multiline);
    EXPECT_EQ(Get(re, "dotall").ToBoolean(), c.dotall);
    EXPECT_EQ(Get(re, "extended").ToBoolean(), c.extended);
    EXPECT_EQ(vm.ToText(Get(re, "source")), c.source);
    EXPECT_EQ(LastIndex(re), 0);
  }
}

TEST_F(RegExpClassTest, CallingTheClassMakesAnExpression) {
  CountedValue out;
  Args args{Str("a+"), Str("xsmig")};
  RegExpClassObject()->Call(Value::GetUndefinedConst(), &out, 2, args.data());
  ASSERT_FALSE(vm->IsExceptionPending());
  ASSERT_TRUE(Re(out));
  EXPECT_EQ(Text(Re(out)), "/a+/gimsx");
  EXPECT_TRUE(TestText(out, "xAA"));
  // An expression without flags is answered itself; with flags the call
  // constructs, and raises as construction does.
  const CountedValue original = New("x", "g");
  Args same{original};
  RegExpClassObject()->Call(Value::GetUndefinedConst(), &out, 1, same.data());
  EXPECT_EQ(Re(out), Re(original));
  Args withFlags{original, Str("i")};
  RegExpClassObject()->Call(Value::GetUndefinedConst(), &out, 2, withFlags.data());
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1100)));
}

TEST_F(RegExpClassTest, ConstructingFromAnotherExpression) {
  const CountedValue original = New("a.c", "gm");
  const CountedValue copy = New(Args{original});
  EXPECT_EQ(Text(Re(copy)), "/a.c/gm");
  EXPECT_NE(Re(copy), Re(original));
  EXPECT_TRUE(TestText(copy, "xabc"));

  // Adding flags raises TypeError 1100; undefined and null flags do not.
  CountedValue out;
  Args withFlags{original, Str("i")};
  RegExpClassObject()->Construct(&out, 2, withFlags.data(), false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1100)));
  EXPECT_EQ(Text(Re(New(Args{original, CountedValue()}))), "/a.c/gm");
  EXPECT_EQ(Text(Re(New(Args{original, CountedValue(Value::GetNullConst())}))), "/a.c/gm");
}

TEST_F(RegExpClassTest, EmptyAndNonStringPatterns) {
  // No argument, undefined and null compile nothing: the text form is //.
  for (const Args& args : {Args{}, Args{CountedValue()}, Args{CountedValue(Value::GetNullConst())}}) {
    const CountedValue re = New(args);
    EXPECT_EQ(Text(Re(re)), "//");
    EXPECT_FALSE(Re(re)->IsCompiled());
    EXPECT_TRUE(Exec(re, "abc").IsNull());
  }
  // Other values are converted to their text.
  EXPECT_EQ(Text(Re(New(Args{Int(42)}))), "/42/");
  // The prototype is a RegExp with the defaults.
  ScriptObject* prototype = RegExpClassObject()->GetPrototype();
  ASSERT_TRUE(prototype);
  CountedValue protoValue;
  protoValue.AssignObject(prototype);
  EXPECT_EQ(Text(Re(protoValue)), "//");
  // No "constructor" of its own: what Object's part added stays.
  const Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  if (constructor) {
    EXPECT_NE(constructor->GetObject(), static_cast<GcObject*>(RegExpClassObject()));
  }
  Value* toString = prototype->FindDynamicValue(vm.Str("toString"));
  ASSERT_TRUE(toString && toString->IsKind(ValueKind::Thunk));
  CountedValue text;
  vm->CallNativeMethod(toString->GetThunk(), protoValue, &text, 0, nullptr, false);
  EXPECT_EQ(LibraryVm::Text(text), "//");
}

TEST_F(RegExpClassTest, InvalidPatternNeverMatches) {
  for (const char* source : {"[abc", "(a", "a{2,1}", "*"}) {
    SCOPED_TRACE(source);
    const CountedValue re = New(source, "g");
    EXPECT_FALSE(Re(re)->IsCompiled());
    EXPECT_FALSE(TestText(re, "abc[abc(a*"));
    EXPECT_TRUE(Exec(re, "[abc").IsNull());
    EXPECT_EQ(LastIndex(re), 0);
    EXPECT_LT(Re(re)->GetMatchPosition(), 0);
  }
}

TEST_F(RegExpClassTest, GlobalExecWalksTheText) {
  const CountedValue re = New("a", "g");
  struct Step {
    SInt32 index;  // -1: null
    SInt32 lastIndex;
  } steps[] = {{0, 1}, {2, 3}, {-1, 3}, {-1, 3}};
  for (const Step& s : steps) {
    const CountedValue m = Exec(re, "aXa");
    if (s.index < 0) {
      EXPECT_TRUE(m.IsNull());
    } else {
      EXPECT_EQ(Elements(m), std::vector<std::string>{"a"});
      EXPECT_EQ(Dynamic(m, "index").GetInt(), s.index);
      EXPECT_EQ(vm.ToText(Dynamic(m, "input")), "aXa");
    }
    EXPECT_EQ(LastIndex(re), s.lastIndex);
  }
}

TEST_F(RegExpClassTest, NonGlobalExecStartsAtZeroAndCountsUp) {
  const CountedValue re = New("b");
  for (SInt32 i = 1; i <= 3; ++i) {
    const CountedValue m = Exec(re, "abab");
    EXPECT_EQ(Dynamic(m, "index").GetInt(), 1);
    EXPECT_EQ(LastIndex(re), i);
  }
  // A failed search leaves lastIndex alone.
  EXPECT_TRUE(Exec(re, "xyz").IsNull());
  EXPECT_EQ(LastIndex(re), 3);
}

TEST_F(RegExpClassTest, EmptyGlobalMatchesStepByOne) {
  const CountedValue re = New("x*", "g");
  for (SInt32 i = 0; i < 3; ++i) {
    const CountedValue m = Exec(re, "ab");
    ASSERT_FALSE(m.IsNull()) << i;
    EXPECT_EQ(Dynamic(m, "index").GetInt(), i);
    EXPECT_EQ(Elements(m), std::vector<std::string>{""});
    EXPECT_EQ(LastIndex(re), i + 1);
  }
  // Past the end of the text: no match.
  EXPECT_TRUE(Exec(re, "ab").IsNull());
  EXPECT_EQ(LastIndex(re), 3);
}

TEST_F(RegExpClassTest, LastIndexSetter) {
  const CountedValue re = New("a", "g");
  struct Case {
    CountedValue value;
    SInt32 stored;
    bool matches;
  } cases[] = {
      {Int(-1), -1, false},
      {Int(2), 2, true},
      {Int(4), 4, false},   // past the text (length 3)
      {Str("1"), 1, true},  // converted
  };
  for (Case& c : cases) {
    ASSERT_TRUE(vm->SetPropertyOfValue(re, vm.Public("lastIndex"), c.value));
    EXPECT_EQ(LastIndex(re), c.stored);
    EXPECT_EQ(!Exec(re, "bba").IsNull(), c.matches) << c.stored;
    if (!c.matches) {
      EXPECT_EQ(LastIndex(re), c.stored);
    }
  }
  // A number beyond 32 bits wraps like ToInt32.
  CountedValue big;
  big.SetNumber(4294967297.0);
  ASSERT_TRUE(vm->SetPropertyOfValue(re, vm.Public("lastIndex"), big));
  EXPECT_EQ(LastIndex(re), 1);
}

TEST_F(RegExpClassTest, GroupsAndUndefinedGroups) {
  struct Case {
    const char* source;
    const char* text;
    std::vector<std::string> elements;
    SInt32 index;
  } cases[] = {
      {"(a)|(b)", "b", {"b", "undefined", "b"}, 0},
      {"(\\d+)-(\\d+)", "tel 12-345", {"12-345", "12", "345"}, 4},
      // A trailing group that did not take part is undefined too.
      {"(x)(y)?", "zx", {"x", "x", "undefined"}, 1},
      {"A", "xa", {"a"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const CountedValue m = Exec(New(c.source, "i"), c.text);
    EXPECT_EQ(Elements(m), c.elements);
    EXPECT_EQ(Dynamic(m, "index").GetInt(), c.index);
    EXPECT_EQ(vm.ToText(Dynamic(m, "input")), c.text);
  }
}

TEST_F(RegExpClassTest, MoreGroupsThanTheVectorHolds) {
  // 40 groups: the vector keeps the whole match and the first 32.
  std::string source;
  std::string text;
  for (int i = 0; i < 40; ++i) {
    source += "(.)";
    text += char('A' + (i % 26));
  }
  const CountedValue m = Exec(New(source.c_str()), text.c_str());
  const std::vector<std::string> elements = Elements(m);
  ASSERT_EQ(elements.size(), 33u);
  EXPECT_EQ(elements[0], text);
  EXPECT_EQ(elements[1], "A");
  EXPECT_EQ(elements[32], "F");
}

TEST_F(RegExpClassTest, NamedGroups) {
  const CountedValue m = Exec(New("(?P<year>\\d{4})-(?P<month>\\d\\d)(?P<day>-\\d\\d)?"), "on 2024-05!");
  // The trailing group did not take part and is undefined.
  EXPECT_EQ(Elements(m), (std::vector<std::string>{"2024-05", "2024", "05", "undefined"}));
  EXPECT_EQ(vm.ToText(Dynamic(m, "year")), "2024");
  EXPECT_EQ(vm.ToText(Dynamic(m, "month")), "05");
  // A named group that did not take part reads as the empty string.
  const CountedValue day = Dynamic(m, "day");
  EXPECT_TRUE(day.IsKind(ValueKind::String));
  EXPECT_EQ(vm.ToText(day), "");
  // Without the (?P< form no names are read.
  EXPECT_FALSE(Re(New("(?<y>\\d)"))->HasNamedGroups());
  EXPECT_TRUE(Re(New("(?P<y>\\d)"))->HasNamedGroups());
}

TEST_F(RegExpClassTest, ExecArgumentConversion) {
  // undefined is searched as the text "undefined"; null as the empty text.
  const CountedValue m = Exec(New("def"), CountedValue());
  EXPECT_EQ(Dynamic(m, "index").GetInt(), 2);
  EXPECT_TRUE(Exec(New("^$"), CountedValue(Value::GetNullConst())).IsKind(ValueKind::Object));
  EXPECT_FALSE(Exec(New("^$"), CountedValue(Value::GetNullConst())).IsNull());
  EXPECT_EQ(Dynamic(Exec(New("2"), Int(123)), "index").GetInt(), 1);
}

TEST_F(RegExpClassTest, WrongReceiverRaises1004) {
  CountedValue plain;
  plain.AdoptObject(vm->MakeObject());
  CountedValue out;
  const Multiname mn(vm->GetAS3Namespace(), vm.Str("exec"));
  ScriptObject* prototype = RegExpClassObject()->GetPrototype();
  ASSERT_TRUE(prototype);
  Value* toString = prototype->FindDynamicValue(vm.Str("toString"));
  ASSERT_TRUE(toString && toString->IsKind(ValueKind::Thunk));
  vm->CallNativeMethod(toString->GetThunk(), plain, &out, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1004)));
}

TEST_F(RegExpClassTest, PositionsAreCharacterIndices) {
  // é is two bytes, the emoji four; positions count characters.
  const CountedValue text = Str("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ab");
  const CountedValue re = New("ab|\xC3\xA9", "g");
  struct Step {
    SInt32 index;
    SInt32 lastIndex;
    const char* match;
  } steps[] = {{0, 1, "\xC3\xA9"}, {2, 3, "\xC3\xA9"}, {6, 8, "ab"}};
  for (const Step& s : steps) {
    const CountedValue m = Exec(re, text);
    ASSERT_FALSE(m.IsNull()) << s.index;
    EXPECT_EQ(Dynamic(m, "index").GetInt(), s.index);
    EXPECT_EQ(Elements(m), std::vector<std::string>{s.match});
    EXPECT_EQ(LastIndex(re), s.lastIndex);
    EXPECT_EQ(Re(re)->GetMatchPosition(), s.index);
  }
  EXPECT_TRUE(Exec(re, text).IsNull());

  // A start inside the multi-byte part, and groups before the match.
  RegExpMatch match;
  ASSERT_TRUE(Re(re)->MatchAt(vm->Intern("\xF0\x9F\x98\x80x\xC3\xA9"), 1, &match));
  EXPECT_EQ(match.Start[0], 2);
  EXPECT_EQ(match.End[0], 3);
  const CountedValue behind = New("(?<=(\xC3\xA9))b");
  ASSERT_TRUE(Re(behind)->MatchAt(vm->Intern("a\xC3\xA9" "b"), 2, &match));
  EXPECT_EQ(match.PairCount, 2u);
  EXPECT_EQ(match.Start[0], 2);
  EXPECT_EQ(match.Start[1], 1);
  EXPECT_EQ(match.End[1], 2);
}

TEST_F(RegExpClassTest, ExecuteMovesStateLikeExec) {
  const CountedValue held = New("o", "g");
  RegExpObject* re = Re(held);
  const ScriptString text = vm->Intern("foo");
  RegExpMatch match;
  ASSERT_TRUE(re->Execute(text, &match));
  EXPECT_EQ(re->GetMatchPosition(), 1);
  EXPECT_EQ(re->GetMatchLength(), 1);
  EXPECT_EQ(re->GetLastIndex(), 2);
  ASSERT_TRUE(re->Execute(text, &match));
  EXPECT_EQ(re->GetLastIndex(), 3);
  EXPECT_FALSE(re->Execute(text, &match));
  EXPECT_LT(re->GetMatchPosition(), 0);
  EXPECT_EQ(re->GetLastIndex(), 3);
  // MatchAt changes nothing.
  re->SetLastIndex(0);
  ASSERT_TRUE(re->MatchAt(text, 2, &match));
  EXPECT_EQ(match.Start[0], 2);
  EXPECT_EQ(re->GetLastIndex(), 0);
  EXPECT_FALSE(re->MatchAt(text, 4, &match));
  EXPECT_FALSE(re->MatchAt(text, -1, &match));
}

TEST_F(RegExpClassTest, MalformedTextIsNoMatch) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lone continuation", std::string("a\x80" "a", 3)},
      {"truncated", std::string("a\xC3", 2)},
      {"overlong", std::string("\xC0\xAF" "a", 3)},
      {"surrogate", std::string("\xED\xA0\x80" "a", 4)},
      {"above U+10FFFF", std::string("\xF4\x90\x80\x80" "a", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CountedValue re = New("a", "g");
    const CountedValue text = Bytes(c.bytes);
    EXPECT_TRUE(Exec(re, text).IsNull());
    EXPECT_EQ(LastIndex(re), 0);
    // The answer is kept on the node; asking again gives the same.
    ScriptStringNode* node = text.GetStringNode();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->HashFlags & kStringFlag_Utf8Checked);
    EXPECT_FALSE(node->HashFlags & kStringFlag_Utf8Valid);
    EXPECT_TRUE(Exec(re, text).IsNull());
  }
  // A well-formed text with multi-byte characters is marked valid.
  const CountedValue good = Str("\xC3\xA9" "a");
  EXPECT_FALSE(Exec(New("a"), good).IsNull());
  EXPECT_TRUE(good.GetStringNode()->HashFlags & kStringFlag_Utf8Valid);
}

TEST_F(RegExpClassTest, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {std::string("a\0b", 3), true},
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xBF\xBF", false},      // surrogate
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},      // truncated
      {"\xE2\x28\xA1", false},  // bad continuation
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST_F(RegExpClassTest, LongSubjectsReturn) {
  // Backtracking over 100 k characters either matches or stops at a
  // limit; it never overflows the stack.
  const std::string subject(100000, 'a');
  const CountedValue text = Bytes(subject + "b");
  // Repeated, so that later runs use machine code (and fall back when
  // its stack runs short): every run gives the same answer.
  const CountedValue alternation = New("(a|b)*");
  const CountedValue first = Exec(alternation, text);
  for (int i = 0; i < 12; ++i) {
    const CountedValue again = Exec(alternation, text);
    ASSERT_EQ(again.IsNull(), first.IsNull()) << i;
    if (!first.IsNull()) {
      EXPECT_EQ(Elements(again), (std::vector<std::string>{subject + "b", "b"}));
    }
  }
  // Catastrophic backtracking stops at the match limit, and a ten times
  // longer subject at the depth or heap limit: no match, no error, the
  // match position holds PCRE's code (not the plain no-match -1).
  struct Case {
    const char* source;
    std::string subject;
  } cases[] = {
      {"(a+)+$", std::string(40, 'a') + "b"},
      {"(a|b)*", std::string(1000000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const CountedValue re = New(c.source);
    EXPECT_TRUE(Exec(re, Bytes(c.subject)).IsNull());
    EXPECT_LT(Re(re)->GetMatchPosition(), -1);
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  // A long text comes out whole.
  const CountedValue all = Exec(New("a+"), text);
  const std::vector<std::string> elements = Elements(all);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].size(), subject.size());
}

TEST_F(RegExpClassTest, ManyRunsGiveTheSameAnswers) {
  // The first runs are interpreted, the later ones compiled.
  const CountedValue re = New("(\\w+)=(\\d+)|(?P<x>x)", "g");
  const ScriptString text = vm->Intern("a=1 x b=22 \xC3\xA9=3 c=333");
  std::vector<std::string> rounds;
  for (int round = 0; round < 4; ++round) {
    std::string seen;
    Re(re)->SetLastIndex(0);
    for (;;) {
      CountedValue m;
      ASSERT_TRUE(Re(re)->Exec(text, &m));
      if (m.IsNull()) break;
      for (const std::string& e : Elements(m)) seen += e + ",";
      seen += std::to_string(Dynamic(m, "index").GetInt()) + ";";
    }
    rounds.push_back(seen);
  }
  // \w is ASCII only: the pair after the two-byte character is skipped,
  // and the index after it counts characters.
  EXPECT_EQ(rounds[0],
            "a=1,a,1,undefined,0;x,undefined,undefined,x,4;b=22,b,22,undefined,6;c=333,c,333,undefined,15;");
  for (const std::string& r : rounds) EXPECT_EQ(r, rounds[0]);
}

TEST_F(RegExpClassTest, SubjectByteLengthIsUsed) {
  // With multi-byte characters before it, the text's end is still searched.
  std::string subject;
  for (int i = 0; i < 10; ++i) subject += "\xE2\x82\xAC";  // euro signs: 3 bytes each
  subject += "end";
  const CountedValue m = Exec(New("end$"), Bytes(subject));
  ASSERT_FALSE(m.IsNull());
  EXPECT_EQ(Dynamic(m, "index").GetInt(), 10);
}

TEST_F(RegExpClassTest, CrossCheckWithNode) {
  // Patterns where PCRE and ECMAScript agree: the first match's index and
  // text, compared with node's output when node is present. Differences
  // kept out of the table: a successful non-global exec raises lastIndex
  // by one (node leaves it 0); a failed global exec keeps lastIndex (node
  // resets it to 0); positions count code points, so a character above
  // U+FFFF counts one (two in node); named groups use the (?P<name>) form
  // and become properties of the match array itself.
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  struct Case {
    const char* source;
    const char* flags;
    const char* text;
  } cases[] = {
      {"b+", "", "aabbbc"},        {"^b", "m", "a\nb"},  {"A.C", "i", "xxabc"},   {"(\\w+)@(\\w+)", "", "to: me@host"},
      {"\\d{3}", "g", "12 3456"},  {"a.c", "s", "a\nc"}, {"x*", "", "abc"},       {"[^a-c]+", "", "abcdefabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The cases go to the script as arguments.
    std::string expected;
    ASSERT_TRUE(RunNode("const m = new RegExp(process.argv[2], process.argv[3]).exec(process.argv[4]);\n"
                        "process.stdout.write(m ? m.index + ':' + m[0] : 'null');\n",
                        &expected, {c.source, c.flags, c.text}));
    const CountedValue m = Exec(New(c.source, c.flags), c.text);
    const std::string actual =
        m.IsNull() ? "null" : std::to_string(Dynamic(m, "index").GetInt()) + ":" + Elements(m)[0];
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
