// The library's global object: its constants, the core classes and
// package functions it starts with, and classes made on first lookup.
#include "as3/vm/GlobalObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

// Checks the global object of a fresh VM from two sides: by the lookup script names take, through
// ReadGlobal, and by a direct look at the slots of its traits, through OwnSlot. The difference
// matters because a lookup can itself make a class and add its slot, while the direct look changes
// nothing. Tests that count classes, slots or log lines therefore take their base count before the
// step under test. Errors raised on purpose are taken from the VM with TakeError before the test
// goes on, so that a later check doesn't meet an old one.
class GlobalObjectTest : public ::testing::Test {
 protected:
  GlobalObject* Global() const { return vm->GetGlobalObject(); }
  TypeTraits* GlobalTraits() const { return Global()->GetTraits(); }

  // A namespace of the public kind with that URI (counted by the handle).
  GcRef<NamespaceObject> Package(const char* uri) const {
    return GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, uri));
  }
  // Sees only slots that already exist under exactly this name and namespace. Null therefore means
  // that the class has not been made yet or that it lives in another namespace.
  SlotEntry* OwnSlot(const char* name, const NamespaceObject* ns, SInt32* indexOut = nullptr) const {
    return GlobalTraits()->FindSlotInNamespace(vm.Str(name), ns, indexOut, nullptr);
  }
  // Reads a global through the lookup every script name takes.
  bool ReadGlobal(const Multiname& name, Value* out) {
    PropertyRef ref;
    vm->FindPropertyInGlobals(&ref, vm->GetGlobalObjects(), name, nullptr);
    // A miss returns false, leaves out untouched and raises nothing here; callers that care check
    // IsExceptionPending themselves.
    if (!ref.IsFound()) return false;
    return ref.GetValue(vm.Get(), out, false, &name);
  }
  // The text of the last log line, "" without lines.
  std::string LastLine() const { return vm.Log.Lines.empty() ? "" : vm.Log.Lines.back().second; }

  LibraryVm vm;
};

TEST_F(GlobalObjectTest, ConstantsReadThroughTheGlobalScope) {
  ASSERT_TRUE(vm->IsInitialised());
  struct Case {
    const char* name;
    UInt32 flag;
  };
  // The first eleven entries are single bits from 1 to 1024. FLASH10_FLAGS is a union: 1 + 2 + 4
  // and so on up to 256 gives 511, and 511 + 1024 = 1535.
  const Case flags[] = {
      {"HIDE_NSURI_METHODS", 1}, {"INCLUDE_BASES", 2},      {"INCLUDE_INTERFACES", 4},  {"INCLUDE_VARIABLES", 8},
      {"INCLUDE_ACCESSORS", 16}, {"INCLUDE_METHODS", 32},   {"INCLUDE_METADATA", 64},   {"INCLUDE_CONSTRUCTOR", 128},
      {"INCLUDE_TRAITS", 256},   {"USE_ITRAITS", 512},      {"HIDE_OBJECT", 1024},      {"FLASH10_FLAGS", 1535},
  };
  for (const Case& c : flags) {
    CountedValue v;
    ASSERT_TRUE(ReadGlobal(vm.Public(c.name), &v)) << c.name;
    // The kind is asserted apart from the number, since a constant stored as a signed int or a
    // Number could show the same digits to a script.
    ASSERT_EQ(v.GetKind(), ValueKind::UInt) << c.name;
    EXPECT_EQ(v.GetUInt(), c.flag) << c.name;
  }
  // Every flag but USE_ITRAITS.
  EXPECT_EQ(1535u & 512u, 0u);
  // Putting bit 512 back fills all eleven bits, 2047, so USE_ITRAITS is the one flag left out.
  EXPECT_EQ(1535u | 512u, 2047u);

  CountedValue flash10;
  // The same constant read as a property of the global value instead of through the scope search;
  // both ways have to reach the same slot.
  ASSERT_TRUE(vm->GetPropertyOfValue(vm->GetGlobalValue(), vm.Public("FLASH10_FLAGS"), &flash10));
  EXPECT_EQ(flash10.GetUInt(), 1535u);

  CountedValue inf, negInf, nan, undef;
  ASSERT_TRUE(ReadGlobal(vm.Public("Infinity"), &inf));
  // The minus sign is part of the property name here. No negation of Infinity takes place.
  ASSERT_TRUE(ReadGlobal(vm.Public("-Infinity"), &negInf));
  ASSERT_TRUE(ReadGlobal(vm.Public("NaN"), &nan));
  ASSERT_TRUE(ReadGlobal(vm.Public("undefined"), &undef));
  ASSERT_EQ(inf.GetKind(), ValueKind::Number);
  // isinf is true for both signs, so the sign needs its own check.
  EXPECT_TRUE(std::isinf(inf.GetNumber()) && inf.GetNumber() > 0);
  EXPECT_TRUE(std::isinf(negInf.GetNumber()) && negInf.GetNumber() < 0);
  EXPECT_TRUE(std::isnan(nan.GetNumber()));
  EXPECT_TRUE(undef.IsUndefined());
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(GlobalObjectTest, ConstantsAreReadOnly) {
  CountedValue zero;
  zero.SetUInt(0);
  // The write has to report failure, not just be dropped without a word. The value is read again
  // below to show that it also had no effect.
  EXPECT_FALSE(vm->SetPropertyOfValue(vm->GetGlobalValue(), vm.Public("FLASH10_FLAGS"), zero));
  // Clears whatever error the refused write left, without checking which one, so that the next
  // read starts with none pending.
  vm.TakeError();
  CountedValue v;
  ASSERT_TRUE(vm->GetPropertyOfValue(vm->GetGlobalValue(), vm.Public("FLASH10_FLAGS"), &v));
  EXPECT_EQ(v.GetUInt(), 1535u);
  // Looks at the flag on the slot itself, which covers a second constant without another failing
  // write.
  SlotEntry* slot = OwnSlot("NaN", vm->GetPublicNamespace());
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->IsReadOnly());
}

TEST_F(GlobalObjectTest, CoreClassesAreSlotsInOrder) {
  struct Case {
    const char* name;
    CoreClass c;
  };
  // The position in this table is the expected slot offset, from 0 for Object to 10 for QName.
  // Sorting or regrouping the entries would make the test fail.
  const Case classes[] = {{"Object", kCore_Object}, {"Class", kCore_Class},     {"Namespace", kCore_Namespace},
                          {"Function", kCore_Function}, {"Boolean", kCore_Boolean}, {"Number", kCore_Number},
                          {"int", kCore_Int},       {"uint", kCore_UInt},       {"String", kCore_String},
                          {"Array", kCore_Array},   {"QName", kCore_QName}};
  ValueArray* values = Global()->GetSlotValues();
  // At least as many values as core classes, not exactly as many, because the XML classes take
  // slots after them.
  ASSERT_GE(values->GetCount(), sizeof(classes) / sizeof(classes[0]));
  for (UPInt i = 0; i < sizeof(classes) / sizeof(classes[0]); ++i) {
    const Case& c = classes[i];
    SlotEntry* slot = OwnSlot(c.name, vm->GetPublicNamespace());
    ASSERT_NE(slot, nullptr) << c.name;
    EXPECT_EQ(slot->GetBinding(), UInt32(kBinding_ValueArray)) << c.name;
    EXPECT_EQ(slot->GetOffset(), UInt32(i)) << c.name;
    // A class binding is read-only, as a script's class definitions are.
    EXPECT_TRUE(slot->IsReadOnly()) << c.name;
    ClassObject* expected = vm->GetCoreClass(c.c);
    // The slot holds the class object, so its type is the static traits of the class and not the
    // traits of its instances.
    EXPECT_EQ(slot->pType.Get(), expected->GetStaticTraits()) << c.name;
    CountedValue v;
    ASSERT_TRUE(ReadGlobal(vm.Public(c.name), &v)) << c.name;
    EXPECT_EQ(v.GetKind(), ValueKind::Class) << c.name;
    // Compares identity: the name has to give the very object that the VM keeps as its core class,
    // not an equal copy.
    EXPECT_EQ(v.GetObject(), expected) << c.name;
    // Registered in the current domain under the same key.
    EXPECT_NE(vm->GetDefaultDomain()->FindOwnEntry(vm.Str(c.name), vm->GetPublicNamespace()), nullptr) << c.name;
  }
  // With E4X the XML classes follow.
  ASSERT_TRUE(vm->IsE4XEnabled());
  const char* const kXmlClasses[] = {"XML", "XMLList"};
  for (UPInt i = 0; i < 2; ++i) {
    SlotEntry* slot = OwnSlot(kXmlClasses[i], vm->GetPublicNamespace());
    ASSERT_NE(slot, nullptr) << kXmlClasses[i];
    // Eleven core classes come first, so XML is expected at offset 11 and XMLList at 12.
    EXPECT_EQ(slot->GetOffset(), UInt32(sizeof(classes) / sizeof(classes[0]) + i)) << kXmlClasses[i];
  }
}

// Builds its own VM instead of using the fixture, whose VM has E4X on from its construction.
TEST(GlobalObjectWithoutE4X, XmlClassesAreNoSlotsFromTheStart) {
  LibraryVm vm(LibraryVm::kWithoutE4X);
  ASSERT_FALSE(vm->IsE4XEnabled());
  TypeTraits* traits = vm->GetGlobalObject()->GetTraits();
  SInt32 index = -1;
  // Asks the traits directly, so this shows only that the slot is absent at the start. It says
  // nothing about what a script lookup of the name would give.
  EXPECT_EQ(traits->FindSlot(vm.Public("XML"), &index, nullptr), nullptr);
  EXPECT_EQ(traits->FindSlot(vm.Public("XMLList"), &index, nullptr), nullptr);
}

TEST_F(GlobalObjectTest, LibraryClassIsMadeOnFirstLookupAndThenFound) {
  // The base first: making a class makes its missing bases too.
  CountedValue base;
  ASSERT_TRUE(ReadGlobal(vm.Public("Error"), &base));
  // Counted once Error exists, so that made + 1 below stands for URIError alone.
  const UPInt made = Global()->GetCreatedClassCount();
  ASSERT_EQ(OwnSlot("URIError", vm->GetPublicNamespace()), nullptr);

  CountedValue first;
  ASSERT_TRUE(ReadGlobal(vm.Public("URIError"), &first));
  ASSERT_EQ(first.GetKind(), ValueKind::Class);
  EXPECT_EQ(Global()->GetCreatedClassCount(), made + 1);
  SlotEntry* slot = OwnSlot("URIError", vm->GetPublicNamespace());
  ASSERT_NE(slot, nullptr);
  // A class made on lookup is bound just like a core class, as a value in the slot array.
  EXPECT_EQ(slot->GetBinding(), UInt32(kBinding_ValueArray));
  EXPECT_EQ(vm.Class("URIError"), first.GetObject());

  // Found again through the slot, after a collection too.
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  CountedValue second;
  ASSERT_TRUE(ReadGlobal(vm.Public("URIError"), &second));
  EXPECT_EQ(second.GetObject(), first.GetObject());
  // An unchanged count shows that the second lookup used the existing class; a class made anew
  // would have raised it.
  EXPECT_EQ(Global()->GetCreatedClassCount(), made + 1);

  // A class of another package, in its own namespace.
  GcRef<NamespaceObject> errors = Package("flash.errors");
  CountedValue eof;
  ASSERT_TRUE(ReadGlobal(Multiname(errors.Get(), vm.Str("EOFError")), &eof));
  EXPECT_EQ(eof.GetKind(), ValueKind::Class);
  // The new slot is filed under the namespace of the package. The next check makes sure that it
  // did not also become visible as a public name.
  EXPECT_NE(OwnSlot("EOFError", errors.Get()), nullptr);
  EXPECT_EQ(OwnSlot("EOFError", vm->GetPublicNamespace()), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
}

// Tries each wrong pair of namespace and name by both routes, the direct factory call and the full
// lookup, and expects neither to leave a trace.
TEST_F(GlobalObjectTest, NameOutsideItsPackageMakesNothing) {
  const UPInt made = Global()->GetCreatedClassCount();
  // Slots are counted as well as classes, because a failed creation could leave an empty slot
  // behind without raising the class count.
  const UInt32 slots = GlobalTraits()->GetSlots().GetCount();
  struct Case {
    const char* uri;
    const char* name;
  };
  const Case cases[] = {
      {"", "Sprite"},                 // flash.display's
      {"", "IllegalOperationError"},  // flash.errors'
      {"flash.errors", "TypeError"},  // the top level's
      {"flash.display", "Sprite"},    // declared, not built yet
      {"", "urierror"},               // names compare by byte
  };
  for (const Case& c : cases) {
    GcRef<NamespaceObject> ns = Package(c.uri);
    EXPECT_EQ(Global()->CreateClassByName(vm.Str(c.name), ns.Get()), nullptr) << c.uri << "::" << c.name;
    CountedValue v;
    EXPECT_FALSE(ReadGlobal(Multiname(ns.Get(), vm.Str(c.name)), &v)) << c.uri << "::" << c.name;
  }
  EXPECT_EQ(Global()->GetCreatedClassCount(), made);
  EXPECT_EQ(GlobalTraits()->GetSlots().GetCount(), slots);
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(GlobalObjectTest, PackageFunctionsLiveInTheirPackages) {
  struct Case {
    const char* package;
    const char* name;
  };
  const Case functions[] = {
      {"", "decodeURI"},        {"", "decodeURIComponent"},
      {"", "encodeURI"},        {"", "encodeURIComponent"},
      {"", "isNaN"},            {"", "isFinite"},
      {"", "parseInt"},         {"", "parseFloat"},
      {"", "escape"},           {"", "unescape"},
      {"", "isXMLName"},        {"", "trace"},
      {"", "print"},            {"flash.net", "navigateToURL"},
      {"flash.system", "fscommand"}, {"flash.utils", "clearInterval"},
      {"flash.utils", "clearTimeout"}, {"flash.utils", "describeType"},
      {"flash.utils", "escapeMultiByte"}, {"flash.utils", "getDefinitionByName"},
      {"flash.utils", "getQualifiedClassName"}, {"flash.utils", "getQualifiedSuperclassName"},
      {"flash.utils", "getTimer"}, {"flash.utils", "setInterval"},
      {"flash.utils", "setTimeout"}, {"flash.utils", "unescapeMultiByte"},
      {"avmplus", "describeType"}, {"avmplus", "getQualifiedClassName"},
      {"avmplus", "getQualifiedSuperclassName"},
  };
  for (const Case& c : functions) {
    GcRef<NamespaceObject> ns = Package(c.package);
    SlotEntry* slot = OwnSlot(c.name, ns.Get());
    ASSERT_NE(slot, nullptr) << c.package << "::" << c.name;
    // Functions are bound as methods, unlike the classes, which are values in the slot array. The
    // names repeated under avmplus need slots of their own there.
    EXPECT_EQ(slot->GetBinding(), UInt32(kBinding_Method)) << c.package << "::" << c.name;
  }
  // A package function is not public.
  EXPECT_EQ(OwnSlot("getTimer", vm->GetPublicNamespace()), nullptr);
  EXPECT_EQ(OwnSlot("navigateToURL", vm->GetPublicNamespace()), nullptr);
}

// URLRequest belongs to the player library: over this library alone no
// argument is a request.
TEST_F(GlobalObjectTest, NavigateToUrlWithoutTheRequestClassRaisesTypeError) {
  CountedValue result;
  CountedValue arg;
  arg.SetInt(1);
  GcRef<NamespaceObject> net = Package("flash.net");
  // The call itself has to fail. The notice in the log names the absent class, while the script
  // sees only a TypeError for its argument.
  EXPECT_FALSE(
      vm->CallPropertyOfValue(Multiname(net.Get(), vm.Str("navigateToURL")), vm->GetGlobalValue(), &result, 1, &arg));
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1034)));
  // Stops the test when the log is empty, since calling back() on an empty vector is undefined.
  ASSERT_FALSE(vm.Log.Lines.empty());
  EXPECT_EQ(vm.Log.Lines.back().first, UInt32(HostLog::kType_Notice));
  EXPECT_EQ(LastLine(), "The class flash.net.URLRequest is not available\n");
}

TEST_F(GlobalObjectTest, DescribeTypeArgumentCountsDependOnThePackage) {
  GcRef<NamespaceObject> utils = Package("flash.utils");
  GcRef<NamespaceObject> avmplus = Package("avmplus");
  // Base count for both calls below: neither the rejected call nor the one without arguments may
  // write to the log.
  const UPInt lines = vm.Log.Lines.size();
  CountedValue result;
  // flash.utils needs exactly one argument.
  EXPECT_FALSE(vm->CallPropertyOfValue(Multiname(utils.Get(), vm.Str("describeType")), vm->GetGlobalValue(),
                                       &result, 0, nullptr));
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("ArgumentError"), SInt32(1063)));
  EXPECT_EQ(vm.Log.Lines.size(), lines);
  // avmplus takes none at all.
  ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(avmplus.Get(), vm.Str("describeType")), vm->GetGlobalValue(),
                                      &result, 0, nullptr));
  // The description of undefined, and no notice.
  EXPECT_TRUE(IsXMLObject(GetScriptObject(result)));
  EXPECT_EQ(vm.Log.Lines.size(), lines);
  // The values keep their default state; only their number matters here. The avmplus version has
  // to accept the surplus ones instead of raising ArgumentError.
  CountedValue args[3];
  ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(avmplus.Get(), vm.Str("describeType")), vm->GetGlobalValue(),
                                      &result, 3, args));
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(GlobalObjectTest, CallingOrConstructingTheGlobalObjectThrows) {
  CountedValue result;
  // The outcome is read from the pending error, which is taken before Construct runs, so that 1006
  // for the call and 1007 for the construction can't be confused.
  Global()->Call(vm->GetGlobalValue(), &result, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1006)));
  Global()->Construct(&result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1007)));
  // Neither failure may write to the result.
  EXPECT_TRUE(result.IsUndefined());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
