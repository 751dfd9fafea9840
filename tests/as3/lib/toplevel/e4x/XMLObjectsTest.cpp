// The E4X objects: made with the XML and XMLList traits, held parent and
// child alike, collected as cycles.
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

class XMLObjectsTest : public E4XTest {};

TEST_F(XMLObjectsTest, NodesAndListsCarryTheXmlTypeCodes) {
  ASSERT_TRUE(vm->IsE4XEnabled());
  GcRef<XMLElementNode> root = Element("a");
  GcRef<XMLNode> text = Text("x", root.Get());
  GcRef<XMLListObject> list = List();
  ASSERT_TRUE(root && text && list);
  EXPECT_TRUE(IsXMLObject(root.Get()));
  EXPECT_TRUE(IsXMLObject(text.Get()));
  EXPECT_TRUE(IsXMLListObject(list.Get()));
  EXPECT_EQ(text->GetParent(), root.Get());
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetNodeKind(), kXMLKind_Element);
  EXPECT_EQ(text->GetNodeKind(), kXMLKind_Text);
}

TEST_F(XMLObjectsTest, ParentChildCyclesAreCollected) {
  // A tree dropped by its last holder: the collector frees the cycles
  // (the test main reports a leak otherwise).
  {
    GcRef<XMLElementNode> root = Element("a");
    GcRef<XMLElementNode> child = Element("b", root.Get());
    ASSERT_TRUE(root->AddAttribute(nullptr, vm.Str("k"), vm.Str("v")));
    Text("t", child.Get());
  }
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
}

TEST_F(XMLObjectsTest, LongChainsOfTargetsAndParentsAreReleasedWithoutDeepNesting) {
  // Each list the target of the next, each node the parent of the next
  // (made with the parent but not added to its children, so no cycles):
  // dropping the head frees the whole chain.
  const int kLength = 100000;
  GcRef<XMLListObject> list = List();
  GcRef<XMLElementNode> node = Element("n");
  for (int i = 0; i < kLength; ++i) {
    list = GcRef<XMLListObject>::Adopt(XMLListObject::Create(vm.Get(), list.Get(), nullptr, nullptr));
    node = GcRef<XMLElementNode>::Adopt(XMLElementNode::Create(vm.Get(), nullptr, vm.Str("n"), node.Get()));
    ASSERT_TRUE(list && node);
  }
  list = GcRef<XMLListObject>();
  node = GcRef<XMLElementNode>();

  // Each element only in the children of the one before (its parent
  // link cleared, as nodes moved to another element keep theirs).
  GcRef<XMLElementNode> head = Element("h");
  XMLElementNode* tail = head.Get();
  for (int i = 0; i < kLength; ++i) {
    GcRef<XMLElementNode> next = GcRef<XMLElementNode>::Adopt(XMLElementNode::Create(vm.Get(), nullptr, vm.Str("c"), nullptr));
    ASSERT_TRUE(next && tail->AppendChildNode(next.Get()));
    tail = next.Get();
  }
  head = GcRef<XMLElementNode>();
}

TEST_F(XMLObjectsTest, TheClassesAreGlobalsOfTheVm) {
  for (const char* name : {"XML", "XMLList"}) {
    CountedValue cls;
    ASSERT_TRUE(vm->GetPropertyOfValue(vm->GetGlobalValue(), vm.Public(name), &cls)) << name;
    EXPECT_EQ(cls.GetKind(), ValueKind::Class) << name;
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
