// The loaded ABC file: the string, namespace and namespace-set caches,
// type-parameter namespaces, indices past their tables, multinames from
// ABC entries, class lookup by ABC type names (the any name, void, the
// Vector element rule), default values and slot bindings, unregistering
// and domain pruning, and destruction with the VM alive and while it is
// destroyed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Multiname indices of the test block.
enum : UInt32 {
  // Values are positions in the block's multiname table, so the enum and the entries TestBlock()
  // writes must keep the same order. They start at 1 because entry 0 is implied by the format and
  // stands for the any name.
  kMnPoint = 1,         // test.Point
  kMnInt,               // int
  kMnVector,            // __AS3__.vec.Vector
  kMnVectorInt,         // Vector.<int>
  kMnVectorAny,         // Vector.<*>
  kMnObject,            // Object
  kMnVectorObject,      // Vector.<Object>
  kMnVoid,              // void
  kMnNumber,            // Number
  kMnBoolean,           // Boolean
  kMnUInt,              // uint
  kMnString,            // String
  kMnFunction,          // Function
  kMnMissing,           // private base::Missing
  kMnPointInSet,        // Point in {base, test}
  kMnAttribute,         // test::@attr (attribute kind)
  kMnPointOfMissing,    // test.Point.<base::Missing>
  kMnVectorPoint,       // Vector.<test.Point>
  kMnPointNoNamespace,  // namespace index 0, "Point"
  kMnClass,             // Class
  kMnRuntimeNamespace,  // RTQName "Point"
  kMnVectorMissing,     // Vector.<base::Missing>
  // Comes to 23 for the 22 entries above. It serves both as the count written to the block and as
  // the first index past the table in the lookups that must fail.
  kMnCount
};

// Writes the block section by section in the order the ABC format fixes: version, constant pools,
// methods, metadata, classes, scripts, bodies. The pools refer to each other by index, so a string
// or namespace put in the middle shifts the numbers used further down.
std::vector<uint8_t> TestBlock() {
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);  // ints, uints, doubles
  const char* strings[] = {"test",    "Point",  "int",    "Vector",   "__AS3__.vec", "void",
                           "Number",  "Boolean", "uint",  "String",   "Object",      "Function",
                           "base",    "@attr",   "Missing", "Class"};
  // A pool's count is one more than the entries that follow, as entry 0 is not stored: 16 strings
  // give 17. The same holds for the 5 namespaces, 3 sets and kMnCount multinames below.
  w.U30(17);
  for (const char* s : strings) w.Str(s);
  // 1 test, 2 "", 3 __AS3__.vec (packages), 4 private base.
  w.U30(5).U8(0x16).U30(1).U8(0x16).U30(0).U8(0x16).U30(5).U8(0x05).U30(13);
  // Sets: 1 {base, test}, 2 {}.
  w.U30(3).U30(2).U30(4).U30(1).U30(0);
  w.U30(kMnCount);
  // The arguments are a namespace index and a string index, so qname(1, 2) is namespace "test"
  // with string "Point". Namespace 2 is the package with the empty name, used for the top-level
  // classes.
  auto qname = [&](uint32_t ns, uint32_t name) { w.U8(0x07).U30(ns).U30(name); };
  // Both arguments are multiname indices, not strings: the generic's entry, then a parameter count
  // of 1, then the parameter's entry. Parameter 0 is the any type, which makes Vector.<*>.
  auto typeName = [&](uint32_t base, uint32_t param) { w.U8(0x1D).U30(base).U30(1).U30(param); };
  qname(1, 2);
  qname(2, 3);
  qname(3, 4);
  typeName(kMnVector, kMnInt);
  typeName(kMnVector, 0);
  qname(2, 11);
  typeName(kMnVector, kMnObject);
  qname(2, 6);
  qname(2, 7);
  qname(2, 8);
  qname(2, 9);
  qname(2, 10);
  qname(2, 12);
  qname(4, 15);
  // The kind byte decides what follows it. A set name has the string first and then the set, while
  // the attribute name after it has the namespace first and then the string.
  w.U8(0x09).U30(2).U30(1);
  w.U8(0x0D).U30(1).U30(14);
  typeName(kMnPoint, kMnMissing);
  typeName(kMnVector, kMnPoint);
  qname(0, 2);
  qname(2, 16);
  // A name with a run-time namespace stores just its string, as the namespace comes from the
  // operand stack during execution.
  w.U8(0x0F).U30(2);
  typeName(kMnVector, kMnMissing);
  // Methods: 0 without parameters, 1 of (int, uint), 2 of (int, *); each
  // with a body that only returns. No metadata, classes, scripts.
  w.U30(3).U30(0).U30(0).U30(0).U8(0);
  // A method entry is the parameter count, the return type, the parameter types, the name and the
  // flags. The zero after the count is therefore the return type, and the zero after kMnUInt is
  // the method's name.
  w.U30(2).U30(0).U30(kMnInt).U30(kMnUInt).U30(0).U8(0);
  w.U30(2).U30(0).U30(kMnInt).U30(0).U30(0).U8(0);
  w.U30(0).U30(0).U30(0);
  w.U30(3);
  // Body i belongs to method i, so the plan tests can use one number for both. Three locals are
  // room for the receiver and the two arguments of methods 1 and 2; the code is the single byte of
  // returnvoid.
  for (uint32_t method = 0; method < 3; ++method)
    w.U30(method).U30(1).U30(3).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  return w.Data();
}

// A parsed test block over the test VM.
class LoadedAbcFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bytes stay in a member, so they are still there when TearDown() releases the AbcFile
    // parsed from them.
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
  }
  void TearDown() override {
    // TearDown() also runs after the assertion in SetUp() has failed, and then mAbc is still null.
    if (mAbc) mAbc->Release();
  }

  // Makes a new LoadedAbcFile on each call, even for the same mAbc, which lets a test hold two
  // files at once. The caller owns the returned reference and has to release it, through FileHold
  // or by hand. A null domain means the VM's default domain.
  LoadedAbcFile* Load(ClassDomain* domain = nullptr) {
    return LoadedAbcFile::Create(vm.Get(), mAbc, domain ? domain : vm->GetDefaultDomain());
  }
  // The result is dereferenced unchecked, so the index must lie in 0 to kMnCount - 1; past the
  // table GetMultinameInfo() gives null.
  const AbcMultinameInfo& Mn(LoadedAbcFile* file, UInt32 index) { return *file->GetMultinameInfo(index); }
  StaticTraits* Find(LoadedAbcFile* file, UInt32 index) {
    return FindClassTraitsForAbcName(vm.Get(), file, Mn(file, index));
  }
  // Compares addresses without touching the file, so it may also be asked about a file that has
  // already been released.
  static bool IsListed(VirtualMachine* machine, LoadedAbcFile* file) {
    for (LoadedAbcFile* f : machine->GetLoadedAbcFiles())
      if (f == file) return true;
    return false;
  }

  TestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
};

// Releases a file at the end of a test.
struct FileHold {
  // Holds the one reference Load() returned. A copy of the holder would release it a second time.
  // As a local of the test body it lets go before TearDown() releases mAbc and before the
  // fixture's VM goes.
  LoadedAbcFile* p;
  ~FileHold() {
    if (p) p->Release();
  }
  LoadedAbcFile* operator->() const { return p; }
};

// The tables have one slot per method body, hence 3 for the block's three bodies, before anything
// has been translated. Without an AbcFile nothing is created and the result is null.
TEST_F(LoadedAbcFileTest, CreateListsTheFileAndSizesTheBodyTables) {
  FileHold file{Load()};
  ASSERT_TRUE(file.p);
  EXPECT_TRUE(IsListed(vm.Get(), file.p));
  EXPECT_EQ(file->GetAbcFile(), mAbc);
  EXPECT_EQ(file->GetClassDomain(), vm->GetDefaultDomain());
  EXPECT_EQ(file->GetTranslatedCode().GetSize(), 3u);
  EXPECT_EQ(file->GetExceptionTables().GetSize(), 3u);
  EXPECT_EQ(LoadedAbcFile::Create(vm.Get(), nullptr, vm->GetDefaultDomain()), nullptr);
}

TEST_F(LoadedAbcFileTest, StringsAreInternedOnceAndIndexZeroIsEmpty) {
  FileHold file{Load()};
  ScriptString empty = file->GetInternedString(0);
  ASSERT_TRUE(empty.IsValid());
  EXPECT_EQ(empty, vm->GetEmptyString());
  ScriptString point = file->GetInternedString(2);
  EXPECT_EQ(point, vm.Str("Point"));
  // Comparing the nodes shows that the second call gives the same interned string and not just
  // equal text.
  EXPECT_EQ(file->GetInternedString(2).GetNode(), point.GetNode());
  // 17 is the pool's count and so the first index past it. The result is an invalid string, which
  // differs from the valid empty string of index 0.
  EXPECT_FALSE(file->GetInternedString(17).IsValid());
  EXPECT_FALSE(file->GetInternedString(kAbcNoIndex).IsValid());
}

// GetNamespace() lends its result: the test releases none of these pointers, and code that needs
// one after the file is gone must add a reference first. Index 5 equals the pool's count and gives
// null, where index 0 gives the VM's public namespace.
TEST_F(LoadedAbcFileTest, NamespacesAreCachedAndIndexZeroIsPublicEmpty) {
  FileHold file{Load()};
  EXPECT_EQ(file->GetNamespace(0), vm->GetPublicNamespace());
  NamespaceObject* test = file->GetNamespace(1);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->GetKind(), NamespaceKind::Public);
  EXPECT_EQ(TestVm::Text(test->GetUri()), "test");
  EXPECT_EQ(file->GetNamespace(1), test);
  NamespaceObject* priv = file->GetNamespace(4);
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv->GetKind(), NamespaceKind::Private);
  EXPECT_EQ(TestVm::Text(priv->GetUri()), "base");
  EXPECT_EQ(file->GetNamespace(5), nullptr);
  EXPECT_EQ(file->GetNamespace(kAbcNoIndex), nullptr);
}

// Members keep the order of the block, so set 1, written as 4 and 1, has the private namespace
// first. An empty set is still an object with count 0; null is kept for index 0 and for indices
// past the table.
TEST_F(LoadedAbcFileTest, NamespaceSetsAreCachedInOrder) {
  FileHold file{Load()};
  NamespaceSet* set = file->GetNamespaceSet(1);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->GetCount(), 2u);
  EXPECT_EQ(set->GetAt(0), file->GetNamespace(4));
  EXPECT_EQ(set->GetAt(1), file->GetNamespace(1));
  EXPECT_EQ(file->GetNamespaceSet(1), set);
  ASSERT_TRUE(file->GetNamespaceSet(2));
  EXPECT_EQ(file->GetNamespaceSet(2)->GetCount(), 0u);
  EXPECT_EQ(file->GetNamespaceSet(0), nullptr);
  EXPECT_EQ(file->GetNamespaceSet(3), nullptr);
  EXPECT_EQ(file->GetNamespaceSet(kAbcNoIndex), nullptr);
}

// A name with a type parameter gets a namespace of its own whose URI is the base's, a "$" and the
// parameter's: "test" and "base" give "test$base". It is public here although the parameter's
// namespace is private, and a second request returns the same object.
TEST_F(LoadedAbcFileTest, TypeParameterNamespaceJoinsTheUris) {
  FileHold file{Load()};
  NamespaceObject* ns = file->GetNamespaceForMultiname(Mn(file.p, kMnPointOfMissing));
  ASSERT_TRUE(ns);
  EXPECT_EQ(ns->GetKind(), NamespaceKind::Public);
  EXPECT_EQ(TestVm::Text(ns->GetUri()), "test$base");
  EXPECT_EQ(file->GetNamespaceForMultiname(Mn(file.p, kMnPointOfMissing)), ns);
  EXPECT_NE(ns, file->GetNamespace(1));
  // A parameter without a namespace index of its own stands for "".
  NamespaceObject* any = file->GetNamespaceForMultiname(Mn(file.p, kMnVectorAny));
  ASSERT_TRUE(any);
  EXPECT_EQ(TestVm::Text(any->GetUri()), "__AS3__.vec$");
  // A plain name goes straight to the file's cached namespace. Names with a set or a run-time
  // namespace have no single namespace to give, so they yield null.
  EXPECT_EQ(file->GetNamespaceForMultiname(Mn(file.p, kMnPoint)), file->GetNamespace(1));
  EXPECT_EQ(file->GetNamespaceForMultiname(Mn(file.p, kMnPointInSet)), nullptr);
  EXPECT_EQ(file->GetNamespaceForMultiname(Mn(file.p, kMnRuntimeNamespace)), nullptr);
  // Indices past their tables.
  const AbcMultinameInfo badParam = {1, 999, 2, kAbcMn_QName};
  // With kAbcNoIndex as its type parameter this entry can fail only by its namespace index 99.
  // badParam is the reverse: its namespace 1 is valid and its parameter 999 is not.
  const AbcMultinameInfo badNs = {99, kAbcNoIndex, 2, kAbcMn_QName};
  EXPECT_EQ(file->GetNamespaceForMultiname(badParam), nullptr);
  EXPECT_EQ(file->GetNamespaceForMultiname(badNs), nullptr);
  EXPECT_EQ(file->GetMultinameInfo(kMnCount), nullptr);
  EXPECT_EQ(file->GetMultinameInfo(kAbcNoIndex), nullptr);
}

TEST_F(LoadedAbcFileTest, MultinameFromAbcEntries) {
  FileHold file{Load()};
  // One Multiname is filled again and again on purpose. FromAbc() must replace the name, the
  // namespace and the flags of the entry before, or the set and attribute cases would show through
  // in the later ones.
  Multiname m;
  Multiname::FromAbc(&m, file.p, Mn(file.p, 0));
  EXPECT_TRUE(m.GetName().IsUndefined());
  EXPECT_EQ(m.GetNamespace(), nullptr);
  EXPECT_EQ(m.GetFlags(), 0u);

  Multiname::FromAbc(&m, file.p, Mn(file.p, kMnPoint));
  EXPECT_EQ(TestVm::Text(m.GetName()), "Point");
  EXPECT_EQ(m.GetSingleNamespace(), file->GetNamespace(1));

  Multiname::FromAbc(&m, file.p, Mn(file.p, kMnPointInSet));
  EXPECT_TRUE(m.HasNamespaceSet());
  EXPECT_EQ(m.GetNamespaceSet(), file->GetNamespaceSet(1));

  // The entry has the attribute kind and its string starts with "@" as well. The result carries
  // the attribute flag and a name from which the sign is gone.
  Multiname::FromAbc(&m, file.p, Mn(file.p, kMnAttribute));
  EXPECT_TRUE(m.IsAttribute());
  EXPECT_EQ(TestVm::Text(m.GetName()), "attr");

  // Namespace index 0 leaves the multiname without a namespace, although GetNamespace(0) on the
  // file returns the public one. Code that goes from one to the other must not treat the two as
  // equal.
  Multiname::FromAbc(&m, file.p, Mn(file.p, kMnPointNoNamespace));
  EXPECT_EQ(TestVm::Text(m.GetName()), "Point");
  EXPECT_EQ(m.GetNamespace(), nullptr);

  Multiname::FromAbc(&m, file.p, Mn(file.p, kMnRuntimeNamespace));
  EXPECT_EQ(m.GetFlags() & Multiname::kNamespaceMask, UInt32(Multiname::kRuntimeNamespace));
  EXPECT_EQ(m.GetNamespace(), nullptr);
  EXPECT_EQ(TestVm::Text(m.GetName()), "Point");

  // Both indices lie past their tables: 77 against 5 namespaces and 99 against 17 strings. The
  // call still completes and leaves the same name and namespace as the any name.
  const AbcMultinameInfo bad = {77, kAbcNoIndex, 99, kAbcMn_QName};
  Multiname::FromAbc(&m, file.p, bad);
  EXPECT_EQ(m.GetNamespace(), nullptr);
  EXPECT_TRUE(m.GetName().IsUndefined());
}

// The lookup has special answers besides a class that is found: the any name gives the traits of
// Class, and void those of Object. An unknown name and a name with a run-time namespace give null.
TEST_F(LoadedAbcFileTest, ClassLookupByAbcName) {
  FileHold file{Load()};
  EXPECT_EQ(Find(file.p, 0), vm->GetClassTraits());
  EXPECT_EQ(Find(file.p, kMnVoid), vm->GetObjectClassTraits());
  EXPECT_EQ(Find(file.p, kMnInt), vm->GetCoreClassTraits(kCore_Int));
  EXPECT_EQ(Find(file.p, kMnMissing), nullptr);
  EXPECT_EQ(Find(file.p, kMnRuntimeNamespace), nullptr);
  // The block defines no classes, so this Point comes from the VM's own side and not from the
  // file.
  StaticTraits* point = Find(file.p, kMnPoint);
  ASSERT_TRUE(point && point->GetInstanceTraits());
  EXPECT_EQ(TestVm::Text(point->GetInstanceTraits()->GetName()), "Point");
  // Made on demand and kept in the system domain.
  EXPECT_EQ(vm->GetSystemDomain()->FindClassByNameOrNull(vm.Str("Point"), file->GetNamespace(1)), point);
  // This form takes the index instead of the entry and checks it itself: kMnCount is past the
  // table and gives null, just like a name that is not found.
  EXPECT_EQ(file->FindClassForMultiname(kMnPoint), point);
  EXPECT_EQ(file->FindClassForMultiname(kMnMissing), nullptr);
  EXPECT_EQ(file->FindClassForMultiname(kMnCount), nullptr);
}

// Vector.<int> has a core class of its own. An element type of Object, the any type or no
// parameter at all leads to one shared class, and a class such as Point gets its own, made once.
// An element class that is not found falls back to the generic Vector without raising an
// exception.
TEST_F(LoadedAbcFileTest, VectorElementRule) {
  FileHold file{Load()};
  StaticTraits* generic = vm->GetCoreClassTraits(kCore_Vector);
  EXPECT_EQ(Find(file.p, kMnVectorInt), vm->GetCoreClassTraits(kCore_VectorInt));
  StaticTraits* ofObject = Find(file.p, kMnVectorObject);
  ASSERT_TRUE(ofObject);
  EXPECT_NE(ofObject, generic);
  EXPECT_EQ(Find(file.p, kMnVectorAny), ofObject);
  // Without a parameter the element type is Object too.
  EXPECT_EQ(Find(file.p, kMnVector), ofObject);
  StaticTraits* ofPoint = Find(file.p, kMnVectorPoint);
  ASSERT_TRUE(ofPoint);
  EXPECT_NE(ofPoint, generic);
  EXPECT_NE(ofPoint, ofObject);
  EXPECT_EQ(Find(file.p, kMnVectorPoint), ofPoint);
  EXPECT_EQ(Find(file.p, kMnVectorMissing), generic);
  EXPECT_FALSE(vm->IsExceptionPending());
}

// A slot typed Vector.<C> is resolved while its traits are built, often
// before C exists; that answer must not stick once C is defined.
TEST_F(LoadedAbcFileTest, VectorOfAClassDefinedLaterIsResolvedAgain) {
  FileHold file{Load()};
  StaticTraits* generic = vm->GetCoreClassTraits(kCore_Vector);
  const AbcMultinameInfo& vectorMissing = Mn(file.p, kMnVectorMissing);
  // Starts as true so that the false expected below can only come from the call.
  bool settled = true;
  EXPECT_EQ(FindClassTraitsForAbcName(vm.Get(), file.p, vectorMissing, &settled), generic);
  EXPECT_FALSE(settled);

  StaticTraits* point = Find(file.p, kMnPoint);
  ASSERT_TRUE(point && point->GetInstanceTraits() && point->GetInstanceTraits()->GetClassObject());
  const ScriptString missing = vm.Str("Missing");
  ClassDomain* domain = file->GetClassDomain();
  // Defines Missing by registering Point's traits under that name in the private namespace "base",
  // which is where the entry's parameter looks for it. The vector found next must then be the same
  // class as Vector.<test.Point>.
  ASSERT_TRUE(domain->AddClass(missing, file->GetNamespace(4), point));
  StaticTraits* applied = FindClassTraitsForAbcName(vm.Get(), file.p, vectorMissing, &settled);
  EXPECT_TRUE(settled);
  EXPECT_NE(applied, generic);
  EXPECT_EQ(applied, Find(file.p, kMnVectorPoint));
  // Settled answers are kept.
  domain->RemoveClass(missing, file->GetNamespace(4));
  // Missing is no longer in the domain, so a fresh lookup would end at the generic Vector as it
  // did at first. Getting the applied class again shows that the settled answer was kept.
  EXPECT_EQ(FindClassTraitsForAbcName(vm.Get(), file.p, vectorMissing, &settled), applied);
  EXPECT_TRUE(settled);
  EXPECT_FALSE(vm->IsExceptionPending());
}

// The table pairs each type's initial value with its slot storage, and neither follows from the
// other. Object and Point both start as null but bind as Value and TaggedObject; a type that is
// not found starts as undefined and binds as Value; Class also starts as undefined but binds as
// TaggedObject.
TEST_F(LoadedAbcFileTest, DefaultValuesAndSlotBindingsPerType) {
  FileHold file{Load()};
  enum Expect { kUndefined, kNull, kFalse, kIntZero, kUIntZero, kNaN };
  struct Case {
    UInt32 mn;
    Expect value;
    UInt32 binding;
  } cases[] = {
      {0, kUndefined, kBinding_Value},         {kMnBoolean, kFalse, kBinding_Boolean},
      {kMnInt, kIntZero, kBinding_Int},        {kMnUInt, kUIntZero, kBinding_UInt},
      {kMnNumber, kNaN, kBinding_Number},      {kMnString, kNull, kBinding_String},
      {kMnObject, kNull, kBinding_Value},      {kMnFunction, kNull, kBinding_Value},
      {kMnVoid, kNull, kBinding_Value},        {kMnPoint, kNull, kBinding_TaggedObject},
      {kMnMissing, kUndefined, kBinding_Value}, {kMnClass, kUndefined, kBinding_TaggedObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mn);
    Value v = DefaultValueForAbcType(vm.Get(), file.p, Mn(file.p, c.mn));
    switch (c.value) {
      case kUndefined: EXPECT_TRUE(v.IsUndefined()); break;
      case kNull: EXPECT_TRUE(v.IsNull()); break;
      case kFalse:
        // The kind is asserted first, because the getter on the next line is meant for a Value of
        // exactly this kind.
        ASSERT_TRUE(v.IsKind(ValueKind::Boolean));
        EXPECT_FALSE(v.GetBool());
        break;
      case kIntZero:
        ASSERT_TRUE(v.IsKind(ValueKind::Int));
        EXPECT_EQ(v.GetInt(), 0);
        break;
      case kUIntZero:
        ASSERT_TRUE(v.IsKind(ValueKind::UInt));
        EXPECT_EQ(v.GetUInt(), 0u);
        break;
      case kNaN:
        ASSERT_TRUE(v.IsKind(ValueKind::Number));
        // NaN compares unequal to itself, so an equality check could not pass here.
        EXPECT_TRUE(std::isnan(v.GetNumber()));
        break;
    }
    EXPECT_EQ(SlotBindingForAbcType(vm->GetObjectClassTraits(), file.p, Mn(file.p, c.mn)), c.binding);
  }
  // The form that takes traits must agree with the rows above: the any name finds the traits of
  // Class and gives undefined, and Object gives null.
  EXPECT_TRUE(DefaultValueForTraits(vm.Get(), vm->GetClassTraits()).IsUndefined());
  EXPECT_TRUE(DefaultValueForTraits(vm.Get(), vm->GetObjectClassTraits()).IsNull());
}

// A true result means the request was handled, not that an entry was added. A used file given
// twice counts once, the file itself is not counted as one it uses, and a repeated object is held
// once.
TEST_F(LoadedAbcFileTest, CachesHoldWhatTheyAreGiven) {
  FileHold file{Load()};
  FileHold other{Load()};
  EXPECT_TRUE(file->AddUsedFile(other.p));
  EXPECT_TRUE(file->AddUsedFile(other.p));
  EXPECT_TRUE(file->AddUsedFile(file.p));
  EXPECT_EQ(file->GetUsedFileCount(), 1u);
  StaticTraits* intTraits = vm->GetCoreClassTraits(kCore_Int);
  EXPECT_TRUE(file->CacheFunctionTraits(3, intTraits));
  EXPECT_EQ(file->FindFunctionTraits(3), intTraits);
  EXPECT_EQ(file->FindFunctionTraits(4), nullptr);
  EXPECT_TRUE(file->AddReferencedObject(intTraits));
  EXPECT_TRUE(file->AddReferencedObject(intTraits));
  EXPECT_EQ(file->GetReferencedObjectCount(), 1u);
}

// A body's plan names the file's entry of its code words, whose words may
// change (the direct push reads them there); once the file has dropped
// its code the plan names none.
TEST_F(LoadedAbcFileTest, AFramePlanNamesItsBodysCodeUntilTheFileDropsIt) {
  FileHold file{Load()};
  const AbcFramePlan* plan = file->GetFramePlan(0);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->pCode, &file->GetTranslatedCode()[0]);
  // The plan points at the table entry and not at the words inside it, so it sees the new size
  // even if growing moves the words to other memory.
  file->GetTranslatedCode()[0].PushBack(0);
  EXPECT_EQ(plan->pCode->GetSize(), 1u);
  // Finalize() empties the code table, so a plan still pointing at entry 0 would dangle; its
  // pointer is cleared instead. The plan object stays at the same address, so callers that hold it
  // can test pCode for null.
  file->Finalize();
  EXPECT_EQ(file->GetTranslatedCode().GetSize(), 0u);
  EXPECT_EQ(plan->pCode, nullptr);
  EXPECT_EQ(file->GetFramePlan(0), plan);
}

// The direct push's argument kinds: unknown while a parameter's type is
// not found, then each parameter's own kind; never for a parameter of the
// any type, whatever the others' types.
TEST_F(LoadedAbcFileTest, AFramePlansArgumentKindsWaitForTypesAndNeverTakeTheAnyType) {
  FileHold file{Load()};
  const AbcFramePlan* typed = file->GetFramePlan(1);
  const AbcFramePlan* any = file->GetFramePlan(2);
  ASSERT_TRUE(typed && any);
  EXPECT_EQ(typed->ExactArgc, 2u);
  // No type has been cached yet, so the state stays unknown, even though int is a class the VM
  // could find. Planning looks at the types the file has cached and may be asked again later.
  file->PlanArgumentKinds(typed);
  EXPECT_EQ(typed->ArgKindsState, AbcFramePlan::kArgKindsUnknown);
  // One of two types is not enough: int is now known, uint is not, and the state stays unknown
  // until the second CacheType() below.
  file->CacheType(kMnInt, vm->GetCoreClassTraits(kCore_Int));
  file->PlanArgumentKinds(typed);
  EXPECT_EQ(typed->ArgKindsState, AbcFramePlan::kArgKindsUnknown);
  file->CacheType(kMnUInt, vm->GetCoreClassTraits(kCore_UInt));
  file->PlanArgumentKinds(typed);
  ASSERT_EQ(typed->ArgKindsState, AbcFramePlan::kArgKindsKnown);
  EXPECT_EQ(typed->ArgKinds[0], UInt8(ValueKind::Int));
  EXPECT_EQ(typed->ArgKinds[1], UInt8(ValueKind::UInt));
  // The int parameter is cached by now, so the any type of the second one alone decides. Unlike
  // unknown, this answer does not wait for more types.
  file->PlanArgumentKinds(any);
  EXPECT_EQ(any->ArgKindsState, AbcFramePlan::kArgKindsNever);
}

// A planned return type keeps the kinds it takes as they are: the
// primitive types' own kinds, every kind for the any type, none for other
// classes, none before it is planned.
TEST_F(LoadedAbcFileTest, AFramePlansReturnTypeKeepsTheKindsItTakesAsTheyAre) {
  FileHold file{Load()};
  const AbcFramePlan* plan = file->GetFramePlan(0);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->ReturnTypeKnown);
  EXPECT_EQ(plan->ReturnAsIs, 0u);
  // ReturnAsIs has one bit per ValueKind, at the position of the kind's number, so a return
  // value's kind can be tested with a single mask.
  auto bit = [](ValueKind k) { return UInt32(1) << UInt32(k); };
  const struct {
    CoreClass core;
    UInt32 kinds;
  } cases[] = {{kCore_Int, bit(ValueKind::Int)},         {kCore_UInt, bit(ValueKind::UInt)},
               {kCore_Number, bit(ValueKind::Number)},   {kCore_Boolean, bit(ValueKind::Boolean)},
               {kCore_String, 0},                        {kCore_Object, 0}};
  // The same plan is planned anew for each type, so every call has to replace the mask of the one
  // before. String and Object get 0, which means that no kind is taken as it is.
  for (const auto& c : cases) {
    StaticTraits* type = vm->GetCoreClassTraits(c.core);
    file->PlanReturnType(plan, type);
    EXPECT_TRUE(plan->ReturnTypeKnown);
    EXPECT_EQ(plan->pReturnType, type);
    EXPECT_EQ(plan->ReturnAsIs, c.kinds) << c.core;
  }
  // A null type is the any type here, and the mask has all 32 bits set.
  file->PlanReturnType(plan, nullptr);
  EXPECT_EQ(plan->ReturnAsIs, ~UInt32(0));
}

// Unregistering removes the file's classes from its domain; an emptied
// child domain leaves the tree unless a load is under way or a class of
// another file stays.
TEST_F(LoadedAbcFileTest, ReleaseUnregistersClassesAndPrunesTheDomain) {
  struct Case {
    bool loading;
    bool otherClass;
    bool pruned;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    // The number in a failure message names the case: 0 for neither condition, 2 for loading, 1
    // for a class of another file.
    SCOPED_TRACE(c.loading * 2 + c.otherClass);
    ClassDomain* parent = vm->GetDefaultDomain();
    ClassDomain* domain = ClassDomain::Create(parent, vm.Get());
    ASSERT_TRUE(domain);
    LoadedAbcFile* file = Load(domain);
    ASSERT_TRUE(file);
    NamespaceObject* test = file->GetNamespace(1);
    // The namespace is borrowed from the file but is still needed for the lookups after the file's
    // release, so the test takes a reference of its own.
    test->AddRef();
    StaticTraits* point = Find(file, kMnPoint);
    ASSERT_TRUE(point);
    // A class is registered twice: in the domain, where lookups find it by name, and in the file,
    // whose list says what to remove on release. Point stays in the system domain as well, so the
    // removal must touch just this child domain.
    ASSERT_TRUE(domain->AddClass(vm.Str("Point"), test, point));
    ASSERT_TRUE(file->AddClass(point));
    // A bare StaticTraits whose name is told to the domain alone; the file gets only the traits.
    // Its entry must still be gone after the release. Once both have it, the test gives up its own
    // reference.
    StaticTraits* lone = new (vm->GetHeap()) StaticTraits(vm.Get());
    ASSERT_TRUE(domain->AddClass(vm.Str("Lone"), test, lone));
    ASSERT_TRUE(file->AddClass(lone));
    lone->Release();
    if (c.otherClass) {
      // Added to the domain but not to the file, so it plays the class of another file: it
      // survives the release and keeps the domain in the tree.
      ASSERT_TRUE(domain->AddClass(vm.Str("Kept"), test, vm->GetCoreClassTraits(kCore_Int)));
    }
    EXPECT_EQ(file->GetClassCount(), 2u);

    // The flag must be up during the release, since that is when the file decides about pruning.
    // It is taken down at once so that the next case starts clean.
    vm->SetLoading(c.loading);
    file->Release();
    vm->SetLoading(false);
    EXPECT_FALSE(IsListed(vm.Get(), file));
    EXPECT_EQ(domain->FindOwnEntry(vm.Str("Point"), test), nullptr);
    EXPECT_EQ(domain->FindOwnEntry(vm.Str("Lone"), test), nullptr);
    EXPECT_EQ(domain->GetClassCount(), c.otherClass ? 1u : 0u);
    // The built-in class stays where it was made.
    EXPECT_EQ(vm->GetSystemDomain()->FindClassByNameOrNull(vm.Str("Point"), test), point);
    EXPECT_EQ(parent->GetChildCount(), c.pruned ? 0u : 1u);
    // Leaving the tree is one-sided: the parent drops the child from its list, while the child
    // still knows its parent.
    EXPECT_EQ(domain->GetParent(), parent);
    // All cases share the default domain as parent, so a child left in its list would spoil the
    // child count of the next case.
    if (!c.pruned) parent->RemoveDescendant(domain);
    test->Release();
    domain->Release();
  }
}

// Files that use each other die by the collector: unregistered while the
// VM lives, freed without unregistering while it is destroyed.
TEST_F(LoadedAbcFileTest, CycleOfFilesIsCollectedWithTheVmAlive) {
  LoadedAbcFile* a = Load();
  LoadedAbcFile* b = Load();
  ASSERT_TRUE(a && b);
  a->AddUsedFile(b);
  b->AddUsedFile(a);
  a->Release();
  b->Release();
  // Both outside references are gone, but the files still hold each other, so neither has died and
  // both are still listed.
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), 2u);
  // The list is checked after two passes; the test does not say that one would be enough.
  vm.GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  vm.GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), 0u);
}

TEST_F(LoadedAbcFileTest, CycleOfFilesIsFreedWhileTheVmIsDestroyed) {
  LoadedAbcFile* a = Load();
  LoadedAbcFile* b = Load();
  ASSERT_TRUE(a && b);
  a->AddUsedFile(b);
  b->AddUsedFile(a);
  StaticTraits* point = Find(a, kMnPoint);
  ASSERT_TRUE(point);
  // The class gives the file something it would unregister in a living VM, so the destruction also
  // meets a file whose class list is not empty.
  a->AddClass(point);
  a->Release();
  b->Release();
  // Nothing is expected after this line: the test passes if the destruction runs through. The
  // fixture still releases mAbc afterwards, so the AbcFile has to outlive the VM.
  vm.DestroyVm();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
