// The XML class through the VM: the class record, the settings and their
// static accessors, construction and calls, the instance members by
// their AS3 names, the functions of XML.prototype, and the E4X support
// hooks of the core (equality, '+', element escaping, descendants,
// describeType).
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "as3/lib/toplevel/NamespaceClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Exercises the XML class through the VM, mostly by calling members by name on small trees built
// node by node and comparing the answers as text or by identity. The fixture's call helpers funnel
// into CallIn, which copies the arguments, makes the call and moves the pending error into mError,
// so mError speaks only for the latest helper call. Settings live in the VM, and the VM lives in
// the fixture, so tests start from defaults but cases within one test share state.
// DescribeTypeTest reuses these helpers to check the XML description of a value.
class XMLClassTest : public E4XTest {
 protected:
  // The body of a derived destructor runs before the base class is torn down, so vm is still alive
  // here and can drop its default XML namespace first.
  ~XMLClassTest() override { vm->SetDefaultXmlNamespace(nullptr); }

  // receiver.ns::name(args) (the AS3 namespace unless public); the error
  // it raised (cleared) goes to mError.
  CountedValue CallIn(NamespaceObject* ns, const Value& receiver, const char* name, std::initializer_list<Value> args) {
    // The copies in argv hold the arguments until the call has returned. With no arguments the
    // count is 0 and the pointer is passed as nullptr, because data() of an empty vector need not
    // be null.
    std::vector<CountedValue> argv(args.begin(), args.end());
    CountedValue result;
    vm->CallPropertyOfValue(Multiname(ns, vm.Str(name)), receiver, &result, UInt32(argv.size()),
                            argv.empty() ? nullptr : argv.data());
    // Taking the error clears it in the VM, so one failing call cannot disturb the next. The
    // result is handed back even after an error, and tests use that to check that it stayed
    // undefined.
    mError = vm.TakeError();
    return result;
  }
  // Uses the AS3 namespace, where the instance methods are declared. Static members go through
  // CallStatic and the public namespace instead.
  CountedValue Call(const Value& receiver, const char* name, std::initializer_list<Value> args = {}) {
    return CallIn(vm->GetAS3Namespace(), receiver, name, args);
  }
  // Wraps the node in a value for the call. The caller's handle still has to hold the node if the
  // test uses it afterwards.
  CountedValue Call(XMLNode* node, const char* name, std::initializer_list<Value> args = {}) {
    return Call(ObjectValue(node), name, args);
  }
  CountedValue CallStatic(const char* name, std::initializer_list<Value> args = {}) {
    return CallIn(vm->GetPublicNamespace(), ClassValue(), name, args);
  }
  // A function of XML.prototype called with this.
  CountedValue CallPrototype(const char* name, const Value& thisValue, std::initializer_list<Value> args = {}) {
    std::vector<CountedValue> argv(args.begin(), args.end());
    CountedValue result;
    // Looks the function up on XML.prototype itself, so the call reaches the prototype's version
    // even where the node has an AS3 member of the same name. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value. The test below it then skips the
    // call if the function is absent.
    Value* fn = XmlClass()->GetPrototype()->FindDynamicValue(vm.Str(name));
    EXPECT_TRUE(fn && fn->IsKind(ValueKind::Thunk)) << name;
    if (fn && fn->IsKind(ValueKind::Thunk))
      vm->CallNativeMethod(fn->GetThunk(), thisValue, &result, UInt32(argv.size()),
                           argv.empty() ? nullptr : argv.data(), false);
    mError = vm.TakeError();
    return result;
  }

  ClassObject* XmlClass() const { return vm.Class("XML"); }
  CountedValue ClassValue() const {
    CountedValue v;
    v.AssignClass(XmlClass());
    return v;
  }
  // Runs the equivalent of new XML(args). XML(args) without new goes through XmlClass()->Call and
  // can give a different object, see NodesAndListsConvertByIdentityOrCopy.
  CountedValue Construct(std::initializer_list<Value> args) {
    std::vector<CountedValue> argv(args.begin(), args.end());
    CountedValue out;
    XmlClass()->Construct(&out, UInt32(argv.size()), argv.empty() ? nullptr : argv.data(), false);
    mError = vm.TakeError();
    return out;
  }

  static CountedValue Null() {
    CountedValue v;
    v.SetNull();
    return v;
  }
  static CountedValue NsValue(NamespaceObject* ns) {
    CountedValue v;
    AssignNamespaceValue(&v, ns);
    return v;
  }
  CountedValue S(const char* text) const { return vm.StringValue(text); }
  // Leaves mError alone and does not take an error, so it can be used inside an argument list
  // without hiding the outcome of an earlier call.
  CountedValue QName(const char* uri, const char* local) {
    CountedValue args[2] = {S(uri), S(local)};
    CountedValue out;
    vm.Class("QName")->Construct(&out, 2, args, false);
    return out;
  }
  // A plain object with the properties.
  CountedValue Object(std::initializer_list<std::pair<const char*, Value>> properties) {
    CountedValue v;
    v.AdoptObject(vm->MakeObject());
    for (const auto& p : properties) GetScriptObject(v)->AddDynamicPropertyByString(vm.Str(p.first), p.second, 0);
    return v;
  }
  // AddAttribute appends, so the new attribute is read back as the last one. The handle is made
  // without Adopt because the element already owns the attribute and the test needs a reference of
  // its own.
  GcRef<XMLNode> Attribute(XMLElementNode* element, const char* name, const char* value) {
    element->AddAttribute(nullptr, vm.Str(name), vm.Str(value));
    return GcRef<XMLNode>(element->GetAttribute(element->GetAttributeCount() - 1));
  }
  // Joins local names with commas. A text or comment node gives its content as its local name, so
  // a list of element b and text t reads "b,t". An empty list gives "", which differs from "<no
  // list>" for a value of another type.
  std::string ListNames(const Value& v) {
    XMLListObject* list = AsXMLList(v);
    if (!list) return "<no list>";
    std::string out;
    for (UInt32 i = 0; i < list->GetCount(); ++i) out += (i ? "," : "") + Str(list->GetItem(i)->GetLocalName());
    return out;
  }
  // "prefix=uri" of each namespace of an Array.
  std::string Namespaces(const Value& v) {
    ArrayObject* array = AsArrayObject(v);
    if (!array) return "<no array>";
    std::string out;
    for (UInt32 i = 0; i < array->GetLength(); ++i) {
      const Value& e = array->GetElement(i);
      if (!e.IsKind(ValueKind::Namespace) || !e.GetObject()) return "<not a namespace>";
      const NamespaceObject* ns = static_cast<NamespaceObject*>(e.GetObject());
      // An undefined prefix is printed as "?" to tell it from an empty one, so a namespace with no
      // prefix and an empty URI reads "?=". An entry of another kind makes the whole answer "<not
      // a namespace>".
      const std::string prefix = ns->GetPrefix().IsUndefined() ? "?" : LibraryVm::Text(ns->GetPrefix());
      out += (i ? " " : "") + prefix + "=" + Str(ns->GetUri());
    }
    return out;
  }
  // The public namespace has an empty URI and gives "", so a value that holds no namespace needs
  // its own text to be told apart.
  static std::string Uri(const Value& v) {
    const NamespaceObject* ns = v.IsKind(ValueKind::Namespace) ? static_cast<NamespaceObject*>(v.GetObject()) : nullptr;
    return ns ? Str(ns->GetUri()) : "<no namespace>";
  }
  static Error TypeErrorOf(SInt32 id) { return Error("TypeError", id); }
  // Compares addresses, so a copy with the same content does not pass.
  bool SameObject(const Value& v, GcObject* object) { return GetScriptObject(v) == object; }

  Error mError;
};

// The record

TEST_F(XMLClassTest, RecordDeclaresTheMembersInTheirNamespaces) {
  const NativeClassRecord& record = kXMLClassRecord;
  ASSERT_EQ(record.StaticMethodCount, 6);
  ASSERT_EQ(record.StaticFieldCount, 5);
  // The tables are checked by exact size. A member added to the record has to be counted here, and
  // two other tests address entries of pInstanceMethods by index (0 and 27), so an insertion also
  // shifts those.
  ASSERT_EQ(record.InstanceMethodCount, 41);
  UInt32 as3Instance = 0;
  for (UInt32 i = 0; i < record.InstanceMethodCount; ++i) {
    const NativeMethodRecord& m = record.pInstanceMethods[i];
    const bool as3 = m.NamespaceUri == kAS3NamespaceUri;
    // Being in the AS3 namespace and being a plain method must go together. That leaves 41 - 39 =
    // 2 entries with another binding, one of which is the getter at index 0.
    EXPECT_EQ(as3, m.GetBinding() == kMember_Method) << m.Name;
    as3Instance += as3 ? 1 : 0;
  }
  EXPECT_EQ(as3Instance, 39u);
  // Each static method twice, public and AS3.
  for (UInt32 i = 0; i < 6; i += 2) {
    EXPECT_STREQ(record.pStaticMethods[i].Name, record.pStaticMethods[i + 1].Name);
    EXPECT_EQ(record.pStaticMethods[i].NamespaceUri, nullptr);
    EXPECT_EQ(record.pStaticMethods[i + 1].NamespaceUri, kAS3NamespaceUri);
  }
}

// Settings

TEST_F(XMLClassTest, SettingsStartAtTheDefaultsAndFollowTheStaticProperties) {
  CountedValue s = CallStatic("settings");
  ASSERT_EQ(mError, kNoError);
  ScriptObject* object = GetScriptObject(s);
  ASSERT_NE(object, nullptr);
  const char* const flags[] = {"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace", "prettyPrinting"};
  for (const char* flag : flags) {
    // The settings object carries its values as dynamic properties, with Boolean flags and an Int
    // indent. The kinds matter, because setSettings ignores a property of the wrong kind.
    const Value* v = object->FindDynamicValue(vm.Str(flag));
    ASSERT_TRUE(v && v->IsKind(ValueKind::Boolean)) << flag;
    EXPECT_TRUE(v->GetBool()) << flag;
  }
  const Value* indent = object->FindDynamicValue(vm.Str("prettyIndent"));
  ASSERT_TRUE(indent && indent->IsKind(ValueKind::Int));
  EXPECT_EQ(indent->GetInt(), 2);

  // Writing a static property converts to its type and lands in the
  // class's settings; reading gives it back.
  const CountedValue cls = ClassValue();
  // The static property is an int, so 4.9 is cut to 4. The int 0 written to a Boolean property
  // becomes false in the same way. This is looser than setSettings, which does not convert.
  EXPECT_TRUE(vm->SetPropertyOfValue(cls, vm.Public("prettyIndent"), Number(4.9)));
  EXPECT_TRUE(vm->SetPropertyOfValue(cls, vm.Public("ignoreWhitespace"), Int(0)));
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Settings().PrettyIndent, 4);
  EXPECT_FALSE(Settings().IgnoreWhitespace);
  // The two flags that were not written must keep their default, which shows that a write touches
  // one field only.
  EXPECT_TRUE(Settings().IgnoreComments);
  EXPECT_TRUE(Settings().PrettyPrinting);
  CountedValue read;
  EXPECT_TRUE(vm->GetPropertyOfValue(cls, vm.Public("ignoreWhitespace"), &read));
  EXPECT_TRUE(read.IsKind(ValueKind::Boolean) && !read.GetBool());
  CountedValue after = CallStatic("settings");
  const Value* ws = GetScriptObject(after)->FindDynamicValue(vm.Str("ignoreWhitespace"));
  EXPECT_TRUE(ws && !ws->GetBool());
}

TEST_F(XMLClassTest, SetSettingsTakesOnlyOwnValuesOfTheRightType) {
  // Each field differs from its default: the flags are false instead of true and the indent is 7
  // instead of 2. A reset to defaults, an untouched field and a written field can therefore be
  // told apart in the cases below.
  const XMLSettings odd = {false, false, false, false, 7};
  CountedValue four = Int(4);
  // An indent of 4 is accepted as int or uint. The Number 4 is refused although it has the same
  // value, so the kind of the value decides and not whether it is whole.
  CountedValue fourUnsigned;
  fourUnsigned.SetUInt(4);
  struct Case {
    const char* what;
    std::vector<CountedValue> args;
    // Calling with nothing, null or undefined restores the defaults. Another value that is not an
    // object changes nothing. An object is applied property by property, so {prettyIndent: 4}
    // turns indent 7 into 4 and leaves the four flags false.
    XMLSettings expected;
  } cases[] = {
      {"no argument", {}, XMLSettings()},
      {"null", {Null()}, XMLSettings()},
      {"undefined", {CountedValue()}, XMLSettings()},
      {"a string", {S("x")}, odd},
      {"a number", {Int(3)}, odd},
      {"prettyIndent only", {Object({{"prettyIndent", four}})}, {false, false, false, false, 4}},
      {"prettyIndent as uint", {Object({{"prettyIndent", fourUnsigned}})}, {false, false, false, false, 4}},
      {"prettyIndent 4.5", {Object({{"prettyIndent", Number(4.5)}})}, odd},
      {"prettyIndent as the Number 4", {Object({{"prettyIndent", Number(4)}})}, odd},
      {"a flag as a string", {Object({{"ignoreComments", S("true")}})}, odd},
      {"two flags", {Object({{"ignoreComments", Bool(true)}, {"prettyPrinting", Bool(true)}})},
       {true, false, false, true, 7}},
  };
  for (const Case& c : cases) {
    // The settings outlive a call, so each case has to start from odd again. Otherwise the reset
    // done by the first cases would leak into the later ones.
    Settings() = odd;
    // The case is const, but the call takes a pointer to values that it may write, so it gets a
    // copy. The CallStatic helper cannot be used here because it takes an initializer list and not
    // a vector.
    std::vector<CountedValue> args = c.args;
    CountedValue result;
    vm->CallPropertyOfValue(Multiname(vm->GetPublicNamespace(), vm.Str("setSettings")), ClassValue(), &result,
                            UInt32(args.size()), args.empty() ? nullptr : args.data());
    EXPECT_EQ(vm.TakeError(), kNoError) << c.what;
    const XMLSettings& s = Settings();
    EXPECT_EQ(s.IgnoreComments, c.expected.IgnoreComments) << c.what;
    EXPECT_EQ(s.IgnoreProcessingInstructions, c.expected.IgnoreProcessingInstructions) << c.what;
    EXPECT_EQ(s.IgnoreWhitespace, c.expected.IgnoreWhitespace) << c.what;
    EXPECT_EQ(s.PrettyPrinting, c.expected.PrettyPrinting) << c.what;
    EXPECT_EQ(s.PrettyIndent, c.expected.PrettyIndent) << c.what;
  }
}

TEST_F(XMLClassTest, SettingsObjectsRoundTripAndDefaultsIgnoreTheCurrentState) {
  Settings() = {false, true, false, true, 5};
  CountedValue saved = CallStatic("settings");
  // Putting the defaults back in between means that the values checked below can only have come
  // from the saved object, which must be a snapshot and not a view of the live settings.
  Settings() = XMLSettings();
  CallIn(vm->GetAS3Namespace(), ClassValue(), "setSettings", {saved});
  EXPECT_EQ(mError, kNoError);
  EXPECT_FALSE(Settings().IgnoreComments);
  EXPECT_FALSE(Settings().IgnoreWhitespace);
  EXPECT_EQ(Settings().PrettyIndent, 5);

  CountedValue defaults = CallIn(vm->GetAS3Namespace(), ClassValue(), "defaultSettings", {});
  const Value* comments = GetScriptObject(defaults)->FindDynamicValue(vm.Str("ignoreComments"));
  const Value* indent = GetScriptObject(defaults)->FindDynamicValue(vm.Str("prettyIndent"));
  EXPECT_TRUE(comments && comments->GetBool());
  EXPECT_TRUE(indent && indent->GetInt() == 2);
  // The settings restored from the saved object are still in force, while the object from
  // defaultSettings() showed true for the same flag.
  EXPECT_FALSE(Settings().IgnoreComments) << "defaultSettings() changes nothing";
}

// Construction and calls

TEST_F(XMLClassTest, ConstructionConvertsByTheArgument) {
  struct Case {
    const char* what;
    std::vector<CountedValue> args;
    // The opposite of the IgnoreWhitespace setting. With it, " abc " keeps both spaces; without
    // it, the text is trimmed to "abc". Markup is recognised after leading white space, so "
    // <a/>" becomes an element and not a text.
    bool keepWhitespace;
    XMLNodeKind kind;
    // For a text node this is the text itself, since that is what its local name gives. No
    // argument, null and an object without properties all end up as an empty text node.
    const char* name;
  } cases[] = {
      {"no argument", {}, false, kXMLKind_Text, ""},
      {"null", {Null()}, false, kXMLKind_Text, ""},
      {"markup after white space", {S("  <a/>")}, false, kXMLKind_Element, "a"},
      {"plain text", {S("abc")}, false, kXMLKind_Text, "abc"},
      {"spaced text, trimmed", {S(" abc ")}, false, kXMLKind_Text, "abc"},
      {"spaced text, kept", {S(" abc ")}, true, kXMLKind_Text, " abc "},
      {"a number", {Number(2.5)}, false, kXMLKind_Text, "2.5"},
      {"a plain object", {Object({})}, false, kXMLKind_Text, ""},
  };
  for (const Case& c : cases) {
    Settings().IgnoreWhitespace = !c.keepWhitespace;
    std::vector<CountedValue> args = c.args;
    CountedValue out;
    XmlClass()->Construct(&out, UInt32(args.size()), args.empty() ? nullptr : args.data(), false);
    EXPECT_EQ(vm.TakeError(), kNoError) << c.what;
    XMLNode* node = AsXMLNode(out);
    ASSERT_NE(node, nullptr) << c.what;
    EXPECT_EQ(node->GetNodeKind(), c.kind) << c.what;
    EXPECT_EQ(Str(node->GetLocalName()), c.name) << c.what;
  }
}

TEST_F(XMLClassTest, NodesAndListsConvertByIdentityOrCopy) {
  GcRef<XMLElementNode> a = Element("a");
  // The returned handle is dropped at once. The child lives on because its parent holds it after
  // AppendChildNode.
  Element("b", a.Get());
  const CountedValue node = ObjectValue(a.Get());

  CountedValue copy = Construct({node});
  ASSERT_NE(AsXMLNode(copy), nullptr);
  // new XML(node) makes a new node. The matching markup shows that the copy is deep, as it
  // includes the child b.
  EXPECT_NE(AsXMLNode(copy), a.Get());
  EXPECT_EQ(XmlText(AsXMLNode(copy)), XmlText(a.Get()));

  CountedValue called;
  Value args[1] = {node};
  // Called directly on the class, without a helper, so mError is not updated by this line.
  XmlClass()->Call(Value::GetUndefinedConst(), &called, 1, args);
  EXPECT_TRUE(SameObject(called, a.Get())) << "XML(node) answers the node itself";

  GcRef<XMLListObject> one = List();
  one->Append(a.Get());
  // A list of one item stands for that item, and here even construction gives the node itself and
  // no copy. An empty list has no node to give and raises 1004, as does a class passed as the
  // argument.
  EXPECT_TRUE(SameObject(Construct({ObjectValue(one.Get())}), a.Get()));
  GcRef<XMLListObject> empty = List();
  Construct({ObjectValue(empty.Get())});
  EXPECT_EQ(mError, TypeErrorOf(1004));
  Construct({ClassValue()});
  EXPECT_EQ(mError, TypeErrorOf(1004));
}

// Inserting members

TEST_F(XMLClassTest, InsertingMembersAnswerTheNodeNullOrUndefined) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLElementNode> c = Element("c");
  GcRef<XMLElementNode> d = Element("d");
  // These members answer in three ways, and the test covers each: the receiver after an insertion,
  // undefined when the reference node is not a child, and null when the receiver cannot have
  // children.
  EXPECT_TRUE(SameObject(Call(a.Get(), "appendChild", {ObjectValue(b.Get())}), a.Get()));
  EXPECT_TRUE(SameObject(Call(a.Get(), "prependChild", {ObjectValue(c.Get())}), a.Get()));
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(ListNames(Call(a.Get(), "children")), "c,b");

  // The reference must be a child.
  GcRef<XMLElementNode> stranger = Element("x");
  // Nothing is inserted here, so d is still free for the next call. That call puts it after c and
  // turns c,b into c,d,b.
  EXPECT_TRUE(Call(a.Get(), "insertChildAfter", {ObjectValue(stranger.Get()), ObjectValue(d.Get())}).IsUndefined());
  EXPECT_TRUE(SameObject(Call(a.Get(), "insertChildAfter", {ObjectValue(c.Get()), ObjectValue(d.Get())}), a.Get()));
  // A null reference means no particular place, and the new child goes to the end: c,d,b becomes
  // c,d,b,t. The string is turned into a text node.
  EXPECT_TRUE(SameObject(Call(a.Get(), "insertChildBefore", {Null(), S("t")}), a.Get()));
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(ListNames(Call(a.Get(), "children")), "c,d,b,t");

  GcRef<XMLNode> text = Text("t");
  CountedValue onText = Call(text.Get(), "prependChild", {ObjectValue(b.Get())});
  EXPECT_TRUE(onText.IsNull()) << "a text node takes no children";
}

TEST_F(XMLClassTest, InsertingAnAncestorIsRefused) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b", a.Get());
  // b is a child of a, so putting a under b would close a loop that walks over the tree could not
  // leave. The call raises 1118 before it gives a result.
  CountedValue result = Call(b.Get(), "appendChild", {ObjectValue(a.Get())});
  EXPECT_EQ(mError, TypeErrorOf(1118));
  EXPECT_TRUE(result.IsUndefined()) << "no result after an error";
  // A node counts as its own ancestor for this check, so it cannot become its own child either.
  Call(b.Get(), "setChildren", {ObjectValue(b.Get())});
  EXPECT_EQ(mError, TypeErrorOf(1118));
}

TEST_F(XMLClassTest, ReplaceParsesMarkupIntoTheChildsPlace) {
  CountedValue x = Xml("<a><b/><z/></a>");
  ASSERT_NE(AsXMLNode(x), nullptr);
  // The child named b is found by name and the parsed element takes its position, so b,z becomes
  // c,z. Appending c would give z,c. The call answers the receiver.
  EXPECT_TRUE(SameObject(Call(x, "replace", {S("b"), S("<c/>")}), GetScriptObject(x)));
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(ListNames(Call(x, "children")), "c,z");
  // Plain text becomes a text node.
  Call(x, "replace", {S("z"), S("words")});
  EXPECT_EQ(ListNames(Call(x, "children")), "c,words");
}

// Queries

TEST_F(XMLClassTest, ChildAndAttributeListTheMatchesAndRefuseAbsentNames) {
  GcRef<XMLElementNode> a = Element("a");
  Attribute(a.Get(), "id", "7");
  Element("b", a.Get());
  Text("t", a.Get());
  Element("b", a.Get());
  CountedValue children = Call(a.Get(), "child", {S("b")});
  EXPECT_EQ(ListNames(children), "b,b");
  XMLListObject* list = AsXMLList(children);
  ASSERT_NE(list, nullptr);
  // The target object is the node on which the list was read. It is kept with the list next to the
  // items themselves.
  EXPECT_EQ(list->GetTargetObject(), a.Get()) << "the list remembers where it was read";
  // A number selects by position among all children. The children are b, t, b, so index 1 is the
  // text node, and the attribute id does not count.
  EXPECT_EQ(ListNames(Call(a.Get(), "child", {Int(1)})), "t");
  CountedValue id = Call(a.Get(), "attribute", {S("id")});
  ASSERT_NE(AsXMLList(id), nullptr);
  ASSERT_EQ(AsXMLList(id)->GetCount(), 1u);
  EXPECT_EQ(StringValue(AsXMLList(id)->GetItem(0)), "7");
  // Undefined and null are both refused as names. The error here is a TypeError 1508, while
  // XML.prototype.hasOwnProperty raises an ArgumentError with the same number.
  for (const CountedValue& absent : {CountedValue(), Null()}) {
    Call(a.Get(), "child", {absent});
    EXPECT_EQ(mError, TypeErrorOf(1508));
    Call(a.Get(), "attribute", {absent});
    EXPECT_EQ(mError, TypeErrorOf(1508));
  }
}

TEST_F(XMLClassTest, ChildListsByKind) {
  GcRef<XMLElementNode> a = Element("a");
  Attribute(a.Get(), "x", "1");
  Attribute(a.Get(), "y", "2");
  Element("e", a.Get());
  Text("t", a.Get());
  Comment("c", a.Get());
  for (const char* target : {"p1", "p2"}) {
    GcRef<XMLNode> pi = GcRef<XMLNode>::Adopt(
        XMLProcessingInstructionNode::Create(vm.Get(), vm.Str(target), vm->GetEmptyString(), a.Get()));
    // Creating the node with a parent is followed by an explicit append, as in the helpers for
    // elements and texts. The append puts it into the child list that the queries below read.
    a->AppendChildNode(pi.Get());
  }
  // Attributes are kept apart from the children, so x and y show up here and not in the children
  // list.
  EXPECT_EQ(ListNames(Call(a.Get(), "attributes")), "x,y");
  EXPECT_EQ(ListNames(Call(a.Get(), "children")), "e,t,c,p1,p2");
  EXPECT_EQ(ListNames(Call(a.Get(), "text")), "t");
  EXPECT_EQ(ListNames(Call(a.Get(), "processingInstructions")), "p1,p2");
  // With no argument and with "*" the result is the same. Any other name selects by the target of
  // the instruction.
  EXPECT_EQ(ListNames(Call(a.Get(), "processingInstructions", {S("*")})), "p1,p2");
  EXPECT_EQ(ListNames(Call(a.Get(), "processingInstructions", {S("p2")})), "p2");
  // The any-name does not look at the kind.
  EXPECT_EQ(ListNames(Call(a.Get(), "elements")), "e,t,c,p1,p2");
  EXPECT_EQ(ListNames(Call(a.Get(), "elements", {S("e")})), "e");
  CountedValue comments = Call(a.Get(), "comments");
  EXPECT_EQ(ListNames(comments), "c");
  ASSERT_NE(AsXMLList(comments), nullptr);
  EXPECT_EQ(AsXMLList(comments)->GetTargetObject(), a.Get());
  // A list read by kind has a target object but no property name, because no name was used to
  // select it.
  EXPECT_TRUE(AsXMLList(comments)->GetTargetProperty().IsNull());
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, DescendantsWalkInDocumentOrder) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("c", a.Get());
  Attribute(b.Get(), "n", "1");
  Element("c", b.Get());
  Element("c", a.Get());
  // The three elements named c sit at two depths, one of them inside another match. A count of
  // three shows that the search goes on below a node that already matched.
  EXPECT_EQ(ListNames(Call(a.Get(), "descendants", {S("c")})), "c,c,c");
  EXPECT_EQ(ListNames(Call(a.Get(), "descendants", {S("@n")})), "n");
  // Without an argument all nodes below a are listed. The attribute n is left out and needs the
  // "@" form, and a itself is not its own descendant.
  EXPECT_EQ(ListNames(Call(a.Get(), "descendants")), "c,c,c");
}

TEST_F(XMLClassTest, KindsNamesAndContent) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLNode> attr = Attribute(a.Get(), "id", "v");
  GcRef<XMLElementNode> b = Element("b", a.Get());
  GcRef<XMLNode> text = Text("words", a.Get());
  GcRef<XMLNode> comment = Comment("note", a.Get());
  struct Case {
    XMLNode* node;
    const char* kind;
    const char* localName;
    // Element a has an element child and is complex, while b has no children and counts as simple.
    // A comment is not simple, so hasComplexContent is true for it, because the two answers are
    // exact opposites in each case here.
    bool simple;
  } cases[] = {
      {a.Get(), "element", "a", false},     {b.Get(), "element", "b", true},
      {attr.Get(), "attribute", "id", true}, {text.Get(), "text", "words", true},
      {comment.Get(), "comment", "note", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryVm::Text(Call(c.node, "nodeKind")), c.kind);
    EXPECT_EQ(LibraryVm::Text(Call(c.node, "localName")), c.localName) << c.kind;
    EXPECT_EQ(Call(c.node, "hasSimpleContent").GetBool(), c.simple) << c.localName;
    EXPECT_EQ(Call(c.node, "hasComplexContent").GetBool(), !c.simple) << c.localName;
    EXPECT_EQ(Call(c.node, "length").GetInt(), 1);
  }
  EXPECT_EQ(Call(text.Get(), "childIndex").GetInt(), -1) << "only elements have a position";
  // b is the first child of a. The attribute that was added before it does not take a position.
  EXPECT_EQ(Call(b.Get(), "childIndex").GetInt(), 0);
  EXPECT_EQ(Call(a.Get(), "childIndex").GetInt(), -1);
  EXPECT_TRUE(SameObject(Call(text.Get(), "parent"), a.Get()));
  // A missing parent is undefined, while the missing name of a text node below is null.
  EXPECT_TRUE(Call(a.Get(), "parent").IsUndefined());
  EXPECT_TRUE(Call(text.Get(), "name").IsNull());
  CountedValue qname = Call(b.Get(), "name");
  // Has to be an ASSERT, since the static_cast that follows relies on the value being a QName.
  ASSERT_TRUE(IsQNameValue(qname));
  EXPECT_EQ(Str(static_cast<QNameObject*>(GetScriptObject(qname))->LocalName), "b");
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, CopyAndContainsCompareNodes) {
  GcRef<XMLElementNode> a = Element("a");
  Text("t", a.Get());
  CountedValue copy = Call(a.Get(), "copy");
  ASSERT_NE(AsXMLNode(copy), nullptr);
  EXPECT_NE(AsXMLNode(copy), a.Get());
  EXPECT_EQ(AsXMLNode(copy)->GetParent(), nullptr);
  // The copy is another object, so contains compares content and not identity.
  EXPECT_TRUE(Call(a.Get(), "contains", {copy}).GetBool());

  GcRef<XMLNode> t1 = Text("same"), t2 = Text("same"), t3 = Text("other");
  EXPECT_TRUE(Call(t1.Get(), "contains", {ObjectValue(t2.Get())}).GetBool());
  EXPECT_FALSE(Call(t1.Get(), "contains", {ObjectValue(t3.Get())}).GetBool());
  GcRef<XMLListObject> list = List();
  // The list holds t2, which t1 does contain when it is passed as a node. Wrapping it in a list is
  // enough to make the answer false, and so is passing its text as a string.
  list->Append(t2.Get());
  EXPECT_FALSE(Call(t1.Get(), "contains", {ObjectValue(list.Get())}).GetBool()) << "a list is never contained";
  EXPECT_FALSE(Call(t1.Get(), "contains", {S("same")}).GetBool());
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, HasOwnPropertyAndPropertyIsEnumerable) {
  GcRef<XMLElementNode> a = Element("a");
  Attribute(a.Get(), "id", "1");
  Element("b", a.Get());
  struct NameCase {
    CountedValue name;
    bool has;
  } names[] = {{S("b"), true}, {S("@id"), true}, {S("c"), false}, {S(""), false}, {Null(), false}};
  for (const NameCase& c : names)
    EXPECT_EQ(Call(a.Get(), "hasOwnProperty", {c.name}).GetBool(), c.has) << vm.ToText(c.name);

  struct IndexCase {
    std::vector<CountedValue> args;
    bool enumerable;
  } indices[] = {{{Int(0)}, true}, {{S("0")}, true}, {{Int(1)}, false},
                 {{}, false},      {{Null()}, false}, {{CountedValue()}, false}};
  for (const IndexCase& c : indices) {
    std::vector<CountedValue> args = c.args;
    CountedValue result;
    vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str("propertyIsEnumerable")), ObjectValue(a.Get()),
                            &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_EQ(result.GetBool(), c.enumerable) << (args.empty() ? "()" : vm.ToText(args[0]));
  }
}

TEST_F(XMLClassTest, PrototypeReadsGiveAFreshEmptyListEachTime) {
  GcRef<XMLElementNode> a = Element("a");
  CountedValue first, second;
  // Byte code reads of a node are E4X reads; the getter is the record's.
  const NativeMethodRecord& getter = kXMLClassRecord.pInstanceMethods[0];
  // Guards the fixed index 0 used above. If the table is reordered, the test stops here and does
  // not run another member's thunk.
  ASSERT_EQ(getter.GetBinding(), kMember_Getter);
  CountedValue self = ObjectValue(a.Get());
  getter.Thunk(&getter, vm.Get(), &self, &first, 0, nullptr);
  getter.Thunk(&getter, vm.Get(), &self, &second, 0, nullptr);
  ASSERT_NE(AsXMLList(first), nullptr);
  ASSERT_NE(AsXMLList(second), nullptr);
  // Both results are still held at this point, so different addresses mean two separate lists and
  // not memory that was used again.
  EXPECT_NE(AsXMLList(first), AsXMLList(second));
  EXPECT_EQ(AsXMLList(first)->GetCount(), 0u);
}

// Namespaces

TEST_F(XMLClassTest, NamespaceLooksUpPrefixesInScope) {
  GcRef<NamespaceObject> p = Ns("urn:p", "p");
  GcRef<XMLElementNode> a = Element("a");
  a->AddDeclaration(p.Get());
  GcRef<NamespaceObject> own = Ns("urn:own");
  GcRef<XMLElementNode> b = Element("b", a.Get(), own.Get());
  // The prefix p is declared on a and not on b, so the lookup has to climb to the parent. The
  // prefix xml is found without any declaration, and an unknown prefix gives undefined.
  EXPECT_EQ(Uri(Call(b.Get(), "namespace", {S("p")})), "urn:p");
  EXPECT_TRUE(Call(b.Get(), "namespace", {S("q")}).IsUndefined());
  EXPECT_EQ(Uri(Call(b.Get(), "namespace", {S("xml")})), Str(vm->GetXmlNamespace()->GetUri()));
  EXPECT_EQ(Uri(Call(b.Get(), "namespace")), "urn:own");
  GcRef<XMLNode> text = Text("t", b.Get());
  EXPECT_EQ(Uri(Call(text.Get(), "namespace")), "") << "kinds without a namespace answer the public one";
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, InScopeNamespacesLetNearerPrefixesHideFartherOnes) {
  GcRef<XMLElementNode> lone = Element("lone");
  EXPECT_EQ(Namespaces(Call(lone.Get(), "inScopeNamespaces")), "?=");

  GcRef<XMLElementNode> a = Element("a");
  GcRef<NamespaceObject> p1 = Ns("urn:1", "p"), q = Ns("urn:q", "q"), p2 = Ns("urn:2", "p");
  a->AddDeclaration(p1.Get());
  a->AddDeclaration(q.Get());
  GcRef<XMLElementNode> b = Element("b", a.Get());
  b->AddDeclaration(p2.Get());
  GcRef<XMLNode> text = Text("t", b.Get());
  // The list starts at the node and moves outwards. b gives p=urn:2, then a offers p=urn:1, whose
  // prefix is already taken, and q=urn:q, which is added. The result keeps that order.
  EXPECT_EQ(Namespaces(Call(b.Get(), "inScopeNamespaces")), "p=urn:2 q=urn:q");
  // A text node has no declarations of its own and answers with those in scope at its parent.
  EXPECT_EQ(Namespaces(Call(text.Get(), "inScopeNamespaces")), "p=urn:2 q=urn:q");
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, NamespaceDeclarationsLeaveOutWhatIsAlreadyInScope) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> parent;  // (prefix, uri)
    std::vector<std::pair<const char*, const char*>> child;
    // What counts as known depends on the place. A parent's p=urn:1 hides only the same prefix
    // with the same URI, so q=urn:1 on the child is listed. Within the child itself a second
    // prefix for one URI is dropped, so p and q for urn:1 give just p=urn:1. A declaration without
    // a prefix is left out.
    const char* expected;
  } cases[] = {
      {"same prefix and URI as the parent", {{"p", "urn:1"}}, {{"p", "urn:1"}}, ""},
      {"prefix redeclared with another URI", {{"p", "urn:1"}}, {{"p", "urn:2"}}, "p=urn:2"},
      {"two prefixes for one URI", {}, {{"p", "urn:1"}, {"q", "urn:1"}}, "p=urn:1"},
      {"the parent's URI under another prefix", {{"p", "urn:1"}}, {{"q", "urn:1"}}, "q=urn:1"},
      {"no prefix", {}, {{nullptr, "urn:1"}}, ""},
  };
  for (const Case& c : cases) {
    GcRef<XMLElementNode> a = Element("a");
    // The temporary handle is gone at the end of the statement, so the declaration lives on only
    // because the element holds it.
    for (const auto& d : c.parent) a->AddDeclaration(Ns(d.second, d.first).Get());
    GcRef<XMLElementNode> b = Element("b", a.Get());
    for (const auto& d : c.child) b->AddDeclaration(Ns(d.second, d.first).Get());
    EXPECT_EQ(Namespaces(Call(b.Get(), "namespaceDeclarations")), c.expected) << c.what;
  }
  GcRef<XMLNode> text = Text("t");
  EXPECT_EQ(Namespaces(Call(text.Get(), "namespaceDeclarations")), "");
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, AddNamespaceDeclaresUnlessAbsent) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<NamespaceObject> p = Ns("urn:p", "p");
  EXPECT_TRUE(SameObject(Call(a.Get(), "addNamespace", {NsValue(p.Get())}), a.Get()));
  // Null adds nothing and is no error. The call still answers the receiver, and the count below
  // stays at one.
  EXPECT_TRUE(SameObject(Call(a.Get(), "addNamespace", {Null()}), a.Get()));
  EXPECT_EQ(mError, kNoError);
  ASSERT_EQ(a->GetNamespaceDeclarations()->GetCount(), 1u);
  EXPECT_EQ(Str(a->GetNamespaceDeclarations()->Get(0)->GetUri()), "urn:p");
  EXPECT_NE(a->GetNamespaceDeclarations()->Get(0), p.Get()) << "the element keeps its own copy";
}

TEST_F(XMLClassTest, SetNamespaceReachesTheAttributes) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLNode> id = Attribute(a.Get(), "id", "1");
  GcRef<NamespaceObject> p = Ns("urn:p", "p");
  Call(a.Get(), "setNamespace", {NsValue(p.Get())});
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(Str(a->GetNamespace()->GetUri()), "urn:p");
  // The attribute had no namespace of its own and follows its element. The opposite does not hold:
  // a namespace set on an attribute, as done further down, leaves the element as it was.
  EXPECT_EQ(Str(id->GetNamespace()->GetUri()), "urn:p");

  // An attribute alone has no element to declare the namespace on.
  GcRef<XMLAttributeNode> lone =
      GcRef<XMLAttributeNode>::Adopt(XMLAttributeNode::Create(vm.Get(), nullptr, vm.Str("x"), vm.Str("v"), nullptr));
  Call(lone.Get(), "setNamespace", {NsValue(p.Get())});
  // Without an owning element the call has no effect on the attribute.
  EXPECT_EQ(Str(lone->GetNamespace()->GetUri()), "");
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLNode> attr = Attribute(b.Get(), "y", "2");
  Call(attr.Get(), "setNamespace", {NsValue(p.Get())});
  EXPECT_EQ(Str(attr->GetNamespace()->GetUri()), "urn:p");
  EXPECT_EQ(Str(b->GetNamespace()->GetUri()), "") << "only the attribute moves";
  EXPECT_EQ(mError, kNoError);
}

// Names

TEST_F(XMLClassTest, SetLocalNameTakesOnlyXmlNames) {
  struct Case {
    const char* name;
    // The first character has stricter rules than the rest. Digits, "-" and "." are accepted in
    // "b-1.c" but refused in front, and one byte pair is accepted after a letter and refused
    // before it. That literal is split before its a because a hex escape would otherwise take the
    // letter as another digit.
    bool valid;
  } cases[] = {
      {"b", true},           {"_b", true},         {":b", true},         {"b:c", true},
      {"b-1.c", true},       {"\xC3\xA9t\xC3\xA9", true}, {"a\xCC\x80", true},  {"\xF0\x90\x80\x80", true},
      {"", false},           {"1b", false},        {"-b", false},        {".b", false},
      {"b c", false},        {"\xCC\x80" "a", false}, {"b<", false},     {"\xC2\xB7", false},
  };
  for (const Case& c : cases) {
    // A fresh element for each case, so that "old" after a refused name proves that the name was
    // left alone.
    GcRef<XMLElementNode> a = Element("old");
    Call(a.Get(), "setLocalName", {S(c.name)});
    EXPECT_EQ(mError, c.valid ? kNoError : TypeErrorOf(1117)) << c.name;
    EXPECT_EQ(Str(a->GetLocalName()), c.valid ? c.name : "old") << c.name;
  }
}

TEST_F(XMLClassTest, SetLocalNameAndSetNameByArgumentKind) {
  GcRef<XMLElementNode> a = Element("a", nullptr, Ns("urn:a").Get());
  Call(a.Get(), "setLocalName", {QName("urn:q", "fromQName")});
  EXPECT_EQ(Str(a->GetLocalName()), "fromQName");
  EXPECT_EQ(Str(a->GetNamespace()->GetUri()), "urn:a") << "setLocalName keeps the namespace";
  // Undefined is accepted here and changes nothing. For setName it is treated as an empty name and
  // raises 1117, as checked below.
  Call(a.Get(), "setLocalName", {CountedValue()});
  EXPECT_EQ(Str(a->GetLocalName()), "fromQName") << "undefined keeps the name";

  // A string carries no namespace, and setName does not keep the old one: urn:a is replaced by the
  // public namespace. A QName sets both parts.
  Call(a.Get(), "setName", {S("plain")});
  EXPECT_EQ(Str(a->GetLocalName()), "plain");
  EXPECT_EQ(Str(a->GetNamespace()->GetUri()), "") << "a string name is in the public namespace";
  Call(a.Get(), "setName", {QName("urn:q", "qualified")});
  EXPECT_EQ(Str(a->GetLocalName()), "qualified");
  EXPECT_EQ(Str(a->GetNamespace()->GetUri()), "urn:q");
  EXPECT_EQ(mError, kNoError);

  // The QName's namespace is applied before the name is refused.
  GcRef<XMLElementNode> b = Element("b");
  Call(b.Get(), "setName", {QName("urn:bad", "1x")});
  EXPECT_EQ(mError, TypeErrorOf(1117));
  EXPECT_EQ(Str(b->GetLocalName()), "b");
  // The failed call has changed half of the element: the name is still b but the namespace is
  // already the new one. Swapping the two steps in setName would change this result.
  EXPECT_EQ(Str(b->GetNamespace()->GetUri()), "urn:bad");
  Call(b.Get(), "setName", {CountedValue()});
  EXPECT_EQ(mError, TypeErrorOf(1117)) << "undefined is the empty name";

  GcRef<XMLNode> text = Text("t");
  Call(text.Get(), "setName", {S("x")});
  Call(text.Get(), "setLocalName", {S("1 not a name")});
  EXPECT_EQ(mError, kNoError) << "text nodes ignore both";
  EXPECT_EQ(Str(text->GetLocalName()), "t");
}

// Texts and the rest

TEST_F(XMLClassTest, TextsAndValueOf) {
  GcRef<XMLElementNode> a = Element("a");
  Text("x", a.Get());
  EXPECT_EQ(LibraryVm::Text(Call(a.Get(), "toString")), "x");
  EXPECT_EQ(LibraryVm::Text(Call(a.Get(), "toXMLString")), "<a>x</a>");
  EXPECT_TRUE(SameObject(Call(a.Get(), "valueOf"), a.Get()));
  // a now has the three text children "x", "" and "y". normalize merges neighbours and drops the
  // empty text, which leaves the single child "xy".
  Text("", a.Get());
  Text("y", a.Get());
  EXPECT_TRUE(SameObject(Call(a.Get(), "normalize"), a.Get()));
  EXPECT_EQ(a->GetChildCount(), 1u);
  EXPECT_EQ(LibraryVm::Text(Call(a.Get(), "toString")), "xy");
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLClassTest, MembersRefuseAReceiverThatIsNoNode) {
  CountedValue object = Object({});
  const NativeMethodRecord& length = kXMLClassRecord.pInstanceMethods[27];
  // Makes sure that index 27 still is the intended member before its thunk is run.
  ASSERT_STREQ(length.Name, "length");
  CountedValue result;
  // The thunk is run directly because a call by name on a plain object would look in that object
  // and not in the XML class. The receiver check in the thunk raises 1004 and leaves the result
  // undefined.
  length.Thunk(&length, vm.Get(), &object, &result, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), TypeErrorOf(1004));
  EXPECT_TRUE(result.IsUndefined());
}

// XML.prototype

TEST_F(XMLClassTest, PrototypeFunctionsByReceiver) {
  GcRef<XMLElementNode> a = Element("a");
  Attribute(a.Get(), "id", "1");
  Text("x", a.Get());
  const CountedValue node = ObjectValue(a.Get());
  CountedValue prototype;
  prototype.AssignObject(XmlClass()->GetPrototype());
  const CountedValue stranger = Object({});

  // The prototype is no node but is still an allowed receiver, and toString answers with an empty
  // text. A plain object in the same place raises 1004.
  EXPECT_EQ(LibraryVm::Text(CallPrototype("toString", prototype)), "");
  EXPECT_EQ(LibraryVm::Text(CallPrototype("toString", node)), "x");
  CallPrototype("toString", stranger);
  EXPECT_EQ(mError, TypeErrorOf(1004));

  EXPECT_TRUE(CallPrototype("hasOwnProperty", node, {S("@id")}).GetBool());
  EXPECT_FALSE(CallPrototype("hasOwnProperty", node, {S("missing")}).GetBool());
  // For a node the argument must be a string. The int 0 is refused just like a missing argument,
  // although propertyIsEnumerable accepts an index below.
  CallPrototype("hasOwnProperty", node, {Int(0)});
  EXPECT_EQ(mError, Error("ArgumentError", 1508));
  CallPrototype("hasOwnProperty", node);
  EXPECT_EQ(mError, Error("ArgumentError", 1508));
  // The prototype answers as a plain object: its own functions.
  EXPECT_TRUE(CallPrototype("hasOwnProperty", prototype, {S("toString")}).GetBool());
  EXPECT_FALSE(CallPrototype("propertyIsEnumerable", prototype, {S("toString")}).GetBool());
  EXPECT_EQ(mError, kNoError);
  EXPECT_TRUE(CallPrototype("propertyIsEnumerable", node, {S("0")}).GetBool());
  CallPrototype("propertyIsEnumerable", stranger, {S("0")});
  EXPECT_EQ(mError, TypeErrorOf(1004));
}

TEST_F(XMLClassTest, PrototypeCarriesTheMembersForPublicCalls) {
  GcRef<XMLElementNode> a = Element("a");
  Element("b", a.Get());
  Element("b", a.Get());
  // The instance method child exists only in the AS3 namespace, so a call in the public one has to
  // find the function on the prototype. It gives the same list.
  CountedValue list = CallIn(vm->GetPublicNamespace(), ObjectValue(a.Get()), "child", {S("b")});
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(ListNames(list), "b,b");
  CountedValue constructor;
  EXPECT_TRUE(vm->GetPropertyOfValue(ObjectValue(XmlClass()->GetPrototype()), vm.Public("constructor"), &constructor));
  EXPECT_EQ(GetScriptObject(constructor), XmlClass());
}

// Support hooks

TEST_F(XMLClassTest, EqualityComparesSimpleContentByText) {
  GcRef<XMLElementNode> a = Element("a");
  Text("x", a.Get());
  GcRef<XMLNode> t = Text("x");
  GcRef<XMLElementNode> complex = Element("c");
  Element("d", complex.Get());
  struct Case {
    const char* what;
    CountedValue x, y;
    // Simple content is compared by its text and then by the usual rules for that text, so "5"
    // equals the number 5. A complex element is not equal to a string of its own markup. The
    // values in the table hold their nodes, so the temporary handle of Text("5") may go.
    bool equal;
  } cases[] = {
      {"element with text, and that text", ObjectValue(a.Get()), S("x"), true},
      {"element with text, and another text", ObjectValue(a.Get()), S("y"), false},
      {"text node and element of that text", ObjectValue(t.Get()), ObjectValue(a.Get()), true},
      {"complex element and its markup", ObjectValue(complex.Get()), S("<c><d/></c>"), false},
      {"simple text and a number", ObjectValue(Text("5").Get()), Int(5), true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check also fails if AbstractEquals
    // returns without writing a result.
    bool equal = !c.equal;
    EXPECT_TRUE(Value::AbstractEquals(&equal, c.x, c.y)) << c.what;
    EXPECT_EQ(equal, c.equal) << c.what;
  }
}

TEST_F(XMLClassTest, AdditionJoinsTheSameNodesIntoANewList) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> y = Element("y"), z = Element("z");
  GcRef<XMLListObject> list = List();
  list->Append(y.Get());
  list->Append(z.Get());
  CountedValue sum;
  ASSERT_TRUE(vm->GetXmlSupport()->Concat(&sum, ObjectValue(x.Get()), ObjectValue(list.Get())));
  XMLListObject* joined = AsXMLList(sum);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->GetCount(), 3u);
  // The items are the operands' own nodes in operand order, x from the left and then y, z from the
  // list. Only the list object is new, and the list operand keeps its two items.
  EXPECT_EQ(joined->GetItem(0), x.Get());
  EXPECT_EQ(joined->GetItem(1), y.Get());
  EXPECT_EQ(joined->GetItem(2), z.Get());
  EXPECT_NE(joined, list.Get());
  EXPECT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(joined->GetTargetObject(), nullptr);
  CountedValue untouched = S("keep");
  // False with no exception pending means that the hook declined a pair that is not XML on both
  // sides. The output value must then be left as it was.
  EXPECT_FALSE(vm->GetXmlSupport()->Concat(&untouched, ObjectValue(x.Get()), S("s")));
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(LibraryVm::Text(untouched), "keep");
}

TEST_F(XMLClassTest, ElementEscapingByValueKind) {
  GcRef<XMLElementNode> a = Element("a");
  Text("1<2", a.Get());
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLListObject> list = List();
  list->Append(a.Get());
  list->Append(b.Get());
  // Without this the markup would depend on indentation. The items of a list are still separated
  // by a line break.
  Settings().PrettyPrinting = false;
  struct Case {
    const char* what;
    CountedValue value;
    // A string has its markup characters escaped but keeps the double quote, which is harmless in
    // element content. A node becomes its markup, where only the text inside is escaped: 1<2 reads
    // 1&lt;2 between unescaped tags.
    const char* text;
  } cases[] = {
      {"a string", S("<&>\""), "&lt;&amp;&gt;\""},
      {"a number", Number(1.5), "1.5"},
      {"a node", ObjectValue(a.Get()), "<a>1&lt;2</a>"},
      {"a list", ObjectValue(list.Get()), "<a>1&lt;2</a>\n<b/>"},
  };
  for (const Case& c : cases) {
    // The hook replaces the value in place, so it works on a copy of the const case.
    CountedValue v = c.value;
    EXPECT_TRUE(vm->GetXmlSupport()->EscapeElementValue(&v)) << c.what;
    EXPECT_EQ(LibraryVm::Text(v), c.text) << c.what;
  }
  CountedValue undefined;
  // There is no text for undefined or null, so the hook returns false with an error pending, 1010
  // for undefined and 1009 for null. Both are taken so that the second check starts clean.
  EXPECT_FALSE(vm->GetXmlSupport()->EscapeElementValue(&undefined));
  EXPECT_EQ(vm.TakeError(), TypeErrorOf(1010));
  CountedValue null = Null();
  EXPECT_FALSE(vm->GetXmlSupport()->EscapeElementValue(&null));
  EXPECT_EQ(vm.TakeError(), TypeErrorOf(1009));
}

TEST_F(XMLClassTest, DescendantsOperatorOnNodesAndLists) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b", a.Get());
  Element("c", b.Get());
  Element("c", a.Get());
  const Multiname c = vm.Public("c");
  CountedValue v = ObjectValue(a.Get());
  // The result list is written over the value that held the node.
  ASSERT_TRUE(vm->GetXmlSupport()->Descendants(&v, c));
  EXPECT_EQ(ListNames(v), "c,c");
  GcRef<XMLListObject> list = List();
  list->Append(b.Get());
  list->Append(a.Get());
  CountedValue l = ObjectValue(list.Get());
  ASSERT_TRUE(vm->GetXmlSupport()->Descendants(&l, c));
  // The list holds b and then a. b gives its own c, and a gives that same c again and then its
  // direct child, so 1 + 2 = 3. Duplicates are kept.
  EXPECT_EQ(ListNames(l), "c,c,c");
  CountedValue other = Object({});
  // As with Concat, false without an exception means that the value is not XML and was not handled
  // here.
  EXPECT_FALSE(vm->GetXmlSupport()->Descendants(&other, c));
  EXPECT_FALSE(vm->IsExceptionPending());
}

// describeType

class DescribeTypeTest : public XMLClassTest {
 protected:
  // The description that flash.utils.describeType gives.
  GcRef<XMLElementNode> Describe(std::initializer_list<Value> args) {
    GcRef<NamespaceObject> utils =
        GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.utils"));
    CountedValue result = CallIn(utils.Get(), vm->GetGlobalValue(), "describeType", args);
    XMLNode* node = AsXMLNode(result);
    // The returned handle takes its own reference, since result is released on return. It is empty
    // if the answer is no element, so callers check it before use.
    return GcRef<XMLElementNode>(node ? node->AsElement() : nullptr);
  }
  std::string Attr(XMLElementNode* e, const char* name) {
    for (UInt32 i = 0; i < e->GetAttributeCount(); ++i)
      if (Str(e->GetAttribute(i)->GetLocalName()) == name) return Str(e->GetAttribute(i)->GetValue());
    // A missing attribute gets its own text, which tells it from one with an empty value.
    return "<none>";
  }
  // The children of that name, each as the values of the attributes.
  std::vector<std::string> Children(XMLElementNode* e, const char* name, std::initializer_list<const char*> attrs) {
    std::vector<std::string> out;
    for (UInt32 i = 0; i < e->GetChildCount(); ++i) {
      // AsElement gives null for other kinds of node, so texts and comments are skipped.
      XMLElementNode* child = e->GetChild(i)->AsElement();
      if (!child || Str(child->GetLocalName()) != name) continue;
      std::string line;
      // The values are joined with a space in the order of attrs, as in "prettyIndent int".
      for (const char* attr : attrs) line += std::string(line.empty() ? "" : " ") + Attr(child, attr);
      out.push_back(line);
    }
    return out;
  }
  // The pointer is not counted. It stays valid only while the caller holds the tree it came from.
  XMLElementNode* FirstChild(XMLElementNode* e, const char* name) {
    for (UInt32 i = 0; i < e->GetChildCount(); ++i) {
      XMLElementNode* child = e->GetChild(i)->AsElement();
      if (child && Str(child->GetLocalName()) == name) return child;
    }
    return nullptr;
  }
};

TEST_F(DescribeTypeTest, UndefinedAndNullHaveOnlyTheirNames) {
  struct Case {
    std::vector<CountedValue> args;
    const char* name;
  } cases[] = {{{CountedValue()}, "void"}, {{Null()}, "null"}};
  for (const Case& c : cases) {
    // The call is written out because the arguments come as a vector, which Describe cannot take.
    // The steps are otherwise the same.
    GcRef<NamespaceObject> utils =
        GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.utils"));
    CountedValue result;
    std::vector<CountedValue> args = c.args;
    vm->CallPropertyOfValue(Multiname(utils.Get(), vm.Str("describeType")), vm->GetGlobalValue(), &result, 1,
                            args.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    XMLNode* node = AsXMLNode(result);
    ASSERT_NE(node, nullptr) << c.name;
    ASSERT_TRUE(node->IsElement());
    XMLElementNode* type = node->AsElement();
    EXPECT_EQ(Str(type->GetLocalName()), "type");
    EXPECT_EQ(Attr(type, "name"), c.name);
    EXPECT_EQ(Attr(type, "isDynamic"), "false");
    EXPECT_EQ(Attr(type, "isFinal"), "true");
    EXPECT_EQ(Attr(type, "isStatic"), "false");
    EXPECT_EQ(type->GetChildCount(), 0u);
    // The description is the root of its own tree and not part of a larger document.
    EXPECT_EQ(type->GetParent(), nullptr);
  }
}

TEST_F(DescribeTypeTest, TheXmlClassListsBasesMembersAndFactory) {
  // The class object itself is described, not an instance, so the members at the top level are the
  // static ones and those of instances are found under factory.
  GcRef<XMLElementNode> type = Describe({ClassValue()});
  ASSERT_EQ(mError, kNoError);
  ASSERT_TRUE(type);
  EXPECT_EQ(Attr(type.Get(), "name"), "XML");
  EXPECT_EQ(Attr(type.Get(), "base"), "Class");
  EXPECT_EQ(Attr(type.Get(), "isStatic"), "true");
  // The bases run from the nearest to the farthest. They are those of the class object, hence
  // Class and not a base of XML instances.
  EXPECT_EQ(Children(type.Get(), "extendsClass", {"type"}), (std::vector<std::string>{"Class", "Object"}));
  // Public static members only: the three methods once each, the five
  // settings as variables.
  const std::vector<std::string> methods = Children(type.Get(), "method", {"name"});
  for (const char* name : {"settings", "setSettings", "defaultSettings"})
    EXPECT_EQ(std::count(methods.begin(), methods.end(), name), 1) << name;
  std::vector<std::string> variables = Children(type.Get(), "variable", {"name", "type"});
  // Sorted so that the comparison does not depend on the order in which the description lists
  // them.
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables, (std::vector<std::string>{"ignoreComments Boolean", "ignoreProcessingInstructions Boolean",
                                                 "ignoreWhitespace Boolean", "prettyIndent int",
                                                 "prettyPrinting Boolean"}));
  XMLElementNode* factory = FirstChild(type.Get(), "factory");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(Attr(factory, "type"), "XML");
  // The prototype property is the one public instance member that shows up. The getter and setter
  // are reported together as a single readwrite accessor.
  EXPECT_EQ(Children(factory, "accessor", {"name", "access", "type"}),
            (std::vector<std::string>{"prototype readwrite XMLList"}));
  EXPECT_TRUE(Children(factory, "method", {"name"}).empty()) << "the instance methods are AS3 members";
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
