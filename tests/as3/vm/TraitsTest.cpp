// Traits: slot tables and their chaining, namespace matching, instance
// layout, method tables with accessors and overrides, interface binding,
// the limits of the slot descriptor, slot values of instances, and the
// type queries of the VM.
#include "as3/vm/Traits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/NumberUtil.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Does nothing because these tests only store thunks in method tables and compare them. What
// identifies a method here is the address of its record, not what the thunk would do.
void NopThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}
// Two records alike except for their names, so a test can tell from a table entry which of two
// AddMethod calls filled it, as when an override replaces kThunkA with kThunkB.
const NativeMethodRecord kThunkA = {NopThunk, nullptr, "a", nullptr, PackMethod(0, kMember_Method, 0, 0)};
const NativeMethodRecord kThunkB = {NopThunk, nullptr, "b", nullptr, PackMethod(0, kMember_Method, 0, 0)};

// Wraps a record as the kind of Value AddMethod takes for a native method. The records are
// constants with static storage, so the pointer inside outlives every traits that holds it.
Value Thunk(const NativeMethodRecord* record) {
  Value v;
  v.InitThunk(record);
  return v;
}

// Checks the kind before reading the record, so an undefined entry, such as the empty half of an
// accessor pair, or a method index gives false instead of having its payload read as a thunk.
bool HoldsThunk(const Value& v, const NativeMethodRecord* record) {
  return v.IsKind(ValueKind::Thunk) && v.GetThunk() == record;
}

// googletest builds a new fixture for each test, so traits, interned names and a pending exception
// from one test do not reach the next. The helpers hide the reference handling that building
// traits by hand needs.
class TraitsTest : public ::testing::Test {
 protected:
  VirtualMachine* VM() const { return mVm.Get(); }
  Heap* GetHeap() const { return mVm->GetHeap(); }
  ScriptString Str(const char* text) const { return mVm.Str(text); }
  NamespaceObject* Public() const { return mVm->GetPublicNamespace(); }
  // Adopt takes over the reference the VM call returns without adding another, so the namespace is
  // released once, when the GcRef goes out of scope. The same holds for the other helpers that
  // return a GcRef.
  GcRef<NamespaceObject> Ns(NamespaceKind kind, const char* uri) const {
    return GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(kind, uri));
  }
  // A namespace object of its own, never interned.
  GcRef<NamespaceObject> Fresh(NamespaceKind kind, const char* uri) const {
    // Gives a distinct object even when an interned namespace of the same kind and URI exists.
    // Tests use it to tell matching by URI from matching by address.
    return GcRef<NamespaceObject>::Adopt(mVm->MakeNamespace(kind, Str(uri), Value::GetUndefinedConst()));
  }
  // Class-side traits without parent or members: their instance size is
  // what their layout makes it.
  GcRef<StaticTraits> Blank() const { return GcRef<StaticTraits>::Adopt(new (GetHeap()) StaticTraits(VM())); }
  // Makes instance-side traits with a public name. A null parent gives a chain with no inherited
  // slots, so the first slot added has index 0; with a parent, numbering goes on after the
  // parent's slots.
  GcRef<GeneratedObjectTraits> Generated(const char* name, TypeTraits* parent) const {
    // The constructor takes over one reference to the namespace, so one is added first. Without
    // it, destroying the traits would drop a reference the VM still counts on.
    Public()->AddRef();
    return GcRef<GeneratedObjectTraits>::Adopt(
        new (GetHeap()) GeneratedObjectTraits(VM(), Str(name), Public(), parent, false, false));
  }
  // Adds a data slot without an offset and returns its index, or -1 with a VerifyError pending
  // when the index no longer fits. LayOutSlots assigns the offset later, so GetOffset reads
  // kUnassigned until then.
  SInt32 AddScript(TypeTraits* traits, const char* name, NamespaceObject* ns, UInt32 binding) const {
    // The slot takes over this reference. AddMethod is called without such an AddRef throughout
    // these tests, so the two must not be treated alike.
    ns->AddRef();
    return traits->AddScriptSlot(Str(name), ns, binding, SlotEntry::kUnassigned, false);
  }
  // Searches in exactly one namespace object, bypassing Multiname. Tests compare its answer with
  // FindSlot, which starts from a full name.
  SlotEntry* Find(TypeTraits* traits, const char* name, NamespaceObject* ns, SInt32* index = nullptr) const {
    return traits->FindSlotInNamespace(Str(name), ns, index, nullptr);
  }
  StaticTraits* Core(CoreClass c) const { return mVm->GetCoreClassTraits(c); }
  // Gets the class-side traits of test.Point, creating them from the library record if they are
  // not there yet. The instance side is reached through GetInstanceTraits.
  StaticTraits* PointClass() const {
    GcRef<NamespaceObject> ns = Ns(NamespaceKind::Public, "test");
    return mVm->FindOrCreateClassTraits(Str("Point"), ns.Get(), mVm->GetSystemDomain());
  }

  // Outlives the locals of a test body, since the fixture is destroyed after the body returns.
  // Every GcRef a test holds is therefore released while the VM and its heap still exist.
  TestVm mVm;
};

// The quick text paths' traits test, read once and then kept, follows
// each change of the flags and the type code.
TEST_F(TraitsTest, TableStateFollowsTheFlagsAndTheTypeCode) {
  GcRef<StaticTraits> traits = Blank();
  // Whatever other flags new traits carry are kept in base, and the three that decide the table
  // state are masked out. Each stage can then set an exact combination of them.
  const UInt32 base = traits->GetFlags() & ~UInt32(TypeTraits::kFlag_Dynamic | TypeTraits::kFlag_OwnPropertyAccess |
                                                   TypeTraits::kFlag_ClassSide);
  constexpr UInt8 kTexts = TypeTraits::kTable_Texts, kDynamic = TypeTraits::kTable_Dynamic;
  const struct {
    const char* what;
    UInt32 flags;
    SInt32 typeCode;
    UInt8 state;
  } stages[] = {
      {"sealed", 0, kTypeCode_None, kTexts},
      {"dynamic", TypeTraits::kFlag_Dynamic, kTypeCode_None, kTexts | kDynamic},
      {"own access", TypeTraits::kFlag_Dynamic | TypeTraits::kFlag_OwnPropertyAccess, kTypeCode_None, kDynamic},
      {"dynamic again", TypeTraits::kFlag_Dynamic, kTypeCode_None, kTexts | kDynamic},
      {"XML", TypeTraits::kFlag_Dynamic, kTypeCode_XML, kDynamic},
      {"XML class side", TypeTraits::kFlag_Dynamic | TypeTraits::kFlag_ClassSide, kTypeCode_XML, kTexts | kDynamic},
      {"XMLList", TypeTraits::kFlag_Dynamic, kTypeCode_XMLList, kDynamic},
      {"plain again", TypeTraits::kFlag_Dynamic, kTypeCode_None, kTexts | kDynamic},
  };
  // Each stage calls the one setter of what it changes.
  for (const auto& stage : stages) {
    // Text lookups are allowed unless the traits has its own property access or is the instance
    // side of XML or XMLList. The class side of XML keeps them, so the type code alone does not
    // decide.
    SCOPED_TRACE(stage.what);
    // A setter is called only for a value that differs, so a stage such as "XML" changes the type
    // code alone. If SetTypeCode failed to drop the kept state, no SetFlags call would hide it.
    if (traits->GetFlags() != (base | stage.flags)) traits->SetFlags(base | stage.flags);
    if (traits->GetTypeCode() != stage.typeCode) traits->SetTypeCode(stage.typeCode);
    // The first read has to work the state out again after the change, and the second has to
    // return the kept result. Both must carry kTable_Known beside the expected bits.
    EXPECT_EQ(traits->GetTableState(), UInt8(TypeTraits::kTable_Known | stage.state));
    EXPECT_EQ(traits->GetTableState(), UInt8(TypeTraits::kTable_Known | stage.state));
  }
}

// Layout

struct LayoutCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* label;
  // One script slot is added per entry, in this order, so position i here is slot index i.
  std::vector<UInt32> bindings;
  // The first byte the slots may use, standing for the end of the part of the object that comes
  // before them.
  UInt32 start;
  // Expected byte offsets by slot index, not by position in memory; a later slot may lie before an
  // earlier one.
  std::vector<UInt32> offsets;
  // The end of the last slot, without rounding up to an alignment.
  UInt32 size;
};

// Slots are grouped by size, smallest first, and each group starts at its own alignment. For Int,
// Boolean, Int, Boolean from 20, the Booleans take 20 and 21, the Ints start at the next multiple
// of 4 and take 24 and 28, and the size is 32. Two Values from 36 start at 48, the next multiple
// of 16.
TEST_F(TraitsTest, LayOutSlotsPacksBySizeClassWithAlignedGroups) {
  const UInt32 value = sizeof(Value);
  const UInt32 word = sizeof(void*);
  const LayoutCase cases[] = {
      {"Boolean and Number", {kBinding_Boolean, kBinding_Number}, 20, {20, 24}, 32},
      {"Boolean and Value", {kBinding_Boolean, kBinding_Value}, 20, {20, 32}, 32 + value},
      {"no laid-out slot", {}, 20, {}, 20},
      {"groups in size order, slot order within", {kBinding_Int, kBinding_Boolean, kBinding_Int, kBinding_Boolean},
       20, {24, 20, 28, 21}, 32},
      {"a string word is a pointer wide", {kBinding_Boolean, kBinding_String}, 20, {20, 24}, 24 + word},
      {"Value slots 16-aligned", {kBinding_Value, kBinding_Value}, 36, {48, 48 + value}, 48 + 2 * value},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.label);
    GcRef<StaticTraits> t = Blank();
    // Every slot has the same name and namespace. Adding a script slot does not look for
    // duplicates, so each call gives a new index and the checks can go by index alone.
    for (UInt32 b : c.bindings) ASSERT_GE(AddScript(t.Get(), "s", Public(), b), 0);
    ASSERT_TRUE(t->LayOutSlots(c.start));
    for (UInt32 i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(t->GetSlot(i)->GetOffset(), c.offsets[i]) << i;
    EXPECT_EQ(t->GetInstanceSize(), c.size);
  }
}

TEST_F(TraitsTest, LayOutSlotsLeavesNativeFieldsMethodsAndEarlierSlots) {
  GcRef<StaticTraits> t = Blank();
  ASSERT_GE(AddScript(t.Get(), "early", Public(), kBinding_Int), 0);
  // Layout begins at slot 1 from here on, so slot 0 counts as placed elsewhere and must keep its
  // unassigned offset.
  t->GetSlots().SetLayoutStart(1);
  Public()->AddRef();
  // A native field brings its own offset, 100. Layout must neither move it nor count it: the
  // instance size below ends at 41, well before this field.
  ASSERT_GE(t->AddSlot(Str("native"), Public(), nullptr, kBinding_Number, 100, false), 0);
  // A method takes a slot too, but its offset field holds a method-table index. Layout writing a
  // byte offset there would send calls to the wrong table entry.
  ASSERT_TRUE(t->AddMethod(Str("m"), Public(), Thunk(&kThunkA), kBinding_Method));
  ASSERT_GE(AddScript(t.Get(), "flag", Public(), kBinding_Boolean), 0);
  // Only "flag" is left to place: one byte at 40, which makes the instance size 41.
  ASSERT_TRUE(t->LayOutSlots(40));
  EXPECT_EQ(t->GetSlot(0)->GetOffset(), SlotEntry::kUnassigned);
  EXPECT_EQ(t->GetSlot(1)->GetOffset(), 100u);
  EXPECT_EQ(t->GetSlot(2)->GetOffset(), 0u);  // the method-table index
  EXPECT_EQ(t->GetSlot(3)->GetOffset(), 40u);
  EXPECT_EQ(t->GetInstanceSize(), 41u);
}

TEST_F(TraitsTest, LayOutSlotsPastTheDescriptorRaisesVerifyError) {
  // With 17 bits and the all-ones value meaning unassigned, the largest offset is 131070. A Number
  // starting at max - 7 = 131063 is aligned to 131064 and fits, while one starting at max is
  // aligned to 131072 and does not. The limit applies to where a slot starts, so a Boolean exactly
  // at max is accepted.
  const UInt32 max = SlotEntry::kMaxOffset;
  const struct {
    UInt32 binding;
    UInt32 start;
    bool fits;
  } cases[] = {
      {kBinding_Boolean, max, true},
      {kBinding_Number, max - 7, true},
      {kBinding_Number, max, false},
      {kBinding_Value, 0xFFFFFFF0u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    GcRef<StaticTraits> t = Blank();
    ASSERT_GE(AddScript(t.Get(), "s", Public(), c.binding), 0);
    EXPECT_EQ(t->LayOutSlots(c.start), c.fits);
    if (c.fits) {
      EXPECT_LE(t->GetSlot(0)->GetOffset(), max);
      EXPECT_FALSE(mVm->IsExceptionPending());
    } else {
      // Never an offset that wraps into another slot's storage.
      EXPECT_EQ(t->GetSlot(0)->GetOffset(), SlotEntry::kUnassigned);
      EXPECT_EQ(mVm.PendingError().first, "VerifyError");
      // Clears the exception so that the next case, and its check that nothing is pending, starts
      // from a clean state.
      mVm.TakeError();
    }
  }
}

// Slots

TEST_F(TraitsTest, SubclassSlotsFollowTheParentsAndFindInheritedNames) {
  GcRef<GeneratedObjectTraits> base = Generated("Base", nullptr);
  ASSERT_EQ(AddScript(base.Get(), "a", Public(), kBinding_Int), 0);
  ASSERT_EQ(AddScript(base.Get(), "b", Public(), kBinding_Int), 1);
  GcRef<GeneratedObjectTraits> derived = Generated("Derived", base.Get());
  // The base is the number of slots the parent chain has, here 2, and own slots are numbered from
  // there. An index found through the parent therefore means the same slot in the subclass.
  EXPECT_EQ(derived->GetSlots().GetBase(), 2u);
  EXPECT_EQ(AddScript(derived.Get(), "c", Public(), kBinding_Int), 2);
  EXPECT_EQ(derived->GetSlots().GetCount(), 3u);

  SInt32 index = -1;
  Multiname a = mVm.Public("a");
  // The subclass answers with the parent's own entry, the same pointer and not a copy, so its
  // offset and binding cannot differ between the two.
  EXPECT_EQ(derived->FindSlot(a, &index, nullptr), base->GetSlot(0));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(derived->GetSlot(1), base->GetSlot(1));
  EXPECT_EQ(Find(derived.Get(), "c", Public(), &index), derived->GetSlot(2));
  EXPECT_EQ(index, 2);
  // An index equal to the count is answered with null, not read past the table.
  EXPECT_EQ(derived->GetSlot(3), nullptr);
  // Names go down the chain only: a slot added to the subclass stays unknown to the parent.
  EXPECT_EQ(Find(base.Get(), "c", Public()), nullptr);
}

// Many more names than the table's name filter has bits: every name
// added is found, in the traits that added it, in a subclass made on it
// and in traits moved onto it later; names never added are not.
TEST_F(TraitsTest, EveryAddedNameIsFoundThroughParentsAndMoves) {
  constexpr int kNames = 150;
  char text[16];
  GcRef<GeneratedObjectTraits> base = Generated("Base", nullptr);
  for (int i = 0; i < kNames; ++i) {
    std::snprintf(text, sizeof text, "n%d", i);
    ASSERT_EQ(AddScript(base.Get(), text, Public(), kBinding_Int), i);
  }
  GcRef<GeneratedObjectTraits> derived = Generated("Derived", base.Get());
  // Made without a parent and attached afterwards, so it has to take up the parent's names in
  // SetParent and not in its constructor as Derived does.
  GcRef<GeneratedObjectTraits> moved = Generated("Moved", nullptr);
  moved->SetParent(base.Get());
  // The casts give the braced list a single element type; without them the list's type could be
  // deduced but would tie the loop to GeneratedObjectTraits.
  for (TypeTraits* traits : {static_cast<TypeTraits*>(base.Get()), static_cast<TypeTraits*>(derived.Get()),
                             static_cast<TypeTraits*>(moved.Get())}) {
    for (int i = 0; i < kNames; ++i) {
      std::snprintf(text, sizeof text, "n%d", i);
      SInt32 index = -1;
      EXPECT_EQ(traits->FindSlot(mVm.Public(text), &index, nullptr), base->GetSlot(UInt32(i))) << text;
      EXPECT_EQ(index, i) << text;
      std::snprintf(text, sizeof text, "m%d", i);
      // A name that was never added may still share filter bits with added ones, so the filter can
      // only rule names out and the search behind it must end in a miss. The miss also has to
      // reset index, which still holds i from the lookup before.
      EXPECT_EQ(traits->FindSlot(mVm.Public(text), &index, nullptr), nullptr) << text;
      EXPECT_EQ(index, -1) << text;
    }
  }
  // Moved off its parent, the traits has no names left.
  moved->SetParent(nullptr);
  // Both out parameters may be null when the caller wants only the slot.
  EXPECT_EQ(moved->FindSlot(mVm.Public("n0"), nullptr, nullptr), nullptr);
}

TEST_F(TraitsTest, SameNameInTwoNamespacesChainsNewestFirst) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  GcRef<NamespaceObject> first = Ns(NamespaceKind::Public, "one");
  GcRef<NamespaceObject> second = Ns(NamespaceKind::Public, "two");
  ASSERT_EQ(AddScript(t.Get(), "x", first.Get(), kBinding_Int), 0);
  ASSERT_EQ(AddScript(t.Get(), "y", first.Get(), kBinding_Int), 1);
  ASSERT_EQ(AddScript(t.Get(), "x", second.Get(), kBinding_Number), 2);
  // Slots of one name are linked from newest to oldest by index. The newest "x" is slot 2 and its
  // Next is 0, skipping slot 1 because that one is named "y".
  EXPECT_EQ(t->GetSlots().FindNewest(Str("x")), 2);
  EXPECT_EQ(t->GetSlot(2)->Next, 0);
  SInt32 index = -1;
  EXPECT_EQ(Find(t.Get(), "x", first.Get(), &index), t->GetSlot(0));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Find(t.Get(), "x", second.Get(), &index), t->GetSlot(2));
  EXPECT_EQ(index, 2);
  GcRef<NamespaceObject> third = Ns(NamespaceKind::Public, "three");
  // The name exists twice, but walking its chain to the end without a matching namespace is a
  // miss.
  EXPECT_EQ(Find(t.Get(), "x", third.Get()), nullptr);
}

// A multiname in one namespace finds what the search in that namespace
// finds: the newest own slot only when its namespace matches, an older or
// inherited slot under the newer one, a namespace object of the same URI.
TEST_F(TraitsTest, FindSlotByANameInOneNamespaceSkipsNewerSlotsOfOtherNamespaces) {
  GcRef<NamespaceObject> one = Ns(NamespaceKind::Public, "one");
  GcRef<NamespaceObject> two = Ns(NamespaceKind::Public, "two");
  // Same kind and URI as the interned pair but other objects, so comparing addresses alone would
  // miss their slots.
  GcRef<NamespaceObject> oneOwn = Fresh(NamespaceKind::Public, "one");
  GcRef<NamespaceObject> twoOwn = Fresh(NamespaceKind::Public, "two");
  GcRef<NamespaceObject> three = Ns(NamespaceKind::Public, "three");
  // The resulting table has x in one at 0 (inherited), y in one at 1, x in two at 2 and y in two
  // at 3. Looking up x in one starts at slot 2, rejects its namespace and follows the chain across
  // the class boundary to slot 0.
  GcRef<GeneratedObjectTraits> base = Generated("Base", nullptr);
  ASSERT_EQ(AddScript(base.Get(), "x", one.Get(), kBinding_Int), 0);
  GcRef<GeneratedObjectTraits> derived = Generated("Derived", base.Get());
  ASSERT_EQ(AddScript(derived.Get(), "y", one.Get(), kBinding_Int), 1);
  ASSERT_EQ(AddScript(derived.Get(), "x", two.Get(), kBinding_Int), 2);
  ASSERT_EQ(AddScript(derived.Get(), "y", two.Get(), kBinding_Int), 3);
  const struct {
    const char* label;
    const char* name;
    NamespaceObject* ns;
    SInt32 index;
  } cases[] = {
      {"newest own slot", "y", two.Get(), 3},
      {"older own slot under a newer one", "y", one.Get(), 1},
      {"inherited slot under a newer own one", "x", one.Get(), 0},
      {"newest own slot of a namespace object with its URI", "x", twoOwn.Get(), 2},
      {"older own slot of a namespace object with its URI", "y", oneOwn.Get(), 1},
      {"inherited slot of a namespace object with its URI", "x", oneOwn.Get(), 0},
      {"no slot in the namespace", "x", three.Get(), -1},
      {"no slot of the name", "z", one.Get(), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts at a value that is no slot index here, and searched starts at the same one. Comparing
    // the two afterwards shows that both searches leave the same result, on a miss as well.
    SInt32 index = 7;
    SlotEntry* slot = derived->FindSlot(Multiname(c.ns, Str(c.name)), &index, nullptr);
    EXPECT_EQ(slot, c.index < 0 ? nullptr : derived->GetSlot(UInt32(c.index)));
    if (slot) EXPECT_EQ(index, c.index);
    SInt32 searched = 7;
    // FindSlot with one namespace and the direct search must agree in slot and index, so a
    // shortcut taken by one of them cannot change the answer.
    EXPECT_EQ(Find(derived.Get(), c.name, c.ns, &searched), slot);
    EXPECT_EQ(searched, index);
  }
}

TEST_F(TraitsTest, NamespaceMatchingFollowsTheKind) {
  GcRef<NamespaceObject> protectedA = Fresh(NamespaceKind::Protected, "a");
  GcRef<NamespaceObject> protectedB = Fresh(NamespaceKind::Protected, "b");
  // Both private namespaces have the URI "p", so only the identity of the object can tell them
  // apart. The protected pair is the reverse: its URIs differ and it still matches.
  GcRef<NamespaceObject> privateA = Fresh(NamespaceKind::Private, "p");
  GcRef<NamespaceObject> privateB = Fresh(NamespaceKind::Private, "p");
  GcRef<NamespaceObject> publicPkg = Ns(NamespaceKind::Public, "pkg");
  GcRef<NamespaceObject> publicPkgOwn = Fresh(NamespaceKind::Public, "pkg");
  GcRef<NamespaceObject> publicOther = Ns(NamespaceKind::Public, "other");
  GcRef<NamespaceObject> internalPkg = Ns(NamespaceKind::PackageInternal, "pkg");
  GcRef<NamespaceObject> internalPkgOwn = Fresh(NamespaceKind::PackageInternal, "pkg");
  const struct {
    const char* label;
    NamespaceObject* slot;
    NamespaceObject* query;
    bool matches;
  } cases[] = {
      {"protected matches any protected", protectedA.Get(), protectedB.Get(), true},
      {"private matches itself", privateA.Get(), privateA.Get(), true},
      {"private never another with its URI", privateA.Get(), privateB.Get(), false},
      {"public by URI, another object", publicPkg.Get(), publicPkgOwn.Get(), true},
      {"public with another URI", publicPkg.Get(), publicOther.Get(), false},
      {"package internal by URI", internalPkg.Get(), internalPkgOwn.Get(), true},
      {"kinds differ", publicPkg.Get(), internalPkg.Get(), false},
      {"protected against public", protectedA.Get(), publicOther.Get(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // New traits for each case, so the only slot that can be found is the one in the namespace
    // under test.
    GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
    ASSERT_EQ(AddScript(t.Get(), "x", c.slot, kBinding_Int), 0);
    EXPECT_EQ(Find(t.Get(), "x", c.query) != nullptr, c.matches);
  }
}

// The order of the set decides, not the age of the slots. With none, one, two the answer is slot 0
// although slot 1 is newer; with two, one it is slot 1.
TEST_F(TraitsTest, FindSlotTriesTheNamespacesOfASetInOrder) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  GcRef<NamespaceObject> one = Ns(NamespaceKind::Public, "one");
  GcRef<NamespaceObject> two = Ns(NamespaceKind::Public, "two");
  GcRef<NamespaceObject> none = Ns(NamespaceKind::Public, "none");
  ASSERT_EQ(AddScript(t.Get(), "x", one.Get(), kBinding_Int), 0);
  ASSERT_EQ(AddScript(t.Get(), "x", two.Get(), kBinding_Int), 1);
  const struct {
    std::vector<NamespaceObject*> set;
    SInt32 found;
  } cases[] = {
      {{none.Get(), one.Get(), two.Get()}, 0},
      {{two.Get(), one.Get()}, 1},
      {{none.Get()}, -1},
  };
  for (const auto& c : cases) {
    GcRef<NamespaceSet> set = GcRef<NamespaceSet>::Adopt(
        new (GetHeap()) NamespaceSet(mVm.GetCollector(), GetHeap(), c.set.data(), UInt32(c.set.size())));
    Multiname name;
    name.SetNamespaceSet(set.Get());
    Value x = mVm.StrValue("x");
    name.SetName(x);
    // The lookup comes after this release, so it relies on the multiname holding its own reference
    // to the text.
    x.Release();
    SInt32 index = -1;
    SlotEntry* slot = t->FindSlot(name, &index, nullptr);
    if (c.found < 0) {
      EXPECT_EQ(slot, nullptr);
    } else {
      EXPECT_EQ(slot, t->GetSlot(UInt32(c.found)));
      EXPECT_EQ(index, c.found);
    }
  }
}

TEST_F(TraitsTest, NumberNamesFindSlotsNamedByTheirText) {
  // Slots are stored under text only, so a numeric name matches by the text it converts to: 5, 5u
  // and 5.0 all read "5", and -0.0 reads "0". 3000000000 is above the largest int, 2147483647, so
  // that name is tried only as UInt and Number.
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  ASSERT_EQ(AddScript(t.Get(), "5", Public(), kBinding_Int), 0);
  ASSERT_EQ(AddScript(t.Get(), "-2", Public(), kBinding_Int), 1);
  ASSERT_EQ(AddScript(t.Get(), "0.5", Public(), kBinding_Int), 2);
  ASSERT_EQ(AddScript(t.Get(), "3000000000", Public(), kBinding_Int), 3);
  ASSERT_EQ(AddScript(t.Get(), "0", Public(), kBinding_Int), 4);
  const struct {
    const char* what;
    Value name;
    SInt32 found;
  } cases[] = {
      {"Int 5", AS3::Test::IntValue(5), 0},
      {"UInt 5", AS3::Test::UIntValue(5), 0},
      {"Number 5", AS3::Test::NumberValue(5.0), 0},
      {"Int -2", AS3::Test::IntValue(-2), 1},
      {"Number 0.5", AS3::Test::NumberValue(0.5), 2},
      {"UInt 3e9", AS3::Test::UIntValue(3000000000u), 3},
      {"Number 3e9", AS3::Test::NumberValue(3e9), 3},
      {"Int 6", AS3::Test::IntValue(6), -1},
      {"Number 5.5", AS3::Test::NumberValue(5.5), -1},
      {"Number -0 reads 0", AS3::Test::NumberValue(-0.0), 4},
  };
  ScriptStringManager* strings = mVm.GetStrings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted before the lookup of each case. Looking up 6 must not intern "6" merely to learn
    // that no slot has that name, or probing an object with many numbers would fill the string
    // table.
    const UPInt nodes = strings->GetNodeCount();
    const Multiname name(Public(), c.name);
    SInt32 index = 7;
    SlotEntry* slot = t->FindSlot(name, &index, nullptr);
    // A miss must overwrite the starting 7 with -1.
    EXPECT_EQ(index, c.found);
    EXPECT_EQ(slot, c.found < 0 ? nullptr : t->GetSlot(UInt32(c.found)));
    EXPECT_EQ(strings->GetNodeCount(), nodes) << "a missing name leaves no text behind";
  }
}

TEST_F(TraitsTest, SlotIndexPastTheDescriptorRaisesVerifyError) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  // Every index up to the largest one the 17 bits hold is taken.
  for (UInt32 i = 0; i <= SlotEntry::kMaxOffset; ++i)
    ASSERT_EQ(AddScript(t.Get(), "s", Public(), kBinding_Int), SInt32(i));
  // One index more would not fit in the descriptor, so the add is refused and the count checked
  // below stays at kMaxOffset + 1, the number of indices from 0 to the maximum.
  EXPECT_EQ(AddScript(t.Get(), "s", Public(), kBinding_Int), -1);
  EXPECT_EQ(mVm.PendingError().first, "VerifyError");
  mVm.TakeError();
  EXPECT_EQ(t->GetSlots().GetCount(), SlotEntry::kMaxOffset + 1);
  // A new method needs a slot of its own besides its table entry, so a full slot table refuses it
  // as well.
  EXPECT_FALSE(t->AddMethod(Str("m"), Public(), Thunk(&kThunkA), kBinding_Method));
  EXPECT_EQ(mVm.PendingError().first, "VerifyError");
  mVm.TakeError();
}

TEST_F(TraitsTest, NativeOffsetPastTheDescriptorRaisesVerifyError) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  // The all-ones offset would read as unassigned; larger ones lose bits.
  for (UInt32 offset : {SlotEntry::kMaxOffset + 1, SlotEntry::kMaxOffset + 3, 0x10000000u}) {
    // AddSlot takes over one reference to the namespace, so each call is given its own, including
    // calls that are refused.
    Public()->AddRef();
    EXPECT_EQ(t->AddSlot(Str("far"), Public(), nullptr, kBinding_Int, offset, false), -1) << offset;
    EXPECT_EQ(mVm.PendingError().first, "VerifyError");
    mVm.TakeError();
  }
  // A refused offset must leave no slot behind, since the name would then resolve to a wrong place
  // in the object.
  EXPECT_EQ(t->GetSlots().GetOwnCount(), 0u);
  Public()->AddRef();
  // The largest offset is still valid. The checks after it show that an offset with nearly all its
  // bits set does not disturb the read-only mark or the binding stored with it.
  ASSERT_EQ(t->AddSlot(Str("edge"), Public(), nullptr, kBinding_Int, SlotEntry::kMaxOffset, true), 0);
  EXPECT_EQ(t->GetSlot(0)->GetOffset(), SlotEntry::kMaxOffset);
  EXPECT_TRUE(t->GetSlot(0)->IsReadOnly());
  EXPECT_TRUE(t->GetSlot(0)->IsUnmanaged());
  EXPECT_EQ(t->GetSlot(0)->GetBinding(), kBinding_Int);
}

// Methods

TEST_F(TraitsTest, SetterThenGetterMakeOneAccessorPair) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  // A setter on its own already reserves both entries of the pair: the getter's place at the
  // offset, left undefined, and the setter at the offset plus one. A getter added later then needs
  // no new index.
  ASSERT_TRUE(t->AddMethod(Str("v"), Public(), Thunk(&kThunkB), kBinding_Setter));
  SlotEntry* slot = Find(t.Get(), "v", Public());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetBinding(), kBinding_Setter);
  const UInt32 pair = slot->GetOffset();
  MethodTable* table = t->GetMethodTable();
  ASSERT_EQ(table->GetCount(), pair + 2);
  EXPECT_TRUE(table->GetEntry(pair).IsUndefined());
  EXPECT_TRUE(HoldsThunk(table->GetEntry(pair + 1), &kThunkB));

  // The getter joins the existing slot: the binding becomes GetterSetter, the offset stays, and
  // the table does not grow. A second slot would hide the setter behind the newer getter.
  ASSERT_TRUE(t->AddMethod(Str("v"), Public(), Thunk(&kThunkA), kBinding_Getter));
  slot = Find(t.Get(), "v", Public());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetBinding(), kBinding_GetterSetter);
  EXPECT_EQ(slot->GetOffset(), pair);
  EXPECT_EQ(table->GetCount(), pair + 2);
  EXPECT_TRUE(HoldsThunk(table->GetEntry(pair), &kThunkA));
  EXPECT_TRUE(HoldsThunk(table->GetEntry(pair + 1), &kThunkB));
}

TEST_F(TraitsTest, MethodOfASubclassOverridesAtTheSameIndex) {
  GcRef<GeneratedObjectTraits> base = Generated("Base", nullptr);
  ASSERT_TRUE(base->AddMethod(Str("m"), Public(), Thunk(&kThunkA), kBinding_Method));
  const UInt32 index = Find(base.Get(), "m", Public())->GetOffset();
  GcRef<GeneratedObjectTraits> derived = Generated("Derived", base.Get());
  // The subclass's table starts out with the parent's entries, and an override replaces the one at
  // the inherited index. Code that calls by index through the base type thus reaches the
  // subclass's method.
  ASSERT_TRUE(derived->AddMethod(Str("m"), Public(), Thunk(&kThunkB), kBinding_Method));
  // No new slot: the inherited one answers, with the subclass's entry.
  EXPECT_EQ(derived->GetSlots().GetOwnCount(), 0u);
  EXPECT_EQ(Find(derived.Get(), "m", Public())->GetOffset(), index);
  EXPECT_TRUE(HoldsThunk(derived->GetMethodTable()->GetEntry(index), &kThunkB));
  // The override must change only the subclass's table; writing through to the parent's would
  // alter every instance of the base class.
  EXPECT_TRUE(HoldsThunk(base->GetMethodTable()->GetEntry(index), &kThunkA));
  EXPECT_EQ(derived->GetMethodTable()->GetCount(), base->GetMethodTable()->GetCount());
}

// A data slot and a method cannot share a name within one namespace. The refusal is reported by
// the return value alone, with no exception pending, unlike the descriptor limits, which raise
// VerifyError.
TEST_F(TraitsTest, AddMethodRefusesANameHeldByADataSlot) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  GcRef<NamespaceObject> other = Ns(NamespaceKind::Public, "other");
  ASSERT_EQ(AddScript(t.Get(), "d", Public(), kBinding_Int), 0);
  EXPECT_FALSE(t->AddMethod(Str("d"), Public(), Thunk(&kThunkA), kBinding_Method));
  EXPECT_FALSE(t->AddMethod(Str("d"), Public(), Thunk(&kThunkA), kBinding_Getter));
  EXPECT_EQ(Find(t.Get(), "d", Public())->GetBinding(), kBinding_Int);
  // Another namespace is free.
  EXPECT_TRUE(t->AddMethod(Str("d"), other.Get(), Thunk(&kThunkA), kBinding_Method));
  EXPECT_FALSE(mVm->IsExceptionPending());
}

TEST_F(TraitsTest, IntEntryBecomesAMethodIndexOfTheOwner) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  // A method defined in bytecode is given as a plain int. AddMethod turns it into a MethodInd that
  // also records the traits it was added to, so a subclass that inherits the entry still knows
  // which class the method came from.
  Value index;
  index.InitInt(7);
  ASSERT_TRUE(t->AddMethod(Str("m"), Public(), index, kBinding_Method));
  // A reference into the table, valid here because nothing is added while it is in use.
  const Value& entry = t->GetMethodTable()->GetEntry(Find(t.Get(), "m", Public())->GetOffset());
  ASSERT_TRUE(entry.IsKind(ValueKind::MethodInd));
  EXPECT_EQ(entry.GetIndex(), 7u);
  EXPECT_EQ(entry.GetIndexTraits(), t.Get());
}

TEST_F(TraitsTest, MethodIndexPastTheDescriptorRaisesVerifyError) {
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  MethodTable* table = t->GetMethodTable();
  // Fills the method table directly, without adding slots. The slot table stays empty, so the
  // failure below can only come from the method index and not from the slot index.
  for (UInt32 i = 0; i <= SlotEntry::kMaxOffset; ++i) ASSERT_GE(table->AddEntry(Thunk(&kThunkA), kBinding_Method), 0);
  EXPECT_FALSE(t->AddMethod(Str("m"), Public(), Thunk(&kThunkB), kBinding_Method));
  EXPECT_EQ(mVm.PendingError().first, "VerifyError");
  mVm.TakeError();
  // Nothing was added that could alias an earlier entry.
  EXPECT_EQ(Find(t.Get(), "m", Public()), nullptr);
  EXPECT_EQ(table->GetCount(), SlotEntry::kMaxOffset + 1);
}

// Interfaces

TEST_F(TraitsTest, PublicMethodAddedLaterBecomesTheInterfaceImplementation) {
  // Interface members live in a namespace of the interface's own, so a call through the interface
  // looks up "run" there and not in the public namespace.
  GcRef<NamespaceObject> ns = Ns(NamespaceKind::Public, "test:IRunner");
  GcRef<GeneratedObjectTraits> iface = Generated("IRunner", nullptr);
  iface->SetFlags(iface->GetFlags() | TypeTraits::kFlag_Interface);
  ASSERT_TRUE(iface->AddMethod(Str("run"), ns.Get(), Thunk(&kThunkA), kBinding_Method));

  GcRef<GeneratedObjectTraits> t = Generated("Runner", nullptr);
  // The class has no public "run" yet. Binding to real interface traits accepts that: it adds an
  // alias slot in the interface's namespace whose entry is, for now, the interface's own.
  ASSERT_TRUE(t->BindInterfaceMembers(nullptr, iface.Get()));
  SlotEntry* alias = Find(t.Get(), "run", ns.Get());
  ASSERT_NE(alias, nullptr);
  // The mark on the namespace records that some traits has an alias slot in it.
  EXPECT_TRUE(ns->HasInterfaceAlias());
  const UInt32 index = alias->GetOffset();
  EXPECT_TRUE(HoldsThunk(t->GetMethodTable()->GetEntry(index), &kThunkA));

  // Adding the public method also has to fill the alias entry, or calls through the interface
  // would keep reaching kThunkA. The method ends up at two indices, its own and the alias's, both
  // holding kThunkB.
  ASSERT_TRUE(t->AddMethod(Str("run"), Public(), Thunk(&kThunkB), kBinding_Method));
  EXPECT_TRUE(HoldsThunk(t->GetMethodTable()->GetEntry(index), &kThunkB));
  SlotEntry* pub = Find(t.Get(), "run", Public());
  ASSERT_NE(pub, nullptr);
  EXPECT_NE(pub->GetOffset(), index);
  EXPECT_TRUE(HoldsThunk(t->GetMethodTable()->GetEntry(pub->GetOffset()), &kThunkB));
}

TEST_F(TraitsTest, PublicMemberAlsoAnswersUnderTheInterfaceName) {
  GcRef<NamespaceObject> ns = Ns(NamespaceKind::Public, "test:ISized");
  GcRef<GeneratedObjectTraits> iface = Generated("ISized", nullptr);
  iface->SetFlags(iface->GetFlags() | TypeTraits::kFlag_Interface);
  ASSERT_TRUE(iface->AddMethod(Str("size"), ns.Get(), Thunk(&kThunkA), kBinding_Getter));

  GcRef<GeneratedObjectTraits> t = Generated("Box", nullptr);
  // Here the member exists before the binding, the reverse of the order in the previous test.
  ASSERT_TRUE(t->AddMethod(Str("size"), Public(), Thunk(&kThunkB), kBinding_Getter));
  ASSERT_TRUE(t->BindInterfaceMembers(nullptr, iface.Get()));
  SlotEntry* pub = Find(t.Get(), "size", Public());
  SlotEntry* alias = Find(t.Get(), "size", ns.Get());
  ASSERT_NE(alias, nullptr);
  EXPECT_NE(alias, pub);
  EXPECT_EQ(alias->GetBinding(), kBinding_Getter);
  // The alias is a slot of its own but points at the public member's entry. With one entry shared
  // there is nothing to copy, and the getter answers the same under both names.
  EXPECT_EQ(alias->GetOffset(), pub->GetOffset());
}

TEST_F(TraitsTest, TypeLackingAMemberOfANonInterfaceRaises1122) {
  // Lacks kFlag_Interface, which is the difference from the IRunner test: there a missing member
  // was given a provisional entry, here it is an error.
  GcRef<GeneratedObjectTraits> base = Generated("NotAnInterface", nullptr);
  ASSERT_TRUE(base->AddMethod(Str("run"), Public(), Thunk(&kThunkA), kBinding_Method));
  GcRef<GeneratedObjectTraits> t = Generated("T", nullptr);
  EXPECT_FALSE(t->BindInterfaceMembers(nullptr, base.Get()));
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("VerifyError"), 1122));
  mVm.TakeError();
}

// Instances

UInt32 gVisited = 0;
// Counts fields that hold an object. Null fields are skipped, so the count does not depend on
// whether the walk also passes empty slots.
void CountVisit(CycleCollector*, GcObjectRoot** field) {
  if (*field) ++gVisited;
}

TEST_F(TraitsTest, InstanceSlotsStartClearAndReleaseTheirValues) {
  // Object's instance traits adds no slots, as the first index being 0 confirms.
  GcRef<GeneratedObjectTraits> t = Generated("Holder", mVm->GetCoreInstanceTraits(kCore_Object));
  ASSERT_EQ(AddScript(t.Get(), "text", Public(), kBinding_String), 0);
  ASSERT_EQ(AddScript(t.Get(), "any", Public(), kBinding_Value), 1);
  ASSERT_EQ(AddScript(t.Get(), "flag", Public(), kBinding_Boolean), 2);
  ASSERT_EQ(AddScript(t.Get(), "count", Public(), kBinding_Number), 3);
  // Starts past the C++ part of the instance, rounded up to 16, so that no slot overlaps the
  // fields of ScriptInstance.
  ASSERT_TRUE(t->LayOutSlots(UInt32(AlignUp(sizeof(ScriptInstance), 16))));

  // The traits supplies the memory because the size of the instance includes the slots laid out
  // above; a plain new of ScriptInstance would leave no room for them.
  void* memory = t->AllocInstanceMemory();
  ASSERT_NE(memory, nullptr);
  ScriptInstance* object = new (memory) ScriptInstance(t.Get());
  ScriptStringNode* stored;
  // Slots are raw bytes behind the object, so words are copied out and not read through a cast
  // pointer. An unset String slot is a null pointer, not the string manager's null node.
  std::memcpy(&stored, object->GetSlotAddress(t->GetSlot(0)->GetOffset()), sizeof stored);
  EXPECT_EQ(stored, nullptr);
  Value* any = reinterpret_cast<Value*>(object->GetSlotAddress(t->GetSlot(1)->GetOffset()));
  EXPECT_TRUE(any->IsUndefined());
  EXPECT_EQ(*object->GetSlotAddress(t->GetSlot(2)->GetOffset()), 0);
  double count;
  std::memcpy(&count, object->GetSlotAddress(t->GetSlot(3)->GetOffset()), sizeof count);
  EXPECT_EQ(count, 0.0);

  // The slots take references as the slot writes would.
  ScriptString text = Str("held text");
  stored = text.GetNode();
  // This reference belongs to the slot, apart from the one text holds. The object gives it back
  // when it dies, so a raw copy of the pointer without it would release the node once too often.
  stored->AddRef();
  std::memcpy(object->GetSlotAddress(t->GetSlot(0)->GetOffset()), &stored, sizeof stored);
  ScriptObject* other = mVm->MakeObject();
  ASSERT_NE(other, nullptr);
  any->AssignObject(other);
  // Both counts are taken after the slots are filled, so each must drop by exactly one when the
  // object goes.
  const UInt32 textCount = stored->RefCount;
  const UInt32 otherCount = other->GetRefCount();

  gVisited = 0;
  t->ForEachSlotChild(object, mVm.GetCollector(), CountVisit);
  // Only the object in "any" is visited. The string is reference counted but is no collector
  // object, so it cannot be part of a cycle and is left out.
  EXPECT_EQ(gVisited, 1u);

  // Drops the only reference, which destroys the instance and makes the traits release the String
  // and Value slots. text and other still hold references, so both can be examined afterwards.
  object->Release();
  EXPECT_EQ(stored->RefCount, textCount - 1);
  EXPECT_EQ(other->GetRefCount(), otherCount - 1);
  other->Release();
}

TEST_F(TraitsTest, GeneratedTraitsMakeTheirParentsInstances) {
  GcRef<GeneratedObjectTraits> t = Generated("Activation", nullptr);
  EXPECT_GE(t->GetInstanceSize(), UInt32(sizeof(ScriptInstance)));
  Value made;
  // The traits describes a layout, but the object made is an ordinary Object: its traits are the
  // core Object's and not t.
  t->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetTraits(), mVm->GetCoreInstanceTraits(kCore_Object));
  made.Release();
}

TEST_F(TraitsTest, NullAndVoidTraitsShareObjectsClassAndMakeNothing) {
  // null and void have no class of their own, so asking for one gives Object's class object and
  // never a null pointer.
  ClassObject* objectClass = mVm->GetCoreInstanceTraits(kCore_Object)->GetClassObject();
  EXPECT_EQ(mVm->GetNullTraits()->GetClassObject(), objectClass);
  EXPECT_EQ(mVm->GetVoidTraits()->GetClassObject(), objectClass);
  EXPECT_EQ(TestVm::Text(mVm->GetVoidTraits()->GetName()), "void");
  EXPECT_EQ(mVm->GetNullTraits()->GetParent(), mVm->GetCoreInstanceTraits(kCore_Object));
}

// Type queries

TEST_F(TraitsTest, IsOfTypeFollowsTheValueAndTheTypeCode) {
  StaticTraits* intType = Core(kCore_Int);
  StaticTraits* uintType = Core(kCore_UInt);
  StaticTraits* numberType = Core(kCore_Number);
  StaticTraits* stringType = Core(kCore_String);
  StaticTraits* booleanType = Core(kCore_Boolean);
  StaticTraits* objectType = Core(kCore_Object);
  // Shared by the helpers below, which each overwrite it and return a copy. That works because
  // numbers and Booleans hold no reference that would need counting.
  Value v;
  const auto number = [&](double d) {
    v.InitNumber(d);
    return v;
  };
  const auto integer = [&](SInt32 i) {
    v.InitInt(i);
    return v;
  };
  const auto unsignedInt = [&](UInt32 u) {
    v.InitUInt(u);
    return v;
  };
  const auto boolean = [&](bool b) {
    v.InitBool(b);
    return v;
  };
  // The integer types go by the value and not by how it is stored. 3.0 is an int; 2147483648 is
  // one above the largest int but fits uint; 4294967296 is one above the largest uint. Each
  // numeric value is also a Number, while a Boolean is none of these.
  const struct {
    const char* label;
    Value value;
    StaticTraits* type;
    bool is;
  } cases[] = {
      {"3.0 is int", number(3.0), intType, true},
      {"2147483648.0 is no int", number(2147483648.0), intType, false},
      {"2147483648.0 is uint", number(2147483648.0), uintType, true},
      {"-1.0 is no uint", number(-1.0), uintType, false},
      {"4294967296.0 is no uint", number(4294967296.0), uintType, false},
      {"0.5 is no int", number(0.5), intType, false},
      {"NaN is Number", number(std::nan("")), numberType, true},
      {"NaN is no int", number(std::nan("")), intType, false},
      {"Infinity is no int", number(INFINITY), intType, false},
      {"int -1 is no uint", integer(-1), uintType, false},
      {"int 5 is Number", integer(5), numberType, true},
      {"int 5 is uint", integer(5), uintType, true},
      {"uint 2147483648 is no int", unsignedInt(0x80000000u), intType, false},
      {"uint 7 is int", unsignedInt(7), intType, true},
      {"true is Boolean", boolean(true), booleanType, true},
      {"true is no int", boolean(true), intType, false},
      {"a number is an Object", number(1.5), objectType, true},
      {"a Boolean is an Object", boolean(false), objectType, true},
  };
  for (const auto& c : cases) EXPECT_EQ(mVm->IsOfType(c.value, c.type), c.is) << c.label;

  Value text = mVm.StrValue("a");
  EXPECT_TRUE(mVm->IsOfType(text, stringType));
  EXPECT_TRUE(mVm->IsOfType(text, objectType));
  EXPECT_FALSE(mVm->IsOfType(text, intType));
  text.Release();
  // A String Value that holds the null node stands for null.
  Value nullString;
  // Built by hand, since the usual setters take a string. The null node's reference is borrowed,
  // so this Value must not be released.
  nullString.InitUndefined();
  nullString.mFlags = UInt32(ValueKind::String);
  nullString.mPayload.pString = mVm.GetStrings()->GetNullNode();
  EXPECT_FALSE(mVm->IsOfType(Value::GetNullConst(), objectType));
  EXPECT_FALSE(mVm->IsOfType(Value::GetUndefinedConst(), objectType));
  EXPECT_FALSE(mVm->IsOfType(nullString, objectType));
  EXPECT_FALSE(mVm->IsOfType(nullString, stringType));
  // Its traits are Object's, the same as for null itself, although the kind of the Value is
  // String.
  EXPECT_EQ(mVm->GetObjectTraits(nullString), mVm->GetCoreInstanceTraits(kCore_Object));
  EXPECT_EQ(mVm->GetStaticTraits(nullString), objectType);
}

TEST_F(TraitsTest, ObjectsAndClassesAreOfTheirClassChains) {
  StaticTraits* point = PointClass();
  ASSERT_NE(point, nullptr);
  Value instance;
  // Makes the object directly from the instance traits. The Value owns the reference, released at
  // the end of the test.
  point->GetInstanceTraits()->MakeInstance(&instance);
  ASSERT_NE(GetScriptObject(instance), nullptr);
  EXPECT_TRUE(mVm->IsOfType(instance, point));
  EXPECT_TRUE(mVm->IsOfType(instance, Core(kCore_Object)));
  EXPECT_FALSE(mVm->IsOfType(instance, Core(kCore_Int)));
  EXPECT_FALSE(mVm->IsOfType(instance, Core(kCore_Class)));
  EXPECT_EQ(mVm->GetStaticTraits(instance), point);

  Value cls;
  // A class as a value is an instance of Class, not of the type it describes: it is a Class and an
  // Object but no Point.
  cls.InitClass(point->GetInstanceTraits()->GetClassObject());
  EXPECT_TRUE(mVm->IsOfType(cls, Core(kCore_Class)));
  EXPECT_TRUE(mVm->IsOfType(cls, Core(kCore_Object)));
  EXPECT_FALSE(mVm->IsOfType(cls, point));
  // The traits of a class value are the class side, where its static members are found;
  // GetInstanceSideTraits leads from there to the traits its instances have.
  EXPECT_EQ(mVm->GetObjectTraits(cls), point);
  EXPECT_EQ(mVm->GetInstanceSideTraits(cls), point->GetInstanceTraits());
  EXPECT_EQ(mVm->GetStaticTraits(cls), point);

  // The translator's model: a class stands for its own class chain.
  EXPECT_TRUE(mVm->IsOfTypeForModel(cls, point));
  EXPECT_TRUE(mVm->IsOfTypeForModel(cls, Core(kCore_Object)));
  Value model;
  // Stands for some Point that is not known yet and may be null. No object exists, so the answer
  // has to come from the traits alone.
  model.InitTraitsRef(ValueKind::ObjectTraitsRef, point->GetInstanceTraits(), Value::kMaybeNull);
  EXPECT_TRUE(mVm->IsOfTypeForModel(model, point));
  EXPECT_TRUE(mVm->IsOfTypeForModel(model, Core(kCore_Object)));
  EXPECT_FALSE(mVm->IsOfTypeForModel(model, Core(kCore_String)));
  // In the model null and undefined pass for these class types, where IsOfType rejects null and
  // undefined for Object.
  EXPECT_TRUE(mVm->IsOfTypeForModel(Value::GetNullConst(), Core(kCore_Object)));
  EXPECT_TRUE(mVm->IsOfTypeForModel(Value::GetUndefinedConst(), Core(kCore_Class)));
  cls.Release();
  instance.Release();
}

TEST_F(TraitsTest, TraitsOfTheValueKinds) {
  Value v;
  v.InitInt(1);
  EXPECT_EQ(mVm->GetObjectTraits(v), mVm->GetCoreInstanceTraits(kCore_Int));
  EXPECT_EQ(mVm->GetStaticTraits(v), Core(kCore_Int));
  v.InitNumber(1.5);
  EXPECT_EQ(mVm->GetObjectTraits(v), mVm->GetCoreInstanceTraits(kCore_Number));
  // null is treated as an Object by all three queries. undefined is split: its object traits are
  // void, while its static traits are Object's.
  EXPECT_EQ(mVm->GetObjectTraits(Value::GetNullConst()), mVm->GetCoreInstanceTraits(kCore_Object));
  EXPECT_EQ(mVm->GetInstanceSideTraits(Value::GetNullConst()), mVm->GetCoreInstanceTraits(kCore_Object));
  EXPECT_EQ(mVm->GetObjectTraits(Value::GetUndefinedConst()), mVm->GetVoidTraits());
  EXPECT_EQ(mVm->GetStaticTraits(Value::GetUndefinedConst()), Core(kCore_Object));
  EXPECT_EQ(mVm->GetStaticTraits(Value::GetNullConst()), Core(kCore_Object));
  // A native function that is not yet a closure object still reports the class Function.
  v.InitThunk(&kThunkA);
  EXPECT_EQ(mVm->GetStaticTraits(v), Core(kCore_Function));
  // A method index is an internal table entry, not a value scripts see, so it gets the void traits
  // although it names Object's class traits as its owner.
  v.InitMethodInd(3, Core(kCore_Object));
  EXPECT_EQ(mVm->GetObjectTraits(v), mVm->GetVoidTraits());
  Value text = mVm.StrValue("s");
  EXPECT_EQ(mVm->GetObjectTraits(text), mVm->GetCoreInstanceTraits(kCore_String));
  EXPECT_EQ(mVm->GetStaticTraits(text), Core(kCore_String));
  text.Release();
  // A reference to class-side traits answers as the class itself would: its object traits are the
  // class side, and the instance side is one step further.
  v.InitTraitsRef(ValueKind::StaticTraitsRef, Core(kCore_Array), Value::kNeverNull);
  EXPECT_EQ(mVm->GetObjectTraits(v), Core(kCore_Array));
  EXPECT_EQ(mVm->GetInstanceSideTraits(v), mVm->GetCoreInstanceTraits(kCore_Array));
  EXPECT_EQ(mVm->GetStaticTraits(v), Core(kCore_Array));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
