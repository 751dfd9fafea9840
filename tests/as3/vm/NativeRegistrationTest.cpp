// Native registration: members of built-in classes from their records
// (namespaces, accessors, fields, refusals), the six standard members of
// class objects, interfaces of records, the "not implemented" notice and
// the extension package.
#include <gtest/gtest.h>

#include <string>

#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Turns small constant record tables into traits and classes and checks what the VM makes of them.
// The class records listed in kExtraClasses go to the fixture's TestVm, so their classes are made
// by name on lookup; the other class records are handed by address to traits constructors or to
// AddNativeMethod. The tests then read slots back and follow them into the method table, where an
// entry is recognised by the address of its record. A refusal shows as a pending error, which a
// test has to take before it provokes the next one.
constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kInterface = NativeTypeRecord::kFlag_Interface;
// Rounds the size of the bare C++ object up to a multiple of 16: a size of 40 gives 55 & ~15 = 48,
// and 48 stays 48. The mask is built as UPInt so that its high bits do not cut the sum.
constexpr UInt32 kObjectSize = UInt32((sizeof(ScriptInstance) + 15) & ~UPInt(15));

// Leaves the result and the error state alone. The records share this function, so its address
// cannot tell them apart; the tests compare record addresses instead.
void NopThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}

// Class-side and instance traits of a record, as the library's factories
// build them (no class object).
template <const NativeClassRecord* Record>
StaticTraits* Build(VirtualMachine* vm) {
  Heap* heap = vm->GetHeap();
  // Both traits are created before either is checked, so one failure branch can release whichever
  // of the two exists.
  StaticTraits* st = new (heap) StaticTraits(vm, Record);
  ObjectTraits* it = new (heap) ObjectTraits(vm, Record);
  // A constructor has no return value, so a refusal inside it is visible only as a pending
  // exception; non-null pointers alone do not mean success.
  if (!st || !it || vm->IsExceptionPending()) {
    if (st) st->Release();
    if (it) it->Release();
    return nullptr;
  }
  // The records that use this factory declare no fields, so the size passed is that of a plain
  // ScriptInstance.
  it->LayOutSlots(kObjectSize);
  st->SetObjectTraits(it);
  // Drops the creation count held here. This has to follow SetObjectTraits, because from now on
  // the class-side traits must keep the instance traits alive.
  it->Release();
  // Goes out with its creation count, which the caller takes over.
  return st;
}

// test.IRunnable { function run(); }
const NativeTypeRecord kIRunnableType = {kAlways | kInterface, "IRunnable", "test", nullptr, kNoInterfaces};
// The URI is the package, a colon and the interface name. An implementing class has to use the
// same text for its own method to be matched with this one.
const NativeMethodRecord kIRunnableMethods[1] = {
    {NopThunk, nullptr, "run", "test:IRunnable", PackMethod(0, kMember_Method, 0, 0)}};
// The declaration lets the initializer below pass the record's own address as template argument,
// which ties one Build function to one record.
extern const NativeClassRecord kIRunnableClass;
// The 1 is the length of kIRunnableMethods. Counts and arrays are separate members of the record,
// so a change to one needs the same change to the other.
const NativeClassRecord kIRunnableClass = {&kIRunnableType, Build<&kIRunnableClass>, 0, 0, 1, 0, nullptr, nullptr,
                                           kIRunnableMethods, nullptr};

// test.Runner implements IRunnable with its own run; test.LazyRunner
// implements it without defining run.
const NativeTypeRecord* const kRunnableList[] = {&kIRunnableType, nullptr};
const NativeTypeRecord kRunnerType = {kAlways, "Runner", "test", &kObjectType, kRunnableList};
// Same name and URI as the interface's record but a record of its own, so a test can see by
// address which of the two ended up in the method table.
const NativeMethodRecord kRunnerMethods[1] = {
    {NopThunk, nullptr, "run", "test:IRunnable", PackMethod(0, kMember_Method, 0, 0)}};
extern const NativeClassRecord kRunnerClass;
const NativeClassRecord kRunnerClass = {&kRunnerType, Build<&kRunnerClass>, 0, 0, 1, 0, nullptr, nullptr,
                                        kRunnerMethods, nullptr};
const NativeTypeRecord kLazyRunnerType = {kAlways, "LazyRunner", "test", &kObjectType, kRunnableList};
extern const NativeClassRecord kLazyRunnerClass;
// With no members declared here, whatever is found under run on this class must have come from the
// interface.
const NativeClassRecord kLazyRunnerClass = {&kLazyRunnerType, Build<&kLazyRunnerClass>, 0, 0, 0, 0, nullptr,
                                            nullptr, nullptr, nullptr};

// test.Base and test.Derived extends Base.
const NativeTypeRecord kBaseType = {kAlways, "Base", "test", &kObjectType, kNoInterfaces};
extern const NativeClassRecord kBaseClass;
const NativeClassRecord kBaseClass = {&kBaseType, Build<&kBaseClass>, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr};
// The parent is named by its type record, not by its class record. Looking up Derived therefore
// has to find the class record of Base first.
const NativeTypeRecord kDerivedType = {kAlways, "Derived", "test", &kBaseType, kNoInterfaces};
extern const NativeClassRecord kDerivedClass;
const NativeClassRecord kDerivedClass = {&kDerivedType, Build<&kDerivedClass>, 0, 0, 0, 0, nullptr, nullptr,
                                         nullptr, nullptr};

// The list ends with null. Class records that are absent here (kMembersClass, kBrokenClass,
// kUtilsClass, kRootClass) have a null factory and are used by address instead.
const NativeClassRecord* const kExtraClasses[] = {&kIRunnableClass, &kRunnerClass, &kLazyRunnerClass,
                                                  &kBaseClass,      &kDerivedClass, nullptr};

// A class that names an interface no table knows.
const NativeTypeRecord kMissingType = {kAlways | kInterface, "Missing", "test", nullptr, kNoInterfaces};
// Null ends the list, so it counts as one interface. No class record refers to kMissingType, which
// is what makes the binding fail.
const NativeTypeRecord* const kMissingList[] = {&kMissingType, nullptr};
const NativeTypeRecord kBrokenType = {kAlways, "Broken", "test", &kObjectType, kMissingList};
const NativeClassRecord kBrokenClass = {&kBrokenType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// test.Members: accessors, a replaced method, namespaced methods, fields.
const NativeMethodRecord kMembers[] = {
    {NopThunk, nullptr, "value", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {NopThunk, nullptr, "value", nullptr, PackMethod(0, kMember_Setter, 1, 1)},
    {NopThunk, nullptr, "twice", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {NopThunk, nullptr, "twice", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {NopThunk, nullptr, "read", "test:IInput", PackMethod(0, kMember_Method, 0, 0)},
};
// PackField takes the offset, the namespace kind, the field type and the read-only mark. For
// count, 48 and true must come back as offset 48 and a read-only slot. Only hidden has a kind
// other than 0, so a public lookup must miss it.
const NativeFieldRecord kMemberFields[] = {
    {"count", nullptr, PackField(48, 0, kField_Int, true)},
    {"any", nullptr, PackField(56, 0, kField_Value, false)},
    {"hidden", nullptr, PackField(88, UInt32(NamespaceKind::PackageInternal), kField_Number, false)},
};
const NativeTypeRecord kMembersType = {kAlways, "Members", "test", &kObjectType, kNoInterfaces};
// The counts 5 and 3 are the lengths of kMembers and kMemberFields. The five method records give
// three names: value as a getter and setter pair, twice given two times, and read.
const NativeClassRecord kMembersClass = {&kMembersType, nullptr, 0, 0, 5, 3, nullptr, nullptr, kMembers,
                                         kMemberFields};

// Package-level functions of flash.utils.
const NativeTypeRecord kUtilsType = {kAlways, "", "flash.utils", nullptr, kNoInterfaces};
// The empty class name in kUtilsType makes a member without a URI take the package, flash.utils,
// as its namespace; under a named class such a member lands in the public namespace with an empty
// URI.
const NativeClassRecord kUtilsClass = {&kUtilsType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// Not counted in kUtilsClass, whose method count is 0; the namespace test passes it to
// AddNativeMethod by hand.
const NativeMethodRecord kGetTimer = {NopThunk, nullptr, "getTimer", nullptr, PackMethod(0, kMember_Method, 0, 0)};

// A class record without a parent type, with one static field.
const NativeTypeRecord kRootType = {kAlways, "Root", "test", nullptr, kNoInterfaces};
const NativeFieldRecord kRootStatics[] = {{"LIMIT", nullptr, PackField(64, 0, kField_Int, true)}};
// The 1 counts the static fields. As there is no parent type, the six standard members come first
// and LIMIT becomes slot 6.
const NativeClassRecord kRootClass = {&kRootType, nullptr, 0, 1, 0, 0, nullptr, kRootStatics, nullptr, nullptr};

// The framework builds a new fixture for every test, so each one starts with a VM in which no
// class of another test has been made and no error is left over.
class NativeRegistrationTest : public ::testing::Test {
 protected:
  NativeRegistrationTest() : mVm(kExtraClasses) {}

  VirtualMachine* VM() const { return mVm.Get(); }
  ScriptString Str(const char* text) const { return mVm.Str(text); }
  // Matches the name together with its namespace and gives null when no slot fits, so callers
  // assert before they use the result. The field hidden, for example, is missed in the public
  // namespace and found in the internal one.
  SlotEntry* Find(TypeTraits* traits, const char* name, NamespaceObject* ns) const {
    return traits->FindSlotInNamespace(Str(name), ns, nullptr, nullptr);
  }
  // The first call for a name makes the class, later ones find it. Adopt takes over the count of
  // the namespace; the traits come back without a count for the caller, and the tests here do not
  // release them.
  StaticTraits* FindClass(const char* name) const {
    GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(NamespaceKind::Public, "test"));
    return mVm->FindOrCreateClassTraits(Str(name), ns.Get(), mVm->GetSystemDomain());
  }
  // Puts the VM in front of the given arguments. Adopt takes over the creation count, so the
  // object goes away with the reference.
  template <typename T, typename... Args>
  GcRef<T> Make(Args... args) const {
    return GcRef<T>::Adopt(new (mVm->GetHeap()) T(mVm.Get(), args...));
  }
  // Instance traits without parent or members.
  GcRef<GeneratedObjectTraits> Blank() const {
    NamespaceObject* pub = mVm->GetPublicNamespace();
    // This count is not released here; it goes along with the pointer into the constructor.
    pub->AddRef();
    // Without a parent there are no inherited slots, so the first member added becomes slot 0,
    // which the namespace test reads by index.
    return Make<GeneratedObjectTraits>(Str("T"), pub, static_cast<TypeTraits*>(nullptr), false, false);
  }
  // For methods and accessors the slot's offset is an index into the method table. A getter and
  // setter pair takes two neighbouring entries, so plus = 1 reaches the setter. Do not use it for
  // fields, whose offset is a place in the object.
  const Value& EntryOf(TypeTraits* traits, const SlotEntry* slot, UInt32 plus = 0) const {
    return traits->GetMethodTable()->GetEntry(slot->GetOffset() + plus);
  }

  // Outlives the references local to a test body, as the fixture is destroyed after the body
  // returns.
  TestVm mVm;
};

TEST_F(NativeRegistrationTest, RecordMembersBecomeAccessorsMethodsAndFields) {
  GcRef<ObjectTraits> t = Make<ObjectTraits>(&kMembersClass);
  ASSERT_FALSE(mVm->IsExceptionPending());
  NamespaceObject* pub = mVm->GetPublicNamespace();

  SlotEntry* value = Find(t.Get(), "value", pub);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetBinding(), kBinding_GetterSetter);
  // One slot serves both accessors: the getter's record sits at the slot's offset, the setter's at
  // the next entry.
  EXPECT_EQ(EntryOf(t.Get(), value).GetThunk(), &kMembers[0]);
  EXPECT_EQ(EntryOf(t.Get(), value, 1).GetThunk(), &kMembers[1]);

  // The second record of a name replaces the first in place.
  SlotEntry* twice = Find(t.Get(), "twice", pub);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->GetBinding(), kBinding_Method);
  EXPECT_EQ(EntryOf(t.Get(), twice).GetThunk(), &kMembers[3]);
  // No slot of the same name hangs behind this one. Had the second record been added rather than
  // put in place of the first, the older slot would still be linked here.
  EXPECT_EQ(twice->Next, -1);

  const struct {
    const char* name;
    UInt32 binding;
    UInt32 offset;
    bool readOnly;
  } fields[] = {{"count", kBinding_Int, 48, true}, {"any", kBinding_Value, 56, false}};
  for (const auto& f : fields) {
    SlotEntry* slot = Find(t.Get(), f.name, pub);
    ASSERT_NE(slot, nullptr) << f.name;
    EXPECT_EQ(slot->GetBinding(), f.binding) << f.name;
    EXPECT_EQ(slot->GetOffset(), f.offset) << f.name;
    EXPECT_EQ(slot->IsReadOnly(), f.readOnly) << f.name;
    EXPECT_TRUE(slot->IsUnmanaged()) << f.name;
  }
  // A field of another kind without a URI: that kind, the empty URI.
  EXPECT_EQ(Find(t.Get(), "hidden", pub), nullptr);
  GcRef<NamespaceObject> internal =
      GcRef<NamespaceObject>::Adopt(mVm->GetNamespace(NamespaceKind::PackageInternal, mVm->GetEmptyString()));
  SlotEntry* hidden = Find(t.Get(), "hidden", internal.Get());
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->GetBinding(), kBinding_Number);
}

TEST_F(NativeRegistrationTest, NamespaceOfAMemberFollowsItsUriOrItsPackage) {
  // The AS3 URI written elsewhere with the same text.
  const std::string as3Text(kAS3NamespaceUri);
  // c_str() has another address than kAS3NamespaceUri, so a comparison by pointer alone would miss
  // it. The string must live as long as the record is used.
  const NativeMethodRecord as3Method = {NopThunk, nullptr, "every", as3Text.c_str(),
                                        PackMethod(0, kMember_Method, 0, 0)};
  const NativeMethodRecord plainMethod = {NopThunk, nullptr, "plain", nullptr, PackMethod(0, kMember_Method, 0, 0)};
  const NativeMethodRecord ifaceMethod = {NopThunk, nullptr, "read", "test:IInput",
                                          PackMethod(0, kMember_Method, 0, 0)};
  // A null expected means that the case fixes only the kind and the URI text, not which namespace
  // object is used.
  const struct {
    const char* label;
    const NativeClassRecord* cls;
    const NativeMethodRecord* method;
    const char* uri;
    NamespaceObject* expected;  // the very object, when it must be one
  } cases[] = {
      {"AS3 URI by text", &kMembersClass, &as3Method, kAS3NamespaceUri, mVm->GetAS3Namespace()},
      {"AS3 URI by pointer", &kMembersClass, &mVm.Get()->GetLibrary()->pObjectStandardMethods[0], kAS3NamespaceUri,
       mVm->GetAS3Namespace()},
      {"class member without URI", &kMembersClass, &plainMethod, "", mVm->GetPublicNamespace()},
      {"interface URI", &kMembersClass, &ifaceMethod, "test:IInput", nullptr},
      {"package-level function", &kUtilsClass, &kGetTimer, "flash.utils", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // New traits for each case keep the added member at index 0.
    GcRef<GeneratedObjectTraits> t = Blank();
    ASSERT_TRUE(t->AddNativeMethod(c.cls, c.method));
    const SlotEntry* slot = t->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(TestVm::Text(slot->Name), c.method->Name);
    EXPECT_EQ(slot->pNamespace->GetKind(), NamespaceKind::Public);
    EXPECT_EQ(TestVm::Text(slot->pNamespace->GetUri()), c.uri);
    if (c.expected) {
      EXPECT_EQ(slot->pNamespace.Get(), c.expected);
    }
    EXPECT_EQ(slot->GetBinding(), kBinding_Method);
  }
}

// Tries a method over the field count and then a field of type 0. Both must return false, leave
// VerifyError 1053 and add no slot.
TEST_F(NativeRegistrationTest, RefusedMembersRaiseVerifyError1053) {
  GcRef<ObjectTraits> t = Make<ObjectTraits>(&kMembersClass);
  // Taken before the refusals, so that the comparison at the end shows a slot left behind by
  // either.
  const UInt32 slots = t->GetSlots().GetCount();
  const NativeMethodRecord overField = {NopThunk, nullptr, "count", nullptr, PackMethod(0, kMember_Method, 0, 0)};
  EXPECT_FALSE(t->AddNativeMethod(&kMembersClass, &overField));
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("VerifyError"), 1053));
  // Clears the error; otherwise the next check could be met by this one instead of by the field's
  // own refusal.
  mVm.TakeError();
  const NativeFieldRecord badType = {"bad", nullptr, PackField(8, 0, 0, false)};
  EXPECT_FALSE(t->AddNativeField(&badType));
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("VerifyError"), 1053));
  mVm.TakeError();
  EXPECT_EQ(t->GetSlots().GetCount(), slots);
  EXPECT_EQ(Find(t.Get(), "count", mVm->GetPublicNamespace())->GetBinding(), kBinding_Int);
}

TEST_F(NativeRegistrationTest, StandardMembersComeFirstAndMoveTheLayoutStart) {
  const struct {
    const char* name;
    bool as3;
    UInt32 binding;
  } members[] = {
      {"isPrototypeOf", true, kBinding_Method},        {"hasOwnProperty", true, kBinding_Method},
      {"propertyIsEnumerable", true, kBinding_Method}, {"prototype", false, kBinding_Getter},
      {"length", false, kBinding_Getter},              {"toString", false, kBinding_Method},
  };
  // Made without a record, so these traits get the standard members only through the explicit
  // call; root gets them in its constructor. Both then run through the same checks.
  GcRef<StaticTraits> blank = Make<StaticTraits>();
  ASSERT_TRUE(blank->AddStandardMembers());
  // A record without a parent type gets them before its statics.
  GcRef<StaticTraits> root = Make<StaticTraits>(&kRootClass);
  ASSERT_FALSE(mVm->IsExceptionPending());
  for (StaticTraits* t : {blank.Get(), root.Get()}) {
    EXPECT_TRUE(t->IsClassSide());
    // The six standard members hold indexes 0 to 5 and are left out of the layout, which starts at
    // 6.
    EXPECT_EQ(t->GetSlots().GetLayoutStart(), 6u);
    for (UInt32 i = 0; i < 6; ++i) {
      const SlotEntry* slot = t->GetSlot(i);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(TestVm::Text(slot->Name), members[i].name);
      EXPECT_EQ(slot->GetBinding(), members[i].binding) << members[i].name;
      EXPECT_EQ(slot->pNamespace.Get(), members[i].as3 ? mVm->GetAS3Namespace() : mVm->GetPublicNamespace());
    }
  }
  EXPECT_EQ(TestVm::Text(root->GetSlot(6)->Name), "LIMIT");
  EXPECT_EQ(root->GetSlots().GetCount(), 7u);
  // Adding them again replaces them where they are.
  ASSERT_TRUE(blank->AddStandardMembers());
  EXPECT_EQ(blank->GetSlots().GetCount(), 6u);
  EXPECT_EQ(blank->GetSlots().GetLayoutStart(), 6u);
}

// Takes the records from the class traits of Object but calls them with the class of test.Point as
// receiver. The answers must therefore come from self and not from the class on which the member
// was found.
TEST_F(NativeRegistrationTest, StandardMembersAnswerOnAClassObject) {
  StaticTraits* objectClass = mVm->GetObjectClassTraits();
  StaticTraits* point;
  {
    GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(NamespaceKind::Public, "test"));
    point = mVm->FindOrCreateClassTraits(Str("Point"), ns.Get(), mVm->GetSystemDomain());
  }
  ASSERT_NE(point, nullptr);
  ClassObject* cls = point->GetInstanceTraits()->GetClassObject();
  ASSERT_NE(cls, nullptr);
  Value self;
  self.InitClass(cls);
  // Calls a member's thunk directly, without the VM's own call path. With pending set, an error is
  // raised first, and the thunk must neither replace nor clear it: 1009 is still there afterwards.
  const auto call = [&](const char* name, bool pending) {
    const SlotEntry* slot = Find(objectClass, name, mVm->GetPublicNamespace());
    EXPECT_NE(slot, nullptr);
    const NativeMethodRecord* record = slot ? EntryOf(objectClass, slot).GetThunk() : nullptr;
    CountedValue result;
    // The failed lookup has been reported above; returning undefined avoids calling through a null
    // record.
    if (!record) return result;
    if (pending) mVm->ThrowTypeError(1009);
    record->Thunk(record, mVm.Get(), &self, &result, 0, nullptr);
    if (pending) {
      EXPECT_EQ(mVm.TakeError(), 1009);
    }
    return result;
  };
  EXPECT_EQ(TestVm::Text(call("toString", false)), "[class Point]");
  const CountedValue length = call("length", false);
  EXPECT_TRUE(length.IsKind(ValueKind::Int) && length.GetInt() == 1);
  const CountedValue prototype = call("prototype", false);
  EXPECT_TRUE(prototype.IsKind(ValueKind::Object));
  EXPECT_EQ(prototype.GetObject(), cls->GetPrototype());
  // With an exception pending the result stays as the caller made it.
  EXPECT_TRUE(call("length", true).IsUndefined());
  EXPECT_TRUE(call("toString", true).IsUndefined());
  // A plain Value is not released by its destructor, unlike the CountedValue results, so the count
  // from InitClass is given back by hand.
  self.Release();
}

TEST_F(NativeRegistrationTest, InterfacesOfARecordAreBoundAndAnswerTypeTests) {
  StaticTraits* iface = FindClass("IRunnable");
  StaticTraits* runner = FindClass("Runner");
  StaticTraits* lazy = FindClass("LazyRunner");
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(runner, nullptr);
  ASSERT_NE(lazy, nullptr);
  ASSERT_FALSE(mVm->IsExceptionPending());
  EXPECT_TRUE(iface->IsInterface());
  EXPECT_TRUE(iface->GetInstanceTraits()->IsInterface());

  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(NamespaceKind::Public, "test:IRunnable"));
  // Runner's own run stays; LazyRunner answers with the interface's entry.
  InstanceTraits* runnerTraits = runner->GetInstanceTraits();
  // The method table must hold Runner's record, not the interface's, although the two have the
  // same name and URI.
  EXPECT_EQ(EntryOf(runnerTraits, Find(runnerTraits, "run", ns.Get())).GetThunk(), &kRunnerMethods[0]);
  InstanceTraits* lazyTraits = lazy->GetInstanceTraits();
  SlotEntry* lazyRun = Find(lazyTraits, "run", ns.Get());
  ASSERT_NE(lazyRun, nullptr);
  EXPECT_EQ(EntryOf(lazyTraits, lazyRun).GetThunk(), &kIRunnableMethods[0]);

  for (StaticTraits* cls : {runner, lazy}) {
    EXPECT_TRUE(cls->GetInstanceTraits()->ImplementsInterface(iface->GetInstanceTraits()));
    // Mind the direction: the question is asked of the interface and the class is the argument.
    EXPECT_TRUE(iface->IsSubtypeOf(cls));
    Value instance;
    cls->GetInstanceTraits()->MakeInstance(&instance);
    EXPECT_TRUE(mVm->IsOfType(instance, iface));
    EXPECT_TRUE(mVm->IsOfType(instance, mVm->GetObjectClassTraits()));
    instance.Release();
  }
  // The counter-case: a plain Object implements nothing, so the type test must be able to say no.
  Value plain;
  mVm->GetCoreInstanceTraits(kCore_Object)->MakeInstance(&plain);
  EXPECT_FALSE(mVm->IsOfType(plain, iface));
  plain.Release();
}

TEST_F(NativeRegistrationTest, InterfaceThatResolvesToNoClassRaises1014) {
  GcRef<ObjectTraits> t = Make<ObjectTraits>(&kBrokenClass);
  // The count comes from the record's list and stays 1 even though the interface could not be
  // resolved; the failure shows only in the pending error.
  EXPECT_EQ(t->GetInterfaceCount(), 1u);
  EXPECT_EQ(mVm.PendingError(), std::make_pair(std::string("VerifyError"), 1014));
  mVm.TakeError();
}

TEST_F(NativeRegistrationTest, ParentRecordIsMadeBeforeTheClass) {
  GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(NamespaceKind::Public, "test"));
  // A precondition: if Base were there already, finding it later would not show that looking up
  // Derived made it.
  EXPECT_EQ(mVm->GetSystemDomain()->FindOwnEntry(Str("Base"), ns.Get()), nullptr);
  StaticTraits* derived = FindClass("Derived");
  ASSERT_NE(derived, nullptr);
  const ClassDomain::Entry* base = mVm->GetSystemDomain()->FindOwnEntry(Str("Base"), ns.Get());
  ASSERT_NE(base, nullptr);
  // Parent links run in parallel: class side to class side here, instance traits to instance
  // traits below.
  EXPECT_EQ(derived->GetParent(), base->pTraits);
  EXPECT_EQ(derived->GetInstanceTraits()->GetParent(),
            static_cast<StaticTraits*>(base->pTraits)->GetInstanceTraits());
  // The argument picks the separator, true for a dot and false for a double colon.
  EXPECT_EQ(TestVm::Text(derived->GetQualifiedName(true)), "test.Derived");
  EXPECT_EQ(TestVm::Text(derived->GetQualifiedName(false)), "test::Derived");
}

TEST_F(NativeRegistrationTest, NotImplementedNoticeNamesTheMember) {
  // The URI and its double colon appear only for a URI that is neither null nor empty. Without a
  // name the parentheses go too, which leaves two spaces in the last text.
  const struct {
    const char* uri;
    const char* name;
    const char* text;
  } cases[] = {
      {"flash.display", "foo", "The method flash.display::foo() is not implemented\n"},
      {nullptr, "bar", "The method bar() is not implemented\n"},
      {"", "baz", "The method baz() is not implemented\n"},
      {nullptr, nullptr, "The method  is not implemented\n"},
  };
  for (const auto& c : cases) {
    const NativeMethodRecord record = {NotImplementedThunk, nullptr, c.name, c.uri,
                                       PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
    Value self = Value::GetUndefinedConst();
    CountedValue result;
    // A marker value: the thunk must leave the result as it was, so 5 has to be there after the
    // call.
    result.SetInt(5);
    // Lines of the previous case would spoil the count of exactly one.
    mVm.Log.Lines.clear();
    record.Thunk(&record, mVm.Get(), &self, &result, 0, nullptr);
    ASSERT_EQ(mVm.Log.Lines.size(), 1u);
    EXPECT_EQ(mVm.Log.Lines[0].first, HostLog::kType_Notice);
    EXPECT_EQ(mVm.Log.Lines[0].second, c.text);
    EXPECT_TRUE(result.IsKind(ValueKind::Int) && result.GetInt() == 5);
  }
  EXPECT_FALSE(mVm->IsExceptionPending());
}

TEST_F(NativeRegistrationTest, ExtensionPackageIsAPrefixOfTheUri) {
  // The prefix must be complete and at the start: ambrel.vy is one letter short, and xambrel.vyx
  // holds the text one letter too late.
  const struct {
    const char* uri;
    bool extension;
  } cases[] = {
      {"ambrel.vyx", true}, {"ambrel.vyx.text", true}, {"ambrel.vy", false}, {"", false}, {"flash.display", false},
      {"xambrel.vyx", false},
  };
  EXPECT_STREQ(kExtensionPackage, "ambrel.vyx");
  for (const auto& c : cases) {
    GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(mVm->GetNamespaceFromText(NamespaceKind::Public, c.uri));
    EXPECT_EQ(IsExtensionPackageNamespace(ns.Get()), c.extension) << c.uri;
  }
  // Null is a permitted argument and counts as no extension namespace.
  EXPECT_FALSE(IsExtensionPackageNamespace(nullptr));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
