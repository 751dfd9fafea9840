// Calls of values and native members, fixed-slot reads and writes,
// method closures, reads through property references, the default
// coercion and construction for native code.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestPointObject;
using Test::TestVm;

// What the recording thunk saw.
struct Seen {
  // Nothing resets the counter between tests, so a test reads it before a call and compares the
  // difference afterwards.
  UInt32 Calls = 0;
  UInt32 Argc = 0;
};
Seen gSeen;

// A call that got through leaves two traces, the raised counter and the text in result, so a
// refused call can be told from one that ran.
void RecordingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value*) {
  ++gSeen.Calls;
  gSeen.Argc = argc;
  (void)thisValue;
  result->AssignString(vm->Intern("called"));
}

void ThrowingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowRangeError(1112);
}

// The last two numbers are the smallest and largest argument count: 1 and 2 go through, 0 and 3
// are refused before the thunk runs.
const NativeMethodRecord kOneOrTwo = {RecordingThunk, nullptr, "f", nullptr, PackMethod(0, kMember_Method, 1, 2)};
// The minimum of 3 is there to show that it has no effect beside kMethod_AnyCount: calls with 0
// and 2 arguments still reach the thunk.
const NativeMethodRecord kAnyCount = {RecordingThunk, nullptr, "g", nullptr,
                                      PackMethod(0, kMember_Method, 3, kMethod_AnyCount)};
// Used as a plain value of kind Thunk in the coercion test, which never calls it.
const NativeMethodRecord kThrows = {ThrowingThunk, nullptr, "h", nullptr, PackMethod(0, kMember_Method, 0, 0)};

// test.Failing: construction makes an instance, then raises.
class FailingClass : public ClassObject {
 public:
  explicit FailingClass(StaticTraits* traits) : ClassObject(traits) {}
  // The base call comes first, so out already holds a finished instance when the error is raised.
  // Callers are thus tested on a result they have to give up, not on an empty one.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override {
    ClassObject::Construct(out, argc, argv, hostFlag);
    GetVM()->ThrowRangeError(1112);
  }
};

// Declared ahead because the two refer to each other: kFailingClass stores this function's
// address, and the function hands kFailingClass to the traits it builds.
StaticTraits* BuildFailing(VirtualMachine* vm);
const NativeTypeRecord kFailingType = {NativeTypeRecord::kFlag_Always, "Failing", "test", &kObjectType,
                                       kNoInterfaces};
const NativeClassRecord kFailingClass = {&kFailingType, BuildFailing, 0, 0, 0, 0,
                                         nullptr,       nullptr,      nullptr, nullptr};
const NativeClassRecord* const kExtra[] = {&kFailingClass, nullptr};

// Builds both halves of the class, the static traits for the class object and the object traits
// for its instances, and then the class object itself. Returns the static traits.
StaticTraits* BuildFailing(VirtualMachine* vm) {
  Heap* heap = vm->GetHeap();
  StaticTraits* st = new (heap) StaticTraits(vm, &kFailingClass);
  ObjectTraits* it = new (heap) ObjectTraits(vm, &kFailingClass);
  // Instances add no fields of their own, so the layout starts at the rounded size of a plain
  // ScriptInstance.
  it->LayOutSlots(RoundInstanceSize(sizeof(ScriptInstance)));
  // Has to be set before the class object is made below, since that allocation asks the traits for
  // its size.
  st->SetInstanceSize(RoundInstanceSize(sizeof(FailingClass)));
  st->SetObjectTraits(it);
  // Drops the reference from creation; from here on the static traits keep the object traits
  // alive.
  it->Release();
  // Built in place in memory sized by the traits instead of by the C++ type. The pointer is not
  // kept here; the object is tied to st through its constructor.
  new (heap->Alloc(st->GetInstanceSize())) FailingClass(st);
  return st;
}

class CallsTest : public ::testing::Test {
 protected:
  CallsTest() : vm(kExtra) {}

  ClassObject* Lookup(const char* name) {
    return vm->GetClassByName(name, std::strlen(name), vm->GetDefaultDomain());
  }
  // A failed construction is recorded but does not stop the test, so callers assert on the
  // returned holder before they use it.
  GcRef<ScriptObject> MakePoint(double x, double y) {
    Value args[2];
    args[0].InitNumber(x);
    args[1].InitNumber(y);
    GcRef<ScriptObject> p;
    EXPECT_TRUE(vm->ConstructObjectByName(&p, "test.Point", 2, args));
    return p;
  }
  // Looks the public name up in the object's own traits. The index is dropped; callers want the
  // entry and check it for null.
  SlotEntry* FindSlot(ScriptObject* object, const char* name) {
    SInt32 index = -1;
    return object->GetTraits()->FindSlot(vm.Public(name), &index, object);
  }
  // The value takes its own count of the object, and a plain Value does not give it back by
  // itself, so each caller ends with Release.
  static Value ObjectValue(ScriptObject* object) {
    Value v;
    v.InitObject(object);
    return v;
  }
  // The cast is unchecked: p must hold an instance of test.Point.
  static double X(const GcRef<ScriptObject>& p) { return static_cast<TestPointObject*>(p.Get())->X(); }

  TestVm vm;
};

TEST_F(CallsTest, NativeArgumentCountsOutsideTheRangeRaise1063) {
  struct Case {
    const NativeMethodRecord* record;
    UInt32 argc;
    bool called;
  } cases[] = {{&kOneOrTwo, 0, false}, {&kOneOrTwo, 1, true}, {&kOneOrTwo, 2, true}, {&kOneOrTwo, 3, false},
               // Any count: the minimum is not tested either.
               {&kAnyCount, 0, true},  {&kAnyCount, 2, true},  {&kAnyCount, 9, true}};
  // Nine values cover the largest case. Smaller counts pass the same array and use its first argc
  // entries.
  Value args[9];
  for (Value& a : args) a.InitInt(1);
  for (const Case& c : cases) {
    Value callee;
    callee.InitThunk(c.record);
    CountedValue result;
    // The difference from this count is 1 if the thunk ran and 0 if the call was refused, whatever
    // earlier cases did.
    const UInt32 before = gSeen.Calls;
    vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, c.argc, args, false);
    EXPECT_EQ(gSeen.Calls - before, c.called ? 1u : 0u) << c.argc;
    if (c.called) {
      EXPECT_FALSE(vm->IsExceptionPending());
      EXPECT_EQ(TestVm::Text(result), "called");
    } else {
      EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ArgumentError"), 1063)) << c.argc;
      // A refused call must leave the result as it was, here still undefined.
      EXPECT_TRUE(result.IsUndefined());
      // PendingError only looks at the error; TakeError also clears it, so the next case starts
      // with nothing pending.
      vm.TakeError();
    }
  }
}

TEST_F(CallsTest, PushModeMovesTheNativeResultOntoTheOperandStack) {
  OperandStack& stack = vm->GetOperandStack();
  OperandStack::Mark mark;
  ASSERT_TRUE(stack.Enter(4, &mark));
  // Read after Enter, so it is the base of this test's own stretch of the stack. Later checks
  // compare against it.
  Value* const top = stack.GetTop();
  Value callee;
  callee.InitThunk(&kOneOrTwo);
  Value arg;
  arg.InitInt(1);
  CountedValue result;
  // The last argument asks for the result to be pushed. The native member still gets a result to
  // fill, and its content is moved to the stack afterwards.
  vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, 1, &arg, true);
  ASSERT_EQ(stack.GetTop(), top + 1);
  // Moved, not copied: the text is now on the stack and nothing is left behind in result.
  EXPECT_TRUE(result.IsUndefined());
  Value pushed;
  stack.PopMove(&pushed);
  EXPECT_EQ(TestVm::Text(pushed), "called");
  // PopMove handed the string over to this plain Value, which must release it by hand.
  pushed.Release();

  // A failed call pushes nothing; CallAndDiscardResult with its flag set
  // does not push either.
  vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, 0, nullptr, true);
  // No arguments is below the minimum of 1, so the thunk did not run. The check of the stack top
  // further down covers this call too.
  EXPECT_EQ(vm.TakeError(), 1063);
  const UInt32 before = gSeen.Calls;
  // The counter shows that the member did run, so an unchanged stack top means its result was
  // dropped and not that the call was skipped.
  vm->CallAndDiscardResult(callee, Value::GetUndefinedConst(), 1, &arg, true);
  EXPECT_EQ(gSeen.Calls, before + 1);
  EXPECT_EQ(stack.GetTop(), top);
  stack.Leave(mark);
}

TEST_F(CallsTest, ValuesThatCannotBeCalledRaise1006) {
  Value callees[6];
  callees[0].InitUndefined();
  callees[1].InitInt(3);
  // A method index together with its traits only names a method and cannot be called as it stands.
  callees[2].InitMethodInd(0, vm->GetObjectClassTraits());
  callees[3] = vm.StrValue("f");
  callees[4].InitNull();
  callees[5].InitObjectKind(ValueKind::Namespace, vm->GetPublicNamespace());
  for (Value& callee : callees) {
    CountedValue result;
    vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, 0, nullptr, false);
    EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("TypeError"), 1006)) << UInt32(callee.GetKind());
    vm.TakeError();
    // The array holds plain Values, and some of them, such as the string, own a reference that has
    // to be given back.
    callee.Release();
  }
}

TEST_F(CallsTest, ClosuresCallWithTheirOwnReceiver) {
  GcRef<ScriptObject> own = MakePoint(0, 0);
  GcRef<ScriptObject> other = MakePoint(0, 0);
  ASSERT_TRUE(own && other);
  SlotEntry* slot = FindSlot(own.Get(), "offset");
  ASSERT_NE(slot, nullptr);
  // Checked first because the meaning of the offset depends on the binding: for a method it is an
  // index into the method table, for a stored value a place in the object.
  ASSERT_EQ(slot->GetBinding(), UInt32(kBinding_Method));
  MethodTable* table = own->GetTraits()->GetMethodTable();
  CountedValue thunkClosure;
  table->GetMethodClosure(&thunkClosure, slot->GetOffset(), own.Get(), false);
  ASSERT_EQ(thunkClosure.GetKind(), ValueKind::ThunkClosure);
  Value tableClosure;
  // Built by hand from the same table index, so the method is reached by index and not through a
  // ready thunk. Both forms must treat the receiver alike.
  tableClosure.InitVTableIndClosure(slot->GetOffset(), own.Get(), false);

  Value otherValue = ObjectValue(other.Get());
  Value args[2];
  args[0].InitInt(1);
  args[1].InitInt(2);
  const Value* closures[2] = {&thunkClosure, &tableClosure};
  for (const Value* closure : closures) {
    CountedValue result;
    // The receiver passed here is the other point. The closure has to ignore it and use the one it
    // was bound to.
    vm->ExecuteValue(*closure, otherValue, &result, 2, args, false);
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  // Each of the two calls adds 1 to x of the bound point, 0 + 1 + 1 = 2, while the point passed as
  // receiver stays at 0.
  EXPECT_EQ(X(own), 2.0);
  EXPECT_EQ(X(other), 0.0);
  tableClosure.Release();
  otherValue.Release();
}

TEST_F(CallsTest, MethodSlotReadsGiveEntriesForPrimitivesAndClosuresForObjects) {
  GcRef<ScriptObject> p = MakePoint(0, 0);
  ASSERT_TRUE(p);
  Value pv = ObjectValue(p.Get());
  SlotEntry* offset = FindSlot(p.Get(), "offset");
  ASSERT_NE(offset, nullptr);

  // A native method of an object: a closure bound to it, or the entry
  // itself when read for a call.
  Value out;
  ASSERT_TRUE(vm->ReadSlot(offset, &out, pv, nullptr, false));
  EXPECT_EQ(out.GetKind(), ValueKind::ThunkClosure);
  EXPECT_EQ(out.GetReceiver(), p.Get());
  // The flag is absent because no table was given. The read through a given table below sets it.
  EXPECT_FALSE(out.GetFlags() & Value::kFlag_Parent);
  out.Release();
  // With the last argument true the entry comes back unbound, as a call supplies the receiver
  // itself and needs no closure.
  ASSERT_TRUE(vm->ReadSlot(offset, &out, pv, nullptr, true));
  EXPECT_EQ(out.GetKind(), ValueKind::Thunk);
  out.Release();

  // An ABC method: a VTableInd of the table's owner for a primitive, a
  // closure with the parent flag for an object read through a given table.
  TypeTraits* owner = p->GetTraits();
  // A table of the test's own, with the point's traits as owner, so that an entry can be added
  // without touching the table the class uses.
  MethodTable table(owner, vm->GetHeap());
  Value methodIndex;
  // An integer entry stands for an ABC method by number. The method is read but never run, so 7
  // need not belong to a real one.
  methodIndex.InitInt(7);
  const SInt32 index = table.AddEntry(methodIndex, kBinding_Method);
  ASSERT_GE(index, 0);
  SlotEntry slot{};
  slot.SetBinding(kBinding_Method);
  slot.SetOffset(UInt32(index));
  Value five;
  five.InitInt(5);
  // The primitive 5 is the receiver here. It gets no closure, just the table index with the
  // owner's traits.
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, five, &table, false));
  EXPECT_EQ(out.GetKind(), ValueKind::VTableInd);
  EXPECT_EQ(out.GetIndex(), UInt32(index));
  EXPECT_EQ(out.GetIndexTraits(), owner);
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, pv, &table, false));
  EXPECT_EQ(out.GetKind(), ValueKind::VTableIndClosure);
  EXPECT_EQ(out.GetReceiver(), p.Get());
  EXPECT_TRUE(out.GetFlags() & Value::kFlag_Parent);
  out.Release();
  pv.Release();
}

TEST_F(CallsTest, AccessorSlotsRefuseTheMissingHalf) {
  GcRef<ScriptObject> p = MakePoint(3, 4);
  ASSERT_TRUE(p);
  Value pv = ObjectValue(p.Get());
  SlotEntry* length = FindSlot(p.Get(), "length");
  ASSERT_NE(length, nullptr);
  Value out;
  ASSERT_TRUE(vm->ReadSlot(length, &out, pv, nullptr, false));
  // The point is (3, 4), so the getter yields the square root of 9 + 16, which is 5.
  EXPECT_EQ(out.GetNumber(), 5.0);
  Value one;
  one.InitInt(1);
  // length has a getter and no setter, so writing raises 1074. The reverse case below, reading a
  // setter without a getter, raises 1077.
  EXPECT_FALSE(vm->WriteSlot(length, one, pv, nullptr));
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ReferenceError"), 1074));
  vm.TakeError();

  SlotEntry setterOnly{};
  setterOnly.SetBinding(kBinding_Setter);
  out.InitUndefined();
  EXPECT_FALSE(vm->ReadSlot(&setterOnly, &out, pv, nullptr, false));
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ReferenceError"), 1077));
  vm.TakeError();

  // Accessor entries that hold nothing callable.
  MethodTable table(p->GetTraits(), vm->GetHeap());
  // The undefined entry takes the place of a getter function.
  const SInt32 pair = table.AddEntry(Value::GetUndefinedConst(), kBinding_Getter);
  ASSERT_GE(pair, 0);
  SlotEntry both{};
  // The binding claims both halves, so neither 1074 nor 1077 applies. The accesses get as far as
  // calling the undefined entry and fail with 1006, like any value that cannot be called.
  both.SetBinding(kBinding_GetterSetter);
  both.SetOffset(UInt32(pair));
  EXPECT_FALSE(vm->ReadSlot(&both, &out, pv, &table, false));
  EXPECT_EQ(vm.TakeError(), 1006);
  EXPECT_FALSE(vm->WriteSlot(&both, one, pv, &table));
  EXPECT_EQ(vm.TakeError(), 1006);
  pv.Release();
}

TEST_F(CallsTest, ReadOnlySlotsAreWritableOnlyDuringInitialisation) {
  GcRef<ScriptObject> sealed;
  ASSERT_TRUE(vm->ConstructObjectByName(&sealed, "test.Sealed", 0, nullptr));
  Value sv = ObjectValue(sealed.Get());
  SlotEntry* id = FindSlot(sealed.Get(), "id");
  ASSERT_NE(id, nullptr);
  ASSERT_TRUE(id->IsReadOnly());
  Value nine;
  nine.InitInt(9);
  EXPECT_FALSE(vm->WriteSlot(id, nine, sv, nullptr));
  EXPECT_EQ(vm.TakeError(), 1074);
  // Writes to read-only slots pass between Enter and Leave. The two must stay paired, or later
  // writes would be let through as well.
  vm->EnterPropertyInit();
  EXPECT_TRUE(vm->WriteSlot(id, nine, sv, nullptr));
  vm->LeavePropertyInit();
  Value out;
  ASSERT_TRUE(vm->ReadSlot(id, &out, sv, nullptr, false));
  EXPECT_EQ(out.GetKind(), ValueKind::Int);
  EXPECT_EQ(out.GetInt(), 9);
  sv.Release();
}

TEST_F(CallsTest, WritesCoerceToTheSlotType) {
  // Raising an error is a short way to get an object with a message slot, whose binding stores a
  // whole value and so shows the kind that coercion produced.
  vm->ThrowTypeError(1009);
  // Takes its own count before ClearException drops the pending one, which keeps the error object
  // alive for the rest of the test.
  CountedValue error(vm->GetPendingException());
  vm->ClearException();
  ScriptObject* object = GetScriptObject(error);
  ASSERT_NE(object, nullptr);
  SlotEntry* message = FindSlot(object, "message");
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(message->GetBinding(), UInt32(kBinding_Value));
  GcRef<ScriptObject> p = MakePoint(0, 0);
  ASSERT_TRUE(p);
  Value pv = ObjectValue(p.Get());

  // A copy of the entry with the same offset: its type can be changed freely while the entry in
  // the error's traits stays as it is.
  SlotEntry slot = *message;
  slot.pType = GcRef<StaticTraits>(vm->GetObjectClassTraits());
  Value out;
  // Undefined becomes null, an int a Number.
  ASSERT_TRUE(vm->WriteSlot(&slot, Value::GetUndefinedConst(), error, nullptr));
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, error, nullptr, false));
  EXPECT_TRUE(out.IsNull());
  Value five;
  five.InitInt(5);
  ASSERT_TRUE(vm->WriteSlot(&slot, five, error, nullptr));
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, error, nullptr, false));
  EXPECT_EQ(out.GetKind(), ValueKind::Number);
  EXPECT_EQ(out.GetNumber(), 5.0);

  // A class type takes its instances only.
  slot.pType = GcRef<StaticTraits>(p->GetTraits()->GetClassObject()->GetStaticTraits());
  Value yes;
  yes.InitBool(true);
  // A Boolean cannot become a Point, so the write fails with 1034 and nothing is converted.
  EXPECT_FALSE(vm->WriteSlot(&slot, yes, error, nullptr));
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("TypeError"), 1034));
  vm.TakeError();
  ASSERT_TRUE(vm->WriteSlot(&slot, pv, error, nullptr));
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, error, nullptr, false));
  EXPECT_EQ(out.GetObject(), p.Get());
  out.Release();

  // A script slot whose type is unknown.
  slot.pType = GcRef<StaticTraits>();
  // Clears one bit and leaves the rest of the descriptor, such as binding and offset. With no type
  // to coerce to, the write is refused with 1014.
  slot.Descriptor &= ~UInt32(SlotEntry::kUnmanaged);
  EXPECT_FALSE(vm->WriteSlot(&slot, five, error, nullptr));
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("VerifyError"), 1014));
  vm.TakeError();
  pv.Release();
}

// Every storage binding written and read back through the eight bytes of
// a Point's x field.
TEST_F(CallsTest, StorageBindingsReadBackWhatWasWritten) {
  GcRef<ScriptObject> p = MakePoint(0, 0);
  GcRef<ScriptObject> other = MakePoint(0, 0);
  ASSERT_TRUE(p && other);
  Value pv = ObjectValue(p.Get());
  SlotEntry* x = FindSlot(p.Get(), "x");
  ASSERT_NE(x, nullptr);
  ClassObject* pointClass = p->GetTraits()->GetClassObject();
  Value classValue;
  classValue.InitClass(pointClass);
  Value otherValue = ObjectValue(other.Get());
  Value text = vm.StrValue("abc");
  Value yes, minus3, big, half;
  yes.InitBool(true);
  minus3.InitInt(-3);
  // Larger than the signed maximum of 2147483647, so reading the bits back as an Int would give
  // -294967296 and fail the comparison.
  big.InitUInt(4000000000u);
  half.InitNumber(2.5);

  // The copy keeps x's offset, so each case writes to the same place in the point. Only the
  // binding, and with it the way the bytes are read, changes.
  SlotEntry slot = *x;
  // Object as the type lets every value in the table pass coercion.
  slot.pType = GcRef<StaticTraits>(vm->GetObjectClassTraits());
  struct Case {
    UInt32 binding;
    const Value* written;
    ValueKind kind;
  } cases[] = {{kBinding_TaggedObject, &classValue, ValueKind::Class},
               {kBinding_TaggedObject, &otherValue, ValueKind::Object},
               {kBinding_Object, &otherValue, ValueKind::Object},
               {kBinding_Object, &classValue, ValueKind::Class},
               {kBinding_String, &text, ValueKind::String},
               {kBinding_Boolean, &yes, ValueKind::Boolean},
               {kBinding_Int, &minus3, ValueKind::Int},
               {kBinding_UInt, &big, ValueKind::UInt},
               {kBinding_Number, &half, ValueKind::Number}};
  for (const Case& c : cases) {
    slot.SetBinding(c.binding);
    // Zero means that no count is checked. Strings are left out since GetObject does not apply to
    // them, and a live object has a count of at least 1.
    const UInt32 counted = c.written->HoldsReference() && c.kind != ValueKind::String
                               ? c.written->GetObject()->GetRefCount()
                               : 0;
    ASSERT_TRUE(vm->WriteSlot(&slot, *c.written, pv, nullptr)) << c.binding;
    // Checked before the value is read back, because out then holds a further count.
    if (counted) {
      EXPECT_EQ(c.written->GetObject()->GetRefCount(), counted + 1) << c.binding;
    }
    Value out;
    ASSERT_TRUE(vm->ReadSlot(&slot, &out, pv, nullptr, false)) << c.binding;
    EXPECT_EQ(out.GetKind(), c.kind) << c.binding;
    EXPECT_TRUE(Value::StrictEquals(out, *c.written)) << c.binding;
    // Has to come before the slot is cleared and the count compared again; otherwise the count
    // held by out would spoil the second check.
    out.Release();
    // Clearing a reference slot gives its count back and reads as null.
    if (c.binding == kBinding_TaggedObject || c.binding == kBinding_Object || c.binding == kBinding_String) {
      // Also needed for the cases that follow: the next binding shares these bytes and must not
      // find a pointer left by this one.
      ASSERT_TRUE(vm->WriteSlot(&slot, Value::GetUndefinedConst(), pv, nullptr));
      if (counted) {
        EXPECT_EQ(c.written->GetObject()->GetRefCount(), counted) << c.binding;
      }
      ASSERT_TRUE(vm->ReadSlot(&slot, &out, pv, nullptr, false));
      EXPECT_TRUE(out.IsNull()) << c.binding;
    }
  }

  // Native text is read-only and read as an interned String.
  static const char kNative[] = "native text";
  const char* textPointer = kNative;
  // Writes the bare pointer into the field, since WriteSlot refuses this binding. Only the address
  // is copied, so the text has to outlive the read, which the static array does.
  std::memcpy(p->GetSlotAddress(x->GetOffset()), &textPointer, sizeof textPointer);
  slot.SetBinding(kBinding_NativeText);
  Value out;
  ASSERT_TRUE(vm->ReadSlot(&slot, &out, pv, nullptr, false));
  EXPECT_EQ(TestVm::Text(out), "native text");
  out.Release();
  EXPECT_FALSE(vm->WriteSlot(&slot, text, pv, nullptr));
  EXPECT_EQ(vm.TakeError(), 1074);
  // Turns the field back into a plain number, as the pointer's bytes are still stored there.
  static_cast<TestPointObject*>(p.Get())->X() = 0;

  // A method slot cannot be assigned.
  slot.SetBinding(kBinding_Method);
  EXPECT_FALSE(vm->WriteSlot(&slot, text, pv, nullptr));
  EXPECT_EQ(vm.TakeError(), 1037);
  // Same slot, but the receiver is the number 2.5 and not an object, which changes the error from
  // 1037 to 1056.
  EXPECT_FALSE(vm->WriteSlot(&slot, text, half, nullptr));
  EXPECT_EQ(vm.TakeError(), 1056);
  text.Release();
  otherValue.Release();
  classValue.Release();
  pv.Release();
}

TEST_F(CallsTest, ConstructionForNativeCode) {
  // By name: an unknown class fails quietly; a made object answers true
  // even when no frames are left to run.
  CountedValue out;
  EXPECT_FALSE(vm->ConstructByClassName("test.Nowhere", vm->GetDefaultDomain(), &out, 0, nullptr, true));
  EXPECT_FALSE(vm->IsExceptionPending());
  const UInt32 frames = vm->GetFrameCount();
  EXPECT_TRUE(vm->ConstructByClassName("test.Point", vm->GetDefaultDomain(), &out, 0, nullptr, false));
  // Construction of a native class must return with the frame count it started with.
  EXPECT_EQ(vm->GetFrameCount(), frames);
  EXPECT_EQ(out.GetKind(), ValueKind::Object);
  // Unlike the holder forms below, this call leaves the error pending, so the test can take 1112
  // from it.
  EXPECT_FALSE(vm->ConstructByClassName("test.Failing", vm->GetDefaultDomain(), &out, 0, nullptr, true));
  EXPECT_EQ(vm.TakeError(), 1112);

  // Into a holder: failures leave a null holder and nothing pending.
  GcRef<ScriptObject> holder = MakePoint(1, 1);
  ASSERT_TRUE(holder);
  EXPECT_FALSE(vm->ConstructObjectByName(&holder, "test.Failing", 0, nullptr));
  EXPECT_FALSE(holder);
  EXPECT_FALSE(vm->IsExceptionPending());
  // Fills the holder again, so the failing ConstructInstance below also has an object to clear.
  ASSERT_TRUE(vm->ConstructInstance(&holder, Lookup("test.Point"), 0, nullptr));
  EXPECT_TRUE(holder);
  EXPECT_FALSE(vm->ConstructInstance(&holder, Lookup("test.Failing"), 0, nullptr));
  EXPECT_FALSE(holder);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_FALSE(vm->ConstructObjectByName(&holder, "test.Nowhere", 0, nullptr));
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(CallsTest, PropertyReferencesReadByTheirTarget) {
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  Value ov = ObjectValue(object);
  // ov now holds the count that keeps the object alive. The raw pointer stays usable until ov is
  // released at the end.
  object->Release();
  Value seven;
  seven.InitInt(7);
  ASSERT_TRUE(object->AddDynamicPropertyByString(vm.Str("a"), seven, 0));
  const Multiname a = vm.Public("a");

  Value out;
  PropertyRef scope;
  scope.SetScopePrototype(ov);
  // Without the name nothing is read, never a slot at address 0.
  EXPECT_FALSE(scope.GetValue(vm.Get(), &out, false));
  EXPECT_TRUE(out.IsUndefined());
  EXPECT_FALSE(vm->IsExceptionPending());
  // The same reference succeeds once the name is passed with the read; the reference itself
  // carries just the object to search.
  ASSERT_TRUE(scope.GetValue(vm.Get(), &out, false, &a));
  EXPECT_EQ(out.GetInt(), 7);

  Value cell;
  cell.InitNumber(1.5);
  PropertyRef dynamic;
  // Refers to the cell by address, so cell must live as long as the reference is read.
  dynamic.SetDynamicCell(&cell, ov);
  ASSERT_TRUE(dynamic.GetValue(vm.Get(), &out, false));
  EXPECT_EQ(out.GetNumber(), 1.5);

  PropertyRef target;
  // This reference stands for the object itself, so the read yields the object and not one of its
  // properties.
  target.SetObject(object, ov);
  ASSERT_TRUE(target.GetValue(vm.Get(), &out, false));
  EXPECT_EQ(out.GetKind(), ValueKind::Object);
  EXPECT_EQ(out.GetObject(), object);
  out.Release();

  PropertyRef missing;
  missing.SetDynamicNotFound(ov);
  // Not finding the property is a plain false with no error raised.
  EXPECT_FALSE(missing.GetValue(vm.Get(), &out, false));
  EXPECT_FALSE(vm->IsExceptionPending());
  ov.Release();
}

TEST_F(CallsTest, DefaultCoercionByValueKind) {
  GcRef<ScriptObject> p = MakePoint(0, 0);
  ASSERT_TRUE(p);
  ScriptObject* plain = vm->MakeObject();
  ASSERT_NE(plain, nullptr);
  StaticTraits* object = vm->GetObjectClassTraits();
  StaticTraits* point = p->GetTraits()->GetClassObject()->GetStaticTraits();
  StaticTraits* number = vm->GetCoreClassTraits(kCore_Number);
  StaticTraits* function = vm->GetCoreClassTraits(kCore_Function);
  Value pv = ObjectValue(p.Get());
  Value plainValue = ObjectValue(plain);
  plain->Release();
  Value text = vm.StrValue("s");
  Value i, u, b, thunk;
  i.InitInt(-2);
  u.InitUInt(3);
  b.InitBool(true);
  thunk.InitThunk(&kThrows);

  struct Case {
    StaticTraits* type;
    const Value* v;
    bool ok;
    // The kind out has afterwards. It is Undefined where the coercion fails, and Object for null,
    // which is why undefined coerced to a class type is listed as Object.
    ValueKind kind;
  } cases[] = {{object, &Value::GetUndefinedConst(), true, ValueKind::Object},
               {point, &Value::GetUndefinedConst(), true, ValueKind::Object},
               {object, &i, true, ValueKind::Number},
               {number, &u, true, ValueKind::Number},
               {point, &i, false, ValueKind::Undefined},
               {object, &b, true, ValueKind::Boolean},
               {number, &b, false, ValueKind::Undefined},
               {object, &text, true, ValueKind::String},
               {point, &text, false, ValueKind::Undefined},
               {function, &thunk, true, ValueKind::Thunk},
               {point, &thunk, false, ValueKind::Undefined},
               {point, &pv, true, ValueKind::Object},
               {object, &pv, true, ValueKind::Object},
               {point, &plainValue, false, ValueKind::Undefined},
               {point, &Value::GetNullConst(), true, ValueKind::Object}};
  for (const Case& c : cases) {
    // A fresh value for each case, so that Undefined after a failure cannot be confused with
    // something an earlier case left.
    CountedValue out;
    EXPECT_EQ(c.type->CoerceDefault(*c.v, &out), c.ok) << UInt32(c.v->GetKind());
    EXPECT_EQ(out.GetKind(), c.kind) << UInt32(c.v->GetKind());
  }
  CountedValue out;
  ASSERT_TRUE(object->CoerceDefault(i, &out));
  EXPECT_EQ(out.GetNumber(), -2.0);
  ASSERT_TRUE(object->CoerceDefault(Value::GetUndefinedConst(), &out));
  EXPECT_TRUE(out.IsNull());
  text.Release();
  plainValue.Release();
  pv.Release();
}

TEST_F(CallsTest, ConversionsThroughTheVm) {
  Value v;
  v.InitInt(42);
  EXPECT_EQ(TestVm::Text(vm->ValueToString(v)), "42");
  ASSERT_TRUE(vm->ToPrimitiveInPlace(&v));
  EXPECT_EQ(v.GetKind(), ValueKind::Int);

  // An object converts through its toString; one whose conversion throws
  // is left as it was.
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  Value ov = ObjectValue(object);
  object->Release();
  Value method;
  method.InitThunk(&kOneOrTwo);
  // Makes the conversion call back into a native member, whose argument check then decides whether
  // it succeeds.
  ASSERT_TRUE(object->AddDynamicPropertyByString(vm.Str("toString"), method, 0));
  // kOneOrTwo wants an argument: the conversion raises.
  Value copy;
  copy.CopyConstruct(ov);
  EXPECT_FALSE(vm->ToPrimitiveInPlace(&copy));
  EXPECT_EQ(copy.GetObject(), object);
  EXPECT_EQ(vm.TakeError(), 1063);
  // This form has no flag to report failure: it returns an empty string and leaves the error
  // pending.
  EXPECT_EQ(TestVm::Text(vm->ValueToString(ov)), "");
  EXPECT_EQ(vm.TakeError(), 1063);
  method.InitThunk(&kAnyCount);
  // The cell is the property's storage, so assigning to it replaces toString without adding a
  // second property.
  Value* cell = object->FindDynamicValue(vm.Str("toString"));
  ASSERT_NE(cell, nullptr);
  cell->Assign(method);
  // The failed try left the object in copy, so the same value can be converted again. kAnyCount
  // accepts the empty argument list and returns a string.
  ASSERT_TRUE(vm->ToPrimitiveInPlace(&copy));
  EXPECT_EQ(TestVm::Text(copy), "called");
  copy.Release();
  ov.Release();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel

namespace Ambrel {
namespace AS3 {
namespace {

// A native member that calls itself through the VM until it fails.
UInt32 gDeepest = 0;
// Each level calls its own record again with no arguments. When the VM refuses one more level,
// that call returns with the error pending and the levels above return in turn.
void RecurseThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                  Value*) {
  // Recorded before calling on, so the deepest level that ran leaves its depth here.
  if (vm->GetNativeDepth() > gDeepest) gDeepest = vm->GetNativeDepth();
  Value self;
  self.InitThunk(record);
  vm->ExecuteValue(self, *thisValue, result, 0, nullptr, false);
}
const NativeMethodRecord kRecurse = {RecurseThunk, nullptr, "recurse", nullptr,
                                     PackMethod(0, kMember_Method, 0, 0)};

TEST(NativeDepthTest, NativeRecursionEndsWithError1023) {
  TestVm vm;
  // Cleared so that a repeated run in the same process measures its own depth.
  gDeepest = 0;
  Value callee;
  callee.InitThunk(&kRecurse);
  Value result;
  result.InitUndefined();
  vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, 0, nullptr, false);
  EXPECT_EQ(gDeepest, VirtualMachine::kMaxNativeDepth);
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("Error"), 1023));
  // Every level that was entered must also be left on the error path, or later native calls would
  // have less depth to use.
  EXPECT_EQ(vm->GetNativeDepth(), 0u);
  vm->ClearException();
  result.Release();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
