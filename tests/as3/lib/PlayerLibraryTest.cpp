// The table of built-in classes over every library, as the player links
// them: each line's record in each library's view, the planned records
// they share, and a movie's VM in which every record resolves and no
// planned record names a class that something makes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

std::string QualifiedName(const NativeTypeRecord* type) {
  const std::string package = type->Package ? type->Package : "";
  return package.empty() ? type->ClassName : package + "." + type->ClassName;
}

std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }

bool IsMarkedNotImplemented(const NativeClassRecord* record) {
  return (record->pType->Flags & NativeTypeRecord::kFlag_NotImplemented) != 0;
}

// No library makes the class.
bool IsPlanned(const NativeClassRecord* record) { return record->Factory == nullptr; }

std::vector<const NativeClassRecord*> Records(const NativeClassRecord* const* table) {
  std::vector<const NativeClassRecord*> records;
  for (const NativeClassRecord* const* r = table; *r; ++r) records.push_back(*r);
  return records;
}

// Each library's view against the view of the library below it: the same
// lines, a line the lower library makes kept as it is, and a line it does
// not make either made by this library or shared as the planned record.
TEST(PlayerLibraryTest, ViewsListTheSameClassesAndShareThePlannedRecords) {
  EXPECT_EQ(GetPlayerLibrary()->pClassTable, kPlayerClassTable);
  EXPECT_EQ(GetMediaLibrary()->pClassTable, kMediaClassTable);
  const std::vector<const NativeClassRecord*> views[] = {Records(kTopLevelClassTable), Records(kPlayerClassTable),
                                                         Records(kMediaClassTable)};
  for (UPInt v = 1; v < sizeof views / sizeof views[0]; ++v) {
    const std::vector<const NativeClassRecord*>& lower = views[v - 1];
    const std::vector<const NativeClassRecord*>& upper = views[v];
    SCOPED_TRACE(v);
    ASSERT_EQ(upper.size(), lower.size());
    std::set<std::string> names;
    UPInt madeHere = 0;
    for (UPInt i = 0; i < upper.size(); ++i) {
      const std::string name = QualifiedName(upper[i]->pType);
      SCOPED_TRACE(name);
      EXPECT_EQ(QualifiedName(lower[i]->pType), name);
      EXPECT_TRUE(names.insert(upper[i]->pType->ClassName).second) << "twice";
      // A class that is not made is marked; a marked one may be made.
      if (IsPlanned(upper[i])) {
        EXPECT_TRUE(IsMarkedNotImplemented(upper[i]));
        EXPECT_EQ(upper[i], lower[i]);
      } else if (upper[i] != lower[i]) {
        ++madeHere;
        EXPECT_TRUE(IsPlanned(lower[i]));
      }
    }
    EXPECT_GT(madeHere, 0u);
  }
}

// A movie over the media library, the top of the libraries.
class PlayerLibraryMovieTest : public Test::ScriptRootFixture {
 protected:
  const LibraryServices* Services() override { return GetMediaServices(); }
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_NE(Vm(), nullptr);
  }
  ClassObject* Lookup(const std::string& name) {
    ClassObject* found = Vm()->GetClassByName(name.c_str(), name.size(), Vm()->GetDefaultDomain());
    EXPECT_FALSE(Vm()->IsExceptionPending()) << name;
    if (Vm()->IsExceptionPending()) Vm()->ClearException();
    return found;
  }
  UPInt NoticesOf(const std::string& name) const {
    UPInt count = 0;
    for (const auto& line : mLog.Lines)
      if (line.second == "The class " + name + " is not available\n") ++count;
    return count;
  }
};

// What the VM, its E4X support and the movie root register for
// themselves, and what the movie root makes its stage and root clip of,
// are never left planned; the bases and interfaces of made classes are
// made too.
TEST_F(PlayerLibraryMovieTest, NoPlannedRecordNamesAClassThatIsMade) {
  ASSERT_NE(Stage()->GetStageBinding()->GetScriptObject(), nullptr);
  EXPECT_EQ(Text(Stage()->GetStageBinding()->GetScriptObject()->GetClassName()), "Stage");
  ASSERT_NE(GetBoundScriptObject(RootClip()), nullptr);
  EXPECT_EQ(Text(GetBoundScriptObject(RootClip())->GetClassName()), "MovieClip");
  for (const NativeClassRecord* record : Records(kMediaClassTable)) {
    const NativeTypeRecord* type = record->pType;
    const std::string name = QualifiedName(type);
    SCOPED_TRACE(name);
    if (IsPlanned(record)) {
      GcRef<NamespaceObject> ns =
          GcRef<NamespaceObject>::Adopt(Vm()->GetNamespaceFromText(NamespaceKind::Public, type->Package));
      ASSERT_TRUE(ns);
      EXPECT_EQ(Vm()->GetSystemDomain()->FindClassByNameOrNull(Vm()->InternConst(type->ClassName), ns.Get()), nullptr);
      continue;
    }
    if (type->pParent) {
      EXPECT_NE(Lookup(QualifiedName(type->pParent)), nullptr) << "base";
    }
    for (const NativeTypeRecord* const* i = type->pInterfaces; *i; ++i)
      EXPECT_NE(Lookup(QualifiedName(*i)), nullptr) << "interface " << QualifiedName(*i);
  }
}

// A made class answers its name with its class object, a planned one
// (the table has none left; see the test below) with null and one notice;
// a made class marked not implemented is made without a notice.
TEST_F(PlayerLibraryMovieTest, EveryRecordResolves) {
  UPInt markedButMade = 0;
  for (const NativeClassRecord* record : Records(kMediaClassTable)) {
    const std::string name = QualifiedName(record->pType);
    SCOPED_TRACE(name);
    ClassObject* found = Lookup(name);
    if (IsPlanned(record)) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(NoticesOf(name), 1u);
      continue;
    }
    if (IsMarkedNotImplemented(record)) ++markedButMade;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Text(found->GetInstanceTraits()->GetName()), record->pType->ClassName);
    EXPECT_EQ(NoticesOf(name), 0u);
  }
  EXPECT_GT(markedButMade, 0u);
}

// Instances of a built-in class take dynamic properties exactly when the
// language declares the class dynamic; the others are sealed, and
// subclasses of dynamic classes are sealed unless declared dynamic too.
TEST_F(PlayerLibraryMovieTest, MadeClassesAreDynamicAsTheLanguageDeclaresThem) {
  const std::set<std::string> dynamicClasses = {
      "ArgumentError", "Array", "Class", "Date", "DefinitionError", "Error", "EvalError", "Function",
      "Object", "RangeError", "ReferenceError", "RegExp", "SecurityError", "SyntaxError", "TypeError",
      "URIError", "UninitializedError", "VerifyError", "XML", "XMLList",
      "flash.display.MovieClip", "flash.errors.EOFError", "flash.errors.IOError",
      "flash.errors.IllegalOperationError", "flash.errors.InvalidSWFError", "flash.errors.MemoryError",
      "flash.errors.ScriptTimeoutError", "flash.errors.StackOverflowError", "flash.media.ID3Info",
      "flash.net.URLVariables", "flash.text.StyleSheet", "flash.utils.Dictionary", "flash.display.ShaderData",
  };
  // The table, and the core classes that the VM makes itself.
  std::vector<std::string> names = {"Object", "Class", "Function", "Array"};
  for (const NativeClassRecord* record : Records(kMediaClassTable))
    if (!IsPlanned(record)) names.push_back(QualifiedName(record->pType));
  std::set<std::string> found;
  for (const std::string& name : names) {
    ClassObject* cls = Lookup(name);
    ASSERT_NE(cls, nullptr) << name;
    if (cls->GetInstanceTraits()->IsDynamic()) found.insert(name);
  }
  std::string extra, missing;
  for (const std::string& name : found)
    if (!dynamicClasses.count(name)) extra += " " + name;
  for (const std::string& name : dynamicClasses)
    if (!found.count(name)) missing += " " + name;
  EXPECT_EQ(extra, "") << "dynamic, declared sealed";
  EXPECT_EQ(missing, "") << "sealed, declared dynamic (or not made)";
}

// A planned line of the top view, here a record of the test's own after
// the media library's table: naming it answers null with one notice
// however often it is named, and the made classes beside it resolve.
TEST(PlayerLibraryTest, APlannedRecordAnswersNullWithOneNotice) {
  static const NativeTypeRecord kPlannedType = {
      NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_NotImplemented, "PlannedValidator", "flash.security",
      nullptr, kNoInterfaces};
  static const NativeClassRecord kPlanned = {&kPlannedType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
  std::vector<const NativeClassRecord*> table = Records(kMediaClassTable);
  table.push_back(&kPlanned);
  table.push_back(nullptr);
  CoreLibrary library = *GetMediaLibrary();
  library.pClassTable = table.data();
  AS3::Test::LibraryVm vm(&library);
  const UPInt made = vm->GetGlobalObject()->GetCreatedClassCount();
  for (int lookup = 0; lookup < 2; ++lookup) {
    EXPECT_EQ(vm.Class("flash.security.PlannedValidator"), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_Notice));
  EXPECT_EQ(vm.Log.Lines[0].second, "The class flash.security.PlannedValidator is not available\n");
  EXPECT_EQ(vm->GetGlobalObject()->GetCreatedClassCount(), made);
  EXPECT_NE(vm.Class("flash.security.XMLSignatureValidator"), nullptr);
  EXPECT_NE(vm.Class("flash.media.Sound"), nullptr);
  EXPECT_EQ(vm.Log.Lines.size(), 1u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
