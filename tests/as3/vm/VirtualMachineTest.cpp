// The VM object: construction order and state, frames, the final
// collection at destruction.
#include "as3/vm/VirtualMachine.h"

#include <gtest/gtest.h>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

TEST(VirtualMachineTest, ConstructsWithCoreClassesInTheSystemDomain) {
  TestVm vm;
  ASSERT_TRUE(vm->IsInitialised());
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(vm->GetDefaultDomain()->GetParent(), vm->GetSystemDomain());
  // The names must stand in CoreClass order, because the loop below turns the index into a
  // CoreClass by a plain cast.
  const char* names[kCoreClassCount] = {"Class",  "Object", "Namespace", "Function",   "Boolean",
                                        "Number", "int",    "uint",      "String",     "Array",
                                        "QName",  "Catch",  "Vector",    "Vector$int", "Vector$uint",
                                        "Vector$double", "Vector$String", "ApplicationDomain", "Domain"};
  for (UInt32 c = 0; c < kCoreClassCount; ++c) {
    StaticTraits* traits = vm->GetCoreClassTraits(CoreClass(c));
    ASSERT_NE(traits, nullptr) << names[c];
    EXPECT_EQ(TestVm::Text(traits->GetName()), names[c]);
    // A domain entry is keyed by the name and namespace of the instance traits, while the traits
    // it stores are the static ones.
    InstanceTraits* inst = traits->GetInstanceTraits();
    // Found through the default domain, registered in the system one.
    EXPECT_EQ(vm->GetSystemDomain()->FindOwnEntry(inst->GetName(), inst->GetNameNamespace())->pTraits, traits);
    EXPECT_EQ(vm->GetDefaultDomain()->FindClassByNameOrNull(inst->GetName(), inst->GetNameNamespace()), traits);
  }
  // The loop above got the bare name "Domain" from GetName; the package appears only in the
  // qualified form.
  EXPECT_EQ(TestVm::Text(vm->GetCoreClassTraits(kCore_Domain)->GetQualifiedName(true)), "flash.system.Domain");
  // Object is the parent of Class.
  EXPECT_EQ(vm->GetClassTraits()->GetParent(), vm->GetObjectClassTraits());
}

TEST(VirtualMachineTest, KnowsItsFourNamespacesAndGlobalObject) {
  TestVm vm;
  struct Case {
    NamespaceObject* ns;
    const char* uri;
  } cases[] = {{vm->GetPublicNamespace(), ""},
               {vm->GetAS3Namespace(), kAS3NamespaceUri},
               {vm->GetVectorNamespace(), "__AS3__.vec"},
               {vm->GetXmlNamespace(), "http://www.w3.org/XML/1998/namespace"}};
  for (const Case& c : cases) {
    ASSERT_NE(c.ns, nullptr);
    // All four share the Public kind, so only the URI tells them apart.
    EXPECT_EQ(c.ns->GetKind(), NamespaceKind::Public);
    EXPECT_EQ(TestVm::Text(c.ns->GetUri()), c.uri);
  }
  ASSERT_NE(vm->GetGlobalObject(), nullptr);
  // A fresh VM holds exactly one global object, and the list, the direct getter and the global
  // Value must all lead to it.
  ASSERT_EQ(vm->GetGlobalObjects().GetSize(), 1u);
  EXPECT_EQ(vm->GetGlobalObjects()[0], vm->GetGlobalObject());
  EXPECT_EQ(vm->GetGlobalValue().GetObject(), vm->GetGlobalObject());
  EXPECT_TRUE(vm->GetGlobalTraits()->IsGlobal());
  EXPECT_FALSE(vm->IsE4XEnabled());
}

TEST(VirtualMachineTest, ClassClassHasAPrototypeAndTheStandardMembers) {
  TestVm vm;
  ClassObject* classClass = vm->GetCoreClass(kCore_Class);
  ASSERT_NE(classClass, nullptr);
  ScriptObject* prototype = classClass->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  Value* ctor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(ctor, nullptr);
  EXPECT_EQ(ctor->GetObject(), classClass);
  for (CoreClass c : {kCore_Class, kCore_Object, kCore_Namespace}) {
    StaticTraits* traits = vm->GetCoreClassTraits(c);
    for (const char* name : {"prototype", "length", "toString"}) {
      // The lookup writes the slot index through this pointer; the test needs only a non-null
      // result and leaves the index unchecked.
      SInt32 index = -1;
      EXPECT_NE(traits->FindSlotInNamespace(vm.Str(name), vm->GetPublicNamespace(), &index, nullptr), nullptr)
          << name;
    }
    SInt32 index = -1;
    EXPECT_NE(traits->FindSlotInNamespace(vm.Str("hasOwnProperty"), vm->GetAS3Namespace(), &index, nullptr),
              nullptr);
    // The offset of six is expected alike for Class, Object and Namespace, so a change to the
    // members they share has to keep the three in step.
    EXPECT_EQ(traits->GetSlots().GetLayoutStart(), traits->GetSlots().GetBase() + 6);
  }
}

TEST(VirtualMachineTest, TheHundredAndTwentyNinthFrameRaisesError1023) {
  TestVm vm;
  for (UInt32 i = 0; i < VirtualMachine::kMaxFrames; ++i) {
    // ReserveFrame hands out storage without raising the frame count. The frame is built there by
    // placement new, and CommitFrame then makes it the top one.
    InterpreterFrame* frame = vm->ReserveFrame();
    ASSERT_NE(frame, nullptr) << i;
    new (frame) InterpreterFrame();
    vm->CommitFrame();
  }
  EXPECT_EQ(vm->GetFrameCount(), 128u);
  // With 128 frames committed the next reservation returns null and leaves Error 1023 pending. The
  // count stays at 128, so a caller that gets null has nothing to commit or pop.
  EXPECT_EQ(vm->ReserveFrame(), nullptr);
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("Error"), 1023));
  EXPECT_EQ(vm->GetFrameCount(), 128u);
  vm->ClearException();
  // The VM destroys the frames still in use.
}

TEST(VirtualMachineTest, CurrentDomainFollowsTheTopFrame) {
  TestVm vm;
  EXPECT_EQ(vm->GetCurrentClassDomain(), vm->GetDefaultDomain());
  // Create returns a reference owned by the test, which is given back only after the frame that
  // points to the domain has been popped and destroyed.
  ClassDomain* child = ClassDomain::Create(vm->GetDefaultDomain(), vm.Get());
  InterpreterFrame* frame = vm->ReserveFrame();
  new (frame) InterpreterFrame();
  frame->pDomain = child;
  vm->CommitFrame();
  EXPECT_EQ(vm->GetCurrentClassDomain(), child);
  // PopFrame takes the frame off the stack but does not run its destructor, so the test that built
  // it by placement new ends it by hand.
  vm->PopFrame();
  frame->~InterpreterFrame();
  EXPECT_EQ(vm->GetCurrentClassDomain(), vm->GetDefaultDomain());
  child->Release();
}

TEST(VirtualMachineTest, StaticTraitsOfValues) {
  TestVm vm;
  StaticTraits* object = vm->GetObjectClassTraits();
  Value v;
  // A String Value without a node counts as null.
  v.InitUndefined();
  v.mFlags = UInt32(ValueKind::String);
  EXPECT_EQ(vm->GetStaticTraits(v), object);
  v.InitUndefined();
  EXPECT_EQ(vm->GetStaticTraits(v), object);
  v.InitNull();
  EXPECT_EQ(vm->GetStaticTraits(v), object);
  v.InitInt(3);
  EXPECT_EQ(vm->GetStaticTraits(v), vm->GetCoreClassTraits(kCore_Int));
  v.InitNumber(0.5);
  EXPECT_EQ(vm->GetStaticTraits(v), vm->GetCoreClassTraits(kCore_Number));
  // A null thunk is enough here, since the kind of the Value alone selects Function.
  v.InitThunk(nullptr);
  EXPECT_EQ(vm->GetStaticTraits(v), vm->GetCoreClassTraits(kCore_Function));
  v.InitClass(vm->GetCoreClass(kCore_Array));
  EXPECT_EQ(vm->GetStaticTraits(v), vm->GetCoreClassTraits(kCore_Array));
  // Undefined, null, numbers and the null thunk were overwritten without a Release because they
  // hold no count. A class or object Value does hold one and must be released before v is reused.
  v.Release();
  ScriptObject* array = vm->MakeArray();
  ASSERT_NE(array, nullptr);
  v.InitObject(array);
  // InitObject took its own reference, so dropping the one from MakeArray leaves v as the sole
  // owner. An array instance then yields the same static traits as the Array class itself did.
  array->Release();
  EXPECT_EQ(vm->GetStaticTraits(v), vm->GetCoreClassTraits(kCore_Array));
  v.Release();
}

TEST(VirtualMachineTest, DestructionFreesScriptCycles) {
  TestVm vm;
  ScriptObject* a = vm->MakeObject();
  ScriptObject* b = vm->MakeObject();
  ASSERT_TRUE(a && b);
  Value va, vb;
  va.InitObject(a);
  vb.InitObject(b);
  ASSERT_TRUE(a->AddDynamicPropertyByString(vm.Str("other"), vb, 0));
  ASSERT_TRUE(b->AddDynamicPropertyByString(vm.Str("other"), va, 0));
  // Each object now has three references: the one from MakeObject, the one in its Value and the
  // one in the other's property. Releasing the first two kinds leaves a count of one each, which
  // plain counting can never bring to zero.
  va.Release();
  vb.Release();
  // The proxy is held by its own reference and outlives its target, so it can still be read after
  // the VM is gone; pTarget turns null when the object dies.
  WeakProxy* proxy = a->GetWeakProxy();
  ASSERT_NE(proxy, nullptr);
  a->Release();
  b->Release();
  // Only the cycle keeps them.
  EXPECT_NE(proxy->pTarget, nullptr);
  // The VM is destroyed explicitly, not at the end of the scope, so that the result can be checked
  // afterwards.
  vm.DestroyVm();
  EXPECT_EQ(proxy->pTarget, nullptr);
  proxy->Release();
}

TEST(VirtualMachineTest, PendingExceptionProtocol) {
  TestVm vm;
  Value s = vm.StrValue("thrown");
  vm->SetPendingException(s);
  // The VM keeps its own reference to the thrown value, so the text must still be readable after
  // the local one is released.
  s.Release();
  EXPECT_TRUE(vm->IsExceptionPending());
  EXPECT_EQ(TestVm::Text(vm->GetPendingException()), "thrown");
  vm->ClearException();
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(vm->GetPendingException().IsUndefined());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
