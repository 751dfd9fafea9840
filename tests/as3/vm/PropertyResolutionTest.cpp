// Property resolution: the order fixed slots, dynamic properties,
// prototypes; the public-namespace rule; scope entries (plain, with,
// global) and their prototype hits; access, calls and super by name.
#include "as3/vm/VirtualMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "as3/vm/GlobalObject.h"
#include "as3/vm/PropertyCache.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// An object that closed over a scope, seen as a Function value.
class ClosureObject : public ScriptInstance {
 public:
  // Saved starts empty on the given heap; a test pushes its scope entries afterwards.
  ClosureObject(TypeTraits* traits, Heap* heap) : ScriptInstance(traits), Saved(heap) {}
  // Reports the base object's children first and then the saved scope. Without the second call the
  // cycle collector would not see the references that Saved holds.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    ScriptInstance::ForEachChild(collector, visitor);
    Saved.ForEachChild(collector, visitor);
  }
  // Gives the address of the member, so the result is non-null even while the scope is empty and
  // stays valid as long as the object lives.
  const ValueArray* GetSavedScope() const override { return &Saved; }
  ValueArray Saved;
};

// Each test gets a new VM with the fixture, so properties put on Object.prototype or on the global
// object do not reach other tests.
class PropertyResolutionTest : public ::testing::Test {
 protected:
  VirtualMachine* VM() const { return vm.Get(); }
  GcRef<ScriptObject> NewObject() { return GcRef<ScriptObject>::Adopt(vm->MakeObject()); }
  // Gives null for an unknown name. The pointer carries no count for the caller.
  ClassObject* ClassNamed(const char* name) {
    return vm->GetClassByName(name, std::strlen(name), vm->GetDefaultDomain());
  }
  // Gives an empty reference when the class is not found, so callers assert on the result before
  // they use it.
  GcRef<ScriptObject> Construct(const char* className, UInt32 argc = 0, Value* argv = nullptr) {
    ClassObject* c = ClassNamed(className);
    if (!c) return GcRef<ScriptObject>();
    CountedValue out;
    c->Construct(&out, argc, argv, true);
    // Takes a count of its own instead of adopting one, since out gives back its count when it
    // goes out of scope.
    return GcRef<ScriptObject>(GetScriptObject(out));
  }
  // An Error with message "m": a dynamic object with a slot.
  GcRef<ScriptObject> NewError() {
    CountedValue message = StringValue("m");
    return Construct("Error", 1, &message);
  }
  static CountedValue ObjectValue(ScriptObject* o) { return TestVm::ObjectValue(o); }
  static CountedValue IntValue(SInt32 i) {
    CountedValue v;
    v.SetInt(i);
    return v;
  }
  CountedValue StringValue(const char* text) const { return vm.StringValue(text); }
  // The end of the prototype chain for the objects in these tests. A property added here becomes
  // visible through the other objects, but not as their own.
  ScriptObject* ObjectPrototype() { return vm->GetCoreClass(kCore_Object)->GetPrototype(); }

  TestVm vm;
};

// Property caches

// One cache entry meets receivers and changes one after another; each
// read through it must give what the generic lookup gives.
TEST_F(PropertyResolutionTest, PropertyCacheAnswersAsTheGenericLookupThroughEveryChange) {
  const Multiname name = vm.Public("message");
  // One entry serves all steps, so what an earlier step left in it is what the next step has to
  // cope with.
  PropertyCacheEntry cache;
  GcRef<ScriptObject> first = NewObject();
  GcRef<ScriptObject> second = NewObject();
  CountedValue text = StringValue("from the slot");
  GcRef<ScriptObject> error = Construct("Error", 1, &text);
  ASSERT_TRUE(first && second && error);
  ASSERT_TRUE(first->AddDynamicPropertyByString(vm.Str("message"), IntValue(1), 0));
  // second shares its traits with first but gets five other properties before message. A place
  // remembered from one object's table must not be trusted for the other's.
  for (int i = 0; i < 5; ++i) {
    const std::string other = "other" + std::to_string(i);
    ASSERT_TRUE(second->AddDynamicPropertyByString(vm.Str(other.c_str()), IntValue(i), 0));
  }
  ASSERT_TRUE(second->AddDynamicPropertyByString(vm.Str("message"), IntValue(2), 0));

  struct Step {
    const char* what;
    ScriptObject* receiver;
    std::function<void()> change;
  };
  // The steps build on one another and their order matters: a deletion, a growing table or a
  // change of receiver comes after the cache has seen the earlier state.
  const std::vector<Step> steps = {
      {"fills from a plain object", first.Get(), [] {}},
      {"hits on the same object", first.Get(), [] {}},
      {"other object of the same traits", second.Get(), [] {}},
      {"deleted", first.Get(), [&] { first->DeleteDynamicProperty(name); }},
      {"added again", first.Get(), [&] { first->AddDynamicPropertyByString(vm.Str("message"), IntValue(3), 0); }},
      {"table grown",
       first.Get(),
       [&] {
         // A hundred additions make the table grow, so cells remembered from before may have
         // moved.
         for (int i = 0; i < 100; ++i) {
           const std::string grown = "grown" + std::to_string(i);
           first->AddDynamicPropertyByString(vm.Str(grown.c_str()), IntValue(i), 0);
         }
       }},
      {"others deleted",
       first.Get(),
       [&] {
         // Removes the 50 even-numbered names and leaves message in place, so the table changes
         // around the property that is read.
         for (int i = 0; i < 100; i += 2) {
           const std::string grown = "grown" + std::to_string(i);
           first->DeleteDynamicProperty(vm.Public(grown.c_str()));
         }
       }},
      {"fixed slot of other traits", error.Get(), [] {}},
      {"dynamic property of the same name beside the slot",
       error.Get(),
       [&] { error->AddDynamicPropertyByString(vm.Str("message"), IntValue(4), 0); }},
      {"plain object after the slot", second.Get(), [] {}},
      {"slot again after the plain object", error.Get(), [] {}},
      {"only on the prototype",
       second.Get(),
       [&] {
         // With its own property deleted, second can answer only through Object.prototype. The
         // next step removes that one too, and the cached read must then miss.
         second->DeleteDynamicProperty(name);
         ObjectPrototype()->AddDynamicPropertyByString(vm.Str("message"), IntValue(5), 0);
       }},
      {"prototype property gone", second.Get(), [&] { ObjectPrototype()->DeleteDynamicProperty(name); }},
  };
  for (const Step& step : steps) {
    step.change();
    const CountedValue receiver = ObjectValue(step.receiver);
    // Starts both results as undefined, so on a miss the two still compare as equal.
    CountedValue generic, cached;
    const bool genericFound = vm->GetPropertyOfValue(receiver, name, &generic);
    // Differs from the read above only in the cache argument. The generic result comes first and
    // is the measure for this one.
    const bool cachedFound = vm->GetPropertyOfValue(receiver, name, &cached, &cache);
    EXPECT_EQ(cachedFound, genericFound) << step.what;
    EXPECT_TRUE(Value::StrictEquals(cached, generic)) << step.what;
    EXPECT_EQ(vm.TakeError(), 0) << step.what;
  }

  // A write through the cache lands where the generic read finds it.
  const CountedValue receiver = ObjectValue(first.Get());
  // The first write may still have to fill a way; the second follows with the cache in the state
  // the first one left. The read below uses no cache, so 7 must really be in the object.
  ASSERT_TRUE(vm->SetPropertyOfValue(receiver, name, IntValue(6), &cache));
  ASSERT_TRUE(vm->SetPropertyOfValue(receiver, name, IntValue(7), &cache));
  CountedValue read;
  ASSERT_TRUE(vm->GetPropertyOfValue(receiver, name, &read));
  EXPECT_TRUE(Value::StrictEquals(read, IntValue(7)));
}

// Hits that depend on more than the traits and the name are not kept;
// the others are, one way per traits.
TEST_F(PropertyResolutionTest, PropertyCacheKeepsAWayPerTraitsButNoPrototypeHitsOrIndexNames) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("7"), IntValue(1), 0));
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("shared"), IntValue(2), 0));
  const CountedValue ov = ObjectValue(o.Get());
  // Both reads succeed and yet leave nothing behind: 7 is an index name, and shared is found on
  // the prototype.
  for (const char* text : {"7", "shared"}) {
    PropertyCacheEntry cache;
    CountedValue out;
    ASSERT_TRUE(vm->GetPropertyOfValue(ov, vm.Public(text), &out, &cache)) << text;
    // A TraitsId of 0 marks an empty way.
    EXPECT_EQ(cache.Ways[0].TraitsId, 0u) << text;
    EXPECT_EQ(cache.Ways[1].TraitsId, 0u) << text;
  }
  // An own property of a plain name is kept.
  PropertyCacheEntry cache;
  CountedValue out;
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("own"), IntValue(3), 0));
  ASSERT_TRUE(vm->GetPropertyOfValue(ov, vm.Public("own"), &out, &cache));
  EXPECT_EQ(cache.Ways[0].TraitsId, o->GetTraits()->GetId());

  // Objects of two traits in turn keep a way each.
  PropertyCacheEntry both;
  CountedValue text = StringValue("from the slot");
  GcRef<ScriptObject> error = Construct("Error", 1, &text);
  ASSERT_TRUE(error);
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("message"), IntValue(4), 0));
  // The order of the three reads decides the ways. The first puts the plain object's traits in way
  // 0, the Error read takes way 0 and moves them to way 1, and the third read finds them there
  // without swapping the two back.
  ASSERT_TRUE(vm->GetPropertyOfValue(ov, vm.Public("message"), &out, &both));
  ASSERT_TRUE(vm->GetPropertyOfValue(ObjectValue(error.Get()), vm.Public("message"), &out, &both));
  ASSERT_TRUE(vm->GetPropertyOfValue(ov, vm.Public("message"), &out, &both));
  EXPECT_EQ(both.Ways[0].TraitsId, error->GetTraits()->GetId());
  // Holds the slot index plus one, so that 0 can mean that the way is for a dynamic property.
  EXPECT_NE(both.Ways[0].SlotPlusOne, 0u);
  EXPECT_EQ(both.Ways[1].TraitsId, o->GetTraits()->GetId());
  EXPECT_TRUE(Value::StrictEquals(out, IntValue(4)));
}

// Lookup order

TEST_F(PropertyResolutionTest, FixedSlotHidesADynamicPropertyOfTheSameName) {
  CountedValue message = StringValue("from the slot");
  GcRef<ScriptObject> error = Construct("Error", 1, &message);
  ASSERT_TRUE(error);
  // On a sealed object there would be no dynamic property for the slot to hide.
  ASSERT_TRUE(error->GetTraits()->IsDynamic());
  // Writes straight to the dynamic table, past the slot lookup. An assignment by name would have
  // gone into the slot.
  ASSERT_TRUE(error->AddDynamicPropertyByString(vm.Str("message"), IntValue(1), 0));
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, ObjectValue(error.Get()), vm.Public("message"), PropertyLookupMode::Full);
  ASSERT_TRUE(ref.IsFound());
  EXPECT_TRUE(ref.IsSlot());
  CountedValue out;
  ASSERT_TRUE(vm->GetPropertyOfValue(ObjectValue(error.Get()), vm.Public("message"), &out));
  EXPECT_EQ(TestVm::Text(out), "from the slot");
}

TEST_F(PropertyResolutionTest, AssignmentByNameStoresIntoAFixedSlot) {
  GcRef<ScriptObject> point = Construct("test.Point");
  ASSERT_TRUE(point);
  const CountedValue pv = ObjectValue(point.Get());
  ASSERT_TRUE(vm->SetPropertyOfValue(pv, vm.Public("x"), IntValue(7)));
  CountedValue out;
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("x"), &out));
  // Assigned as Int 7 and read back as Number 7.0: the slot's type converts the value on the way
  // in.
  EXPECT_EQ(out.GetNumber(), 7.0);
  SInt32 index = -1;
  CountedValue slot;
  // Reads the slot itself, without the lookup by name, to show that the value went into it and not
  // into a property beside it.
  ASSERT_TRUE(point->ReadSlot(point->GetTraits()->FindSlot(vm.Public("x"), &index, point.Get()), &slot));
  EXPECT_EQ(slot.GetNumber(), 7.0);
}

TEST_F(PropertyResolutionTest, PrototypePropertyIsFoundByFullLookupOnly) {
  ScriptObject* prototype = ObjectPrototype();
  ASSERT_NE(prototype, nullptr);
  ASSERT_TRUE(prototype->AddDynamicPropertyByString(vm.Str("shared"), IntValue(1), 0));
  GcRef<ScriptObject> o = NewObject();
  const CountedValue ov = ObjectValue(o.Get());

  PropertyRef full;
  vm->FindPropertyOnValue(&full, ov, vm.Public("shared"), PropertyLookupMode::Full);
  ASSERT_TRUE(full.IsFound());
  EXPECT_TRUE(full.IsDynamicCell());
  // The reference names the object that holds the property, here the prototype, not the one the
  // lookup started from.
  EXPECT_EQ(full.This.GetObject(), prototype);
  PropertyRef own;
  vm->FindPropertyOnValue(&own, ov, vm.Public("shared"), PropertyLookupMode::OwnOnly);
  EXPECT_FALSE(own.IsFound());

  // Assignment adds an own property; the prototype keeps its value.
  ASSERT_TRUE(vm->SetPropertyOfValue(ov, vm.Public("shared"), IntValue(2)));
  CountedValue read;
  ASSERT_TRUE(vm->GetPropertyOfValue(ov, vm.Public("shared"), &read));
  EXPECT_EQ(read.GetInt(), 2);
  // The write made an own property with 2 on the object; had it followed the lookup to the
  // prototype, this would be 2 as well.
  EXPECT_EQ(prototype->FindDynamicValue(vm.Str("shared"))->GetInt(), 1);

  // A sealed object reads it through the chain but cannot assign it.
  GcRef<ScriptObject> point = Construct("test.Point");
  ASSERT_TRUE(point);
  const CountedValue pv = ObjectValue(point.Get());
  CountedValue inherited;
  ASSERT_TRUE(vm->GetPropertyOfValue(pv, vm.Public("shared"), &inherited));
  EXPECT_EQ(inherited.GetInt(), 1);
  // Being able to read a name through the chain gives no right to assign it: a sealed object has
  // no place for an own property, so error 1056 is raised.
  EXPECT_FALSE(vm->SetPropertyOfValue(pv, vm.Public("shared"), IntValue(3)));
  EXPECT_EQ(vm.TakeError(), 1056);
}

TEST_F(PropertyResolutionTest, NonPublicNameNeverReachesDynamicPropertiesOrPrototypes) {
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("onProto"), IntValue(1), 0));
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("own"), IntValue(2), 0));
  // A namespace of another kind than public. The names below carry the right text, so the
  // namespace alone makes the lookups miss.
  GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(
      vm->MakeNamespace(NamespaceKind::PackageInternal, vm.Str("pkg"), Value::GetUndefinedConst()));
  for (const char* name : {"own", "onProto"}) {
    SCOPED_TRACE(name);
    PropertyRef ref;
    vm->FindPropertyOnValue(&ref, ObjectValue(o.Get()), Multiname(ns.Get(), vm.Str(name)),
                            PropertyLookupMode::Full);
    EXPECT_FALSE(ref.IsFound());
    CountedValue out;
    EXPECT_FALSE(vm->GetPropertyOfValue(ObjectValue(o.Get()), Multiname(ns.Get(), vm.Str(name)), &out));
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  // Reading such a name misses quietly, but writing it raises error 1056, even though the object
  // is dynamic and has a public property of that text.
  EXPECT_FALSE(vm->SetPropertyOfValue(ObjectValue(o.Get()), Multiname(ns.Get(), vm.Str("own")), IntValue(3)));
  EXPECT_EQ(vm.TakeError(), 1056);
}

TEST_F(PropertyResolutionTest, MissingPropertiesGiveFalseWithoutAnError) {
  ScriptObject* prototype = ObjectPrototype();
  // The end of a prototype chain and two primitives, whose lookups take different ways to the same
  // miss.
  const CountedValue values[] = {ObjectValue(prototype), IntValue(5), StringValue("s")};
  for (const Value& v : values) {
    SCOPED_TRACE(int(v.GetKind()));
    CountedValue out;
    EXPECT_FALSE(vm->GetPropertyOfValue(v, vm.Public("missing"), &out));
    EXPECT_FALSE(vm->IsExceptionPending());
    CountedValue result;
    // A missing method also gives just false here. Error 1009 is for a property that exists and
    // cannot be called.
    EXPECT_FALSE(vm->CallPropertyOfValue(vm.Public("missing"), v, &result, 0, nullptr));
    EXPECT_FALSE(vm->IsExceptionPending());
  }
}

TEST_F(PropertyResolutionTest, PrototypeOfObjectDoesNotSearchItselfAgain) {
  ScriptObject* prototype = ObjectPrototype();
  PropertyRef ref;
  // Asked of the object directly and not through a Value. Object.prototype is itself a plain
  // object, so a lookup that went on to the prototype of its class would come back to where it
  // started.
  prototype->FindProperty(&ref, vm.Public("missing"), PropertyLookupMode::Full);
  EXPECT_FALSE(ref.IsFound());
  ASSERT_TRUE(prototype->AddDynamicPropertyByString(vm.Str("mine"), IntValue(1), 0));
  prototype->FindProperty(&ref, vm.Public("mine"), PropertyLookupMode::Full);
  ASSERT_TRUE(ref.IsFound());
  EXPECT_EQ(ref.This.GetObject(), prototype);
}

// The quick "in" test beside the full lookup: wherever it answers, it
// answers as FindPropertyOnValue; it answers for plain objects and their
// prototype chains, and leaves slots that may have the name, receivers
// other than objects and the special names to the generic lookup.
TEST_F(PropertyResolutionTest, QuickTextLookupAnswersAsTheFullLookup) {
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("onProto"), IntValue(1), 0));
  CountedValue message = StringValue("m");
  GcRef<ScriptObject> error = Construct("Error", 1, &message);
  GcRef<ScriptObject> point = Construct("test.Point");
  ClassObject* errorClass = ClassNamed("Error");
  ASSERT_TRUE(error && point && errorClass && errorClass->GetPrototype());
  ASSERT_TRUE(errorClass->GetPrototype()->AddDynamicPropertyByString(vm.Str("onErrorProto"), IntValue(2), 0));
  ASSERT_TRUE(error->AddDynamicPropertyByString(vm.Str("own"), IntValue(3), 0));
  GcRef<ScriptObject> plain = NewObject();
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("own"), IntValue(4), 0));
  // The attribute name is really in the table, so refusing it shows that the name's form decides,
  // not its absence.
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("@own"), IntValue(5), 0));

  CountedValue classValue;
  classValue.AssignClass(errorClass);
  // The field quick says whether the receiver is of a kind the quick test takes; slot is the one
  // listed name that its traits hold, or empty for none.
  const struct {
    const char* what;
    CountedValue value;
    bool quick;       // a receiver the quick test takes
    const char* slot; // a name its traits give a slot
  } receivers[] = {
      {"plain", ObjectValue(plain.Get()), true, ""},       {"error", ObjectValue(error.Get()), true, "message"},
      {"point", ObjectValue(point.Get()), true, "x"},      {"prototype", ObjectValue(ObjectPrototype()), true, ""},
      {"class", classValue, false, ""},                    {"string", StringValue("own"), false, ""},
  };
  // special: attribute and any names, never taken.
  const struct {
    const char* name;
    bool special;
  } names[] = {{"own", false}, {"onProto", false}, {"onErrorProto", false}, {"missing", false}, {"message", false},
               {"x", false},   {"@own", true},     {"*", true},             {"", true}};
  for (const auto& r : receivers) {
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(r.what) + " '" + n.name + "'");
      bool quick = false;
      // The return value says whether the quick test could answer at all; the answer itself goes
      // to quick and counts only when the return value is true.
      const bool answered = vm->HasPublicTextQuickly(r.value, StringValue(n.name), &quick);
      const bool slotName = r.slot[0] && std::strcmp(r.slot, n.name) == 0;
      // An answer is expected if three things hold: the receiver is an object, the name is not
      // special, and no slot has it. So missing on the Error object is answered, while message on
      // it is left to the full lookup.
      EXPECT_EQ(answered, r.quick && !n.special && !slotName);
      const Multiname name(vm->GetPublicNamespace(), StringValue(n.name));
      // The quick read answers own dynamic properties, and names that
      // nothing on a dynamic object's chain holds (as undefined).
      Value read;
      read.InitUndefined();
      const bool readQuickly = vm->GetPublicTextQuickly(r.value, StringValue(n.name), &read);
      const GcObject* target = r.value.GetObject();
      // Says whether the receiver itself holds the name: onProto for Object.prototype, own for the
      // plain and the Error object. The other receivers hold none of the names as dynamic
      // properties.
      const bool own = std::strcmp(n.name, target == ObjectPrototype() ? "onProto" : "own") == 0 &&
                       (target == plain.Get() || target == error.Get() || target == ObjectPrototype());
      const ScriptObject* object = GetScriptObject(r.value);
      const bool dynamic = r.value.IsKind(ValueKind::Object) && object && object->GetTraits()->IsDynamic();
      // The quick read answers less than the quick test. onProto on the plain object is found but
      // not its own, so the read declines; missing on the sealed point is a clear no for the test,
      // but the read leaves it to the generic path.
      EXPECT_EQ(readQuickly, answered && (own || (dynamic && !quick)));
      if (readQuickly) {
        CountedValue generic;
        // The generic read returns true just for own properties here; for a name that nothing
        // holds it gives false while the quick read gives undefined.
        EXPECT_EQ(vm->GetPropertyOfValue(r.value, name, &generic), own);
        EXPECT_TRUE(own ? Value::StrictEquals(read, generic) : read.IsUndefined());
        EXPECT_FALSE(vm->IsExceptionPending());
      }
      read.Release();
      if (!answered) continue;
      PropertyRef ref;
      vm->FindPropertyOnValue(&ref, r.value, name, PropertyLookupMode::Full);
      EXPECT_EQ(quick, ref.IsFound());
      EXPECT_FALSE(vm->IsExceptionPending());
    }
  }
}

// A name that passes a traits' name filter but names none of its slots
// is still answered quickly, as the full lookup answers it.
TEST_F(PropertyResolutionTest, QuickTextLookupLooksPastTheNameFilter) {
  CountedValue message = StringValue("m");
  GcRef<ScriptObject> error = Construct("Error", 1, &message);
  ASSERT_TRUE(error);
  const SlotTable& slots = error->GetTraits()->GetSlots();
  ASSERT_TRUE(slots.MayHaveName(vm.Str("message").GetNode()));
  ScriptString passing;
  // Looks for a name that the filter lets through although no slot has it. The filter may say yes
  // wrongly, so FindNewest settles the matter; the loop stops at the first such name.
  for (int i = 0; i < 10000 && !passing.IsValid(); ++i) {
    ScriptString candidate = vm.Str(("probe" + std::to_string(i)).c_str());
    if (slots.MayHaveName(candidate.GetNode()) && slots.FindNewest(candidate) < 0) passing = candidate;
  }
  // The rest is about such a name, so finding none among the 10000 candidates has to fail the test
  // rather than pass it unnoticed.
  ASSERT_TRUE(passing.IsValid());
  ASSERT_TRUE(error->AddDynamicPropertyByString(passing, IntValue(7), 0));
  CountedValue name;
  name.AssignString(passing);
  bool quick = false;
  ASSERT_TRUE(vm->HasPublicTextQuickly(ObjectValue(error.Get()), name, &quick));
  EXPECT_TRUE(quick);
  CountedValue read;
  ASSERT_TRUE(vm->GetPublicTextQuickly(ObjectValue(error.Get()), name, &read));
  EXPECT_TRUE(Value::StrictEquals(read, IntValue(7)));
  // A slot's own name stays with the generic lookup.
  EXPECT_FALSE(vm->HasPublicTextQuickly(ObjectValue(error.Get()), StringValue("message"), &quick));
}

// A plain object's chain (the object, then Object.prototype) through
// changes: keys added to either later, removed, added again. At every
// stage the quick "in" and read answer as the full lookup, for plain
// objects, Object.prototype itself and an object with parent traits,
// with Object.prototype's own members among the names.
TEST_F(PropertyResolutionTest, QuickTextLookupFollowsThePlainChainThroughChanges) {
  GcRef<ScriptObject> plain = NewObject();
  GcRef<ScriptObject> other = NewObject();
  GcRef<ScriptObject> error = NewError();
  ASSERT_TRUE(plain && other && error);
  // Preconditions of the short chain: plain traits have no parent, and Object.prototype has the
  // very same traits, so traits alone do not tell the two apart.
  ASSERT_EQ(plain->GetTraits()->GetParent(), nullptr);
  ASSERT_EQ(ObjectPrototype()->GetTraits(), plain->GetTraits());
  ScriptObject* prototype = ObjectPrototype();
  const char* names[] = {"k1", "k2", "hasOwnProperty", "toString", "constructor", "valueOf", "missing"};
  ScriptObject* receivers[] = {plain.Get(), other.Get(), prototype, error.Get()};
  // The changes add up. After k1 is on the prototype with 1 and on plain with 3, plain reads 3 and
  // other reads 1; once it is off the prototype, plain still has 3 and other finds nothing.
  const struct {
    const char* what;
    std::function<void()> change;
  } stages[] = {
      {"at first", [] {}},
      {"k1 on the prototype", [&] { ASSERT_TRUE(prototype->AddDynamicPropertyByString(vm.Str("k1"), IntValue(1), 0)); }},
      {"k2 on the object", [&] { ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("k2"), IntValue(2), 0)); }},
      {"k1 on the object too", [&] { ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("k1"), IntValue(3), 0)); }},
      {"k1 off the prototype", [&] { EXPECT_TRUE(prototype->DeleteDynamicText(vm.Str("k1"))); }},
      {"k1 off the object", [&] { EXPECT_TRUE(plain->DeleteDynamicText(vm.Str("k1"))); }},
      {"k1 on the prototype again", [&] { ASSERT_TRUE(prototype->AddDynamicPropertyByString(vm.Str("k1"), IntValue(4), 0)); }},
      {"toString on the object", [&] { ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("toString"), IntValue(5), 0)); }},
  };
  int prototypeHits = 0;
  for (const auto& stage : stages) {
    // A failed ASSERT in a stage returns from its lambda only, so the checks below still run for
    // that stage.
    stage.change();
    for (ScriptObject* r : receivers) {
      for (const char* n : names) {
        SCOPED_TRACE(std::string(stage.what) + ": " + (r == prototype ? "prototype" : r == plain.Get() ? "plain" : r == other.Get() ? "other" : "error") + " '" + n + "'");
        const CountedValue receiver = ObjectValue(r);
        const Multiname name(vm->GetPublicNamespace(), StringValue(n));
        PropertyRef ref;
        vm->FindPropertyOnValue(&ref, receiver, name, PropertyLookupMode::Full);
        // Preset to the opposite of the right answer, so a test that claims to answer without
        // writing the result is caught.
        bool quick = !ref.IsFound();
        const bool answered = vm->HasPublicTextQuickly(receiver, StringValue(n), &quick);
        // Only a name a slot of the traits has is left to the full lookup.
        const bool slotName = r->GetTraits()->GetSlots().FindNewest(vm.Str(n)) >= 0;
        EXPECT_EQ(answered, !slotName);
        if (answered) {
          EXPECT_EQ(quick, ref.IsFound());
        }
        // Counts names that another receiver found on Object.prototype. Without such hits the
        // comparison would say nothing about the chain.
        if (ref.IsFound() && ref.This.GetObject() == prototype && r != prototype) ++prototypeHits;
        Value read;
        read.InitUndefined();
        // The quick read may decline, in which case there is nothing to compare; when it answers,
        // its value must equal the generic one.
        if (vm->GetPublicTextQuickly(receiver, StringValue(n), &read)) {
          CountedValue generic;
          vm->GetPropertyOfValue(receiver, name, &generic);
          EXPECT_TRUE(Value::StrictEquals(read, generic));
        }
        read.Release();
        EXPECT_FALSE(vm->IsExceptionPending());
      }
    }
  }
  // The prototype's keys were seen through the objects.
  EXPECT_GT(prototypeHits, 0);
  // k1 was put back by a later stage, so it must still be there to delete.
  EXPECT_TRUE(prototype->DeleteDynamicText(vm.Str("k1")));
}

// An object two classes down (RangeError, Error, Object): its chain
// holds RangeError.prototype, Error.prototype and Object.prototype, each
// searched for a name on it, as the full lookup finds it.
TEST_F(PropertyResolutionTest, QuickTextLookupSearchesEveryPrototypeOfAnInheritedChain) {
  CountedValue message = StringValue("m");
  GcRef<ScriptObject> range = Construct("RangeError", 1, &message);
  ClassObject* rangeClass = ClassNamed("RangeError");
  ClassObject* errorClass = ClassNamed("Error");
  ASSERT_TRUE(range && rangeClass && errorClass);
  // A precondition: the traits of RangeError must descend directly from those of Error for the
  // chain to have the expected links.
  ASSERT_EQ(range->GetTraits()->GetParent(), errorClass->GetInstanceTraits());
  // Each name sits on one prototype only, so a hit shows that this very prototype was searched. A
  // null holder stands for a name found nowhere.
  const struct {
    const char* name;
    ScriptObject* holder;
  } names[] = {{"onRangeProto", rangeClass->GetPrototype()},
               {"onErrorProto", errorClass->GetPrototype()},
               {"onObjectProto", ObjectPrototype()},
               {"missing", nullptr}};
  for (const auto& n : names) {
    if (n.holder) {
      ASSERT_TRUE(n.holder->AddDynamicPropertyByString(vm.Str(n.name), IntValue(1), 0));
    }
  }
  const CountedValue receiver = ObjectValue(range.Get());
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    PropertyRef ref;
    vm->FindPropertyOnValue(&ref, receiver, Multiname(vm->GetPublicNamespace(), StringValue(n.name)),
                            PropertyLookupMode::Full);
    EXPECT_EQ(ref.IsFound(), n.holder != nullptr);
    // Starts with the wrong answer, so the result must have been written to pass.
    bool quick = n.holder == nullptr;
    ASSERT_TRUE(vm->HasPublicTextQuickly(receiver, StringValue(n.name), &quick));
    EXPECT_EQ(quick, n.holder != nullptr);
  }
  for (const auto& n : names) {
    if (n.holder) {
      EXPECT_TRUE(n.holder->DeleteDynamicText(vm.Str(n.name)));
    }
  }
}

// The quick store by a public String name: an own dynamic property is
// assigned, a new one added; sealed objects, slot names and special
// names are left to the generic store.
TEST_F(PropertyResolutionTest, QuickTextStoreAssignsOrAddsOwnDynamicProperties) {
  GcRef<ScriptObject> plain = NewObject();
  GcRef<ScriptObject> error = NewError();
  GcRef<ScriptObject> point = Construct("test.Point");
  ASSERT_TRUE(error && point);
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("own"), IntValue(1), 0));
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("hidden"), IntValue(2), kDynamicFlag_NotEnumerable));
  // The order matters for fresh: the first store on the plain object adds it, the second finds it
  // and must not add it again.
  const struct {
    const char* what;
    ScriptObject* object;
    const char* name;
    bool quick;
    bool enumerable;
  } cases[] = {
      {"assigned", plain.Get(), "own", true, true},
      {"assigned, not enumerable", plain.Get(), "hidden", true, false},
      {"added", plain.Get(), "fresh", true, true},
      {"assigned once added", plain.Get(), "fresh", true, true},
      {"added beside a slot", error.Get(), "fresh", true, true},
      {"slot name", error.Get(), "message", false, true},
      {"sealed", point.Get(), "fresh", false, true},
      {"attribute", plain.Get(), "@own", false, true},
      {"any name", plain.Get(), "*", false, true},
  };
  // Goes up with every case, so a value left by an earlier store cannot pass for the new one.
  SInt32 next = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CountedValue target = ObjectValue(c.object);
    // An object without dynamic properties may have no table yet, which counts as 0 entries.
    const UPInt count = c.object->GetDynamicTable() ? c.object->GetDynamicTable()->GetSize() : 0;
    const bool existed = c.object->FindDynamicValue(vm.Str(c.name)) != nullptr;
    const bool stored = vm->SetPublicTextQuickly(target, StringValue(c.name), IntValue(next));
    EXPECT_EQ(stored, c.quick);
    if (stored) {
      const Value* cell = c.object->FindDynamicValue(vm.Str(c.name));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->GetInt(), next);
      // One entry a name: a store of a held name adds none.
      const DynamicPropertyTable* table = c.object->GetDynamicTable();
      // The plain object starts with two entries: storing own leaves 2, the first fresh makes 3,
      // and the second fresh leaves 3.
      EXPECT_EQ(table->GetSize(), count + (existed ? 0 : 1));
      EXPECT_TRUE(table->CheckChains());
      UPInt position = 0;
      // Finds the entry's position from the address of its cell, which is how the flags stored
      // beside the value are reached.
      ASSERT_TRUE(c.object->GetDynamicPosition(cell, &position));
      const bool enumerable = !(table->GetEntryAt(position)->Value.Flags & DynamicProperty::kNotEnumerable);
      // hidden was added as not enumerable and must stay so: a store changes the value, not the
      // flags.
      EXPECT_EQ(enumerable, c.enumerable);
    }
    EXPECT_FALSE(vm->IsExceptionPending());
    ++next;
  }
}

// The quick delete by a public String name removes an own dynamic
// property only (a prototype's stays); sealed objects, slot names and
// special names are left to the generic delete.
TEST_F(PropertyResolutionTest, QuickTextDeleteRemovesOwnDynamicPropertiesOnly) {
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("onProto"), IntValue(1), 0));
  GcRef<ScriptObject> plain = NewObject();
  GcRef<ScriptObject> error = NewError();
  GcRef<ScriptObject> point = Construct("test.Point");
  ASSERT_TRUE(error && point);
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("own"), IntValue(2), 0));
  // Present in the table, so that the check at the end can show that the declined delete left it
  // there.
  ASSERT_TRUE(plain->AddDynamicPropertyByString(vm.Str("@own"), IntValue(3), 0));
  ASSERT_TRUE(error->AddDynamicPropertyByString(vm.Str("own"), IntValue(4), 0));
  // quick says whether the call takes the case, deleted what it then reports. A name that the
  // object does not hold is still a full answer, with deleted as false.
  const struct {
    const char* what;
    ScriptObject* object;
    const char* name;
    bool quick;
    bool deleted;
  } cases[] = {
      {"own", plain.Get(), "own", true, true},
      {"own again", plain.Get(), "own", true, false},
      {"prototype's", plain.Get(), "onProto", true, false},
      {"missing", plain.Get(), "missing", true, false},
      {"own beside a slot", error.Get(), "own", true, true},
      {"slot name", error.Get(), "message", false, false},
      {"sealed", point.Get(), "x", false, false},
      {"attribute", plain.Get(), "@own", false, false},
      {"any name", plain.Get(), "*", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset to the opposite of the expected result, so an answer that does not write it fails.
    bool deleted = !c.deleted;
    const bool answered = vm->DeletePublicTextQuickly(ObjectValue(c.object), StringValue(c.name), &deleted);
    EXPECT_EQ(answered, c.quick);
    if (answered) {
      EXPECT_EQ(deleted, c.deleted);
      // Holds for both answers: after a deletion, and when there was nothing of its own to delete.
      EXPECT_EQ(c.object->FindDynamicValue(vm.Str(c.name)), nullptr);
    }
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  EXPECT_NE(plain->FindDynamicValue(vm.Str("@own")), nullptr);
  EXPECT_NE(ObjectPrototype()->FindDynamicValue(vm.Str("onProto")), nullptr);
}

// Scope entries

TEST_F(PropertyResolutionTest, PlainScopeHidesDynamicPropertiesAndWithScopeShowsThem) {
  GcRef<ScriptObject> o = NewObject();
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("d"), IntValue(4), 0));
  // Without the with flag the same object counts as a plain scope entry, in which just its fixed
  // slots can be seen.
  CountedValue scope = ObjectValue(o.Get());
  PropertyRef plain;
  vm->FindPropertyInScope(&plain, scope, vm.Public("d"), PropertyLookupMode::Full);
  EXPECT_FALSE(plain.IsFound());

  scope.SetFlag(Value::kFlag_WithScope, true);
  PropertyRef with;
  vm->FindPropertyInScope(&with, scope, vm.Public("d"), PropertyLookupMode::Full);
  ASSERT_TRUE(with.IsFound());
  EXPECT_TRUE(with.IsDynamicCell());
  EXPECT_EQ(with.GetDynamicCell()->GetInt(), 4);
}

TEST_F(PropertyResolutionTest, PrototypeHitOnAWithScopeNamesTheScopeAndReadsByName) {
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("inherited"), IntValue(6), 0));
  GcRef<ScriptObject> o = NewObject();
  CountedValue scope = ObjectValue(o.Get());
  scope.SetFlag(Value::kFlag_WithScope, true);
  const Multiname name = vm.Public("inherited");
  PropertyRef ref;
  vm->FindPropertyInScope(&ref, scope, name, PropertyLookupMode::Full);
  ASSERT_TRUE(ref.IsFound());
  // A scope hit on a prototype is a case of its own: This is the scope object, whereas the lookup
  // on a value names the prototype as holder.
  EXPECT_TRUE(ref.IsScopePrototype());
  EXPECT_FALSE(ref.IsSlot());
  EXPECT_EQ(ref.This.GetObject(), o.Get());
  CountedValue out;
  // The reference has neither slot nor cell for the value, so the name has to be passed again for
  // the read to go through the object.
  ASSERT_TRUE(ref.GetValue(VM(), &out, false, &name));
  EXPECT_EQ(out.GetInt(), 6);

  // The scope chain of the running code: the entry pushed by pushwith.
  ASSERT_TRUE(vm->GetScopeStack().PushBack(scope));
  PropertyRef chain;
  vm->FindPropertyOnScopeChain(&chain, name, nullptr, nullptr);
  ASSERT_TRUE(chain.IsScopePrototype());
  EXPECT_EQ(chain.This.GetObject(), o.Get());
  // Empties the scope stack by hand, as no running code is there to pop the entry.
  vm->GetScopeStack().Resize(0);
}

TEST_F(PropertyResolutionTest, ScopeChainEndsWithTheGlobalObjects) {
  GlobalObject* global = vm->GetGlobalObject();
  ASSERT_NE(global, nullptr);
  ASSERT_TRUE(global->AddDynamicPropertyByString(vm.Str("g"), IntValue(8), 0));
  GcRef<ScriptObject> o = NewObject();
  // The same name with a different value, 1 against 8, shows which object answered.
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("g"), IntValue(1), 0));
  // A plain scope entry with the name is passed over.
  ASSERT_TRUE(vm->GetScopeStack().PushBack(ObjectValue(o.Get())));
  PropertyRef ref;
  vm->FindPropertyOnScopeChain(&ref, vm.Public("g"), nullptr, nullptr);
  ASSERT_TRUE(ref.IsFound());
  EXPECT_EQ(ref.This.GetObject(), global);
  EXPECT_EQ(ref.GetDynamicCell()->GetInt(), 8);
  vm->GetScopeStack().Resize(0);

  // With the stack empty just the global objects are left to search, and a miss there raises no
  // error.
  PropertyRef missing;
  vm->FindPropertyOnScopeChain(&missing, vm.Public("nowhere"), nullptr, nullptr);
  EXPECT_FALSE(missing.IsFound());
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(PropertyResolutionTest, FunctionValueSearchesItsSavedScopeLast) {
  GlobalObject* global = vm->GetGlobalObject();
  ASSERT_TRUE(global->AddDynamicPropertyByString(vm.Str("outer"), IntValue(3), 0));
  InstanceTraits* traits = vm->GetCoreInstanceTraits(kCore_Object);
  // The memory is taken by explicit size, as a ClosureObject is larger than its base by the saved
  // scope, and the object is then built in place.
  ClosureObject* closure = new (vm->GetHeap()->Alloc(sizeof(ClosureObject))) ClosureObject(traits, vm->GetHeap());
  // Holds the creation count, so the raw pointer closure stays usable until the end of the test.
  GcRef<ScriptObject> holder = GcRef<ScriptObject>::Adopt(closure);
  ASSERT_TRUE(closure->Saved.PushBack(ObjectValue(global)));
  CountedValue function;
  // The kind of the value, not the object, decides whether the saved scope is searched; the same
  // object is used as an Object value below.
  function.InitObjectKind(ValueKind::Function, closure);

  CountedValue out;
  ASSERT_TRUE(vm->GetPropertyOfValue(function, vm.Public("outer"), &out));
  EXPECT_EQ(out.GetInt(), 3);
  // As an Object value the same object has no saved scope.
  CountedValue plain;
  EXPECT_FALSE(vm->GetPropertyOfValue(ObjectValue(closure), vm.Public("outer"), &plain));
}

// Calls and super

TEST_F(PropertyResolutionTest, CallPropertyCallsWithTheReceiverAsThis) {
  GcRef<ScriptObject> point = Construct("test.Point");
  ASSERT_TRUE(point);
  // The counter is shared by all VMs, so the call is shown by a difference of one.
  const UInt32 before = TestVm::Counts.Offset;
  CountedValue args[2] = {IntValue(2), IntValue(3)};
  CountedValue result;
  ASSERT_TRUE(vm->CallPropertyOfValue(vm.Public("offset"), ObjectValue(point.Get()), &result, 2, args));
  EXPECT_EQ(TestVm::Counts.Offset, before + 1);
  // The point was made without arguments and starts at (0, 0). Its fields can show 2 and 3 only if
  // the native method got this very object as receiver.
  EXPECT_EQ(static_cast<TestPointObject*>(point.Get())->X(), 2.0);
  EXPECT_EQ(static_cast<TestPointObject*>(point.Get())->Y(), 3.0);
}

TEST_F(PropertyResolutionTest, CallingAnUndefinedPropertyRaisesTypeError1009) {
  GcRef<ScriptObject> o = NewObject();
  // The property exists and holds undefined; its neighbour holds null. Both raise error 1009, in
  // contrast to a missing name, which gives false without an error.
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("nothing"), Value::GetUndefinedConst(), 0));
  ASSERT_TRUE(o->AddDynamicPropertyByString(vm.Str("none"), Value::GetNullConst(), 0));
  for (const char* name : {"nothing", "none"}) {
    SCOPED_TRACE(name);
    CountedValue result;
    EXPECT_FALSE(vm->CallPropertyOfValue(vm.Public(name), ObjectValue(o.Get()), &result, 0, nullptr));
    EXPECT_EQ(vm.TakeError(), 1009);
  }
}

TEST_F(PropertyResolutionTest, SuperAccessUsesTheParentTraitsOnly) {
  GcRef<ScriptObject> error = Construct("TypeError");
  ASSERT_TRUE(error);
  const CountedValue receiver = ObjectValue(error.Get());
  // The search starts at the parent of these traits, so for a TypeError the members of Error are
  // the first to be looked at.
  TypeTraits* declaring = error->GetTraits();

  CountedValue method;
  // The last argument picks the form of the result: true gives a Thunk, false a ThunkClosure.
  ASSERT_TRUE(vm->GetSuperProperty(declaring, &method, receiver, vm.Public("toString"), true));
  EXPECT_TRUE(method.IsKind(ValueKind::Thunk));
  CountedValue closure;
  ASSERT_TRUE(vm->GetSuperProperty(declaring, &closure, receiver, vm.Public("toString"), false));
  EXPECT_TRUE(closure.IsKind(ValueKind::ThunkClosure));

  // The parent's slot machinery: a read-only slot is refused outside
  // initialisation and written inside it.
  EXPECT_FALSE(vm->SetSuperProperty(declaring, receiver, vm.Public("errorID"), IntValue(77)));
  EXPECT_EQ(vm.TakeError(), 1074);
  // Opens the state in which read-only slots may be written. It has to be closed by
  // LeavePropertyInit, or later writes would pass as well.
  vm->EnterPropertyInit();
  // Kept in a variable so that LeavePropertyInit runs before the assertion, which returns from the
  // test on failure.
  const bool written = vm->SetSuperProperty(declaring, receiver, vm.Public("errorID"), IntValue(77));
  vm->LeavePropertyInit();
  ASSERT_TRUE(written) << vm.PendingError().first << " " << vm.PendingError().second;
  CountedValue read;
  ASSERT_TRUE(vm->GetPropertyOfValue(receiver, vm.Public("errorID"), &read));
  EXPECT_EQ(read.GetInt(), 77);

  // Object has no parent; dynamic properties play no part.
  ASSERT_TRUE(error->AddDynamicPropertyByString(vm.Str("dyn"), IntValue(1), 0));
  CountedValue none;
  // The receiver does have dyn as a dynamic property, but super access looks at the parent's slots
  // and not at the object's own table.
  EXPECT_FALSE(vm->GetSuperProperty(declaring, &none, receiver, vm.Public("dyn"), false));
  EXPECT_FALSE(vm->GetSuperProperty(vm->GetCoreInstanceTraits(kCore_Object), &none, receiver,
                                    vm.Public("toString"), false));
  EXPECT_FALSE(vm->IsExceptionPending());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
