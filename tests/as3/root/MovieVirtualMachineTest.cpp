// The movie's VM: its player classes are looked up once at construction,
// missing ones stay null, and all are released with the VM.
#include "as3/root/MovieVirtualMachine.h"

#include <gtest/gtest.h>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Declared ahead because the two refer to each other: the class record holds the builder's
// address, and the builder passes the record on.
StaticTraits* BuildGeomPoint(VirtualMachine* vm);
const NativeTypeRecord kGeomPointType = {NativeTypeRecord::kFlag_Always, "Point", "flash.geom", &kObjectType,
                                         kNoInterfaces};
const NativeClassRecord kGeomPointClass = {&kGeomPointType, BuildGeomPoint, 0, 0, 0, 0,
                                           nullptr,         nullptr,        nullptr, nullptr};
StaticTraits* BuildGeomPoint(VirtualMachine* vm) { return Test::BuildPlainClass(vm, &kGeomPointClass); }
// Point is the only player class given to the VM, so the other lookups find nothing.
const NativeClassRecord* const kExtra[] = {&kGeomPointClass, nullptr};

// An address with no object behind it. The test compares the pointer the VM hands back and never
// reads through it.
ScriptRoot* const kRoot = reinterpret_cast<ScriptRoot*>(UPInt(0x1000));

// The factory TestVm is given, so the VM under test is a MovieVirtualMachine and the cast in the
// test holds.
VirtualMachine* MakeMovieVm(Heap* heap, HostLog* log, const BuiltinNames* names, CycleCollector* collector,
                            const CoreLibrary* library) {
  return new (heap) MovieVirtualMachine(kRoot, log, nullptr, names, collector, library);
}

TEST(MovieVirtualMachineTest, LooksUpThePlayerClassesOnce) {
  TestVm vm(MakeMovieVm, kExtra);
  MovieVirtualMachine* movieVm = static_cast<MovieVirtualMachine*>(vm.Get());
  ASSERT_TRUE(movieVm->IsInitialised());
  EXPECT_EQ(movieVm->GetScriptRoot(), kRoot);
  EXPECT_FALSE(movieVm->AreExtensionsEnabled());
  EXPECT_FALSE(movieVm->IsExceptionPending());
  // Goes through every slot by number. A class that is not found must leave null in its own slot
  // and not stop the VM from initialising, which was asserted above.
  for (UInt32 c = 0; c < MovieVirtualMachine::kLibraryClassCount; ++c) {
    ClassObject* cls = movieVm->GetLibraryClass(MovieVirtualMachine::LibraryClass(c));
    if (c == MovieVirtualMachine::kLib_Point) {
      ASSERT_NE(cls, nullptr);
      EXPECT_EQ(std::string(cls->GetStaticTraits()->GetQualifiedName(true).ToCStr()), "flash.geom.Point");
    } else {
      EXPECT_EQ(cls, nullptr) << MovieVirtualMachine::kLibraryClassNames[c];
    }
  }
  // Extensions were off after construction, so this shows the switch taking effect.
  movieVm->SetExtensionsEnabled(true);
  EXPECT_TRUE(movieVm->AreExtensionsEnabled());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
