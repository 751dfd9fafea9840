// The master class table: one record per built-in class, by package, and
// the classes it names but the library does not make yet.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/toplevel/PlannedClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

std::string Text(const char* text) { return text ? text : ""; }
std::string QualifiedName(const NativeTypeRecord* type) {
  const std::string package = Text(type->Package);
  return package.empty() ? Text(type->ClassName) : package + "." + Text(type->ClassName);
}

std::vector<const NativeClassRecord*> TableRecords() {
  std::vector<const NativeClassRecord*> records;
  for (const NativeClassRecord* const* r = GetMasterClassTable(); *r; ++r) records.push_back(*r);
  return records;
}

TEST(MasterTableTest, HoldsOneRecordPerClassInEveryPackage) {
  const std::vector<const NativeClassRecord*> records = TableRecords();
  EXPECT_EQ(records.size(), 213u);
  std::set<std::string> names;
  std::map<std::string, UInt32> perPackage;
  for (const NativeClassRecord* record : records) {
    ASSERT_NE(record->pType, nullptr);
    const std::string name = Text(record->pType->ClassName);
    ASSERT_FALSE(name.empty());
    // The global object enters records by class name alone.
    EXPECT_TRUE(names.insert(name).second) << QualifiedName(record->pType) << " twice";
    EXPECT_NE(record->pType->Flags & NativeTypeRecord::kFlag_Always, 0u) << name;
    ++perPackage[Text(record->pType->Package)];
  }
  const std::map<std::string, UInt32> expected = {
      {"", 18},           {"flash.accessibility", 5}, {"flash.display", 35}, {"flash.errors", 7},
      {"flash.events", 31}, {"flash.external", 1},    {"flash.filters", 14}, {"flash.geom", 8},
      {"flash.media", 8}, {"flash.net", 20},          {"flash.security", 1}, {"flash.system", 10},
      {"flash.text", 18}, {"flash.ui", 10},           {"flash.utils", 8},    {"flash.xml", 3},
      {"ambrel.vyx", 16},
  };
  EXPECT_EQ(perPackage, expected);
}

TEST(MasterTableTest, EveryPlannedRecordIsListedAndNoneShadowsAnImplementedClass) {
  std::set<const NativeClassRecord*> listed;
  UInt32 withoutFactory = 0;
  for (const NativeClassRecord* record : TableRecords()) {
    listed.insert(record);
    if (!record->Factory) ++withoutFactory;
  }
  // A planned entry left behind by an implemented class would be dropped.
  for (UInt32 i = 0; i < kPlannedClassCount; ++i)
    EXPECT_EQ(listed.count(&kPlannedClassRecords[i]), 1u) << QualifiedName(kPlannedClassRecords[i].pType);
  EXPECT_EQ(withoutFactory, kPlannedClassCount);
}

TEST(MasterTableTest, BasesAndInterfacesAreClassesOfTheLibrary) {
  std::set<std::string> known = {"Object"};
  for (const NativeClassRecord* record : TableRecords()) known.insert(QualifiedName(record->pType));
  for (const NativeClassRecord* record : TableRecords()) {
    const NativeTypeRecord* type = record->pType;
    const std::string name = QualifiedName(type);
    const bool isInterface = (type->Flags & NativeTypeRecord::kFlag_Interface) != 0;
    if (type->pParent) {
      EXPECT_EQ(known.count(QualifiedName(type->pParent)), 1u) << name << " extends " << QualifiedName(type->pParent);
      EXPECT_EQ(type->pParent->Flags & NativeTypeRecord::kFlag_Interface, 0u) << name;
      EXPECT_EQ(type->pParent->Flags & NativeTypeRecord::kFlag_Final, 0u) << name << " extends a final class";
    } else {
      EXPECT_TRUE(isInterface) << name << " has no base";
    }
    ASSERT_NE(type->pInterfaces, nullptr) << name;
    for (const NativeTypeRecord* const* i = type->pInterfaces; *i; ++i) {
      EXPECT_EQ(known.count(QualifiedName(*i)), 1u) << name << " implements " << QualifiedName(*i);
      EXPECT_NE((*i)->Flags & NativeTypeRecord::kFlag_Interface, 0u) << name << " implements " << QualifiedName(*i);
    }
  }
}

class MasterTableVmTest : public ::testing::Test {
 protected:
  ClassObject* Lookup(const char* name) {
    ClassObject* found = vm.Class(name);
    EXPECT_FALSE(vm->IsExceptionPending()) << name;
    return found;
  }

  LibraryVm vm;
};

TEST_F(MasterTableVmTest, PlannedClassIsReportedOnceAndNotMade) {
  const UPInt made = vm->GetGlobalObject()->GetCreatedClassCount();
  EXPECT_EQ(Lookup("flash.display.Sprite"), nullptr);
  EXPECT_EQ(Lookup("flash.display.Sprite"), nullptr);
  // The multiname path of scripts meets the same record.
  GcRef<NamespaceObject> display =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.display"));
  EXPECT_EQ(vm->FindClassTraits(Multiname(display.Get(), vm.Str("Sprite")), vm->GetDefaultDomain()), nullptr);
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_Notice));
  EXPECT_EQ(vm.Log.Lines[0].second, "The class flash.display.Sprite is not available\n");
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made);
}

TEST_F(MasterTableVmTest, DateIsMadeOnceOnItsFirstLookup) {
  const UPInt made = vm->GetGlobalObject()->GetCreatedClassCount();
  ClassObject* date = Lookup("Date");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(Lookup("Date"), date);
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made + 1);
  EXPECT_EQ(date->GetStaticTraits()->GetTypeCode(), kTypeCode_Date);
  EXPECT_EQ(date->GetInstanceTraits()->GetTypeCode(), kTypeCode_Date);
  EXPECT_TRUE(date->GetInstanceTraits()->IsDynamic());
  EXPECT_TRUE(vm.Log.Lines.empty());
}

TEST_F(MasterTableVmTest, QuietLookupsLeaveTheReportForLater) {
  vm->GetGlobalObject()->SetQuiet(true);
  EXPECT_EQ(Lookup("flash.geom.Point"), nullptr);
  vm->GetGlobalObject()->SetQuiet(false);
  EXPECT_TRUE(vm.Log.Lines.empty());
  EXPECT_EQ(Lookup("flash.geom.Point"), nullptr);
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].second, "The class flash.geom.Point is not available\n");
}

TEST_F(MasterTableVmTest, EachPlannedClassHasItsOwnLine) {
  struct Case {
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"flash.events.Event", "The class flash.events.Event is not available\n"},
      {"ambrel.vyx.GamePad", "The class ambrel.vyx.GamePad is not available\n"},
      {"flash.system.Capabilities", "The class flash.system.Capabilities is not available\n"},
  };
  for (const Case& c : cases) {
    const UPInt before = vm.Log.Lines.size();
    EXPECT_EQ(Lookup(c.name), nullptr) << c.name;
    ASSERT_EQ(vm.Log.Lines.size(), before + 1) << c.name;
    EXPECT_EQ(vm.Log.Lines.back().second, c.line);
  }
}

TEST_F(MasterTableVmTest, EveryVmReportsForItself) {
  EXPECT_EQ(Lookup("flash.utils.Timer"), nullptr);
  LibraryVm other;
  EXPECT_EQ(other.Class("flash.utils.Timer"), nullptr);
  EXPECT_EQ(vm.Log.Lines.size(), 1u);
  ASSERT_EQ(other.Log.Lines.size(), 1u);
  EXPECT_EQ(other.Log.Lines[0].second, "The class flash.utils.Timer is not available\n");
}

TEST_F(MasterTableVmTest, NameOutsideThePlannedPackageIsSilent) {
  const char* const names[] = {"Sprite", "flash.events.Sprite", "flash.display.sprite", "flash.display.Sprite2"};
  for (const char* name : names) EXPECT_EQ(Lookup(name), nullptr) << name;
  EXPECT_TRUE(vm.Log.Lines.empty());
}

TEST_F(MasterTableVmTest, ImplementedClassesStillResolve) {
  const char* const names[] = {
      "QName", "Error", "RangeError", "VerifyError", "flash.errors.EOFError", "flash.errors.MemoryError",
      "flash.system.ApplicationDomain", "flash.system.Domain",
  };
  for (const char* name : names) {
    ClassObject* found = Lookup(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(Lookup(name), found) << name;
  }
  EXPECT_TRUE(vm.Log.Lines.empty());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
