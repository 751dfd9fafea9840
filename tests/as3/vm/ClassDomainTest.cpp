// Class domains and class lookup: parent-first lookup, shadowing and
// removal, key equality, the domain tree and its teardown, the any type,
// qualified-name and Vector texts, built-in classes made on demand and
// cached in the system domain, and records whose bases form a cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "as3/vm/GlobalObject.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace ClassDomainTestRecords {

// Two records that name each other as parent, and one its own parent.
extern const NativeTypeRecord kCycleAType;
// A namespace-scope const is internal to the file and needs an initializer unless it is declared
// extern, so these declarations are what let records refer to each other before they are defined.
extern const NativeTypeRecord kCycleBType;
extern const NativeTypeRecord kCycleSelfType;
// The class records are declared ahead as well, because each builder below takes the address of
// its record while the record stores the address of its builder.
extern const NativeClassRecord kCycleAClass;
extern const NativeClassRecord kCycleBClass;
extern const NativeClassRecord kCycleSelfClass;

// The builders only pass on a record's address, so it does not matter that the record is still
// undefined here.
StaticTraits* BuildCycleA(VirtualMachine* vm) { return Test::BuildPlainClass(vm, &kCycleAClass); }
StaticTraits* BuildCycleB(VirtualMachine* vm) { return Test::BuildPlainClass(vm, &kCycleBClass); }
StaticTraits* BuildCycleSelf(VirtualMachine* vm) { return Test::BuildPlainClass(vm, &kCycleSelfClass); }

// The fourth field is the parent. Following it from CycleA gives CycleB, then CycleA again, so a
// walk up the bases that waits for a null parent would not end.
const NativeTypeRecord kCycleAType = {NativeTypeRecord::kFlag_Always, "CycleA", "test", &kCycleBType, kNoInterfaces};
const NativeTypeRecord kCycleBType = {NativeTypeRecord::kFlag_Always, "CycleB", "test", &kCycleAType, kNoInterfaces};
const NativeTypeRecord kCycleSelfType = {NativeTypeRecord::kFlag_Always, "CycleSelf", "test", &kCycleSelfType,
                                         kNoInterfaces};
const NativeClassRecord kCycleAClass = {&kCycleAType, BuildCycleA, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kCycleBClass = {&kCycleBType, BuildCycleB, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kCycleSelfClass = {&kCycleSelfType, BuildCycleSelf, 0, 0, 0, 0,
                                           nullptr,         nullptr,        nullptr, nullptr};
// The null entry ends the list. The cycle test at the end of the file hands this list to its
// TestVm, which is how these classes become known to that VM.
const NativeClassRecord* const kCycleMaster[] = {&kCycleAClass, &kCycleBClass, &kCycleSelfClass, nullptr};

}  // namespace ClassDomainTestRecords

namespace {

using Test::TestVm;

// Distinct class traits to register: the core classes of the test VM.
struct Classes {
  // The tests register these traits under made-up names such as "P" or "K". Since the three
  // pointers differ, comparing pointers tells which registration answered a lookup. The pointers
  // are borrowed from the VM, so an instance must not outlive it.
  explicit Classes(TestVm& vm)
      : Int(vm->GetCoreClassTraits(kCore_Int)),
        Str(vm->GetCoreClassTraits(kCore_String)),
        Num(vm->GetCoreClassTraits(kCore_Number)) {}
  TypeTraits* Int;
  TypeTraits* Str;
  TypeTraits* Num;
};

// Without a domain the search starts in the default one. The length goes along with the text, and
// a name that cannot be resolved comes back as null.
ClassObject* Lookup(TestVm& vm, const std::string& text, ClassDomain* domain = nullptr) {
  return vm->GetClassByName(text.data(), text.size(), domain ? domain : vm->GetDefaultDomain());
}

// Nested("int", 2) gives "Vector.<Vector.<int>>". The text is built by loops, so depths such as
// 200000 cost the helper itself no stack.
std::string Nested(const char* inner, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "Vector.<";
  text += inner;
  for (int i = 0; i < depth; ++i) text += ">";
  return text;
}

// ClassDomain alone

TEST(ClassDomain, ParentsClassWinsOverTheChilds) {
  TestVm vm;
  Classes c(vm);
  ClassDomain* root = ClassDomain::Create(nullptr, vm.Get());
  ClassDomain* child = ClassDomain::Create(root, vm.Get());
  ASSERT_EQ(child->GetParent(), root);
  NamespaceObject* pub = vm->GetPublicNamespace();
  // At first only the child knows P, so the search passes the root without a hit and ends at the
  // child's own entry.
  ASSERT_TRUE(child->AddClass(vm.Str("P"), pub, c.Str));
  EXPECT_EQ(child->FindClass(vm.Public("P")), c.Str);
  // Once the root has a P too, the same lookup from the child changes its answer from Str to Int.
  // The child's entry is hidden, not replaced, as FindOwnEntry still returns Str because it looks
  // at that one domain only.
  ASSERT_TRUE(root->AddClass(vm.Str("P"), pub, c.Int));
  EXPECT_EQ(child->FindClass(vm.Public("P")), c.Int);
  EXPECT_EQ(child->FindClassByNameOrNull(vm.Str("P"), pub), c.Int);
  EXPECT_EQ(child->FindOwnEntry(vm.Str("P"), pub)->pTraits, c.Str);
  EXPECT_EQ(root->FindClass(vm.Public("Q")), nullptr);
  child->Release();
  root->Release();
}

TEST(ClassDomain, NamespaceSetOrderDiffersBetweenFindClassAndFindForMultiname) {
  TestVm vm;
  Classes c(vm);
  NamespaceObject* first = vm->GetNamespaceFromText(NamespaceKind::Public, "first");
  NamespaceObject* second = vm->GetNamespaceFromText(NamespaceKind::Public, "second");
  ClassDomain* root = ClassDomain::Create(nullptr, vm.Get());
  ClassDomain* child = ClassDomain::Create(root, vm.Get());
  // Each domain holds K under a different namespace, so the two search orders must give different
  // answers: the child has first::K as Int, the root has second::K as Str.
  ASSERT_TRUE(child->AddClass(vm.Str("K"), first, c.Int));
  ASSERT_TRUE(root->AddClass(vm.Str("K"), second, c.Str));
  NamespaceObject* members[2] = {first, second};
  NamespaceSet* set = new (vm->GetHeap()) NamespaceSet(vm->GetCollector(), vm->GetHeap(), members, 2);
  // The name starts without a single namespace and gets the whole set instead. In the set, first
  // comes before second.
  Multiname name(nullptr, vm.Str("K"));
  name.SetNamespaceSet(set);

  // Domains first (the root's second namespace), or namespaces first.
  EXPECT_EQ(child->FindClass(name), c.Str);
  // Here the namespace is the outer choice: first::K is looked for through both domains and found
  // in the child before second is tried. FindClass above finishes the root with both namespaces
  // before it looks at the child.
  EXPECT_EQ(vm->FindClassTraitsForMultiname(name, child), c.Int);
  set->Release();
  child->Release();
  root->Release();
  first->Release();
  second->Release();
}

TEST(ClassDomain, NewerEntryShadowsAndRemovalRevealsTheOlder) {
  TestVm vm;
  Classes c(vm);
  NamespaceObject* pub = vm->GetPublicNamespace();
  const ScriptString s = vm.Str("S");
  ClassDomain* d = ClassDomain::Create(nullptr, vm.Get());
  // Adding a name that is already present succeeds and keeps the older entry, so the count rises
  // to 3 while a lookup sees the latest addition, Num.
  ASSERT_TRUE(d->AddClass(s, pub, c.Int));
  ASSERT_TRUE(d->AddClass(s, pub, c.Str));
  ASSERT_TRUE(d->AddClass(s, pub, c.Num));
  EXPECT_EQ(d->GetClassCount(), 3u);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), c.Num);
  d->RemoveClass(s, pub);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), c.Str);
  d->RemoveClass(s, pub);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), c.Int);
  d->RemoveClass(s, pub);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), nullptr);
  // Removing a name that has no entry left must change nothing; in particular the unsigned count
  // has to stay at 0 and not wrap around.
  d->RemoveClass(s, pub);
  EXPECT_EQ(d->GetClassCount(), 0u);

  // By traits: an older entry inside the chain, then the newest.
  ASSERT_TRUE(d->AddClass(s, pub, c.Int));
  ASSERT_TRUE(d->AddClass(s, pub, c.Str));
  ASSERT_TRUE(d->AddClass(s, pub, c.Num));
  // Str sits between Num and Int. Taking it out must leave Num on top and still link Num to Int,
  // which the next removal checks: with Num gone the answer is Int, not Str.
  d->RemoveClassTraits(c.Str);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), c.Num);
  d->RemoveClassTraits(c.Num);
  EXPECT_EQ(d->FindClassByNameOrNull(s, pub), c.Int);
  EXPECT_EQ(d->GetClassCount(), 1u);
  d->Release();
}

TEST(ClassDomain, KeysMatchByNameNodeNamespaceKindAndUri) {
  TestVm vm;
  Classes c(vm);
  NamespaceObject* interned = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:k");
  // This namespace is made separately with the same kind and URI. A lookup with it has to hit the
  // entry that was added with the other object, so keys cannot be compared by namespace address
  // alone.
  NamespaceObject* copy = vm->MakeNamespace(NamespaceKind::Public, vm.Str("urn:k"), Value::GetUndefinedConst());
  NamespaceObject* otherKind = vm->GetNamespaceFromText(NamespaceKind::Private, "urn:k");
  ClassDomain* d = ClassDomain::Create(nullptr, vm.Get());
  ASSERT_TRUE(d->AddClass(vm.Str("E"), interned, c.Int));
  EXPECT_EQ(d->FindClassByNameOrNull(vm.Str("E"), copy), c.Int);
  EXPECT_EQ(d->FindClassByNameOrNull(vm.Str("E"), otherKind), nullptr);
  EXPECT_EQ(d->FindClassByNameOrNull(vm.Str("e"), interned), nullptr);
  d->Release();
  // The test owns a reference to each of the three namespaces and gives them back after the domain
  // is gone.
  for (NamespaceObject* ns : {interned, copy, otherKind}) ns->Release();
}

TEST(ClassDomain, RemoveDescendantDetachesFromTheParentAndKeepsTheParentPointer) {
  TestVm vm;
  ClassDomain* root = ClassDomain::Create(nullptr, vm.Get());
  ClassDomain* a = ClassDomain::Create(root, vm.Get());
  ClassDomain* b = ClassDomain::Create(a, vm.Get());
  ClassDomain* outside = ClassDomain::Create(nullptr, vm.Get());
  // The search covers the whole subtree: b is a grandchild of root, and it is a that loses a
  // child. The reference a held goes with it, leaving b with a count of 1, the one owned by the
  // test.
  EXPECT_TRUE(root->RemoveDescendant(b));
  EXPECT_EQ(a->GetChildCount(), 0u);
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(b->GetRefCount(), 1u);
  // The refused cases are a domain already detached, one from another tree, the domain itself, and
  // an ancestor. None of them lies below the domain that is asked.
  EXPECT_FALSE(root->RemoveDescendant(b));
  EXPECT_FALSE(root->RemoveDescendant(outside));
  EXPECT_FALSE(root->RemoveDescendant(root));
  EXPECT_FALSE(b->RemoveDescendant(a));
  // The order matters: b still points to a after being detached, so b is released while a is
  // alive.
  for (ClassDomain* d : {b, a, root, outside}) d->Release();
}

TEST(ClassDomain, ChildOutlivingItsParentLosesTheParent) {
  TestVm vm;
  Classes c(vm);
  ClassDomain* root = ClassDomain::Create(nullptr, vm.Get());
  ClassDomain* child = ClassDomain::Create(root, vm.Get());
  ASSERT_TRUE(root->AddClass(vm.Str("R"), vm->GetPublicNamespace(), c.Int));
  // This drops the last reference to the root. The child survives on the test's own reference, and
  // its parent pointer must be cleared so that later lookups do not follow it into freed memory.
  root->Release();
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->FindClass(vm.Public("R")), nullptr);
  child->Release();
}

TEST(ClassDomain, DeepChainsAreSearchedAndFreedWithoutRecursion) {
  TestVm vm;
  Classes c(vm);
  // Deep enough that a search or a teardown using one stack frame per level would be likely to
  // exhaust the stack.
  constexpr int kDepth = 100000;
  ClassDomain* root = ClassDomain::Create(nullptr, vm.Get());
  ASSERT_TRUE(root->AddClass(vm.Str("Deep"), vm->GetPublicNamespace(), c.Int));
  ClassDomain* leaf = root;
  for (int i = 0; i < kDepth; ++i) {
    ClassDomain* next = ClassDomain::Create(leaf, vm.Get());
    ASSERT_NE(next, nullptr);
    // From here on only the parent keeps the new domain alive, so leaf stays usable as long as the
    // root does, and the test needs no list of 100000 references.
    next->Release();  // its parent holds it
    leaf = next;
  }
  // The only entry is in the root, so the lookup has to cover the full length of the chain.
  EXPECT_EQ(leaf->FindClass(vm.Public("Deep")), c.Int);
  // Also a wide level under the chain.
  for (int i = 0; i < 8; ++i) ClassDomain::Create(leaf, vm.Get())->Release();
  // Each domain in the chain is held only by its parent, so this one release frees all of them.
  root->Release();
}

// Lookups through the VM

TEST(ClassLookup, AnyNameIsTheClassTraitsEvenWhenStarIsRegistered) {
  TestVm vm;
  Classes c(vm);
  ClassDomain* domain = vm->GetDefaultDomain();
  // A decoy: if the any name were looked up like other names, the answer would be Int.
  ASSERT_TRUE(domain->AddClass(vm.Str("*"), vm->GetPublicNamespace(), c.Int));
  Value names[4];
  // Four spellings of the any name: a star, the empty string, undefined and null. Each must give
  // the class traits through both lookup functions.
  names[0].InitString(vm.Str("*"));
  names[1].InitString(vm.Str(""));
  names[2].InitUndefined();
  names[3].InitNull();
  for (int i = 0; i < 4; ++i) {
    Multiname m(vm->GetPublicNamespace(), names[i]);
    EXPECT_EQ(vm->FindClassTraitsInDomain(m, domain), vm->GetClassTraits()) << i;
    EXPECT_EQ(vm->FindClassTraits(m, domain), vm->GetClassTraits()) << i;
    names[i].Release();
  }
  EXPECT_EQ(Lookup(vm, "*"), vm->GetClassTraits()->GetInstanceTraits()->GetClassObject());
}

TEST(ClassLookup, ClassNameTexts) {
  TestVm vm;
  // Looked up before the table so that the table can expect the same object from a second lookup,
  // which shows that the nested Vector class is kept and not built anew.
  ClassObject* vectorOfVectorOfString = Lookup(vm, "Vector.<Vector.<String>>");
  ASSERT_NE(vectorOfVectorOfString, nullptr);
  EXPECT_NE(vectorOfVectorOfString, vm->GetVectorStringClass());
  // Text after the closing bracket is ignored, so "Vector.<int>abc" still gives the int vector. An
  // unclosed bracket, an empty element type or an unknown element gives null.
  const struct {
    const char* Text;
    ClassObject* Expected;
  } cases[] = {
      {"int", vm->GetIntClass()},
      {"String", vm->GetStringClass()},
      {"Vector.<int>", vm->GetVectorIntClass()},
      {"Vector.<int>abc", vm->GetVectorIntClass()},
      {"Vector.<String>", vm->GetVectorStringClass()},
      {"Vector.<Vector.<String>>", vectorOfVectorOfString},
      {"Vector.<int", nullptr},
      {"Vector.<>", nullptr},
      {"Vector.<", nullptr},
      {"Vector.<Nope>", nullptr},
      {"no.Such", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lookup(vm, c.Text), c.Expected) << c.Text;
    // A failed lookup by name is an ordinary result here and must not leave an exception behind
    // that a later call would trip over.
    EXPECT_FALSE(vm->IsExceptionPending()) << c.Text;
  }
}

TEST(ClassLookup, VectorNestingIsLimited) {
  TestVm vm;
  // 64 levels are the most that is accepted; one more gives null. The second lookup at depth 64
  // must return the very same object.
  ClassObject* deepest = Lookup(vm, Nested("int", 64));
  EXPECT_NE(deepest, nullptr);
  EXPECT_EQ(Lookup(vm, Nested("int", 64)), deepest);
  EXPECT_EQ(Lookup(vm, Nested("int", 65)), nullptr);
  // The huge depths must be turned down without working through the levels recursively, also when
  // there is no element name inside at all.
  EXPECT_EQ(Lookup(vm, Nested("int", 200000)), nullptr);
  EXPECT_EQ(Lookup(vm, Nested("", 200000)), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST(ClassLookup, BuiltinClassIsMadeOnceAndCachedInTheSystemDomain) {
  TestVm vm;
  ClassDomain* child = ClassDomain::Create(vm->GetDefaultDomain(), vm.Get());
  NamespaceObject* testNs = vm->GetNamespaceFromText(NamespaceKind::Public, "test");
  GlobalObject* global = vm->GetGlobalObject();
  // Counts are compared with this starting value, since the VM may have made classes before the
  // test begins.
  const UPInt made = global->GetCreatedClassCount();

  // The request comes through a child of the default domain, yet the class is entered in the
  // system domain and not in the child. That is why the later lookups, which start in other
  // domains, find the same object.
  ClassObject* point = Lookup(vm, "test.Point", child);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(global->GetCreatedClassCount(), made + 1);
  EXPECT_EQ(vm->GetSystemDomain()->FindOwnEntry(vm.Str("Point"), testNs)->pTraits, point->GetStaticTraits());
  EXPECT_EQ(child->FindOwnEntry(vm.Str("Point"), testNs), nullptr);
  // A package may be separated from the name by a dot or by two colons.
  EXPECT_EQ(Lookup(vm, "test::Point"), point);
  EXPECT_EQ(Lookup(vm, "test.Point", vm->GetSystemDomain()), point);
  EXPECT_EQ(global->GetCreatedClassCount(), made + 1);
  // The package must match the namespace.
  EXPECT_EQ(Lookup(vm, "Point"), nullptr);
  EXPECT_EQ(Lookup(vm, "other.Point"), nullptr);
  testNs->Release();
  child->Release();
}

TEST(ClassLookup, ClassValueByNameAndIsOfClassName) {
  TestVm vm;
  ClassDomain* domain = vm->GetCurrentClassDomain();
  EXPECT_EQ(domain, vm->GetDefaultDomain());
  CountedValue out;
  // The length is passed by hand: 7 for "no.Such" and 10 for "test.Point". Unlike GetClassByName,
  // this call raises an error when the class is missing.
  EXPECT_FALSE(vm->GetClassValueByName("no.Such", 7, domain, &out));
  EXPECT_EQ(vm.PendingError().first, "ReferenceError");
  // Takes the error so that the successful lookup that follows starts with nothing pending.
  EXPECT_EQ(vm.TakeError(), 1065);
  ASSERT_TRUE(vm->GetClassValueByName("test.Point", 10, domain, &out));
  EXPECT_EQ(out.GetKind(), ValueKind::Class);
  EXPECT_EQ(out.GetObject(), Lookup(vm, "test.Point"));

  Value three;
  three.InitInt(3);
  EXPECT_TRUE(vm->IsOfClassName(three, "int", domain));
  EXPECT_FALSE(vm->IsOfClassName(three, "String", domain));
  // An unknown class name makes the test false, just as a class that does not fit.
  EXPECT_FALSE(vm->IsOfClassName(three, "no.Such", domain));
}

TEST(ClassLookup, TypeRecordsFindResultTraitsAndCoerce) {
  TestVm vm;
  const NativeTypeRecord intType = {NativeTypeRecord::kFlag_Always, "int", "", nullptr, kNoInterfaces};
  const NativeTypeRecord unknownType = {NativeTypeRecord::kFlag_Always, "Nope", "nope", nullptr, kNoInterfaces};
  ClassDomain* domain = vm->GetDefaultDomain();
  InstanceTraits* objectTraits = vm->GetCoreInstanceTraits(kCore_Object);

  NativeMethodRecord method = {nullptr, nullptr, "m", nullptr, 0};
  // A method without a result type, and below one whose type names no known class, both fall back
  // to the Object traits, so callers get usable traits in each case.
  EXPECT_EQ(vm->FindResultInstanceTraits(&method, domain), objectTraits);
  method.pResultType = &unknownType;
  EXPECT_EQ(vm->FindResultInstanceTraits(&method, domain), objectTraits);
  method.pResultType = &AS3::Test::kPointType;
  InstanceTraits* pointTraits = vm->FindResultInstanceTraits(&method, domain);
  EXPECT_EQ(pointTraits, Lookup(vm, "test.Point")->GetInstanceTraits());

  CountedValue in, out;
  in.AssignString(vm.Str("42"));
  // The target class is found from the record's name and package, and the String "42" becomes the
  // int 42.
  vm->CoerceToNativeType(&intType, &out, in);
  ASSERT_EQ(out.GetKind(), ValueKind::Int);
  EXPECT_EQ(out.GetInt(), 42);
  vm->CoerceToNativeType(&unknownType, &out, in);
  EXPECT_EQ(TestVm::Text(out), "42");
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST(ClassLookup, ThroughGlobalsANamespaceSetReachesBuiltinClasses) {
  TestVm vm;
  NamespaceObject* nope = vm->GetNamespaceFromText(NamespaceKind::Public, "nope");
  NamespaceObject* testNs = vm->GetNamespaceFromText(NamespaceKind::Public, "test");
  // The namespace without a Point comes first, so the lookup must go on to the next member after a
  // miss instead of giving up.
  NamespaceObject* members[2] = {nope, testNs};
  NamespaceSet* set = new (vm->GetHeap()) NamespaceSet(vm->GetCollector(), vm->GetHeap(), members, 2);
  Multiname name(nullptr, vm.Str("Point"));
  name.SetNamespaceSet(set);
  TypeTraits* found = vm->FindClassThroughGlobals(vm->GetGlobalObjects(), name, vm->GetDefaultDomain());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, Lookup(vm, "test.Point")->GetStaticTraits());
  set->Release();
  nope->Release();
  testNs->Release();
}

// Compilers put the file's private namespace (often with the empty URI)
// before the public one in the sets of library names. Only the package
// namespace may make the class, so the class that a script names is the
// class of the errors the VM throws.
TEST(ClassLookup, OnlyAPackageNamespaceMakesABuiltinClass) {
  const NamespaceKind kinds[] = {NamespaceKind::Private, NamespaceKind::PackageInternal, NamespaceKind::Protected,
                                 NamespaceKind::Explicit};
  for (NamespaceKind kind : kinds) {
    SCOPED_TRACE(int(kind));
    // Each kind gets a new VM, because a TypeError class cached by an earlier round would hide
    // whether this round made one.
    TestVm vm;
    GlobalObject* global = vm->GetGlobalObject();
    NamespaceObject* hidden = vm->GetNamespaceFromText(kind, "");
    NamespaceObject* pub = vm->GetNamespaceFromText(NamespaceKind::Public, "");
    const UPInt made = global->GetCreatedClassCount();

    // With only the hidden namespace the name must not resolve, and the unchanged count shows that
    // no class was made on the way.
    Multiname direct(hidden, vm.Str("TypeError"));
    EXPECT_EQ(vm->FindClassTraits(direct, vm->GetDefaultDomain()), nullptr);
    EXPECT_EQ(global->GetCreatedClassCount(), made);

    // The hidden namespace is put first, so a lookup that let it make the class would stop there
    // and never reach the public one.
    NamespaceObject* members[2] = {hidden, pub};
    NamespaceSet* set = new (vm->GetHeap()) NamespaceSet(vm->GetCollector(), vm->GetHeap(), members, 2);
    Multiname name(nullptr, vm.Str("TypeError"));
    name.SetNamespaceSet(set);
    StaticTraits* named = AsStaticTraits(vm->FindClassTraitsForMultiname(name, vm->GetDefaultDomain()));
    ASSERT_NE(named, nullptr);
    const UPInt afterLookup = global->GetCreatedClassCount();

    // The VM now throws a TypeError of its own. The thrown value must be an instance of the class
    // found by name, and the count must stand still, since a second TypeError class would make a
    // script's type check on the error fail.
    vm->ThrowTypeError(1006);
    ASSERT_TRUE(vm->IsExceptionPending());
    // The counted copy keeps the error object alive after ClearException has dropped the VM's
    // pending value.
    const CountedValue thrown(vm->GetPendingException());
    vm->ClearException();
    EXPECT_TRUE(vm->IsOfType(thrown, named));
    EXPECT_EQ(global->GetCreatedClassCount(), afterLookup);
    set->Release();
    pub->Release();
    hidden->Release();
  }
}

TEST(ClassLookup, CyclicBasesRaiseVerifyErrorInsteadOfRecursing) {
  TestVm vm(ClassDomainTestRecords::kCycleMaster);
  NamespaceObject* testNs = vm->GetNamespaceFromText(NamespaceKind::Public, "test");
  // CycleA is asked for again at the end: the first failure must not leave a half-made class that
  // the second attempt would return. Each round takes its error, so the next one starts with none
  // pending.
  for (const char* text : {"test.CycleA", "test.CycleB", "test.CycleSelf", "test.CycleA"}) {
    EXPECT_EQ(Lookup(vm, text), nullptr) << text;
    EXPECT_EQ(vm.PendingError().first, "VerifyError") << text;
    EXPECT_EQ(vm.TakeError(), 1014) << text;
  }
  // No member of a cycle may stay registered in the system domain, or later lookups would find a
  // class whose bases were never completed.
  for (const char* name : {"CycleA", "CycleB", "CycleSelf"})
    EXPECT_EQ(vm->GetSystemDomain()->FindOwnEntry(vm.Str(name), testNs), nullptr) << name;
  // Other classes are still made.
  EXPECT_NE(Lookup(vm, "test.Point"), nullptr);
  testNs->Release();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
