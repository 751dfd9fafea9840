// The core classes over the real library: the VM's construction and
// teardown, the core traits, the coercions, calling a class as its
// construction, and the static constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

Arg Undef() { return {Arg::Undefined}; }
Arg Null() { return {Arg::Null}; }
// A plain object, or for an expected result: an object of that class.
Arg O(const char* className = "Object") { return {Arg::Obj, 0, className}; }
// An object whose valueOf and toString throw.
Arg T() { return {Arg::Throwing}; }

// Each test gets a VM of its own, so classes built, properties written or exceptions left by one
// test cannot reach another.
class CoreClassesTest : public ::testing::Test {
 protected:
  CountedValue Make(const Arg& a) { return vm.Make(a); }

  // The value matches the description: same kind and value, or an object
  // of the class.
  static ::testing::AssertionResult Matches(const Value& v, const Arg& expected) {
    if (expected.K == Arg::Obj) {
      // Yields null when the value holds no object, which includes a null value of kind Object, so
      // a null cannot pass for an instance.
      ScriptObject* object = GetScriptObject(v);
      if (!object) return ::testing::AssertionFailure() << "no object, kind " << UInt32(v.GetKind());
      if (LibraryVm::Text(object->GetClassName()) != expected.Text)
        return ::testing::AssertionFailure() << "class " << LibraryVm::Text(object->GetClassName());
      return ::testing::AssertionSuccess();
    }
    // Indexed by the description's kind, so the order must follow the Arg enumeration. Null shares
    // the kind Object and is told apart by IsNull in the switch; an expected object has already
    // returned above.
    static const ValueKind kKinds[] = {ValueKind::Undefined, ValueKind::Undefined, ValueKind::Object,
                                       ValueKind::Boolean,   ValueKind::Int,       ValueKind::UInt,
                                       ValueKind::Number,    ValueKind::String};
    if (v.GetKind() != kKinds[expected.K])
      return ::testing::AssertionFailure() << "kind " << UInt32(v.GetKind()) << " for " << UInt32(expected.K);
    switch (expected.K) {
      case Arg::Null:
        if (!v.IsNull()) return ::testing::AssertionFailure() << "not null";
        break;
      case Arg::Bool:
        if (v.GetBool() != (expected.N != 0)) return ::testing::AssertionFailure() << "bool " << v.GetBool();
        break;
      case Arg::Int:
        // A description keeps its number as a double, which holds each 32-bit integer exactly, so
        // casting back loses nothing, even for 4294967295 or -2147483648.
        if (v.GetInt() != SInt32(expected.N)) return ::testing::AssertionFailure() << "int " << v.GetInt();
        break;
      case Arg::UInt:
        if (v.GetUInt() != UInt32(expected.N)) return ::testing::AssertionFailure() << "uint " << v.GetUInt();
        break;
      case Arg::Number:
        // NaN is unequal to itself, so two NaNs are matched by isnan. The comparison does not tell
        // 0 from -0, nor one NaN bit pattern from another.
        if (!(v.GetNumber() == expected.N || (std::isnan(v.GetNumber()) && std::isnan(expected.N))))
          return ::testing::AssertionFailure() << "number " << v.GetNumber();
        break;
      case Arg::Str:
        if (LibraryVm::Text(v) != expected.Text) return ::testing::AssertionFailure() << "text " << LibraryVm::Text(v);
        break;
      // An undefined value has nothing to compare beyond its kind.
      default:
        break;
    }
    return ::testing::AssertionSuccess();
  }

  // The pending exception is the one the throwing object raised; cleared.
  bool TakeThrown() {
    if (!vm->IsExceptionPending()) return false;
    const bool same = LibraryVm::Text(vm->GetPendingException()) == LibraryVm::kThrownText;
    // Cleared even when the text differs, so one failed case in a loop does not leave its
    // exception pending for the next.
    vm->ClearException();
    return same;
  }

  CountedValue ClassValue(CoreClass c) { return vm.ClassValue(c); }

  LibraryTestVm vm;
};

TEST_F(CoreClassesTest, VmConstructsOverTheLibrary) {
  EXPECT_TRUE(vm->IsInitialised());
  EXPECT_FALSE(vm->IsExceptionPending());
  // Building the library must not log anything, so a message during start-up fails here even if
  // construction goes on.
  EXPECT_TRUE(vm.Log.Lines.empty());
  ASSERT_NE(vm->GetGlobalObject(), nullptr);
  EXPECT_EQ(GetScriptObject(vm->GetGlobalValue()), vm->GetGlobalObject());
}

// One row of the table below. When CheckFlags is false, as for Function, the Flags value is not
// compared at all.
struct CoreCase {
  const char* QualifiedName;
  SInt32 TypeCode;
  bool CheckFlags;
  UInt32 Flags;  // of the instance traits, under kFlagMask
};

// The flags under test. Other bits in the traits are masked off before the comparison, so they may
// change without failing this test.
constexpr UInt32 kFlagMask = TypeTraits::kFlag_OwnPropertyAccess | TypeTraits::kFlag_Dynamic |
                             TypeTraits::kFlag_Interface | TypeTraits::kFlag_Final;
constexpr UInt32 kDyn = TypeTraits::kFlag_Dynamic;
constexpr UInt32 kFin = TypeTraits::kFlag_Final;
constexpr UInt32 kSeq = TypeTraits::kFlag_OwnPropertyAccess;

TEST_F(CoreClassesTest, CoreTraitsComeInTheVmOrderWithCodesAndFlags) {
  // Row c describes CoreClass(c), so a class added to or moved within that enumeration needs its
  // row at the same index.
  const CoreCase cases[kCoreClassCount] = {
      {"Class", kTypeCode_None, true, kDyn},
      {"Object", kTypeCode_None, true, kDyn},
      {"Namespace", kTypeCode_Namespace, true, kFin},
      {"Function", kTypeCode_Function, false, 0},
      {"Boolean", kTypeCode_Boolean, true, kFin},
      {"Number", kTypeCode_Number, true, kFin},
      {"int", kTypeCode_Int, true, kFin},
      {"uint", kTypeCode_UInt, true, kFin},
      {"String", kTypeCode_String, true, kFin},
      {"Array", kTypeCode_Array, true, kDyn | kSeq},
      {"QName", kTypeCode_QName, true, kFin},
      {"Catch", kTypeCode_Catch, true, kFin},
      {"__AS3__.vec::Vector", kTypeCode_Vector, true, kDyn | kFin | kSeq},
      {"__AS3__.vec::Vector$int", kTypeCode_Vector, true, kDyn | kFin | kSeq},
      {"__AS3__.vec::Vector$uint", kTypeCode_Vector, true, kDyn | kFin | kSeq},
      {"__AS3__.vec::Vector$double", kTypeCode_Vector, true, kDyn | kFin | kSeq},
      {"__AS3__.vec::Vector$String", kTypeCode_Vector, true, kDyn | kFin | kSeq},
      {"flash.system::ApplicationDomain", kTypeCode_None, true, kFin},
      {"flash.system::Domain", kTypeCode_None, true, kFin},
  };
  ClassObject* classClass = vm->GetCoreClass(kCore_Class);
  ASSERT_NE(classClass, nullptr);
  for (UInt32 c = 0; c < kCoreClassCount; ++c) {
    const CoreCase& expected = cases[c];
    SCOPED_TRACE(expected.QualifiedName);
    StaticTraits* cls = vm->GetCoreClassTraits(CoreClass(c));
    ASSERT_NE(cls, nullptr);
    // Each class has two sets of traits: the class side, for the class object and its static
    // members, and the instance side, for the objects it makes. Both carry the same type code.
    InstanceTraits* inst = cls->GetInstanceTraits();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(LibraryVm::Text(inst->GetQualifiedName(false)), expected.QualifiedName);
    EXPECT_EQ(inst->GetTypeCode(), expected.TypeCode);
    EXPECT_EQ(cls->GetTypeCode(), expected.TypeCode);
    EXPECT_TRUE(cls->IsClassSide());
    EXPECT_FALSE(inst->IsClassSide());
    if (expected.CheckFlags) {
      EXPECT_EQ(inst->GetFlags() & kFlagMask, expected.Flags);
    }
    // Registered under its name, and an instance of Class.
    ClassObject* object = vm->GetCoreClass(CoreClass(c));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetStaticTraits(), cls);
    // The class-side traits name Class as their class, which is what makes a class object an
    // instance of Class. For Class itself this closes the circle.
    EXPECT_EQ(cls->GetClassObject(), classClass);
    // The flag selects the other spelling of the name, the one vm.Class looks up, as in
    // flash.utils.ByteArray, instead of the double colon used in the table.
    std::string dotted = LibraryVm::Text(inst->GetQualifiedName(true));
    EXPECT_EQ(vm.Class(dotted.c_str()), object);
  }
}

TEST_F(CoreClassesTest, ParentsFollowTheRecords) {
  StaticTraits* object = vm->GetObjectClassTraits();
  // Object becomes the parent of Class once the core classes exist.
  EXPECT_EQ(vm->GetClassTraits()->GetParent(), object);
  // Object is the root on both sides, so a walk up either chain of parents ends here.
  EXPECT_EQ(object->GetParent(), nullptr);
  EXPECT_EQ(object->GetInstanceTraits()->GetParent(), nullptr);
  for (CoreClass c : {kCore_Boolean, kCore_Number, kCore_Int, kCore_UInt, kCore_String, kCore_Array, kCore_Catch,
                      kCore_VectorInt, kCore_ApplicationDomain}) {
    SCOPED_TRACE(UInt32(c));
    // The two sides have parallel chains: class traits descend from Object's class traits, and
    // instance traits from Object's instance traits. The first chain is how static members of
    // Object reach the other classes.
    EXPECT_EQ(vm->GetCoreClassTraits(c)->GetParent(), object);
    EXPECT_EQ(vm->GetCoreInstanceTraits(c)->GetParent(), object->GetInstanceTraits());
  }
}

TEST_F(CoreClassesTest, StandardClassMembersReachEveryCoreClassOnce) {
  for (UInt32 c = 0; c < kCoreClassCount; ++c) {
    ClassObject* object = vm->GetCoreClass(CoreClass(c));
    ASSERT_NE(object, nullptr);
    const std::string name = LibraryVm::Text(object->GetStaticTraits()->GetName());
    SCOPED_TRACE(name);
    CountedValue cls;
    cls.AssignClass(object);
    CountedValue prototype;
    EXPECT_TRUE(vm->GetPropertyOfValue(cls, vm.Public("prototype"), &prototype));
    // The script-visible property must give the very object the native side uses, not an equal
    // one.
    EXPECT_EQ(GetScriptObject(prototype), object->GetPrototype());
    CountedValue length;
    EXPECT_TRUE(vm->GetPropertyOfValue(cls, vm.Public("length"), &length));
    EXPECT_TRUE(length.IsKind(ValueKind::Int) && length.GetInt() == 1);
    CountedValue text;
    EXPECT_TRUE(vm.CallMethod(cls, "toString", &text));
    // The text uses the name without its package, so Vector$int reads "[class Vector$int]".
    EXPECT_EQ(LibraryVm::Text(text), "[class " + name + "]");
  }
  // The six live in Object's class traits alone; the others inherit them.
  EXPECT_EQ(vm->GetObjectClassTraits()->GetSlots().GetOwnCount(), 6u);
  EXPECT_EQ(vm->GetClassTraits()->GetSlots().GetOwnCount(), 0u);
  // These five are Number's constants NaN, the two infinities, MIN_VALUE and MAX_VALUE. With the
  // six inherited from Object the total is 11, and a member added a second time would raise it.
  EXPECT_EQ(vm->GetCoreClassTraits(kCore_Number)->GetSlots().GetOwnCount(), 5u);
  EXPECT_EQ(vm->GetCoreClassTraits(kCore_Number)->GetSlots().GetCount(), 11u);
}

TEST_F(CoreClassesTest, GlobalTraitsAreGlobalWithObjectsClass) {
  TypeTraits* global = vm->GetGlobalTraits();
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(global->IsGlobal());
  EXPECT_TRUE(global->IsDynamic());
  EXPECT_EQ(global->GetParent(), nullptr);
  EXPECT_EQ(LibraryVm::Text(global->GetName()), "global");
  // An instance must have room for the whole native object, since script slots come on top of it.
  EXPECT_GE(global->GetInstanceSize(), sizeof(GlobalObject));
  // The global traits have no parent, yet they still name Object as their class, so the two links
  // must not be taken for one another.
  EXPECT_EQ(global->GetClassObject(), vm->GetCoreClass(kCore_Object));
}

TEST_F(CoreClassesTest, PlainInstancesComeFromTheirTraits) {
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(LibraryVm::Text(object->GetClassName()), "Object");
  EXPECT_GE(vm->GetCoreInstanceTraits(kCore_Object)->GetInstanceSize(), sizeof(ScriptInstance));
  // MakeObject and MakeArray hand the caller a count, which the test has to give back. The
  // prototype read further down is borrowed from its class and is not released.
  object->Release();
  ScriptObject* array = vm->MakeArray();
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->IsOfTypeCode(kTypeCode_Array));
  array->Release();
  // The Array prototype is itself an Array.
  ScriptObject* prototype = vm->GetArrayClass()->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  EXPECT_TRUE(prototype->IsOfTypeCode(kTypeCode_Array));
}

// A minimal interface: it has no base type and, through the record below, no methods or other
// members.
const NativeTypeRecord kTestInterfaceType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Interface,
                                             "ITest", "test", nullptr, kNoInterfaces};
const NativeClassRecord kTestInterfaceRecord = {&kTestInterfaceType, nullptr, 0, 0, 0, 0,
                                                nullptr, nullptr, nullptr, nullptr};
// Naming Array's type record as the base is what lets the build find the parent whose code and
// flags are inherited.
const NativeTypeRecord kTestArrayType = {NativeTypeRecord::kFlag_Always, "TestArray", "test", &kArrayType,
                                         kNoInterfaces};
const NativeClassRecord kTestArrayRecord = {&kTestArrayType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

TEST_F(CoreClassesTest, StandardBuildJoinsTraitsAndKeepsInheritedCodes) {
  // The two template arguments choose the traits types for the class side and the instance side.
  // The build joins them, which the checks on GetInstanceTraits and GetClassObject confirm.
  StaticTraits* iface = BuildClass<StaticTraits, InterfaceObjectTraits>(vm.Get(), &kTestInterfaceRecord, 0);
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->IsInterface());
  EXPECT_TRUE(iface->GetInstanceTraits()->IsInterface());
  EXPECT_NE(iface->GetInstanceTraits()->GetClassObject(), nullptr);
  // BuildClass returns its traits with a count for the caller, so the test releases them.
  iface->Release();
  // Without a code of its own a subclass of Array keeps Array's code and
  // its own-property-access flag.
  StaticTraits* sub = BuildClass<StaticTraits, PlainObjectTraits>(vm.Get(), &kTestArrayRecord, kTypeCode_None);
  ASSERT_NE(sub, nullptr);
  InstanceTraits* inst = sub->GetInstanceTraits();
  EXPECT_EQ(inst->GetTypeCode(), kTypeCode_Array);
  EXPECT_TRUE(inst->HandlesPropertyAccess());
  CountedValue made;
  // The instance is made through the traits alone, without running a constructor call from script,
  // and must point back to the subclass's traits rather than to Array's.
  inst->MakeInstance(&made);
  ASSERT_NE(GetScriptObject(made), nullptr);
  EXPECT_EQ(GetScriptObject(made)->GetTraits(), inst);
  sub->Release();
}

// This test owns its VM instead of using the fixture because it destroys the VM itself while
// script objects are still alive.
TEST(CoreClassesTeardown, ReleasesEveryClassWithItsPrototypeAndCycles) {
  LibraryTestVm vm;
  for (UInt32 c = 0; c < kCoreClassCount; ++c) {
    ClassObject* cls = vm->GetCoreClass(CoreClass(c));
    ASSERT_NE(cls, nullptr);
    EXPECT_NE(cls->GetPrototype(), nullptr) << c;
  }
  // An object that holds itself, left alive for the VM's teardown.
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  CountedValue self;
  self.AssignObject(object);
  // The property gives the object a count on itself, so reference counting alone can no longer
  // bring it to zero.
  EXPECT_TRUE(object->AddDynamicPropertyByString(vm.Str("self"), self, 0));
  // The local value and the creation count are both dropped before DestroyVm. What remains is the
  // cycle's own count, and no local outlives the VM while still holding one of its objects.
  self.SetUndefined();
  object->Release();
  vm.DestroyVm();
}

TEST_F(CoreClassesTest, ClassCoercesAnyValueToItself) {
  StaticTraits* cls = vm->GetClassTraits();
  const Arg cases[] = {Undef(), Null(), B(true), I(-3), U(7), N(2.5), S("text"), O()};
  for (const Arg& a : cases) {
    SCOPED_TRACE(UInt32(a.K));
    CountedValue v = Make(a);
    CountedValue out;
    // A marker value, so that a Coerce that reports success without writing its result is noticed.
    out.SetInt(99);
    EXPECT_TRUE(cls->Coerce(v, &out));
    EXPECT_EQ(out.GetKind(), v.GetKind());
    // For undefined the kind comparison above is already enough, so the strict comparison is not
    // required to hold.
    EXPECT_TRUE(Value::StrictEquals(out, v) || v.IsUndefined());
  }
  CountedValue number = ClassValue(kCore_Number);
  CountedValue out;
  EXPECT_TRUE(cls->Coerce(number, &out));
  EXPECT_EQ(GetScriptObject(out), vm->GetNumberClass());
}

struct CoerceCase {
  CoreClass Which;
  Arg In;
  Arg Out;
};

TEST_F(CoreClassesTest, PrimitiveCoercionsConvert) {
  // Some rows worth tracing: "false" is a non-empty string and so true; 4294967295 wraps modulo
  // 2^32 to the int -1; -1.5 is first cut to -1 and then wraps to the uint 4294967295. Coercing
  // undefined to String gives null, not the text "undefined".
  const CoerceCase cases[] = {
      {kCore_Boolean, S(""), B(false)},
      {kCore_Boolean, S("false"), B(true)},
      {kCore_Boolean, N(NAN), B(false)},
      {kCore_Boolean, Null(), B(false)},
      {kCore_Boolean, Undef(), B(false)},
      {kCore_Boolean, O(), B(true)},
      {kCore_Number, S(" 12 "), N(12)},
      {kCore_Number, Undef(), N(NAN)},
      {kCore_Number, Null(), N(0)},
      {kCore_Number, B(true), N(1)},
      {kCore_Int, N(3.9), I(3)},
      {kCore_Int, N(4294967295.0), I(-1)},
      {kCore_Int, N(NAN), I(0)},
      {kCore_Int, S("-7"), I(-7)},
      {kCore_UInt, I(-1), U(4294967295.0)},
      {kCore_UInt, N(-1.5), U(4294967295.0)},
      {kCore_String, Null(), Null()},
      {kCore_String, Undef(), Null()},
      {kCore_String, I(5), S("5")},
      {kCore_String, B(false), S("false")},
      {kCore_String, O(), S("[object Object]")},
  };
  for (const CoerceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Which) + " from kind " + std::to_string(c.In.K));
    CountedValue in = Make(c.In);
    CountedValue out;
    EXPECT_TRUE(vm->GetCoreClassTraits(c.Which)->Coerce(in, &out));
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_TRUE(Matches(out, c.Out));
  }
}

TEST_F(CoreClassesTest, CoercionThroughAThrowingConversionFailsWithThatException) {
  CountedValue throwing = Make(T());
  for (CoreClass c : {kCore_Number, kCore_Int, kCore_UInt, kCore_String}) {
    SCOPED_TRACE(UInt32(c));
    CountedValue out;
    // Coerce reports the failure by returning false and leaves the script's own exception pending,
    // not a TypeError of the library's.
    EXPECT_FALSE(vm->GetCoreClassTraits(c)->Coerce(throwing, &out));
    EXPECT_TRUE(TakeThrown());
  }
  // Boolean never converts through script code.
  CountedValue out;
  // An object is true without a call to valueOf or toString, so the methods that throw are not
  // reached.
  EXPECT_TRUE(vm->GetCoreClassTraits(kCore_Boolean)->Coerce(throwing, &out));
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(Matches(out, B(true)));
}

// Argc tells how many entries of Args are passed; the rest of the array is not read.
struct CallCase {
  CoreClass Which;
  UInt32 Argc;
  Arg Args[2];
  Arg Result;
};

TEST_F(CoreClassesTest, CallingAClassGivesWhatConstructingGives) {
  // Boolean and int use the first argument and ignore the second: int("7", "9") is 7. String(null)
  // gives the text "null", where the coercion above keeps null. Object makes a new object for null
  // or undefined but hands a primitive such as 5 back unchanged.
  const CallCase cases[] = {
      {kCore_Boolean, 0, {}, B(false)},
      {kCore_Boolean, 1, {S("x")}, B(true)},
      {kCore_Boolean, 2, {I(0), I(1)}, B(false)},
      {kCore_Number, 0, {}, N(0)},
      {kCore_Number, 1, {S("0x10")}, N(16)},
      {kCore_Int, 0, {}, I(0)},
      {kCore_Int, 1, {N(3.9)}, I(3)},
      {kCore_Int, 2, {S("7"), S("9")}, I(7)},
      {kCore_UInt, 0, {}, U(0)},
      {kCore_UInt, 1, {I(-1)}, U(4294967295.0)},
      {kCore_String, 0, {}, S("")},
      {kCore_String, 1, {Null()}, S("null")},
      {kCore_String, 1, {Undef()}, S("undefined")},
      {kCore_String, 1, {N(1.5)}, S("1.5")},
      {kCore_Object, 0, {}, O()},
      {kCore_Object, 1, {Null()}, O()},
      {kCore_Object, 1, {Undef()}, O()},
      {kCore_Object, 1, {I(5)}, I(5)},
      {kCore_Object, 1, {S("s")}, S("s")},
      {kCore_Array, 0, {}, O("Array")},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Which) + " with " + std::to_string(c.Argc));
    CountedValue args[2];
    for (UInt32 i = 0; i < c.Argc; ++i) args[i] = Make(c.Args[i]);
    CountedValue callee = ClassValue(c.Which);
    CountedValue called;
    // The plain call passes undefined as the receiver, and Construct below gets the same
    // arguments, so both results can be held against one expected value.
    vm->ExecuteValue(callee, Value::GetUndefinedConst(), &called, c.Argc, args, false);
    EXPECT_FALSE(vm->IsExceptionPending());
    CountedValue made;
    vm->GetCoreClass(c.Which)->Construct(&made, c.Argc, args, false);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_TRUE(Matches(called, c.Result));
    EXPECT_TRUE(Matches(made, c.Result));
    // In the rows that expect an object, none is passed in, so the call and the construction must
    // each make a new one.
    if (c.Result.K == Arg::Obj) {
      EXPECT_NE(GetScriptObject(called), GetScriptObject(made));
    }
  }
}

// This case is kept out of the table above, which demands two different objects, whereas here
// identity with the argument is the point.
TEST_F(CoreClassesTest, ObjectOfAnObjectIsThatObject) {
  CountedValue object = Make(O());
  CountedValue callee = ClassValue(kCore_Object);
  CountedValue called;
  vm->ExecuteValue(callee, Value::GetUndefinedConst(), &called, 1, &object, false);
  EXPECT_EQ(GetScriptObject(called), GetScriptObject(object));
}

// Number accepts at most one argument, unlike Boolean and int, which ignore a second one.
TEST_F(CoreClassesTest, NumberWithTwoArgumentsRaisesArgumentError) {
  CountedValue args[2];
  args[0].SetInt(1);
  args[1].SetInt(2);
  CountedValue callee = ClassValue(kCore_Number);
  CountedValue called;
  vm->ExecuteValue(callee, Value::GetUndefinedConst(), &called, 2, args, false);
  // Taking the error also clears it, so the one read after Construct must have been raised by
  // Construct itself.
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("ArgumentError"), SInt32(1063)));
  CountedValue made;
  vm->GetNumberClass()->Construct(&made, 2, args, false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("ArgumentError"), SInt32(1063)));
  EXPECT_TRUE(made.IsUndefined());
}

TEST_F(CoreClassesTest, ConstructionThroughAThrowingConversionLeavesThatException) {
  CountedValue throwing = Make(T());
  for (CoreClass c : {kCore_Number, kCore_Int, kCore_UInt, kCore_String}) {
    SCOPED_TRACE(UInt32(c));
    CountedValue made;
    vm->GetCoreClass(c)->Construct(&made, 1, &throwing, false);
    EXPECT_TRUE(TakeThrown());
    // The result is not written on failure. A caller therefore has to look at the pending
    // exception and cannot count on a default such as 0 or an empty string.
    EXPECT_TRUE(made.IsUndefined());
  }
}

struct ConstantCase {
  CoreClass Which;
  const char* Name;
  Arg Expected;
};

TEST_F(CoreClassesTest, StaticConstantsReadTheirValues) {
  // Number's MIN_VALUE here is the smallest normal double, not the smallest denormal one. Array's
  // sort options are separate bits, so they can be combined: 2 | 16 = 18 asks for a descending
  // numeric sort.
  const ConstantCase cases[] = {
      {kCore_Number, "NaN", N(NAN)},
      {kCore_Number, "NEGATIVE_INFINITY", N(-INFINITY)},
      {kCore_Number, "POSITIVE_INFINITY", N(INFINITY)},
      {kCore_Number, "MIN_VALUE", N(2.2250738585072014e-308)},
      {kCore_Number, "MAX_VALUE", N(1.7976931348623157e308)},
      {kCore_Int, "MIN_VALUE", I(-2147483648.0)},
      {kCore_Int, "MAX_VALUE", I(2147483647)},
      {kCore_UInt, "MIN_VALUE", U(0)},
      {kCore_UInt, "MAX_VALUE", U(4294967295.0)},
      {kCore_Array, "CASEINSENSITIVE", U(1)},
      {kCore_Array, "DESCENDING", U(2)},
      {kCore_Array, "UNIQUESORT", U(4)},
      {kCore_Array, "RETURNINDEXEDARRAY", U(8)},
      {kCore_Array, "NUMERIC", U(16)},
  };
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue cls = ClassValue(c.Which);
    CountedValue v;
    EXPECT_TRUE(vm->GetPropertyOfValue(cls, vm.Public(c.Name), &v));
    EXPECT_TRUE(Matches(v, c.Expected));
    // Read-only: a write fails and leaves the value.
    CountedValue other;
    // None of the constants is the int 3, so a write that went through would show in the second
    // read.
    other.SetInt(3);
    EXPECT_FALSE(vm->SetPropertyOfValue(cls, vm.Public(c.Name), other));
    // Taking the error leaves nothing pending, so the second read is judged on its own.
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("ReferenceError"), SInt32(1074)));
    CountedValue again;
    EXPECT_TRUE(vm->GetPropertyOfValue(cls, vm.Public(c.Name), &again));
    EXPECT_TRUE(Matches(again, c.Expected));
  }
}

// The table above accepts any NaN, so the exact bit pattern needs a test of its own.
TEST_F(CoreClassesTest, NumberNaNHasTheClassBits) {
  CountedValue cls = ClassValue(kCore_Number);
  CountedValue v;
  ASSERT_TRUE(vm->GetPropertyOfValue(cls, vm.Public("NaN"), &v));
  ASSERT_TRUE(v.IsKind(ValueKind::Number));
  const double d = v.GetNumber();
  UInt64 bits;
  // Copying the bytes is the well-defined way to see a double's representation; comparing the
  // numbers would fail, since NaN equals nothing.
  std::memcpy(&bits, &d, sizeof bits);
  // A quiet NaN with the sign bit set: sign 1, the eleven exponent bits all 1, and the top
  // fraction bit 1. The same NaN without the sign would read 0x7FF8000000000000.
  EXPECT_EQ(bits, 0xFFF8000000000000ull);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
