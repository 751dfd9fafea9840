// ABC traits as slots and methods: slot ids and placeholders, the later
// of two traits of one id, methods clashing with slots, hostile slot ids
// and indices; slot defaults and read-only writes; ABC constants; the
// binding of this, parameters, optional values, rest and arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/AbcTraits.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Multiname indices of the block.
enum : UInt32 { kMnA = 1, kMnB, kMnC, kMnInt, kMnNumber, kMnPoint, kMnM, kMnK, kMnS, kMnX, kMnObject, kMnCount };
// String indices.
enum : UInt32 { kStrHello = 11 };
// Methods: (int, Number = 7), (int, int), (*, *) with arguments, rest,
// (int) with one register, (test.Point).
enum : UInt32 { kMethodOptional, kMethodTwoInts, kMethodArguments, kMethodRest, kMethodFewRegisters, kMethodPoint };

// Builds the ABC block by hand, section after section in the order the format requires. The pieces
// refer to each other by position, so an entry inserted in the middle shifts each later index,
// along with the enums above that repeat those indices.
std::vector<uint8_t> TestBlock() {
  AbcWriter w;
  w.Version();
  // A pool's count is one more than the entries written, because index 0 is implied and takes no
  // bytes: 2 announces a single int, which gets index 1. An empty pool is written as 0.
  w.U30(2).U30(7);       // ints: 1 = 7
  w.U30(0);              // uints
  w.U30(2).Double(2.5);  // doubles: 1 = 2.5
  // Numbered from 1, so "hello" is string 11, as kStrHello says, and 13 strings need the count 14
  // below. A new string belongs at the end, with the count raised.
  const char* strings[] = {"a", "b", "c", "int", "Number", "test", "Point", "m", "k", "s", "hello", "x", "Object"};
  w.U30(14);
  for (const char* s : strings) w.Str(s);
  w.U30(3).U8(0x16).U30(0).U8(0x16).U30(6);  // 1 package "", 2 package test
  w.U30(0);                                  // sets
  w.U30(kMnCount);
  // Pairs of namespace index and string index, in the order of the kMn enum. The sixth pair, {2,
  // 7}, is Point in package test and so becomes multiname 6, kMnPoint.
  const uint32_t names[][2] = {{1, 1}, {1, 2}, {1, 3},  {1, 4},  {1, 5}, {2, 7},
                               {1, 8}, {1, 9}, {1, 10}, {1, 12}, {1, 13}};
  for (const auto& n : names) w.U8(0x07).U30(n[0]).U30(n[1]);
  w.U30(6);
  // Two parameters, return type 0 (untyped), then the parameter types, the name and the flags.
  // Flag 0x08 announces the optional values: one of them, entry 1 of kind 0x03, which is the int 7
  // although the parameter is a Number.
  w.U30(2).U30(0).U30(kMnInt).U30(kMnNumber).U30(0).U8(0x08).U30(1).U30(1).U8(0x03);
  w.U30(2).U30(0).U30(kMnInt).U30(kMnInt).U30(0).U8(0);
  w.U30(2).U30(0).U30(0).U30(0).U30(0).U8(0x01);
  w.U30(0).U30(0).U30(0).U8(0x04);
  w.U30(1).U30(0).U30(kMnInt).U30(0).U8(0);
  w.U30(1).U30(0).U30(kMnPoint).U30(0).U8(0);
  w.U30(0).U30(0).U30(0);  // metadata, classes, scripts
  // Registers per method: one for this, one for each parameter and one for the arguments or rest
  // array. kMethodArguments thus needs 1 + 2 + 1 = 4. kMethodFewRegisters would need 2 but
  // declares 1.
  const uint32_t locals[] = {3, 3, 4, 2, 1, 2};
  w.U30(6);
  // Each body holds its method, stack size, register count, two scope depths, a code length of 1
  // with the single opcode returnvoid, and no exceptions or traits. Body m belongs to method m.
  for (uint32_t m = 0; m < 6; ++m) w.U30(m).U30(1).U30(locals[m]).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  return w.Data();
}

class AbcTraitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    mFile = GcRef<LoadedAbcFile>::Adopt(LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain()));
    ASSERT_TRUE(mFile);
    // One reference to the public namespace is added for each GeneratedObjectTraits built with it;
    // RefusedListsRaiseVerifyErrors repeats this when it builds a new holder.
    vm->GetPublicNamespace()->AddRef();
    mTraits = GcRef<GeneratedObjectTraits>::Adopt(new (vm->GetHeap()) GeneratedObjectTraits(
        vm.Get(), vm.Str("Holder"), vm->GetPublicNamespace(), vm->GetCoreInstanceTraits(kCore_Object), false, false));
  }
  // Lets go of the object first, then its traits, then the loaded file, and last the parsed file
  // under it, so that nothing outlives what it was built from.
  void TearDown() override {
    mObject = GcRef<ScriptObject>();
    mTraits = GcRef<GeneratedObjectTraits>();
    mFile = GcRef<LoadedAbcFile>();
    mAbc->Release();
  }

  // A trait record appended to the file's table; its index.
  UInt32 Trait(UInt8 kind, UInt32 name, UInt32 id, UInt32 index, SInt32 valueIndex = -1, UInt32 valueKind = 0) {
    AbcTraitInfo* t = new AbcTraitInfo;
    t->Kind = kind;
    t->Name = name;
    t->Id = id;
    t->Index = index;
    t->ValueIndex = valueIndex;
    t->ValueKind = valueKind;
    mAbc->Traits.PushBack(t);
    return UInt32(mAbc->Traits.GetSize() - 1);
  }
  // Slot storage starts behind the C++ object, at its size rounded up to a multiple of 16: a size
  // of 40 would give 48, and 48 would stay 48.
  bool Add(const std::vector<UInt32>& list) {
    return mTraits->AddAbcTraits(list.data(), UInt32(list.size()), mFile.Get(),
                                 UInt32(sizeof(ScriptInstance) + 15) & ~15u);
  }
  // An instance of the traits with the list's defaults.
  bool MakeObject(const std::vector<UInt32>& list) {
    void* memory = mTraits->AllocInstanceMemory();
    if (!memory) return false;
    mObject = GcRef<ScriptObject>::Adopt(new (memory) ScriptInstance(mTraits.Get()));
    return mObject->InitAbcSlotDefaults(mTraits.Get(), mFile.Get(), list.data(), UInt32(list.size()));
  }
  SlotEntry* Slot(UInt32 mn) { return FindSlotForAbcName(mTraits.Get(), mFile.Get(), mn); }
  // A name without a slot reads as undefined, just like a slot that holds undefined. For a name
  // that has a slot, MakeObject must have run before.
  CountedValue Read(UInt32 mn) {
    CountedValue v;
    SlotEntry* slot = Slot(mn);
    v.Release();
    if (!slot || !mObject->ReadSlot(slot, &v)) v.InitUndefined();
    return v;
  }

  // Declared first and therefore destroyed last, after the handles below that point into its heap.
  TestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  GcRef<LoadedAbcFile> mFile;
  GcRef<GeneratedObjectTraits> mTraits;
  GcRef<ScriptObject> mObject;
};

// Traits

TEST_F(AbcTraitsTest, SlotIdsLeavePlaceholdersAndSlotsWithoutIdFollow) {
  const UInt32 base = mTraits->GetSlots().GetBase();
  // Ids count from 1, so c with id 3 lands at base + 2 and a with id 1 at base. Id 2 is claimed by
  // no trait and becomes a nameless placeholder. b has no id and goes behind the highest one, at
  // base + 3, which makes four slots from three traits.
  ASSERT_TRUE(Add({Trait(AbcTraitInfo::kSlot, kMnC, 3, kMnInt), Trait(AbcTraitInfo::kSlot, kMnA, 1, kMnNumber),
                   Trait(AbcTraitInfo::kSlot, kMnB, 0, 0)}));
  ASSERT_EQ(mTraits->GetSlots().GetOwnCount(), 4u);
  const SlotEntry* a = mTraits->GetSlot(base);
  const SlotEntry* hole = mTraits->GetSlot(base + 1);
  const SlotEntry* c = mTraits->GetSlot(base + 2);
  EXPECT_EQ(TestVm::Text(a->Name), "a");
  EXPECT_EQ(a->GetBinding(), UInt32(kBinding_Number));
  EXPECT_EQ(TestVm::Text(hole->Name), "");
  EXPECT_EQ(hole->Descriptor, 0x07fffc00u);
  EXPECT_EQ(TestVm::Text(c->Name), "c");
  EXPECT_EQ(c->GetBinding(), UInt32(kBinding_Int));
  EXPECT_EQ(TestVm::Text(mTraits->GetSlot(base + 3)->Name), "b");
  EXPECT_EQ(mTraits->GetSlot(base + 3)->GetBinding(), UInt32(kBinding_Value));
  // Laid out: every data slot has an offset inside the instance.
  for (UInt32 i : {base, base + 2, base + 3}) EXPECT_LT(mTraits->GetSlot(i)->GetOffset(), mTraits->GetInstanceSize());
  EXPECT_EQ(Slot(kMnA), a);
  EXPECT_EQ(Slot(kMnC), c);
}

TEST_F(AbcTraitsTest, TheLaterTraitOfOneSlotIdHoldsTheSlot) {
  ASSERT_TRUE(Add({Trait(AbcTraitInfo::kSlot, kMnA, 1, kMnInt), Trait(AbcTraitInfo::kConst, kMnB, 1, kMnPoint)}));
  ASSERT_EQ(mTraits->GetSlots().GetOwnCount(), 1u);
  SlotEntry* b = Slot(kMnB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Slot(kMnA), nullptr);
  EXPECT_TRUE(b->IsReadOnly());
  EXPECT_EQ(b->GetBinding(), UInt32(kBinding_TaggedObject));
  // The block defines no classes, so Point has to be found outside this file. After the call the
  // slot's pType holds the same traits that GetType returned.
  StaticTraits* type = b->GetType(vm.Get());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(b->pType.Get(), type);
  EXPECT_EQ(TestVm::Text(type->GetName()), "Point");
}

TEST_F(AbcTraitsTest, ATakenOverSlotMovesToTheChainOfItsNewName) {
  const UInt32 base = mTraits->GetSlots().GetBase();
  // The first three traits give the slots a, c, a. The fourth reuses id 2, so the middle slot must
  // leave the chain of "c", now empty, and enter the chain of "a" between its two neighbours.
  // Putting it at the head would break the order from newest to oldest.
  ASSERT_TRUE(Add({Trait(AbcTraitInfo::kSlot, kMnA, 1, 0), Trait(AbcTraitInfo::kSlot, kMnC, 2, 0),
                   Trait(AbcTraitInfo::kSlot, kMnA, 3, 0), Trait(AbcTraitInfo::kSlot, kMnA, 2, kMnInt)}));
  EXPECT_EQ(mTraits->GetSlots().FindNewest(vm.Str("c")), -1);
  // The chain of "a" runs from the newest slot down: 2, 1, 0.
  EXPECT_EQ(mTraits->GetSlots().FindNewest(vm.Str("a")), SInt32(base + 2));
  EXPECT_EQ(mTraits->GetSlot(base + 2)->Next, SInt32(base + 1));
  EXPECT_EQ(mTraits->GetSlot(base + 1)->Next, SInt32(base));
  EXPECT_EQ(mTraits->GetSlot(base + 1)->GetBinding(), UInt32(kBinding_Int));
}

TEST_F(AbcTraitsTest, MethodsAndAccessorsGoToTheMethodTable) {
  ASSERT_TRUE(Add({Trait(AbcTraitInfo::kMethod, kMnM, 0, kMethodRest), Trait(AbcTraitInfo::kGetter, kMnK, 0, 1),
                   Trait(AbcTraitInfo::kSetter, kMnK, 0, 2)}));
  // The getter and the setter share the name k and are merged into one slot with a combined
  // binding.
  SlotEntry* m = Slot(kMnM);
  SlotEntry* k = Slot(kMnK);
  ASSERT_TRUE(m && k);
  EXPECT_EQ(m->GetBinding(), UInt32(kBinding_Method));
  EXPECT_EQ(k->GetBinding(), UInt32(kBinding_GetterSetter));
  // For a method slot the offset is an index into the method table, not a position in the
  // instance. The entry there carries the method's index in the file.
  const Value& entry = mTraits->GetMethodTable()->GetEntry(m->GetOffset());
  EXPECT_TRUE(entry.IsKind(ValueKind::MethodInd));
  EXPECT_EQ(entry.GetIndex(), UInt32(kMethodRest));
  EXPECT_EQ(m->GetType(vm.Get()), vm->GetCoreClassTraits(kCore_Function));
}

TEST_F(AbcTraitsTest, RefusedListsRaiseVerifyErrors) {
  struct Case {
    const char* label;
    std::vector<UInt32> list;
    SInt32 error;
  };
  const UInt32 slotA = Trait(AbcTraitInfo::kSlot, kMnA, 0, kMnInt);
  // The entries are built in order, and each Trait call grows the file's table. Four traits exist
  // when the index past the table is computed, giving 4 + 5 = 9, and the five added after it fill
  // 4 to 8. One more Trait call further down would make index 9 valid and spoil that case.
  const Case cases[] = {
      {"method named like a slot", {slotA, Trait(AbcTraitInfo::kMethod, kMnA, 0, 0)}, 1053},
      {"hostile slot id", {Trait(AbcTraitInfo::kSlot, kMnA, 0x0FFFFFFF, kMnInt)}, 1026},
      {"slot id one past the list", {Trait(AbcTraitInfo::kSlot, kMnA, 2 + mTraits->GetSlots().GetBase(), 0)}, 1026},
      {"trait index past the table", {UInt32(mAbc->Traits.GetSize() + 5)}, 1032},
      {"name past the multinames", {Trait(AbcTraitInfo::kSlot, 999, 0, 0)}, 1032},
      {"type past the multinames", {Trait(AbcTraitInfo::kSlot, kMnA, 0, 999)}, 1032},
      {"method past the methods", {Trait(AbcTraitInfo::kMethod, kMnM, 0, 99)}, 1032},
      {"class past the classes", {Trait(AbcTraitInfo::kClass, kMnM, 0, 0)}, 1032},
      {"constant past its pool", {Trait(AbcTraitInfo::kSlot, kMnA, 0, kMnInt, 5, 0x03)}, 1032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a new holder, because a refused list can leave some of its slots behind. The
    // parent is the same, so the slot base read for the case table still applies.
    vm->GetPublicNamespace()->AddRef();
    mTraits = GcRef<GeneratedObjectTraits>::Adopt(new (vm->GetHeap()) GeneratedObjectTraits(
        vm.Get(), vm.Str("Holder"), vm->GetPublicNamespace(), vm->GetCoreInstanceTraits(kCore_Object), false, false));
    EXPECT_FALSE(Add(c.list));
    EXPECT_EQ(vm.PendingError().first, "VerifyError");
    EXPECT_EQ(vm.TakeError(), c.error);
    // No list has more than two traits, so more slots than that would mean placeholders were made
    // for an id before it was refused. For 0x0FFFFFFF that would be over 268 million of them.
    EXPECT_LE(mTraits->GetSlots().GetOwnCount(), 2u);
  }
}

// Defaults and writes

TEST_F(AbcTraitsTest, DefaultsByTypeAndConstantsFillANewObject) {
  // The first four have no constant and take the default of their type: 0 for int, NaN for Number,
  // undefined without a type and null for a class. The last two take string 11 and double 1 from
  // the pools.
  const std::vector<UInt32> list = {Trait(AbcTraitInfo::kSlot, kMnA, 0, kMnInt),
                                    Trait(AbcTraitInfo::kSlot, kMnB, 0, kMnNumber),
                                    Trait(AbcTraitInfo::kSlot, kMnC, 0, 0),
                                    Trait(AbcTraitInfo::kSlot, kMnX, 0, kMnPoint),
                                    Trait(AbcTraitInfo::kConst, kMnK, 0, 0, kStrHello, 0x01),
                                    Trait(AbcTraitInfo::kSlot, kMnS, 0, kMnNumber, 1, 0x06)};
  ASSERT_TRUE(Add(list));
  ASSERT_TRUE(MakeObject(list));
  EXPECT_EQ(vm->GetPropertyNesting(), 0u);
  CountedValue a = Read(kMnA), b = Read(kMnB), c = Read(kMnC), x = Read(kMnX), k = Read(kMnK), s = Read(kMnS);
  EXPECT_TRUE(a.IsKind(ValueKind::Int) && a.GetInt() == 0);
  EXPECT_TRUE(b.IsKind(ValueKind::Number) && std::isnan(b.GetNumber()));
  EXPECT_TRUE(c.IsUndefined());
  EXPECT_TRUE(x.IsNull());
  EXPECT_EQ(TestVm::Text(k), "hello");
  EXPECT_TRUE(s.IsKind(ValueKind::Number) && s.GetNumber() == 2.5);
}

TEST_F(AbcTraitsTest, AConstIsWrittenOnceByItsDefaultThenRefused) {
  // The constant is int 1 of the pool, which is 7. Filling in the default gets past the read-only
  // rule that StoreSlotValue enforces afterwards.
  const std::vector<UInt32> list = {Trait(AbcTraitInfo::kConst, kMnK, 0, kMnInt, 1, 0x03)};
  ASSERT_TRUE(Add(list));
  ASSERT_TRUE(MakeObject(list));
  EXPECT_EQ(Read(kMnK).GetInt(), 7);
  Value v;
  v.InitInt(8);
  EXPECT_FALSE(StoreSlotValue(Slot(kMnK), vm.Get(), v, mObject.Get()));
  EXPECT_EQ(vm.PendingError().first, "ReferenceError");
  EXPECT_EQ(vm.TakeError(), 1074);
  EXPECT_EQ(Read(kMnK).GetInt(), 7);
}

TEST_F(AbcTraitsTest, StoresCoerceToTheSlotType) {
  const std::vector<UInt32> list = {Trait(AbcTraitInfo::kSlot, kMnA, 0, kMnInt),
                                    Trait(AbcTraitInfo::kSlot, kMnX, 0, kMnPoint)};
  ASSERT_TRUE(Add(list));
  ASSERT_TRUE(MakeObject(list));
  Value v;
  // An int slot drops the fraction, so 3.75 is stored as 3. A class slot does not convert: the int
  // 1 is no Point and the store fails.
  v.InitNumber(3.75);
  ASSERT_TRUE(StoreSlotValue(Slot(kMnA), vm.Get(), v, mObject.Get()));
  EXPECT_EQ(Read(kMnA).GetInt(), 3);
  v.InitInt(1);
  EXPECT_FALSE(StoreSlotValue(Slot(kMnX), vm.Get(), v, mObject.Get()));
  EXPECT_EQ(vm.TakeError(), 1034);
}

TEST_F(AbcTraitsTest, ConstantValuesByKind) {
  struct Case {
    SInt32 index;
    UInt32 kind;
    ValueKind expected;
  };
  // Index 0 stands for no value, and index 9 lies past the int pool; both give undefined without
  // an error, as does the unknown kind 0x42. Range errors are therefore left to the callers, as
  // the 1032 cases of AddAbcTraits and BindMethodArguments show. Null comes back with the kind
  // Object.
  const Case cases[] = {
      {0, 0x03, ValueKind::Undefined}, {1, 0x03, ValueKind::Int},       {1, 0x06, ValueKind::Number},
      {1, 0x01, ValueKind::String},    {1, 0x0B, ValueKind::Boolean},   {1, 0x0C, ValueKind::Object},
      {2, 0x16, ValueKind::Namespace}, {9, 0x03, ValueKind::Undefined}, {1, 0x42, ValueKind::Undefined}};
  for (const Case& c : cases) {
    Value v;
    AbcConstantValue(mFile.Get(), c.index, c.kind, &v);
    EXPECT_EQ(v.GetKind(), c.expected) << c.index << " " << c.kind;
    // A plain Value does not release itself, unlike CountedValue, so what the string and namespace
    // cases hold is let go here.
    v.Release();
  }
}

// Arguments

class BindTest : public AbcTraitsTest {
 protected:
  // Binds into registers of the method's local count.
  bool Bind(UInt32 method, const Value& self, std::vector<CountedValue> args, const Value* callee = nullptr) {
    const UInt32 locals = mAbc->MethodBodies[mAbc->Methods[method]->BodyIndex]->LocalCount;
    mRegisters.assign(locals, CountedValue());
    return BindMethodArguments(vm.Get(), &mFrame, mFile.Get(), method, self, UInt32(args.size()), args.data(),
                               mRegisters.data(), callee);
  }
  static CountedValue Int(SInt32 i) {
    CountedValue v;
    v.SetInt(i);
    return v;
  }
  // Looks up a dynamic property by name, so array elements are asked for as "0" or "1". An element
  // that does not exist reads as undefined.
  CountedValue Element(UInt32 reg, const char* name) {
    ScriptObject* array = GetScriptObject(mRegisters[reg]);
    Value* cell = array ? array->FindDynamicValue(vm.Str(name)) : nullptr;
    return cell ? CountedValue(*cell) : CountedValue();
  }

  InterpreterFrame mFrame = {};
  std::vector<CountedValue> mRegisters;
};

TEST_F(BindTest, ArgumentsAreCoercedAndAMissingOptionalTakesItsValue) {
  GcRef<ScriptObject> self = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  const CountedValue selfValue = TestVm::ObjectValue(self.Get());
  CountedValue two;
  two.SetNumber(2.0);
  // Register 0 takes this and the parameters follow from register 1. The Number 2.0 becomes the
  // int 2, and the missing second argument takes the int constant 7, coerced to the Number 7.0 its
  // parameter asks for.
  ASSERT_TRUE(Bind(kMethodOptional, selfValue, {two}));
  EXPECT_EQ(GetScriptObject(mRegisters[0]), self.Get());
  EXPECT_TRUE(mRegisters[1].IsKind(ValueKind::Int) && mRegisters[1].GetInt() == 2);
  EXPECT_TRUE(mRegisters[2].IsKind(ValueKind::Number) && mRegisters[2].GetNumber() == 7.0);
}

TEST_F(BindTest, MissingTypedArgumentsFailAndMissingUntypedOnesAreUndefined) {
  EXPECT_FALSE(Bind(kMethodTwoInts, Value::GetUndefinedConst(), {Int(1)}));
  EXPECT_EQ(vm.PendingError().first, "ArgumentError");
  EXPECT_EQ(vm.TakeError(), 1063);
  // Neither parameter of this method is declared optional, yet both may be missing because they
  // have no type.
  ASSERT_TRUE(Bind(kMethodArguments, Value::GetUndefinedConst(), {}));
  EXPECT_TRUE(mRegisters[1].IsUndefined());
  EXPECT_TRUE(mRegisters[2].IsUndefined());
}

TEST_F(BindTest, AnArgumentOfTheWrongClassRaisesTypeError) {
  EXPECT_FALSE(Bind(kMethodPoint, Value::GetUndefinedConst(), {Int(1)}));
  EXPECT_EQ(vm.TakeError(), 1034);
}

TEST_F(BindTest, ArgumentsArrayHoldsBoundAndExtraArgumentsAndTheCallee) {
  CountedValue callee = vm.StringValue("f");
  // Three arguments meet two parameters. The array goes to register 3, behind this and both
  // parameters, and holds all three arguments, not just the extra one.
  ASSERT_TRUE(Bind(kMethodArguments, Value::GetUndefinedConst(), {Int(1), Int(2), vm.StringValue("extra")}, &callee));
  ASSERT_NE(GetScriptObject(mRegisters[3]), nullptr);
  EXPECT_EQ(GetScriptObject(mRegisters[3])->GetTraits(), vm->GetCoreInstanceTraits(kCore_Array));
  EXPECT_EQ(Element(3, "0").GetInt(), 1);
  EXPECT_EQ(Element(3, "1").GetInt(), 2);
  EXPECT_EQ(TestVm::Text(Element(3, "2")), "extra");
  EXPECT_EQ(TestVm::Text(Element(3, "callee")), "f");
}

TEST_F(BindTest, AMethodTableCalleeBecomesAClosureOverThis) {
  GcRef<ScriptObject> self = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  Value callee;
  // A method table index alone does not say which object it is called on. Binding therefore joins
  // it with this into a closure that keeps the index 3 and has self as its receiver.
  callee.InitMethodInd(3, mTraits.Get());
  ASSERT_TRUE(Bind(kMethodArguments, TestVm::ObjectValue(self.Get()), {Int(1)}, &callee));
  const CountedValue f = Element(3, "callee");
  ASSERT_EQ(f.GetKind(), ValueKind::VTableIndClosure);
  EXPECT_EQ(f.GetIndex(), 3u);
  EXPECT_EQ(f.GetReceiver(), self.Get());
}

TEST_F(BindTest, AnOptionalValuePastItsPoolIsRefused) {
  // Optional values belong to the last parameters, so entry 0 is that of the second one, and one
  // argument is passed so that only this value is needed. The parsed file is changed in place,
  // which stays within this test because SetUp parses a new one each time.
  mAbc->Methods[kMethodOptional]->OptionalValues[0].ValueIndex = 40;
  EXPECT_FALSE(Bind(kMethodOptional, Value::GetUndefinedConst(), {Int(1)}));
  EXPECT_EQ(vm.TakeError(), 1032);
}

TEST_F(BindTest, RestArrayHoldsTheExtraArguments) {
  // The method has no parameters, so both arguments are extra and the rest array sits in register
  // 1, straight after this.
  ASSERT_TRUE(Bind(kMethodRest, Value::GetUndefinedConst(), {Int(4), Int(5)}));
  EXPECT_EQ(Element(1, "0").GetInt(), 4);
  EXPECT_EQ(Element(1, "1").GetInt(), 5);
  EXPECT_TRUE(Element(1, "2").IsUndefined());
}

TEST_F(BindTest, UndefinedThisTakesTheOuterScopesFirstObject) {
  GcRef<ScriptObject> global = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  ValueArray scope(vm->GetHeap());
  ASSERT_TRUE(scope.PushBack(TestVm::ObjectValue(global.Get())));
  // The frame holds a bare pointer to the local array, so the array must live through each Bind
  // that uses it. Undefined and null as this both give way to its first object; without an outer
  // scope, this becomes null.
  mFrame.pOuterScope = &scope;
  ASSERT_TRUE(Bind(kMethodArguments, Value::GetUndefinedConst(), {}));
  EXPECT_EQ(GetScriptObject(mRegisters[0]), global.Get());
  CountedValue null;
  null.SetNull();
  ASSERT_TRUE(Bind(kMethodArguments, null, {}));
  EXPECT_EQ(GetScriptObject(mRegisters[0]), global.Get());
  mFrame.pOuterScope = nullptr;
  ASSERT_TRUE(Bind(kMethodArguments, Value::GetUndefinedConst(), {}));
  EXPECT_TRUE(mRegisters[0].IsNull());
}

TEST_F(BindTest, TooFewRegistersAreRefusedBeforeAnyWrite) {
  // One register has room for this but not for the parameter, which would go to register 1, past
  // the end of the vector. The count has to be checked before this is stored, so register 0 must
  // still be undefined and not 3.
  mRegisters.assign(1, CountedValue());
  std::vector<CountedValue> args = {Int(1)};
  EXPECT_FALSE(BindMethodArguments(vm.Get(), &mFrame, mFile.Get(), kMethodFewRegisters, Int(3), 1, args.data(),
                                   mRegisters.data()));
  EXPECT_EQ(vm.TakeError(), 1025);
  EXPECT_TRUE(mRegisters[0].IsUndefined());
  // The block has six methods, so 77 is out of range. The call is made directly because Bind would
  // itself index the method table with 77.
  EXPECT_FALSE(BindMethodArguments(vm.Get(), &mFrame, mFile.Get(), 77, Int(3), 0, args.data(), mRegisters.data()));
  EXPECT_EQ(vm.TakeError(), 1032);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
