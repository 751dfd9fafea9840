// The master class table as a VM over the top-level library alone sees
// it: one record per built-in class, by package, and the classes it names
// but the library does not make.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

// Checks the built-in class table in two ways. The first tests walk the null-terminated record
// list with no VM and compare flags, factories, bases and interfaces. The others look names up in
// a LibraryVm and judge each lookup by the class pointer, the log lines and, in two tests, the
// count of created classes. A record with a Factory must give a class object, one without must
// give null and one notice per VM. The first lookup of a name does that work, so each test starts
// from a new VM.
std::string Text(const char* text) { return text ? text : ""; }
// A null or empty package gives the bare class name, as in "Date"; otherwise the parts join with a
// point, so "flash.geom" and "Point" give "flash.geom.Point". Lookups take this form and the
// notices print it.
std::string QualifiedName(const NativeTypeRecord* type) {
  const std::string package = Text(type->Package);
  return package.empty() ? Text(type->ClassName) : package + "." + Text(type->ClassName);
}

std::vector<const NativeClassRecord*> TableRecords() {
  std::vector<const NativeClassRecord*> records;
  // The table has no count; a null pointer ends it and is not copied to the result.
  for (const NativeClassRecord* const* r = kTopLevelClassTable; *r; ++r) records.push_back(*r);
  return records;
}

TEST(MasterTableTest, NamesEveryClassOnceAndMarksTheOnesNotMade) {
  std::set<std::string> names;
  for (const NativeClassRecord* record : TableRecords()) {
    ASSERT_NE(record->pType, nullptr);
    const std::string name = Text(record->pType->ClassName);
    ASSERT_FALSE(name.empty());
    // The global object enters records by class name alone.
    EXPECT_TRUE(names.insert(name).second) << QualifiedName(record->pType) << " twice";
    EXPECT_NE(record->pType->Flags & NativeTypeRecord::kFlag_Always, 0u) << name;
    // The flag is the one mark of a class that no library makes.
    const bool notMade = (record->pType->Flags & NativeTypeRecord::kFlag_NotImplemented) != 0;
    // The comparison works both ways: a missing factory without the flag fails, and so does a
    // flagged record that still has a factory.
    EXPECT_EQ(record->Factory == nullptr, notMade) << name;
  }
  // The VM builds these itself; the table lists the classes made on
  // first lookup.
  for (const char* core : {"Object", "Class", "Array", "String", "Vector", "Function"})
    EXPECT_EQ(names.count(core), 0u) << core;
}

TEST(MasterTableTest, BasesAndInterfacesAreClassesOfTheLibrary) {
  // "Object" is seeded by hand because the table must not list it, yet classes extend it. The
  // names are collected in a full pass first, so a base may stand after its derived class in the
  // table.
  std::set<std::string> known = {"Object"};
  for (const NativeClassRecord* record : TableRecords()) known.insert(QualifiedName(record->pType));
  for (const NativeClassRecord* record : TableRecords()) {
    // A class that is not made has no class to build a base for.
    if (!record->Factory) continue;
    const NativeTypeRecord* type = record->pType;
    const std::string name = QualifiedName(type);
    const bool isInterface = (type->Flags & NativeTypeRecord::kFlag_Interface) != 0;
    if (type->pParent) {
      EXPECT_EQ(known.count(QualifiedName(type->pParent)), 1u) << name << " extends " << QualifiedName(type->pParent);
      EXPECT_EQ(type->pParent->Flags & NativeTypeRecord::kFlag_Interface, 0u) << name;
      EXPECT_EQ(type->pParent->Flags & NativeTypeRecord::kFlag_Final, 0u) << name << " extends a final class";
    } else {
      // An interface may go without a parent, but any other made class needs one.
      EXPECT_TRUE(isInterface) << name << " has no base";
    }
    // A class without interfaces still needs a list, one that holds just the null terminator,
    // because the loop below dereferences the pointer at once.
    ASSERT_NE(type->pInterfaces, nullptr) << name;
    for (const NativeTypeRecord* const* i = type->pInterfaces; *i; ++i) {
      EXPECT_EQ(known.count(QualifiedName(*i)), 1u) << name << " implements " << QualifiedName(*i);
      EXPECT_NE((*i)->Flags & NativeTypeRecord::kFlag_Interface, 0u) << name << " implements " << QualifiedName(*i);
    }
  }
}

// Every record answers its name: a made class gives its class object
// without a log line, one not made gives null and its notice.
TEST(MasterTableTest, EveryRecordResolvesInAVmOverTheLibrary) {
  LibraryVm vm;
  UPInt made = 0;
  for (const NativeClassRecord* record : TableRecords()) {
    const std::string name = QualifiedName(record->pType);
    SCOPED_TRACE(name);
    // One VM serves the whole loop and its log keeps growing, so each record is judged by the
    // lines added since this count.
    const UPInt lines = vm.Log.Lines.size();
    ClassObject* found = vm.Class(name.c_str());
    EXPECT_FALSE(vm->IsExceptionPending());
    if (record->Factory) {
      ++made;
      ASSERT_NE(found, nullptr);
      // The traits' name is compared with the class name alone, without the package that the
      // lookup used.
      EXPECT_EQ(LibraryVm::Text(found->GetInstanceTraits()->GetName()), Text(record->pType->ClassName));
      EXPECT_EQ(vm.Log.Lines.size(), lines);
    } else {
      EXPECT_EQ(found, nullptr);
      // This must hold before back() is read: with no new line, back() would give an earlier
      // record's notice or read an empty list.
      ASSERT_EQ(vm.Log.Lines.size(), lines + 1);
      EXPECT_EQ(vm.Log.Lines.back().second, "The class " + name + " is not available\n");
    }
  }
  // Without this check, a table in which no record had a factory would pass without testing a
  // single class object.
  EXPECT_GT(made, 0u);
}

class MasterTableVmTest : public ::testing::Test {
 protected:
  // Null is a valid answer here and is left to the caller to judge. What fails in the helper is an
  // exception left pending, since a missing class must not raise one.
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
  // This is the third request for the same class, after two by text, and the log must still hold a
  // single line.
  EXPECT_EQ(vm->FindClassTraits(Multiname(display.Get(), vm.Str("Sprite")), vm->GetDefaultDomain()), nullptr);
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_Notice));
  EXPECT_EQ(vm.Log.Lines[0].second, "The class flash.display.Sprite is not available\n");
  // The count is compared with the one taken at the start, so classes the VM made earlier do not
  // matter; a class that is not made must not raise it.
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made);
}

TEST_F(MasterTableVmTest, DateIsMadeOnceOnItsFirstLookup) {
  const UPInt made = vm->GetGlobalObject()->GetCreatedClassCount();
  ClassObject* date = Lookup("Date");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(Lookup("Date"), date);
  // Two lookups have run by now, yet the count rises by one: the second returned the object that
  // the first one made.
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made + 1);
  EXPECT_EQ(date->GetStaticTraits()->GetTypeCode(), kTypeCode_Date);
  EXPECT_EQ(date->GetInstanceTraits()->GetTypeCode(), kTypeCode_Date);
  EXPECT_TRUE(date->GetInstanceTraits()->IsDynamic());
  EXPECT_TRUE(vm.Log.Lines.empty());
}

TEST_F(MasterTableVmTest, QuietLookupsLeaveTheReportForLater) {
  // A quiet lookup must neither log nor use up the single notice of its class. The same name is
  // asked for again after the switch is off, and that lookup has to write the line.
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
    // The three cases share a VM, so the log goes from 0 to 1, 2 and 3 lines; a notice held back
    // because another class had been reported would show here.
    const UPInt before = vm.Log.Lines.size();
    EXPECT_EQ(Lookup(c.name), nullptr) << c.name;
    ASSERT_EQ(vm.Log.Lines.size(), before + 1) << c.name;
    EXPECT_EQ(vm.Log.Lines.back().second, c.line);
  }
}

TEST_F(MasterTableVmTest, EveryVmReportsForItself) {
  EXPECT_EQ(Lookup("flash.utils.Timer"), nullptr);
  // The second VM starts after the first has reported the class and still writes its own notice,
  // so the mark for a reported class cannot sit in the table that both share.
  LibraryVm other;
  EXPECT_EQ(other.Class("flash.utils.Timer"), nullptr);
  EXPECT_EQ(vm.Log.Lines.size(), 1u);
  ASSERT_EQ(other.Log.Lines.size(), 1u);
  EXPECT_EQ(other.Log.Lines[0].second, "The class flash.utils.Timer is not available\n");
}

TEST_F(MasterTableVmTest, NameOutsideThePlannedPackageIsSilent) {
  // Each name misses a planned class by one thing: no package, the wrong package, a small first
  // letter, an extra character. A name that matches no record gives null without a notice.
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
