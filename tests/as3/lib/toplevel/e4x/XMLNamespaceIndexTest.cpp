// The in-scope namespace index: bindings kept or replaced, and the
// bindings around an element restored when it is left, in the short log
// and in the hash table that serves a long one.
#include <string>
#include <vector>

#include "as3/lib/toplevel/e4x/XMLNamespaceIndex.h"
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

class XMLNamespaceIndexTest : public E4XTest {
 protected:
  // Keys borrow their nodes: the texts are kept here.
  XMLNamespaceIndex::Key Key(const char* text, UPInt kind = 0) {
    mTexts.push_back(vm.Str(text));
    return {kind, mTexts.back().GetNode(), nullptr};
  }
  NamespaceObject* Found(const XMLNamespaceIndex& index, const char* text, UPInt kind = 0) {
    const XMLNamespaceIndex::Binding* b = index.Find(Key(text, kind));
    return b ? b->Namespace : nullptr;
  }

  std::vector<ScriptString> mTexts;
};

TEST_F(XMLNamespaceIndexTest, LeavingAScopeRestoresTheBindingsAroundIt) {
  GcRef<NamespaceObject> u = Ns("u", "p"), v = Ns("v", "p"), w = Ns("w", "q");
  XMLNamespaceIndex index(vm->GetHeap());
  ASSERT_TRUE(index.Bind(Key("p"), {u.Get(), 0}, true));
  const UPInt outer = index.Mark();
  // Kept: the first binding stays; replaced: the new one answers.
  ASSERT_TRUE(index.Bind(Key("p"), {v.Get(), 1}, false));
  EXPECT_EQ(Found(index, "p"), u.Get());
  ASSERT_TRUE(index.Bind(Key("p"), {v.Get(), 1}, true));
  ASSERT_TRUE(index.Bind(Key("q"), {w.Get(), 2}, true));
  // The same text under another kind of key is another key.
  ASSERT_TRUE(index.Bind(Key("p", 1), {w.Get(), 3}, true));
  EXPECT_EQ(Found(index, "p"), v.Get());
  EXPECT_EQ(Found(index, "p", 1), w.Get());
  const UPInt inner = index.Mark();
  ASSERT_TRUE(index.Bind(Key("p"), {w.Get(), 4}, true));
  EXPECT_EQ(Found(index, "p"), w.Get());
  index.RestoreTo(inner);
  EXPECT_EQ(Found(index, "p"), v.Get());
  index.RestoreTo(outer);
  EXPECT_EQ(Found(index, "p"), u.Get());
  EXPECT_EQ(Found(index, "q"), nullptr);
  EXPECT_EQ(Found(index, "p", 1), nullptr);
  index.RestoreTo(0);
  EXPECT_EQ(Found(index, "p"), nullptr);
  EXPECT_EQ(index.Mark(), 0u);
}

TEST_F(XMLNamespaceIndexTest, ALongLogAnswersTheSameThroughTheTable) {
  GcRef<NamespaceObject> u = Ns("u", "p"), v = Ns("v", "p");
  XMLNamespaceIndex index(vm->GetHeap());
  const UPInt count = 3 * XMLNamespaceIndex::kLinearLimit;
  auto name = [](UPInt i) { return "k" + std::to_string(i); };
  // Outer scope: every key to u; inner scope, opened while the log is
  // still short: the even keys replaced by v, the odd ones kept.
  for (UPInt i = 0; i < count / 4; ++i) ASSERT_TRUE(index.Bind(Key(name(i).c_str()), {u.Get(), i}, true));
  const UPInt inner = index.Mark();
  for (UPInt i = 0; i < count; ++i) ASSERT_TRUE(index.Bind(Key(name(i).c_str()), {v.Get(), i}, i % 2 == 0));
  EXPECT_GT(index.Mark(), XMLNamespaceIndex::kLinearLimit);
  for (UPInt i = 0; i < count; ++i) {
    NamespaceObject* expected = i < count / 4 && i % 2 ? u.Get() : v.Get();
    EXPECT_EQ(Found(index, name(i).c_str()), expected) << name(i);
  }
  index.RestoreTo(inner);
  for (UPInt i = 0; i < count; ++i)
    EXPECT_EQ(Found(index, name(i).c_str()), i < count / 4 ? u.Get() : nullptr) << name(i);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
