// QName and Namespace over the real library: the construction rules,
// members, text forms, prototype functions, coercion, enumeration and
// the sharing of namespaces through the VM's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/NamespaceClass.h"
#include "as3/lib/toplevel/QNameClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;
typedef std::vector<CountedValue> Args;

// gtest builds a new fixture object for each test, so each test starts with its own VM and
// namespace table. Namespaces made in one test can't change which one is newest in another.
// Arguments are passed as vectors of counted values, and each helper turns them into the count and
// pointer that the class objects take.
class QNameNamespaceTest : public ::testing::Test {
 protected:
  ClassObject* NamespaceClassObject() const { return vm->GetCoreClass(kCore_Namespace); }
  ClassObject* QNameClassObject() const { return vm->GetQNameClass(); }

  // new C(args) or C(args); no exception expected.
  CountedValue Make(ClassObject* cls, Args args, bool call = false) {
    CountedValue out;
    // An empty list is passed as a null pointer with count 0. The vector was taken by value, so
    // the argument array stays alive for the whole call.
    Value* argv = args.empty() ? nullptr : args.data();
    if (call)
      cls->Call(Value::GetUndefinedConst(), &out, UInt32(args.size()), argv);
    else
      cls->Construct(&out, UInt32(args.size()), argv, false);
    // The streamed part runs only when the check fails. TakeError is therefore called just for an
    // unexpected exception, whose class name then appears in the failure message.
    EXPECT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
    return out;
  }
  CountedValue NewNamespace(Args args, bool call = false) { return Make(NamespaceClassObject(), args, call); }
  CountedValue NewQName(Args args, bool call = false) { return Make(QNameClassObject(), args, call); }

  // The error a construction raises: (class name, id).
  std::pair<std::string, SInt32> ConstructError(ClassObject* cls, Args args, bool call) {
    // The constructed value is dropped, since only the error matters here. Unlike Make, this does
    // not expect success, so it suits argument lists that must raise.
    CountedValue out;
    if (call)
      cls->Call(Value::GetUndefinedConst(), &out, UInt32(args.size()), args.data());
    else
      cls->Construct(&out, UInt32(args.size()), args.data(), false);
    return vm.TakeError();
  }

  CountedValue Get(const Value& receiver, const char* name) {
    CountedValue out;
    EXPECT_TRUE(vm->GetPropertyOfValue(receiver, vm.Public(name), &out)) << name;
    return out;
  }
  // receiver.AS3::name()
  CountedValue CallAS3(const Value& receiver, const char* name) {
    CountedValue result;
    // The AS3 namespace in the name selects the class's own method. A lookup under the public name
    // finds the prototype's function of the same name, which CallPrototype and vm.CallMethod
    // exercise.
    const Multiname mn(vm->GetAS3Namespace(), vm.Str(name));
    EXPECT_TRUE(vm->CallPropertyOfValue(mn, receiver, &result, 0, nullptr)) << name;
    return result;
  }
  // A prototype function of a class called with this.
  CountedValue CallPrototype(ClassObject* cls, const char* name, const Value& thisValue) {
    CountedValue result;
    ScriptObject* prototype = cls->GetPrototype();
    // The function is fetched straight from the prototype's dynamic values and called with the
    // given this, without a lookup on the receiver. That lets a test pass a number, on which a
    // lookup by name would take another path.
    Value* fn = prototype ? prototype->FindDynamicValue(vm.Str(name)) : nullptr;
    EXPECT_TRUE(fn && fn->IsKind(ValueKind::Thunk)) << name;
    // EXPECT_TRUE records a failure but does not return, so the condition is tested again before
    // the pointer is used. If the function is missing, the result stays undefined. A raised error
    // is left pending for the caller to read with TakeError.
    if (fn && fn->IsKind(ValueKind::Thunk)) vm->CallNativeMethod(fn->GetThunk(), thisValue, &result, 0, nullptr, false);
    return result;
  }

  CountedValue Str(const char* text) const { return vm.StringValue(text); }
  static CountedValue Int(SInt32 i) {
    CountedValue v;
    v.SetInt(i);
    return v;
  }
  static CountedValue Null() { return CountedValue(Value::GetNullConst()); }
  static CountedValue Undefined() { return CountedValue(); }
  // A Namespace has a value kind of its own, so the kind is checked before the cast and other
  // values give null. No reference is added here, so the Value must outlive the pointer.
  static NamespaceObject* NamespaceOf(const Value& v) {
    return v.IsKind(ValueKind::Namespace) ? static_cast<NamespaceObject*>(v.GetObject()) : nullptr;
  }
  // A QName is recognised by IsQNameValue and reached as a script object, not by a value kind of
  // its own. Here too, other values give null and the pointer is only borrowed.
  static QNameObject* QNameOf(const Value& v) {
    return IsQNameValue(v) ? static_cast<QNameObject*>(GetScriptObject(v)) : nullptr;
  }
  // The text of a String Value; "<null>" for null and "<undefined>".
  static std::string Show(const Value& v) {
    // The angle brackets keep a missing value apart from real text. A URI converted from undefined
    // shows as "undefined", while a prefix that is really undefined shows as "<undefined>".
    if (v.IsUndefined()) return "<undefined>";
    if (v.IsNull()) return "<null>";
    return LibraryVm::Text(v);
  }

  LibraryVm vm;
};

// QName

struct QNameCase {
  // Used only for the trace, to tell which row failed.
  const char* Label;
  std::string ToString;
  std::string Uri;  // "<null>": any namespace
  std::string LocalName;
};

TEST_F(QNameNamespaceTest, QNameConstructionGivesTextUriAndLocalName) {
  const CountedValue nsV = NewNamespace({Str("v")});
  const CountedValue qW = NewQName({Str("w"), Str("c")});
  // With two arguments the first gives the namespace and the second the local name, and a QName
  // supplies just the part its position asks for. With qW being w::c, {qW, "d"} gives w::d and
  // {"u", qW} gives u::c. A null namespace means any namespace, while an undefined one is
  // converted to the text "undefined". With a single argument, "*" also means any namespace.
  const std::vector<std::pair<Args, QNameCase>> cases = {
      {{Null(), Str("a")}, {"null ns", "*::a", "<null>", "a"}},
      {{Str("a")}, {"name only", "a", "", "a"}},
      {{Str("u"), Str("a")}, {"uri and name", "u::a", "u", "a"}},
      {{Str("*")}, {"any name", "*::*", "<null>", "*"}},
      {{Undefined(), Str("a")}, {"undefined ns", "undefined::a", "undefined", "a"}},
      {{}, {"no argument", "", "", ""}},
      {{Undefined()}, {"undefined name", "", "", ""}},
      {{Int(7)}, {"number name", "7", "", "7"}},
      {{nsV, Str("b")}, {"Namespace ns", "v::b", "v", "b"}},
      {{qW, Str("d")}, {"QName ns", "w::d", "w", "d"}},
      {{Str("u"), qW}, {"QName name", "u::c", "u", "c"}},
      {{Str("u"), Undefined()}, {"undefined second name", "u::", "u", ""}},
      {{Str("u"), nsV}, {"Namespace name gives its URI", "u::v", "u", "v"}},
      {{Str(""), Str("a")}, {"empty uri", "a", "", "a"}},
      {{Str("u"), Str("a"), Str("ignored")}, {"extra argument", "u::a", "u", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second.Label);
    // Every row runs both as new QName(...) and as QName(...), since the two forms must give the
    // same result.
    for (bool call : {false, true}) {
      const CountedValue q = NewQName(c.first, call);
      // ASSERT_NE leaves the whole test, not just this row, so later rows are not run after such a
      // failure.
      ASSERT_NE(QNameOf(q), nullptr);
      EXPECT_EQ(Show(CallAS3(q, "toString")), c.second.ToString);
      EXPECT_EQ(Show(Get(q, "uri")), c.second.Uri);
      EXPECT_EQ(Show(Get(q, "localName")), c.second.LocalName);
    }
  }
}

TEST_F(QNameNamespaceTest, QNameOfQNameAnswersThatObject) {
  const CountedValue q = NewQName({Str("u"), Str("a")});
  for (bool call : {false, true}) {
    // Identity is checked through the object pointers. Equality would be too weak, because two
    // separate QNames with the same URI and local name also compare equal with AbstractEquals.
    const CountedValue again = NewQName({q}, call);
    EXPECT_EQ(again.GetObject(), q.GetObject());
  }
  // valueOf answers the object itself too.
  EXPECT_EQ(CallAS3(q, "valueOf").GetObject(), q.GetObject());
}

TEST_F(QNameNamespaceTest, QNamesOfOneUriShareTheListedNamespace) {
  const CountedValue a = NewQName({Str("urn:s"), Str("a")});
  const CountedValue b = NewQName({Str("urn:s"), Str("a")});
  // Without this check the comparison below would also pass if both pointers were null.
  ASSERT_NE(QNameOf(a)->pNamespace.Get(), nullptr);
  EXPECT_EQ(QNameOf(a)->pNamespace.Get(), QNameOf(b)->pNamespace.Get());
  bool eq = false;
  // AbstractEquals returns whether the comparison could be done and writes its answer to eq, so
  // both have to be checked.
  ASSERT_TRUE(Value::AbstractEquals(&eq, a, b));
  EXPECT_TRUE(eq);
  EXPECT_FALSE(Value::StrictEquals(a, b));

  // A constructed namespace is the newest of its URI: a QName takes it.
  const CountedValue ns = NewNamespace({Str("p"), Str("urn:s")});
  // The QName a still refers to the earlier namespace of this URI, so this shows which of two
  // candidates is taken.
  const CountedValue c = NewQName({Str("urn:s"), Str("a")});
  EXPECT_EQ(QNameOf(c)->pNamespace.Get(), NamespaceOf(ns));
  // A Namespace argument is referred to, not copied.
  const CountedValue d = NewQName({ns, Str("x")});
  EXPECT_EQ(QNameOf(d)->pNamespace.Get(), NamespaceOf(ns));
}

TEST_F(QNameNamespaceTest, QNamePrototypeToString) {
  ClassObject* cls = QNameClassObject();
  CountedValue prototype;
  prototype.AssignObject(cls->GetPrototype());
  // The prototype itself is accepted as this and reads as a QName with empty parts, hence the
  // empty text.
  EXPECT_EQ(Show(CallPrototype(cls, "toString", prototype)), "");
  const CountedValue q = NewQName({Null(), Str("a")});
  EXPECT_EQ(Show(CallPrototype(cls, "toString", q)), "*::a");
  // The public toString of a QName is the prototype's.
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(q, "toString", &result));
  EXPECT_EQ(Show(result), "*::a");
  const CountedValue number = Int(1);
  const CountedValue none = CallPrototype(cls, "toString", number);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1004)));
  // The failed call leaves its result untouched, so the value is still undefined.
  EXPECT_TRUE(none.IsUndefined());
}

TEST_F(QNameNamespaceTest, QNameEnumeratesUriThenLocalName) {
  const CountedValue q = NewQName({Str("u"), Str("a")});
  const CountedValue any = NewQName({Null(), Str("b")});
  std::vector<std::string> names, values;
  ScriptObject* object = GetScriptObject(q);
  // Index 0 is both the start and the end: passing 0 asks for the first entry, and 0 comes back
  // after the last one.
  for (UPInt i = object->NextDynamicIndex(0); i != 0; i = object->NextDynamicIndex(i)) {
    CountedValue name, value;
    object->GetDynamicNameAt(&name, i);
    object->GetDynamicValue(&value, i);
    names.push_back(Show(name));
    values.push_back(Show(value));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"uri", "localName"}));
  EXPECT_EQ(values, (std::vector<std::string>{"u", "a"}));
  CountedValue uri;
  // Index 1 is the uri entry. For a QName of any namespace its value must be a real null, not the
  // text "null" or "*".
  GetScriptObject(any)->GetDynamicValue(&uri, 1);
  EXPECT_TRUE(uri.IsNull());
}

// Namespace

struct NamespaceCase {
  const char* Label;
  // Also the expected result of toString and valueOf, which both answer the URI as text.
  std::string Uri;
  std::string Prefix;  // "<undefined>": no prefix
};

TEST_F(QNameNamespaceTest, NamespaceConstructionGivesUriAndPrefix) {
  const CountedValue anyName = NewQName({Null(), Str("a")});
  const CountedValue qU = NewQName({Str("u"), Str("a")});
  // A single argument is the URI and leaves the prefix undefined, except that an empty URI gets
  // the empty prefix. With two arguments the prefix comes first. Null is converted to the text
  // "null" here, unlike a QName's null namespace, and a QName of any namespace gives "*". For
  // {"p", qU}, only the URI "u" is taken from u::a and its local name is dropped.
  const std::vector<std::pair<Args, NamespaceCase>> cases = {
      {{}, {"no argument", "", ""}},
      {{Str("")}, {"empty string", "", ""}},
      {{Str("u")}, {"uri", "u", "<undefined>"}},
      {{Int(3)}, {"number uri", "3", "<undefined>"}},
      {{Null()}, {"null uri", "null", "<undefined>"}},
      {{anyName}, {"QName of any namespace", "*", "<undefined>"}},
      {{qU}, {"QName", "u", "<undefined>"}},
      {{Str(""), Str("")}, {"empty prefix and uri", "", ""}},
      {{Str("p"), Str("u")}, {"prefix and uri", "u", "p"}},
      {{Str(""), Str("u")}, {"empty prefix", "u", ""}},
      {{Str("p"), qU}, {"QName as uri", "u", "p"}},
      {{Str("p"), Str("u"), Str("x")}, {"extra argument", "u", "p"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second.Label);
    for (bool call : {false, true}) {
      const CountedValue ns = NewNamespace(c.first, call);
      ASSERT_NE(NamespaceOf(ns), nullptr);
      EXPECT_EQ(NamespaceOf(ns)->GetKind(), NamespaceKind::Public);
      EXPECT_EQ(Show(Get(ns, "uri")), c.second.Uri);
      EXPECT_EQ(Show(Get(ns, "prefix")), c.second.Prefix);
      EXPECT_EQ(Show(CallAS3(ns, "toString")), c.second.Uri);
      // For a Namespace valueOf answers text, whereas a QName's valueOf answers the object itself.
      EXPECT_EQ(Show(CallAS3(ns, "valueOf")), c.second.Uri);
    }
  }
}

TEST_F(QNameNamespaceTest, NonStringPrefixIsKeptUnconverted) {
  const CountedValue ns = NewNamespace({Int(5), Str("u")});
  const CountedValue prefix = Get(ns, "prefix");
  // The kind is asserted first because text "5" would mean the prefix had been converted, as a
  // numeric URI is: Int(3) becomes "3".
  ASSERT_TRUE(prefix.IsKind(ValueKind::Int));
  EXPECT_EQ(prefix.GetInt(), 5);
}

TEST_F(QNameNamespaceTest, NonEmptyPrefixWithEmptyUriThrows1098) {
  // Undefined and null count as non-empty prefixes here. Of the two-argument forms tested with an
  // empty URI, only the empty string prefix is accepted, as the construction table above shows.
  const std::vector<Args> cases = {{Str("p"), Str("")}, {Undefined(), Str("")}, {Null(), Str("")}};
  for (const Args& args : cases) {
    for (bool call : {false, true}) {
      EXPECT_EQ(ConstructError(NamespaceClassObject(), args, call),
                std::make_pair(std::string("TypeError"), SInt32(1098)));
    }
  }
}

TEST_F(QNameNamespaceTest, NamespaceOfNamespaceAnswersThatValue) {
  const CountedValue ns = NewNamespace({Str("p"), Str("u")});
  for (bool call : {false, true}) {
    const CountedValue again = NewNamespace({ns}, call);
    // StrictEquals is false for two separate namespaces even when their URIs match, so this
    // already demands the same object, and the pointer comparison confirms it.
    EXPECT_TRUE(Value::StrictEquals(again, ns));
    EXPECT_EQ(NamespaceOf(again), NamespaceOf(ns));
  }
}

TEST_F(QNameNamespaceTest, CallingNamespaceEqualsConstructing) {
  const std::vector<Args> cases = {{}, {Str("u")}, {Str("")}, {Str("p"), Str("u")}, {Int(5), Str("u")}};
  for (const Args& args : cases) {
    const CountedValue called = NewNamespace(args, true);
    const CountedValue made = NewNamespace(args, false);
    bool eq = false;
    ASSERT_TRUE(Value::AbstractEquals(&eq, called, made));
    EXPECT_TRUE(eq);
    // AbstractEquals ignores prefixes, so they are compared separately. The strict form also
    // catches a prefix that only one of the two ways converted, such as 5 against "5".
    EXPECT_TRUE(Value::StrictEquals(Get(called, "prefix"), Get(made, "prefix")));
  }
}

TEST_F(QNameNamespaceTest, ConstructedNamespacesAreListedNewestFirst) {
  NamespaceTable* table = vm->GetNamespaceTable();
  // Counts are compared with this starting value, so the test does not depend on what the VM has
  // already listed.
  const UPInt before = table->GetCount();
  {
    // Both values live only inside this block, so their references are gone before the table is
    // checked again below.
    const CountedValue first = NewNamespace({Str("urn:x")});
    const CountedValue second = NewNamespace({Str("q"), Str("urn:x")});
    NamespaceObject* a = NamespaceOf(first);
    NamespaceObject* b = NamespaceOf(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->Matches(b));
    // Same URI and kind: equal whatever the prefixes, never strictly.
    bool eq = false;
    ASSERT_TRUE(Value::AbstractEquals(&eq, first, second));
    EXPECT_TRUE(eq);
    EXPECT_FALSE(Value::StrictEquals(first, second));
    EXPECT_EQ(table->Find(NamespaceKind::Public, vm.Str("urn:x")), b);
    // Two entries were added for one URI: constructing never reuses a listed namespace, even when
    // it matches.
    EXPECT_EQ(table->GetCount(), before + 2);
    // The VM's interning answers the newest too.
    NamespaceObject* interned = vm->GetNamespace(NamespaceKind::Public, vm.Str("urn:x"));
    EXPECT_EQ(interned, b);
    // GetNamespace hands over a reference. If it were kept, the second namespace would outlive the
    // block and the final count would be one too high.
    interned->Release();
  }
  // Namespaces leave the table when they die.
  EXPECT_EQ(table->GetCount(), before);
  EXPECT_EQ(table->Find(NamespaceKind::Public, vm.Str("urn:x")), nullptr);
}

TEST_F(QNameNamespaceTest, NamespaceMembersRejectOtherThis) {
  const CountedValue number = Int(1);
  // Walking the class record covers the property getters as well as the methods, and a member
  // added to the record is tested without changes here. Calling through the record bypasses the
  // name lookup, which would not reach these members from a number.
  for (UInt32 i = 0; i < kNamespaceClassRecord.InstanceMethodCount; ++i) {
    const NativeMethodRecord* record = &kNamespaceClassRecord.pInstanceMethods[i];
    SCOPED_TRACE(record->Name);
    CountedValue result;
    vm->CallNativeMethod(record, number, &result, 0, nullptr, false);
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1004)));
  }
}

TEST_F(QNameNamespaceTest, NamespacePrototypeFunctions) {
  ClassObject* cls = NamespaceClassObject();
  CountedValue prototype;
  prototype.AssignObject(cls->GetPrototype());
  const CountedValue ns = NewNamespace({Str("urn:p")});
  const CountedValue number = Int(1);
  for (const char* name : {"toString", "valueOf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Show(CallPrototype(cls, name, prototype)), "");
    EXPECT_EQ(Show(CallPrototype(cls, name, ns)), "urn:p");
    CallPrototype(cls, name, number);
    // These prototype functions raise 1065 for a foreign this, while the instance members above
    // and QName's prototype toString raise 1004.
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1065)));
  }
  // The prototype names its class.
  CountedValue ctor = Get(prototype, "constructor");
  EXPECT_EQ(ctor.GetObject(), cls);
}

TEST_F(QNameNamespaceTest, CoercionConstructsButKeepsNull) {
  StaticTraits* traits = vm->GetCoreClassTraits(kCore_Namespace);
  CountedValue out;
  ASSERT_TRUE(traits->Coerce(Str("urn:c"), &out));
  ASSERT_NE(NamespaceOf(out), nullptr);
  EXPECT_EQ(LibraryVm::Text(NamespaceOf(out)->GetUri()), "urn:c");

  const CountedValue ns = NewNamespace({Str("urn:d")});
  ASSERT_TRUE(traits->Coerce(ns, &out));
  // A value that is already a Namespace passes through as the same object, with no copy made.
  EXPECT_EQ(NamespaceOf(out), NamespaceOf(ns));

  // Coercion differs from construction here: new Namespace(null) has the URI "null", while
  // coercing null or undefined gives null.
  ASSERT_TRUE(traits->Coerce(Null(), &out));
  EXPECT_TRUE(out.IsNull());
  ASSERT_TRUE(traits->Coerce(Undefined(), &out));
  EXPECT_TRUE(out.IsNull());
}

TEST_F(QNameNamespaceTest, NamespaceValuesEnumerateUriThenPrefix) {
  const CountedValue ns = NewNamespace({Str("urn:e")});
  std::vector<std::string> names, values;
  // The position follows the same rule as a QName's dynamic index, with 0 as both start and end.
  // The name depends only on the position, so just the value lookup takes the namespace.
  for (UPInt i = NextNamespaceEnumPosition(0); i != 0; i = NextNamespaceEnumPosition(i)) {
    CountedValue name, value;
    GetNamespaceEnumName(vm.Get(), i, &name);
    GetNamespaceEnumValue(NamespaceOf(ns), i, &value);
    names.push_back(Show(name));
    values.push_back(Show(value));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"uri", "prefix"}));
  EXPECT_EQ(values, (std::vector<std::string>{"urn:e", "<undefined>"}));
}

TEST_F(QNameNamespaceTest, MakeNamespaceFromArgumentsCopiesANamespace) {
  const CountedValue ns = NewNamespace({Str("p"), Str("urn:f")});
  // The address of ns serves as an argument array of length one. With the same argument the class
  // answers ns itself, while this function makes a new object.
  NamespaceObject* copy = MakeNamespaceFromArguments(vm.Get(), 1, &ns);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, NamespaceOf(ns));
  EXPECT_TRUE(copy->Matches(NamespaceOf(ns)));
  // Matches says nothing about the prefix, so its copying is checked on its own.
  EXPECT_EQ(Show(copy->GetPrefix()), "p");
  // Not listed: the constructed one stays the newest.
  EXPECT_EQ(vm->GetNamespaceTable()->Find(NamespaceKind::Public, vm.Str("urn:f")), NamespaceOf(ns));
  // The returned reference belongs to the caller and has to be released here.
  copy->Release();
}

TEST_F(QNameNamespaceTest, ClassRecordsDeclareMembersAndTypeCodes) {
  EXPECT_EQ(vm->GetCoreClassTraits(kCore_Namespace)->GetTypeCode(), kTypeCode_Namespace);
  EXPECT_EQ(vm->GetCoreInstanceTraits(kCore_Namespace)->GetTypeCode(), kTypeCode_Namespace);
  EXPECT_EQ(vm->GetCoreClassTraits(kCore_QName)->GetTypeCode(), kTypeCode_QName);
  EXPECT_GE(vm->GetCoreInstanceTraits(kCore_QName)->GetInstanceSize(), UInt32(sizeof(QNameObject)));
  EXPECT_EQ(kQNameClassRecord.pType->Flags, 0x9u);
  EXPECT_EQ(kNamespaceClassRecord.pType->Flags, 0x9u);
  // Looking QName up by name finds the core class.
  EXPECT_EQ(vm.Class("QName"), QNameClassObject());
  const NativeClassRecord* records[] = {&kNamespaceClassRecord, &kQNameClassRecord};
  for (const NativeClassRecord* record : records) {
    // The loop below indexes four records, so a different count must end the test before it
    // starts.
    ASSERT_EQ(record->InstanceMethodCount, 4);
    for (UInt32 i = 0; i < 4; ++i) {
      const NativeMethodRecord& m = record->pInstanceMethods[i];
      const bool method = m.GetBinding() == kMember_Method;
      // This checks both directions: a method must be in the AS3 namespace, and a member that is
      // not a method must not be. The helpers rely on this split, with CallAS3 for methods and the
      // public name in Get for uri, localName and prefix.
      EXPECT_EQ(m.NamespaceUri == kAS3NamespaceUri, method) << m.Name;
    }
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
