// The VM's container instances: table rebuilds and chain removal, arrays
// of counted objects, Value arrays, string-keyed tables and key hashes.
#include <gtest/gtest.h>

#include <vector>

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"

namespace Ambrel {
namespace AS3 {
namespace {

// Records the order in which objects die.
class Probe : public GcObject {
 public:
  // The vector is borrowed and written to by the destructor, so it must outlive every Probe that
  // points to it.
  Probe(int id, std::vector<int>* deaths) : GcObject(nullptr), mId(id), mpDeaths(deaths) {}
  ~Probe() override { mpDeaths->push_back(mId); }
  // A Probe refers to no other counted object, so there is nothing to visit.
  void ForEachChild(CycleCollector*, GcChildVisitor) override {}

 private:
  int mId;
  std::vector<int>* mpDeaths;
};

// Tests create it with new, because mList takes its storage from the heap on which the Owner
// itself was allocated.
struct Owner : NewOverrideBase {
  VmStringHash<CountedValue> mProps;
  VmHash<UInt32, GcRef<Probe>, IdentityHash<UInt32>> mByIndex;
  VmArray<GcRef<Probe>> mList;
};

TEST(VmHashTable, EighthInsertRebuildsToSixteenAndSeventhDoesNot) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  VmStringHash<UInt32> table;
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (UInt32 i = 0; i < 8; ++i) {
    ASSERT_TRUE(table.Set(ScriptString(&strings, names[i]), i));
    EXPECT_EQ(table.GetSet().GetCapacity(), i < 7 ? 8u : 16u) << "after insert " << i + 1;
  }
  // Looking up every key again shows that the rebuild carried over all entries, not just the one
  // that triggered it.
  for (UInt32 i = 0; i < 8; ++i) {
    const UInt32* v = table.Get(ScriptString(&strings, names[i]));
    ASSERT_NE(v, nullptr) << names[i];
    EXPECT_EQ(*v, i);
  }
}

TEST(VmHashTable, RemovingAChainHeadMovesItsSuccessorIntoTheHeadSlot) {
  std::vector<int> deaths;
  Owner* owner = new Owner;
  // 1, 9 and 17 share slot 1 of 8; the newest key heads the chain.
  for (UInt32 key : {1u, 9u, 17u}) {
    Probe* p = new Probe(int(key), &deaths);
    // Adopt takes over the creator's reference without adding one, so the table is the only owner
    // and removal kills the Probe at once.
    ASSERT_TRUE(owner->mByIndex.Set(key, GcRef<Probe>::Adopt(p)));
  }
  auto& set = owner->mByIndex.GetSet();
  ASSERT_EQ(set.GetEntryAt(1)->Value.First, 17u);
  // The successor's slot and key are noted before the removal, because afterwards that entry sits
  // in slot 1 and its old slot is empty.
  const SPInt successor = set.GetEntryAt(1)->NextInChain;
  ASSERT_GE(successor, 0);
  const UInt32 successorKey = set.GetEntryAt(UPInt(successor))->Value.First;

  ASSERT_TRUE(owner->mByIndex.Remove(17));
  EXPECT_EQ(deaths, std::vector<int>({17}));
  EXPECT_EQ(set.GetEntryAt(1)->Value.First, successorKey);
  EXPECT_TRUE(set.GetEntryAt(UPInt(successor))->IsEmpty());
  for (UInt32 key : {1u, 9u}) {
    GcRef<Probe>* found = owner->mByIndex.Get(key);
    ASSERT_NE(found, nullptr) << key;
    // A count of one shows that moving the entry neither leaked a reference nor dropped one.
    EXPECT_EQ(found->Get()->GetRefCount(), 1u);
  }
  EXPECT_EQ(owner->mByIndex.Get(17), nullptr);
  delete owner;
  EXPECT_EQ(deaths.size(), 3u);
}

TEST(VmArrayTest, ResizeToZeroReleasesEveryCountedElementLastFirstAndFreesStorage) {
  std::vector<int> deaths;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("owner", HeapDesc());
  ASSERT_NE(heap, nullptr);
  Owner* owner = new (heap) Owner;
  Probe* kept = new Probe(100, &deaths);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(owner->mList.PushBack(GcRef<Probe>::Adopt(new Probe(i, &deaths))));
  // A tagged element holds no count: dropping it must not release.
  ASSERT_TRUE(owner->mList.PushBack(GcRef<Probe>::Uncounted(kept)));
  EXPECT_EQ(Heap::HeapOf(owner->mList.GetDataPtr()), heap);
  owner->mList.Resize(0);
  EXPECT_EQ(deaths, std::vector<int>({4, 3, 2, 1, 0}));
  EXPECT_EQ(owner->mList.GetCapacity(), 0u);
  EXPECT_EQ(owner->mList.GetDataPtr(), nullptr);
  // Only the creator's reference is left: the tagged handle added none when pushed and took none
  // away when dropped.
  EXPECT_EQ(kept->GetRefCount(), 1u);
  kept->Release();
  delete owner;
  // The heap goes last, since the Owner was allocated on it.
  heap->Release();
}

TEST(VmArrayTest, CopiedHandlesCountOnlyWhenCounted) {
  std::vector<int> deaths;
  Probe* p = new Probe(1, &deaths);
  {
    GcRef<Probe> counted(p);
    GcRef<Probe> tagged = GcRef<Probe>::Uncounted(p);
    GcRef<Probe> copies[] = {counted, tagged};
    // The three are the creator's reference, counted and copies[0]. The tagged handle and its copy
    // add nothing, so the end of the scope takes the count back to one.
    EXPECT_EQ(p->GetRefCount(), 3u);
    EXPECT_EQ(copies[1].Get(), p);
    EXPECT_FALSE(copies[1].IsCounted());
  }
  EXPECT_EQ(p->GetRefCount(), 1u);
  p->Release();
  EXPECT_EQ(deaths.size(), 1u);
}

class ValueArrayTest : public ::testing::Test {
 protected:
  static Value Int(SInt32 v) {
    Value r;
    r.InitInt(v);
    return r;
  }
  std::vector<int> mDeaths;
};

TEST_F(ValueArrayTest, GrowingFillsUndefinedAlsoOverReleasedEntries) {
  ValueArray array(Memory::GetGlobalHeap());
  Probe* p = new Probe(1, &mDeaths);
  Value obj;
  obj.InitObject(p);
  ASSERT_TRUE(array.PushBack(Int(1)));
  ASSERT_TRUE(array.PushBack(obj));
  ASSERT_TRUE(array.PushBack(obj));
  // The array alone keeps the Probe from here on, through two entries. Resize(1) drops both, and
  // the Probe dies exactly once.
  obj.Release();
  p->Release();
  EXPECT_TRUE(mDeaths.empty());
  ASSERT_TRUE(array.Resize(1));
  EXPECT_EQ(mDeaths, std::vector<int>({1}));
  ASSERT_EQ(array.GetCapacity(), 4u);  // 1 is not below half of 4
  // Entries 1 and 2 still lie in storage that held released objects. Growing must reset their
  // flags and weak proxy too, or stale data would pass for a live reference.
  ASSERT_TRUE(array.Resize(6));
  for (UPInt i = 1; i < 6; ++i) {
    EXPECT_TRUE(array[i].IsUndefined()) << i;
    EXPECT_EQ(array[i].GetFlags(), 0u);
    EXPECT_EQ(array[i].GetWeakProxy(), nullptr);
  }
  EXPECT_EQ(array[0].GetInt(), 1);
  // Resize(6) reserved 6 + 1 = 7, rounded up to 8, so the seventh entry fits without another
  // reallocation.
  Value* last = array.PushUndefined();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, &array[6]);
  EXPECT_TRUE(last->IsUndefined());
}

TEST_F(ValueArrayTest, CapacityRoundsToFourAndGrowsByAQuarter) {
  ValueArrayLH array;
  struct Row {
    UPInt count;
    UPInt capacity;
  };
  // Growing past the capacity reserves n + n/4; shrinking below half
  // reserves n.
  const Row rows[] = {{1, 4}, {4, 4}, {5, 8}, {9, 12}, {13, 16}, {20, 28}, {14, 28}, {13, 16}, {0, 0}};
  for (const Row& row : rows) {
    ASSERT_TRUE(array.Resize(row.count));
    EXPECT_EQ(array.GetCapacity(), row.capacity) << row.count;
  }
  ASSERT_TRUE(array.Reallocate(5));
  EXPECT_EQ(array.GetCapacity(), 8u);
  array.Destroy();
  EXPECT_EQ(array.GetItems(), nullptr);
}

TEST_F(ValueArrayTest, PopLeavesThePoppedValueAliveAndDestroyReleasesLastFirst) {
  ValueArray array(Memory::GetGlobalHeap());
  for (int i = 0; i < 3; ++i) {
    Probe* p = new Probe(i, &mDeaths);
    Value v;
    v.InitObject(p);
    p->Release();
    ASSERT_TRUE(array.PushBack(v));
    v.Release();
  }
  Value out;
  // Pop moves the entry out together with its reference, so out becomes the sole owner and must be
  // released by the caller.
  array.Pop(&out);
  EXPECT_TRUE(mDeaths.empty());
  EXPECT_EQ(out.GetObject()->GetRefCount(), 1u);
  array.Destroy();
  EXPECT_EQ(mDeaths, std::vector<int>({1, 0}));
  EXPECT_EQ(array.GetCount(), 0u);
  out.Release();
  EXPECT_EQ(mDeaths, std::vector<int>({1, 0, 2}));
}

TEST_F(ValueArrayTest, AppendCopiesWithReferencesIncludingFromItself) {
  ValueArray array(Memory::GetGlobalHeap());
  Probe* p = new Probe(7, &mDeaths);
  Value args[4];
  args[0].InitInt(10);
  args[1].InitObject(p);
  args[2].InitInt(12);
  args[3].InitInt(13);
  // The last argument is the index to start from, so args[1] to args[3] are copied and the 10 is
  // left out.
  ASSERT_TRUE(array.AppendRange(args, 4, 1));
  ASSERT_EQ(array.GetCount(), 3u);
  EXPECT_EQ(array.GetCapacity(), 4u);
  // The creator, args[1] and array[0] hold one reference each.
  EXPECT_EQ(p->GetRefCount(), 3u);
  EXPECT_EQ(array[2].GetInt(), 13);
  // Appending its own entries across a regrowth.
  ASSERT_TRUE(array.Append(array.GetItems(), 3));
  ASSERT_EQ(array.GetCount(), 6u);
  EXPECT_EQ(array[3].GetObject(), p);
  EXPECT_EQ(array[5].GetInt(), 13);
  EXPECT_EQ(p->GetRefCount(), 4u);
  // A start equal to the count leaves an empty range: the call succeeds and appends nothing.
  ASSERT_TRUE(array.AppendRange(args, 4, 4));
  EXPECT_EQ(array.GetCount(), 6u);
  // Of the four references, args gives back one and the array two, which leaves the creator's.
  Value::ReleaseRange(args, 4);
  array.Destroy();
  EXPECT_EQ(p->GetRefCount(), 1u);
  p->Release();
}

TEST_F(ValueArrayTest, ForEachChildSkipsWeakAndUncountedValues) {
  ValueArray array(Memory::GetGlobalHeap());
  Probe* p = new Probe(1, &mDeaths);
  Value v;
  v.InitObject(p);
  ASSERT_TRUE(array.PushBack(v));
  ASSERT_TRUE(array.PushBack(Int(3)));
  ASSERT_TRUE(array.PushBack(v));
  ASSERT_TRUE(array[2].MakeWeak());
  v.Release();
  // The visitor is a lambda without captures, so it can count only through a variable of static
  // storage. The reset below keeps a repeated run from starting at the old total.
  static int sVisits;
  sVisits = 0;
  array.ForEachChild(nullptr, [](CycleCollector*, GcObjectRoot**) { ++sVisits; });
  // Of the three entries only the first is visited: the second is an int and the third was made
  // weak.
  EXPECT_EQ(sVisits, 1);
  array.Destroy();
  p->Release();
}

TEST(VmStringTable, DynamicPropertyEntriesReleaseNameAndValueOnRemove) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  std::vector<int> deaths;
  Owner* owner = new Owner;
  ScriptString name(&strings, "prop");
  ScriptStringNode* node = name.GetNode();
  Probe* p = new Probe(1, &deaths);
  Value v;
  v.InitObject(p);
  p->Release();
  // CountedValue takes its own reference to the Probe, so once p and v are released the table
  // alone keeps it alive.
  ASSERT_TRUE(owner->mProps.Set(name, CountedValue(v)));
  v.Release();
  // One reference belongs to name and one to the key in the table; Remove must give back the
  // latter.
  EXPECT_EQ(node->RefCount, 2u);
  // An equal text interns to the same node and finds the entry.
  CountedValue* found = owner->mProps.Get(ScriptString(&strings, "prop"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetObject(), p);
  // Keys are case-sensitive, so this text interns to a different node and finds nothing.
  EXPECT_EQ(owner->mProps.Get(ScriptString(&strings, "Prop")), nullptr);
  ASSERT_TRUE(owner->mProps.Remove(name));
  EXPECT_EQ(deaths.size(), 1u);
  EXPECT_EQ(node->RefCount, 1u);
  delete owner;
}

TEST(VmKeyHash, NameAndNamespaceKeysMixKindAsSignedFourBits) {
  struct Row {
    UInt32 name, kind, uri, hash;
  };
  // Each row equals the low 24 bits of the name, XORed with the kind sign-extended from four bits
  // and with the URI shifted left by two. In the third, 0x00123456 ^ 0xFFFFFFFF gives 0xFFEDCBA9,
  // and the URI's remaining 4 turns that into 0xFFEDCBAD.
  const Row rows[] = {
      {0x00000000, 0, 0x00000000, 0x00000000},
      {0xFF123456, 5, 0x00000000, 0x00123453},
      {0x00123456, 0xF, 0x40000001, 0xFFEDCBAD},  // kind -1; the URI's top bits drop
      {0x00000000, 8, 0x00FFFFFF, 0xFFFFFFF8 ^ 0x03FFFFFC},
  };
  for (const Row& row : rows) EXPECT_EQ(NameNamespaceHash(row.name, row.kind, row.uri), row.hash) << row.kind;
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
