// The library's containers: growth and shrink policy of value and
// pointer arrays, release order, hash-table copies, sets of nodes and
// Values, the object result holder and the formatter's argument order.
#include "as3/lib/toplevel/Containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/vm/ValueArray.h"
#include "kernel/MessageFormat.h"
#include "kernel/String.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

// An object that records its destruction.
class Probe : public GcObject {
 public:
  // The log is borrowed, not owned, so it must outlive the probe. The fixture ensures this by
  // dropping its probes in TearDown, before its members are destroyed.
  Probe(std::vector<int>* log, int id) : GcObject(nullptr), mpLog(log), mId(id) {}
  ~Probe() override { mpLog->push_back(mId); }
  // A probe refers to no other counted object, so the cycle collector has nothing to visit and
  // plain counting decides when it dies.
  void ForEachChild(CycleCollector*, GcChildVisitor) override {}

 private:
  std::vector<int>* mpLog;
  int mId;
};

class ContainersTest : public ::testing::Test {
 protected:
  // A probe held by the test (one count) until the fixture ends.
  Probe* NewProbe(int id) {
    // The new object starts with a count of one, which belongs to mProbes. A container that stores
    // the probe adds its own count, so the tests expect 2 for a probe held in one place.
    Probe* p = new Probe(&mDestroyed, id);
    mProbes.push_back(p);
    return p;
  }
  // The returned value holds a count of its own beside the fixture's. Passed as a temporary, it
  // gives that count back at the end of the statement, leaving just the container's.
  static CountedValue ObjectValue(GcObject* o) {
    CountedValue v;
    v.AssignObject(o);
    return v;
  }
  // Drops the test's own counts, first to last.
  void DropProbes() {
    for (Probe* p : mProbes) p->Release();
    // Emptying the list keeps TearDown from releasing the same probes a second time when a test
    // has already dropped them.
    mProbes.clear();
  }
  void TearDown() override { DropProbes(); }

  std::vector<int> mDestroyed;
  std::vector<Probe*> mProbes;
};

// Value arrays

TEST_F(ContainersTest, ValueArrayPushBackGrowsByAQuarterInStepsOfFour) {
  ValueArray values;
  // Capacity after each push. A full array takes the new count plus a quarter, rounded up to a
  // multiple of four: 5 + 1 = 6 gives 8, 9 + 2 = 11 gives 12, and 13 + 3 = 16 stays 16.
  const UPInt expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  for (UPInt i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
    CountedValue v;
    v.SetInt(SInt32(i));
    ASSERT_TRUE(values.PushBack(v));
    EXPECT_EQ(values.GetCapacity(), expected[i]) << "after value " << i + 1;
  }
  values.Destroy();
}

TEST_F(ContainersTest, ValueArrayShrinksOnlyBelowHalfItsCapacity) {
  struct Case {
    UPInt to;
    UPInt capacity;
  };
  // Half of 100 is 50, and the comparison is strict: 49 shrinks while 50 keeps the storage.
  // Shrinking adds no spare quarter, so 49 rounds up to 52, where 49 + 12 = 61 would have given
  // 64.
  const Case cases[] = {{49, 52}, {50, 100}, {51, 100}, {0, 0}};
  for (const Case& c : cases) {
    ValueArray values;
    // Fixing the storage at 100 beforehand means the Resize to 100 needs no growth, which could
    // add spare room and move the halfway mark.
    ASSERT_TRUE(values.Reallocate(100));
    ASSERT_TRUE(values.Resize(100));
    ASSERT_EQ(values.GetCapacity(), 100u);
    ASSERT_TRUE(values.Resize(c.to));
    EXPECT_EQ(values.GetCount(), c.to);
    EXPECT_EQ(values.GetCapacity(), c.capacity) << "resized to " << c.to;
    values.Destroy();
  }
}

TEST_F(ContainersTest, ValueArrayResizeToZeroReleasesLastFirstAndFreesStorage) {
  ValueArray values;
  for (int id = 0; id < 5; ++id) ASSERT_TRUE(values.PushBack(ObjectValue(NewProbe(id))));
  DropProbes();
  // The fixture's counts are gone, so the probes are now alive through the array's counts alone,
  // and what is logged from here on is the array's doing.
  EXPECT_TRUE(mDestroyed.empty());
  ASSERT_TRUE(values.Resize(0));
  EXPECT_EQ(mDestroyed, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(values.GetCapacity(), 0u);
  EXPECT_EQ(values.GetItems(), nullptr);
}

// Counted-pointer arrays

TEST_F(ContainersTest, PointerArrayResizeReleasesLastFirstAndShrinksBelowHalf) {
  struct Case {
    UPInt to;
    UPInt capacity;
    std::vector<int> released;
  };
  // Nine pushes leave a capacity of 12, so the halfway mark is 6. Four elements fall below it and
  // the storage shrinks to 4; seven do not, and all 12 places stay.
  const Case cases[] = {{4, 4, {8, 7, 6, 5, 4}}, {7, 12, {8, 7}}};
  for (const Case& c : cases) {
    ObjectPtrArray<Probe> array;
    for (int id = 0; id < 9; ++id) ASSERT_TRUE(array.PushBack(NewProbe(id)));
    ASSERT_EQ(array.GetCapacity(), 12u);
    DropProbes();
    // The previous round has already written ids to the log, so it is emptied to compare just what
    // this Resize releases.
    mDestroyed.clear();
    ASSERT_TRUE(array.Resize(c.to));
    EXPECT_EQ(mDestroyed, c.released) << "resized to " << c.to;
    EXPECT_EQ(array.GetCapacity(), c.capacity) << "resized to " << c.to;
    EXPECT_EQ(array.GetCount(), c.to);
    // Growing again leaves the new places empty.
    ASSERT_TRUE(array.Resize(c.to + 1));
    EXPECT_EQ(array.Get(c.to), nullptr);
  }
}

TEST_F(ContainersTest, PointerArrayRemovingTheLastElementFreesStorage) {
  ObjectPtrArray<Probe> array;
  Probe* a = NewProbe(0);
  Probe* b = NewProbe(1);
  Probe* c = NewProbe(2);
  ASSERT_TRUE(array.PushBack(a) && array.PushBack(b) && array.PushBack(c));
  // One count is the fixture's and one is the array's.
  EXPECT_EQ(a->GetRefCount(), 2u);
  array.RemoveAt(1);
  ASSERT_EQ(array.GetCount(), 2u);
  EXPECT_EQ(array[0], a);
  EXPECT_EQ(array[1], c);
  EXPECT_EQ(b->GetRefCount(), 1u);
  array.RemoveAt(0);
  // One element is left, and the smallest storage step is four places, so nothing smaller than 4
  // can be expected until the array is empty.
  EXPECT_EQ(array.GetCapacity(), 4u);
  array.RemoveAt(0);
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_EQ(array.GetCapacity(), 0u);
  EXPECT_EQ(c->GetRefCount(), 1u);
}

TEST_F(ContainersTest, PointerArrayAssignAddsAReferencePerPlace) {
  ObjectPtrArray<Probe> source;
  ObjectPtrArray<Probe> copy;
  for (int id = 0; id < 3; ++id) ASSERT_TRUE(source.PushBack(NewProbe(id)));
  // The copy starts with an element of its own to show that Assign replaces the contents instead
  // of appending to them.
  ASSERT_TRUE(copy.PushBack(NewProbe(9)));
  DropProbes();
  ASSERT_TRUE(copy.Assign(source));
  // What the copy held before is gone.
  EXPECT_EQ(mDestroyed, (std::vector<int>{9}));
  ASSERT_EQ(copy.GetCount(), 3u);
  for (UPInt i = 0; i < 3; ++i) EXPECT_EQ(copy[i], source[i]);
  source.Destroy();
  // The log still holds just probe 9: destroying the source took away its counts, but the copy had
  // added its own for the three shared probes.
  EXPECT_EQ(mDestroyed.size(), 1u);
  copy.Destroy();
  EXPECT_EQ(mDestroyed, (std::vector<int>{9, 2, 1, 0}));
}

// The 32-bit-keyed value map

TEST_F(ContainersTest, IndexMapHashesKeyBytesMostSignificantFirst) {
  const UInt32 key = 0x01020304u;
  UInt32 h = 5381;
  // The bytes go in as 1, 2, 3, 4 and the arithmetic wraps at 32 bits. The low three bits of the
  // result are 7, while feeding the bytes in the opposite order would give 3, so the place found
  // below tells the two orders apart.
  for (int shift = 24; shift >= 0; shift -= 8) h = h * 65599u + ((key >> shift) & 0xFF);
  IndexValueHash map;
  CountedValue v;
  v.SetInt(1);
  ASSERT_TRUE(map.Set(key, v));
  EXPECT_EQ(map.GetCapacity(), 8u);
  // A lone key sits in its home place.
  EXPECT_EQ(map.Find(key), SPInt(h & 7));
}

TEST_F(ContainersTest, IndexMapSetReplacesAndReleasesTheOldValue) {
  IndexValueHash map(Memory::GetGlobalHeap());
  Probe* a = NewProbe(0);
  Probe* b = NewProbe(1);
  ASSERT_TRUE(map.Set(7, ObjectValue(a)));
  ASSERT_TRUE(map.Set(7, ObjectValue(b)));
  EXPECT_EQ(map.GetSize(), 1u);
  // The replaced value's count is back with the fixture alone, while b is counted by the fixture
  // and the map. Both temporaries are already gone.
  EXPECT_EQ(a->GetRefCount(), 1u);
  EXPECT_EQ(b->GetRefCount(), 2u);
  CountedValue out;
  ASSERT_TRUE(map.Get(7, &out));
  EXPECT_EQ(out.GetObject(), b);
  // Get left a count on b in out. It has to be dropped here, or the count checked after Remove
  // would be 2 instead of 1.
  out.SetUndefined();
  EXPECT_FALSE(map.Get(8, &out));
  EXPECT_EQ(map.GetValue(8), nullptr);
  EXPECT_GE(map.Find(7), 0);

  EXPECT_TRUE(map.Remove(7));
  EXPECT_FALSE(map.Remove(7));
  EXPECT_EQ(b->GetRefCount(), 1u);
  EXPECT_EQ(map.Find(7), -1);
  EXPECT_EQ(map.GetSize(), 0u);
}

TEST_F(ContainersTest, IndexMapCopyIsSizedFromTheEntryCount) {
  // For 13 entries, 13 * 5 / 4 is 16 in integer division and stays 16; 20 gives 25 and so 32; 3
  // gives 3 and is raised to the minimum of 8. An empty source leaves the copy with no places.
  struct Case {
    UInt32 count;
    UPInt places;
  };
  // count * 5 / 4 rounded up to a power of two, at least 8.
  const Case cases[] = {{3, 8}, {13, 16}, {20, 32}, {0, 0}};
  for (const Case& c : cases) {
    IndexValueHash source;
    for (UInt32 k = 0; k < c.count; ++k) {
      CountedValue v;
      v.SetUInt(k * 3);
      ASSERT_TRUE(source.Add(k * 1000, v));
    }
    IndexValueHash copy;
    CountedValue old;
    old.SetInt(-1);
    // This key is outside the source's range, whose largest is 19000, so finding it after Assign
    // would mean the old entries were merged rather than replaced.
    ASSERT_TRUE(copy.Set(99999, old));
    ASSERT_TRUE(copy.Assign(source));
    EXPECT_EQ(copy.GetCapacity(), c.places) << c.count << " entries";
    EXPECT_EQ(copy.GetSize(), UPInt(c.count));
    EXPECT_EQ(copy.GetValue(99999), nullptr);
    for (UInt32 k = 0; k < c.count; ++k) {
      const Value* v = copy.GetValue(k * 1000);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->GetUInt(), k * 3);
    }
  }
}

TEST_F(ContainersTest, IndexMapCopyAndClearCountTheirValues) {
  IndexValueHash source;
  IndexValueHash copy;
  for (UInt32 k = 0; k < 3; ++k) ASSERT_TRUE(source.Add(k, ObjectValue(NewProbe(int(k)))));
  DropProbes();
  ASSERT_TRUE(copy.Assign(source));
  ASSERT_TRUE(source.SetCapacity(0));
  EXPECT_EQ(source.GetCapacity(), 0u);
  EXPECT_TRUE(mDestroyed.empty());
  ASSERT_TRUE(copy.SetCapacity(0));
  // Just the number is checked, because the release order depends on where the hash put the
  // entries.
  EXPECT_EQ(mDestroyed.size(), 3u);
  EXPECT_EQ(copy.GetSize(), 0u);
}

// The sets

class ContainerStringsTest : public ContainersTest {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("ContainerStringsTest", HeapDesc());
    mpStrings = new (mpHeap) ScriptStringManager(mpHeap);
  }
  void TearDown() override {
    // The order matters: the probes go first, then the string manager, and last the heap that the
    // manager was allocated from.
    ContainersTest::TearDown();
    delete mpStrings;
    mpHeap->Release();
  }
  ScriptString Str(const char* text) { return ScriptString(mpStrings, text); }

  Heap* mpHeap = nullptr;
  ScriptStringManager* mpStrings = nullptr;
};

TEST_F(ContainerStringsTest, StringNodeSetCountsEachNodeOnce) {
  StringNodeSet set(mpHeap);
  ScriptString a = Str("alpha");
  ScriptString b = Str("beta");
  // The node may already be counted by others besides a, so the checks compare against this
  // starting count instead of a fixed number.
  const UInt32 before = a.GetNode()->RefCount;
  ASSERT_TRUE(set.Set(a.GetNode()));
  ASSERT_TRUE(set.Set(a.GetNode()));
  ASSERT_TRUE(set.Add(b.GetNode()));
  EXPECT_EQ(set.GetSize(), 2u);
  EXPECT_EQ(a.GetNode()->RefCount, before + 1);
  // A second string with the same text leads to the same node. The set works on node pointers, so
  // a lookup by text depends on that sharing.
  EXPECT_TRUE(set.Contains(Str("alpha").GetNode()));
  EXPECT_FALSE(set.Contains(Str("gamma").GetNode()));
  UPInt seen = 0;
  set.ForEach([&](ScriptStringNode* node) { seen += (node == a.GetNode() || node == b.GetNode()) ? 1 : 0; });
  EXPECT_EQ(seen, 2u);
  EXPECT_TRUE(set.Remove(a.GetNode()));
  EXPECT_EQ(a.GetNode()->RefCount, before);
  EXPECT_FALSE(set.Contains(a.GetNode()));
  ASSERT_TRUE(set.SetCapacity(0));
  EXPECT_EQ(set.GetSize(), 0u);
}

TEST_F(ContainerStringsTest, ValueSetHoldsStrictlyEqualValuesOnce) {
  ValueHashSet set;
  CountedValue five, fiveNumber, text, textAgain, object;
  five.SetInt(5);
  fiveNumber.SetNumber(5.0);
  text.AssignString(Str("x"));
  textAgain.AssignString(Str("x"));
  object = ObjectValue(NewProbe(1));
  ASSERT_TRUE(set.Set(five));
  ASSERT_TRUE(set.Set(fiveNumber));
  ASSERT_TRUE(set.Set(text));
  ASSERT_TRUE(set.Set(textAgain));
  ASSERT_TRUE(set.Set(object));
  // Five insertions leave three members: the int 5 and the number 5.0 are strictly equal, the two
  // strings have the same text, and the object stands alone.
  EXPECT_EQ(set.GetSize(), 3u);
  EXPECT_TRUE(set.Contains(fiveNumber));
  // The three counts are the fixture's, the local value's and the set's.
  EXPECT_EQ(mProbes[0]->GetRefCount(), 3u);
  EXPECT_TRUE(set.Remove(object));
  EXPECT_EQ(mProbes[0]->GetRefCount(), 2u);
  EXPECT_FALSE(set.Contains(object));
  EXPECT_EQ(set.Find(object), -1);
  object.SetUndefined();
}

// The object result holder

TEST(ObjectResultHolderTest, StoresItsObjectUnlessAnExceptionIsPending) {
  AS3::Test::LibraryVm vm;
  CountedValue result;
  ScriptObject* made = vm->MakeObject();
  ASSERT_NE(made, nullptr);
  {
    ObjectResultHolder holder(vm.Get(), &result);
    // Adopt takes over the count that MakeObject gave the test. The result is written when the
    // holder goes out of scope, and the object then has a single count, the result's.
    holder.Adopt(made);
  }
  ASSERT_EQ(result.GetKind(), ValueKind::Object);
  EXPECT_EQ(result.GetObject(), made);
  EXPECT_EQ(made->GetRefCount(), 1u);

  // Nothing held: a null object.
  { ObjectResultHolder holder(vm.Get(), &result); }
  EXPECT_EQ(result.GetKind(), ValueKind::Object);
  EXPECT_EQ(result.GetObject(), nullptr);

  CountedValue untouched;
  untouched.SetInt(4);
  ScriptObject* other = vm->MakeObject();
  ASSERT_NE(other, nullptr);
  {
    ObjectResultHolder holder(vm.Get(), &untouched);
    // Unlike Adopt, Set leaves the test's count in place, so the test must still release the
    // object itself at the end.
    holder.Set(other);
    // The exception is raised while the holder is still alive, so its destructor finds it pending,
    // leaves the result at 4 and gives back its own count.
    vm->ThrowTypeError(1009);
  }
  EXPECT_EQ(untouched.GetKind(), ValueKind::Int);
  EXPECT_EQ(other->GetRefCount(), 1u);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1009)));
  other->Release();
}

// The formatter's arguments

TEST(MessageFormatArgsTest, EachArgumentAdvancesTheNumberEvenWithoutAPlaceholder) {
  struct Case {
    const char* templ;
    const char* expected;
  };
  // The arguments are numbered in the order they are added: 0 is 7, 1 is 9 and 2 is "x". With
  // "{2}" the first two have no placeholder but still use up their numbers, so "x" is found.
  const Case cases[] = {{"{1}", "9"}, {"{1}-{0}", "9-7"}, {"{2}", "x"}, {"[{0}]", "[7]"}};
  for (const Case& c : cases) {
    String out;
    {
      // The inner scope ends the formatter before its output string is read.
      MessageFormat format(out);
      ASSERT_TRUE(format.Parse(c.templ));
      format.AddIntArg(7);
      format.AddIntArg(9);
      format.AddCStringArg("x");
      EXPECT_EQ(format.GetArgNumber(), 3u);
      ASSERT_TRUE(format.Finalize());
    }
    EXPECT_EQ(std::string(out.ToCStr(), out.GetSize()), c.expected) << c.templ;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
