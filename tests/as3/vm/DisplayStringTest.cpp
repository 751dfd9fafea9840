// The display text of Values of every kind; no script code runs.
#include <gtest/gtest.h>

#include <string>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// A toString that must not be called.
void FailingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  // ADD_FAILURE marks the test failed but does not return, so the throw below also runs. It leaves
  // an exception pending, which a test can detect with IsExceptionPending.
  ADD_FAILURE() << "display text ran script code";
  vm->ThrowRangeError(2006);
}
const NativeMethodRecord kFailing = {FailingThunk, nullptr, "toString", nullptr, PackMethod(0, kMember_Method, 0, 0)};

class DisplayStringTest : public ::testing::Test {
 protected:
  // Checks that the string is valid before reading it, so a kind whose text is empty still has to
  // yield a real string object and not an invalid one.
  std::string Display(const Value& v) {
    const ScriptString s = ValueToDisplayString(v, mVm->GetNames());
    EXPECT_TRUE(s.IsValid());
    return TestVm::Text(s);
  }
  // Takes raw kind bits so that numbers without a valid kind, such as 6 and 15, can be tried as
  // well. The creation reference is dropped before the text is made, so from then on the namespace
  // lives through the reference in v, which the last Release gives back.
  std::string DisplayNamespace(UInt32 kindBits, const char* uri) {
    NamespaceObject* ns = new (mVm->GetHeap())
        NamespaceObject(mVm.Get(), NamespaceKind(kindBits), mVm.Str(uri), nullptr, Value::GetUndefinedConst());
    Value v;
    v.InitObjectKind(ValueKind::Namespace, ns);
    ns->Release();
    const std::string text = Display(v);
    v.Release();
    return text;
  }

  TestVm mVm;
};

TEST_F(DisplayStringTest, PrimitivesAndInternalKinds) {
  Value v;
  v.InitUndefined();
  EXPECT_EQ(Display(v), "undefined");
  v.InitBool(true);
  EXPECT_EQ(Display(v), "true");
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so the minimum
  // cannot be spelled as one negated int literal.
  v.InitInt(-2147483647 - 1);
  EXPECT_EQ(Display(v), "-2147483648");
  v.InitUInt(4294967295u);
  EXPECT_EQ(Display(v), "4294967295");
  v.InitNumber(1.5e-7);
  EXPECT_EQ(Display(v), "1.5e-7");
  v.InitNull();
  EXPECT_EQ(Display(v), "null");
  v.InitClass(nullptr);
  EXPECT_EQ(Display(v), "null");
  v.InitThunk(&kFailing);
  EXPECT_EQ(Display(v), "thunk");
  v.InitMethodInd(4, nullptr);
  EXPECT_EQ(Display(v), "");
  v.InitTraitsRef(ValueKind::StaticTraitsRef, mVm->GetObjectClassTraits(), Value::kNeverNull);
  EXPECT_EQ(Display(v), "");
  v.InitVTableInd(12, mVm->GetObjectClassTraits());
  EXPECT_EQ(Display(v), "VTable ind: 12");

  Value s = mVm.StrValue("a b");
  EXPECT_EQ(Display(s), "a b");
  s.Release();
}

TEST_F(DisplayStringTest, NamespacesShowKindAndUri) {
  // The uri follows the kind after one space. With an empty uri the space goes too, so kind 0 with
  // "" gives "public" and not "public ".
  EXPECT_EQ(DisplayNamespace(3, "x"), "private x");
  EXPECT_EQ(DisplayNamespace(0, ""), "public");
  EXPECT_EQ(DisplayNamespace(2, "p"), "static protected p");
  EXPECT_EQ(DisplayNamespace(5, ""), "package internal");
  EXPECT_EQ(DisplayNamespace(6, "u"), "Invalid Namespace type u");
  EXPECT_EQ(DisplayNamespace(15, ""), "Invalid Namespace type");
}

// Objects show their class name, never their own toString.
TEST_F(DisplayStringTest, ObjectsShowTheirClass) {
  ScriptObject* object = mVm->MakeObject();
  ASSERT_TRUE(object);
  Value method;
  method.InitThunk(&kFailing);
  // Gives the object a toString that fails the test when called, so any lookup of script text on
  // the object is noticed.
  ASSERT_TRUE(object->AddDynamicPropertyByString(mVm.Str("toString"), method, 0));
  const struct {
    ValueKind Kind;
    const char* Want;
  } kCases[] = {
      {ValueKind::Object, "[object Object]"},
      {ValueKind::Function, "function Function() {}"},
      {ValueKind::ThunkFunction, "thunk function"},
  };
  // The same object is wrapped under three kinds, so the differing texts must come from the kind
  // of the Value. Releasing v gives back that Value's reference, and the object stays alive for
  // the closures below.
  for (const auto& c : kCases) {
    Value v;
    v.InitObjectKind(c.Kind, object);
    EXPECT_EQ(Display(v), c.Want);
    v.Release();
  }
  Value closure;
  closure.InitThunkClosure(&kFailing, object);
  EXPECT_EQ(Display(closure), "ThunkClosure");
  closure.Release();
  closure.InitVTableIndClosure(0, object, false);
  EXPECT_EQ(Display(closure), "VTableIndClosure");
  closure.Release();
  object->Release();

  Value cls;
  cls.InitClass(mVm->GetArrayClass());
  EXPECT_EQ(Display(cls), "[class Array]");
  cls.Release();
  // A second guard against script code: FailingThunk would have left its RangeError pending here.
  EXPECT_FALSE(mVm->IsExceptionPending());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
