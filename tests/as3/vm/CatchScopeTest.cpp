// Catch-scope traits and objects: the handler variable's slot (name, type,
// binding) from a hand-built method's exception table, catch-all entries,
// bad indices, and the objects made through the traits.
#include <gtest/gtest.h>

#include <vector>

#include "as3/vm/abc/CatchScope.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Indices into the multiname pool. They start at 1 because index 0 is reserved, and kMnCount, 5,
// is both the pool's count and the first index past its end.
enum : UInt32 { kMnErr = 1, kMnInt, kMnMissing, kMnString, kMnCount };

// Strings 1 "err", 2 "int", 3 "Missing", 4 "String"; namespace 1 public
// ""; one method whose body has the exception entries below.
std::vector<uint8_t> TestBlock() {
  // Writes the block in the order the parser reads it: constant pools, methods, metadata, classes,
  // scripts and then the body.
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);
  const char* strings[] = {"err", "int", "Missing", "String"};
  // Pool counts include the implied entry 0, so four strings are announced as 5 and one namespace
  // as 2.
  w.U30(5);
  for (const char* s : strings) w.Str(s);
  w.U30(2).U8(0x16).U30(0);
  w.U30(0);
  w.U30(kMnCount);
  // Multiname n uses string n in namespace 1, so the enum above must keep the order of the
  // strings.
  for (UInt32 name = 1; name < kMnCount; ++name) w.U8(0x07).U30(1).U30(name);
  w.U30(1).U30(0).U30(0).U30(0).U8(0);  // method: no parameters
  w.U30(0).U30(0).U30(0);               // metadata, classes, scripts
  // Body: max stack 1, locals 1, scopes 0..1, code: returnvoid.
  w.U30(1).U30(0).U30(1).U30(1).U30(0).U30(1).U30(1).U8(0x47);
  // Each pair is the type and then the variable name, 0 meaning none. Tests pick entries by
  // position, so the order matters.
  const UInt32 entries[][2] = {{kMnInt, kMnErr}, {0, kMnErr}, {kMnMissing, kMnErr}, {0, 0}, {kMnString, kMnErr}};
  w.U30(5);
  for (const auto& e : entries) w.U30(0).U30(1).U30(0).U30(e[0]).U30(e[1]);
  w.U30(0);  // body traits
  return w.Data();
}

class CatchScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    ASSERT_EQ(mAbc->MethodBodies.GetSize(), 1u);
    ASSERT_EQ(mAbc->MethodBodies[0]->Exceptions.GetSize(), 5u);
    mFile = LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain());
    ASSERT_NE(mFile, nullptr);
  }
  // Runs even when an assertion in SetUp failed, hence the null checks. Both are released here
  // while the vm member still exists.
  void TearDown() override {
    if (mFile) mFile->Release();
    if (mAbc) mAbc->Release();
  }
  const AbcExceptionInfo& Entry(UPInt i) const { return mAbc->MethodBodies[0]->Exceptions[i]; }
  StaticTraits* ClassNamed(const char* name) {
    return vm->FindOrCreateClassTraits(vm.Str(name), vm->GetPublicNamespace(), vm->GetDefaultDomain());
  }

  TestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  LoadedAbcFile* mFile = nullptr;
};

// Takes over the count that Create returns and gives it back at scope end. A copy would release
// the same traits twice.
struct TraitsHold {
  CatchScopeTraits* p;
  ~TraitsHold() {
    if (p) p->Release();
  }
  CatchScopeTraits* operator->() const { return p; }
};

TEST_F(CatchScopeTest, VariableSlotTakesNameTypeAndBindingFromTheEntry) {
  struct Case {
    UPInt entry;
    const char* type;  // "*": the any type (Class's traits); null: none
    UInt32 binding;
  };
  const Case cases[] = {{0, "int", kBinding_Int},
                        {1, "*", kBinding_Value},
                        {2, nullptr, kBinding_Value},  // unknown class
                        {4, "String", kBinding_String}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TraitsHold traits{CatchScopeTraits::Create(vm.Get(), mFile, Entry(c.entry))};
    ASSERT_TRUE(traits.p);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(traits->GetTypeCode(), kTypeCode_Catch);
    EXPECT_EQ(traits->GetParent(), nullptr);
    ASSERT_EQ(traits->GetSlots().GetCount(), 1u);
    ASSERT_EQ(traits->GetVariableSlot(), 0);
    SlotEntry* slot = traits->GetSlot(0);
    EXPECT_EQ(slot->Name, vm.Str("err"));
    EXPECT_EQ(slot->pNamespace.Get(), vm->GetPublicNamespace());
    EXPECT_FALSE(slot->IsReadOnly());
    EXPECT_EQ(slot->GetBinding(), c.binding);
    // Three outcomes: no type for an unknown class, the class traits for the any type, and
    // otherwise the class looked up by name.
    StaticTraits* type = !c.type ? nullptr : c.type[0] == '*' ? vm->GetClassTraits() : ClassNamed(c.type);
    EXPECT_EQ(slot->GetType(vm.Get()), type);
    // Laid out after a plain instance, inside the traits' instance size.
    EXPECT_GE(slot->GetOffset(), sizeof(CatchObject));
    // Four bytes are what an int needs. For wider bindings this checks just the start of the slot.
    EXPECT_LE(slot->GetOffset() + 4u, traits->GetInstanceSize());
  }
}

TEST_F(CatchScopeTest, CatchAllEntryWithoutNameHasNoSlot) {
  TraitsHold traits{CatchScopeTraits::Create(vm.Get(), mFile, Entry(3))};
  ASSERT_TRUE(traits.p);
  EXPECT_EQ(traits->GetSlots().GetCount(), 0u);
  // -1 tells that there is no variable. An instance can still be made, as below.
  EXPECT_EQ(traits->GetVariableSlot(), -1);
  EXPECT_GE(traits->GetInstanceSize(), sizeof(CatchObject));
  Value object;
  traits->MakeInstance(&object);
  ASSERT_TRUE(GetScriptObject(object));
  EXPECT_EQ(GetScriptObject(object)->GetTraits(), traits.p);
  object.Release();
}

TEST_F(CatchScopeTest, IndicesPastTheMultinamesAreVerifyErrors) {
  // Valid indices are 0 to 4. The first entry uses 5, just past the end, and the second 5 + 7 =
  // 12, so the name and the type are each tested alone.
  AbcExceptionInfo bad[2];
  bad[0].Init(0, 1, 1, 0, kMnCount);  // variable name
  bad[1].Init(0, 1, 1, kMnCount + 7, kMnErr);  // type
  for (const AbcExceptionInfo& e : bad) {
    EXPECT_EQ(CatchScopeTraits::Create(vm.Get(), mFile, e), nullptr);
    EXPECT_EQ(vm.PendingError().first, "VerifyError");
    EXPECT_EQ(vm.TakeError(), 1032);
  }
}

TEST_F(CatchScopeTest, InstancesStoreTheCaughtValueInTheSlot) {
  TraitsHold typed{CatchScopeTraits::Create(vm.Get(), mFile, Entry(0))};
  TraitsHold untyped{CatchScopeTraits::Create(vm.Get(), mFile, Entry(1))};
  ASSERT_TRUE(typed.p && untyped.p);

  CountedValue intScope;
  typed->MakeInstance(&intScope);
  ASSERT_TRUE(GetScriptObject(intScope));
  Value five;
  five.InitInt(5);
  ASSERT_TRUE(vm->WriteSlot(typed->GetSlot(0), five, intScope, nullptr));
  CountedValue read;
  ASSERT_TRUE(vm->ReadSlot(typed->GetSlot(0), &read, intScope, nullptr, false));
  EXPECT_EQ(read.GetKind(), ValueKind::Int);
  EXPECT_EQ(read.GetInt(), 5);

  // A caught object stays alive through the scope and goes with it.
  CountedValue anyScope;
  untyped->MakeInstance(&anyScope);
  Value caught;
  // Another scope object serves as the caught value; its traits make it easy to recognise when
  // read back.
  typed->MakeInstance(&caught);
  const bool written = vm->WriteSlot(untyped->GetSlot(0), caught, anyScope, nullptr);
  // From here the slot holds the only count, so the read below shows that the scope keeps the
  // object alive. Released before the assertion, which would leave the function early on failure.
  caught.Release();
  ASSERT_TRUE(written);
  CountedValue held;
  ASSERT_TRUE(vm->ReadSlot(untyped->GetSlot(0), &held, anyScope, nullptr, false));
  ASSERT_TRUE(GetScriptObject(held));
  EXPECT_EQ(GetScriptObject(held)->GetTraits(), typed.p);

  // A handler type that names no class cannot take the value.
  TraitsHold unknown{CatchScopeTraits::Create(vm.Get(), mFile, Entry(2))};
  ASSERT_TRUE(unknown.p);
  CountedValue unknownScope;
  unknown->MakeInstance(&unknownScope);
  // Creating the traits for the unknown type raised nothing; the failure comes with the first
  // write, as error 1014.
  EXPECT_FALSE(vm->WriteSlot(unknown->GetSlot(0), five, unknownScope, nullptr));
  EXPECT_EQ(vm.TakeError(), 1014);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
