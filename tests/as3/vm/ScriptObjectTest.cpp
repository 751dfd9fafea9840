// Script objects and class objects: setting, reading, enumerating and
// deleting dynamic properties, the construction sequence and calls of
// class objects, prototypes, the default value, and the end of an
// object (collector, native link).
#include "as3/vm/ScriptObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/NumberUtil.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// test.Sub extends test.Point with one method of its own.
void ScaleThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}

const NativeMethodRecord kSubMethods[1] = {
    {ScaleThunk, nullptr, "scale", nullptr, PackMethod(0, kMember_Method, 0, 1)},
};
const NativeTypeRecord kSubType = {NativeTypeRecord::kFlag_Always, "Sub", "test", &kPointType, kNoInterfaces};
StaticTraits* BuildSub(VirtualMachine* vm);
const NativeClassRecord kSubClass = {&kSubType, BuildSub, 0, 0, 1, 0, nullptr, nullptr, kSubMethods, nullptr};
const NativeClassRecord* const kExtraClasses[] = {&kSubClass, nullptr};

class SubTraits : public ObjectTraits {
 public:
  SubTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(GetParent() ? GetParent()->GetInstanceSize() : RoundInstanceSize(sizeof(ScriptInstance)));
  }
  void MakeInstance(Value* out) override {
    out->InitNull();
    void* memory = AllocInstanceMemory();
    if (!memory) return;
    std::memset(memory, 0, GetInstanceSize());
    out->AdoptObject(new (memory) ScriptInstance(this));
  }
};

template <typename ClassT>
StaticTraits* BuildSubAs(VirtualMachine* vm) {
  Heap* heap = vm->GetHeap();
  StaticTraits* st = new (heap) StaticTraits(vm, &kSubClass);
  SubTraits* it = new (heap) SubTraits(vm, &kSubClass);
  st->SetObjectTraits(it);
  it->Release();
  // Room for the static fields inherited from Point.
  void* memory = heap->Alloc(RoundInstanceSize(sizeof(ClassT)) + 16);
  std::memset(memory, 0, RoundInstanceSize(sizeof(ClassT)) + 16);
  new (memory) ClassT(st);
  return st;
}

StaticTraits* BuildSub(VirtualMachine* vm) { return BuildSubAs<ClassObject>(vm); }

// An instance that records what construction did to it.
class RecordingInstance : public ScriptInstance {
 public:
  explicit RecordingInstance(TypeTraits* traits) : ScriptInstance(traits) {}
  ~RecordingInstance() override { ++sDestroyed; }
  void OnConstructed(bool hostFlag) override {
    Constructed = true;
    HostFlag = hostFlag;
  }
  void InitInstance(UInt32 argc, Value*) override {
    Initialised = true;
    Argc = argc;
  }
  bool Constructed = false;
  bool HostFlag = false;
  bool Initialised = false;
  UInt32 Argc = 0;
  static int sDestroyed;
};
int RecordingInstance::sDestroyed = 0;

NamespaceObject* CountedPublic(VirtualMachine* vm) {
  vm->GetPublicNamespace()->AddRef();
  return vm->GetPublicNamespace();
}

// Dynamic instance traits below Object, with a type code and optionally
// one untyped Value slot "v"; the instances are RecordingInstances.
class LocalTraits : public InstanceTraits {
 public:
  LocalTraits(VirtualMachine* vm, SInt32 typeCode, bool valueSlot, bool makesNothing)
      : InstanceTraits(vm, vm->GetCoreInstanceTraits(kCore_Object), true, false, CountedPublic(vm)),
        mName(vm->Intern("Local")),
        mMakesNothing(makesNothing) {
    SetTypeCode(typeCode);
    if (valueSlot) AddScriptSlot(vm->Intern("v"), CountedPublic(vm), kBinding_Value, SlotEntry::kUnassigned, false);
    LayOutSlots(RoundInstanceSize(sizeof(RecordingInstance)));
  }
  ScriptString GetName() const override { return mName; }
  void MakeInstance(Value* out) override {
    out->InitNull();
    if (mMakesNothing) return;
    void* memory = AllocInstanceMemory();
    if (memory) out->AdoptObject(new (memory) RecordingInstance(this));
  }

 private:
  ScriptString mName;
  bool mMakesNothing;
};

// A class whose PrepareInstance answers as told.
class PreparingClass : public ClassObject {
 public:
  explicit PreparingClass(StaticTraits* traits) : ClassObject(traits) {}
  bool PrepareInstance(const Value&) override { return Accept; }
  bool Accept = true;
};

class ScriptObjectTest : public ::testing::Test {
 protected:
  ScriptObjectTest() : vm(kExtraClasses) {}

  VirtualMachine* VM() const { return vm.Get(); }
  GcRef<ScriptObject> NewObject() { return GcRef<ScriptObject>::Adopt(vm->MakeObject()); }
  ClassObject* ClassNamed(const char* name) {
    return vm->GetClassByName(name, std::strlen(name), vm->GetDefaultDomain());
  }
  static CountedValue ObjectValue(ScriptObject* o) { return TestVm::ObjectValue(o); }
  static CountedValue IntValue(SInt32 i) {
    CountedValue v;
    v.SetInt(i);
    return v;
  }
  CountedValue StringValue(const char* text) const { return vm.StringValue(text); }
  GcRef<ScriptObject> Construct(ClassObject* c, UInt32 argc = 0, Value* argv = nullptr) {
    CountedValue out;
    c->Construct(&out, argc, argv, true);
    return GcRef<ScriptObject>(GetScriptObject(out));
  }
  // The instance traits own the new class object.
  template <typename ClassT>
  ClassT* MakeLocalClass(SInt32 typeCode = kTypeCode_None, bool valueSlot = false, bool makesNothing = false) {
    Heap* heap = vm->GetHeap();
    LocalTraits* it = new (heap) LocalTraits(VM(), typeCode, valueSlot, makesNothing);
    StaticTraits* st = new (heap) StaticTraits(VM());
    st->SetObjectTraits(it);
    mKeep.push_back(GcRef<TypeTraits>::Adopt(st));
    mKeep.push_back(GcRef<TypeTraits>::Adopt(it));
    return new (heap) ClassT(st);
  }
  // Names of the enumerable dynamic properties, in index order.
  static std::vector<std::string> EnumeratedNames(ScriptObject* o) {
    std::vector<std::string> names;
    for (UPInt i = o->NextDynamicIndex(0); i != 0; i = o->NextDynamicIndex(i)) {
      CountedValue name;
      o->GetDynamicNameAt(&name, i);
      names.push_back(TestVm::Text(name));
    }
    return names;
  }
  // A fresh name whose table slot in an 8-slot table is slot.
  ScriptString NameInSlot(UPInt slot) {
    for (int i = 0;; ++i) {
      ScriptString s = vm.Str(("k" + std::to_string(i)).c_str());
      if ((s.GetHash() & 7) == slot) return s;
    }
  }

  TestVm vm;
  std::vector<GcRef<TypeTraits>> mKeep;
};

// ScriptObject - SetProperty and GetProperty

TEST_F(ScriptObjectTest, SetPropertyAddsPublicNamesToDynamicObjectsOnly) {
  GcRef<NamespaceObject> privateNs =
      GcRef<NamespaceObject>::Adopt(vm->MakeNamespace(NamespaceKind::Private, vm.Str("p"), Value::GetUndefinedConst()));
  struct Case {
    const char* what;
    bool sealedObject;
    bool privateName;
    SInt32 error;
  };
  const Case cases[] = {
      {"dynamic, public", false, false, 0},
      {"dynamic, private", false, true, 1056},
      {"sealed, public", true, false, 1056},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GcRef<ScriptObject> o = c.sealedObject ? Construct(ClassNamed("test.Point")) : NewObject();
    ASSERT_TRUE(o);
    const Multiname name = c.privateName ? Multiname(privateNs.Get(), vm.Str("fresh")) : vm.Public("fresh");
    const bool ok = o->SetProperty(name, IntValue(5));
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(vm.TakeError(), c.error);
      EXPECT_EQ(o->NextDynamicIndex(0), 0u);
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(EnumeratedNames(o.Get()), std::vector<std::string>{"fresh"});
    CountedValue read;
    ASSERT_TRUE(o->GetProperty(vm.Public("fresh"), &read));
    EXPECT_EQ(read.GetInt(), 5);
  }
}

TEST_F(ScriptObjectTest, SetPropertyWritesAFixedSlotOfASealedObject) {
  GcRef<ScriptObject> point = Construct(ClassNamed("test.Point"));
  CountedValue three;
  three.SetNumber(3.0);
  const bool ok = point->SetProperty(vm.Public("x"), three);
  ASSERT_TRUE(ok) << vm.PendingError().first << " " << vm.PendingError().second;
  EXPECT_EQ(static_cast<TestPointObject*>(point.Get())->X(), 3.0);
  EXPECT_EQ(point->GetDynamicTable(), nullptr);
}

TEST_F(ScriptObjectTest, NumberNamesFindDynamicPropertiesNamedByTheirText) {
  GcRef<ScriptObject> o = NewObject();
  for (const char* text : {"7", "-3", "1.5", "4294967295", "NaN", "1e+21"})
    ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str(text), StringValue(text), 0));
  const struct {
    const char* what;
    Value name;
    const char* found;
  } cases[] = {
      {"Int 7", AS3::Test::IntValue(7), "7"},
      {"UInt 7", AS3::Test::UIntValue(7), "7"},
      {"Number 7", AS3::Test::NumberValue(7.0), "7"},
      {"Int -3", AS3::Test::IntValue(-3), "-3"},
      {"Number 1.5", AS3::Test::NumberValue(1.5), "1.5"},
      {"UInt max", AS3::Test::UIntValue(4294967295u), "4294967295"},
      {"Number NaN", AS3::Test::NumberValue(NumberUtil::NaN()), "NaN"},
      {"Number 1e21", AS3::Test::NumberValue(1e21), "1e+21"},
      {"Int 8", AS3::Test::IntValue(8), nullptr},
      {"Number 2.5", AS3::Test::NumberValue(2.5), nullptr},
  };
  ScriptStringManager* strings = vm.GetStrings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UPInt nodes = strings->GetNodeCount();
    CountedValue out;
    EXPECT_EQ(o->GetProperty(Multiname(vm->GetPublicNamespace(), c.name), &out), c.found != nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
    if (c.found) {
      EXPECT_EQ(TestVm::Text(out), c.found);
    } else {
      EXPECT_TRUE(out.IsUndefined());
      EXPECT_EQ(strings->GetNodeCount(), nodes) << "a missing name leaves no text behind";
    }
  }
}

TEST_F(ScriptObjectTest, NumberNamesMissATableOfOtherNamesAndFindAnAddedOne) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("x12"), IntValue(1), 0));
  const Multiname twelve(vm->GetPublicNamespace(), AS3::Test::IntValue(12));
  CountedValue out;
  EXPECT_FALSE(o->GetProperty(twelve, &out));
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("12"), IntValue(2), 0));
  ASSERT_TRUE(o->GetProperty(twelve, &out));
  EXPECT_EQ(out.GetInt(), 2);
  // Once deleted, the name is gone though the table noted it.
  EXPECT_TRUE(o->DeleteDynamicProperty(twelve));
  out.SetUndefined();
  EXPECT_FALSE(o->GetProperty(twelve, &out));
  EXPECT_TRUE(out.IsUndefined());
}

TEST_F(ScriptObjectTest, GetPropertyOfAMissingNameFailsWithoutAnError) {
  GcRef<ScriptObject> o = NewObject();
  CountedValue out;
  EXPECT_FALSE(o->GetProperty(vm.Public("missing"), &out));
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(out.IsUndefined());
}

// ScriptObject - Enumeration

TEST_F(ScriptObjectTest, NotEnumerablePropertyIsSkippedButFound) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("hidden"), IntValue(7), kDynamicFlag_NotEnumerable));
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("shown"), IntValue(8), 0));
  EXPECT_EQ(EnumeratedNames(o.Get()), std::vector<std::string>{"shown"});
  CountedValue read;
  ASSERT_TRUE(o->GetProperty(vm.Public("hidden"), &read));
  EXPECT_EQ(read.GetInt(), 7);
}

TEST_F(ScriptObjectTest, NextDynamicIndexSkipsEmptyAndHiddenPositions) {
  GcRef<ScriptObject> o = NewObject();
  const ScriptString at0 = NameInSlot(0), at1 = NameInSlot(1), at2 = NameInSlot(2);
  // Inserted out of order: positions are the table's slots.
  ASSERT_TRUE(o->AddDynamicPropertyByString(at2, IntValue(2), 0));
  ASSERT_TRUE(o->AddDynamicPropertyByString(at0, IntValue(0), 0));
  ASSERT_TRUE(o->AddDynamicPropertyByString(at1, IntValue(1), kDynamicFlag_NotEnumerable));
  EXPECT_EQ(o->NextDynamicIndex(0), 1u);
  EXPECT_EQ(o->NextDynamicIndex(1), 3u);
  EXPECT_EQ(o->NextDynamicIndex(3), 0u);
  CountedValue name, value;
  o->GetDynamicNameAt(&name, 3);
  EXPECT_EQ(name.GetStringNode(), at2.GetNode());
  o->GetDynamicValue(&value, 3);
  EXPECT_EQ(value.GetInt(), 2);
}

TEST_F(ScriptObjectTest, GetDynamicValueAtIndexZeroLeavesTheOutValue) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(NameInSlot(0), IntValue(9), 0));
  CountedValue out = IntValue(-1);
  o->GetDynamicValue(&out, 0);
  EXPECT_EQ(out.GetInt(), -1);
  o->GetDynamicValue(&out, 1);
  EXPECT_EQ(out.GetInt(), 9);
}

TEST_F(ScriptObjectTest, ObjectWithoutTableEnumeratesNothing) {
  GcRef<ScriptObject> o = NewObject();
  EXPECT_EQ(o->NextDynamicIndex(0), 0u);
  CountedValue out = IntValue(4);
  o->GetDynamicNameAt(&out, 1);
  EXPECT_TRUE(out.IsUndefined());
}

// ScriptObject - Delete

TEST_F(ScriptObjectTest, DeleteThenSetAgainMakesANewEnumerableEntry) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("d"), IntValue(1), kDynamicFlag_NotEnumerable));
  EXPECT_TRUE(o->DeleteProperty(vm.Public("d")));
  EXPECT_FALSE(o->DeleteProperty(vm.Public("d")));
  CountedValue read;
  EXPECT_FALSE(o->GetProperty(vm.Public("d"), &read));
  ASSERT_TRUE(o->SetProperty(vm.Public("d"), IntValue(2)));
  EXPECT_EQ(EnumeratedNames(o.Get()), std::vector<std::string>{"d"});
  CountedValue again;
  ASSERT_TRUE(o->GetProperty(vm.Public("d"), &again));
  EXPECT_EQ(again.GetInt(), 2);
}

TEST_F(ScriptObjectTest, DeleteNeverRemovesFixedSlotsOrSealedProperties) {
  GcRef<ScriptObject> point = Construct(ClassNamed("test.Point"));
  EXPECT_FALSE(point->DeleteProperty(vm.Public("x")));
  CountedValue x;
  EXPECT_TRUE(point->GetProperty(vm.Public("x"), &x));
  EXPECT_FALSE(vm->IsExceptionPending());
}

// ClassObject - Construction and calls

TEST_F(ScriptObjectTest, ConstructRunsTheSequenceUnlessPrepareRefuses) {
  // MemoryError's package namespace, so that the error class resolves.
  GcRef<NamespaceObject> errorsPackage =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.errors"));
  struct Case {
    const char* what;
    bool accept;
    bool makesNothing;
    bool initialised;
    SInt32 error;
  };
  const Case cases[] = {
      {"prepared", true, false, true, 0},
      {"refused", false, false, false, 0},
      {"no instance", true, true, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparingClass* cls = MakeLocalClass<PreparingClass>(kTypeCode_None, false, c.makesNothing);
    cls->Accept = c.accept;
    CountedValue args[2] = {IntValue(1), IntValue(2)};
    CountedValue out;
    cls->Construct(&out, 2, args, true);
    EXPECT_EQ(vm.TakeError(), c.error);
    RecordingInstance* made = static_cast<RecordingInstance*>(GetScriptObject(out));
    if (c.makesNothing) {
      EXPECT_TRUE(out.IsNull());
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTraits(), cls->GetInstanceTraits());
    EXPECT_EQ(made->Constructed, c.accept);
    EXPECT_EQ(made->HostFlag, c.accept);
    EXPECT_EQ(made->Initialised, c.initialised);
    EXPECT_EQ(made->Argc, c.initialised ? 2u : 0u);
  }
}

TEST_F(ScriptObjectTest, ClassObjectRegistersWithItsInstanceTraitsAndParent) {
  ClassObject* point = ClassNamed("test.Point");
  ClassObject* sub = ClassNamed("test.Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetInstanceTraits()->PeekClassObject(), sub);
  EXPECT_EQ(sub->GetParentClass(), point);
  const ScriptString form = sub->GetStringForm();
  EXPECT_EQ(TestVm::Text(form), "[class Sub]");
}

TEST_F(ScriptObjectTest, PlainInstanceIsNoConstructor) {
  GcRef<ScriptObject> o = NewObject();
  CountedValue out;
  o->Construct(&out, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), 1115);
}

TEST_F(ScriptObjectTest, CallingAClassCoercesOneArgument) {
  CountedValue three = StringValue("3");
  CountedValue out;
  vm->GetIntClass()->Call(Value::GetUndefinedConst(), &out, 1, &three);
  ASSERT_FALSE(vm->IsExceptionPending());
  ASSERT_TRUE(out.IsKind(ValueKind::Int));
  EXPECT_EQ(out.GetInt(), 3);

  CountedValue two[2] = {IntValue(1), IntValue(2)};
  vm->GetIntClass()->Call(Value::GetUndefinedConst(), &out, 2, two);
  EXPECT_EQ(vm.TakeError(), 1112);
  vm->GetIntClass()->Call(Value::GetUndefinedConst(), &out, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), 1112);

  ClassNamed("test.Point")->Call(Value::GetUndefinedConst(), &out, 1, &three);
  EXPECT_EQ(vm.TakeError(), 1034);
}

TEST_F(ScriptObjectTest, CallConstructsClassMakesAnInstanceWhenCalled) {
  CallConstructsClassObject* cls = MakeLocalClass<CallConstructsClassObject>();
  CountedValue arg = IntValue(1);
  CountedValue out;
  cls->Call(Value::GetUndefinedConst(), &out, 1, &arg);
  ASSERT_FALSE(vm->IsExceptionPending());
  RecordingInstance* made = static_cast<RecordingInstance*>(GetScriptObject(out));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Initialised);
  EXPECT_FALSE(made->HostFlag);
}

// ClassObject - Prototypes

TEST_F(ScriptObjectTest, PrototypeHoldsConstructorAndInheritedMethodsNotEnumerable) {
  ClassObject* sub = ClassNamed("test.Sub");
  ASSERT_NE(sub, nullptr);
  ScriptObject* prototype = sub->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  EXPECT_EQ(sub->GetPrototype(), prototype);

  const Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_TRUE(constructor->IsKind(ValueKind::Class));
  EXPECT_EQ(constructor->GetObject(), sub);
  for (const char* method : {"scale", "offset"}) {
    SCOPED_TRACE(method);
    const Value* v = prototype->FindDynamicValue(vm.Str(method));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsKind(ValueKind::ThunkClosure));
    EXPECT_EQ(v->GetReceiver(), sub);
  }
  // Accessors are not entered.
  EXPECT_EQ(prototype->FindDynamicValue(vm.Str("length")), nullptr);
  EXPECT_EQ(prototype->NextDynamicIndex(0), 0u);
}

TEST_F(ScriptObjectTest, SlottedClassPrototypeHoldsOnlyTheConstructor) {
  GcRef<StaticTraits> st = GcRef<StaticTraits>::Adopt(BuildSubAs<SlottedClassObject>(VM()));
  ClassObject* cls = st->GetInstanceTraits()->GetClassObject();
  ScriptObject* prototype = cls->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  ASSERT_NE(prototype->GetDynamicTable(), nullptr);
  EXPECT_EQ(prototype->GetDynamicTable()->GetSize(), 1u);
  EXPECT_NE(prototype->FindDynamicValue(vm.Str("constructor")), nullptr);
}

// ScriptObject - Default value

const NativeMethodRecord kValueOfIntRecord = {
    [](const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) { result->SetInt(42); },
    nullptr, "valueOf", nullptr, PackMethod(0, kMember_Method, 0, 0)};
const NativeMethodRecord kValueOfSelfRecord = {
    [](const NativeMethodRecord*, VirtualMachine*, Value* self, Value* result, UInt32, Value*) {
      result->Assign(*self);
    },
    nullptr, "valueOf", nullptr, PackMethod(0, kMember_Method, 0, 0)};
const NativeMethodRecord kToStringRecord = {
    [](const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
      result->AssignString(vm->Intern("text"));
    },
    nullptr, "toString", nullptr, PackMethod(0, kMember_Method, 0, 0)};

TEST_F(ScriptObjectTest, DefaultValueFollowsTheHintAndTheTypeCode) {
  enum ValueOf { kNone, kInt, kSelf };
  struct Case {
    const char* what;
    SInt32 typeCode;
    UInt32 hint;
    bool toString;
    ValueOf valueOf;
    const char* text;  // expected String, else Int 42, else Undefined
    bool number;
  };
  const Case cases[] = {
      {"string hint", kTypeCode_None, 2, true, kInt, "text", false},
      {"number hint", kTypeCode_None, 1, true, kInt, nullptr, true},
      {"no hint", kTypeCode_None, 0, true, kInt, nullptr, true},
      {"no hint, Date", kTypeCode_Date, 0, true, kInt, "text", false},
      {"number hint, XML", kTypeCode_XML, 1, true, kInt, "text", false},
      {"valueOf gives an object", kTypeCode_None, 1, true, kSelf, "text", false},
      {"only toString", kTypeCode_None, 1, true, kNone, "text", false},
      {"neither", kTypeCode_None, 2, false, kNone, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassObject* cls = MakeLocalClass<ClassObject>(c.typeCode);
    GcRef<ScriptObject> o = Construct(cls);
    ASSERT_TRUE(o);
    CountedValue method;
    if (c.toString) {
      method.InitThunk(&kToStringRecord);
      o->AddDynamicPropertyByString(vm.Str("toString"), method, 0);
    }
    if (c.valueOf != kNone) {
      method.InitThunk(c.valueOf == kInt ? &kValueOfIntRecord : &kValueOfSelfRecord);
      o->AddDynamicPropertyByString(vm.Str("valueOf"), method, 0);
    }
    CountedValue out;
    o->ToPrimitive(&out, c.hint);
    ASSERT_FALSE(vm->IsExceptionPending());
    if (c.text) {
      EXPECT_EQ(TestVm::Text(out), c.text);
    } else if (c.number) {
      ASSERT_TRUE(out.IsKind(ValueKind::Int));
      EXPECT_EQ(out.GetInt(), 42);
    } else {
      EXPECT_TRUE(out.IsUndefined());
    }
  }
}

// ScriptObject - End of life

TEST_F(ScriptObjectTest, CollectorFreesCyclesThroughDynamicAndSlotValues) {
  for (bool throughSlot : {false, true}) {
    SCOPED_TRACE(throughSlot ? "slot" : "dynamic property");
    ClassObject* cls = MakeLocalClass<ClassObject>(kTypeCode_None, throughSlot);
    GcRef<ScriptObject> o = Construct(cls);
    ASSERT_TRUE(o);
    CountedValue self = ObjectValue(o.Get());
    if (throughSlot) {
      SInt32 index = -1;
      SlotEntry* slot = o->GetTraits()->FindSlotInNamespace(vm.Str("v"), vm->GetPublicNamespace(), &index, nullptr);
      ASSERT_NE(slot, nullptr);
      reinterpret_cast<Value*>(o->GetSlotAddress(slot->GetOffset()))->Assign(self);
    } else {
      ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("self"), self, 0));
    }
    self.SetUndefined();
    // Only the object keeps its traits alive now.
    mKeep.clear();
    const int before = RecordingInstance::sDestroyed;
    o = GcRef<ScriptObject>();
    vm.GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
    EXPECT_EQ(RecordingInstance::sDestroyed, before + 1);
  }
}

class RecordingLink : public NativeLink {
 public:
  void OnScriptObjectDestroyed(UPInt key, ScriptObject* object) override {
    Key = key;
    pObject = object;
    for (int i = 0; i < 3; ++i) StateAtCall[i] = State[i];
  }
  UPInt Key = 0;
  ScriptObject* pObject = nullptr;
  UPInt StateAtCall[3] = {9, 9, 9};
};

TEST_F(ScriptObjectTest, DestroyedObjectNotifiesItsNativeLink) {
  RecordingLink link;
  link.State[0] = 1;
  link.State[1] = 2;
  link.State[2] = 3;
  ScriptObject* o = vm->MakeObject();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetRefCount(), 1u);
  o->AttachNativeLink(42, &link);
  o->Release();
  EXPECT_EQ(link.Key, 42u);
  EXPECT_EQ(link.pObject, o);
  EXPECT_EQ(link.StateAtCall[0] | link.StateAtCall[1] | link.StateAtCall[2], 0u);
}

TEST_F(ScriptObjectTest, MakeArrayUsesArrayTraits) {
  GcRef<ScriptObject> a = GcRef<ScriptObject>::Adopt(vm->MakeArray());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetRefCount(), 1u);
  EXPECT_EQ(a->GetTraits(), vm->GetCoreInstanceTraits(kCore_Array));
}

TEST_F(ScriptObjectTest, QNameAndXmlTestsIgnoreClassObjects) {
  ClassObject* qnameClass = MakeLocalClass<ClassObject>(kTypeCode_QName);
  qnameClass->GetStaticTraits()->SetTypeCode(kTypeCode_QName);
  GcRef<ScriptObject> qname = Construct(qnameClass);
  ASSERT_TRUE(qname);
  EXPECT_TRUE(IsQNameValue(ObjectValue(qname.Get())));
  CountedValue classValue;
  classValue.AssignClass(qnameClass);
  EXPECT_FALSE(IsQNameValue(classValue));
  ClassObject* xmlClass = MakeLocalClass<ClassObject>(kTypeCode_XML);
  xmlClass->GetStaticTraits()->SetTypeCode(kTypeCode_XML);
  GcRef<ScriptObject> xml = Construct(xmlClass);
  EXPECT_TRUE(IsXMLObject(xml.Get()));
  EXPECT_FALSE(IsXMLObject(xmlClass));
  EXPECT_FALSE(IsXMLListObject(xml.Get()));
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
