// The XMLList class through the VM: its members by their AS3 names, the
// prototype functions, the class object, the texts of a list, '+' and
// enumeration.
#include <initializer_list>
#include <vector>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/PropertyRef.h"
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Fixture for the XMLList tests. A test builds nodes and lists with the helpers, sends a member
// call through the VM with Call, and then looks at the returned value, at mError and at the nodes
// themselves. Tests whose arguments sit in a vector, or which check the VM's own success flag,
// call the VM directly and take the error from it, so mError says nothing about those calls.
class XMLListClassTest : public E4XTest {
 protected:
  // ChildrenFollowTheDefaultXmlNamespace sets a default namespace and does not reset it. Doing so
  // here also covers the case where an ASSERT leaves the test body early.
  void TearDown() override { vm->SetDefaultXmlNamespace(nullptr); }

  // The list of the nodes, without target.
  GcRef<XMLListObject> ListOf(std::initializer_list<XMLNode*> nodes) {
    // The nodes arrive as raw pointers. In a call like ListOf({Element("a").Get()}) the temporary
    // GcRef is gone once the statement ends, so from then on the test relies on the list to keep
    // the node.
    GcRef<XMLListObject> list = List();
    // EXPECT, because the ASSERT macros return without a value and would not compile in a function
    // that returns a list.
    for (XMLNode* node : nodes) EXPECT_TRUE(list->Append(node));
    return list;
  }
  // Calls the AS3 member of receiver; the error it raised (cleared) goes
  // to mError.
  CountedValue Call(const Value& receiver, const char* name, std::initializer_list<Value> args = {}) {
    // The VM takes an array of CountedValue, so the plain Values are copied into one. The caller's
    // temporaries, such as ObjectValue(b.Get()), live until the end of the full expression and so
    // outlast the call.
    std::vector<CountedValue> argv(args.begin(), args.end());
    CountedValue result;
    // The success flag is dropped here: a failed call shows in mError, and its result is expected
    // to stay undefined. The name is looked up in the AS3 namespace, which keeps it apart from a
    // child element of the same name.
    vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(name)), receiver, &result, UInt32(argv.size()),
                            argv.empty() ? nullptr : argv.data());
    // Taking the error on each call overwrites the one before, also with kNoError. A check of
    // mError after several calls therefore speaks only for the last of them.
    mError = vm.TakeError();
    return result;
  }
  CountedValue Call(XMLListObject* list, const char* name, std::initializer_list<Value> args = {}) {
    return Call(ObjectValue(list), name, args);
  }
  std::string CallText(XMLListObject* list, const char* name) { return LibraryVm::Text(Call(list, name)); }
  static Error TypeErrorOf(SInt32 id) { return Error("TypeError", id); }
  ClassObject* ListClass() const { return vm.Class("XMLList"); }
  // A processing instruction without data, the last child of parent.
  GcRef<XMLNode> Instruction(const char* target, XMLElementNode* parent) {
    // The empty string stands for the missing data. Create is given the parent, but the node
    // becomes one of its children through AppendChildNode below, which puts it last; the order
    // matters to the tests that list children.
    GcRef<XMLNode> pi = GcRef<XMLNode>::Adopt(
        XMLProcessingInstructionNode::Create(vm.Get(), vm.Str(target), vm->GetEmptyString(), parent));
    EXPECT_TRUE(pi && parent->AppendChildNode(pi.Get()));
    return pi;
  }

  // The error of the latest Call, or kNoError if that call raised none.
  Error mError;
};

// Texts

TEST_F(XMLListClassTest, AnEmptyListHasLengthZeroAndEmptyTexts) {
  GcRef<XMLListObject> list = List();
  EXPECT_EQ(Call(list.Get(), "length").GetInt(), 0);
  EXPECT_EQ(CallText(list.Get(), "toString"), "");
  EXPECT_EQ(CallText(list.Get(), "toXMLString"), "");
  EXPECT_EQ(mError, kNoError);
}

// A list with simple content gives its texts joined without a separator, and comments among them
// are left out: "a" and a comment give "a". Otherwise each item is written as XML, one per line. A
// comment alone is not simple content, so it appears as markup, and a single element with only
// text gives that text, "in".
TEST_F(XMLListClassTest, ToStringJoinsSimpleItemsAndWritesXmlForComplexOnes) {
  GcRef<XMLElementNode> simple = Element("s");
  Text("in", simple.Get());
  GcRef<XMLElementNode> complex = Element("c");
  Element("d", complex.Get());
  GcRef<XMLNode> t1 = Text("a"), t2 = Text("b"), comment = Comment("c");
  GcRef<XMLElementNode> e1 = Element("e1"), e2 = Element("e2");
  struct Case {
    const char* what;
    std::vector<XMLNode*> items;
    const char* text;
  } cases[] = {
      {"two texts", {t1.Get(), t2.Get()}, "ab"},
      {"text and comment", {t1.Get(), comment.Get()}, "a"},
      {"a comment alone", {comment.Get()}, "<!--c-->"},
      {"element with text", {simple.Get()}, "in"},
      {"element with element", {complex.Get()}, "<c>\n  <d/>\n</c>"},
      {"two elements", {e1.Get(), e2.Get()}, "<e1/>\n<e2/>"},
      {"text and element", {t1.Get(), e1.Get()}, "a\n<e1/>"},
  };
  for (const Case& c : cases) {
    GcRef<XMLListObject> list = List();
    // The items are in a vector, which ListOf does not accept, so the list is filled by hand.
    for (XMLNode* node : c.items) list->Append(node);
    EXPECT_EQ(CallText(list.Get(), "toString"), c.text) << c.what;
    EXPECT_EQ(mError, kNoError) << c.what;
  }
}

// The line feed between items does not depend on the settings, but the text inside the items does.
// With pretty printing the text "  t  " is trimmed to "t"; without it the spaces stay.
TEST_F(XMLListClassTest, ToXMLStringSeparatesItemsByOneLineFeedWhateverTheSettings) {
  GcRef<XMLElementNode> a = Element("a");
  Element("b", a.Get());
  GcRef<XMLNode> t = Text("  t  ");
  GcRef<XMLListObject> list = ListOf({a.Get(), t.Get()});
  EXPECT_EQ(CallText(list.Get(), "toXMLString"), "<a>\n  <b/>\n</a>\nt");
  Settings().PrettyPrinting = false;
  EXPECT_EQ(CallText(list.Get(), "toXMLString"), "<a><b/></a>\n  t  ");
  Settings().PrettyPrinting = true;
  // A negative indent removes the line breaks and spaces inside a, yet pretty printing is still
  // on, so the text item is still trimmed: "t" and not "  t  ".
  Settings().PrettyIndent = -1;
  EXPECT_EQ(CallText(list.Get(), "toXMLString"), "<a><b/></a>\nt");
  // Puts the defaults back for whatever runs next. The checks above are EXPECTs, so this line is
  // reached even when one of them fails.
  Settings() = XMLSettings();
}

TEST_F(XMLListClassTest, ToXMLStringDeclaresTheNamespacesOfTheTargetChain) {
  // r declares p=u and the public namespace; its child c declares q=v and
  // p=u again. list1 (target r) holds c; list2 (target list1) holds d, a
  // child of c without namespace.
  GcRef<XMLElementNode> r = Element("r");
  ASSERT_TRUE(r->AddDeclaration(Ns("u", "p").Get()));
  ASSERT_TRUE(r->AddDeclaration(Ns("").Get()));
  GcRef<XMLElementNode> c = Element("c", r.Get());
  ASSERT_TRUE(c->AddDeclaration(Ns("v", "q").Get()));
  ASSERT_TRUE(c->AddDeclaration(Ns("u", "p").Get()));
  GcRef<XMLElementNode> d = Element("d", c.Get());
  // One target property name serves all three targeted lists, though list2 and list3 hold d. The
  // expected text depends on the target objects, not on this name.
  const ScriptString name = vm.Str("c");
  GcRef<XMLListObject> list1 = GcRef<XMLListObject>::Adopt(
      XMLListObject::Create(vm.Get(), r.Get(), &name, vm->GetPublicNamespace()));
  list1->Append(c.Get());
  GcRef<XMLListObject> list2 = GcRef<XMLListObject>::Adopt(
      XMLListObject::Create(vm.Get(), list1.Get(), &name, vm->GetPublicNamespace()));
  list2->Append(d.Get());
  // list2 leads to list1, which holds c and has r as its target. The declarations of c come first,
  // q and then p; r declares p=u as well, but it is written once, and the public namespace of r
  // adds no attribute.
  EXPECT_EQ(CallText(list2.Get(), "toXMLString"), "<d xmlns:q=\"v\" xmlns:p=\"u\"/>");
  // A node target gives its own declarations and its ancestors'.
  GcRef<XMLListObject> list3 = GcRef<XMLListObject>::Adopt(
      XMLListObject::Create(vm.Get(), c.Get(), &name, vm->GetPublicNamespace()));
  list3->Append(d.Get());
  EXPECT_EQ(CallText(list3.Get(), "toXMLString"), "<d xmlns:q=\"v\" xmlns:p=\"u\"/>");
  // Without target nothing is added.
  GcRef<XMLListObject> bare = ListOf({d.Get()});
  // d still has c as its parent here. That nothing is added shows that the extra declarations come
  // from the list's target and not from the ancestors of the item.
  EXPECT_EQ(CallText(bare.Get(), "toXMLString"), "<d/>");
}

// Queries

TEST_F(XMLListClassTest, ParentIsTheParentAllItemsShare) {
  GcRef<XMLElementNode> p = Element("p"), q = Element("q");
  GcRef<XMLElementNode> a = Element("a", p.Get()), b = Element("b", p.Get()), c = Element("c", q.Get());
  GcRef<XMLElementNode> loose = Element("loose");
  GcRef<XMLListObject> same = ListOf({a.Get(), b.Get()});
  EXPECT_EQ(GetScriptObject(Call(same.Get(), "parent")), p.Get());
  // Four ways to have no common parent: no items, items with two different parents, one item
  // without a parent, and one item with a parent beside one without. The lone parentless item also
  // answers undefined, not null.
  const std::vector<GcRef<XMLListObject>> undefinedParent = {List(), ListOf({a.Get(), c.Get()}),
                                                             ListOf({loose.Get()}), ListOf({a.Get(), loose.Get()})};
  for (const GcRef<XMLListObject>& list : undefinedParent) {
    EXPECT_TRUE(Call(list.Get(), "parent").IsUndefined()) << list->GetCount();
    EXPECT_EQ(mError, kNoError);
  }
}

// In every row exactly one of the two answers is true. A comment alone makes the content complex,
// but beside a text it does not count, whereas an element among several items makes the list
// complex even when it is empty.
TEST_F(XMLListClassTest, HasSimpleAndComplexContentByItems) {
  GcRef<XMLElementNode> simple = Element("s");
  Text("t", simple.Get());
  GcRef<XMLElementNode> complex = Element("c");
  Element("d", complex.Get());
  GcRef<XMLNode> t1 = Text("a"), t2 = Text("b"), comment = Comment("c");
  GcRef<XMLElementNode> leaf = Element("leaf");
  struct Case {
    const char* what;
    std::vector<XMLNode*> items;
    bool simple;
    bool complex;
  } cases[] = {
      {"empty", {}, true, false},
      {"one text", {t1.Get()}, true, false},
      {"one comment", {comment.Get()}, false, true},
      {"element with text", {simple.Get()}, true, false},
      {"element with element", {complex.Get()}, false, true},
      {"two texts", {t1.Get(), t2.Get()}, true, false},
      {"text and comment", {t1.Get(), comment.Get()}, true, false},
      {"text and an empty element", {t1.Get(), leaf.Get()}, false, true},
  };
  for (const Case& c : cases) {
    GcRef<XMLListObject> list = List();
    for (XMLNode* node : c.items) list->Append(node);
    EXPECT_EQ(Call(list.Get(), "hasSimpleContent").GetBool(), c.simple) << c.what;
    EXPECT_EQ(Call(list.Get(), "hasComplexContent").GetBool(), c.complex) << c.what;
    EXPECT_EQ(mError, kNoError) << c.what;
  }
}

// The first argument is read as an index and must be a whole number from 0 to length - 1. "1" and
// 1.0 both count as 1, while 0.5, -1 and "x" name no item. Null is not taken as 0, a missing
// argument gives false, and a second argument is ignored.
TEST_F(XMLListClassTest, PropertyIsEnumerableForIndicesBelowTheLength) {
  GcRef<XMLNode> a = Text("a"), b = Text("b");
  GcRef<XMLListObject> two = ListOf({a.Get(), b.Get()});
  GcRef<XMLListObject> one = ListOf({a.Get()});
  struct Case {
    XMLListObject* list;
    std::vector<CountedValue> args;
    bool enumerable;
  } cases[] = {
      {two.Get(), {Int(1)}, true},
      {one.Get(), {Int(1)}, false},
      {one.Get(), {Int(0)}, true},
      {two.Get(), {vm.StringValue("1")}, true},
      {two.Get(), {Number(1.0)}, true},
      {two.Get(), {Number(0.5)}, false},
      {two.Get(), {Int(-1)}, false},
      {two.Get(), {vm.StringValue("x")}, false},
      {two.Get(), {CountedValue()}, false},
      {two.Get(), {CountedValue(Value::GetNullConst())}, false},
      {two.Get(), {}, false},
      {two.Get(), {Int(1), Int(5)}, true},
  };
  for (const Case& c : cases) {
    CountedValue result;
    // c is const, so the arguments are copied into an array with non-const elements for the call.
    std::vector<CountedValue> argv = c.args;
    // Asserting the success flag makes sure that a false below is the member's answer and not what
    // a failed call left behind.
    ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str("propertyIsEnumerable")),
                                        ObjectValue(c.list), &result, UInt32(argv.size()),
                                        argv.empty() ? nullptr : argv.data()));
    EXPECT_EQ(result.GetBool(), c.enumerable) << c.list->GetCount() << " " << argv.size() << " "
                                              << (argv.empty() ? "" : vm.ToText(argv[0]));
  }
}

// Nodes are compared by content: sameText is another object than t but also holds "x", and is
// found. No argument is converted or unwrapped, so neither the string "x" nor a list whose only
// item is t matches.
TEST_F(XMLListClassTest, ContainsAnEqualNodeButNotAListHoldingIt) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLNode> t = Text("x"), sameText = Text("x"), otherText = Text("y");
  GcRef<XMLListObject> list = ListOf({a.Get(), t.Get()});
  GcRef<XMLListObject> holder = ListOf({t.Get()});
  EXPECT_TRUE(Call(list.Get(), "contains", {ObjectValue(a.Get())}).GetBool());
  EXPECT_TRUE(Call(list.Get(), "contains", {ObjectValue(sameText.Get())}).GetBool());
  EXPECT_FALSE(Call(list.Get(), "contains", {ObjectValue(otherText.Get())}).GetBool());
  EXPECT_FALSE(Call(list.Get(), "contains", {ObjectValue(holder.Get())}).GetBool());
  EXPECT_FALSE(Call(list.Get(), "contains", {vm.StringValue("x")}).GetBool());
  EXPECT_FALSE(Call(List().Get(), "contains", {ObjectValue(a.Get())}).GetBool());
  EXPECT_EQ(mError, kNoError);
}

// A name is owned if it is an index below the length, as a number or as a string, a child name
// found in an item, an attribute name with "@", or a dynamic property of the list itself. "@b" is
// false because b is a child and not an attribute; undefined is false without an error.
TEST_F(XMLListClassTest, HasOwnPropertyOwnsIndicesChildrenAndDynamicProperties) {
  GcRef<XMLElementNode> a = Element("a");
  Element("b", a.Get());
  ASSERT_TRUE(a->AddAttribute(nullptr, vm.Str("k"), vm.Str("v")));
  GcRef<XMLListObject> list = ListOf({a.Get()});
  ASSERT_TRUE(list->AddDynamicPropertyByString(vm.Str("extra"), Int(1), 0));
  struct Case {
    CountedValue name;
    bool owned;
  } cases[] = {
      {Int(0), true},
      {vm.StringValue("0"), true},
      {Int(1), false},
      {vm.StringValue("b"), true},
      {vm.StringValue("@k"), true},
      {vm.StringValue("@b"), false},
      {vm.StringValue("c"), false},
      {vm.StringValue("extra"), true},
      {CountedValue(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(list.Get(), "hasOwnProperty", {c.name}).GetBool(), c.owned) << vm.ToText(c.name);
    EXPECT_EQ(mError, kNoError) << vm.ToText(c.name);
  }
}

// Gathering members

TEST_F(XMLListClassTest, GatheringMembersCollectFromEveryItemInOrder) {
  // a: text t1, element b (holding c), comment; x: element b, text t2,
  // processing instructions p and q. The text node item adds nothing.
  GcRef<XMLElementNode> a = Element("a");
  ASSERT_TRUE(a->AddAttribute(nullptr, vm.Str("k"), vm.Str("1")));
  GcRef<XMLNode> t1 = Text("t1", a.Get());
  GcRef<XMLElementNode> ab = Element("b", a.Get());
  GcRef<XMLElementNode> abc = Element("c", ab.Get());
  GcRef<XMLNode> comment = Comment("note", a.Get());
  GcRef<XMLElementNode> x = Element("x");
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("k"), vm.Str("2")));
  GcRef<XMLElementNode> xb = Element("b", x.Get());
  GcRef<XMLNode> t2 = Text("t2", x.Get());
  GcRef<XMLNode> pi1 = Instruction("p", x.Get()), pi2 = Instruction("q", x.Get());
  GcRef<XMLNode> loose = Text("loose");
  // The loose text stands between a and x, so the expected lists also show that an item without
  // members is passed over and does not end the gathering.
  GcRef<XMLListObject> list = ListOf({a.Get(), loose.Get(), x.Get()});

  // An index is applied to each item by itself: child(1) gives b from a, whose children are t1, b
  // and the comment, and t2 from x, whose children start with b and t2. Descendants come depth
  // first, so c follows its parent b directly, and attributes are not among them. No name and "*"
  // select the same processing instructions.
  struct Case {
    const char* member;
    std::vector<CountedValue> args;
    std::vector<XMLNode*> expected;
  } cases[] = {
      {"children", {}, {t1.Get(), ab.Get(), comment.Get(), xb.Get(), t2.Get(), pi1.Get(), pi2.Get()}},
      {"text", {}, {t1.Get(), t2.Get()}},
      {"comments", {}, {comment.Get()}},
      {"processingInstructions", {}, {pi1.Get(), pi2.Get()}},
      {"processingInstructions", {vm.StringValue("q")}, {pi2.Get()}},
      {"processingInstructions", {vm.StringValue("*")}, {pi1.Get(), pi2.Get()}},
      {"child", {vm.StringValue("b")}, {ab.Get(), xb.Get()}},
      {"child", {Int(1)}, {ab.Get(), t2.Get()}},
      {"elements", {vm.StringValue("b")}, {ab.Get(), xb.Get()}},
      {"descendants", {vm.StringValue("c")}, {abc.Get()}},
      {"descendants", {}, {t1.Get(), ab.Get(), abc.Get(), comment.Get(), xb.Get(), t2.Get(), pi1.Get(), pi2.Get()}},
      {"attributes", {}, {a->GetAttribute(0), x->GetAttribute(0)}},
      {"attribute", {vm.StringValue("k")}, {a->GetAttribute(0), x->GetAttribute(0)}},
  };
  for (Case& c : cases) {
    CountedValue result;
    ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(c.member)), ObjectValue(list.Get()),
                                        &result, UInt32(c.args.size()), c.args.empty() ? nullptr : c.args.data()))
        << c.member;
    XMLListObject* out = AsXMLList(result);
    ASSERT_TRUE(out) << c.member;
    // ASSERT, because the loop below indexes expected by the positions of out and would read past
    // its end if out were longer. The loop compares pointers: the members must return the nodes
    // themselves, not copies.
    ASSERT_EQ(out->GetCount(), c.expected.size()) << c.member << " " << c.args.size();
    for (UInt32 i = 0; i < out->GetCount(); ++i) EXPECT_EQ(out->GetItem(i), c.expected[i]) << c.member << " " << i;
  }
}

TEST_F(XMLListClassTest, ChildrenFollowTheDefaultXmlNamespace) {
  GcRef<NamespaceObject> u = Ns("u");
  GcRef<XMLElementNode> r1 = Element("r1"), r2 = Element("r2");
  GcRef<XMLElementNode> a = Element("a", r1.Get(), u.Get());
  GcRef<XMLElementNode> b = Element("b", r1.Get());
  Text("t", r1.Get());
  GcRef<XMLElementNode> c = Element("c", r2.Get(), u.Get());
  GcRef<XMLListObject> list = ListOf({r1.Get(), r2.Get()});
  // With no default namespace set, all children count: a, b and the text of r1, and c of r2.
  EXPECT_EQ(AsXMLList(Call(list.Get(), "children"))->GetCount(), 4u);
  vm->SetDefaultXmlNamespace(u.Get());
  // inU keeps the new list alive while children points to it. Under the default namespace u only a
  // and c remain; b has no namespace and the text node is left out too.
  CountedValue inU = Call(list.Get(), "children");
  XMLListObject* children = AsXMLList(inU);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->GetCount(), 2u);
  EXPECT_EQ(children->GetItem(0), a.Get());
  EXPECT_EQ(children->GetItem(1), c.Get());
}

TEST_F(XMLListClassTest, CommentsAreTargetedAtTheListItself) {
  GcRef<XMLElementNode> a = Element("a");
  Comment("c", a.Get());
  const ScriptString name = vm.Str("a");
  GcRef<XMLListObject> list = GcRef<XMLListObject>::Adopt(
      XMLListObject::Create(vm.Get(), a.Get(), &name, vm->GetPublicNamespace()));
  list->Append(a.Get());
  // The list has a as its own target, so the checks below can tell a result aimed at the list from
  // one that took over the list's target.
  CountedValue result = Call(list.Get(), "comments");
  XMLListObject* comments = AsXMLList(result);
  ASSERT_TRUE(comments);
  EXPECT_EQ(comments->GetCount(), 1u);
  EXPECT_EQ(comments->GetTargetObject(), list.Get());
  EXPECT_TRUE(comments->GetTargetProperty().IsNull());
  EXPECT_EQ(comments->GetTargetNamespace(), vm->GetPublicNamespace());
  // The other gathering members keep the target of this list.
  CountedValue text = Call(list.Get(), "text");
  EXPECT_EQ(AsXMLList(text)->GetTargetObject(), a.Get());
}

TEST_F(XMLListClassTest, ChildAndAttributeRefuseUndefinedAndNull) {
  GcRef<XMLListObject> list = ListOf({Element("a").Get()});
  for (const char* member : {"child", "attribute"}) {
    // A default constructed CountedValue is undefined, so each member is tried with undefined and
    // with null.
    for (const CountedValue& arg : {CountedValue(), CountedValue(Value::GetNullConst())}) {
      CountedValue result = Call(list.Get(), member, {arg});
      EXPECT_EQ(mError, TypeErrorOf(kError_InvalidArgument)) << member;
      EXPECT_TRUE(result.IsUndefined()) << member;
    }
  }
}

// copy gives new nodes without a parent, with the text of both children, "xy". normalize works in
// place: the neighbouring texts "x" and "y" become one child, the item stays in the list, and the
// same list is returned.
TEST_F(XMLListClassTest, CopyNormalizeAndValueOf) {
  GcRef<XMLElementNode> a = Element("a");
  Text("x", a.Get());
  Text("y", a.Get());
  GcRef<XMLListObject> list = ListOf({a.Get()});
  CountedValue copied = Call(list.Get(), "copy");
  XMLListObject* copy = AsXMLList(copied);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->GetCount(), 1u);
  EXPECT_NE(copy->GetItem(0), a.Get());
  EXPECT_EQ(copy->GetItem(0)->GetParent(), nullptr);
  EXPECT_EQ(StringValue(copy->GetItem(0)), "xy");
  EXPECT_EQ(GetScriptObject(Call(list.Get(), "normalize")), list.Get());
  EXPECT_EQ(a->GetChildCount(), 1u);
  EXPECT_EQ(list->GetCount(), 1u);
  EXPECT_EQ(GetScriptObject(Call(list.Get(), "valueOf")), list.Get());
}

// Single-item members

TEST_F(XMLListClassTest, SingleItemMembersNeedExactlyOneItem) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  // argc must be a count the member accepts. Otherwise the call would end with ArgumentError 1063,
  // as in RecordArgumentCountsAreChecked, before the number of items matters.
  struct Member {
    const char* name;
    UInt32 argc;
  } members[] = {
      {"name", 0},          {"localName", 0},         {"nodeKind", 0},
      {"namespace", 0},     {"childIndex", 0},        {"inScopeNamespaces", 0},
      {"namespaceDeclarations", 0}, {"addNamespace", 1}, {"removeNamespace", 1},
      {"appendChild", 1},   {"prependChild", 1},      {"insertChildAfter", 2},
      {"insertChildBefore", 2}, {"replace", 2},       {"setChildren", 1},
      {"setName", 1},       {"setLocalName", 1},      {"setNamespace", 1},
  };
  // No items and two items are refused alike, with the same error.
  for (const GcRef<XMLListObject>& list : {List(), ListOf({a.Get(), b.Get()})}) {
    for (const Member& m : members) {
      // The argument is not looked at: an element would otherwise be
      // inserted or a namespace made.
      std::vector<CountedValue> argv(m.argc, ObjectValue(Element("arg").Get()));
      CountedValue result;
      EXPECT_FALSE(vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(m.name)), ObjectValue(list.Get()),
                                           &result, m.argc, argv.empty() ? nullptr : argv.data()));
      EXPECT_EQ(vm.TakeError(), TypeErrorOf(kError_XmlSingleItemOnly)) << m.name << " on " << list->GetCount();
      EXPECT_TRUE(result.IsUndefined()) << m.name;
    }
  }
  // Calls such as appendChild and setChildren on the two-item list must leave both elements
  // untouched, not change the first one before they fail.
  EXPECT_EQ(a->GetChildCount(), 0u);
  EXPECT_EQ(b->GetChildCount(), 0u);
}

TEST_F(XMLListClassTest, NameAndLocalNameOfTheOnlyItem) {
  GcRef<XMLElementNode> a = Element("a", nullptr, Ns("u").Get());
  GcRef<XMLListObject> list = ListOf({a.Get()});
  CountedValue name = Call(list.Get(), "name");
  EXPECT_TRUE(IsQNameValue(name));
  EXPECT_EQ(vm.ToText(name), "u::a");
  EXPECT_EQ(CallText(list.Get(), "localName"), "a");
  // A text item has no QName: null.
  GcRef<XMLListObject> text = ListOf({Text("t").Get()});
  EXPECT_TRUE(Call(text.Get(), "name").IsNull());
  // Although its name is null, the text item does have a local name: the member answers with "t",
  // the string the node was made from.
  EXPECT_EQ(CallText(text.Get(), "localName"), "t");
  EXPECT_EQ(mError, kNoError);
}

TEST_F(XMLListClassTest, AppendChildOnOneItemAnswersTheItem) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLListObject> list = ListOf({a.Get()});
  CountedValue result = Call(list.Get(), "appendChild", {ObjectValue(b.Get())});
  EXPECT_EQ(mError, kNoError);
  // The result is the element, not the list the call was made on. The same node b is then found
  // under a, with its parent set, so it was not copied.
  EXPECT_EQ(GetScriptObject(result), a.Get());
  ASSERT_EQ(a->GetChildCount(), 1u);
  EXPECT_EQ(a->GetChild(0), b.Get());
  EXPECT_EQ(b->GetParent(), a.Get());
}

TEST_F(XMLListClassTest, AppendChildOfAnAncestorIsRefused) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b", a.Get());
  GcRef<XMLListObject> list = ListOf({b.Get()});
  Call(list.Get(), "appendChild", {ObjectValue(a.Get())});
  // a is the parent of b, so putting a under b would close a loop. The call must fail before the
  // children of b change.
  EXPECT_EQ(mError, TypeErrorOf(kError_XmlCycle));
  EXPECT_EQ(b->GetChildCount(), 0u);
}

TEST_F(XMLListClassTest, OtherSingleItemMembersActAsTheXmlMembersOnTheItem) {
  GcRef<XMLElementNode> p = Element("p");
  // Takes position 0, so that a has index 1 and the childIndex check cannot pass on a plain 0.
  Element("first", p.Get());
  GcRef<XMLElementNode> a = Element("a", p.Get());
  GcRef<XMLListObject> list = ListOf({a.Get()});
  EXPECT_EQ(CallText(list.Get(), "nodeKind"), "element");
  EXPECT_EQ(Call(list.Get(), "childIndex").GetInt(), 1);
  GcRef<XMLElementNode> c = Element("c");
  EXPECT_EQ(GetScriptObject(Call(list.Get(), "prependChild", {ObjectValue(c.Get())})), a.Get());
  EXPECT_EQ(a->GetChildCount(), 1u);
  Call(list.Get(), "setName", {vm.StringValue("renamed")});
  EXPECT_EQ(mError, kNoError);
  EXPECT_EQ(Str(a->GetLocalName()), "renamed");
  // An XML name cannot start with a digit. The failed call must leave the name set just before,
  // "renamed".
  Call(list.Get(), "setLocalName", {vm.StringValue("1bad")});
  EXPECT_EQ(mError, TypeErrorOf(kError_XmlBadName));
  EXPECT_EQ(Str(a->GetLocalName()), "renamed");
  // A text item reports no position.
  GcRef<XMLListObject> text = ListOf({Text("t", p.Get()).Get()});
  // The text is the third child of p, yet the answer is -1 and not 2.
  EXPECT_EQ(Call(text.Get(), "childIndex").GetInt(), -1);
}

TEST_F(XMLListClassTest, RecordArgumentCountsAreChecked) {
  GcRef<XMLListObject> list = ListOf({Element("a").Get()});
  struct Case {
    const char* member;
    UInt32 argc;
    bool accepted;
  } cases[] = {
      {"length", 1, false},           {"child", 0, false},
      {"child", 2, false},            {"insertChildAfter", 1, false},
      {"elements", 3, true},          {"processingInstructions", 2, true},
      {"descendants", 0, true},       {"namespace", 2, true},
      {"propertyIsEnumerable", 3, true},
  };
  for (const Case& c : cases) {
    // The strings need not suit the member. An accepted count may still end in some other error,
    // so those rows only require that it is not ArgumentError 1063.
    std::vector<CountedValue> argv(c.argc, vm.StringValue("x"));
    CountedValue result;
    vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(c.member)), ObjectValue(list.Get()), &result,
                            c.argc, argv.empty() ? nullptr : argv.data());
    const Error error = vm.TakeError();
    if (c.accepted)
      EXPECT_NE(error, Error("ArgumentError", 1063)) << c.member << " " << c.argc;
    else
      EXPECT_EQ(error, Error("ArgumentError", 1063)) << c.member << " " << c.argc;
  }
}

// The prototype accessor and the prototype functions

TEST_F(XMLListClassTest, PrototypeGetterGivesAFreshListLikeThis) {
  GcRef<XMLElementNode> a = Element("a");
  const ScriptString name = vm.Str("b");
  GcRef<XMLListObject> list = GcRef<XMLListObject>::Adopt(
      XMLListObject::Create(vm.Get(), a.Get(), &name, vm->GetPublicNamespace()));
  list->Append(Element("b", a.Get()).Get());
  // Property reads of a list are E4X reads; the accessor is its slot.
  const Multiname accessor = vm.Public("prototype");
  PropertyRef ref;
  // The full lookup gives a slot reference, which is then read with GetValue twice to see whether
  // both reads give the same object.
  vm->FindPropertyOnValue(&ref, ObjectValue(list.Get()), accessor, PropertyLookupMode::Full);
  ASSERT_TRUE(ref.IsSlot());
  CountedValue first, second;
  ASSERT_TRUE(ref.GetValue(vm.Get(), &first, false, &accessor));
  ASSERT_TRUE(ref.GetValue(vm.Get(), &second, false, &accessor));
  XMLListObject* p1 = AsXMLList(first);
  XMLListObject* p2 = AsXMLList(second);
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(p1, p2);
  EXPECT_NE(p1, list.Get());
  // The new list takes over the target a but not the item: list holds one element, p1 none.
  EXPECT_EQ(p1->GetCount(), 0u);
  EXPECT_EQ(p1->GetTargetObject(), a.Get());
}

// The same function is run on three receivers: the prototype itself gives an empty string, a list
// gives its text "ab", and any other object is a TypeError.
TEST_F(XMLListClassTest, PrototypeToStringKnowsThePrototypeAndLists) {
  ClassObject* cls = ListClass();
  ASSERT_TRUE(cls);
  CountedValue prototype;
  prototype.AssignObject(cls->GetPrototype());
  CountedValue function;
  ASSERT_TRUE(vm->GetPropertyOfValue(prototype, vm.Public("toString"), &function));
  GcRef<XMLListObject> list = ListOf({Text("a").Get(), Text("b").Get()});
  CountedValue plain;
  plain.AdoptObject(vm->MakeObject());

  CountedValue result;
  vm->ExecuteValue(function, prototype, &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(LibraryVm::Text(result), "");
  vm->ExecuteValue(function, ObjectValue(list.Get()), &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(LibraryVm::Text(result), "ab");
  vm->ExecuteValue(function, plain, &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), TypeErrorOf(kError_IncompatibleReceiver));
}

TEST_F(XMLListClassTest, PrototypeFunctionsWithAForeignReceiver) {
  ClassObject* cls = ListClass();
  ASSERT_TRUE(cls);
  CountedValue prototype;
  prototype.AssignObject(cls->GetPrototype());
  CountedValue plain;
  plain.AdoptObject(vm->MakeObject());
  // The property is put on an object that is no list, so the answer true can only come from the
  // rule for ordinary objects.
  ASSERT_TRUE(GetScriptObject(plain)->AddDynamicPropertyByString(vm.Str("own"), Int(1), 0));
  // hasOwnProperty falls back on Object's rule.
  CountedValue hasOwn;
  ASSERT_TRUE(vm->GetPropertyOfValue(prototype, vm.Public("hasOwnProperty"), &hasOwn));
  CountedValue result;
  CountedValue own = vm.StringValue("own");
  vm->ExecuteValue(hasOwn, plain, &result, 1, &own, false);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_TRUE(result.GetBool());
  // A member taken from the prototype refuses a receiver that is no list.
  for (const char* member : {"length", "children", "name", "toXMLString"}) {
    CountedValue function;
    ASSERT_TRUE(vm->GetPropertyOfValue(prototype, vm.Public(member), &function)) << member;
    // result still holds the value of the hasOwnProperty call. Without the reset, the check for
    // undefined after the failed call would look at that old value.
    result.SetUndefined();
    vm->ExecuteValue(function, plain, &result, 0, nullptr, false);
    EXPECT_EQ(vm.TakeError().first, "TypeError") << member;
    EXPECT_TRUE(result.IsUndefined()) << member;
  }
}

TEST_F(XMLListClassTest, PublicNamesReachTheMembersThroughThePrototype) {
  // Call asks for AS3 names; here the members are asked for by CallMethod, and "length" must reach
  // the member although a list also answers for child names.
  GcRef<XMLListObject> list = ListOf({Text("a").Get(), Text("b").Get()});
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(ObjectValue(list.Get()), "length", &result));
  EXPECT_EQ(result.GetInt(), 2);
  ASSERT_TRUE(vm.CallMethod(ObjectValue(list.Get()), "toString", &result));
  EXPECT_EQ(LibraryVm::Text(result), "ab");
}

// The class object

TEST_F(XMLListClassTest, ConstructionAndCall) {
  ClassObject* cls = ListClass();
  ASSERT_TRUE(cls);
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLListObject> list = ListOf({a.Get()});
  CountedValue out;
  CountedValue arg = ObjectValue(list.Get());
  // A list passed to the constructor or to the class as a function comes back as the same object;
  // no copy is made.
  cls->Construct(&out, 1, &arg, false);
  EXPECT_EQ(GetScriptObject(out), list.Get());
  cls->Call(Value::GetUndefinedConst(), &out, 1, &arg);
  EXPECT_EQ(GetScriptObject(out), list.Get());

  arg = ObjectValue(a.Get());
  cls->Call(Value::GetUndefinedConst(), &out, 1, &arg);
  XMLListObject* made = AsXMLList(out);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->GetCount(), 1u);
  EXPECT_EQ(made->GetItem(0), a.Get());
  // A node is wrapped in a new one-item list, which has no target.
  EXPECT_EQ(made->GetTargetObject(), nullptr);

  cls->Construct(&out, 0, nullptr, false);
  ASSERT_TRUE(AsXMLList(out));
  EXPECT_EQ(AsXMLList(out)->GetCount(), 0u);
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLListClassTest, ConstructionFromText) {
  ClassObject* cls = ListClass();
  ASSERT_TRUE(cls);
  // Text between the elements becomes items of its own, as "x" and "y" do, but the lone ";"
  // between two elements leaves no item.
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"<a/><b/>", {"<a/>", "<b/>"}},
      {"<a/>;<b/>", {"<a/>", "<b/>"}},
      {"x<a/>y", {"x", "<a/>", "y"}},
  };
  for (const Case& c : cases) {
    CountedValue arg = vm.StringValue(c.text);
    CountedValue out;
    cls->Construct(&out, 1, &arg, false);
    EXPECT_EQ(vm.TakeError(), kNoError) << c.text;
    XMLListObject* list = AsXMLList(out);
    ASSERT_TRUE(list) << c.text;
    ASSERT_EQ(list->GetCount(), c.items.size()) << c.text;
    for (UInt32 i = 0; i < list->GetCount(); ++i) EXPECT_EQ(XmlText(list->GetItem(i)), c.items[i]) << c.text;
  }
}

TEST_F(XMLListClassTest, ConstructionFromAnUnterminatedTagEnds) {
  ClassObject* cls = ListClass();
  ASSERT_TRUE(cls);
  // Each text breaks off inside a tag, an attribute value or a comment. The test does not fix the
  // outcome: construction must return, with no error or a TypeError, and a list that comes out
  // holds at most two items.
  for (const char* text : {"<a", "<", "<a b='", "x<!--", "<a/><b"}) {
    CountedValue arg = vm.StringValue(text);
    CountedValue out;
    cls->Construct(&out, 1, &arg, false);
    const Error error = vm.TakeError();
    EXPECT_TRUE(error == kNoError || error.first == "TypeError") << text;
    if (XMLListObject* list = AsXMLList(out)) {
      EXPECT_LE(list->GetCount(), 2u) << text;
    }
  }
}

// Hooks

TEST_F(XMLListClassTest, AddingAnElementAndAListJoinsTheSameNodes) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  GcRef<XMLListObject> list = ListOf({a.Get(), b.Get()});
  CountedValue sum;
  // Concat must build a new list and leave both operands alone, so the checks below look at the
  // sum and then at the length of list and the children of x.
  ASSERT_TRUE(vm->GetXmlSupport()->Concat(&sum, ObjectValue(x.Get()), ObjectValue(list.Get())));
  XMLListObject* joined = AsXMLList(sum);
  ASSERT_TRUE(joined);
  EXPECT_NE(joined, list.Get());
  ASSERT_EQ(joined->GetCount(), 3u);
  EXPECT_EQ(joined->GetItem(0), x.Get());
  EXPECT_EQ(joined->GetItem(1), a.Get());
  EXPECT_EQ(joined->GetItem(2), b.Get());
  EXPECT_EQ(joined->GetTargetObject(), nullptr);
  EXPECT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(x->GetChildCount(), 0u);
  // The other order, and a list added to itself.
  ASSERT_TRUE(vm->GetXmlSupport()->Concat(&sum, ObjectValue(list.Get()), ObjectValue(list.Get())));
  ASSERT_TRUE(AsXMLList(sum));
  // Two items plus the same two make four: nodes that occur twice are kept. The operand is both
  // sides of the sum and must still have its two items afterwards.
  EXPECT_EQ(AsXMLList(sum)->GetCount(), 4u);
  EXPECT_EQ(list->GetCount(), 2u);
}

TEST_F(XMLListClassTest, EnumerationYieldsIndicesAndItems) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  GcRef<XMLListObject> list = ListOf({a.Get(), b.Get()});
  std::vector<std::string> names;
  std::vector<ScriptObject*> values;
  // 0 both starts the walk and marks its end, so the index of the first item cannot be 0 itself.
  // The names read through it still count from "0".
  for (UPInt i = list->NextDynamicIndex(0); i != 0; i = list->NextDynamicIndex(i)) {
    CountedValue name, value;
    list->GetDynamicNameAt(&name, i);
    list->GetDynamicValue(&value, i);
    names.push_back(vm.ToText(name));
    values.push_back(GetScriptObject(value));
    // Stops the walk if it fails to end after the two items.
    ASSERT_LT(names.size(), 3u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(values, (std::vector<ScriptObject*>{a.Get(), b.Get()}));
  EXPECT_EQ(List()->NextDynamicIndex(0), 0u);
}

TEST_F(XMLListClassTest, DescendantsOperatorGathersEveryItemsDescendants) {
  GcRef<XMLElementNode> a = Element("a"), x = Element("x");
  // c lies two levels below a, which shows that the search goes deeper than the children. The
  // reference to b is dropped here, so a has to keep it.
  GcRef<XMLElementNode> ac = Element("c", Element("b", a.Get()).Get());
  GcRef<XMLElementNode> xc = Element("c", x.Get());
  GcRef<XMLListObject> list = ListOf({a.Get(), x.Get()});
  // v is both input and output: the list goes in, and the list of nodes found replaces it.
  CountedValue v = ObjectValue(list.Get());
  ASSERT_TRUE(vm->GetXmlSupport()->Descendants(&v, vm.Public("c")));
  XMLListObject* found = AsXMLList(v);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->GetCount(), 2u);
  EXPECT_EQ(found->GetItem(0), ac.Get());
  EXPECT_EQ(found->GetItem(1), xc.Get());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
