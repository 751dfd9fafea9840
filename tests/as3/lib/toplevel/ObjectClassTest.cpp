// Object over the real library: the functions of its prototype and its
// three instance methods, the Object class object's construction, and
// the Class class.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "as3/lib/toplevel/ObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Counts the runs of MarkerThunk, so a test can prove that the native code was really reached. It
// is a global because a thunk is a plain function and cannot capture test state; it is never reset
// by the fixture, so a test must set it to 0 before it counts.
int gMarkerCalls = 0;

// Ignores receiver and arguments and answers the int 41, so that a caller can also see that the
// result was passed back.
void MarkerThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  ++gMarkerCalls;
  result->SetInt(41);
}

// Thunk values point at this record and toString prints its address, so tests must use this one
// object and not a copy of it.
const NativeMethodRecord kMarkerMethod = {MarkerThunk, nullptr, "marker", nullptr,
                                          PackMethod(0, kMember_Method, 0, 0)};

// GoogleTest builds a new fixture for each test, so each one gets its own vm and may change
// prototypes or flags without affecting the next. The helpers call the functions of Object's
// prototype directly and turn kind and error checks into test failures.
class ObjectClassTest : public ::testing::Test {
 protected:
  // A new plain object with the enumerable dynamic property "a" = 1.
  CountedValue NewObject() {
    CountedValue v;
    // The helper returns a value, and the fatal ASSERT macros need a void function. So a failed
    // allocation is reported with EXPECT and an unset value is returned.
    ScriptObject* object = vm->MakeObject();
    EXPECT_NE(object, nullptr);
    if (!object) return v;
    v.AdoptObject(object);
    CountedValue one;
    one.SetInt(1);
    // Flags of 0 leave the property enumerable; the enumeration tests start from that state.
    EXPECT_TRUE(object->AddDynamicPropertyByString(vm.Str("a"), one, 0));
    return v;
  }

  CountedValue Str(const char* text) { return vm.StringValue(text); }
  CountedValue ClassValue(CoreClass c) { return vm.ClassValue(c); }

  CountedValue Prototype(CoreClass c) {
    CountedValue v;
    ScriptObject* prototype = vm->GetCoreClass(c)->GetPrototype();
    EXPECT_NE(prototype, nullptr);
    v.AssignObject(prototype);
    return v;
  }

  // The Object prototype function of that name called on receiver; the
  // error it raised (cleared) goes to errorOut.
  CountedValue CallPrototype(const char* name, const Value& receiver, UInt32 argc = 0, Value* argv = nullptr,
                             Error* errorOut = nullptr) {
    CountedValue function;
    ScriptObject* prototype = vm->GetCoreClass(kCore_Object)->GetPrototype();
    // The function is looked up on Object's prototype, not through the receiver. That lets it run
    // on undefined, null and primitives, and on an array it is still Object's toString that
    // answers.
    Value* cell = prototype ? prototype->FindDynamicValue(vm.Str(name)) : nullptr;
    EXPECT_NE(cell, nullptr) << name;
    CountedValue result;
    if (!cell) return result;
    // The call uses a counted copy, not the pointer into the prototype's table, so it does not
    // depend on that cell staying as it is while the function runs.
    function = *cell;
    vm->ExecuteValue(function, receiver, &result, argc, argv, false);
    // Taking the error also clears it, so a failing call leaves nothing pending for the next one.
    // Without errorOut any error fails the test at this point, so callers that expect success need
    // no check.
    const Error error = vm.TakeError();
    if (errorOut)
      *errorOut = error;
    else
      EXPECT_EQ(error, kNoError) << name;
    return result;
  }

  // The kind is checked apart from the value: a result that is not a Boolean comes back as false,
  // which would satisfy an EXPECT_FALSE, but the failure is already recorded here.
  bool CallBool(const char* name, const Value& receiver, const Value& arg) {
    // The call takes a pointer to a changeable Value, so the const argument is copied first.
    CountedValue a(arg);
    CountedValue result = CallPrototype(name, receiver, 1, &a);
    EXPECT_TRUE(result.IsKind(ValueKind::Boolean)) << name;
    return result.IsKind(ValueKind::Boolean) && result.GetBool();
  }

  // Drops the result and hands back the error. If the function raised nothing, the comparison with
  // the expected error fails in the caller.
  Error CallError(const char* name, const Value& receiver, UInt32 argc, Value* argv) {
    Error error;
    CallPrototype(name, receiver, argc, argv, &error);
    return error;
  }

  // The arrow reaches the virtual machine itself, the dot the test helpers around it. Values local
  // to a test body are destroyed before this member, because the fixture outlives the body.
  LibraryTestVm vm;
};

TEST_F(ObjectClassTest, PrototypeHoldsTheSevenFunctionsNoneEnumerable) {
  ScriptObject* prototype = vm->GetCoreClass(kCore_Object)->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  for (const NativeMethodRecord& record : kObjectPrototypeMethods) {
    SCOPED_TRACE(record.Name);
    Value* cell = prototype->FindDynamicValue(vm.Str(record.Name));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->IsKind(ValueKind::Thunk));
    // Compares addresses: the cell must refer to the entry of the table itself, not to an equal
    // record.
    EXPECT_EQ(cell->GetThunk(), &record);
    EXPECT_TRUE(record.NamespaceUri == nullptr);
  }
  // The constructor is not an entry of the record table, so the loop above does not cover it.
  Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(GetScriptObject(*constructor), vm->GetCoreClass(kCore_Object));
  // Enumeration starts from 0, and an answer of 0 means that nothing is left. One call therefore
  // shows that the functions and the constructor are all hidden.
  EXPECT_EQ(prototype->NextDynamicIndex(0), 0u);
}

TEST_F(ObjectClassTest, HasOwnPropertySeesOwnSlotsAndDynamicPropertiesOnly) {
  CountedValue object = NewObject();
  EXPECT_TRUE(CallBool("hasOwnProperty", object, Str("a")));
  EXPECT_FALSE(CallBool("hasOwnProperty", object, Str("b")));
  // Prototype functions are inherited, not own.
  EXPECT_FALSE(CallBool("hasOwnProperty", object, Str("toString")));
  CountedValue prototype = Prototype(kCore_Object);
  EXPECT_TRUE(CallBool("hasOwnProperty", prototype, Str("toString")));
  // Fixed slots of a class object; the name is converted to a string.
  CountedValue number = ClassValue(kCore_Number);
  EXPECT_TRUE(CallBool("hasOwnProperty", number, Str("MAX_VALUE")));
  CountedValue numbered = NewObject();
  // The property is stored under the text "7" and asked for with the int 7, which matches only if
  // the argument is converted to a string.
  ASSERT_TRUE(vm->SetPropertyOfValue(numbered, vm.Public("7"), IntValue(1)));
  EXPECT_TRUE(CallBool("hasOwnProperty", numbered, IntValue(7)));
}

TEST_F(ObjectClassTest, HasOwnPropertyOfAPrimitiveAsksItsTraits) {
  CountedValue ns;
  ns.InitObjectKind(ValueKind::Namespace, vm->GetAS3Namespace());
  EXPECT_TRUE(CallBool("hasOwnProperty", ns, Str("uri")));
  EXPECT_FALSE(CallBool("hasOwnProperty", ns, Str("other")));
  // A primitive without such a member answers false and raises no error.
  EXPECT_FALSE(CallBool("hasOwnProperty", IntValue(5), Str("a")));
}

TEST_F(ObjectClassTest, ReceiverAndArgumentErrors) {
  CountedValue object = NewObject();
  CountedValue undefinedValue;
  CountedValue nullValue;
  nullValue.SetNull();
  CountedValue name = Str("a");
  const Error nullReceiver("TypeError", 1009);
  const Error noArgument("ArgumentError", 1063);
  for (const char* function : {"hasOwnProperty", "isPrototypeOf"}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(CallError(function, undefinedValue, 1, &name), nullReceiver);
    EXPECT_EQ(CallError(function, nullValue, 1, &name), nullReceiver);
    EXPECT_EQ(CallError(function, object, 0, nullptr), noArgument);
  }
  EXPECT_EQ(CallError("propertyIsEnumerable", object, 0, nullptr), noArgument);
  EXPECT_EQ(CallError("setPropertyIsEnumerable", object, 0, nullptr), noArgument);
  // An int receiver counts as null here, because only a script object has flags to change;
  // hasOwnProperty merely answers false for the same receiver.
  EXPECT_EQ(CallError("setPropertyIsEnumerable", IntValue(1), 1, &name), nullReceiver);
  EXPECT_EQ(CallError("setPropertyIsEnumerable", nullValue, 1, &name), nullReceiver);
  CountedValue missing = Str("missing");
  // Changing the flag of an absent property is an error, while propertyIsEnumerable answers false
  // for one.
  EXPECT_EQ(CallError("setPropertyIsEnumerable", object, 1, &missing), Error("ReferenceError", 1056));
  // Fixed slots are not dynamic properties.
  CountedValue number = ClassValue(kCore_Number);
  CountedValue constant = Str("MAX_VALUE");
  EXPECT_EQ(CallError("setPropertyIsEnumerable", number, 1, &constant), Error("ReferenceError", 1056));
}

TEST_F(ObjectClassTest, PropertyIsEnumerableFollowsTheFlags) {
  CountedValue object = NewObject();
  EXPECT_TRUE(CallBool("propertyIsEnumerable", object, Str("a")));
  EXPECT_FALSE(CallBool("propertyIsEnumerable", object, Str("b")));
  EXPECT_FALSE(CallBool("propertyIsEnumerable", object, Str("toString")));
  CountedValue prototype = Prototype(kCore_Object);
  EXPECT_FALSE(CallBool("propertyIsEnumerable", prototype, Str("toString")));
  CountedValue number = ClassValue(kCore_Number);
  EXPECT_FALSE(CallBool("propertyIsEnumerable", number, Str("MAX_VALUE")));

  CountedValue args[2] = {Str("a"), CountedValue()};
  args[1].SetBool(false);
  CallPrototype("setPropertyIsEnumerable", object, 2, args);
  EXPECT_FALSE(CallBool("propertyIsEnumerable", object, Str("a")));
  // "a" is the only dynamic property, so hiding it must leave the enumeration empty. This checks
  // that the enumeration itself obeys the flag, not just the query.
  EXPECT_EQ(GetScriptObject(object)->NextDynamicIndex(0), 0u);
  // One argument makes it enumerable again.
  CallPrototype("setPropertyIsEnumerable", object, 1, args);
  // args[1] still holds false, but the argument count of 1 keeps it from being read, and a missing
  // flag counts as true.
  EXPECT_TRUE(CallBool("propertyIsEnumerable", object, Str("a")));
  EXPECT_NE(GetScriptObject(object)->NextDynamicIndex(0), 0u);
}

TEST_F(ObjectClassTest, PropertyIsEnumerableOfArraysNamespacesAndPrimitives) {
  CountedValue array = vm.NewArray();
  // Nothing was stored in this array: the answer depends on the form of the name, not on an
  // element being there. Numbers pass, even 1.5, and so does "12"; "012" does not, since the
  // number 12 is written "12".
  EXPECT_TRUE(CallBool("propertyIsEnumerable", array, IntValue(7)));
  EXPECT_TRUE(CallBool("propertyIsEnumerable", array, NumberValue(1.5)));
  EXPECT_TRUE(CallBool("propertyIsEnumerable", array, Str("12")));
  EXPECT_FALSE(CallBool("propertyIsEnumerable", array, Str("012")));
  CountedValue ns;
  ns.InitObjectKind(ValueKind::Namespace, vm->GetAS3Namespace());
  EXPECT_TRUE(CallBool("propertyIsEnumerable", ns, Str("uri")));
  EXPECT_TRUE(CallBool("propertyIsEnumerable", ns, Str("prefix")));
  EXPECT_FALSE(CallBool("propertyIsEnumerable", ns, Str("other")));
  EXPECT_FALSE(CallBool("propertyIsEnumerable", Str("abc"), Str("length")));
}

TEST_F(ObjectClassTest, IsPrototypeOfWalksTheClassChain) {
  CountedValue object = NewObject();
  CountedValue objectPrototype = Prototype(kCore_Object);
  CountedValue numberPrototype = Prototype(kCore_Number);
  CountedValue array = vm.NewArray();
  EXPECT_TRUE(CallBool("isPrototypeOf", objectPrototype, object));
  // An array has two prototypes on its chain, Array's and then Object's, and both must answer
  // true.
  EXPECT_TRUE(CallBool("isPrototypeOf", objectPrototype, array));
  EXPECT_TRUE(CallBool("isPrototypeOf", Prototype(kCore_Array), array));
  EXPECT_FALSE(CallBool("isPrototypeOf", numberPrototype, object));
  // A primitive argument is judged by the prototype of its class, so 1.5 finds Number's although
  // it is no object.
  EXPECT_TRUE(CallBool("isPrototypeOf", numberPrototype, NumberValue(1.5)));
  EXPECT_FALSE(CallBool("isPrototypeOf", object, NewObject()));
  CountedValue undefinedValue;
  EXPECT_FALSE(CallBool("isPrototypeOf", objectPrototype, undefinedValue));
  CountedValue nullValue;
  nullValue.SetNull();
  EXPECT_FALSE(CallBool("isPrototypeOf", objectPrototype, nullValue));
  // A primitive this is never a prototype.
  EXPECT_FALSE(CallBool("isPrototypeOf", IntValue(1), object));
}

TEST_F(ObjectClassTest, ToStringNamesTheClassAndValueOfAnswersThis) {
  // A class object is named after the class it stands for, so Number gives "[object Number]" and
  // not "[object Class]".
  const std::pair<CountedValue, const char*> cases[] = {
      {NewObject(), "[object Object]"},
      {vm.NewArray(), "[object Array]"},
      {IntValue(5), "[object int]"},
      {Str("s"), "[object String]"},
      {ClassValue(kCore_Number), "[object Number]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(LibraryVm::Text(CallPrototype("toString", c.first)), c.second);
    EXPECT_EQ(LibraryVm::Text(CallPrototype("toLocaleString", c.first)), c.second);
    CountedValue self = CallPrototype("valueOf", c.first);
    // Strict equality also compares the type, so a receiver turned into text, such as "5" for 5,
    // would fail.
    EXPECT_TRUE(Value::StrictEquals(self, c.first));
  }
  // Through an ordinary call by name, and by the default value.
  CountedValue object = NewObject();
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(object, "toString", &result));
  EXPECT_EQ(LibraryVm::Text(result), "[object Object]");
  EXPECT_EQ(vm.ToText(object), "[object Object]");
}

TEST_F(ObjectClassTest, ToStringNamesFunctionsByTheirMethod) {
  CountedValue thunk;
  thunk.InitThunk(&kMarkerMethod);
  CountedValue wrapped;
  vm->GetCoreClass(kCore_Object)->Construct(&wrapped, 1, &thunk, false);
  // The suffix is the address of the method record in decimal; a record at 4096 would give
  // "[object Function-4096]". The bare thunk and its wrapper share the record and so the text.
  const std::string expected = "[object Function-" + std::to_string(UPInt(&kMarkerMethod)) + "]";
  EXPECT_EQ(LibraryVm::Text(CallPrototype("toString", thunk)), expected);
  EXPECT_EQ(LibraryVm::Text(CallPrototype("toString", wrapped)), expected);
}

TEST_F(ObjectClassTest, InstanceMethodsInTheAS3NamespaceShareTheFunctions) {
  CountedValue object = NewObject();
  struct Case {
    const char* Name;
    CountedValue Arg;
    bool Expected;
  };
  const Case cases[] = {
      {"hasOwnProperty", Str("a"), true},
      {"hasOwnProperty", Str("toString"), false},
      {"propertyIsEnumerable", Str("a"), true},
      {"isPrototypeOf", NewObject(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue arg(c.Arg);
    CountedValue result;
    // The AS3 namespace in the name selects the instance method; the prototype's functions, whose
    // records have no namespace, are reached by public names.
    ASSERT_TRUE(
        vm->CallPropertyOfValue(Multiname(vm->GetAS3Namespace(), vm.Str(c.Name)), object, &result, 1, &arg));
    ASSERT_TRUE(result.IsKind(ValueKind::Boolean));
    EXPECT_EQ(result.GetBool(), c.Expected);
  }
  // Records: the AS3 namespace, exactly the three.
  for (const NativeMethodRecord& record : kObjectInstanceMethods) EXPECT_EQ(record.NamespaceUri, kAS3NamespaceUri);
  EXPECT_EQ(kObjectClassRecord.InstanceMethodCount, 3);
  EXPECT_EQ(kObjectClassRecord.pInstanceMethods, kObjectInstanceMethods);
}

TEST_F(ObjectClassTest, ConstructionMakesObjectsOnlyForNothingUndefinedAndNull) {
  ClassObject* objectClass = vm->GetCoreClass(kCore_Object);
  CountedValue none;
  objectClass->Construct(&none, 0, nullptr, false);
  ScriptObject* made = GetScriptObject(none);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTraits(), vm->GetCoreInstanceTraits(kCore_Object));
  // A new object has no dynamic table at all, so code that reads the table must accept null.
  EXPECT_EQ(made->GetDynamicTable(), nullptr);

  CountedValue number = IntValue(5);
  CountedValue five;
  objectClass->Construct(&five, 1, &number, false);
  // The value passes through as it is: 5 stays an int and is not boxed in an object.
  EXPECT_TRUE(five.IsKind(ValueKind::Int));
  EXPECT_EQ(five.GetInt(), 5);

  CountedValue cls = ClassValue(kCore_String);
  CountedValue same;
  // A class passed in comes back as the same class object; no instance of it is made.
  objectClass->Construct(&same, 1, &cls, false);
  EXPECT_TRUE(same.IsKind(ValueKind::Class));
  EXPECT_EQ(GetScriptObject(same), vm->GetCoreClass(kCore_String));
}

TEST_F(ObjectClassTest, ConstructionWrapsANativeMethodInAFunctionThatCallsIt) {
  CountedValue thunk;
  thunk.InitThunk(&kMarkerMethod);
  CountedValue wrapped;
  vm->GetCoreClass(kCore_Object)->Construct(&wrapped, 1, &thunk, false);
  ASSERT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(wrapped.IsKind(ValueKind::ThunkFunction));
  // Reset right before the call, so that the count of 1 belongs to this call and not to the
  // construction above.
  gMarkerCalls = 0;
  CountedValue result;
  vm->ExecuteValue(wrapped, Value::GetUndefinedConst(), &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(gMarkerCalls, 1);
  EXPECT_TRUE(result.IsKind(ValueKind::Int));
}

TEST_F(ObjectClassTest, ClassIsTheClassOfEveryClassObjectItselfIncluded) {
  ClassObject* classClass = vm->GetCoreClass(kCore_Class);
  ASSERT_NE(classClass, nullptr);
  // The chain of classes closes here: Class is its own class. A walk from class to class has to
  // stop at this point or it never ends.
  EXPECT_EQ(classClass->GetStaticTraits()->GetClassObject(), classClass);
  EXPECT_EQ(vm->GetCoreClassTraits(kCore_Object)->GetClassObject(), classClass);
  // Class makes no instances.
  CountedValue made;
  // Making an instance gives null instead of an object, so callers of MakeInstance cannot count on
  // getting one.
  vm->GetCoreInstanceTraits(kCore_Class)->MakeInstance(&made);
  EXPECT_TRUE(made.IsNull());
  // Its prototype exists, with the constructor.
  ScriptObject* prototype = classClass->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(GetScriptObject(*constructor), classClass);
}

TEST_F(ObjectClassTest, CatchHasPlainInstancesOfItsTypeCode) {
  InstanceTraits* traits = vm->GetCoreInstanceTraits(kCore_Catch);
  ASSERT_NE(traits, nullptr);
  EXPECT_EQ(traits->GetTypeCode(), kTypeCode_Catch);
  CountedValue made;
  traits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  ASSERT_NE(object, nullptr);
  // The instance must carry the very traits that made it, since its type code is read from them.
  EXPECT_EQ(object->GetTraits(), traits);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
