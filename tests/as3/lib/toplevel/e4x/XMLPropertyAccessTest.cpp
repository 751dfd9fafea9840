// Property access on XML nodes and lists: reads by name and index, the
// result lists and their targets, assignment that creates, replaces and
// removes nodes, deletion, descendants, name and namespace matching.
#include <new>
#include <vector>

#include "as3/vm/PropertyRef.h"
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Tests drive ScriptObject's property calls with names from the small factories below and compare
// the outcome as short strings. Name, AttrName, AnyNsName, OpenName and IndexName form the keys,
// Get and GetList read, and Items, Children and Attributes render nodes in order. A single string
// such as "a,b,'t'" therefore checks count, order, kind and name at once; node identity needs its
// own expectation.
class XMLPropertyAccessTest : public E4XTest {
 protected:
  // The default XML namespace belongs to the vm, and a test may set it. Resetting it here also
  // covers a test that an ASSERT leaves early, and it happens before the base class is torn down.
  ~XMLPropertyAccessTest() override { vm->SetDefaultXmlNamespace(nullptr); }

  // A name in one namespace (the public one by default).
  Multiname Name(const char* text, NamespaceObject* ns = nullptr) {
    return Multiname(ns ? ns : vm->GetPublicNamespace(), vm.Str(text));
  }
  Multiname AttrName(const char* text, NamespaceObject* ns = nullptr) {
    Multiname name = Name(text, ns);
    // The flag is added to those the constructor gave the name; a plain assignment would drop
    // them.
    name.SetFlags(name.GetFlags() | Multiname::kAttribute);
    return name;
  }
  // A name without a namespace: every namespace.
  Multiname AnyNsName(const char* text) { return Multiname(nullptr, vm.Str(text)); }
  // The form byte code gives an unqualified name: the set of open
  // namespaces, the public one among them.
  Multiname OpenName(const char* text, bool attribute = false) {
    NamespaceObject* members[] = {vm->GetPublicNamespace()};
    // Adopt takes over the reference that new produced. This local reference ends when the
    // function returns, so from then on the set lives by what the name holds.
    GcRef<NamespaceSet> set =
        GcRef<NamespaceSet>::Adopt(new (vm->GetHeap()) NamespaceSet(vm->GetCollector(), vm->GetHeap(), members, 1));
    Multiname name(nullptr, vm.Str(text));
    name.SetNamespaceSet(set.Get());
    if (attribute) name.SetFlags(name.GetFlags() | Multiname::kAttribute);
    return name;
  }
  // The index travels as a number value, not as a string, so IndexName(1) and OpenName("1") are
  // different requests: the first addresses a position, the second a node name.
  Multiname IndexName(UInt32 index) {
    CountedValue v;
    v.SetUInt(index);
    return Multiname(vm->GetPublicNamespace(), v);
  }

  // object[name]; *found the answer.
  CountedValue Get(ScriptObject* object, const Multiname& name, bool* found = nullptr) {
    Value out;
    const bool answer = object->GetProperty(name, &out);
    if (found) *found = answer;
    // GetProperty leaves a reference in the raw Value that the caller must give back. The counted
    // copy is made before the release, because a freshly built result list may have no other
    // owner.
    CountedValue held(out);
    out.Release();
    return held;
  }
  // The list object[name] gives (null when it is no list).
  GcRef<XMLListObject> GetList(ScriptObject* object, const Multiname& name, bool* found = nullptr) {
    CountedValue v = Get(object, name, found);
    // The returned reference is taken while v still holds the list; v lets go of it at the end of
    // this function.
    return GcRef<XMLListObject>(AsXMLList(v));
  }
  // Local names of the items; texts quoted, attributes as @name=value.
  static std::string Items(const XMLListObject* list) {
    std::string out;
    // A null list renders as "", just like an empty one. Where the difference matters, a test has
    // to assert the list itself first.
    for (UInt32 i = 0; list && i < list->GetCount(); ++i) {
      const XMLNode* n = list->GetItem(i);
      if (i) out += ",";
      switch (n->GetNodeKind()) {
        case kXMLKind_Text:
          // Text and comment nodes carry their content where elements carry their name, so
          // GetLocalName gives the characters. The quotes and the # keep a text "a" apart from an
          // element a.
          out += "'" + Str(n->GetLocalName()) + "'";
          break;
        case kXMLKind_Comment:
          out += "#" + Str(n->GetLocalName());
          break;
        case kXMLKind_Attribute:
          // The kind was just checked, which is what makes the downcast valid.
          out += "@" + Str(n->GetLocalName()) + "=" + Str(static_cast<const XMLAttributeNode*>(n)->GetValue());
          break;
        default:
          out += Str(n->GetLocalName());
          break;
      }
    }
    return out;
  }
  // The children of e in the same form.
  std::string Children(XMLElementNode* e) {
    // The children go into a temporary list so that Items does the formatting for trees and for
    // results alike, and both can be compared with the same strings.
    GcRef<XMLListObject> list = List();
    for (UInt32 i = 0; i < e->GetChildCount(); ++i) list->Append(e->GetChild(i));
    return Items(list.Get());
  }
  std::string Attributes(XMLElementNode* e) {
    GcRef<XMLListObject> list = List();
    for (UInt32 i = 0; i < e->GetAttributeCount(); ++i) list->Append(e->GetAttribute(i));
    return Items(list.Get());
  }
  // Child i must exist and be an element, since callers use the result without a check. They
  // compare Children first, with ASSERT_EQ where the shape is not yet certain.
  XMLElementNode* ChildElement(XMLElementNode* e, UInt32 i) { return e->GetChild(i)->AsElement(); }
  CountedValue S(const char* text) { return vm.StringValue(text); }
};

// <r k="0"><a>1</a><b/><a>2</a>txt<!--c--></r>
struct Mixed {
  // Handles to the elements that tests compare by identity. The texts and the comment are reached
  // through the tree.
  GcRef<XMLElementNode> r, a1, b, a2;
};

// Fixture for the tests that start from the Mixed tree; each test builds its own, so changes made
// by one do not reach another.
class XMLPropertyReadTest : public XMLPropertyAccessTest {
 protected:
  // Passing a parent to Element, Text or Comment attaches the new node behind the children already
  // there. The order of these calls is thus the document order on which the expected strings rest:
  // a,b,a,'txt',#c.
  Mixed Build() {
    Mixed m;
    m.r = Element("r");
    m.r->AddAttribute(nullptr, vm.Str("k"), vm.Str("0"));
    m.a1 = Element("a", m.r.Get());
    Text("1", m.a1.Get());
    m.b = Element("b", m.r.Get());
    m.a2 = Element("a", m.r.Get());
    Text("2", m.a2.Get());
    Text("txt", m.r.Get());
    Comment("c", m.r.Get());
    return m;
  }
};

// Each row checks two separate answers: the found flag, and the list that comes back. A missing
// child name such as zz yields found == false and still a real, empty list.
TEST_F(XMLPropertyReadTest, NamesSelectChildrenAttributesOrTheNodeItself) {
  Mixed m = Build();
  struct Case {
    Multiname name;
    const char* items;  // null: the read gives no list
    bool found;
  };
  const Case cases[] = {
      {OpenName("a"), "a,a", true},
      {OpenName("*"), "a,b,a,'txt',#c", true},
      {OpenName(""), "a,b,a,'txt',#c", true},
      {OpenName("k", true), "@k=0", true},
      {OpenName("*", true), "@k=0", true},
      {OpenName("zz"), "", false},
      // Texts and comments answer the any-name only.
      {OpenName("txt"), "", false},
      {OpenName("c"), "", false},
      // An attribute read finds even when nothing matches.
      {OpenName("zz", true), "", true},
      {IndexName(1), nullptr, false},
  };
  for (const Case& c : cases) {
    bool found = false;
    CountedValue v = Get(m.r.Get(), c.name, &found);
    EXPECT_EQ(found, c.found) << c.items;
    if (!c.items) {
      // An element answers index 0 with itself and has no further index, so index 1 reads as
      // undefined instead of an empty list.
      EXPECT_TRUE(v.IsUndefined());
      continue;
    }
    XMLListObject* list = AsXMLList(v);
    // Needed before Items, which would turn a null list into "" and let the rows that expect no
    // matches pass.
    ASSERT_NE(list, nullptr) << c.items;
    EXPECT_EQ(Items(list), c.items);
    // The target is the element that was read, for child, attribute and empty results alike.
    EXPECT_EQ(list->GetTargetObject(), m.r.Get());
  }
  bool found = false;
  CountedValue self = Get(m.r.Get(), IndexName(0), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(AsXMLNode(self), m.r.Get());
}

// The recorded object, name and namespace are what a later assignment through the empty list needs
// in order to create the missing element, as the list assignment tests further down do.
TEST_F(XMLPropertyReadTest, AResultListRemembersTheElementAndTheName) {
  Mixed m = Build();
  GcRef<XMLListObject> list = GetList(m.r.Get(), OpenName("zz"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0u);
  EXPECT_EQ(list->GetTargetObject(), m.r.Get());
  EXPECT_EQ(Str(list->GetTargetProperty()), "zz");
  ASSERT_NE(list->GetTargetNamespace(), nullptr);
  EXPECT_TRUE(list->GetTargetNamespace()->Matches(vm->GetPublicNamespace()));
  // A name that is no string gives a list without target.
  CountedValue half;
  // 0.5 is neither a string nor an index, so there is no name under which an element could later
  // be created.
  half.SetNumber(0.5);
  GcRef<XMLListObject> untargeted = GetList(m.r.Get(), Multiname(vm->GetPublicNamespace(), half));
  ASSERT_TRUE(untargeted);
  EXPECT_EQ(untargeted->GetTargetObject(), nullptr);
}

TEST_F(XMLPropertyReadTest, ListsReadItemsByIndexAndChildrenOfEveryElementItem) {
  Mixed m = Build();
  GcRef<XMLListObject> as = GetList(m.r.Get(), OpenName("a"));
  ASSERT_TRUE(as);
  bool found = false;
  // The list holds a1 and a2: index 1 is the last item, and index 2 equals the count and is
  // already out of range.
  EXPECT_EQ(AsXMLNode(Get(as.Get(), IndexName(1), &found)), m.a2.Get());
  EXPECT_TRUE(found);
  EXPECT_TRUE(Get(as.Get(), IndexName(2), &found).IsUndefined());
  EXPECT_FALSE(found);
  // The text children of both a elements, in item order.
  GcRef<XMLListObject> texts = GetList(as.Get(), OpenName("*"), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(Items(texts.Get()), "'1','2'");
  // The target is the list that was read, not one of its elements. Reads on results therefore
  // build a chain of lists that leads back to the first element.
  EXPECT_EQ(texts->GetTargetObject(), as.Get());
  // Both a elements hold a text, and one reads "1", but a text's content is not a name that can be
  // asked for.
  EXPECT_EQ(Items(GetList(as.Get(), OpenName("1")).Get()), "");
  GcRef<XMLListObject> all = List();
  // The items are r and a1. Only r has the attribute k, so a1 adds nothing and the result is a
  // single attribute.
  all->Append(m.r.Get());
  all->Append(m.a1.Get());
  EXPECT_EQ(Items(GetList(all.Get(), OpenName("k", true)).Get()), "@k=0");
  // As with an element, a name nobody matches clears the found flag but still gives a list.
  EXPECT_EQ(Items(GetList(all.Get(), OpenName("zz"), &found).Get()), "");
  EXPECT_FALSE(found);
}

TEST_F(XMLPropertyReadTest, HasOwnNameAndHasNamedProperty) {
  Mixed m = Build();
  struct Case {
    Multiname name;
    bool element, list;
  };
  const Case cases[] = {
      {IndexName(0), true, true},          {IndexName(1), false, true},    {IndexName(2), false, false},
      {OpenName("a"), true, true},         {OpenName("zz"), false, false}, {OpenName("k", true), true, true},
      {OpenName("q", true), false, false},
  };
  // The list holds r and b, so index 1 exists on it though not on the element. For a name, one
  // matching item is enough: b has neither an a child nor a k attribute, but r has both.
  GcRef<XMLListObject> list = List();
  list->Append(m.r.Get());
  list->Append(m.b.Get());
  for (const Case& c : cases) {
    EXPECT_EQ(m.r->HasOwnName(c.name), c.element);
    EXPECT_EQ(list->HasOwnName(c.name), c.list);
  }
  EXPECT_TRUE(m.r->HasNamedProperty(vm.Str("a")));
  // This call takes a plain string, in which a leading @ asks for an attribute. "@a" fails because
  // a is a child element here, and "" fails although OpenName("") reads all children.
  EXPECT_TRUE(m.r->HasNamedProperty(vm.Str("@k")));
  EXPECT_FALSE(m.r->HasNamedProperty(vm.Str("@a")));
  EXPECT_FALSE(m.r->HasNamedProperty(vm.Str("")));
  EXPECT_FALSE(Text("t")->HasNamedProperty(vm.Str("t")));
  // Starts at a value that no outcome gives, so both calls are seen to write it. On a miss the
  // index becomes the number of attributes: r has one, hence 1.
  UInt32 index = 99;
  EXPECT_TRUE(m.r->FindAttributeIndex(AttrName("k"), &index));
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(m.r->FindAttributeIndex(AttrName("q"), &index));
  EXPECT_EQ(index, 1u);
}

// The lookup has two steps. FindDynamicProperty stores the element in ref.This when the name
// matches, and GetValue then reads the name from it. A name without a match leaves the reference
// not found.
TEST_F(XMLPropertyReadTest, ScopeLookupNamesTheElementAndReadsTheMatches) {
  Mixed m = Build();
  PropertyRef ref;
  const Multiname a = OpenName("a");
  m.r->FindDynamicProperty(&ref, a);
  ASSERT_TRUE(ref.IsFound());
  EXPECT_EQ(GetScriptObject(ref.This), m.r.Get());
  CountedValue v;
  ASSERT_TRUE(ref.GetValue(vm.Get(), &v, false, &a));
  EXPECT_EQ(Items(AsXMLList(v)), "a,a");
  PropertyRef missing;
  m.r->FindDynamicProperty(&missing, OpenName("zz"));
  EXPECT_FALSE(missing.IsFound());
  PropertyRef attribute;
  m.r->FindDynamicProperty(&attribute, OpenName("k", true));
  EXPECT_TRUE(attribute.IsFound());
}

// The same reads and writes as through the objects, but entered by the vm's calls on plain values.
// Setting b to a text refills the existing element, which is why the handle m.b sees the new
// child.
TEST_F(XMLPropertyReadTest, TheVmReadsAndWritesXmlThroughTheNodes) {
  Mixed m = Build();
  const CountedValue r = ObjectValue(m.r.Get());
  CountedValue v;
  EXPECT_TRUE(vm->GetPropertyOfValue(r, OpenName("a"), &v));
  EXPECT_EQ(Items(AsXMLList(v)), "a,a");
  EXPECT_TRUE(vm->SetPropertyOfValue(r, OpenName("k", true), S("9")));
  EXPECT_TRUE(vm->SetPropertyOfValue(r, OpenName("b"), S("t")));
  EXPECT_EQ(Attributes(m.r.Get()), "@k=9");
  EXPECT_EQ(Children(m.b.Get()), "'t'");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

// The value is input and output at once, so the second call works on the list the first one left.
// Of those seven items only the two a elements have children, which leaves '1' and '2'.
TEST_F(XMLPropertyReadTest, TheDescendantsOperatorReplacesTheValueByTheMatches) {
  Mixed m = Build();
  CountedValue v = ObjectValue(m.r.Get());
  ASSERT_TRUE(vm->GetXmlSupport()->Descendants(&v, OpenName("*")));
  EXPECT_EQ(Items(AsXMLList(v)), "a,'1',b,a,'2','txt',#c");
  ASSERT_TRUE(vm->GetXmlSupport()->Descendants(&v, OpenName("*")));
  EXPECT_EQ(Items(AsXMLList(v)), "'1','2'");
}

// Assignment to an element.

TEST_F(XMLPropertyAccessTest, AssigningTextCreatesOrRefillsTheFirstMatch) {
  GcRef<XMLElementNode> x = Element("x");
  // x has no a, so the element is made first and the text is put inside it. The value does not
  // become a direct child of x.
  ASSERT_TRUE(x->SetProperty(OpenName("a"), S("t")));
  ASSERT_EQ(Children(x.Get()), "a");
  EXPECT_EQ(Children(ChildElement(x.Get(), 0)), "'t'");
  EXPECT_EQ(x->GetChild(0)->GetParent(), x.Get());

  GcRef<XMLElementNode> y = Element("y");
  GcRef<XMLElementNode> a1 = Element("a", y.Get());
  Text("old", a1.Get());
  Element("b", y.Get());
  GcRef<XMLElementNode> a2 = Element("a", y.Get());
  // With children a1, b, a2 the first match stays the same node and gets new content, b is left
  // alone and a2 is removed: a,b.
  ASSERT_TRUE(y->SetProperty(OpenName("a"), S("t")));
  EXPECT_EQ(Children(y.Get()), "a,b");
  EXPECT_EQ(y->GetChild(0), a1.Get());
  EXPECT_EQ(Children(a1.Get()), "'t'");

  // The empty string empties the element and adds no text node.
  ASSERT_TRUE(y->SetProperty(OpenName("a"), S("")));
  EXPECT_EQ(a1->GetChildCount(), 0u);
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLPropertyAccessTest, AssigningANodeOrListPutsCopiesInPlace) {
  GcRef<XMLElementNode> x = Element("x");
  Element("a", x.Get());
  Element("c", x.Get());
  GcRef<XMLElementNode> n = Element("n");
  Text("v", n.Get());
  ASSERT_TRUE(x->SetProperty(OpenName("a"), ObjectValue(n.Get())));
  ASSERT_EQ(Children(x.Get()), "n,c");
  // The child is a different node from n, and n keeps its null parent. The copy is deep, since the
  // text 'v' came along.
  EXPECT_NE(x->GetChild(0), n.Get());
  EXPECT_EQ(x->GetChild(0)->GetParent(), x.Get());
  EXPECT_EQ(n->GetParent(), nullptr);
  EXPECT_EQ(Children(ChildElement(x.Get(), 0)), "'v'");

  // A list takes the place of the match; a missing name appends.
  GcRef<XMLListObject> list = List();
  GcRef<XMLElementNode> p = Element("p");
  GcRef<XMLElementNode> q = Element("q");
  list->Append(p.Get());
  list->Append(q.Get());
  // c stands at index 1 of n,c. Both list items go in at that place, giving n,p,q.
  ASSERT_TRUE(x->SetProperty(OpenName("c"), ObjectValue(list.Get())));
  EXPECT_EQ(Children(x.Get()), "n,p,q");
  // Nothing matches zz, so the copy goes to the end. It keeps its own name n; the name in the
  // assignment only selects what to replace.
  ASSERT_TRUE(x->SetProperty(OpenName("zz"), ObjectValue(n.Get())));
  EXPECT_EQ(Children(x.Get()), "n,p,q,n");
  // An ancestor is copied too, so no cycle arises.
  XMLElementNode* inner = ChildElement(x.Get(), 0);
  // inner is a child of x, so inserting x itself would close a loop. The copy again appears under
  // its own name x, not as "up".
  ASSERT_TRUE(inner->SetProperty(OpenName("up"), ObjectValue(x.Get())));
  EXPECT_EQ(Children(inner), "'v',x");
  EXPECT_NE(inner->GetChild(1), x.Get());
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLPropertyAccessTest, AttributeAssignmentStoresOneText) {
  GcRef<XMLElementNode> x = Element("x");
  ASSERT_TRUE(x->SetProperty(OpenName("k", true), S("v")));
  EXPECT_EQ(Attributes(x.Get()), "@k=v");
  EXPECT_EQ(x->GetAttribute(0)->GetParent(), x.Get());

  GcRef<XMLListObject> list = List();
  GcRef<XMLElementNode> a = Element("a");
  Text("1", a.Get());
  list->Append(a.Get());
  list->Append(Text("two words").Get());
  GcRef<XMLElementNode> b = Element("b");
  // The items' texts are joined by one space: "1", "two words" and the empty text of b give "1 two
  // words " with a trailing space. Without b the space at the end would be missing.
  list->Append(b.Get());
  ASSERT_TRUE(x->SetProperty(OpenName("k", true), ObjectValue(list.Get())));
  EXPECT_EQ(Attributes(x.Get()), "@k=1 two words ");
  // For an attribute, an element value counts as its text, here "1", and no node is stored.
  ASSERT_TRUE(x->SetProperty(AttrName("m"), ObjectValue(a.Get())));
  EXPECT_EQ(Attributes(x.Get()), "@k=1 two words ,@m=1");
  CountedValue number;
  number.SetInt(42);
  ASSERT_TRUE(x->SetProperty(OpenName("m", true), number));
  EXPECT_EQ(Attributes(x.Get()), "@k=1 two words ,@m=42");

  // Several matches (any name): the first takes the value, the later ones
  // leave the element.
  GcRef<XMLAttributeNode> later(x->GetAttribute(1));
  ASSERT_TRUE(x->SetProperty(AttrName("*"), S("all")));
  EXPECT_EQ(Attributes(x.Get()), "@k=all");
  EXPECT_EQ(later->GetParent(), nullptr);
}

TEST_F(XMLPropertyAccessTest, IndexAndNamedAssignmentErrors) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLNode> t = Text("t");
  GcRef<XMLListObject> two = List();
  // Both elements are children of x as well as items of the list, which lets the last expectation
  // show that the refused assignments changed nothing in the tree.
  two->Append(Element("a", x.Get()).Get());
  two->Append(Element("b", x.Get()).Get());
  struct Case {
    ScriptObject* object;
    Multiname name;
    Error error;
  };
  const Case cases[] = {
      {x.Get(), IndexName(0), {"TypeError", kError_XmlIndexAssignment}},
      {t.Get(), IndexName(0), {"TypeError", kError_XmlIndexAssignment}},
      {t.Get(), OpenName("a"), kNoError},
      {two.Get(), OpenName("c"), {"TypeError", kError_XmlAssignToList}},
      {two.Get(), OpenName("c", true), {"TypeError", kError_XmlAssignToList}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.object->SetProperty(c.name, S("v")));
    // Taking the error must also clear it: the third row expects none right after two rows that
    // raised one.
    EXPECT_EQ(vm.TakeError(), c.error);
  }
  XMLNode* node = nullptr;
  // A list of two items does not stand for a single node. The call fails, leaves the pointer null
  // and raises the same error as the named assignment.
  EXPECT_FALSE(two->ResolveValue(&node));
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlAssignToList));
  EXPECT_EQ(Children(x.Get()), "a,b");
}

// An index assignment on a list inserts the given node itself, not a copy, so a loop is possible
// here. The item d sits in c, and putting c or its parent r in that place would make c contain
// itself.
TEST_F(XMLPropertyAccessTest, ListAssignmentRefusesToMakeAnElementItsOwnDescendant) {
  GcRef<XMLElementNode> r = Element("r");
  GcRef<XMLElementNode> c = Element("c", r.Get());
  GcRef<XMLElementNode> d = Element("d", c.Get());
  GcRef<XMLListObject> ds = GetList(c.Get(), OpenName("d"));
  ASSERT_EQ(Items(ds.Get()), "d");
  for (XMLElementNode* ancestor : {r.Get(), c.Get()}) {
    EXPECT_FALSE(ds->SetProperty(IndexName(0), ObjectValue(ancestor)));
    EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle));
  }
  // The refusal comes without side effects: d is still in c, and c still in r.
  EXPECT_EQ(Children(c.Get()), "d");
  EXPECT_EQ(Children(r.Get()), "c");
}

TEST_F(XMLPropertyAccessTest, ReplaceKeepsTheFirstMatchOnly) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> a1 = Element("a", x.Get());
  Element("b", x.Get());
  GcRef<XMLElementNode> a2 = Element("a", x.Get());
  // Unlike SetProperty, Replace swaps the matching element for the value: the text stands where a1
  // stood instead of filling it. The second match a2 is dropped.
  ASSERT_TRUE(x->Replace(OpenName("a"), S("t")));
  EXPECT_EQ(Children(x.Get()), "'t',b");
  EXPECT_EQ(a1->GetParent(), nullptr);
  EXPECT_EQ(a2->GetParent(), nullptr);
  // A name without a match still reports success, but nothing is appended, again unlike
  // SetProperty.
  ASSERT_TRUE(x->Replace(OpenName("zz"), S("u")));
  EXPECT_EQ(Children(x.Get()), "'t',b");
  // Here an index means a child position, while SetProperty with an index on an element is an
  // error. Position 1 is b, and a copy of the detached a1 takes its place.
  ASSERT_TRUE(x->Replace(IndexName(1), ObjectValue(a1.Get())));
  EXPECT_EQ(Children(x.Get()), "'t',a");
  EXPECT_NE(x->GetChild(1), a1.Get());
}

// Assignment through lists.

TEST_F(XMLPropertyAccessTest, AssigningIndexZeroOfAMissingNameCreatesTheElement) {
  GcRef<XMLElementNode> x = Element("x");
  Element("first", x.Get());
  GcRef<XMLListObject> bs = GetList(x.Get(), OpenName("b"));
  ASSERT_TRUE(bs);
  // bs is empty, but its target is x with the name b. Assigning index 0 creates b at the end of x,
  // fills it with the text and makes it the list's first item.
  ASSERT_TRUE(bs->SetProperty(IndexName(0), S("t")));
  ASSERT_EQ(Children(x.Get()), "first,b");
  XMLElementNode* b = ChildElement(x.Get(), 1);
  EXPECT_EQ(b->GetParent(), x.Get());
  EXPECT_EQ(Children(b), "'t'");
  ASSERT_EQ(bs->GetCount(), 1u);
  EXPECT_EQ(bs->GetItem(0), b);
  // The next index goes right after it.
  Element("last", x.Get());
  // The list has one item, so index 5 is past its end and acts as the next free index, 1. The new
  // element goes behind the list's last item in the parent, which puts it before "last" instead of
  // at the end of x.
  ASSERT_TRUE(bs->SetProperty(IndexName(5), S("u")));
  EXPECT_EQ(Children(x.Get()), "first,b,b,last");
  EXPECT_EQ(Items(bs.Get()), "b,b");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLPropertyAccessTest, NamedAssignmentOnAnEmptyListResolvesItsTarget) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLListObject> as = GetList(x.Get(), OpenName("a"));
  // as targets x under the name a, and bs targets as under the name b. Both are empty, and nothing
  // has been added to x so far.
  GcRef<XMLListObject> bs = GetList(as.Get(), OpenName("b"));
  ASSERT_TRUE(as && bs);
  // x.a.b.c = "t": the missing a and b are made on the way down.
  ASSERT_TRUE(bs->SetProperty(OpenName("c"), S("t")));
  ASSERT_EQ(Children(x.Get()), "a");
  XMLElementNode* a = ChildElement(x.Get(), 0);
  ASSERT_EQ(Children(a), "b");
  XMLElementNode* b = ChildElement(a, 0);
  ASSERT_EQ(Children(b), "c");
  EXPECT_EQ(Children(ChildElement(b, 0)), "'t'");
  // The lists along the way pick up the elements made for them, so a second assignment through
  // either would find those items.
  EXPECT_EQ(Items(as.Get()), "a");
  EXPECT_EQ(Items(bs.Get()), "b");

  // A list without target has nothing to resolve.
  GcRef<XMLListObject> loose = List();
  // The failure shows in the return value alone; no error is raised.
  EXPECT_FALSE(loose->SetProperty(OpenName("c"), S("t")));
  EXPECT_EQ(loose->GetCount(), 0u);
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLPropertyAccessTest, IndexAssignmentReplacesItemsInTheirParents) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> a1 = Element("a", x.Get());
  GcRef<XMLElementNode> a2 = Element("a", x.Get());
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("k"), vm.Str("0")));
  GcRef<XMLListObject> as = GetList(x.Get(), OpenName("a"));
  GcRef<XMLElementNode> n = Element("n");
  // A node takes the item's place in the parent, as itself.
  ASSERT_TRUE(as->SetProperty(IndexName(1), ObjectValue(n.Get())));
  EXPECT_EQ(Children(x.Get()), "a,n");
  EXPECT_EQ(x->GetChild(1), n.Get());
  EXPECT_EQ(as->GetItem(1), n.Get());
  // A text fills an element item.
  ASSERT_TRUE(as->SetProperty(IndexName(0), S("t")));
  EXPECT_EQ(Children(a1.Get()), "'t'");
  EXPECT_EQ(as->GetItem(0), a1.Get());
  // An attribute item sets the attribute of its parent.
  GcRef<XMLListObject> ks = GetList(x.Get(), OpenName("k", true));
  ASSERT_TRUE(ks->SetProperty(IndexName(0), S("9")));
  EXPECT_EQ(Attributes(x.Get()), "@k=9");
  // After the write the list's item must be the very attribute the element holds, or a later write
  // through the list would miss it.
  EXPECT_EQ(ks->GetItem(0), x->GetAttribute(0));
  EXPECT_EQ(vm.TakeError(), kNoError);
}

// Deletion.

TEST_F(XMLPropertyAccessTest, DeletingRemovesMatchesAndClearsTheirParents) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> a1 = Element("a", x.Get());
  Element("b", x.Get());
  GcRef<XMLElementNode> a2 = Element("a", x.Get());
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("k"), vm.Str("0")));
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("m"), vm.Str("1")));
  EXPECT_TRUE(x->DeleteProperty(OpenName("a")));
  EXPECT_EQ(Children(x.Get()), "b");
  EXPECT_EQ(a1->GetParent(), nullptr);
  EXPECT_EQ(a2->GetParent(), nullptr);
  // Deleting a name that matches nothing counts as success.
  EXPECT_TRUE(x->DeleteProperty(OpenName("zz")));
  EXPECT_TRUE(x->DeleteProperty(OpenName("m", true)));
  EXPECT_EQ(Attributes(x.Get()), "@k=0");
}

TEST_F(XMLPropertyAccessTest, DeletingAListIndexRemovesTheItemFromItsParent) {
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> a = Element("a", x.Get());
  Element("b", x.Get());
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("k"), vm.Str("0")));
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("m"), vm.Str("1")));
  GcRef<XMLListObject> attributes = GetList(x.Get(), OpenName("*", true));
  ASSERT_EQ(Items(attributes.Get()), "@k=0,@m=1");
  // The item leaves both the element and the list, so the remaining attribute m moves from index 1
  // to index 0.
  EXPECT_TRUE(attributes->DeleteProperty(IndexName(0)));
  EXPECT_EQ(Attributes(x.Get()), "@m=1");
  EXPECT_EQ(Items(attributes.Get()), "@m=1");
  // An index past the end is accepted and changes nothing.
  EXPECT_TRUE(attributes->DeleteProperty(IndexName(7)));

  GcRef<XMLListObject> children = GetList(x.Get(), OpenName("*"));
  EXPECT_TRUE(children->DeleteProperty(IndexName(0)));
  EXPECT_EQ(Children(x.Get()), "b");
  EXPECT_EQ(a->GetParent(), nullptr);
  // A name deletes in every element item.
  GcRef<XMLListObject> xs = List();
  // The list's only item is x. Deleting by name works inside that item and removes its child b;
  // the index form above would take x itself out of the list.
  xs->Append(x.Get());
  EXPECT_TRUE(xs->DeleteProperty(OpenName("b")));
  EXPECT_EQ(x->GetChildCount(), 0u);
}

// Descendants.

TEST_F(XMLPropertyAccessTest, DescendantsComeInDocumentOrder) {
  // <r k="0"><a k="1"><c/><b><c/></b></a><c k="2"/></r>, the c elements
  // told apart by a text child each.
  GcRef<XMLElementNode> r = Element("r");
  r->AddAttribute(nullptr, vm.Str("k"), vm.Str("0"));
  GcRef<XMLElementNode> a = Element("a", r.Get());
  a->AddAttribute(nullptr, vm.Str("k"), vm.Str("1"));
  // The texts 1, 2 and 3 number the c elements in the order a walk from the top meets them, though
  // they sit at different depths.
  Text("1", Element("c", a.Get()).Get());
  GcRef<XMLElementNode> b = Element("b", a.Get());
  Text("2", Element("c", b.Get()).Get());
  GcRef<XMLElementNode> c3 = Element("c", r.Get());
  Text("3", c3.Get());
  c3->AddAttribute(nullptr, vm.Str("k"), vm.Str("2"));

  struct Case {
    Multiname name;
    const char* items;
  };
  // An element comes before its own content, and the element the search starts from is not listed.
  // Attributes do not appear under the any-name; for an attribute name the search does include the
  // starting element, hence @k=0 first.
  const Case cases[] = {
      {OpenName("c"), "c,c,c"},
      {OpenName("*"), "a,c,'1',b,c,'2',c,'3'"},
      {OpenName("k", true), "@k=0,@k=1,@k=2"},
      {OpenName("zz"), ""},
  };
  for (const Case& c : cases) {
    GcRef<XMLListObject> list = List();
    ASSERT_TRUE(r->GetDescendants(list.Get(), c.name));
    EXPECT_EQ(Items(list.Get()), c.items);
  }
  GcRef<XMLListObject> cs = List();
  ASSERT_TRUE(r->GetDescendants(cs.Get(), OpenName("c")));
  // Item i must be the c whose text is i + 1. The string "c,c,c" alone would not show a wrong
  // order.
  for (UInt32 i = 0; i < cs->GetCount(); ++i)
    EXPECT_EQ(Str(cs->GetItem(i)->AsElement()->GetChild(0)->GetLocalName()), std::to_string(i + 1));

  // Over a list: each item's descendants in item order.
  GcRef<XMLListObject> items = List();
  // c3 is put before a although it comes later in the document, which shows that the list's order
  // decides. The loose text has no descendants and adds nothing.
  items->Append(c3.Get());
  items->Append(a.Get());
  items->Append(Text("loose").Get());
  // The call hands its caller a reference, and Adopt takes it over without counting another.
  GcRef<XMLListObject> found = GcRef<XMLListObject>::Adopt(items->GetDescendantsByName(OpenName("*")));
  ASSERT_TRUE(found);
  EXPECT_EQ(Items(found.Get()), "'3',c,'1',b,c,'2'");
}

TEST_F(XMLPropertyAccessTest, DescendantsOfAVeryDeepChainNeedNoDeepStack) {
  // With one stack frame per level, a walk of this depth could exhaust the stack.
  constexpr UInt32 kDepth = 100000;
  GcRef<XMLElementNode> root = Element("n");
  {
    // The block ends the loop's handle to the innermost element, so that afterwards the chain is
    // held through root.
    GcRef<XMLElementNode> node = root;
    for (UInt32 i = 0; i < kDepth; ++i) {
      node = Element(i + 1 == kDepth ? "leaf" : "n", node.Get());
      ASSERT_TRUE(node);
    }
  }
  GcRef<XMLListObject> list = List();
  ASSERT_TRUE(root->GetDescendants(list.Get(), OpenName("n")));
  // The chain has kDepth elements below root. The innermost is named leaf and root itself is not a
  // descendant, which leaves 99999 named n.
  EXPECT_EQ(list->GetCount(), kDepth - 1);
  GcRef<XMLListObject> leaf = List();
  ASSERT_TRUE(root->GetDescendants(leaf.Get(), OpenName("leaf")));
  ASSERT_EQ(leaf->GetCount(), 1u);
  EXPECT_EQ(leaf->GetItem(0)->AsElement()->GetChildCount(), 0u);
  // The test's handles go before the collector is run; a list or root still held here would keep
  // part of the chain alive.
  list = GcRef<XMLListObject>();
  leaf = GcRef<XMLListObject>();
  root = GcRef<XMLElementNode>();
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
}

TEST_F(XMLPropertyAccessTest, ResolvingAVeryLongTargetChainNeedsNoDeepStack) {
  // l = x.n.n.n...: every read of a missing name targets the list before.
  constexpr UInt32 kDepth = 100000;
  GcRef<XMLElementNode> x = Element("x");
  std::vector<GcRef<XMLListObject>> chain;
  // Only the first list has the element as its target. Each later one targets its predecessor, so
  // chain[2] reaches x through chain[1] and chain[0].
  chain.push_back(GetList(x.Get(), OpenName("n")));
  for (UInt32 i = 1; i < kDepth; ++i) {
    chain.push_back(GetList(chain.back().Get(), OpenName("n")));
    ASSERT_TRUE(chain.back());
  }
  // One assignment has to resolve all kDepth lists, creating an element n for each, before the
  // leaf can be put into the innermost.
  ASSERT_TRUE(chain.back()->SetProperty(OpenName("leaf"), S("t")));
  UInt32 depth = 0;
  XMLElementNode* e = x.Get();
  // Goes down while the single child is an element n. It stops at the innermost n, whose only
  // child is leaf, so depth counts exactly the elements made for the lists.
  while (e->GetChildCount() == 1 && e->GetChild(0)->IsElement() && Str(e->GetChild(0)->GetLocalName()) == "n") {
    e = ChildElement(e, 0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(Children(e), "leaf");
  EXPECT_EQ(chain.front()->GetCount(), 1u);
  // Released from the far end, so that no release frees the whole chain.
  while (!chain.empty()) chain.pop_back();
  x = GcRef<XMLElementNode>();
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
}

// Namespaces.

TEST_F(XMLPropertyAccessTest, NamesMatchByNamespaceAndTheDefaultXmlNamespace) {
  GcRef<NamespaceObject> u = Ns("u");
  GcRef<XMLElementNode> x = Element("x");
  GcRef<XMLElementNode> plain = Element("a", x.Get());
  GcRef<XMLElementNode> inU = Element("a", x.Get(), u.Get());
  ASSERT_TRUE(x->AddAttribute(nullptr, vm.Str("k"), vm.Str("plain")));
  ASSERT_TRUE(x->AddAttribute(u.Get(), vm.Str("k"), vm.Str("u")));
  // Each row gives the expected matches twice, without and with a default XML namespace. With the
  // default u, an element name in the public namespace matches the u element instead of the plain
  // one. Attribute names, names with an explicit namespace and the any-namespace forms answer the
  // same both times.
  struct Case {
    Multiname name;
    const char* withoutDefault;  // 'p' public, 'u', or both
    const char* withDefault;     // default XML namespace "u"
  };
  const Case cases[] = {
      {OpenName("a"), "p", "u"},          {Name("a"), "p", "u"},       {Name("a", u.Get()), "u", "u"},
      {AnyNsName("a"), "pu", "pu"},       {OpenName("*"), "pu", "pu"}, {OpenName("k", true), "p", "p"},
      {AttrName("k", u.Get()), "u", "u"},
  };
  auto matches = [&](const Multiname& name) {
    std::string out;
    const bool attribute = name.IsAttribute();
    // An attribute name is tried on the two k attributes, any other on the two a elements. In both
    // pairs the first is the one without a namespace, so the order in which they were added above
    // matters.
    XMLNode* p = attribute ? static_cast<XMLNode*>(x->GetAttribute(0)) : plain.Get();
    XMLNode* q = attribute ? static_cast<XMLNode*>(x->GetAttribute(1)) : inU.Get();
    if (XMLNode::NameMatches(p, name)) out += "p";
    if (XMLNode::NameMatches(q, name)) out += "u";
    return out;
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.name), c.withoutDefault) << c.withDefault;
  // The names were built before the default was set and are used again unchanged, so the default
  // takes effect at matching time and is not stored in the name.
  vm->SetDefaultXmlNamespace(u.Get());
  for (const Case& c : cases) EXPECT_EQ(matches(c.name), c.withDefault) << c.withoutDefault;

  // Lists match children by URI and kind alone: the default plays no part.
  GcRef<XMLListObject> xs = List();
  xs->Append(x.Get());
  // The default is still u here. Read directly from x, the open name a would select the element in
  // u; read through the list, it selects the plain one.
  EXPECT_EQ(GetList(xs.Get(), OpenName("a"))->GetItem(0), plain.Get());
  EXPECT_EQ(GetList(xs.Get(), Name("a", u.Get()))->GetItem(0), inU.Get());

  // New elements and attributes take the default XML namespace, and the
  // result list of a read records it.
  ASSERT_TRUE(x->SetProperty(OpenName("fresh"), S("t")));
  // No child is named fresh, so the new element is the last one.
  XMLNode* fresh = x->GetChild(x->GetChildCount() - 1);
  EXPECT_EQ(Str(fresh->GetLocalName()), "fresh");
  EXPECT_EQ(Str(fresh->GetNamespace()->GetUri()), "u");
  GcRef<XMLListObject> missing = GetList(x.Get(), OpenName("zz"));
  EXPECT_EQ(Str(missing->GetTargetNamespace()->GetUri()), "u");
  // Without a default, a new element made from an open name has the empty URI again.
  vm->SetDefaultXmlNamespace(nullptr);
  ASSERT_TRUE(x->SetProperty(OpenName("later"), S("t")));
  EXPECT_EQ(Str(x->GetChild(x->GetChildCount() - 1)->GetNamespace()->GetUri()), "");
}

TEST_F(XMLPropertyAccessTest, AResultListRemembersTheDeclaredPrefix) {
  GcRef<NamespaceObject> declared = Ns("u", "p");
  // Same URI as the declared namespace but no prefix. The prefix the result reports can therefore
  // not come from the name; it is found by URI at the element.
  GcRef<NamespaceObject> bare = Ns("u");
  GcRef<XMLElementNode> x = Element("x", nullptr, declared.Get());
  ASSERT_TRUE(x->AddDeclaration(declared.Get()));
  GcRef<XMLListObject> list = GetList(x.Get(), Name("zz", bare.Get()));
  ASSERT_TRUE(list && list->GetTargetNamespace());
  EXPECT_EQ(LibraryVm::Text(list->GetTargetNamespace()->GetPrefix()), "p");
  // The same lookup along a list's target chain.
  GcRef<XMLListObject> deeper = GetList(list.Get(), Name("yy", bare.Get()));
  ASSERT_TRUE(deeper && deeper->GetTargetNamespace());
  EXPECT_EQ(LibraryVm::Text(deeper->GetTargetNamespace()->GetPrefix()), "p");
}

// Equality of lists.

TEST_F(XMLPropertyAccessTest, ListEquality) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLListObject> empty = List();
  GcRef<XMLListObject> one = List();
  one->Append(a.Get());
  GcRef<XMLListObject> two = List();
  two->Append(a.Get());
  two->Append(b.Get());
  GcRef<XMLListObject> twoAgain = List();
  twoAgain->Append(a.Get());
  twoAgain->Append(b.Get());
  struct Case {
    XMLListObject* list;
    CountedValue other;
    bool equal;
  };
  const Case cases[] = {
      {empty.Get(), CountedValue(), true},
      {empty.Get(), CountedValue(Value::GetNullConst()), false},
      {empty.Get(), ObjectValue(List().Get()), true},
      {one.Get(), ObjectValue(a.Get()), true},
      {one.Get(), ObjectValue(b.Get()), false},
      {two.Get(), ObjectValue(twoAgain.Get()), true},
      {two.Get(), ObjectValue(one.Get()), false},
      {two.Get(), ObjectValue(a.Get()), false},
  };
  for (const Case& c : cases) {
    // Starts as the wrong answer, so a call that does not write its result fails. The return value
    // says that the comparison was carried out, not that the values are equal.
    bool equal = !c.equal;
    EXPECT_TRUE(c.list->Equals(c.other, &equal));
    EXPECT_EQ(equal, c.equal) << Items(c.list);
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
