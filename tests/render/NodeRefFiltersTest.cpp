#include "render/Filters.h"
#include "render/NodeRef.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace {

TEST(NodeRefFilters, SetKeepsOneReferenceAndNullRemovesTheState) {
  Context ctx;
  ContextEntry* e = ctx.CreateEntry(new (ctx.GetHeap()) ShapeNodeData);
  ASSERT_TRUE(e);
  NodeRef ref(e);
  EXPECT_EQ(ref.GetFilters(), nullptr);

  FilterSet* set = FilterSet::Create(nullptr, new BlurFilter);
  ASSERT_TRUE(set);
  set->GetFilter(0)->Release();  // the set holds the filter
  ASSERT_TRUE(ref.SetFilters(set));
  EXPECT_EQ(ref.GetFilters(), set);
  EXPECT_EQ(set->GetRefCount(), 2);

  // Replacing the state drops the reference to the former set.
  FilterSet* other = FilterSet::Create(nullptr);
  ASSERT_TRUE(other && other->SetCacheAsBitmap(true));
  ASSERT_TRUE(ref.SetFilters(other));
  EXPECT_EQ(set->GetRefCount(), 1);
  EXPECT_EQ(ref.GetFilters(), other);

  ASSERT_TRUE(ref.SetFilters(nullptr));
  EXPECT_EQ(ref.GetFilters(), nullptr);
  EXPECT_EQ(ref.GetState(kState_Filters), nullptr);
  EXPECT_EQ(other->GetRefCount(), 1);
  set->Release();
  other->Release();
  e->Release();
}

TEST(NodeRefFilters, FailedSetKeepsNoReference) {
  Context ctx;
  ContextEntry* e = ctx.CreateEntry(new (ctx.GetHeap()) ContainerNodeData);
  ASSERT_TRUE(e);
  NodeRef ref(e);
  // A second state needs the bag's shared array, which cannot be made.
  ASSERT_TRUE(ref.SetBlendMode(3));
  FilterSet* set = FilterSet::Create(nullptr);
  ASSERT_TRUE(set);
  Memory::GetGlobalHeap()->SetFailAfter(1);
  const bool ok = ref.SetFilters(set);
  Memory::GetGlobalHeap()->SetFailAfter(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ref.GetFilters(), nullptr);
  EXPECT_EQ(set->GetRefCount(), 1);
  set->Release();
  e->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
