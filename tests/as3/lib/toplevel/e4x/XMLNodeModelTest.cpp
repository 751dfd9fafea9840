// The E4X node model: enumeration, insertion and replacement of children
// (copies of text, shared elements, refused cycles), copying under the
// settings, normalisation, namespace lookup and removal, equality, and
// walks over trees far deeper than the C stack would allow.
#include <string>
#include <vector>

#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Builds small XML trees through the C++ node classes and checks what each operation leaves
// behind. The helpers put nodes together, and Kids flattens an element's children into one string,
// so a whole child list is compared at once. Child lists and parent links are checked apart,
// because an operation can change one and leave the other. A method that raises a script error
// returns false, and TakeError then fetches that error; an insertion that merely finds no place
// returns true and reports through its ok argument. Tests that change Settings() save the old
// values first and put them back at the end.
class XMLNodeModelTest : public E4XTest {
 protected:
  // The children of e: elements as <name>, text as itself, comments as
  // !text, processing instructions as ?target; joined by "|".
  static std::string Kids(XMLElementNode* e) {
    // Text and comments keep their content in the local name, so one accessor serves the whole
    // switch. An element holding the text t, the comment c, an instruction pi and an element child
    // reads "t|!c|?pi|<child>".
    std::string s;
    for (UInt32 i = 0; i < e->GetChildCount(); ++i) {
      XMLNode* c = e->GetChild(i);
      if (i) s += "|";
      switch (c->GetNodeKind()) {
        case kXMLKind_Element:
          s += "<" + Str(c->GetLocalName()) + ">";
          break;
        case kXMLKind_Comment:
          s += "!" + Str(c->GetLocalName());
          break;
        case kXMLKind_ProcessingInstruction:
          s += "?" + Str(c->GetLocalName());
          break;
        default:
          s += Str(c->GetLocalName());
      }
    }
    return s;
  }
  GcRef<XMLNode> Pi(const char* target, const char* data, XMLElementNode* parent = nullptr) {
    // Create given a parent sets up the link from the node to the parent; the node is not yet
    // among the parent's children. AppendChildNode adds that second half, and without it Kids
    // would not show the instruction.
    GcRef<XMLNode> p = GcRef<XMLNode>::Adopt(
        XMLProcessingInstructionNode::Create(vm.Get(), vm.Str(target), vm.Str(data), parent));
    if (p && parent) parent->AppendChildNode(p.Get());
    return p;
  }
  GcRef<XMLNode> Attribute(const char* name, const char* value, NamespaceObject* ns = nullptr) {
    // The attribute belongs to no element, so a test can pass it as a loose value to a replacement
    // or a comparison.
    return GcRef<XMLNode>::Adopt(XMLAttributeNode::Create(vm.Get(), ns, vm.Str(name), vm.Str(value), nullptr));
  }
  GcRef<XMLListObject> ListOf(std::initializer_list<XMLNode*> items) {
    GcRef<XMLListObject> list = List();
    for (XMLNode* n : items) list->Append(n);
    return list;
  }
  // Serves both as a name, when wrapped in a Multiname to address a child by index, and as a plain
  // number that has to be turned into text.
  CountedValue Index(UInt32 i) {
    CountedValue v;
    v.SetUInt(i);
    return v;
  }
  // Equals gives its answer through the pointer and its success as the return value. The answer
  // starts as false, so a comparison that fails halfway cannot pass for equality, and the EXPECT
  // records the failure separately.
  bool NodesEqual(XMLNode* a, XMLNode* b) {
    bool equal = false;
    EXPECT_TRUE(a->Equals(b, &equal));
    return equal;
  }
  // "?" stands for a prefix that is not a string, which keeps a missing prefix apart from the
  // empty prefix "".
  std::string Prefix(NamespaceObject* ns) {
    const Value& p = ns->GetPrefix();
    return p.IsKind(ValueKind::String) ? LibraryVm::Text(p) : "?";
  }
  // The names and values a for-in / for-each loop of the VM meets: its
  // hasnext2 over two registers, then nextname and nextvalue.
  std::vector<std::pair<std::string, GcObject*>> Loop(const Value& object) {
    std::vector<std::pair<std::string, GcObject*>> seen;
    // Register 0 holds the object and register 1 the cursor. hasnext2 advances the cursor in its
    // register and pushes a boolean, so both registers must outlive the rounds of the loop.
    CountedValue registers[2];
    registers[0] = object;
    registers[1].SetInt(0);
    OperandStack& stack = vm->GetOperandStack();
    // The longest list looped over here has two items. The bound of ten turns an enumeration that
    // does not end into a failed comparison instead of a hanging test.
    for (int guard = 0; guard < 10; ++guard) {
      vm->OpHasNext2(registers, 0, 1);
      CountedValue more = PopOperand();
      if (vm->IsExceptionPending() || !more.GetBool()) break;
      std::string name;
      // A bare pointer, meant for comparing identity: the result does not keep the object alive,
      // so the caller has to hold it while comparing.
      GcObject* value = nullptr;
      // nextname and nextvalue both take the object and the cursor from the stack and leave one
      // result. The pair is therefore pushed anew for the second pass, with the object below the
      // cursor.
      for (bool names : {true, false}) {
        Value operand;
        operand.CopyConstruct(registers[0]);
        stack.PushMove(&operand);
        operand.InitUInt(registers[1].GetUInt());
        stack.PushMove(&operand);
        names ? vm->OpNextName() : vm->OpNextValue();
        CountedValue result = PopOperand();
        if (names)
          name = LibraryVm::Text(result);
        else
          value = result.GetObject();
      }
      seen.push_back({name, value});
    }
    return seen;
  }
  CountedValue PopOperand() {
    // The swap moves the top value into v and leaves v's empty value in the slot, so lowering the
    // top afterwards abandons no reference there.
    CountedValue v;
    OperandStack& s = vm->GetOperandStack();
    Value::Swap(&v, s.GetTop());
    s.SetTop(s.GetTop() - 1);
    return v;
  }
  // A chain of depth elements "e" under a root "e"; *leaf the deepest.
  GcRef<XMLElementNode> Chain(UInt32 depth, XMLElementNode** leaf) {
    GcRef<XMLElementNode> root = Element("e");
    XMLElementNode* at = root.Get();
    // The reference returned by Element is dropped at once; at stays valid because the new element
    // is already held as a child of the one above. With the root the chain has depth + 1 elements.
    for (UInt32 i = 0; i < depth; ++i) at = Element("e", at).Get();
    *leaf = at;
    return root;
  }
};

// A walk that called itself once per level would need a hundred thousand nested C frames on a
// chain this long.
constexpr UInt32 kDeep = 100000;

// Cursors count from one, and zero means both "start" and "finished". For a single node the steps
// are 0 to 1 and 1 to 0, and the name is the cursor less one, hence "0". Cursor 0 names no item,
// which gives a null name and an undefined value.
TEST_F(XMLNodeModelTest, NodeEnumeratesAsOneItemNamedZero) {
  GcRef<XMLElementNode> a = Element("a");
  EXPECT_EQ(a->NextDynamicIndex(0), 1u);
  EXPECT_EQ(a->NextDynamicIndex(1), 0u);
  CountedValue name, value;
  a->GetDynamicNameAt(&name, 1);
  a->GetDynamicValue(&value, 1);
  EXPECT_EQ(LibraryVm::Text(name), "0");
  EXPECT_EQ(AsXMLNode(value), a.Get());
  a->GetDynamicNameAt(&name, 0);
  a->GetDynamicValue(&value, 0);
  EXPECT_EQ(LibraryVm::Text(name), "null");
  EXPECT_TRUE(value.IsUndefined());
}

// Three items give the cursors 1, 2, 3 and then 0, which ends the loop; the names are one lower,
// "0,1,2,".
TEST_F(XMLNodeModelTest, ListEnumeratesItsItemsInOrder) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b"), c = Element("c");
  GcRef<XMLListObject> list = ListOf({a.Get(), b.Get(), c.Get()});
  std::string names;
  std::vector<XMLNode*> values;
  for (UPInt i = list->NextDynamicIndex(0); i != 0; i = list->NextDynamicIndex(i)) {
    CountedValue name, value;
    list->GetDynamicNameAt(&name, i);
    list->GetDynamicValue(&value, i);
    names += LibraryVm::Text(name) + ",";
    values.push_back(AsXMLNode(value));
  }
  EXPECT_EQ(names, "0,1,2,");
  EXPECT_EQ(values, (std::vector<XMLNode*>{a.Get(), b.Get(), c.Get()}));
  CountedValue past;
  // GetDynamicValueAt takes a position counted from zero, while GetDynamicNameAt takes a cursor
  // counted from one. For three items the first value past the end is therefore 3 and the first
  // such cursor is 4.
  list->GetDynamicValueAt(3, &past);
  EXPECT_TRUE(past.IsUndefined());
  list->GetDynamicNameAt(&past, 4);
  EXPECT_EQ(LibraryVm::Text(past), "null");
  EXPECT_EQ(List()->NextDynamicIndex(0), 0u);
}

TEST_F(XMLNodeModelTest, LoopsOfTheVmOverANodeAndAList) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  typedef std::vector<std::pair<std::string, GcObject*>> Seen;
  EXPECT_EQ(Loop(ObjectValue(a.Get())), (Seen{{"0", a.Get()}}));
  EXPECT_EQ(Loop(ObjectValue(Text("t").Get())).size(), 1u);
  EXPECT_EQ(Loop(ObjectValue(ListOf({a.Get(), b.Get()}).Get())), (Seen{{"0", a.Get()}, {"1", b.Get()}}));
  EXPECT_EQ(Loop(ObjectValue(List().Get())), Seen());
  // Loop stops quietly when an exception is pending, so an empty result alone would not prove that
  // the empty list was enumerated without error.
  EXPECT_FALSE(vm->IsExceptionPending());
}

// A text node is copied on its way in, through insertChildAt as well as appendChild. The node
// passed in keeps its null parent, and the two elements end up with separate copies that can each
// name their own parent.
TEST_F(XMLNodeModelTest, TextInsertedIntoTwoElementsIsCopiedForEach) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  GcRef<XMLNode> t = Text("x");
  bool ok = false;
  ASSERT_TRUE(a->InsertChildAt(&ok, 0, ObjectValue(t.Get())));
  EXPECT_TRUE(ok);
  ASSERT_TRUE(b->AppendChild(ObjectValue(t.Get())));
  XMLNode* inA = a->GetChild(0);
  XMLNode* inB = b->GetChild(0);
  EXPECT_NE(inA, t.Get());
  EXPECT_NE(inB, t.Get());
  EXPECT_NE(inA, inB);
  EXPECT_EQ(inA->GetParent(), a.Get());
  EXPECT_EQ(inB->GetParent(), b.Get());
  EXPECT_EQ(Str(inB->GetLocalName()), "x");
  EXPECT_EQ(t->GetParent(), nullptr);
}

// Elements are shared rather than copied. Both a and b list c afterwards, but c has a single
// parent link, which names the last element it was inserted into. Code that climbs from c
// therefore reaches b and learns nothing about a.
TEST_F(XMLNodeModelTest, ElementInsertedIntoSecondStaysInFirst) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  GcRef<XMLElementNode> c = Element("c", a.Get());
  bool ok = false;
  ASSERT_TRUE(b->InsertChildAt(&ok, 0, ObjectValue(c.Get())));
  EXPECT_TRUE(ok);
  EXPECT_EQ(a->GetChild(0), c.Get());
  EXPECT_EQ(b->GetChild(0), c.Get());
  EXPECT_EQ(c->GetParent(), b.Get());
}

TEST_F(XMLNodeModelTest, InsertPastTheEndDoesNothingWhileReplacePastTheEndAppends) {
  GcRef<XMLElementNode> a = Element("a");
  Text("t", a.Get());
  GcRef<XMLElementNode> b = Element("b"), c = Element("c");
  // The flag starts as true so that the check below shows insertChildAt wrote false to it. The
  // call itself still returns true, since a position past the end is not a script error.
  bool ok = true;
  ASSERT_TRUE(a->InsertChildAt(&ok, 5, ObjectValue(b.Get())));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Kids(a.Get()), "t");
  EXPECT_EQ(b->GetParent(), nullptr);
  // The element has one child, so index 5 lies well past the end; the replacement lands at index 1
  // and no gap is left.
  ASSERT_TRUE(a->ReplaceChildAt(5, ObjectValue(c.Get())));
  EXPECT_EQ(Kids(a.Get()), "t|<c>");
  EXPECT_EQ(c->GetParent(), a.Get());
  // A list past the end is skipped whole.
  ASSERT_TRUE(a->InsertChildAt(&ok, 9, ObjectValue(ListOf({b.Get()}).Get())));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Kids(a.Get()), "t|<c>");
}

TEST_F(XMLNodeModelTest, InsertionPositions) {
  struct Case {
    const char* op;
    // An undefined or null reference means the outer edge: "after" puts the node in front of the
    // first child, "before" puts it behind the last. An element that is not a child changes
    // nothing and gives false. "After 0" and "before 1" name the same gap between p and q.
    int reference;  // -2 undefined, -1 null, else child index; 9: not a child
    bool inList;
    const char* kids;
    bool ok;
  } cases[] = {
      {"after", -2, false, "<n>|<p>|<q>", true},  {"after", -1, false, "<n>|<p>|<q>", true},
      {"before", -2, false, "<p>|<q>|<n>", true}, {"after", 0, false, "<p>|<n>|<q>", true},
      {"before", 1, false, "<p>|<n>|<q>", true},  {"after", 1, true, "<p>|<q>|<n>", true},
      {"before", 9, false, "<p>|<q>", false},     {"after", 9, true, "<p>|<q>", false},
  };
  for (const Case& c : cases) {
    GcRef<XMLElementNode> e = Element("e");
    GcRef<XMLElementNode> p = Element("p", e.Get()), q = Element("q", e.Get());
    GcRef<XMLElementNode> stranger = Element("s"), n = Element("n");
    // The value starts out undefined, which serves the cases marked -2 without further work.
    CountedValue ref;
    if (c.reference == -1) ref.SetNull();
    if (c.reference >= 0) {
      XMLNode* r = c.reference == 9 ? stranger.Get() : e->GetChild(UInt32(c.reference));
      ref = c.inList ? ObjectValue(ListOf({r}).Get()) : ObjectValue(r);
    }
    // Starting from the opposite of the expected result makes a method that forgets to write the
    // flag fail the case.
    bool ok = !c.ok;
    const bool after = std::string(c.op) == "after";
    ASSERT_TRUE(after ? e->InsertChildAfter(&ok, ref, ObjectValue(n.Get()))
                      : e->InsertChildBefore(&ok, ref, ObjectValue(n.Get())));
    EXPECT_EQ(ok, c.ok) << c.op << " " << c.reference;
    EXPECT_EQ(Kids(e.Get()), c.kids) << c.op << " " << c.reference;
  }
}

TEST_F(XMLNodeModelTest, ListItemsInsertInOrderWithTextCopied) {
  GcRef<XMLElementNode> e = Element("e");
  Text("x", e.Get());
  GcRef<XMLElementNode> b = Element("b");
  GcRef<XMLNode> t = Text("t");
  bool ok = false;
  // The first item lands at index 0 and the second at 1, pushing the old text x to 2. The element
  // b goes in itself, while the text t is represented by a copy.
  ASSERT_TRUE(e->InsertChildAt(&ok, 0, ObjectValue(ListOf({b.Get(), t.Get()}).Get())));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Kids(e.Get()), "<b>|t|x");
  EXPECT_NE(e->GetChild(1), t.Get());
  EXPECT_EQ(b->GetParent(), e.Get());
}

// Each way of putting a node among an element's children, with the node
// and the element as given.
enum InsertWay { kInsertAt, kInsertList, kSetChildren, kSetChildrenList, kReplace, kReplaceList };

TEST_F(XMLNodeModelTest, CyclesAreRefusedThroughEveryInsertion) {
  const InsertWay ways[] = {kInsertAt, kInsertList, kSetChildren, kSetChildrenList, kReplace, kReplaceList};
  for (InsertWay way : ways) {
    // root > mid > leaf; moved is in root's children, but its parent is
    // now other (inserting keeps the first entry), so only the children
    // lead from moved down to leaf.
    GcRef<XMLElementNode> root = Element("root");
    GcRef<XMLElementNode> mid = Element("mid", root.Get());
    GcRef<XMLElementNode> leaf = Element("leaf", mid.Get());
    GcRef<XMLElementNode> other = Element("other");
    bool ok;
    // After this call the parent links from leaf read mid, then other, and end there. Root still
    // lists mid among its children, so a check that only climbs from leaf would miss root; it has
    // to look down from the node being inserted as well.
    ASSERT_TRUE(other->InsertChildAt(&ok, 0, ObjectValue(mid.Get())));
    ASSERT_EQ(mid->GetParent(), other.Get());
    // into itself, into a descendant by the parent chain, and into a
    // descendant reached only through children
    struct Target {
      XMLElementNode* into;
      XMLElementNode* node;
    } targets[] = {{leaf.Get(), leaf.Get()}, {leaf.Get(), mid.Get()}, {leaf.Get(), root.Get()}};
    for (const Target& t : targets) {
      CountedValue v = ObjectValue(t.node);
      // The list forms carry the same node as a single item, so a check made only on bare nodes
      // would let these three ways through.
      if (way == kInsertList || way == kSetChildrenList || way == kReplaceList) v = ObjectValue(ListOf({t.node}).Get());
      bool done;
      switch (way) {
        case kInsertAt:
        case kInsertList:
          done = t.into->InsertChildAt(&ok, 0, v);
          break;
        case kSetChildren:
        case kSetChildrenList:
          done = t.into->SetChildren(v);
          break;
        default:
          // Leaf has no children, so index 0 is already past the end and the replacement would
          // append. The check must cover that path too.
          done = t.into->ReplaceChildAt(0, v);
      }
      EXPECT_FALSE(done) << way << " " << Str(t.node->GetLocalName());
      // Fetching the error here also clears the way for the next target, which runs in the same
      // VM.
      EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle)) << way << " " << Str(t.node->GetLocalName());
    }
    EXPECT_EQ(Kids(leaf.Get()), "") << way;
  }
}

TEST_F(XMLNodeModelTest, SetChildrenReplacesAllAndOldChildrenKeepTheirParent) {
  GcRef<XMLElementNode> e = Element("e");
  GcRef<XMLElementNode> old = Element("old", e.Get());
  GcRef<XMLElementNode> b = Element("b"), c = Element("c");
  ASSERT_TRUE(e->SetChildren(ObjectValue(ListOf({b.Get(), c.Get()}).Get())));
  EXPECT_EQ(Kids(e.Get()), "<b>|<c>");
  // Children dropped by SetChildren keep their parent link, unlike those taken out by
  // RemoveChildAt or ReplaceChildAt. An element can thus name a parent that no longer lists it,
  // which walks up the tree must allow for.
  EXPECT_EQ(old->GetParent(), e.Get());
  EXPECT_EQ(c->GetParent(), e.Get());
  ASSERT_TRUE(e->SetChildren(vm.StringValue("words")));
  EXPECT_EQ(Kids(e.Get()), "words");
  EXPECT_EQ(e->GetChild(0)->GetParent(), e.Get());
  // An offending item refuses the whole list, after the children went.
  ASSERT_FALSE(e->SetChildren(ObjectValue(ListOf({b.Get(), e.Get()}).Get())));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle));
  // The item b stands first in the list and would be acceptable alone, yet it is not kept either.
  // After a refusal the caller finds an empty element, neither the old text nor part of the new
  // list.
  EXPECT_EQ(Kids(e.Get()), "");
}

TEST_F(XMLNodeModelTest, ReplaceChildAtByValueKind) {
  GcRef<XMLElementNode> e = Element("e");
  GcRef<XMLElementNode> old = Element("old", e.Get());
  Text("keep", e.Get());
  GcRef<XMLElementNode> n = Element("n");
  ASSERT_TRUE(e->ReplaceChildAt(0, ObjectValue(n.Get())));
  EXPECT_EQ(Kids(e.Get()), "<n>|keep");
  EXPECT_EQ(old->GetParent(), nullptr);
  EXPECT_EQ(n->GetParent(), e.Get());
  // An attribute gives its value as text, any other value its string.
  ASSERT_TRUE(e->ReplaceChildAt(0, ObjectValue(Attribute("k", "val").Get())));
  ASSERT_TRUE(e->ReplaceChildAt(1, Index(42)));
  EXPECT_EQ(Kids(e.Get()), "val|42");
  EXPECT_EQ(n->GetParent(), nullptr);
  GcRef<XMLElementNode> x = Element("x"), y = Element("y");
  // One child is replaced by two, so the text 42 moves from index 1 to index 2. The assignment by
  // name below addresses it there.
  ASSERT_TRUE(e->ReplaceChildAt(0, ObjectValue(ListOf({x.Get(), y.Get()}).Get())));
  EXPECT_EQ(Kids(e.Get()), "<x>|<y>|42");
  // By index name; other names are refused.
  ASSERT_TRUE(e->SetChildByIndex(Multiname(vm->GetPublicNamespace(), Index(2)), vm.StringValue("z")));
  EXPECT_EQ(Kids(e.Get()), "<x>|<y>|z");
  EXPECT_FALSE(e->SetChildByIndex(vm.Public("name"), vm.StringValue("z")));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlIndexAssignment));
}

TEST_F(XMLNodeModelTest, RemovalClearsTheParent) {
  GcRef<XMLElementNode> e = Element("e");
  GcRef<XMLElementNode> a = Element("a", e.Get()), b = Element("b", e.Get()), c = Element("c", e.Get());
  e->RemoveChildAt(1);
  // Index 7 is past the end of the two children left and is ignored without an error.
  e->RemoveChildAt(7);
  EXPECT_EQ(Kids(e.Get()), "<a>|<c>");
  EXPECT_EQ(b->GetParent(), nullptr);
  e->RemoveChild(c.Get());
  EXPECT_EQ(Kids(e.Get()), "<a>");
  EXPECT_EQ(c->GetParent(), nullptr);
  // A null child does not mean "nothing to do": it empties the element, here of its last child a,
  // whose parent link is cleared as well.
  e->RemoveChild(nullptr);
  EXPECT_EQ(Kids(e.Get()), "");
  EXPECT_EQ(a->GetParent(), nullptr);
}

// The index counts the text before the element, so a is at 1, not 0. The text node itself has no
// index to give although it is a child, and e has none because it has no parent.
TEST_F(XMLNodeModelTest, ChildIndexOfElementsOnly) {
  GcRef<XMLElementNode> e = Element("e");
  GcRef<XMLNode> t = Text("t", e.Get());
  GcRef<XMLElementNode> a = Element("a", e.Get());
  UInt32 index = 99;
  EXPECT_TRUE(a->GetChildIndex(&index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(t->GetChildIndex(&index));
  EXPECT_FALSE(e->GetChildIndex(&index));
}

TEST_F(XMLNodeModelTest, CopyIsDeepAndFollowsTheIgnoreSettings) {
  GcRef<NamespaceObject> ns = Ns("urn:x", "p");
  GcRef<XMLElementNode> e = Element("e", nullptr, ns.Get());
  ASSERT_TRUE(e->AddAttribute(ns.Get(), vm.Str("k"), vm.Str("v")));
  ASSERT_TRUE(e->AddDeclaration(ns.Get()));
  Text("t", e.Get());
  Comment("c", e.Get());
  Pi("pi", "d", e.Get());
  Text("u", Element("child", e.Get()).Get());
  GcRef<XMLElementNode> parent = Element("parent");
  struct Case {
    bool ignoreComments, ignorePis;
    const char* kids;
  } cases[] = {{true, true, "t|<child>"}, {false, true, "t|!c|<child>"}, {false, false, "t|!c|?pi|<child>"}};
  const XMLSettings saved = Settings();
  for (const Case& c : cases) {
    // The settings are read while copying and do not touch the source: e lists its four children
    // after each round, even when the copy leaves out the comment and the instruction.
    Settings().IgnoreComments = c.ignoreComments;
    Settings().IgnoreProcessingInstructions = c.ignorePis;
    GcRef<XMLNode> copy = GcRef<XMLNode>::Adopt(e->Copy(parent.Get()));
    ASSERT_TRUE(copy);
    XMLElementNode* ce = copy->AsElement();
    EXPECT_EQ(Kids(ce), c.kids);
    EXPECT_EQ(Kids(e.Get()), "t|!c|?pi|<child>");
    // The copy names the parent it was given, but that parent does not list it. Placing the copy
    // among the children remains the caller's job.
    EXPECT_EQ(ce->GetParent(), parent.Get());
    EXPECT_EQ(parent->GetChildCount(), 0u);
    EXPECT_NE(ce->GetChild(0), e->GetChild(0));
    EXPECT_EQ(ce->GetChild(0)->GetParent(), ce);
    // The element child was added last and is kept under each of these settings, so the last index
    // finds it whether the copy has two, three or four children.
    XMLElementNode* child = ce->GetChild(ce->GetChildCount() - 1)->AsElement();
    EXPECT_EQ(Kids(child), "u");
    EXPECT_EQ(child->GetParent(), ce);
    // Private namespace copies with the same URI and prefix.
    EXPECT_NE(ce->GetNamespace(), e->GetNamespace());
    EXPECT_TRUE(ce->GetNamespace()->Matches(ns.Get()));
    EXPECT_EQ(Prefix(ce->GetNamespace()), "p");
    ASSERT_EQ(ce->GetAttributeCount(), 1u);
    EXPECT_EQ(ce->GetAttribute(0)->GetParent(), ce);
    EXPECT_NE(ce->GetAttribute(0), e->GetAttribute(0));
    EXPECT_EQ(Str(ce->GetAttribute(0)->GetValue()), "v");
    ASSERT_EQ(ce->GetNamespaceDeclarations()->GetCount(), 1u);
    EXPECT_NE(ce->GetNamespaceDeclarations()->Get(0), e->GetNamespaceDeclarations()->Get(0));
  }
  Settings() = saved;
}

TEST_F(XMLNodeModelTest, CopyListCopiesEveryItemAndKeepsAFullTarget) {
  GcRef<XMLElementNode> a = Element("a");
  GcRef<XMLNode> t = Text("t");
  ScriptString prop = vm.Str("p");
  GcRef<XMLListObject> list =
      GcRef<XMLListObject>::Adopt(XMLListObject::Create(vm.Get(), a.Get(), &prop, vm->GetPublicNamespace()));
  list->Append(a.Get());
  list->Append(t.Get());
  // The items are copied, but the target is carried over by identity: the new list still points at
  // the element a itself, not at a copy of it.
  GcRef<XMLListObject> copy = GcRef<XMLListObject>::Adopt(XMLListObject::CopyList(list.Get(), nullptr));
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->GetCount(), 2u);
  EXPECT_NE(copy->GetItem(0), a.Get());
  EXPECT_EQ(Str(copy->GetItem(1)->GetLocalName()), "t");
  EXPECT_EQ(copy->GetTargetObject(), a.Get());
  // Without a target namespace the new list has no target at all.
  GcRef<XMLListObject> partial = GcRef<XMLListObject>::Adopt(XMLListObject::Create(vm.Get(), a.Get(), &prop, nullptr));
  GcRef<XMLListObject> like = GcRef<XMLListObject>::Adopt(XMLListObject::NewLike(partial.Get()));
  EXPECT_EQ(like->GetTargetObject(), nullptr);
  EXPECT_FALSE(like->HasTargetProperty());
}

TEST_F(XMLNodeModelTest, InsertItemsAtPlacesAnotherListOrItself) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("b"), c = Element("c");
  GcRef<XMLListObject> list = ListOf({a.Get(), b.Get()});
  ASSERT_TRUE(list->InsertItemsAt(1, ListOf({c.Get()}).Get()));
  // The list holds a, c, b at this point and is inserted into itself at 1, giving a, then a c b,
  // then c b. Its items have to be taken as they were before the insertion, or the shifted entries
  // would be read again.
  ASSERT_TRUE(list->InsertItemsAt(1, list.Get()));
  std::string s;
  for (UInt32 i = 0; i < list->GetCount(); ++i) s += Str(list->GetItem(i)->GetLocalName());
  EXPECT_EQ(s, "aacbcb");
}

// Neighbouring texts are joined first, and the joined text is trimmed afterwards. With " ", "a", "
// ", "b" the run becomes " a b" and then "a b"; trimming the pieces first would give "ab". A run
// with nothing left after trimming is removed, and a comment or element between texts ends a run.
TEST_F(XMLNodeModelTest, NormalizeMergesRunsOfText) {
  // Children: text as itself, "!" a comment, "<>" an element; "_" is a
  // space, "~" an empty text.
  struct Case {
    std::vector<const char*> kids;
    const char* result;
  } cases[] = {
      {{"_", "a", "_", "b"}, "a_b"},    {{"~", "x", "~"}, "x"},   {{"a", "!", "_"}, "a|!c"},
      {{"a", "<>", "b", "c"}, "a|<i>|bc"}, {{"_\t_", "<>", "_"}, "<i>"},
  };
  for (const Case& c : cases) {
    GcRef<XMLElementNode> e = Element("e");
    for (const char* k : c.kids) {
      std::string text = k;
      if (text == "!") {
        Comment("c", e.Get());
      } else if (text == "<>") {
        // The single space inside the element would vanish if Normalize went down into it, so its
        // survival shows that the work stays on one level.
        Text(" ", Element("i", e.Get()).Get());
      } else {
        if (text == "~") text.clear();
        for (char& ch : text) ch = ch == '_' ? ' ' : ch;
        Text(text.c_str(), e.Get());
      }
    }
    e->Normalize();
    std::string kids = Kids(e.Get());
    for (char& ch : kids) ch = ch == ' ' ? '_' : ch;
    EXPECT_EQ(kids, c.result);
    // Child elements are not normalized in turn.
    for (UInt32 i = 0; i < e->GetChildCount(); ++i)
      if (XMLElementNode* inner = e->GetChild(i)->AsElement()) {
        EXPECT_EQ(Kids(inner), " ");
      }
  }
}

TEST_F(XMLNodeModelTest, PrefixAndUriLookupWalkUpToTheStop) {
  GcRef<NamespaceObject> ns = Ns("urn:p", "p");
  GcRef<XMLElementNode> root = Element("root");
  ASSERT_TRUE(root->AddDeclaration(ns.Get()));
  GcRef<XMLElementNode> mid = Element("mid", root.Get());
  GcRef<XMLNode> t = Text("t", mid.Get());
  NamespaceObject* found = t->FindNamespaceByPrefix(vm.Str("p"), nullptr);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->Matches(ns.Get()));
  EXPECT_EQ(t->FindNamespaceByURI(vm.Str("urn:p"), nullptr), found);
  // The stop element is excluded from the search. Root declares the prefix, but with root as the
  // stop the walk ends below it and finds nothing.
  EXPECT_EQ(t->FindNamespaceByPrefix(vm.Str("p"), root.Get()), nullptr);
  EXPECT_EQ(t->FindNamespaceByPrefix(vm.Str("q"), nullptr), nullptr);
  // "xml" and its URI answer the XML namespace with no declaration.
  GcRef<XMLElementNode> lone = Element("lone");
  NamespaceObject* xml = vm->GetXmlNamespace();
  EXPECT_EQ(lone->FindNamespaceByPrefix(vm.Str("xml"), nullptr), xml);
  EXPECT_EQ(Text("x")->FindNamespaceByPrefix(vm.Str("xml"), nullptr), xml);
  EXPECT_EQ(lone->FindNamespaceByURI(xml->GetUri(), nullptr), xml);
}

TEST_F(XMLNodeModelTest, LookupEndsOnParentLinksThatLoop) {
  // setChildren leaves the old children's parent in place; a second
  // element can then take the first as its child.
  GcRef<XMLElementNode> a = Element("a"), b = Element("b");
  ASSERT_TRUE(a->SetChildren(ObjectValue(b.Get())));
  ASSERT_TRUE(a->SetChildren(vm.StringValue("x")));
  ASSERT_EQ(b->GetParent(), a.Get());
  bool ok = true;
  // Element a now lists just the text x, so nothing leads from a down to b. The refusal comes from
  // b's parent link, which still names a from the earlier setChildren.
  ASSERT_FALSE(b->InsertChildAt(&ok, 0, ObjectValue(a.Get())));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle));
  // Parent links that loop anyway (set directly) end the walks.
  a->SetParent(b.Get());
  EXPECT_EQ(a->FindNamespaceByPrefix(vm.Str("q"), nullptr), nullptr);
  EXPECT_EQ(b->FindNamespaceByURI(vm.Str("urn:q"), nullptr), nullptr);
  GcRef<XMLElementNode> c = Element("c");
  EXPECT_TRUE(c->InsertChildAt(&ok, 0, ObjectValue(a.Get())));
  // Breaks the link by hand once the checks are done, leaving a without a parent.
  a->SetParent(nullptr);
}

TEST_F(XMLNodeModelTest, AddInScopeNamespace) {
  GcRef<NamespaceObject> own = Ns("urn:own", "p");
  GcRef<XMLElementNode> e = Element("e", nullptr, own.Get());
  ASSERT_TRUE(e->AddAttribute(own.Get(), vm.Str("k"), vm.Str("v")));
  // A namespace without a prefix is accepted without error but not declared.
  ASSERT_TRUE(e->AddInScopeNamespace(Ns("urn:none").Get()));
  EXPECT_EQ(e->GetNamespaceDeclarations()->GetCount(), 0u);
  ASSERT_TRUE(e->AddInScopeNamespace(Ns("urn:1", "p").Get()));
  // The prefix p is already bound to urn:1, so the new declaration takes its place instead of
  // joining it. Repeating the same pair on the next line changes nothing, and the count stays at
  // one.
  ASSERT_TRUE(e->AddInScopeNamespace(Ns("urn:2", "p").Get()));
  ASSERT_TRUE(e->AddInScopeNamespace(Ns("urn:2", "p").Get()));
  const NamespaceArray* d = e->GetNamespaceDeclarations();
  ASSERT_EQ(d->GetCount(), 1u);
  EXPECT_EQ(Str(d->Get(0)->GetUri()), "urn:2");
  // The element's and its attribute's prefix "p" is given up.
  EXPECT_EQ(Prefix(e->GetNamespace()), "?");
  EXPECT_EQ(Prefix(e->GetAttribute(0)->GetNamespace()), "?");
  // An empty prefix counts only when the element has a namespace URI.
  GcRef<XMLElementNode> plain = Element("plain");
  ASSERT_TRUE(plain->AddInScopeNamespace(Ns("urn:d", "").Get()));
  EXPECT_EQ(plain->GetNamespaceDeclarations()->GetCount(), 0u);
  // The element still has its namespace URI after giving up the prefix, so the empty prefix counts
  // here and becomes a second declaration beside p.
  ASSERT_TRUE(e->AddInScopeNamespace(Ns("urn:d", "").Get()));
  EXPECT_EQ(e->GetNamespaceDeclarations()->GetCount(), 2u);
}

TEST_F(XMLNodeModelTest, SetNamespaceReachesAttributesWithPrivateCopies) {
  GcRef<XMLElementNode> e = Element("e");
  ASSERT_TRUE(e->AddAttribute(nullptr, vm.Str("k"), vm.Str("v")));
  GcRef<NamespaceObject> ns = Ns("urn:n", "n");
  ASSERT_TRUE(e->SetNamespace(ns.Get()));
  EXPECT_TRUE(e->GetNamespace()->Matches(ns.Get()));
  EXPECT_TRUE(e->GetAttribute(0)->GetNamespace()->Matches(ns.Get()));
  EXPECT_NE(e->GetNamespace(), ns.Get());
  EXPECT_NE(e->GetAttribute(0)->GetNamespace(), e->GetNamespace());
  // SetOwnNamespace changes the element alone, while SetNamespace above also reached its
  // attributes. That is why the attribute goes on answering urn:n.
  ASSERT_TRUE(e->SetOwnNamespace(Ns("urn:o").Get()));
  EXPECT_EQ(Str(e->GetNamespace()->GetUri()), "urn:o");
  EXPECT_EQ(Str(e->GetAttribute(0)->GetNamespace()->GetUri()), "urn:n");
  EXPECT_EQ(Text("t")->GetNamespace(), vm->GetPublicNamespace());
}

TEST_F(XMLNodeModelTest, RemoveNamespaceStopsWhereTheNamespaceIsUsed) {
  GcRef<NamespaceObject> ns = Ns("urn:r", "r");
  GcRef<XMLElementNode> root = Element("root");
  GcRef<XMLElementNode> plain = Element("plain", root.Get());
  GcRef<XMLElementNode> user = Element("user", root.Get(), ns.Get());
  GcRef<XMLElementNode> under = Element("under", user.Get());
  // The same declaration is put on four elements, so the ones that lose it show how far the
  // removal went.
  for (XMLElementNode* e : {root.Get(), plain.Get(), user.Get(), under.Get()}) ASSERT_TRUE(e->AddDeclaration(ns.Get()));
  CountedValue nsValue;
  nsValue.InitObjectKind(ValueKind::Namespace, ns.Get());
  // With a namespace value the walk stops at an element that uses the namespace itself. User is
  // such an element and keeps its declaration, and so does under, which does not use the namespace
  // but lies below the stop. Root and plain lose theirs.
  ASSERT_TRUE(root->RemoveNamespace(nsValue));
  EXPECT_EQ(root->GetNamespaceDeclarations()->GetCount(), 0u);
  EXPECT_EQ(plain->GetNamespaceDeclarations()->GetCount(), 0u);
  EXPECT_EQ(user->GetNamespaceDeclarations()->GetCount(), 1u);
  EXPECT_EQ(under->GetNamespaceDeclarations()->GetCount(), 1u);
  // A string is a URI that matches declarations only.
  ASSERT_TRUE(user->RemoveNamespace(vm.StringValue("urn:r")));
  EXPECT_EQ(user->GetNamespaceDeclarations()->GetCount(), 0u);
  EXPECT_EQ(under->GetNamespaceDeclarations()->GetCount(), 0u);
}

TEST_F(XMLNodeModelTest, EqualityOfLeaves) {
  GcRef<XMLNode> t1 = Text("same"), t2 = Text("same"), t3 = Text("other"), c = Comment("same");
  GcRef<XMLElementNode> e = Element("same");
  EXPECT_TRUE(NodesEqual(t1.Get(), t2.Get()));
  EXPECT_FALSE(NodesEqual(t1.Get(), t3.Get()));
  EXPECT_FALSE(NodesEqual(t1.Get(), c.Get()));
  EXPECT_FALSE(NodesEqual(t1.Get(), e.Get()));
  // Equals is a method of the left node, so the mixed pair is tried in both orders.
  EXPECT_FALSE(NodesEqual(e.Get(), t1.Get()));
  EXPECT_TRUE(NodesEqual(Pi("t", "d").Get(), Pi("t", "d").Get()));
  EXPECT_FALSE(NodesEqual(Pi("t", "d").Get(), Pi("t", "e").Get()));
  // Attributes compare name and value, not namespace.
  EXPECT_TRUE(NodesEqual(Attribute("k", "v").Get(), Attribute("k", "v", Ns("urn:a").Get()).Get()));
  EXPECT_FALSE(NodesEqual(Attribute("k", "v").Get(), Attribute("k", "w").Get()));
}

TEST_F(XMLNodeModelTest, EqualityOfElements) {
  // Two trees built alike, then one difference each.
  auto build = [&](int variant) {
    // Variant 1 changes the root's name, 2 an attribute's namespace, 3 the name of a grandchild
    // and 4 the number of children; 0 is the base.
    GcRef<XMLElementNode> e = Element(variant == 1 ? "f" : "e");
    e->AddAttribute(nullptr, vm.Str("a"), vm.Str("1"));
    // Inside an element comparison the namespace of an attribute counts, so this variant differs.
    // Two loose attributes compared directly are equal despite different namespaces.
    e->AddAttribute(variant == 2 ? Ns("urn:x").Get() : nullptr, vm.Str("b"), vm.Str("2"));
    GcRef<XMLElementNode> child = Element("c", e.Get());
    Element(variant == 3 ? "y" : "x", child.Get());
    if (variant == 4) Comment("extra", e.Get());
    return e;
  };
  GcRef<XMLElementNode> base = build(0);
  EXPECT_TRUE(NodesEqual(base.Get(), build(0).Get()));
  for (int variant = 1; variant <= 4; ++variant) EXPECT_FALSE(NodesEqual(base.Get(), build(variant).Get())) << variant;
  // Attribute order does not matter; the element namespace does.
  GcRef<XMLElementNode> swapped = Element("e");
  swapped->AddAttribute(nullptr, vm.Str("b"), vm.Str("2"));
  swapped->AddAttribute(nullptr, vm.Str("a"), vm.Str("1"));
  Element("x", Element("c", swapped.Get()).Get());
  EXPECT_TRUE(NodesEqual(base.Get(), swapped.Get()));
  EXPECT_FALSE(NodesEqual(Element("e").Get(), Element("e", nullptr, Ns("urn:e").Get()).Get()));
}

TEST_F(XMLNodeModelTest, EqualityComparesTextChildrenByValue) {
  GcRef<XMLElementNode> a = Element("a"), b = Element("a"), c = Element("a");
  Text("x", a.Get());
  Text("x", b.Get());
  Text("z", c.Get());
  EXPECT_TRUE(NodesEqual(a.Get(), b.Get()));
  EXPECT_FALSE(NodesEqual(a.Get(), c.Get()));
}

TEST_F(XMLNodeModelTest, StringValueAndSimpleContent) {
  GcRef<XMLElementNode> e = Element("e");
  Text("a", e.Get());
  Comment("hidden", e.Get());
  Pi("pi", "d", e.Get());
  Text("b", e.Get());
  // Comments and instructions do not spoil simple content, and they add nothing to the string
  // value, which is why the two texts read "ab". A child element ends simple content, as the last
  // check shows.
  EXPECT_TRUE(e->HasSimpleContent());
  EXPECT_EQ(StringValue(e.Get()), "ab");
  EXPECT_EQ(StringValue(Attribute("k", "val").Get()), "val");
  EXPECT_EQ(StringValue(Pi("target", "data").Get()), "target");
  EXPECT_FALSE(Comment("c")->HasSimpleContent());
  EXPECT_FALSE(Pi("t", "d")->HasSimpleContent());
  Element("inner", e.Get());
  EXPECT_FALSE(e->HasSimpleContent());
}

TEST_F(XMLNodeModelTest, ChildrenOfKindAttributesAndQNames) {
  GcRef<XMLElementNode> e = Element("e", nullptr, Ns("urn:e", "p").Get());
  e->AddAttribute(nullptr, vm.Str("k"), vm.Str("v"));
  Text("t", e.Get());
  Pi("a", "1", e.Get());
  Comment("c", e.Get());
  Pi("b", "2", e.Get());
  struct Case {
    // The base kind matches children of whatever kind: the text, two instructions and the comment
    // make four. The attribute is not a child and is not counted.
    XMLNodeKind kind;
    const char* target;  // null: none
    UInt32 count;
  } cases[] = {{kXMLKind_Base, nullptr, 4},         {kXMLKind_Text, nullptr, 1},
               {kXMLKind_ProcessingInstruction, nullptr, 2}, {kXMLKind_ProcessingInstruction, "*", 2},
               {kXMLKind_ProcessingInstruction, "", 2}, {kXMLKind_ProcessingInstruction, "b", 1},
               {kXMLKind_Comment, nullptr, 1}};
  for (const Case& c : cases) {
    GcRef<XMLListObject> list = List();
    ScriptString target = c.target ? vm.Str(c.target) : ScriptString();
    // A missing target and an empty one are passed differently, as a null pointer and as a pointer
    // to an empty string. For instructions both select the same nodes as "*".
    ASSERT_TRUE(e->GetChildrenOfKind(list.Get(), c.kind, c.target ? &target : nullptr));
    EXPECT_EQ(list->GetCount(), c.count) << c.kind << " " << (c.target ? c.target : "-");
  }
  GcRef<XMLListObject> attributes = List();
  ASSERT_TRUE(e->GetAttributes(attributes.Get()));
  ASSERT_EQ(attributes->GetCount(), 1u);
  EXPECT_EQ(attributes->GetItem(0), e->GetAttribute(0));

  GcRef<QNameObject> q = GcRef<QNameObject>::Adopt(e->GetQName());
  ASSERT_TRUE(q);
  EXPECT_EQ(Str(q->LocalName), "e");
  EXPECT_EQ(Str(q->pNamespace->GetUri()), "urn:e");
  GcRef<QNameObject> pq = GcRef<QNameObject>::Adopt(e->GetChild(1)->GetQName());
  ASSERT_TRUE(pq);
  EXPECT_EQ(Str(pq->LocalName), "a");
  EXPECT_EQ(pq->pNamespace.Get(), vm->GetPublicNamespace());
  // A text node has no name, and asking for one gives null without raising an error.
  EXPECT_EQ(e->GetChild(0)->GetQName(), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(XMLNodeModelTest, WhiteSpaceIsTheTrimSet) {
  for (Char32 ch : {9u, 10u, 11u, 12u, 13u, 32u, 0x2000u, 0x200Bu, 0x2028u, 0x2029u, 0x205Fu, 0x3000u})
    EXPECT_TRUE(IsXMLWhitespace(ch)) << ch;
  // The no-break space 0xA0 and 0xFEFF lie outside the set, so trimming keeps them, although
  // script engines often count them as white space.
  for (Char32 ch : {0u, 8u, 14u, 0xA0u, 0x200Cu, 0xFEFFu, Char32('a')}) EXPECT_FALSE(IsXMLWhitespace(ch)) << ch;
  EXPECT_EQ(Str(TrimXMLWhitespace(vm.Get(), vm.Str("\xE3\x80\x80 a b\t\n"))), "a b");
  EXPECT_EQ(Str(TrimXMLWhitespace(vm.Get(), vm.Str(" \t "))), "");
}

// Deep trees: every walk keeps its own stack.

TEST_F(XMLNodeModelTest, DeepTreeCopiesComparesAndRemovesNamespaces) {
  XMLElementNode* leaf;
  GcRef<XMLElementNode> root = Chain(kDeep, &leaf);
  GcRef<NamespaceObject> ns = Ns("urn:d", "d");
  ASSERT_TRUE(leaf->AddDeclaration(ns.Get()));
  ASSERT_TRUE(leaf->AddAttribute(nullptr, vm.Str("k"), vm.Str("end")));
  GcRef<XMLNode> copy = GcRef<XMLNode>::Adopt(root->Copy(nullptr));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(NodesEqual(root.Get(), copy.Get()));
  XMLElementNode* copyLeaf = copy->AsElement();
  // Takes kDeep steps down from the copy's root, one for each element below it, and so ends on the
  // counterpart of leaf.
  for (UInt32 i = 0; i < kDeep; ++i) copyLeaf = copyLeaf->GetChild(0)->AsElement();
  EXPECT_EQ(Kids(copyLeaf), "");
  ASSERT_EQ(copyLeaf->GetAttributeCount(), 1u);
  ASSERT_EQ(copyLeaf->GetNamespaceDeclarations()->GetCount(), 1u);
  // The one difference sits in the deepest element, so the comparison finds it only by going all
  // the way down. Writing to the copy also must not reach the attribute of the original.
  copyLeaf->GetAttribute(0)->SetValue(vm.Str("changed"));
  EXPECT_FALSE(NodesEqual(root.Get(), copy.Get()));
  ASSERT_TRUE(root->RemoveNamespace(vm.StringValue("urn:d")));
  EXPECT_EQ(leaf->GetNamespaceDeclarations()->GetCount(), 0u);
  // The root into the deepest element is a cycle.
  bool ok;
  EXPECT_FALSE(leaf->InsertChildAt(&ok, 0, ObjectValue(root.Get())));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle));
  EXPECT_EQ(leaf->FindNamespaceByPrefix(vm.Str("none"), nullptr), nullptr);
}

TEST_F(XMLNodeModelTest, DeepTreeStringValue) {
  XMLElementNode* leaf;
  GcRef<XMLElementNode> root = Chain(kDeep, &leaf);
  Text("end", leaf);
  const XMLSettings saved = Settings();
  // Pretty printing would put line breaks and indents between the tags, and the expected text
  // below has none.
  Settings().PrettyPrinting = false;
  const std::string text = StringValue(root.Get());
  Settings() = saved;
  EXPECT_FALSE(vm->IsExceptionPending());
  std::string expected;
  // The bound is inclusive because the chain has the root besides its kDeep descendants, 100001
  // opening tags in total.
  for (UInt32 i = 0; i <= kDeep; ++i) expected += "<e>";
  expected += "end";
  for (UInt32 i = 0; i <= kDeep; ++i) expected += "</e>";
  // Compared inside EXPECT_TRUE so that a mismatch prints a length instead of two strings of about
  // 700010 characters: 7 for each of 100001 tag pairs, and 3 for "end".
  EXPECT_TRUE(text == expected) << text.size();
}

TEST_F(XMLNodeModelTest, SharedSubtreesAreWalkedOnce) {
  // Each level holds the next one twice: 2^60 paths, 61 elements.
  auto build = [&]() {
    GcRef<XMLElementNode> root = Element("e");
    XMLElementNode* at = root.Get();
    for (int i = 0; i < 60; ++i) {
      GcRef<XMLElementNode> next = Element("e", at);
      // Element has already listed next under at; this adds the same pointer a second time. A walk
      // that does not remember the elements it has visited would follow both entries at each of
      // the 60 levels and not finish.
      at->AppendChildNode(next.Get());
      at = next.Get();
    }
    return root;
  };
  GcRef<XMLElementNode> a = build(), b = build();
  EXPECT_TRUE(NodesEqual(a.Get(), b.Get()));
  ASSERT_TRUE(a->RemoveNamespace(vm.StringValue("urn:none")));
  // a under b's deepest element, reached from b only through children.
  XMLElementNode* leaf = b.Get();
  while (leaf->GetChildCount()) leaf = leaf->GetChild(0)->AsElement();
  bool ok;
  // No cycle arises here, so the check has to search the whole of a's shared tree before it can
  // say so, and that search too must visit an element once.
  EXPECT_TRUE(leaf->InsertChildAt(&ok, 0, ObjectValue(a.Get())));
  // With the link cleared, climbing from a finds nothing, although b's deepest element still lists
  // a. The refusal that follows can come only from walking down b's children.
  a->SetParent(nullptr);
  EXPECT_FALSE(a->InsertChildAt(&ok, 0, ObjectValue(b.Get())));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", kError_XmlCycle));
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
