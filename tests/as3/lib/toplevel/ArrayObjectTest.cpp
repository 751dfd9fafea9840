// Array element storage (dense prefix, sparse hash, bounds) and the Array
// instance's property protocol, enumeration and construction.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Drives an element storage directly through sets, pushes, insertions, removals and resizes, then
// reaches the same elements through an array object's named properties and enumeration. Most
// checks go through one text form that lists the present indices, so holes, explicit undefined
// values and order show up in a single comparison. Length, dense count and sparse bounds are
// checked beside it, because two storages can list the same elements and still be laid out
// differently. The random test repeats this against a plain map after each step. The constant sits
// six below 2^32, which leaves room to shift a key up by one.
constexpr UInt32 kHuge = 4294967290u;

class ArrayObjectTest : public ::testing::Test {
 protected:
  ArrayObjectTest() : storage(vm->GetHeap()) {}

  // "i:value" for every present index in order, through NextPresentIndex.
  std::string Present(const ArrayStorage& s) {
    // An element that holds undefined prints as "u" while a hole prints nothing, so the two cannot
    // be confused. For example, a hole at 0 before the value 2 gives "1:2 ", an undefined element
    // there gives "0:u 1:2 ".
    std::string out;
    // The index is a signed 64-bit number because -1 both starts the walk and ends it, while
    // present indices can lie above the signed 32-bit range.
    for (SInt64 i = s.NextPresentIndex(-1); i >= 0; i = s.NextPresentIndex(i)) {
      const Value* v = s.At(UInt32(i));
      out += std::to_string(i) + ":" + (v->IsUndefined() ? std::string("u") : vm.ToText(*v)) + " ";
    }
    return out;
  }
  // Each element equals its index, so a later listing shows where a value came from. The assertion
  // leaves only this helper when it fails, not the calling test.
  void Fill(UInt32 n) {
    for (UInt32 i = 0; i < n; ++i) ASSERT_TRUE(storage.PushBack(IntValue(SInt32(i))));
  }

  LibraryTestVm vm;
  // Declared after the VM because it is built on the VM's heap: members are constructed in this
  // order and destroyed in reverse, so the heap outlives the storage.
  ArrayStorage storage;
};

TEST_F(ArrayObjectTest, SparseElementsMigrateWhenTheGapCloses) {
  ASSERT_TRUE(storage.Set(5, IntValue(5)));
  // The length follows the highest index set, 5 + 1, although only one element is present. With
  // index 0 missing the dense part cannot start, so the element sits in the hash.
  EXPECT_EQ(storage.GetLength(), 6u);
  EXPECT_EQ(storage.GetDenseCount(), 0u);
  EXPECT_EQ(storage.GetSparseCount(), 1u);
  // The last pass puts index 4 in place and makes 5 the next dense index, so the element waiting
  // in the hash moves over without being set again.
  for (SInt32 i = 0; i < 5; ++i) ASSERT_TRUE(storage.Set(UInt32(i), IntValue(i)));
  EXPECT_EQ(storage.GetDenseCount(), 6u);
  EXPECT_FALSE(storage.HasSparse());
  // An empty hash has both bounds at 0; the random test holds the storage to the same rule.
  EXPECT_EQ(storage.GetLowSparse(), 0u);
  EXPECT_EQ(storage.GetHighSparse(), 0u);
  EXPECT_EQ(Present(storage), "0:0 1:1 2:2 3:3 4:4 5:5 ");
}

TEST_F(ArrayObjectTest, DeletingADenseElementMovesTheRestToTheHash) {
  Fill(5);
  // True keeps the length even if the last index is removed; false lets a removal at the end
  // shorten it. The dense part may not contain a hole, so it ends at 2 and the elements 3 and 4
  // move to the hash.
  ASSERT_TRUE(storage.RemoveAt(2, true));
  EXPECT_EQ(storage.GetLength(), 5u);
  EXPECT_EQ(storage.GetDenseCount(), 2u);
  EXPECT_EQ(storage.GetSparseCount(), 2u);
  // A hole still answers with a pointer to an undefined value, so presence has to be asked for
  // separately.
  EXPECT_TRUE(storage.At(2)->IsUndefined());
  EXPECT_FALSE(storage.IsPresent(2));
  EXPECT_EQ(Present(storage), "0:0 1:1 3:3 4:4 ");
  // Filling the hole brings everything back into the dense part.
  ASSERT_TRUE(storage.Set(2, IntValue(9)));
  EXPECT_EQ(storage.GetDenseCount(), 5u);
  EXPECT_FALSE(storage.HasSparse());
}

TEST_F(ArrayObjectTest, ResizeCutsAtTheHighestSparseIndex) {
  ASSERT_TRUE(storage.Set(3, IntValue(3)));
  ASSERT_TRUE(storage.Set(7, IntValue(7)));
  // Index 7 is the last one below a length of 8 and stays. The next call, with 7, removes it, and
  // the upper bound has to drop to the remaining key 3.
  storage.Resize(8);
  EXPECT_TRUE(storage.IsPresent(7));
  storage.Resize(7);
  EXPECT_FALSE(storage.IsPresent(7));
  EXPECT_EQ(storage.GetHighSparse(), 3u);
  EXPECT_EQ(Present(storage), "3:3 ");
  storage.Resize(2);
  EXPECT_FALSE(storage.HasSparse());
  EXPECT_EQ(storage.GetLength(), 2u);
}

TEST_F(ArrayObjectTest, PushAfterALongerLengthLeavesHoles) {
  Fill(2);
  storage.Resize(5);
  // The value goes to the index equal to the length, 5, and not to the first hole at 2.
  ASSERT_TRUE(storage.PushBack(IntValue(42)));
  EXPECT_EQ(storage.GetLength(), 6u);
  EXPECT_EQ(Present(storage), "0:0 1:1 5:42 ");
  // pop of a hole only shortens.
  ASSERT_TRUE(storage.RemoveAt(5, false));
  EXPECT_EQ(storage.GetLength(), 5u);
  ASSERT_TRUE(storage.RemoveAt(4, false));
  EXPECT_EQ(storage.GetLength(), 4u);
}

// Operations over keys far apart finish at once: they follow the keys,
// not the index range.
TEST_F(ArrayObjectTest, WideSparseRangesFollowTheKeys) {
  ASSERT_TRUE(storage.Set(5, IntValue(1)));
  ASSERT_TRUE(storage.Set(kHuge, IntValue(2)));
  const CountedValue zero = IntValue(0);
  // The insertion moves 5 to 6 and the last key from kHuge to kHuge + 1, which makes the length
  // kHuge + 2.
  ASSERT_TRUE(storage.InsertRange(0, 1, &zero));
  EXPECT_EQ(storage.GetLength(), kHuge + 2);
  EXPECT_EQ(Present(storage), "0:0 6:1 " + std::to_string(kHuge + 1) + ":2 ");
  // Only the keys move here: the zero stays at 0, 6 returns to 5, and the length remains kHuge +
  // 2. The mirrored positions after the reversal below depend on that length.
  ASSERT_TRUE(storage.RemoveShift(0, 1, nullptr));
  EXPECT_EQ(Present(storage), "0:0 5:1 " + std::to_string(kHuge) + ":2 ");
  // Closing the gap below 5 skips the long run of holes to the last key.
  for (SInt32 i = 1; i < 5; ++i) ASSERT_TRUE(storage.Set(UInt32(i), IntValue(i)));
  EXPECT_EQ(storage.GetDenseCount(), 6u);
  EXPECT_EQ(storage.GetLowSparse(), kHuge);
  // Index i goes to kHuge + 1 - i, so 0 lands on kHuge + 1 and the value at kHuge lands on 1. The
  // six dense places take undefined where their mirror place was a hole, while the long run of
  // holes in the middle stays holes.
  ASSERT_TRUE(storage.Reverse());
  auto at = [](UInt32 i, const char* v) { return std::to_string(i) + ":" + v + " "; };
  EXPECT_EQ(Present(storage), "0:u 1:2 2:u 3:u 4:u 5:u " + at(kHuge - 4, "1") + at(kHuge - 3, "4") +
                                  at(kHuge - 2, "3") + at(kHuge - 1, "2") + at(kHuge, "1") + at(kHuge + 1, "0"));
  // Cuts all the high keys at once. The six dense elements stay, and index 6 is a hole that only
  // the length accounts for.
  storage.Resize(7);
  EXPECT_FALSE(storage.HasSparse());
  EXPECT_EQ(Present(storage), "0:u 1:2 2:u 3:u 4:u 5:u ");
}

TEST_F(ArrayObjectTest, BoundsFollowRemovalsAndDropUndefinedEntries) {
  for (UInt32 k : {10u, 20u, 30u, kHuge}) ASSERT_TRUE(storage.Set(k, IntValue(SInt32(k % 1000))));
  // The key is the last index, yet the length stays because the flag is true. The upper bound has
  // to find the next lower key, 30.
  ASSERT_TRUE(storage.RemoveAt(kHuge, true));
  EXPECT_EQ(storage.GetHighSparse(), 30u);
  ASSERT_TRUE(storage.RemoveAt(10, true));
  EXPECT_EQ(storage.GetLowSparse(), 20u);
  // Only the last index shortens the length.
  ASSERT_TRUE(storage.RemoveAt(30, false));
  EXPECT_EQ(storage.GetLength(), kHuge + 1);
  EXPECT_EQ(storage.GetHighSparse(), 20u);
  EXPECT_EQ(Present(storage), "20:20 ");

  // Undefined entries the lower bound passes are dropped, also when the
  // next value lies far away.
  ArrayStorage wide(vm->GetHeap());
  const CountedValue undefined;
  for (UInt32 k = 1; k <= 2000; ++k) ASSERT_TRUE(wide.Set(k, undefined));
  ASSERT_TRUE(wide.Set(kHuge, IntValue(7)));
  // Index 0 starts the dense part, and the lower bound then walks up from 1 in search of the next
  // value. The 2000 undefined entries do not join the dense part on the way, which is why its
  // count is 1 and not 2001.
  ASSERT_TRUE(wide.Set(0, IntValue(1)));
  EXPECT_EQ(wide.GetDenseCount(), 1u);
  EXPECT_EQ(wide.GetSparseCount(), 1u);
  EXPECT_EQ(wide.GetLowSparse(), kHuge);
  EXPECT_EQ(Present(wide), "0:1 " + std::to_string(kHuge) + ":7 ");
}

// Random operations against a model of present elements (int values
// only, so presence is exact): values, length, enumeration and the
// storage's invariants agree after every step.
TEST_F(ArrayObjectTest, RandomOperationsMatchAModel) {
  // A fixed seed gives the same sequence of operations on each run, so a failing step number can
  // be reproduced.
  std::mt19937 random(20261226);
  std::map<UInt32, SInt32> model;
  UInt64 length = 0;
  auto pick = [&](UInt32 n) { return UInt32(random() % n); };
  // About one index in eight lies near one billion and the others below 48, which mixes dense
  // runs, small gaps and very wide ones.
  auto index = [&]() { return pick(8) == 0 ? 1000000000u + pick(8) : pick(48); };
  for (int step = 0; step < 4000; ++step) {
    const SInt32 value = SInt32(step);
    const UInt32 op = pick(9);
    if (op == 0) {
      const UInt32 i = index();
      ASSERT_TRUE(storage.Set(i, IntValue(value)));
      model[i] = value;
      if (i + UInt64(1) > length) length = i + UInt64(1);
    } else if (op == 1 || op == 2) {
      // An empty storage uses index 0, because the modulo in pick must not get zero. Removing
      // there has to succeed and leave the length at 0.
      const UInt32 i = length ? pick(UInt32(length)) : 0;
      ASSERT_TRUE(storage.RemoveAt(i, op == 1));
      model.erase(i);
      if (op == 2 && i + UInt64(1) >= length) length = i;
    } else if (op == 3) {
      // One resize in eight empties the storage, so far keys do not stay for the whole run. The
      // others move the length by at most 3: down when it is above 4, up otherwise.
      const UInt32 n = pick(8) == 0 ? 0 : UInt32(length > 4 ? length - pick(4) : length + pick(4));
      storage.Resize(n);
      model.erase(model.lower_bound(n), model.end());
      length = n;
    } else if (op == 4) {
      ASSERT_TRUE(storage.PushBack(IntValue(value)));
      model[UInt32(length++)] = value;
    } else if (op == 5 || op == 6) {
      const UInt32 at = op == 5 ? 0 : pick(UInt32(length) + 1);
      const UInt32 count = 1 + pick(3);
      const CountedValue values[3] = {IntValue(value), IntValue(value + 1), IntValue(value + 2)};
      ASSERT_TRUE(storage.InsertRange(at, count, values));
      std::map<UInt32, SInt32> next;
      // Keys from the insertion point on move up by the count; with at = 2 and count = 3, key 2
      // becomes 5. A second map is built so that moved keys cannot collide with ones not yet
      // visited.
      for (const auto& e : model) next[e.first >= at ? e.first + count : e.first] = e.second;
      for (UInt32 k = 0; k < count; ++k) next[at + k] = value + SInt32(k);
      model.swap(next);
      length += count;
    } else if (op == 7) {
      // The start can be one past the length, a place where nothing may be removed.
      const UInt32 start = pick(UInt32(length) + 2);
      const UInt64 count = pick(6);
      ArrayStorage removed(vm->GetHeap());
      ASSERT_TRUE(storage.RemoveRange(start, count, &removed));
      std::map<UInt32, SInt32> next;
      // The collector gets the removed places, holes included; only places
      // below the length are removed.
      const UInt64 places = start < length ? std::min<UInt64>(count, length - start) : 0;
      std::string taken;
      for (const auto& e : model) {
        // Keys before the range stay, keys inside it are renumbered from 0 for the collector, and
        // keys after it move down by the places really removed, which can be fewer than the count
        // asked for.
        if (e.first < start)
          next[e.first] = e.second;
        else if (e.first < start + places)
          taken += std::to_string(e.first - start) + ":" + std::to_string(e.second) + " ";
        else
          next[UInt32(e.first - places)] = e.second;
      }
      model.swap(next);
      length -= places;
      EXPECT_EQ(Present(removed), taken);
      EXPECT_EQ(removed.GetLength(), places);
    } else {
      CountedValue first;
      ASSERT_TRUE(storage.RemoveFirst(&first));
      if (length > 0) {
        // The model holds only ints, so an undefined first value means that index 0 was a hole.
        // The other elements move down by one in either case.
        EXPECT_EQ(first.IsUndefined(), model.count(0) == 0);
        std::map<UInt32, SInt32> next;
        for (const auto& e : model) {
          if (e.first > 0) next[e.first - 1] = e.second;
        }
        model.swap(next);
        --length;
      }
    }
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    ASSERT_EQ(storage.GetLength(), length);
    std::string expected;
    for (const auto& e : model) expected += std::to_string(e.first) + ":" + std::to_string(e.second) + " ";
    ASSERT_EQ(Present(storage), expected);
    if (storage.HasSparse()) {
      // The dense part has to end at or before the lowest key of the hash, otherwise one index
      // could be found in both parts.
      ASSERT_LE(storage.GetDenseCount(), storage.GetLowSparse());
      storage.GetSparse().ForEach([&](UInt32 key, const Value&) {
        EXPECT_GE(key, storage.GetLowSparse());
        EXPECT_LE(key, storage.GetHighSparse());
        EXPECT_GE(key, storage.GetDenseCount());
      });
    } else {
      ASSERT_EQ(storage.GetLowSparse(), 0u);
      ASSERT_EQ(storage.GetHighSparse(), 0u);
    }
  }
}

TEST_F(ArrayObjectTest, NothingMovesPastTheLargestIndex) {
  // The largest length is not itself a valid index, since setting it would need a length one
  // higher. The failed call must leave the length at 0.
  EXPECT_FALSE(storage.Set(kMaxArrayLength, IntValue(1)));
  EXPECT_EQ(storage.GetLength(), 0u);
  storage.Resize(kMaxArrayLength);
  EXPECT_FALSE(storage.PushBack(IntValue(1)));
  const CountedValue one = IntValue(1);
  // Refused although the array holds nothing but holes: the length decides, not the presence of an
  // element that would be pushed out.
  EXPECT_FALSE(storage.InsertRange(0, 1, &one));
  EXPECT_EQ(storage.GetLength(), kMaxArrayLength);
  ASSERT_TRUE(storage.Set(kMaxArrayLength - 1, IntValue(7)));
  EXPECT_EQ(storage.GetLength(), kMaxArrayLength);
  EXPECT_EQ(Present(storage), std::to_string(kMaxArrayLength - 1) + ":7 ");
}

TEST_F(ArrayObjectTest, ReverseTurnsHolesIntoUndefinedElements) {
  Fill(3);
  storage.Resize(4);
  ASSERT_TRUE(storage.Reverse());
  EXPECT_EQ(storage.GetLength(), 4u);
  // The hole at 3 arrives at index 0 as an undefined element. Had it stayed a hole, the dense part
  // could not hold all four.
  EXPECT_EQ(storage.GetDenseCount(), 4u);
  EXPECT_EQ(Present(storage), "0:u 1:2 2:1 3:0 ");
}

TEST_F(ArrayObjectTest, RemoveRangeKeepsHolesInPlaceOnBothSides) {
  Fill(3);
  ASSERT_TRUE(storage.Set(6, IntValue(6)));
  ASSERT_TRUE(storage.Set(8, IntValue(8)));
  storage.Resize(10);
  ArrayStorage removed(vm->GetHeap());
  // Removes indices 1 to 6. The collector keeps the holes between its elements, so the value from
  // 6 arrives at 5, and the value at 8 moves down by six to 2.
  ASSERT_TRUE(storage.RemoveRange(1, 6, &removed));
  EXPECT_EQ(Present(removed), "0:1 1:2 5:6 ");
  EXPECT_EQ(removed.GetLength(), 6u);
  EXPECT_EQ(storage.GetLength(), 4u);
  EXPECT_EQ(Present(storage), "0:0 2:8 ");
  // Past the length nothing is removed; a range that runs past it stops
  // there.
  ArrayStorage none(vm->GetHeap());
  ASSERT_TRUE(storage.RemoveRange(4, 3, &none));
  EXPECT_EQ(none.GetLength(), 0u);
  EXPECT_EQ(storage.GetLength(), 4u);
  ArrayStorage tail(vm->GetHeap());
  // The count is cut to the two places left, the value at 2 and the hole after it, so the
  // collector has length 2 with one element.
  ASSERT_TRUE(storage.RemoveRange(2, 100, &tail));
  EXPECT_EQ(Present(tail), "0:8 ");
  EXPECT_EQ(tail.GetLength(), 2u);
  EXPECT_EQ(storage.GetLength(), 2u);
  // Holes alone: only the length changes.
  storage.Resize(10);
  ASSERT_TRUE(storage.RemoveRange(5, 3, nullptr));
  EXPECT_EQ(storage.GetLength(), 7u);
  EXPECT_EQ(Present(storage), "0:0 ");
}

TEST_F(ArrayObjectTest, AssignCopiesBothParts) {
  Fill(2);
  ASSERT_TRUE(storage.Set(9, IntValue(9)));
  ArrayStorage copy(vm->GetHeap());
  ASSERT_TRUE(copy.Assign(storage));
  // Emptying the source must not reach the copy, which shows that neither part is shared between
  // them.
  storage.Resize(0);
  EXPECT_EQ(copy.GetLength(), 10u);
  EXPECT_EQ(Present(copy), "0:0 1:1 9:9 ");
}

TEST_F(ArrayObjectTest, AppendFromStackMovesTheValues) {
  CountedValue stack[3];
  stack[0].AssignString(vm.Str("a"));
  stack[1] = IntValue(1);
  stack[2].AssignString(vm.Str("b"));
  // The pointer names the last value, and the values lie below it: the one two slots down becomes
  // the first element.
  ASSERT_TRUE(storage.AppendFromStack(&stack[2], 3));
  EXPECT_EQ(Present(storage), "0:a 1:1 2:b ");
  for (const CountedValue& v : stack) EXPECT_TRUE(v.IsUndefined());
}

TEST_F(ArrayObjectTest, ArrayIndexNames) {
  struct Case {
    const char* text;
    bool index;
    UInt32 value;
  };
  const Case cases[] = {{"0", true, 0},        {"17", true, 17},   {"4294967294", true, 4294967294u},
                        {"4294967295", false, 0}, {"01", false, 0}, {"-1", false, 0},
                        {"1.5", false, 0},       {"", false, 0},    {"x", false, 0}};
  for (const Case& c : cases) {
    UInt32 i = 12345;
    EXPECT_EQ(GetArrayIndex(vm.StringValue(c.text), &i), c.index) << c.text;
    if (c.index) {
      EXPECT_EQ(i, c.value) << c.text;
    }
  }
  struct NumberCase {
    double number;
    UInt32 value;
  };
  // Numbers are truncated and wrapped to 32 bits instead of being refused: 1.5 gives 1, -2 gives
  // 2^32 - 2 and 2^32 + 7 gives 7. The text "1.5" above is no index.
  const NumberCase numbers[] = {{1.5, 1}, {-2, 4294967294u}, {3, 3}, {4294967296.0 + 7, 7}};
  for (const NumberCase& c : numbers) {
    CountedValue v;
    v.SetNumber(c.number);
    UInt32 i = 0;
    EXPECT_TRUE(GetArrayIndex(v, &i)) << c.number;
    EXPECT_EQ(i, c.value) << c.number;
  }
  UInt32 i = 0;
  EXPECT_FALSE(GetArrayIndex(IntValue(-1), &i));
}

TEST_F(ArrayObjectTest, PropertyProtocolReachesTheElements) {
  CountedValue v = vm.NewArray();
  ArrayObject* array = AsArrayObject(v);
  ASSERT_NE(array, nullptr);
  ASSERT_TRUE(array->SetProperty(vm.Public("3"), IntValue(30)));
  ASSERT_TRUE(array->SetProperty(vm.Public("x"), IntValue(1)));
  EXPECT_EQ(array->GetLength(), 4u);
  CountedValue out;
  // The slot is released before GetProperty fills it, so no earlier value is overwritten while it
  // still holds a reference.
  out.Release();
  ASSERT_TRUE(array->GetProperty(vm.Public("3"), &out));
  EXPECT_EQ(vm.ToText(out), "30");
  out.Release();
  // A hole reads as undefined and is no property.
  EXPECT_FALSE(array->GetProperty(vm.Public("1"), &out));
  EXPECT_TRUE(out.IsUndefined());
  out.InitUndefined();
  EXPECT_FALSE(array->DeleteProperty(vm.Public("4")));
  // Deleting the last element leaves a hole and keeps the length at 4, unlike a removal that may
  // shorten.
  EXPECT_TRUE(array->DeleteProperty(vm.Public("3")));
  EXPECT_EQ(array->GetLength(), 4u);
  EXPECT_FALSE(array->GetStorage().IsPresent(3));
  // The largest uint32 is a dynamic property: the array keeps its length.
  ASSERT_TRUE(array->SetProperty(vm.Public("4294967295"), IntValue(5)));
  EXPECT_EQ(array->GetLength(), 4u);
}

TEST_F(ArrayObjectTest, EnumerationGivesPresentIndicesThenDynamicNames) {
  CountedValue v = vm.NewArray();
  ArrayObject* array = AsArrayObject(v);
  ASSERT_NE(array, nullptr);
  ASSERT_TRUE(array->SetElement(0, IntValue(10)));
  ASSERT_TRUE(array->SetElement(2, IntValue(12)));
  ASSERT_TRUE(array->AddDynamicPropertyByString(vm.Str("x"), IntValue(99), 0));
  std::vector<std::string> names, values;
  // Position 0 both starts the enumeration and marks its end, so element 0 has to be given by a
  // nonzero position.
  for (UPInt p = array->NextDynamicIndex(0); p != 0; p = array->NextDynamicIndex(p)) {
    CountedValue name, value;
    array->GetDynamicNameAt(&name, p);
    array->GetDynamicValue(&value, p);
    names.push_back(vm.ToText(name));
    values.push_back(vm.ToText(value));
    // Stops the loop if the positions never come back to 0.
    ASSERT_LT(names.size(), 10u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0", "2", "x"}));
  EXPECT_EQ(values, (std::vector<std::string>{"10", "12", "99"}));
}

TEST_F(ArrayObjectTest, VmArraysAreArrayObjects) {
  CountedValue v = vm.NewArray();
  ArrayObject* array = AsArrayObject(v);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->GetLength(), 0u);
  // The array now holds a reference to itself, so its count cannot reach zero through releases
  // alone.
  ASSERT_TRUE(array->PushBack(v));
  // The element that refers back is a child: the cycle is collected.
  v.SetUndefined();
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
