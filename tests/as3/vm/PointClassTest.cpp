// A built-in class declared by records, end to end: made once on first
// lookup and cached, its prototype, construction by name, native calls
// with their argument check, and the report of an uncaught error.
#include <gtest/gtest.h>

#include <cstring>

#include "as3/vm/GlobalObject.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Takes the class test.Point from lookup by name through construction, property access and calls
// to the report of an uncaught error. Every test has its own TestVm and so starts before the class
// has been made, but the call counter TestVm::Counts is static, so it is compared with an earlier
// reading rather than with zero. Plain Values that hold an object, class or string are released by
// hand.
ClassObject* Lookup(TestVm& vm, const char* name) {
  return vm->GetClassByName(name, std::strlen(name), vm->GetDefaultDomain());
}

TEST(PointClassTest, MadeOnceOnFirstLookupAndCachedInTheSystemDomain) {
  TestVm vm;
  NamespaceObject* testNs = vm->GetNamespaceFromText(NamespaceKind::Public, "test");
  ASSERT_NE(testNs, nullptr);
  EXPECT_EQ(vm->GetSystemDomain()->FindOwnEntry(vm.Str("Point"), testNs), nullptr);
  // Read before the first lookup, as the VM may already have made other classes; only the
  // difference of one matters.
  const UPInt made = vm->GetGlobalObject()->GetCreatedClassCount();

  ClassObject* point = Lookup(vm, "test.Point");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made + 1);
  const ClassDomain::Entry* entry = vm->GetSystemDomain()->FindOwnEntry(vm.Str("Point"), testNs);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->pTraits, point->GetStaticTraits());
  // The same class by both spellings, and nothing made again.
  EXPECT_EQ(Lookup(vm, "test.Point"), point);
  EXPECT_EQ(Lookup(vm, "test::Point"), point);
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made + 1);
  // The package is part of the name, so the bare class name misses, and a miss raises no error.
  EXPECT_EQ(Lookup(vm, "Point"), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  testNs->Release();
}

TEST(PointClassTest, PrototypeHoldsHiddenMethodsAndConstructor) {
  TestVm vm;
  ClassObject* point = Lookup(vm, "test.Point");
  ASSERT_NE(point, nullptr);
  ScriptObject* prototype = point->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  Value* ctor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(ctor, nullptr);
  EXPECT_EQ(ctor->GetKind(), ValueKind::Class);
  EXPECT_EQ(ctor->GetObject(), point);
  EXPECT_NE(prototype->FindDynamicValue(vm.Str("offset")), nullptr);
  // A getter is no method of the prototype.
  EXPECT_EQ(prototype->FindDynamicValue(vm.Str("length")), nullptr);
  // Nothing there is enumerable.
  EXPECT_EQ(prototype->NextDynamicIndex(0), 0u);
  // The static constant.
  Multiname dims = vm.Public("DIMENSIONS");
  Value classValue;
  classValue.InitClass(point);
  Value out;
  out.InitUndefined();
  ASSERT_TRUE(vm->GetPropertyOfValue(classValue, dims, &out));
  EXPECT_EQ(out.GetKind(), ValueKind::Int);
  EXPECT_EQ(out.GetInt(), 2);
  // A constant refuses the write with error 1074, even for the value it already has.
  EXPECT_FALSE(vm->SetPropertyOfValue(classValue, dims, out));
  EXPECT_EQ(vm.TakeError(), 1074);
  classValue.Release();
}

TEST(PointClassTest, ConstructedByNameWithFieldsGetterAndMethod) {
  TestVm vm;
  Value args[2];
  // One Number and one Int: both must reach the Number fields. With 3 and 4 the length is the
  // square root of 9 + 16, which is 5.
  args[0].InitNumber(3);
  args[1].InitInt(4);
  GcRef<ScriptObject> p;
  ASSERT_TRUE(vm->ConstructObjectByName(&p, "test.Point", 2, args));
  ASSERT_TRUE(p);
  Value pv;
  pv.InitObject(p.Get());

  Value out;
  out.InitUndefined();
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("length"), &out));
  EXPECT_EQ(out.GetNumber(), 5.0);

  Value dx[2];
  dx[0].InitInt(1);
  // Moves the point from (3, 4) by (1, -4) to (4, 0), the two values read back below.
  dx[1].InitInt(-4);
  Value result;
  result.InitUndefined();
  ASSERT_TRUE(vm->CallPropertyOfValue(vm.Public("offset"), pv, &result, 2, dx));
  out.SetUndefined();
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("x"), &out));
  EXPECT_EQ(out.GetNumber(), 4.0);
  out.SetUndefined();
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("y"), &out));
  EXPECT_EQ(out.GetNumber(), 0.0);

  // A field takes a coerced value; the sealed class takes no new names.
  Value text = vm.StrValue("2.5");
  EXPECT_TRUE(vm->SetPropertyOfValue(pv, vm.Public("x"), text));
  out.SetUndefined();
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("x"), &out));
  EXPECT_EQ(out.GetNumber(), 2.5);
  EXPECT_FALSE(vm->SetPropertyOfValue(pv, vm.Public("z"), text));
  EXPECT_EQ(vm.TakeError(), 1056);
  text.Release();
  pv.Release();
}

TEST(PointClassTest, OffsetWithOneArgumentLeavesArgumentError1063) {
  TestVm vm;
  GcRef<ScriptObject> p;
  ASSERT_TRUE(vm->ConstructObjectByName(&p, "test.Point", 0, nullptr));
  Value pv;
  pv.InitObject(p.Get());
  // Read beforehand to show that the argument check refuses the call before the native method
  // runs.
  const UInt32 calls = TestVm::Counts.Offset;
  Value one;
  one.InitInt(1);
  Value result;
  result.InitUndefined();
  EXPECT_FALSE(vm->CallPropertyOfValue(vm.Public("offset"), pv, &result, 1, &one));
  EXPECT_EQ(TestVm::Counts.Offset, calls);
  ASSERT_TRUE(vm->IsExceptionPending());
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ArgumentError"), 1063));
  ScriptObject* error = GetScriptObject(vm->GetPendingException());
  ASSERT_NE(error, nullptr);
  Value message;
  message.InitUndefined();
  Value errorValue;
  // Takes a count of its own, so the error object survives clearing the exception and can be made
  // pending again below.
  errorValue.InitObject(error);
  // The flag has to be down before message is read, so that the property access does not run with
  // an exception pending.
  vm->ClearExceptionFlag();
  ASSERT_TRUE(vm->GetPropertyOfValue(errorValue, vm.Public("message"), &message));
  EXPECT_EQ(TestVm::Text(message), "Error #1063");
  message.Release();

  // The uncaught report: one line of type 1, the flag cleared.
  vm->SetPendingException(errorValue);
  // The VM now holds the error, so the local count can go before the report is written.
  errorValue.Release();
  vm.Log.Lines.clear();
  vm->OutputAndClearException();
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(vm->GetPendingException().IsUndefined());
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, 1u);
  EXPECT_EQ(vm.Log.Lines[0].second, "ArgumentError: Error #1063");
  pv.Release();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
