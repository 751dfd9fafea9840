// Conversions of Values that reach objects, methods and namespaces: the
// default value through "toString" / "valueOf", TypeError 1050, the hint
// rule of Date and XML, == and < across kinds, and the array-index
// parsers of names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as3/vm/Conversions.h"
#include "as3/vm/XmlSupport.h"
#include "kernel/NumberUtil.h"
#include "kernel/StringBuffer.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::SameNumber;
using Test::TestVm;

const double kNaN = NumberUtil::NaN();
const double kInf = NumberUtil::PositiveInfinity();

// The methods of the test objects. The record's name says what the call
// does: 'text returns the string text, #n the number n, "this" the
// receiver, "throw" raises RangeError 2006. Every call is logged.
std::string gCalls;

// The record's Name is both the script of the call and its log entry, so one thunk serves all the
// test methods. A name in none of the known forms falls through to the throw, which leaves result
// unwritten.
void BehaviourThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  const char* what = record->Name;
  // Logged before acting, so a call that throws is recorded too. The trailing space parts the
  // entries: "'abc #5 " means the call returning abc ran before the one returning 5.
  gCalls += what;
  gCalls += ' ';
  if (what[0] == '\'')
    result->AssignString(vm->Intern(what + 1));
  else if (what[0] == '#')
    result->SetNumber(std::strtod(what + 1, nullptr));
  else if (std::strcmp(what, "this") == 0)
    result->Assign(*thisValue);
  else
    vm->ThrowRangeError(2006);
}

// The equality rows compare thunks by the address of their record. The records have static
// storage, so a Value can hold that address without keeping anything alive.
#define BEHAVIOUR(name, text) \
  const NativeMethodRecord name = {BehaviourThunk, nullptr, text, nullptr, PackMethod(0, kMember_Method, 0, 0)}
BEHAVIOUR(kReturnThis, "this");
BEHAVIOUR(kReturnAbc, "'abc");
BEHAVIOUR(kReturnSeven, "'7");
BEHAVIOUR(kReturnHex, "'0x1F");
BEHAVIOUR(kReturnFive, "#5");
BEHAVIOUR(kReturnBig, "#4294967296.5");
BEHAVIOUR(kThrow, "throw");
#undef BEHAVIOUR

class ValueConversionsTest : public ::testing::Test {
 protected:
  ValueConversionsTest() { gCalls.clear(); }

  VirtualMachine* VM() const { return mVm.Get(); }

  // Values kept alive by the fixture.
  Value Keep(const Value& v) {
    // mKeep takes a counted reference and the caller gets the bare words of the Value, which own
    // nothing. They stay valid until the fixture ends and must not be released by the test.
    mKeep.emplace_back(v);
    return mKeep.back();
  }
  Value Str(const char* text) {
    Value v = mVm.StrValue(text);
    Value kept = Keep(v);
    v.Release();
    return kept;
  }
  static Value Undef() { return Value::GetUndefinedConst(); }
  static Value Null() { return Value::GetNullConst(); }
  static Value Bool(bool b) { return AS3::Test::BoolValue(b); }
  static Value Int(SInt32 i) { return AS3::Test::IntValue(i); }
  static Value UInt(UInt32 u) { return AS3::Test::UIntValue(u); }
  static Value Num(double d) { return AS3::Test::NumberValue(d); }
  static Value Thunk(const NativeMethodRecord* record) {
    Value v;
    v.InitThunk(record);
    return v;
  }
  Value Namespace(NamespaceKind kind, const char* uri) {
    // There are three references in turn: the one returned here, the one v takes and the one mKeep
    // takes. The first two are released, each after the next holder has counted its own.
    NamespaceObject* ns = VM()->GetNamespaceFromText(kind, uri);
    Value v;
    v.InitObjectKind(ValueKind::Namespace, ns);
    ns->Release();
    Value kept = Keep(v);
    v.Release();
    return kept;
  }

  // A plain dynamic Object whose toString and valueOf (when given) are
  // dynamic properties holding the thunks.
  Value Object(const NativeMethodRecord* toString, const NativeMethodRecord* valueOf) {
    return WithMethods(VM()->MakeObject(), toString, valueOf);
  }
  // The same with instance traits of a built-in type code.
  Value TypedObject(SInt32 typeCode, const NativeMethodRecord* toString, const NativeMethodRecord* valueOf) {
    NamespaceObject* ns = VM()->GetPublicNamespace();
    ns->AddRef();
    GeneratedObjectTraits* traits = new (VM()->GetHeap())
        GeneratedObjectTraits(VM(), mVm.Str("Typed"), ns, VM()->GetCoreInstanceTraits(kCore_Object), true, false);
    // The type code sets this object apart from a plain one: conversions and equality apply the
    // Date, XML and XMLList rules by it, though the memory holds an ordinary ScriptInstance.
    traits->SetTypeCode(typeCode);
    void* memory = traits->AllocInstanceMemory();
    ScriptObject* object = memory ? new (memory) ScriptInstance(traits) : nullptr;
    traits->Release();
    return WithMethods(object, toString, valueOf);
  }
  // Takes over the caller's reference to object. A null record leaves that property off, which is
  // how the tests get an object without toString, valueOf or both.
  Value WithMethods(ScriptObject* object, const NativeMethodRecord* toString, const NativeMethodRecord* valueOf) {
    EXPECT_TRUE(object);
    if (!object) return Null();
    if (toString) {
      EXPECT_TRUE(object->AddDynamicPropertyByString(mVm.Str("toString"), Thunk(toString), 0));
    }
    if (valueOf) {
      EXPECT_TRUE(object->AddDynamicPropertyByString(mVm.Str("valueOf"), Thunk(valueOf), 0));
    }
    Value v;
    v.InitObject(object);
    object->Release();
    Value kept = Keep(v);
    v.Release();
    return kept;
  }

  std::string Text(const Value& v, bool* ok) {
    ScriptString s = VM()->GetEmptyString();
    *ok = v.ToString(VM(), &s);
    return TestVm::Text(s);
  }
  std::string Text(const Value& v) {
    bool ok = false;
    const std::string s = Text(v, &ok);
    EXPECT_TRUE(ok);
    return s;
  }
  // The leading "<" proves that AppendToText adds to what the buffer holds. For a kind without
  // text the result is just "<", and the call still succeeds.
  std::string Appended(const Value& v) {
    StringBuffer buffer(VM()->GetHeap());
    buffer.Append("<");
    EXPECT_TRUE(v.AppendToText(VM(), &buffer));
    return buffer.ToCStr();
  }

  // Declared before mKeep and so destroyed after it: the kept Values release their strings and
  // objects while the VM still exists.
  TestVm mVm;
  std::vector<CountedValue> mKeep;
};

// ToNumber, ToInt32 and ToUint32 by kind, strings with the text rules.
TEST_F(ValueConversionsTest, NumbersByKind) {
  // Bits32 is the number truncated toward zero, modulo 2^32: 4294967296.5 becomes 4294967296, then
  // 0, and -1.5 becomes -1, then 0xFFFFFFFF. NaN and the infinities give 0. In strings,
  // surrounding blanks are ignored and a blank text is 0, while trailing letters make the whole
  // text NaN. A bare thunk counts as 0 and is not called, or kReturnFive would give 5.
  const struct {
    Value V;
    double Number;
    UInt32 Bits32;
  } kCases[] = {
      {Undef(), kNaN, 0},
      {Null(), 0.0, 0},
      {Bool(true), 1.0, 1},
      {Int(-7), -7.0, UInt32(-7)},
      {UInt(4294967295u), 4294967295.0, 4294967295u},
      {Num(4294967296.5), 4294967296.5, 0},
      {Num(2147483648.0), 2147483648.0, 0x80000000u},
      {Num(-1.5), -1.5, 0xFFFFFFFFu},
      {Num(kInf), kInf, 0},
      {Str(""), 0.0, 0},
      {Str("  "), 0.0, 0},
      {Str("0x1F"), 31.0, 31},
      {Str("12px"), kNaN, 0},
      {Str(" 12 "), 12.0, 12},
      {Str("1e3"), 1000.0, 1000},
      {Str("-0"), 0.0, 0},
      {Str("-0 "), -0.0, 0},
      {Str("-Infinity"), -kInf, 0},
      {Str("NaN"), kNaN, 0},
      {Namespace(NamespaceKind::Public, "42"), 42.0, 42},
      {Thunk(&kReturnFive), 0.0, 0},
  };
  for (const auto& c : kCases) {
    double d = -1;
    ASSERT_TRUE(c.V.ToNumber(&d));
    EXPECT_TRUE(SameNumber(d, c.Number)) << "kind " << int(c.V.GetKind());
    UInt32 u = 1;
    SInt32 i = 1;
    ASSERT_TRUE(c.V.ToUInt32(&u));
    ASSERT_TRUE(c.V.ToInt32(&i));
    EXPECT_EQ(u, c.Bits32) << "kind " << int(c.V.GetKind());
    // One column serves both calls, as ToInt32 gives the same 32 bits read as signed: 4294967295
    // is -1.
    EXPECT_EQ(i, SInt32(c.Bits32));
  }
  EXPECT_FALSE(VM()->IsExceptionPending());
}

TEST_F(ValueConversionsTest, TextsByKind) {
  Value methodInd;
  methodInd.InitMethodInd(3, nullptr);
  Value traitsRef;
  traitsRef.InitTraitsRef(ValueKind::ObjectTraitsRef, VM()->GetObjectClassTraits(), Value::kNeverNull);
  Value nullClass;
  nullClass.InitClass(nullptr);
  // Two kinds have no text. A traits reference sets the string to empty, while a MethodInd
  // succeeds and leaves the caller's string alone, hence "kept". Negative zero reads as "0". The
  // smallest int is written as a subtraction because 2147483648 does not fit an int.
  const struct {
    Value V;
    const char* Want;
    const char* Appended;
  } kCases[] = {
      {Undef(), "undefined", "<undefined"},
      {Null(), "null", "<null"},
      {nullClass, "null", "<null"},
      {Bool(false), "false", "<false"},
      {Int(-2147483647 - 1), "-2147483648", "<-2147483648"},
      {UInt(4294967295u), "4294967295", "<4294967295"},
      {Num(-0.0), "0", "<0"},
      {Num(1e21), "1e+21", "<1e+21"},
      {Num(1.5e-7), "1.5e-7", "<1.5e-7"},
      {Str("a b"), "a b", "<a b"},
      {Namespace(NamespaceKind::Private, "urn:x"), "urn:x", "<urn:x"},
      {Thunk(&kReturnFive), "function Function() {}", "<function Function() {}"},
      {traitsRef, "", "<"},
      {methodInd, "kept", "<"},
  };
  for (const auto& c : kCases) {
    // A start value that is not empty tells an output set to empty from one that was never
    // written.
    ScriptString s = mVm.Str("kept");
    EXPECT_TRUE(c.V.ToString(VM(), &s));
    EXPECT_EQ(TestVm::Text(s), c.Want);
    EXPECT_EQ(Appended(c.V), c.Appended);
  }
}

TEST_F(ValueConversionsTest, TextsAreInterned) {
  ScriptString s;
  ASSERT_TRUE(Num(0.5).ToString(VM(), &s));
  EXPECT_EQ(s.GetNode(), mVm.Str("0.5").GetNode());
  ASSERT_TRUE(Bool(true).ToString(VM(), &s));
  EXPECT_EQ(s, VM()->GetName(kName_true));
}

TEST_F(ValueConversionsTest, ToBooleanOfObjectKinds) {
  Value closure;
  // The receiver is null, so this closure holds no reference and needs no release. It is still
  // true, as is a bare thunk, whereas a namespace is false even with a URI.
  closure.InitThunkClosure(&kReturnFive, nullptr);
  EXPECT_TRUE(Object(nullptr, nullptr).ToBoolean());
  EXPECT_TRUE(Thunk(&kReturnFive).ToBoolean());
  EXPECT_TRUE(closure.ToBoolean());
  EXPECT_FALSE(Namespace(NamespaceKind::Public, "x").ToBoolean());
  EXPECT_FALSE(Null().ToBoolean());
}

// Hint 2 tries toString first, hint 1 valueOf first; the second runs when
// the first is missing or gives an object.
TEST_F(ValueConversionsTest, DefaultValueOrder) {
  // The two methods return different values, so the result shows which one ran. The log holds one
  // entry per conversion, as the second method is not tried once the first gives a primitive.
  const Value both = Object(&kReturnAbc, &kReturnFive);
  EXPECT_EQ(Text(both), "abc");
  double d = 0;
  ASSERT_TRUE(both.ToNumber(&d));
  EXPECT_EQ(d, 5.0);
  EXPECT_EQ(gCalls, "'abc #5 ");

  gCalls.clear();
  EXPECT_EQ(Text(Object(&kReturnThis, &kReturnSeven)), "7");
  EXPECT_EQ(gCalls, "this '7 ");

  gCalls.clear();
  // With valueOf missing, the Number hint falls back to toString, and its text "0x1F" is then
  // converted by the string rules to 31. In the next step, 4294967296.5 truncates to 2^32 and
  // wraps to 0.
  ASSERT_TRUE(Object(&kReturnHex, nullptr).ToNumber(&d));
  EXPECT_EQ(d, 31.0);
  SInt32 i = 1;
  ASSERT_TRUE(Object(nullptr, &kReturnBig).ToInt32(&i));
  EXPECT_EQ(i, 0);

  // Neither method: the default value stays Undefined.
  EXPECT_EQ(Text(Object(nullptr, nullptr)), "undefined");
  ASSERT_TRUE(Object(nullptr, nullptr).ToNumber(&d));
  EXPECT_TRUE(std::isnan(d));
  EXPECT_FALSE(VM()->IsExceptionPending());
}

TEST_F(ValueConversionsTest, DefaultValueThatIsAnObjectThrows1050) {
  // Both methods return the object itself, so neither attempt yields a primitive and there is
  // nothing left to try.
  const Value selfish = Object(&kReturnThis, &kReturnThis);
  bool ok = true;
  Text(selfish, &ok);
  EXPECT_FALSE(ok);
  // PendingError only looks at the exception, while TakeError also clears it. Each step takes its
  // error so that the next check cannot meet an old one.
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("TypeError"), 1050));
  mVm.TakeError();

  StringBuffer buffer(VM()->GetHeap());
  EXPECT_FALSE(selfish.AppendToText(VM(), &buffer));
  EXPECT_EQ(mVm.TakeError(), 1050);
  EXPECT_TRUE(buffer.IsEmpty());

  double d;
  EXPECT_FALSE(selfish.ToNumber(&d));
  EXPECT_EQ(mVm.TakeError(), 1050);
  bool eq;
  EXPECT_FALSE(Value::AbstractEquals(&eq, selfish, Num(1)));
  EXPECT_EQ(mVm.TakeError(), 1050);
  int lt;
  EXPECT_FALSE(Value::LessThan(&lt, Num(1), selfish));
  EXPECT_EQ(mVm.TakeError(), 1050);
}

// A method's exception stays pending; in-place conversions keep the Value.
TEST_F(ValueConversionsTest, ExceptionFromMethodFailsConversion) {
  // Both methods throw, yet the log shows a single call: an exception ends the conversion and the
  // other method is not tried.
  const Value thrower = Object(&kThrow, &kThrow);
  Value v;
  // An in-place conversion replaces what v holds, so v needs a reference of its own, not the
  // borrowed words of thrower. After a failure it still holds the object and can go through the
  // next conversion.
  v.CopyConstruct(thrower);
  EXPECT_FALSE(v.ConvertToString(VM()));
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("RangeError"), 2006));
  mVm.TakeError();
  EXPECT_EQ(gCalls, "throw ");
  EXPECT_FALSE(v.ConvertToNumber());
  EXPECT_EQ(mVm.TakeError(), 2006);
  EXPECT_FALSE(v.ConvertToUInt32());
  EXPECT_EQ(mVm.TakeError(), 2006);
  EXPECT_EQ(v.GetObject(), thrower.GetObject());
  v.Release();

  Value p;
  EXPECT_FALSE(thrower.ToPrimitive(VM(), &p, 2));
  EXPECT_TRUE(p.IsUndefined());
  EXPECT_EQ(mVm.TakeError(), 2006);
  // ValueToString returns the string itself and has no failure flag: the caller gets the empty
  // string and has to look at the pending exception.
  EXPECT_EQ(VM()->ValueToString(thrower), VM()->GetEmptyString());
  EXPECT_EQ(mVm.TakeError(), 2006);
}

TEST_F(ValueConversionsTest, ConvertInPlace) {
  Value v = Str(" 0x10 ");
  // Str returns borrowed words, and ConvertToNumber releases the string it replaces. Without this
  // extra count it would give up the reference that mKeep owns.
  v.AddRefPayload();
  ASSERT_TRUE(v.ConvertToNumber());
  EXPECT_TRUE(v.IsKind(ValueKind::Number));
  EXPECT_EQ(v.GetNumber(), 16.0);
  v.SetNumber(-1.0);
  ASSERT_TRUE(v.ConvertToUInt32());
  EXPECT_TRUE(v.IsKind(ValueKind::UInt));
  EXPECT_EQ(v.GetUInt(), 4294967295u);
  ASSERT_TRUE(v.ConvertToString(VM()));
  EXPECT_EQ(TestVm::Text(v), "4294967295");
  v.SetUndefined();
  v.AssignObject(GetScriptObject(Object(&kReturnAbc, nullptr)));
  ASSERT_TRUE(v.ConvertToString(VM()));
  EXPECT_EQ(TestVm::Text(v), "abc");
  v.Release();
}

TEST_F(ValueConversionsTest, ToPrimitiveByKind) {
  Value p;
  // The hint decides for null: the text "null" with the String hint, Number 0 with none. A thunk
  // gives Number 0 even under the String hint, and a namespace gives its URI even when a number is
  // asked for.
  ASSERT_TRUE(Null().ToPrimitive(VM(), &p, 2));
  EXPECT_EQ(TestVm::Text(p), "null");
  p.Release();
  ASSERT_TRUE(Null().ToPrimitive(VM(), &p, 0));
  EXPECT_TRUE(p.IsKind(ValueKind::Number) && SameNumber(p.GetNumber(), 0.0));
  ASSERT_TRUE(Thunk(&kReturnFive).ToPrimitive(VM(), &p, 2));
  EXPECT_TRUE(p.IsKind(ValueKind::Number) && p.GetNumber() == 0.0);
  ASSERT_TRUE(Namespace(NamespaceKind::Public, "urn:y").ToPrimitiveNumber(&p));
  EXPECT_EQ(TestVm::Text(p), "urn:y");
  p.Release();
  ASSERT_TRUE(Str("s").ToPrimitive(VM(), &p, 1));
  EXPECT_EQ(TestVm::Text(p), "s");
  p.Release();
  EXPECT_TRUE(gCalls.empty());
}

// Date, XML and XMLList objects take the String hint when none is given;
// XML and XMLList even over the Number hint.
TEST_F(ValueConversionsTest, HintOfDateAndXml) {
  // toString logs 'abc and valueOf logs #5, so the single entry names the method tried first. A
  // Date with hint 0 goes to toString, with hint 1 to valueOf. An Array follows the plain object.
  const struct {
    SInt32 TypeCode;
    UInt32 Hint;
    const char* FirstCall;
  } kCases[] = {
      {kTypeCode_None, 0, "#5 "},  {kTypeCode_Date, 0, "'abc "},    {kTypeCode_Date, 1, "#5 "},
      {kTypeCode_XML, 0, "'abc "}, {kTypeCode_XMLList, 1, "'abc "}, {kTypeCode_Array, 0, "#5 "},
  };
  for (const auto& c : kCases) {
    const Value object = TypedObject(c.TypeCode, &kReturnAbc, &kReturnFive);
    gCalls.clear();
    Value p;
    ASSERT_TRUE(object.ToPrimitive(VM(), &p, c.Hint));
    p.Release();
    EXPECT_EQ(gCalls, c.FirstCall) << "type code " << c.TypeCode << " hint " << c.Hint;
  }
}

TEST_F(ValueConversionsTest, AbstractEquals) {
  const Value ns1 = Namespace(NamespaceKind::Public, "1");
  const Value obj = Object(&kReturnSeven, nullptr);
  const Value other = Object(&kReturnSeven, nullptr);
  Value closureA, closureB, closureC;
  closureA.InitThunkClosure(&kReturnFive, GetScriptObject(obj));
  closureB.InitThunkClosure(&kReturnFive, GetScriptObject(obj));
  closureC.InitThunkClosure(&kReturnAbc, GetScriptObject(obj));
  const Value closure = Keep(closureA);
  const Value sameClosure = Keep(closureB);
  const Value otherClosure = Keep(closureC);
  closureA.Release();
  closureB.Release();
  closureC.Release();
  Value nullClass;
  nullClass.InitClass(nullptr);
  // Null equals undefined and a null class but not 0, "" or false, and a thunk does not equal 0
  // although it converts to 0. An object is converted when it meets a string, number or boolean,
  // so obj equals "7" and 7, while obj == true compares 7 with 1. Two namespaces need the same
  // kind as well as the same URI; against a string or number the URI alone counts.
  const struct {
    Value X, Y;
    bool Want;
  } kCases[] = {
      {Null(), Undef(), true},
      {Null(), Bool(false), false},
      {Null(), Int(0), false},
      {Null(), Str(""), false},
      {nullClass, Null(), true},
      {Int(1), Str("1"), true},
      {Bool(true), Int(1), true},
      {Int(1), UInt(1), true},
      {Num(kNaN), Num(kNaN), false},
      {Num(0.0), Num(-0.0), true},
      {obj, obj, true},
      {obj, other, false},
      {obj, Str("7"), true},
      {obj, Num(7), true},
      {obj, Int(7), true},
      {obj, Bool(true), false},
      {obj, Undef(), false},
      {obj, Null(), false},
      {ns1, Namespace(NamespaceKind::Public, "1"), true},
      {ns1, Namespace(NamespaceKind::Private, "1"), false},
      {ns1, Str("1"), true},
      {ns1, Int(1), true},
      {Thunk(&kReturnFive), Thunk(&kReturnFive), true},
      {Thunk(&kReturnFive), Thunk(&kReturnAbc), false},
      {Thunk(&kReturnFive), Num(0), false},
      {closure, sameClosure, true},
      {closure, otherClosure, false},
      {closure, obj, false},
  };
  for (const auto& c : kCases) {
    // Starts as the wrong answer, so a call that succeeds without writing its output fails the
    // row.
    bool eq = !c.Want;
    ASSERT_TRUE(Value::AbstractEquals(&eq, c.X, c.Y));
    EXPECT_EQ(eq, c.Want) << int(c.X.GetKind()) << " == " << int(c.Y.GetKind());
    eq = !c.Want;
    ASSERT_TRUE(Value::AbstractEquals(&eq, c.Y, c.X));
    EXPECT_EQ(eq, c.Want) << int(c.Y.GetKind()) << " == " << int(c.X.GetKind()) << " (reversed)";
  }
  EXPECT_FALSE(VM()->IsExceptionPending());
}

// Without E4X, QNames compare by local name and namespace URI, XMLLists
// by identity.
TEST_F(ValueConversionsTest, QNameAndXmlListEquality) {
  auto qname = [&](const char* local, NamespaceObject* ns) {
    // Placed by hand: the QName instance size of the test library is a
    // plain object's.
    QNameObject* q = new (VM()->GetHeap()->Alloc(sizeof(QNameObject)))
        QNameObject(VM()->GetQNameClass()->GetInstanceTraits());
    q->LocalName = mVm.Str(local);
    q->pNamespace = GcRef<NamespaceObject>(ns);
    Value v;
    v.InitObject(q);
    q->Release();
    // Confirms that the object placed by hand is recognised as a QName; otherwise the rows might
    // test no more than object identity.
    EXPECT_TRUE(IsQNameValue(v));
    Value kept = Keep(v);
    v.Release();
    return kept;
  };
  // pub and priv share the URI and differ in kind, and the rows show that this is enough: "a" in
  // pub does not equal "a" in priv.
  NamespaceObject* pub = VM()->GetNamespaceFromText(NamespaceKind::Public, "urn:q");
  NamespaceObject* priv = VM()->GetNamespaceFromText(NamespaceKind::Private, "urn:q");
  NamespaceObject* otherUri = VM()->GetNamespaceFromText(NamespaceKind::Public, "urn:r");
  const Value a = qname("a", pub);
  const struct {
    Value Y;
    bool Want;
  } kCases[] = {
      {qname("a", pub), true},      {qname("a", priv), false}, {qname("a", otherUri), false},
      {qname("b", pub), false},     {qname("a", nullptr), false}, {a, true},
  };
  for (const auto& c : kCases) {
    bool eq = !c.Want;
    ASSERT_TRUE(Value::AbstractEquals(&eq, a, c.Y));
    EXPECT_EQ(eq, c.Want);
  }
  bool eq = false;
  // Without a namespace a QName equals no other QName.
  ASSERT_TRUE(Value::AbstractEquals(&eq, qname("x", nullptr), qname("x", nullptr)));
  EXPECT_FALSE(eq);
  pub->Release();
  priv->Release();
  otherUri->Release();

  // Both objects have a toString that gives "abc". The XML object is converted and equals the
  // string "abc"; the XMLList is not, and of the operands here it equals just itself.
  const Value list = TypedObject(kTypeCode_XMLList, &kReturnAbc, nullptr);
  const Value xml = TypedObject(kTypeCode_XML, &kReturnAbc, nullptr);
  const struct {
    Value X, Y;
    bool Want;
  } kXml[] = {
      {list, list, true}, {list, Str("abc"), false}, {Str("abc"), list, false},
      {xml, xml, true},   {xml, Str("abc"), true},   {xml, TypedObject(kTypeCode_XML, &kReturnAbc, nullptr), false},
  };
  for (const auto& c : kXml) {
    eq = !c.Want;
    ASSERT_TRUE(Value::AbstractEquals(&eq, c.X, c.Y));
    EXPECT_EQ(eq, c.Want);
  }
}

TEST_F(ValueConversionsTest, LessThan) {
  const Value five = Object(&kReturnAbc, &kReturnFive);
  // Two strings compare by character, so "10" is less than "9"; with a number on one side both are
  // compared as numbers, and 10 < 9 is false. A NaN makes the answer neither true nor false, hence
  // the third result. Undefined counts as NaN, a thunk as 0, and a namespace compares by its URI.
  const struct {
    Value X, Y;
    int Want;
  } kCases[] = {
      {Str("10"), Str("9"), kCompare_True},
      {Int(10), Str("9"), kCompare_False},
      {Num(kNaN), Int(1), kCompare_Undefined},
      {Int(1), Undef(), kCompare_Undefined},
      {UInt(4294967295u), UInt(1), kCompare_False},
      {Int(-1), Int(1), kCompare_True},
      {five, Int(6), kCompare_True},
      {Int(5), five, kCompare_False},
      // valueOf (5) against "abd" as numbers; toString's "abc" would be less.
      {five, Str("abd"), kCompare_Undefined},
      {Thunk(&kReturnFive), Int(1), kCompare_True},
      {Namespace(NamespaceKind::Public, "a"), Str("b"), kCompare_True},
  };
  for (const auto& c : kCases) {
    int r = -1;
    ASSERT_TRUE(Value::LessThan(&r, c.X, c.Y));
    EXPECT_EQ(r, c.Want) << int(c.X.GetKind()) << " < " << int(c.Y.GetKind());
  }
}

// Array indices of names: the lenient and strict forms and the parsers.
TEST_F(ValueConversionsTest, ArrayIndices) {
  // Serves as the expected value for a refused name and as the start value of index, so a refusal
  // must also leave the output untouched. No row has it as a real index.
  const UInt32 kNo = 0xDEADBEEF;
  // For strings the lenient form also takes leading zeros and a fraction of zeros, so "007" is 7
  // and "3.000" is 3, which the strict form refuses. For numbers the strict form is the looser
  // one: it truncates and wraps to 32 bits, so 1.5 gives 1, -1.0 gives 4294967295 and NaN gives 0,
  // where the lenient form refuses all three.
  const struct {
    Value Name;
    UInt32 Lenient;
    UInt32 Strict;
  } kCases[] = {
      {Str("0"), 0, 0},
      {Str("10"), 10, 10},
      {Str("007"), 7, kNo},
      {Str("3."), 3, kNo},
      {Str("3.000"), 3, kNo},
      {Str("3.0"), 3, kNo},
      {Str("00"), 0, kNo},
      {Str("4294967295"), 4294967295u, 4294967295u},
      {Str("4294967296"), kNo, kNo},
      {Str("99999999999"), kNo, kNo},
      {Str("-1"), kNo, kNo},
      {Str("1.5"), kNo, kNo},
      {Str("3.01"), kNo, kNo},
      {Str(""), kNo, kNo},
      {Str(" 3"), kNo, kNo},
      {Str("0x10"), kNo, kNo},
      {Str("."), kNo, kNo},
      {Int(5), 5, 5},
      {Int(-1), kNo, 4294967295u},
      {UInt(4294967295u), 4294967295u, 4294967295u},
      {Num(3.0), 3, 3},
      {Num(1.5), kNo, 1},
      {Num(-1.0), kNo, 4294967295u},
      {Num(4294967296.0), kNo, 0},
      {Num(kNaN), kNo, 0},
      {Num(kInf), kNo, 0},
      {Bool(true), kNo, kNo},
      {Undef(), kNo, kNo},
  };
  for (const auto& c : kCases) {
    const Multiname name(VM()->GetPublicNamespace(), c.Name);
    UInt32 index = kNo;
    EXPECT_EQ(name.GetArrayIndex(&index), c.Lenient != kNo) << TestVm::Text(c.Name) << " kind "
                                                            << int(c.Name.GetKind());
    EXPECT_EQ(index, c.Lenient) << TestVm::Text(c.Name);
    index = kNo;
    EXPECT_EQ(name.ToArrayIndex(&index), c.Strict != kNo) << TestVm::Text(c.Name);
    EXPECT_EQ(index, c.Strict) << TestVm::Text(c.Name);
  }

  // The decimal form has no upper limit; the strict parser reads strings only.
  double d = 0;
  EXPECT_TRUE(ParseDecimalNumber(mVm.Str("18446744073709551616.00").GetNode(), &d));
  EXPECT_EQ(d, 18446744073709551616.0);
  EXPECT_FALSE(ParseDecimalNumber(nullptr, &d));
  UInt32 u = 0;
  EXPECT_TRUE(ParseArrayIndex(mVm.Str("4294967295").GetNode(), &u));
  EXPECT_FALSE(ParseArrayIndex(nullptr, &u));
  // A zero byte inside the text is not a digit.
  ScriptString withZero = ScriptString::Adopt(mVm.GetStrings()->CreateNode("1\0002", 3));
  // The literal has three characters, '1', a zero byte and '2', as an octal escape takes at most
  // three digits. Its length is passed explicitly. A parser that stopped at the zero byte would
  // accept the text as index 1.
  EXPECT_FALSE(ParseArrayIndex(withZero.GetNode(), &u));
  EXPECT_FALSE(ParseDecimalNumber(withZero.GetNode(), &d));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
