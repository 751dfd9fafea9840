// flash.system in a VM of the player library that plays no movie:
// System.gc leaves one full-collection request for the script root,
// Domain.load has no folder to open a file from, the view's size reads 0
// and the IME setters change nothing.
#include <gtest/gtest.h>

#include "as3/lib/PlayerLibrary.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::LibraryVm;

// Each test builds its own LibraryVm over the player library and reaches flash.system the way a
// script would, by method calls and property access. ClassValue wraps a class object as a value so
// that static members can be used with the class as receiver. A name that finds no class leaves
// the value undefined, which the gc and IME tests rule out before they go on.
CountedValue ClassValue(const LibraryVm& vm, const char* name) {
  CountedValue v;
  if (ClassObject* found = vm.Class(name)) v.AssignClass(found);
  return v;
}

TEST(SystemClassesTest, GcCallsLeaveOneFullCollectionRequest) {
  LibraryVm vm(GetPlayerLibrary());
  const CountedValue system = ClassValue(vm, "flash.system.System");
  ASSERT_FALSE(system.IsUndefined());
  CycleCollector* collector = vm->GetCollector();
  // Cleared first, so the flags read below can only come from the gc calls.
  collector->SetRequestedFlags(0);
  for (int call = 0; call < 2; ++call) {
    CountedValue result;
    ASSERT_TRUE(vm.CallMethod(system, "gc", &result));
    EXPECT_TRUE(result.IsUndefined());
    // Checked after each call: the second gc must leave the same two bits as the first.
    EXPECT_EQ(collector->GetRequestedFlags(), CycleCollector::kCollectGen2 | CycleCollector::kCollectGen0);
  }
}

TEST(SystemClassesTest, WithoutAMovieDomainLoadThrows1500AndTheViewIsEmpty) {
  LibraryVm vm(GetPlayerLibrary());
  GcRef<ScriptObject> domain;
  ASSERT_TRUE(vm->ConstructInstance(&domain, vm.Class("flash.system.Domain"), 0, nullptr));
  CountedValue receiver;
  receiver.AssignObject(domain.Get());
  for (const char* name : {"x.abc", ""}) {
    CountedValue arg = vm.StringValue(name);
    CountedValue result;
    // The empty name has to fail in the same way as a plausible one.
    EXPECT_FALSE(vm.CallMethod(receiver, "load", &result, 1, &arg)) << name;
    EXPECT_EQ(vm.TakeError(), Error("Error", 1500)) << name;
  }
  const CountedValue capabilities = ClassValue(vm, "flash.system.Capabilities");
  for (const char* member : {"screenResolutionX", "screenResolutionY"}) {
    CountedValue size;
    ASSERT_TRUE(vm->GetPropertyOfValue(capabilities, vm.Public(member), &size)) << member;
    EXPECT_EQ(vm.ToText(size), "0") << member;
  }
  // exit has no movie to tell.
  CountedValue code, result;
  code.SetInt(3);
  EXPECT_TRUE(vm.CallMethod(ClassValue(vm, "flash.system.System"), "exit", &result, 1, &code));
}

TEST(SystemClassesTest, IMESettersChangeNothingWithoutAManager) {
  LibraryVm vm(GetPlayerLibrary());
  const CountedValue ime = ClassValue(vm, "flash.system.IME");
  ASSERT_FALSE(ime.IsUndefined());
  CountedValue on;
  on.SetBool(true);
  ASSERT_TRUE(vm->SetPropertyOfValue(ime, vm.Public("enabled"), on));
  // Both writes succeed as property accesses, yet the reads below give false and UNKNOWN instead
  // of true and KOREAN.
  ASSERT_TRUE(vm->SetPropertyOfValue(ime, vm.Public("conversionMode"), vm.StringValue("KOREAN")));
  CountedValue enabled, mode;
  ASSERT_TRUE(vm->GetPropertyOfValue(ime, vm.Public("enabled"), &enabled));
  ASSERT_TRUE(vm->GetPropertyOfValue(ime, vm.Public("conversionMode"), &mode));
  EXPECT_EQ(vm.ToText(enabled), "false");
  EXPECT_EQ(vm.ToText(mode), "UNKNOWN");
  // The ignored writes are silent too: no line reaches the log.
  EXPECT_TRUE(vm.Log.Lines.empty());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
