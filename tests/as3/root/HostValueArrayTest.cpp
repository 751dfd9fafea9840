// Host values: the record's plain forms, counting of managed data by
// type, and host-value arrays keeping those counts through growth,
// shrinking, reallocation and destruction.
#include <gtest/gtest.h>

#include <vector>

#include "as3/root/HostValueArray.h"
#include "as3/vm/GcObject.h"
#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {
namespace {

// A collected object without a collector: it dies at count 0 and notes
// its death.
class Probe : public GcObject {
 public:
  // Null as the collector leaves the reference count as the only thing that ends a probe. The
  // creator holds the first reference, which the parameterized test confirms by reading a count of
  // 1 before any array exists.
  Probe(std::vector<int>* deaths, int id) : GcObject(nullptr), mpDeaths(deaths), mId(id) {}
  ~Probe() override {
    // The parameterized test passes null here because it reads counts only. The release test
    // passes a vector to learn the order of deaths.
    if (mpDeaths) mpDeaths->push_back(mId);
  }
  void ForEachChild(CycleCollector*, GcChildVisitor) override {}

 private:
  // Not owned, so the vector has to outlive each probe that writes to it in its destructor.
  std::vector<int>* mpDeaths;
  int mId;
};

// Selects what MakeValue allocates behind the data pointer. It is separate from the type word so
// that a case can pair a real counted target with a type that must not count it.
enum class Target { None, Node, Holder, Object };

// One row of the counting test. The type word is the raw word, flag bits included, so 0x46 is the
// managed flag 0x40 together with the string code 6.
struct CountCase {
  const char* name;
  UInt32 typeWord;
  Target target;
  bool methodTableTag;  // closures: bit 1 set in the object word
  // Either 0 or 1. The test multiplies it by the number of entries, so with six entries a counted
  // case expects 1 + 6 = 7 and an uncounted one stays at 1.
  int counted;          // references a copy adds
};

// The closure code 0x4B appears twice, once with a bare object address and once with the tag bit
// set, because the count must reach the same object either way. In 0xC8 and 0xC6 the request bit
// 0x80 is added to the managed flag, and that alone turns counting off.
const CountCase kCountCases[] = {
    {"String", 0x46, Target::Node, false, 1},
    {"StringW", 0x47, Target::Holder, false, 1},
    {"Object", 0x48, Target::Object, false, 1},
    {"Array", 0x49, Target::Object, false, 1},
    {"DisplayObject", 0x4A, Target::Object, false, 1},
    {"NativeClosure", 0x4B, Target::Object, false, 1},
    {"MethodTableClosure", 0x4B, Target::Object, true, 1},
    // Unmanaged forms and types without counted data leave counts alone.
    {"PlainString", 0x06, Target::Node, false, 0},
    {"PlainObjectWord", 0x08, Target::Object, false, 0},
    {"ManagedInt", 0x43, Target::Object, false, 0},
    {"ManagedType12", 0x4C, Target::Object, false, 0},
    {"ManagedRequest", 0xC8, Target::Object, false, 0},
    {"ManagedRequestString", 0xC6, Target::Node, false, 0},
};

class HostValueArrayTest : public ::testing::TestWithParam<CountCase> {
 protected:
  HostValueArrayTest() : mStrings(Memory::GetGlobalHeap()), mInterface(nullptr) {}

  // A value of the case's type whose data is a fresh target; the test
  // holds one reference on the target.
  HostValue MakeValue(const CountCase& c) {
    // Just one of the three target members is set per test, and Count and TearDown rely on that to
    // find the object to read or release.
    void* data = nullptr;
    switch (c.target) {
      case Target::Node:
        mpNode = mStrings.CreateFromCString("host text");
        data = mpNode;
        break;
      case Target::Holder: {
        // The holder takes its own reference on the node, so dropping the creator's leaves the
        // holder as the node's only owner. The value's data is the holder's text, not the holder
        // itself.
        ScriptStringNode* node = mStrings.CreateFromCString("wide");
        mpHolder = WideStringHolder::Create(Memory::GetGlobalHeap(), node);
        node->DropRef();
        data = const_cast<Char32*>(mpHolder->GetText());
        break;
      }
      case Target::Object:
        mpObject = new Probe(nullptr, 0);
        // The cast to GcObject comes first so that the word holds the address of the base part,
        // whatever the layout of Probe. The tag then goes into a low bit that alignment leaves
        // zero.
        data = reinterpret_cast<void*>(reinterpret_cast<UPInt>(static_cast<GcObject*>(mpObject)) |
                                       (c.methodTableTag ? HostValue::kClosureTag_MethodTable : 0));
        break;
      case Target::None:
        break;
    }
    HostValue v;
    // Only managed values get the interface, since an array entry of an unmanaged value is
    // expected to hold null there. The 7 is an arbitrary extra word that copies must carry along.
    v.SetRaw((c.typeWord & HostValue::kFlag_Managed) ? &mInterface : nullptr, c.typeWord, data, 7);
    return v;
  }
  int Count() const {
    if (mpNode) return int(mpNode->RefCount);
    if (mpHolder) return int(mpHolder->GetRefCount());
    if (mpObject) return int(mpObject->GetRefCount());
    return 0;
  }
  // Gives up the test's own reference. The arrays live inside the test body, so they are already
  // gone here, even when an assertion left the body early.
  void TearDown() override {
    if (mpNode) mpNode->DropRef();
    if (mpHolder) mpHolder->Release();
    if (mpObject) mpObject->Release();
  }

  ScriptStringManager mStrings;
  HostObjectInterface mInterface;
  ScriptStringNode* mpNode = nullptr;
  WideStringHolder* mpHolder = nullptr;
  Probe* mpObject = nullptr;
};

TEST_P(HostValueArrayTest, EntriesCountTheirDataThroughEveryChange) {
  const CountCase& c = GetParam();
  const HostValue v = MakeValue(c);
  // Still 1 after the value was made: SetRaw takes no reference, so a loose HostValue only borrows
  // its data. Counting starts when a value enters an array.
  ASSERT_EQ(Count(), 1);
  {
    HostValueArray a;
    ASSERT_TRUE(a.PushBack(v));
    EXPECT_EQ(Count(), 1 + c.counted);
    // Copies of an entry of the array itself, across growth of the storage.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.PushBack(a[0]));
    EXPECT_EQ(a.GetSize(), 6u);
    // One reference per entry on top of the test's own: 7 for a counted case, 1 for the others.
    EXPECT_EQ(Count(), 1 + 6 * c.counted);
    for (UPInt i = 0; i < a.GetSize(); ++i) {
      EXPECT_EQ(a[i].TypeWord, c.typeWord);
      // Compares the raw data word, so a closure's tag bit has to survive the copy as well as the
      // address.
      EXPECT_EQ(a[i].GetData(), v.GetData());
      EXPECT_EQ(a[i].Extra, 7u);
      EXPECT_EQ(a[i].pInterface, (c.typeWord & HostValue::kFlag_Managed) ? &mInterface : nullptr);
    }
    // Moving the entries to larger and smaller storage changes nothing.
    ASSERT_TRUE(a.Reallocate(40));
    // Adds 14 undefined entries, which hold no data and so leave the count at that of the six real
    // ones. The next Resize takes the same 14 away again.
    ASSERT_TRUE(a.Resize(20));
    EXPECT_EQ(Count(), 1 + 6 * c.counted);
    ASSERT_TRUE(a.Resize(6));
    EXPECT_EQ(Count(), 1 + 6 * c.counted);
    // A capacity below the size drops the entries that no longer fit.
    ASSERT_TRUE(a.Reallocate(3));
    // The requested 3 is rounded up to 4, so four of the six entries stay and two give their
    // references back.
    EXPECT_EQ(a.GetCapacity(), 4u);
    EXPECT_EQ(a.GetSize(), 4u);
    EXPECT_EQ(Count(), 1 + 4 * c.counted);
    ASSERT_TRUE(a.Resize(1));
    EXPECT_EQ(Count(), 1 + c.counted);
    ASSERT_TRUE(a.PushBack(v));
    EXPECT_EQ(Count(), 1 + 2 * c.counted);
  }
  // The array's destructor released its last two entries, which leaves only the reference that
  // TearDown drops.
  EXPECT_EQ(Count(), 1);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Types, HostValueArrayTest, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// The array can hold the last reference: its release frees the data.
TEST(HostValueArray, LastReleaseFreesDataFromLastEntryToFirst) {
  // Declared before the array, together with the string manager, so that both still exist when the
  // array's destructor releases its entries.
  std::vector<int> deaths;
  ScriptStringManager strings(Memory::GetGlobalHeap());
  HostObjectInterface iface(nullptr);
  {
    HostValueArray a;
    for (int id = 1; id <= 3; ++id) {
      Probe* p = new Probe(&deaths, id);
      HostValue v;
      // The second probe goes in as a tagged closure, so releasing it works only if the tag is
      // taken off the address first.
      v.SetRaw(&iface, HostValue::kFlag_Managed | (id == 2 ? HostValue::Closure : HostValue::Object),
               reinterpret_cast<void*>(reinterpret_cast<UPInt>(static_cast<GcObject*>(p)) |
                                       (id == 2 ? HostValue::kClosureTag_MethodTable : 0)));
      ASSERT_TRUE(a.PushBack(v));
      // Drops the creator's reference after the push. From here the array alone keeps the probe
      // alive, and an early death would show up in the vector.
      p->Release();
    }
    ScriptStringNode* node = strings.CreateFromCString("only held by the array");
    HostValue s;
    s.SetRaw(&iface, HostValue::kFlag_Managed | HostValue::String, node);
    ASSERT_TRUE(a.PushBack(s));
    node->DropRef();
    ScriptStringNode* wideNode = strings.CreateFromCString("wide, held by its holder");
    WideStringHolder* holder = WideStringHolder::Create(Memory::GetGlobalHeap(), wideNode);
    ASSERT_NE(holder, nullptr);
    wideNode->DropRef();
    HostValue w;
    w.SetRaw(&iface, HostValue::kFlag_Managed | HostValue::StringW, const_cast<Char32*>(holder->GetText()));
    ASSERT_TRUE(a.PushBack(w));
    holder->Release();
    // One node belongs to the string entry, the other to the wide holder. Both creator references
    // are gone, so the array is all that keeps them.
    ASSERT_EQ(strings.GetNodeCount(), 2u);

    // Cuts off entries 3 and 4, the two strings, and keeps the three probes at 0 to 2.
    ASSERT_TRUE(a.Resize(3));
    EXPECT_EQ(strings.GetNodeCount(), 0u);  // the holder died and dropped its node
    EXPECT_TRUE(deaths.empty());
  }
  EXPECT_EQ(deaths, (std::vector<int>{3, 2, 1}));
}

TEST(HostValueArray, GrowsByAQuarterAndShrinksBelowHalf) {
  struct Step {
    UPInt size;
    UPInt capacity;
  };
  // The steps share one array, so each capacity depends on the one before. Growing adds a quarter
  // and rounds up to a multiple of 4: 9 + 2 = 11 gives 12, and 13 + 3 = 16 gives 16. Size 8 is
  // exactly half of 16 and keeps the storage, while 7 is below half and shrinks it to 8.
  const Step steps[] = {{5, 8}, {9, 12}, {12, 12}, {13, 16}, {8, 16}, {7, 8}, {4, 8}, {3, 4}, {0, 0}};
  HostValueArray a;
  for (const Step& s : steps) {
    ASSERT_TRUE(a.Resize(s.size));
    EXPECT_EQ(a.GetSize(), s.size);
    EXPECT_EQ(a.GetCapacity(), s.capacity) << "after Resize(" << s.size << ")";
  }
  // Size 0 gives the storage back entirely instead of keeping a minimum block.
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(HostValueArray, GrowingAddsUndefinedAndPlainCopiesDropTheInterface) {
  HostObjectInterface iface(nullptr);
  const char* text = "caller's text";
  HostValueArray a;
  ASSERT_TRUE(a.PushBack(HostValue::MakeNumber(-2.5)));
  HostValue plain = HostValue::MakeString(text);
  plain.pInterface = &iface;  // a stray interface word on an unmanaged value
  ASSERT_TRUE(a.PushBack(plain));
  ASSERT_TRUE(a.Resize(4));
  EXPECT_EQ(a[0].GetNumber(), -2.5);
  // Compares pointers, not characters: an unmanaged string stays the caller's memory, which must
  // outlive the entry.
  EXPECT_EQ(a[1].GetString(), text);
  EXPECT_EQ(a[1].pInterface, nullptr);
  for (UPInt i = 2; i < 4; ++i) {
    EXPECT_TRUE(a[i].IsUndefined());
    EXPECT_EQ(a[i].pInterface, nullptr);
    EXPECT_EQ(a[i].GetData(), nullptr);
  }
  // Adding a quarter to the largest UPInt would wrap around to a small number. The call has to
  // fail and leave the four entries as they were.
  EXPECT_FALSE(a.Resize(UPInt(-1)));
  EXPECT_EQ(a.GetSize(), 4u);
  // This count fits in a UPInt, but its size in bytes does not, so it tests the multiplication by
  // the entry size.
  EXPECT_FALSE(a.Reallocate(UPInt(-1) / 2));
  EXPECT_EQ(a.GetCapacity(), 4u);
}

TEST(HostObjectInterface, NullDataCountsNothing) {
  // Goes through the codes 0 to 15 with the managed flag set, beyond those that count data. There
  // is nothing to compare; the test passes when no call follows the null pointer.
  for (UInt32 type = 0; type < 16; ++type) {
    HostValue v;
    v.SetRaw(nullptr, HostValue::kFlag_Managed | type, nullptr);
    HostObjectInterface::AddRefValueData(v, nullptr);
    HostObjectInterface::ReleaseValueData(v, nullptr);
  }
  // A closure with only its tag names no object.
  HostValue c;
  // The word is 2, not 0, so a null check on the raw word would let it through. The tag has to
  // come off before the check.
  c.SetRaw(nullptr, HostValue::kFlag_Managed | HostValue::Closure,
           reinterpret_cast<void*>(HostValue::kClosureTag_MethodTable));
  HostObjectInterface::AddRefValueData(c, c.GetData());
  HostObjectInterface::ReleaseValueData(c, c.GetData());
}

TEST(WideStringHolder, DecodesTheNodeTextAndHoldsTheNode) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  // "aé€" then U+1F600, which the 32-bit form cannot carry.
  ScriptStringNode* node = strings.CreateFromCString("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  WideStringHolder* holder = WideStringHolder::Create(Memory::GetGlobalHeap(), node);
  ASSERT_NE(holder, nullptr);
  // One reference is the creator's, the other the holder's.
  EXPECT_EQ(node->RefCount, 2u);
  const Char32 expected[] = {'a', 0xE9, 0x20AC, 0xFFFD, 0};
  for (UPInt i = 0; i < 5; ++i) EXPECT_EQ(holder->GetText()[i], expected[i]) << i;
  // Values carry only the text pointer, so counting a managed wide string depends on getting from
  // the text back to its holder.
  EXPECT_EQ(WideStringHolder::FromText(holder->GetText()), holder);
  holder->Release();
  EXPECT_EQ(node->RefCount, 1u);
  node->DropRef();
  EXPECT_EQ(WideStringHolder::Create(Memory::GetGlobalHeap(), nullptr), nullptr);
}

TEST(HostValue, PlainFormsAndAccessors) {
  struct PlainCase {
    HostValue value;
    UInt32 maskedType;
  };
  const Char32 wide[] = {'w', 0};
  // The checks after the loop pick cases by index, so a new row belongs at the end or those
  // indexes must move. The last row's 0x87 is the request bit 0x80 over the wide string code 7.
  const PlainCase cases[] = {
      {HostValue(), HostValue::Undefined},
      {HostValue::MakeNull(), HostValue::Null},
      {HostValue::MakeBool(true), HostValue::Boolean},
      {HostValue::MakeInt(-7), HostValue::Int},
      {HostValue::MakeUInt(0xFFFFFFFFu), HostValue::UInt},
      {HostValue::MakeNumber(0.5), HostValue::Number},
      {HostValue::MakeString("t"), HostValue::String},
      {HostValue::MakeStringW(wide), HostValue::StringW},
      {HostValue::MakeConversionRequest(HostValue::StringW), 0x87},
  };
  for (const PlainCase& c : cases) {
    EXPECT_EQ(c.value.GetMaskedType(), c.maskedType);
    EXPECT_EQ(c.value.GetType(), HostValue::Type(c.maskedType & HostValue::kCodeMask));
    EXPECT_FALSE(c.value.IsManaged());
    EXPECT_EQ(c.value.pInterface, nullptr);
  }
  EXPECT_TRUE(cases[2].value.GetBool());
  EXPECT_EQ(cases[3].value.GetInt(), -7);
  EXPECT_EQ(cases[4].value.GetUInt(), 0xFFFFFFFFu);
  EXPECT_EQ(cases[5].value.GetNumber(), 0.5);
  EXPECT_STREQ(cases[6].value.GetString(), "t");
  EXPECT_EQ(cases[7].value.GetStringW(), wide);
  EXPECT_TRUE(cases[8].value.IsConversionRequest());
  // A boolean leaves no stray bytes in the payload.
  EXPECT_EQ(cases[2].value.Payload.Bits, 1u);

  // A managed string hands out its node's text.
  ScriptStringManager strings(Memory::GetGlobalHeap());
  ScriptStringNode* node = strings.CreateFromCString("managed");
  HostValue m;
  m.SetRaw(nullptr, HostValue::kFlag_Managed | HostValue::String, node);
  // For a managed string the data word is the node, so GetString has to go through it to the text.
  // SetRaw took no reference, and the DropRef below therefore balances the creation.
  EXPECT_EQ(m.GetString(), node->pData);
  node->DropRef();

  // Closure parts.
  HostValue c;
  // The address is made up and is never followed, since the value stays out of any array and only
  // its parts are read. The 2 is the method table tag, and 42 comes back as the closure's method.
  c.SetRaw(nullptr, HostValue::kFlag_Managed | HostValue::Closure, reinterpret_cast<void*>(UPInt(0x1000) | 2), 42);
  EXPECT_TRUE(c.IsMethodTableClosure());
  EXPECT_EQ(c.GetClosureObject(), reinterpret_cast<void*>(UPInt(0x1000)));
  EXPECT_EQ(c.GetClosureMethod(), 42u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
