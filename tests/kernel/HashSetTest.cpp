#include "kernel/HashSet.h"
#include "kernel/String.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace Ambrel;

namespace {

// Keys compare by key only; the tag tells equal keys apart.
struct Item {
  UPInt key;
  int tag;
  bool operator==(const Item& o) const { return key == o.key; }
};
struct ItemHash {
  UPInt operator()(const Item& i) const { return i.key; }
};
typedef HashSet<Item, ItemHash> ItemSet;

}  // namespace

TEST(HashSet, FirstInsertMakesEightSlotsAndGrowthDoubles) {
  ItemSet set;
  EXPECT_EQ(set.GetCapacity(), 0u);
  std::vector<UPInt> caps;
  for (int i = 0; i < 14; ++i) {
    set.Add(Item{UPInt(i * 3), i});
    caps.push_back(set.GetCapacity());
  }
  // Before an insertion the table doubles when count * 5 > slots * 4.
  std::vector<UPInt> want = {8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 32};
  EXPECT_EQ(caps, want);
  for (int i = 0; i < 14; ++i) {
    const Item* found = set.Get(Item{UPInt(i * 3), 0});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, i);
  }
  EXPECT_EQ(set.Get(Item{1, 0}), nullptr);
}

TEST(HashSet, ChainsStayInTheTableWithFreeAndEndMarks) {
  ItemSet set;
  set.Add(Item{2, 20});  // home 2
  set.Add(Item{1, 10});  // home 1
  set.Add(Item{9, 90});  // home 1: takes the home slot, 1 moves to the free slot 3
  ASSERT_EQ(set.GetCapacity(), 8u);
  EXPECT_EQ(set.GetEntryAt(1)->Value.key, 9u);
  EXPECT_EQ(set.GetEntryAt(1)->NextInChain, 3);
  EXPECT_EQ(set.GetEntryAt(3)->Value.key, 1u);
  EXPECT_EQ(set.GetEntryAt(3)->NextInChain, -1);
  EXPECT_EQ(set.GetEntryAt(2)->NextInChain, -1);
  EXPECT_EQ(set.GetEntryAt(0)->NextInChain, -2);

  // A key whose home slot holds an entry of another chain moves it out.
  set.Add(Item{3, 30});
  EXPECT_EQ(set.GetEntryAt(3)->Value.key, 3u);
  EXPECT_EQ(set.GetEntryAt(4)->Value.key, 1u);
  EXPECT_EQ(set.GetEntryAt(1)->NextInChain, 4);
  for (UPInt k : {1u, 2u, 3u, 9u}) EXPECT_NE(set.Get(Item{k, 0}), nullptr) << k;

  // Removing a chain head moves the next entry into the home slot.
  EXPECT_TRUE(set.Remove(Item{9, 0}));
  EXPECT_EQ(set.GetEntryAt(1)->Value.key, 1u);
  EXPECT_EQ(set.GetEntryAt(1)->NextInChain, -1);
  EXPECT_EQ(set.GetEntryAt(4)->NextInChain, -2);
  EXPECT_FALSE(set.Remove(Item{9, 0}));
  EXPECT_EQ(set.GetSize(), 3u);
  EXPECT_TRUE(set.CheckChains());

  // The checker sees a chain that links another home's entry, one that
  // loops and one that leaves the table.
  ItemSet::Entry* head = const_cast<ItemSet::Entry*>(set.GetEntryAt(1));
  for (SPInt bad : {SPInt(2), SPInt(1), SPInt(8), SPInt(-3)}) {
    head->NextInChain = bad;
    EXPECT_FALSE(set.CheckChains()) << bad;
  }
  head->NextInChain = -1;
  EXPECT_TRUE(set.CheckChains());
}

TEST(HashSet, CrowdedHomesFillTheFreeSlotsAfterThemInSlotOrder) {
  // Homes crowd at 20..31, so runs of taken slots grow past the end and
  // wrap to the start; keys of homes inside a run move out to its end.
  // The slot order is the set's walk order (for-in order of script
  // objects), so every key must land where it did.
  ItemSet set;
  ASSERT_TRUE(set.SetCapacity(32));
  const UPInt keys[] = {30, 62, 94, 31, 29, 126, 61, 28, 27, 0, 1, 63, 22, 21, 20, 52, 84, 23, 24, 25};
  int tag = 0;
  for (UPInt k : keys) ASSERT_TRUE(set.Add(Item{k, tag++}));
  const int expected[32] = {0,  1,  94, 29, 62, 30, 31, 20, -1, -1, -1, -1,  -1,  -1, -1, -1,
                            -1, -1, -1, -1, 84, 21, 22, 23, 24, 25, 52, 27, 28, 61, 126, 63};
  for (UPInt i = 0; i < 32; ++i) {
    const ItemSet::Entry* e = set.GetEntryAt(i);
    EXPECT_EQ(e->IsEmpty() ? -1 : int(e->Value.key), expected[i]) << "slot " << i;
  }
  EXPECT_TRUE(set.CheckChains());
  EXPECT_EQ(set.GetCapacity(), 32u) << "20 of 32 slots need no growth";
}

TEST(HashSet, NewestOfEqualKeysIsFoundFirst) {
  ItemSet set;
  set.Add(Item{5, 1});
  set.Add(Item{13, 2});
  set.Add(Item{5, 3});
  EXPECT_EQ(set.Get(Item{5, 0})->tag, 3);
  EXPECT_TRUE(set.Remove(Item{5, 0}));
  EXPECT_EQ(set.Get(Item{5, 0})->tag, 1);
  set.Set(Item{5, 4});
  EXPECT_EQ(set.Get(Item{5, 0})->tag, 4);
  EXPECT_EQ(set.GetSize(), 2u);
}

// The home-slot lookup finds only what Get finds first, and finds every
// chain's newest entry, through moves, removals and growth.
TEST(HashSet, HomeSlotLookupAgreesWithGet) {
  std::mt19937 rng(7);
  ItemSet set;
  std::map<UPInt, int> model;
  int atHome = 0;
  int elsewhere = 0;
  for (int i = 0; i < 4000; ++i) {
    const UPInt key = rng() % 96;  // many keys share home slots
    if (rng() % 3 == 0) {
      set.Remove(Item{key, 0});
      model.erase(key);
    } else if (!model.count(key)) {
      set.Add(Item{key, i});
      model[key] = i;
    }
    ASSERT_TRUE(set.CheckChains()) << "after operation " << i;
    for (UPInt k = 0; k < 96; ++k) {
      const auto same = [k](const Item& v) { return v.key == k; };
      const Item* home = set.GetInHomeSlot(k, same);
      const Item* found = set.Get(Item{k, 0});
      if (home) {
        EXPECT_EQ(home, found) << k;
        ++atHome;
      } else if (found) {
        ++elsewhere;
      }
    }
  }
  EXPECT_GT(atHome, 0);
  EXPECT_GT(elsewhere, 0);
  // Of equal keys, the newest holds the home slot.
  ItemSet equal;
  equal.Add(Item{5, 1});
  equal.Add(Item{13, 2});
  equal.Add(Item{5, 3});
  EXPECT_EQ(equal.GetInHomeSlot(5, [](const Item& v) { return v.key == 5; })->tag, 3);
  EXPECT_EQ(ItemSet().GetInHomeSlot(5, [](const Item&) { return true; }), nullptr);
}

TEST(HashSet, RemovingDuringAWalkVisitsEveryEntryOnce) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    ItemSet set;
    std::map<UPInt, int> model;
    int n = 1 + int(rng() % 60);
    for (int i = 0; i < n; ++i) {
      UPInt key = rng() % 64;  // many collisions in the home slots
      if (model.count(key)) continue;
      set.Add(Item{key, i});
      model[key] = i;
    }
    std::map<UPInt, int> seen;
    for (ItemSet::Iterator it = set.begin(); !it.IsEnd();) {
      seen[it->key]++;
      if (it->key % 2) it.Remove();
      else ++it;
    }
    EXPECT_TRUE(set.CheckChains());
    for (auto& kv : model) EXPECT_EQ(seen[kv.first], 1) << "key " << kv.first;
    EXPECT_EQ(seen.size(), model.size());
    for (auto& kv : model) EXPECT_EQ(set.Get(Item{kv.first, 0}) != nullptr, kv.first % 2 == 0);
  }
}

TEST(HashSet, MatchesAModelUnderRandomOperations) {
  std::mt19937 rng(99);
  HashSet<UInt32> set;
  std::map<UInt32, int> model;
  for (int i = 0; i < 20000; ++i) {
    UInt32 key = rng() % 500;
    switch (rng() % 3) {
      case 0:
        if (!model.count(key)) {
          set.Add(key);
          model[key] = 1;
        }
        break;
      case 1:
        EXPECT_EQ(set.Remove(key), model.erase(key) == 1);
        break;
      default:
        EXPECT_EQ(set.Get(key) != nullptr, model.count(key) == 1);
    }
    ASSERT_EQ(set.GetSize(), model.size());
    ASSERT_TRUE(set.CheckChains()) << "after operation " << i;
  }
  set.SetCapacity(2000);
  EXPECT_TRUE(set.CheckChains());
  EXPECT_EQ(set.GetCapacity(), 2048u);
  for (auto& kv : model) EXPECT_NE(set.Get(kv.first), nullptr);
  set.SetCapacity(0);
  EXPECT_EQ(set.GetSize(), 0u);
}

TEST(HashSet, FixedSizeKeysUseTheSdbmHash) {
  EXPECT_EQ(FixedSizeHash<UInt32>()(1u), 0xb768f006u);
  EXPECT_EQ(FixedSizeHash<UInt32>()(0x12345678u), 0x16d4d949u);
}

TEST(HashSet, MapsStoreValuesAndStringKeys) {
  struct StringKeyHash {
    UPInt operator()(const String& s) const { return String::HashText(s.ToCStr(), s.GetSize()); }
  };
  Hash<String, int, StringKeyHash> map;
  map.Set(String("alpha"), 1);
  map.Set(String("beta"), 2);
  map.Set(String("alpha"), 3);
  EXPECT_EQ(map.GetSize(), 2u);
  EXPECT_EQ(*map.Get(String("alpha")), 3);
  EXPECT_EQ(map.Get(String("gamma")), nullptr);
  EXPECT_TRUE(map.Remove(String("beta")));
  EXPECT_EQ(map.GetSize(), 1u);
  Hash<String, int, StringKeyHash> copy(map);
  map.Clear();
  EXPECT_EQ(*copy.Get(String("alpha")), 3);
}

TEST(HashSet, FailedFirstTableLeavesTheSetEmpty) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Failing", desc);
  struct Owner {
    HashSetLH<UInt32> set;
  };
  Owner* owner = HeapNew<Owner>(heap);
  heap->SetFailAfter(1);
  EXPECT_FALSE(owner->set.Add(1));
  EXPECT_EQ(owner->set.GetSize(), 0u);
  EXPECT_TRUE(owner->set.Add(1));
  EXPECT_NE(owner->set.Get(1), nullptr);
  HeapDelete(owner);
  heap->Release();
}

// An added rvalue moves into its slot, an lvalue is copied; either way
// the set holds the key once, and growth keeps it.
TEST(HashSet, AddedRvaluesMoveAndLvaluesCopy) {
  struct Counted {
    UPInt key;
    int* copies;
    Counted(UPInt k, int* c) : key(k), copies(c) {}
    Counted(const Counted& o) : key(o.key), copies(o.copies) { ++*copies; }
    Counted(Counted&& o) noexcept : key(o.key), copies(o.copies) {}
    Counted& operator=(const Counted& o) = default;
    bool operator==(const Counted& o) const { return key == o.key; }
  };
  struct CountedHash {
    UPInt operator()(const Counted& c) const { return c.key; }
  };
  HashSet<Counted, CountedHash> set;
  int copies = 0;
  for (UPInt k = 0; k < 20; ++k) ASSERT_TRUE(set.AddWithHash(Counted(k, &copies), k));
  EXPECT_EQ(copies, 0);
  const Counted kept(100, &copies);
  ASSERT_TRUE(set.AddWithHash(kept, kept.key));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(set.GetSize(), 21u);
  for (UPInt k = 0; k < 20; ++k) EXPECT_NE(set.Get(Counted(k, &copies)), nullptr) << k;
  EXPECT_NE(set.Get(kept), nullptr);
}
