// Activation traits and objects: the slots made from a method body's
// traits (slot ids, placeholders, bindings, types), the defaults of a new
// activation, read-only constants, the file's per-body cache, and the
// failures that leave nothing cached.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "as3/vm/abc/ActivationTraits.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

enum : UInt32 { kMnX = 1, kMnS, kMnK, kMnInt, kMnString, kMnU, kMnN, kMnNumber, kMnCount };
// Bodies: slots of every kind; none; a method named like a slot; a trait
// index the file does not have is made by hand below.
enum : UInt32 { kBodySlots, kBodyEmpty, kBodyClash, kBodyCount };

constexpr UInt8 kTraitSlot = 0x00;
constexpr UInt8 kTraitMethod = 0x01;
constexpr UInt8 kTraitConst = 0x06;

std::vector<uint8_t> TestBlock() {
  AbcWriter w;
  w.Version();
  w.U30(2).U30(7);  // ints: 1 = 7
  w.U30(0).U30(0);  // uints, doubles
  const char* strings[] = {"x", "s", "k", "int", "String", "u", "n", "Number"};
  w.U30(9);
  for (const char* s : strings) w.Str(s);
  w.U30(2).U8(0x16).U30(0);  // 1 package ""
  w.U30(0);                  // sets
  w.U30(kMnCount);
  for (UInt32 name = 1; name < kMnCount; ++name) w.U8(0x07).U30(1).U30(name);
  w.U30(kBodyCount);
  for (UInt32 m = 0; m < kBodyCount; ++m) w.U30(0).U30(0).U30(0).U8(0);
  w.U30(0).U30(0).U30(0);  // metadata, classes, scripts
  w.U30(kBodyCount);
  auto bodyHead = [&w](UInt32 method) {
    // max stack 1, locals 1, scopes 0..1, code: returnvoid; no handlers.
    w.U30(method).U30(1).U30(1).U30(0).U30(1).U30(1).U8(0x47).U30(0);
  };
  bodyHead(kBodySlots);
  w.U30(5);
  w.U30(kMnX).U8(kTraitSlot).U30(1).U30(kMnInt).U30(0);
  w.U30(kMnK).U8(kTraitConst).U30(3).U30(kMnInt).U30(1).U8(0x03);  // = 7
  w.U30(kMnS).U8(kTraitSlot).U30(0).U30(kMnString).U30(0);
  w.U30(kMnU).U8(kTraitSlot).U30(0).U30(0).U30(0);
  w.U30(kMnN).U8(kTraitSlot).U30(0).U30(kMnNumber).U30(0);
  bodyHead(kBodyEmpty);
  w.U30(0);
  bodyHead(kBodyClash);
  w.U30(2);
  w.U30(kMnX).U8(kTraitSlot).U30(0).U30(kMnInt).U30(0);
  w.U30(kMnX).U8(kTraitMethod).U30(0).U30(kBodyEmpty);
  return w.Data();
}

class ActivationTraitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    ASSERT_EQ(mAbc->MethodBodies.GetSize(), UPInt(kBodyCount));
    mFile = GcRef<LoadedAbcFile>::Adopt(LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain()));
    ASSERT_TRUE(mFile);
  }
  void TearDown() override {
    mFile = GcRef<LoadedAbcFile>();
    if (mAbc) mAbc->Release();
  }
  ActivationTraits* Traits(UInt32 body) { return static_cast<ActivationTraits*>(mFile->GetActivationTraits(body)); }
  SlotEntry* Slot(ActivationTraits* traits, const char* name) {
    SInt32 index = traits->GetSlots().FindNewest(vm.Str(name));
    return index < 0 ? nullptr : traits->GetSlot(UInt32(index));
  }
  // The slot's value in object (undefined when it cannot be read).
  static CountedValue Read(ScriptObject* object, SlotEntry* slot) {
    CountedValue v;
    v.Release();
    if (!slot || !object->ReadSlot(slot, &v)) v.InitUndefined();
    return v;
  }
  StaticTraits* ClassNamed(const char* name) {
    return vm->FindOrCreateClassTraits(vm.Str(name), vm->GetPublicNamespace(), vm->GetDefaultDomain());
  }

  TestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  GcRef<LoadedAbcFile> mFile;
};

TEST_F(ActivationTraitsTest, SlotsFollowTheBodyTraits) {
  ActivationTraits* traits = Traits(kBodySlots);
  ASSERT_NE(traits, nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(traits->GetAbcFile(), mFile.Get());
  EXPECT_EQ(traits->GetDomain(), vm->GetDefaultDomain());
  EXPECT_EQ(traits->GetBodyIndex(), UInt32(kBodySlots));
  EXPECT_EQ(traits->GetParent(), nullptr);
  EXPECT_FALSE(traits->IsGlobal());
  EXPECT_FALSE(traits->IsDynamic());
  // Slot ids 1 and 3 leave a placeholder at 2; the slots without an id
  // follow in order.
  ASSERT_EQ(traits->GetSlots().GetCount(), 6u);
  EXPECT_EQ(traits->GetSlot(1)->GetBinding(), UInt32(kBinding_None));
  EXPECT_EQ(traits->GetSlot(1)->Name.GetSize(), 0u);

  struct Case {
    const char* name;
    UInt32 position;
    UInt32 binding;
    const char* type;  // "*": the any type
    bool readOnly;
  };
  const Case cases[] = {{"x", 0, kBinding_Int, "int", false},       {"k", 2, kBinding_Int, "int", true},
                        {"s", 3, kBinding_String, "String", false}, {"u", 4, kBinding_Value, "*", false},
                        {"n", 5, kBinding_Number, "Number", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotEntry* slot = Slot(traits, c.name);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, traits->GetSlot(c.position));
    EXPECT_EQ(slot->GetBinding(), c.binding);
    EXPECT_EQ(slot->IsReadOnly(), c.readOnly);
    EXPECT_EQ(slot->pNamespace.Get(), vm->GetPublicNamespace());
    EXPECT_EQ(slot->GetType(vm.Get()), c.type[0] == '*' ? vm->GetClassTraits() : ClassNamed(c.type));
    // Laid out behind the activation object, inside its instance.
    EXPECT_GE(slot->GetOffset(), sizeof(ActivationObject));
    EXPECT_LE(slot->GetOffset() + 4u, traits->GetInstanceSize());
  }
}

TEST_F(ActivationTraitsTest, NewActivationHoldsTheDefaultsAndConstantsStayReadOnly) {
  ActivationTraits* traits = Traits(kBodySlots);
  ASSERT_NE(traits, nullptr);
  CountedValue activation;
  ASSERT_TRUE(traits->MakeActivation(&activation));
  ScriptObject* object = GetScriptObject(activation);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetTraits(), traits);

  EXPECT_TRUE(Read(object, Slot(traits, "x")).IsKind(ValueKind::Int));
  EXPECT_EQ(Read(object, Slot(traits, "x")).GetInt(), 0);
  EXPECT_EQ(Read(object, Slot(traits, "k")).GetInt(), 7);
  EXPECT_TRUE(std::isnan(Read(object, Slot(traits, "n")).GetNumber()));
  EXPECT_TRUE(Read(object, Slot(traits, "s")).IsNull());
  EXPECT_TRUE(Read(object, Slot(traits, "u")).IsKind(ValueKind::Undefined));

  // Variables take writes; the constant refuses them once set up.
  Value five;
  five.InitInt(5);
  ASSERT_TRUE(vm->WriteSlot(Slot(traits, "x"), five, activation, nullptr));
  EXPECT_EQ(Read(object, Slot(traits, "x")).GetInt(), 5);
  EXPECT_FALSE(vm->WriteSlot(Slot(traits, "k"), five, activation, nullptr));
  EXPECT_EQ(vm.PendingError().first, "ReferenceError");
  EXPECT_EQ(vm.TakeError(), 1074);

  // Each activation is a fresh object with its own defaults.
  CountedValue second;
  ASSERT_TRUE(traits->MakeActivation(&second));
  EXPECT_NE(GetScriptObject(second), object);
  EXPECT_EQ(Read(GetScriptObject(second), Slot(traits, "x")).GetInt(), 0);
}

TEST_F(ActivationTraitsTest, TheFileMakesOneTraitsPerBody) {
  ActivationTraits* slots = Traits(kBodySlots);
  ActivationTraits* empty = Traits(kBodyEmpty);
  ASSERT_TRUE(slots && empty);
  EXPECT_NE(slots, empty);
  EXPECT_EQ(Traits(kBodySlots), slots);
  EXPECT_EQ(mFile->FindActivationTraits(kBodyEmpty), empty);
  EXPECT_EQ(empty->GetSlots().GetCount(), 0u);
  CountedValue activation;
  ASSERT_TRUE(empty->MakeActivation(&activation));
  EXPECT_GE(empty->GetInstanceSize(), sizeof(ActivationObject));
}

TEST_F(ActivationTraitsTest, FailuresRaiseAndCacheNothing) {
  struct Case {
    UInt32 body;
    const char* error;
    SInt32 id;
  };
  const Case cases[] = {{kBodyClash, "VerifyError", 1053},  // method named like a slot
                        {kBodyCount, "VerifyError", 1032},  // past the bodies
                        {0xFFFFFFFFu, "VerifyError", 1032}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(mFile->GetActivationTraits(c.body), nullptr);
      EXPECT_EQ(vm.PendingError().first, c.error);
      EXPECT_EQ(vm.TakeError(), c.id);
      EXPECT_EQ(mFile->FindActivationTraits(c.body), nullptr);
    }
  }
  // A body trait index past the file's traits.
  mAbc->MethodBodies[kBodyEmpty]->Traits.PushBack(UInt32(mAbc->Traits.GetSize() + 3));
  EXPECT_EQ(mFile->GetActivationTraits(kBodyEmpty), nullptr);
  EXPECT_EQ(vm.TakeError(), 1032);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
