// Vector stores and classes: growth and shrink of the element arrays,
// indexed access with its range errors, fixed vectors, element
// conversions, enumeration, construction, type application with the
// naming and reuse of applied classes, and the conversion call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/CycleCollector.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace {

namespace T = ::Ambrel::AS3::Test;
using T::Error;
using T::kNoError;

// Two unrelated classes of a package, for vectors of a class.
const char kDisplay[] = "flash.display";
// Sprite and Shape both derive straight from Object, so neither can be converted to the other. The
// tests that need a conversion between class types to fail with TypeError 1034 rely on this.
const NativeTypeRecord kSpriteType = {NativeTypeRecord::kFlag_Always, "Sprite", kDisplay, &kObjectType,
                                      kNoInterfaces};
const NativeTypeRecord kShapeType = {NativeTypeRecord::kFlag_Always, "Shape", kDisplay, &kObjectType,
                                     kNoInterfaces};
const NativeClassRecord kSpriteRecord = {&kSpriteType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kShapeRecord = {&kShapeType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// A toString that empties the vector held in gShortened.
VectorObject* gShortened = nullptr;
// Runs in the middle of a store, when the vector asks for the element's text. It returns a valid
// string, so the conversion itself succeeds, but the slot that was to receive it no longer exists.
// With gShortened null it is an ordinary toString.
void ShorteningToString(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  if (gShortened) gShortened->GetStore().SetLength(0);
  result->AssignString(vm->Intern("text"));
}
// Kept at namespace scope because the thunk value made from it is given its address.
const NativeMethodRecord kShorteningToString = {ShorteningToString, nullptr, "toString", nullptr,
                                                PackMethod(0, kMember_Method, 0, 0)};

// Gives each test a fresh VM with the two element classes registered, plus helpers that return a
// raised error as a value. Taking the error also clears it from the VM, so one step's error does
// not leak into the check of the next.
class VectorStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSprite = Register(&kSpriteRecord);
    mShape = Register(&kShapeRecord);
  }
  // The pointer is global and uncounted, so it must not outlive the VM that owns the vector.
  // Otherwise a later test's toString could touch a dead object.
  void TearDown() override { gShortened = nullptr; }

  // A class of record in the current domain, kept by a global slot.
  ClassObject* Register(const NativeClassRecord* record) {
    // Registers the class in two steps: the traits are built from the record, then the class
    // object is put in a slot of the global object. Only that slot keeps the class once the local
    // references are dropped, so the returned pointer is borrowed and must not be released by the
    // caller.
    StaticTraits* traits = BuildClass<StaticTraits, PlainObjectTraits>(vm.Get(), record, kTypeCode_None);
    EXPECT_NE(traits, nullptr);
    if (!traits) return nullptr;
    ClassObject* cls = traits->GetInstanceTraits()->GetClassObject();
    NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, kDisplay);
    EXPECT_NE(vm->GetGlobalObject()->AddClassSlotInNamespace(cls, ns, nullptr), nullptr);
    ns->Release();
    traits->Release();
    return cls;
  }

  // The unapplied Vector class, whose ApplyType makes or finds the typed ones.
  ClassObject* Generic() { return vm->GetCoreClass(kCore_Vector); }
  // Vector applied to one argument; the error raised goes to *error.
  ClassObject* Apply(const Value& arg, Error* error = nullptr) {
    // ApplyType gets a counted copy, so the argument stays alive for the length of the call.
    CountedValue held(arg);
    ClassObject* applied = Generic()->ApplyType(1, &held);
    // Callers that expect a failure must pass error. Without it, a raised error fails the test
    // here instead of going unnoticed.
    const Error e = vm.TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, kNoError);
    return applied;
  }
  ClassObject* ApplyClass(ClassObject* element) {
    CountedValue v;
    v.AssignClass(element);
    return Apply(v);
  }
  CountedValue New(ClassObject* cls, std::vector<CountedValue> args = {}, Error* error = nullptr) {
    return vm.Construct(cls, std::move(args), error);
  }
  // Expects a value that holds a vector. The reference belongs to that vector, so it is usable
  // only while some value keeps the vector alive.
  static VectorBase& Store(const Value& v) {
    VectorObject* vector = AsVectorObject(v);
    EXPECT_NE(vector, nullptr);
    return vector->GetStore();
  }
  CountedValue Instance(ClassObject* cls) { return New(cls); }

  // The elements' texts joined by ",".
  std::string Texts(const Value& v) {
    // Reads through the store and not through properties, so it raises no range error and shows
    // what is really held. A null object and the string "null" give the same text here; tests that
    // care also compare the kind.
    const VectorBase& store = Store(v);
    std::string out;
    for (UInt32 i = 0; i < store.GetLength(); ++i) {
      CountedValue element;
      store.GetAt(i, &element);
      if (i) out += ",";
      out += vm.ToText(element);
    }
    return out;
  }
  // Calls the object directly with a UInt name, so no text has to be parsed into an index. The
  // return value is dropped; callers judge the write by the error and by the elements.
  Error SetIndex(const Value& v, UInt32 index, const Value& element) {
    CountedValue name;
    name.SetUInt(index);
    GetScriptObject(v)->SetProperty(Multiname(vm->GetPublicNamespace(), name), element);
    return vm.TakeError();
  }
  // On failure *out keeps its earlier value. raw starts as undefined so that releasing it is valid
  // even when the lookup wrote nothing.
  Error GetIndex(const Value& v, UInt32 index, CountedValue* out) {
    CountedValue name;
    name.SetUInt(index);
    Value raw;
    raw.InitUndefined();
    if (GetScriptObject(v)->GetProperty(Multiname(vm->GetPublicNamespace(), name), &raw)) *out = raw;
    raw.Release();
    return vm.TakeError();
  }
  // A null class gives empty text, so a failed application shows up as a name mismatch and not as
  // a crash.
  std::string ClassName(ClassObject* cls) { return cls ? T::LibraryVm::Text(cls->GetStaticTraits()->GetName()) : ""; }

  T::LibraryTestVm vm;
  ClassObject* mSprite = nullptr;
  ClassObject* mShape = nullptr;
};

// An Error pairs the class name of what was raised with its number, and both are compared. In
// these tests 1125 answers an index or length out of range, 1126 a length change on a fixed
// vector, and 1034 an element or argument that cannot be converted.
const Error kRange1125("RangeError", 1125);
const Error kRange1126("RangeError", 1126);
const Error kType1034("TypeError", 1034);

TEST_F(VectorStoreTest, CapacityFollowsTheGrowthAndShrinkRule) {
  CountedValue v = Instance(vm->GetVectorIntClass());
  VectorBase& store = Store(v);
  // A new vector owns no array at all, and going back to length 0 must return to this state, not
  // to an empty allocation.
  EXPECT_EQ(store.GetCapacity(), 0u);
  EXPECT_EQ(store.IntData(), nullptr);
  // Growing to 5 asks for 5 + 5/4 = 6 elements, which rounds up to 8.
  ASSERT_TRUE(store.SetLength(5));
  EXPECT_EQ(store.GetCapacity(), 8u);
  ASSERT_TRUE(store.SetLength(0));
  EXPECT_EQ(store.GetCapacity(), 0u);
  EXPECT_EQ(store.IntData(), nullptr);

  // Appending one at a time: capacity after each length.
  const UInt32 kAppended[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
  CountedValue one;
  one.SetInt(1);
  // Appending follows the same rule as SetLength. Length 5 no longer fits in 4 and gives 5 + 1 =
  // 6, rounded to 8; length 9 gives 9 + 2 = 11, rounded to 12. In between, the capacity stays put.
  for (UInt32 i = 0; i < 12; ++i) {
    ASSERT_TRUE(store.PushBack(one));
    EXPECT_EQ(store.GetCapacity(), kAppended[i]) << "length " << i + 1;
  }

  struct Step {
    UInt32 Length;
    UInt32 Capacity;
  };
  // Shrinking below half the capacity sets it to the length (rounded up
  // to 4); growing past it to n + n/4.
  const Step kSteps[] = {{103, 128}, {100, 128}, {64, 128}, {40, 40}, {41, 52},
                         {26, 52},   {25, 28},   {110, 140}, {0, 0}};
  // The steps share one store, so each result depends on the capacity left by the step before and
  // the order matters. From 12, length 103 gives 103 + 25 = 128. Length 64 is exactly half of 128
  // and keeps it, while 40 is below half and shrinks to 40. Length 41 then gives 41 + 10 = 51,
  // rounded to 52; 26 is half of 52 and keeps it; 25 shrinks to 28. Length 110 gives 137, rounded
  // to 140.
  for (const Step& s : kSteps) {
    ASSERT_TRUE(store.SetLength(s.Length));
    EXPECT_EQ(store.GetLength(), s.Length);
    EXPECT_EQ(store.GetCapacity(), s.Capacity) << "length " << s.Length;
  }
}

TEST_F(VectorStoreTest, EveryKindGrowsWithItsInitialValue) {
  // Held outside the table because it is read again after the loop. The table entry refers to the
  // same vector, so the length set in the loop is visible here.
  CountedValue objects = Instance(ApplyClass(mSprite));
  // Kind is the kind of a default element. It is what separates the String case from the Object
  // case, whose texts are equal.
  struct Case {
    CountedValue Vector;
    const char* Texts;
    ValueKind Kind;
  };
  Case cases[] = {
      {Instance(vm->GetVectorIntClass()), "0,0,0", ValueKind::Int},
      {Instance(vm->GetVectorUIntClass()), "0,0,0", ValueKind::UInt},
      {Instance(vm->GetVectorDoubleClass()), "0,0,0", ValueKind::Number},
      // The text "null", not the null value.
      {Instance(vm->GetVectorStringClass()), "null,null,null", ValueKind::String},
      {objects, "null,null,null", ValueKind::Object},
  };
  for (Case& c : cases) {
    VectorBase& store = Store(c.Vector);
    ASSERT_TRUE(store.SetLength(3));
    EXPECT_EQ(Texts(c.Vector), c.Texts);
    CountedValue element;
    store.GetAt(2, &element);
    EXPECT_EQ(element.GetKind(), c.Kind);
    // Shrinking releases, growing again initialises afresh.
    ASSERT_TRUE(store.SetLength(1));
    // Index 1 was released by the shrink, so this growth has to initialise it again and not expose
    // the old contents.
    ASSERT_TRUE(store.SetLength(2));
    EXPECT_EQ(store.GetLength(), 2u);
  }
  CountedValue element;
  // The loop left this vector at length 2, so index 0 exists. Its null is a real null value,
  // unlike the default of a String vector.
  Store(objects).GetAt(0, &element);
  EXPECT_TRUE(element.IsNull());
}

TEST_F(VectorStoreTest, LengthsPastTheLimitRaiseWithoutAllocating) {
  CountedValue v = Instance(vm->GetVectorDoubleClass());
  VectorBase& store = Store(v);
  // The first value is the nearest one past the limit. The largest would wrap in the growth rule:
  // 0xFFFFFFFF + 0x3FFFFFFF is 0x3FFFFFFE in 32 bits, so the length has to be rejected before any
  // capacity is worked out from it.
  const UInt32 kTooLong[] = {kMaxVectorLength + 1, 0x80000000u, 0xFFFFFFFFu};
  for (UInt32 n : kTooLong) {
    EXPECT_FALSE(store.SetLength(n));
    EXPECT_EQ(vm.TakeError(), kRange1125) << n;
    EXPECT_EQ(store.GetLength(), 0u);
    EXPECT_EQ(store.GetCapacity(), 0u);
  }
  ASSERT_TRUE(store.SetLength(4));
  // The sum of old length and count wraps too: 4 + 0xFFFFFFFF is 3 in 32 bits. A check of the
  // wrapped sum alone would accept it, so the count must be tested against the room that is left.
  EXPECT_FALSE(store.InsertRange(2, 0xFFFFFFFFu));
  EXPECT_EQ(vm.TakeError(), kRange1125);
  EXPECT_EQ(store.GetLength(), 4u);
  // new Vector.<Number>(-1): ToUint32 gives 4294967295.
  Error error;
  New(vm->GetVectorDoubleClass(), {T::NumberValue(-1)}, &error);
  EXPECT_EQ(error, kRange1125);
}

TEST_F(VectorStoreTest, AllocationFailureRaisesMemoryErrorAndKeepsTheStore) {
  // The first array of a store is allocated (later ones reallocated).
  CountedValue grown = Instance(vm->GetVectorIntClass());
  CountedValue inserted = Instance(vm->GetVectorStringClass());
  Heap* heap = vm->GetHeap();
  const UPInt oldLimit = heap->GetLimit();
  // Leaves 1 MiB of room. The requests are for 4194304 elements, which at 4 bytes per int is
  // already 16 MiB. That length is within the vector limit, so it is the allocation that fails and
  // the error is MemoryError, not RangeError.
  heap->SetLimit(heap->GetFootprint() + (UPInt(1) << 20));
  const bool grew = Store(grown).SetLength(1u << 22);
  const Error growError = vm.TakeError();
  const bool opened = Store(inserted).InsertRange(0, 1u << 22);
  const Error insertError = vm.TakeError();
  // The outcomes are kept in locals and the limit is put back before anything is checked, so the
  // checks and the teardown run with the normal heap limit.
  heap->SetLimit(oldLimit);
  EXPECT_FALSE(grew);
  EXPECT_EQ(growError, Error("MemoryError", 1000));
  EXPECT_FALSE(opened);
  EXPECT_EQ(insertError, Error("MemoryError", 1000));
  // A failed growth must leave length and capacity as they were; a length raised ahead of the
  // allocation would describe elements that do not exist.
  for (const CountedValue* v : {&grown, &inserted}) {
    EXPECT_EQ(Store(*v).GetLength(), 0u);
    EXPECT_EQ(Store(*v).GetCapacity(), 0u);
  }
}

TEST_F(VectorStoreTest, IndexedAccessAppendsAtTheEndAndRaisesPastIt) {
  CountedValue v = New(vm->GetVectorIntClass(), {T::IntValue(3)});
  // Index 3 equals the length, so the write appends. This is the one index outside the vector that
  // can be written.
  EXPECT_EQ(SetIndex(v, 3, T::IntValue(7)), kNoError);
  EXPECT_EQ(Texts(v), "0,0,0,7");
  // The length is now 4, so index 5 would leave a gap at 4. The write is refused and no slot is
  // opened.
  EXPECT_EQ(SetIndex(v, 5, T::IntValue(9)), kRange1125);
  EXPECT_EQ(Texts(v), "0,0,0,7");
  CountedValue out;
  EXPECT_EQ(GetIndex(v, 3, &out), kNoError);
  EXPECT_EQ(vm.ToText(out), "7");
  // Reading has no such exception at the end: index 4 equals the length and raises.
  EXPECT_EQ(GetIndex(v, 4, &out), kRange1125);

  // The same through the VM's property access, with names as text.
  EXPECT_TRUE(vm->SetPropertyOfValue(v, vm.Public("4"), vm.StringValue("8")));
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_TRUE(vm->GetPropertyOfValue(v, vm.Public("4"), &out));
  EXPECT_EQ(out.GetKind(), ValueKind::Int);
  EXPECT_EQ(vm.ToText(out), "8");
  vm->GetPropertyOfValue(v, vm.Public("5"), &out);
  EXPECT_EQ(vm.TakeError(), kRange1125);
  vm->SetPropertyOfValue(v, vm.Public("6"), T::IntValue(1));
  EXPECT_EQ(vm.TakeError(), kRange1125);
  EXPECT_EQ(Texts(v), "0,0,0,7,8");

  // A name that is no index is a dynamic property of the typed classes
  // and a ReferenceError on vectors of a class.
  const Multiname name = vm.Public("extra");
  EXPECT_TRUE(GetScriptObject(v)->SetProperty(name, T::IntValue(1)));
  EXPECT_EQ(vm.TakeError(), kNoError);
  CountedValue objects = Instance(ApplyClass(mSprite));
  EXPECT_FALSE(GetScriptObject(objects)->SetProperty(name, T::IntValue(1)));
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1056));
  // Their accessors still answer.
  EXPECT_TRUE(vm->SetPropertyOfValue(objects, vm.Public("length"), T::IntValue(2)));
  EXPECT_TRUE(vm->SetPropertyOfValue(objects, vm.Public("fixed"), T::IntValue(1)));
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Store(objects).GetLength(), 2u);
  EXPECT_TRUE(Store(objects).IsFixed());
}

TEST_F(VectorStoreTest, FixedVectorKeepsItsLengthButDeleteShortensIt) {
  // The constructor has to apply the length before the fixed flag, or the flag would block its own
  // growth from 0 to 3.
  CountedValue v = New(vm->GetVectorUIntClass(), {T::IntValue(3), T::BoolValue(true)});
  VectorBase& store = Store(v);
  ASSERT_TRUE(store.IsFixed());
  EXPECT_EQ(SetIndex(v, 2, T::IntValue(5)), kNoError);
  // On a free vector index 3 would append. On a fixed one it is reported as an index out of range,
  // 1125, while changing the length outright gives 1126.
  EXPECT_EQ(SetIndex(v, 3, T::IntValue(5)), kRange1125);
  EXPECT_FALSE(store.SetLength(4));
  EXPECT_EQ(vm.TakeError(), kRange1126);
  // This fails only if the call reports success and the length has also moved. The return value
  // alone is not pinned down; the error and the length checked next decide the outcome.
  EXPECT_FALSE(vm->SetPropertyOfValue(v, vm.Public("length"), T::IntValue(1)) && store.GetLength() != 3);
  EXPECT_EQ(vm.TakeError(), kRange1126);
  EXPECT_EQ(store.GetLength(), 3u);

  CountedValue zero;
  zero.SetUInt(0);
  // Deleting removes the element and moves the later ones down, so 0,0,5 becomes 0,5 even though
  // the vector is fixed.
  EXPECT_TRUE(GetScriptObject(v)->DeleteProperty(Multiname(vm->GetPublicNamespace(), zero)));
  EXPECT_EQ(Texts(v), "0,5");
  CountedValue past;
  past.SetUInt(2);
  // The length is 2 by now, so index 2 is past the end. Deleting there answers false and raises
  // nothing, unlike a read or a write.
  EXPECT_FALSE(GetScriptObject(v)->DeleteProperty(Multiname(vm->GetPublicNamespace(), past)));
  EXPECT_EQ(vm.TakeError(), kNoError);

  // The fixed setter and getter, then the length of a free vector.
  EXPECT_TRUE(vm->SetPropertyOfValue(v, vm.Public("fixed"), T::IntValue(0)));
  CountedValue fixed;
  EXPECT_TRUE(vm->GetPropertyOfValue(v, vm.Public("fixed"), &fixed));
  EXPECT_EQ(vm.ToText(fixed), "false");
  EXPECT_TRUE(vm->SetPropertyOfValue(v, vm.Public("length"), T::NumberValue(4)));
  CountedValue length;
  EXPECT_TRUE(vm->GetPropertyOfValue(v, vm.Public("length"), &length));
  EXPECT_EQ(length.GetKind(), ValueKind::UInt);
  EXPECT_EQ(vm.ToText(length), "4");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(VectorStoreTest, ElementsAreConvertedToTheElementType) {
  // Kind is the kind read back, not the kind stored. Typed vectors change it, while a vector of
  // Object keeps the value's own kind, except that undefined becomes null.
  struct Case {
    CountedValue Vector;
    CountedValue Stored;
    const char* Text;
    ValueKind Kind;
  };
  // Fractions are cut off, so 3.9 becomes 3. A negative number wraps in a uint vector: -1 becomes
  // 4294967295. An int written to a String vector becomes its text.
  Case cases[] = {
      {Instance(vm->GetVectorIntClass()), T::NumberValue(3.9), "3", ValueKind::Int},
      {Instance(vm->GetVectorIntClass()), vm.StringValue("12"), "12", ValueKind::Int},
      {Instance(vm->GetVectorUIntClass()), T::IntValue(-1), "4294967295", ValueKind::UInt},
      {Instance(vm->GetVectorDoubleClass()), vm.StringValue("2.5"), "2.5", ValueKind::Number},
      {Instance(vm->GetVectorStringClass()), CountedValue(), "null", ValueKind::Object},
      {Instance(vm->GetVectorStringClass()), T::IntValue(42), "42", ValueKind::String},
      {Instance(ApplyClass(vm->GetCoreClass(kCore_Object))), vm.StringValue("abc"), "abc", ValueKind::String},
      {Instance(ApplyClass(vm->GetCoreClass(kCore_Object))), T::IntValue(1), "1", ValueKind::Int},
      {Instance(ApplyClass(vm->GetCoreClass(kCore_Object))), CountedValue(), "null", ValueKind::Object},
  };
  for (Case& c : cases) {
    // Each vector starts empty, so writing index 0 appends and tests the conversion on the path
    // that also grows the vector.
    EXPECT_EQ(SetIndex(c.Vector, 0, c.Stored), kNoError);
    CountedValue element;
    Store(c.Vector).GetAt(0, &element);
    EXPECT_EQ(vm.ToText(element), c.Text);
    EXPECT_EQ(element.GetKind(), c.Kind) << c.Text;
  }
  // undefined into a String vector is null, not "undefined".
  CountedValue strings = Instance(vm->GetVectorStringClass());
  EXPECT_EQ(SetIndex(strings, 0, CountedValue()), kNoError);
  CountedValue element;
  Store(strings).GetAt(0, &element);
  EXPECT_TRUE(element.IsNull());
}

TEST_F(VectorStoreTest, FailedConversionRaisesAndAWriteAtTheEndKeepsTheLength) {
  // Starts with one null element, so index 0 is a write in place and index 1 a write at the end.
  CountedValue sprites = New(ApplyClass(mSprite), {T::IntValue(1)});
  EXPECT_EQ(SetIndex(sprites, 0, New(mShape)), kType1034);
  // The slot at the end is opened before the value is converted, and it stays when the conversion
  // fails. The vector therefore has two nulls afterwards, not one.
  EXPECT_EQ(SetIndex(sprites, 1, New(mShape)), kType1034);
  EXPECT_EQ(Texts(sprites), "null,null");
  // Index 2 is the end only because the failed write left its slot behind; at length 1 this would
  // be a range error.
  EXPECT_EQ(SetIndex(sprites, 2, New(mSprite)), kNoError);
  EXPECT_EQ(Store(sprites).GetLength(), 3u);

  // A toString that raises ends as TypeError 1034.
  CountedValue strings = Instance(vm->GetVectorStringClass());
  // The opened slot stays here too, holding the String default.
  EXPECT_EQ(SetIndex(strings, 0, vm.ThrowingObject()), kType1034);
  EXPECT_EQ(Texts(strings), "null");
  CountedValue ints = Instance(vm->GetVectorIntClass());
  EXPECT_EQ(SetIndex(ints, 0, vm.ThrowingObject()), kType1034);
}

TEST_F(VectorStoreTest, ConversionThatShortensTheVectorStoresNothing) {
  CountedValue strings = New(vm->GetVectorStringClass(), {T::IntValue(3)});
  // An uncounted pointer; the value strings keeps the vector alive while toString uses it.
  gShortened = AsVectorObject(strings);
  CountedValue shortening = vm.NewObject();
  Value thunk;
  thunk.InitThunk(&kShorteningToString);
  ASSERT_TRUE(GetScriptObject(shortening)->AddDynamicPropertyByString(vm.Str("toString"), thunk, 0));
  // Index 2 is valid when the write starts, but the conversion empties the vector. The store has
  // to look at the length again after converting, or it would write into an array that has been
  // freed. The value is dropped without an error.
  EXPECT_EQ(SetIndex(strings, 2, shortening), kNoError);
  EXPECT_EQ(Store(strings).GetLength(), 0u);
  // The vector is empty now, so this write is at the end. The slot opened for it is removed again
  // by the conversion, and the length must end at 0, not 1.
  EXPECT_EQ(SetIndex(strings, 0, shortening), kNoError);
  EXPECT_EQ(Store(strings).GetLength(), 0u);
}

TEST_F(VectorStoreTest, ForInVisitsTheIndexesAsUInt) {
  CountedValue v = New(vm->GetVectorDoubleClass(), {T::IntValue(3)});
  ScriptObject* object = GetScriptObject(v);
  std::vector<std::string> names;
  // Zero both starts the walk and ends it, so a position is not the element index itself;
  // GetDynamicNameAt turns it into the index, as a uint and not as text.
  for (UPInt i = object->NextDynamicIndex(0); i != 0; i = object->NextDynamicIndex(i)) {
    CountedValue name;
    object->GetDynamicNameAt(&name, i);
    EXPECT_EQ(name.GetKind(), ValueKind::UInt);
    names.push_back(vm.ToText(name));
    // Stops a walk that never returns to 0, so such a failure shows as a wrong list and not as a
    // hang.
    if (names.size() > 10) break;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
  CountedValue empty = Instance(vm->GetVectorDoubleClass());
  EXPECT_EQ(GetScriptObject(empty)->NextDynamicIndex(0), 0u);
}

TEST_F(VectorStoreTest, ConstructorTakesLengthAndFixed) {
  struct Case {
    std::vector<CountedValue> Args;
    UInt32 Length;
    bool Fixed;
    Error Raised;
  };
  // Arguments are converted, not rejected: "3" gives length 3 and 2.7 is cut to 2. In the last
  // case converting the length raises, so fixed is not applied either, although true was passed.
  Case cases[] = {
      {{}, 0, false, kNoError},
      {{T::IntValue(2)}, 2, false, kNoError},
      {{vm.StringValue("3"), T::IntValue(1)}, 3, true, kNoError},
      {{T::NumberValue(2.7), vm.StringValue("")}, 2, false, kNoError},
      {{vm.ThrowingObject(), T::BoolValue(true)}, 0, false, Error("String", 0)},
  };
  for (Case& c : cases) {
    Error error;
    CountedValue v = New(vm->GetVectorStringClass(), c.Args, &error);
    // Only the number, and whether a class name is present at all, are compared. The name in the
    // table's last entry merely stands for "something was raised".
    EXPECT_EQ(error.second, c.Raised.second);
    EXPECT_EQ(error.first.empty(), c.Raised.first.empty());
    // Even when the constructor raised, the value still holds the vector object, left empty and
    // free.
    EXPECT_EQ(Store(v).GetLength(), c.Length);
    EXPECT_EQ(Store(v).IsFixed(), c.Fixed);
  }
  // The bare Vector class makes a plain object.
  CountedValue plain = New(Generic());
  ASSERT_NE(GetScriptObject(plain), nullptr);
  EXPECT_EQ(AsVectorObject(plain), nullptr);
}

TEST_F(VectorStoreTest, TypeApplicationGivesTheCoreOrOneNamedClass) {
  // For these four element types no class is made. The result must be the very class object the VM
  // already has, since the typed stores belong to it.
  EXPECT_EQ(ApplyClass(vm->GetCoreClass(kCore_Int)), vm->GetVectorIntClass());
  EXPECT_EQ(ApplyClass(vm->GetCoreClass(kCore_UInt)), vm->GetVectorUIntClass());
  EXPECT_EQ(ApplyClass(vm->GetCoreClass(kCore_Number)), vm->GetVectorDoubleClass());
  EXPECT_EQ(ApplyClass(vm->GetCoreClass(kCore_String)), vm->GetVectorStringClass());

  ClassObject* objects = ApplyClass(vm->GetCoreClass(kCore_Object));
  EXPECT_EQ(ClassName(objects), "Vector$Object");
  // Undefined and null as type argument mean the untyped vector, and share one class with
  // Vector.<Object>.
  EXPECT_EQ(Apply(CountedValue()), objects);
  EXPECT_EQ(Apply(Value::GetNullConst()), objects);

  ClassObject* sprites = ApplyClass(mSprite);
  EXPECT_EQ(ClassName(sprites), "Vector$flash.display::Sprite");
  EXPECT_EQ(T::LibraryVm::Text(sprites->GetStaticTraits()->GetQualifiedName(false)),
            "__AS3__.vec::Vector$flash.display::Sprite");
  // Applying again must give the same object. Two classes for one element type would make their
  // vectors foreign to each other in conversions.
  EXPECT_EQ(ApplyClass(mSprite), sprites);
  EXPECT_NE(ApplyClass(mShape), sprites);
  // Found again by name in the domain.
  EXPECT_EQ(vm->GetCurrentClassDomain()->FindClassByNameOrNull(vm.Str("Vector$flash.display::Sprite"),
                                                                vm->GetVectorNamespace()),
            sprites->GetStaticTraits());
  // Nested: Vector.<Vector.<Sprite>>.
  ClassObject* nested = ApplyClass(sprites);
  EXPECT_EQ(ClassName(nested), "Vector$__AS3__.vec::Vector$flash.display::Sprite");

  Error error;
  // A failed application answers the generic class itself, not null, so callers have to look at
  // the error to notice it.
  EXPECT_EQ(Apply(T::IntValue(1), &error), Generic());
  EXPECT_EQ(error, Error("TypeError", 1107));
  CountedValue two[2];
  EXPECT_EQ(Generic()->ApplyType(2, two), Generic());
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1128));
  // With a null argument pointer the count has to be checked before any argument is read.
  EXPECT_EQ(Generic()->ApplyType(0, nullptr), Generic());
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1128));
}

TEST_F(VectorStoreTest, AppliedClassesAreFoundAgainPerOwnerDomain) {
  // Two ABC files, each in a child domain of its own.
  T::AbcAssembler assembler;
  assembler.Script(assembler.Function(T::AsmCode({0x47})));
  const std::vector<uint8_t> block = assembler.Build();
  AbcFile* abc = T::ParseAbc(block);
  ASSERT_NE(abc, nullptr);
  LoadedAbcFile* files[2] = {};
  // Both files come from the same parsed data, so they differ only in owner and domain. The loop
  // variable refers to the array slot, and the local domain reference is dropped once the file has
  // been created with it.
  for (LoadedAbcFile*& file : files) {
    ClassDomain* domain = ClassDomain::Create(vm->GetDefaultDomain(), vm.Get());
    ASSERT_NE(domain, nullptr);
    file = LoadedAbcFile::Create(vm.Get(), abc, domain);
    domain->Release();
    ASSERT_NE(file, nullptr);
  }
  StaticTraits* sprite = mSprite->GetStaticTraits();
  // Same element class, different owner: the reuse depends on the owner as well as on the name, so
  // equal names do not make these one class.
  StaticTraits* first = ApplyVectorClass(vm.Get(), sprite, files[0]);
  StaticTraits* second = ApplyVectorClass(vm.Get(), sprite, files[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(ApplyVectorClass(vm.Get(), sprite, files[0]), first);
  EXPECT_EQ(ApplyVectorClass(vm.Get(), sprite, files[1]), second);
  EXPECT_EQ(T::LibraryVm::Text(second->GetName()), "Vector$flash.display::Sprite");
  // The file holds its classes; the default domain has none of them.
  EXPECT_EQ(files[0]->GetClassCount(), 1u);
  EXPECT_EQ(files[0]->GetClass(0), first);
  // This application goes through the class object and not through either file, so it gets a class
  // apart from theirs.
  const StaticTraits* third = ApplyClass(mSprite)->GetStaticTraits();
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_EQ(vm.TakeError(), kNoError);
  for (LoadedAbcFile* file : files) file->Release();
  abc->Release();
}

TEST_F(VectorStoreTest, ConversionCallCopiesArraysAndVectors) {
  ClassObject* ints = vm->GetVectorIntClass();
  CountedValue array = vm.NewArray({T::IntValue(1), vm.StringValue("2"), T::NumberValue(3.5)});
  CountedValue converted;
  // Calling the class converts instead of constructing: the argument is the source of the
  // elements, not a length. Each element goes through the usual conversion, so "2" becomes 2 and
  // 3.5 becomes 3.
  ints->Call(Value::GetUndefinedConst(), &converted, 1, &array);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Texts(converted), "1,2,3");

  // Its own class: the same vector.
  CountedValue same;
  // No copy is made when the class already matches, so changes through one value are seen through
  // the other.
  ints->Call(Value::GetUndefinedConst(), &same, 1, &converted);
  EXPECT_EQ(same.GetObject(), converted.GetObject());
  // Another class: a converted copy.
  CountedValue doubles;
  vm->GetVectorDoubleClass()->Call(Value::GetUndefinedConst(), &doubles, 1, &converted);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Texts(doubles), "1,2,3");
  EXPECT_NE(doubles.GetObject(), converted.GetObject());
  CountedValue strings;
  vm->GetVectorStringClass()->Call(Value::GetUndefinedConst(), &strings, 1, &doubles);
  EXPECT_EQ(Texts(strings), "1,2,3");
  EXPECT_EQ(AsVectorObject(strings)->GetKind(), VectorKind::String);

  // Undefined and null answer themselves.
  for (const Value* v : {&Value::GetUndefinedConst(), &Value::GetNullConst()}) {
    CountedValue arg(*v);
    // Starts at 5 so that a call which leaves the result unwritten is noticed.
    CountedValue out = T::IntValue(5);
    ints->Call(Value::GetUndefinedConst(), &out, 1, &arg);
    EXPECT_EQ(vm.TakeError(), kNoError);
    // The kind is compared as well because undefined must stay undefined and not turn into null.
    EXPECT_EQ(out.GetKind(), v->GetKind());
    EXPECT_EQ(out.IsNull(), v->IsNull());
  }
}

TEST_F(VectorStoreTest, ConversionCallRejectsWrongValuesAndCounts) {
  ClassObject* sprites = ApplyClass(mSprite);
  struct Case {
    ClassObject* Class;
    CountedValue Arg;
  };
  // The first three arguments are neither array nor vector; in particular 3 is not taken as a
  // length, as the constructor would. The last two are arrays whose single element cannot be
  // converted, one for its class and one because its toString raises.
  Case cases[] = {
      {vm->GetVectorIntClass(), vm.NewObject()},
      {vm->GetVectorIntClass(), T::IntValue(3)},
      {vm->GetVectorIntClass(), vm.StringValue("1,2")},
      {sprites, vm.NewArray({New(mShape)})},
      {vm->GetVectorIntClass(), vm.NewArray({vm.ThrowingObject()})},
  };
  for (Case& c : cases) {
    CountedValue out = T::IntValue(5);
    c.Class->Call(Value::GetUndefinedConst(), &out, 1, &c.Arg);
    EXPECT_EQ(vm.TakeError(), kType1034);
    // The result is written only on success, so the 5 put there beforehand is still found. A
    // partly filled vector never reaches the caller.
    EXPECT_EQ(vm.ToText(out), "5");
  }
  CountedValue args[2] = {vm.NewArray(), vm.NewArray()};
  CountedValue out;
  // The conversion takes exactly one argument. Too few and too many give the same error, for a
  // core class and for an applied one.
  vm->GetVectorIntClass()->Call(Value::GetUndefinedConst(), &out, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), Error("RangeError", 1112));
  sprites->Call(Value::GetUndefinedConst(), &out, 2, args);
  EXPECT_EQ(vm.TakeError(), Error("RangeError", 1112));
  // A vector of the base class converts element by element.
  CountedValue objects = Instance(ApplyClass(vm->GetCoreClass(kCore_Object)));
  ASSERT_TRUE(Store(objects).PushBack(New(mSprite)));
  // What counts is each element's own class, not the source vector's element type: the source is
  // typed Object, but its one element is a Sprite. The result is a new vector, since the classes
  // differ.
  sprites->Call(Value::GetUndefinedConst(), &out, 1, &objects);
  EXPECT_EQ(vm.TakeError(), kNoError);
  ASSERT_NE(AsVectorObject(out), nullptr);
  EXPECT_NE(out.GetObject(), objects.GetObject());
  EXPECT_EQ(Store(out).GetLength(), 1u);
}

TEST_F(VectorStoreTest, MembersAreAccessorsAndAS3Methods) {
  const VectorKind kKinds[] = {VectorKind::Int, VectorKind::UInt, VectorKind::Double, VectorKind::String,
                               VectorKind::Object};
  for (VectorKind kind : kKinds) {
    const NativeMethodRecord* members = GetVectorMembers(kind);
    for (UInt32 i = 0; i < kVectorMemberCount; ++i) {
      // The table order is a rule: the first four entries have no namespace URI and the ones after
      // them do. Inserting an entry among the first four breaks this split.
      EXPECT_EQ(members[i].NamespaceUri == nullptr, i < 4) << members[i].Name;
      if (i >= 4) {
        // Methods share one thunk across all kinds and so must find the element type from the
        // vector they are called on. The first four entries are left out of this comparison.
        EXPECT_EQ(members[i].Thunk, GetVectorMembers(VectorKind::Int)[i].Thunk);
      }
    }
  }
  // The VM checks the argument count before any method runs.
  CountedValue v = Instance(vm->GetVectorIntClass());
  Error error;
  // One call passes too few arguments and the other too many, three for lastIndexOf, so both
  // bounds of the count are covered.
  vm.CallAS3(v, "indexOf", {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  vm.CallAS3(v, "lastIndexOf", {T::IntValue(1), T::IntValue(1), T::IntValue(1)}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  CountedValue found;
  EXPECT_TRUE(vm->GetPropertyOfValue(v, Multiname(vm->GetAS3Namespace(), vm.Str("indexOf")), &found));
  EXPECT_FALSE(found.IsUndefined());
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(VectorStoreTest, InsertRemoveAndAssignKeepReferences) {
  CountedValue strings = Instance(vm->GetVectorStringClass());
  VectorBase& store = Store(strings);
  const char* kTexts[] = {"a", "b", "c", "d", "e"};
  for (const char* t : kTexts) ASSERT_TRUE(store.PushBack(vm.StringValue(t)));
  // Two slots open at index 1 and the later elements move up. They are filled with the String
  // default, so they can be read before anything is stored.
  ASSERT_TRUE(store.InsertRange(1, 2));
  EXPECT_EQ(Texts(strings), "a,null,null,b,c,d,e");
  store.StoreAt(1, vm.StringValue("x"));
  // The count is cut to what is left: of 7 elements, indexes 3 to 6 go and a,x,null remain.
  store.RemoveRange(3, 100);
  EXPECT_EQ(Texts(strings), "a,x,null");
  CountedValue copy = Instance(vm->GetVectorStringClass());
  // The copy must take its own references to the strings. Emptying the source below releases the
  // source's references and its array, and the copy's texts have to survive that.
  ASSERT_TRUE(Store(copy).Assign(store));
  store.RemoveRange(0, 3);
  EXPECT_EQ(store.GetCapacity(), 0u);
  EXPECT_EQ(Texts(copy), "a,x,null");

  // Object elements keep their objects alive and are visited.
  CountedValue objects = Instance(ApplyClass(vm->GetCoreClass(kCore_Object)));
  // The vector holds itself, a cycle that counting alone cannot free. The collector has to visit
  // the element, yet leave the vector alone because the local value still holds it.
  ASSERT_TRUE(Store(objects).PushBack(objects));
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  EXPECT_EQ(Store(objects).GetLength(), 1u);
  // Breaks the cycle, so the vector can be freed by its count when the local value goes.
  Store(objects).RemoveRange(0, 1);
}

// Byte code over the vector classes: applytype, construct and indexed
// access as compiled code uses them.
class VectorByteCodeTest : public ::testing::Test {
 protected:
  // AVM2 opcode bytes, typed as bytes because they are written into the code stream as they stand.
  enum : uint8_t {
    kPushByte = 0x24, kConstruct = 0x42, kReturnValue = 0x48, kApplyType = 0x53, kGetLex = 0x60,
    kSetProperty = 0x61, kGetProperty = 0x66, kGetLocal1 = 0xD1, kSetLocal1 = 0xD5, kPushNull = 0x20,
  };
  // The scope holds the script global of a loaded file, so it is emptied before the files are
  // dropped, and both go while the VM still exists.
  void TearDown() override {
    mScope.Destroy();
    mBlocks.Clear();
  }
  // A multiname whose name part is taken from the stack at run time. The code has to push the
  // index before the opcode that uses this name.
  uint32_t Index() { return mAsm.MultinameL(mAsm.NsSet({mAsm.Package("")})); }
  uint32_t Public(const char* name) { return mAsm.QName("", name); }
  // new Vector.<element>(length) in local 1.
  T::AsmCode NewVector(const char* element, int length) {
    // Pushes the generic class and the element class, applies one type argument, then constructs
    // with one argument. The length is a single byte that pushbyte reads as signed, so it should
    // stay at 127 or below.
    T::AsmCode c;
    c.Op(kGetLex, mAsm.QName("__AS3__.vec", "Vector")).Op(kGetLex, Public(element)).Op(kApplyType, 1);
    return c.Op(kPushByte).U8(uint8_t(length)).Op(kConstruct, 1).Op(kSetLocal1);
  }
  // Runs code as a method body; the error raised, or the result in *text.
  Error Run(const T::AsmCode& code, std::string* text) {
    // The code must have been built with the current mAsm, since its operands are indexes into
    // that assembler's pools. The body is added last, just before everything is loaded as one
    // file.
    const uint32_t body = mAsm.Body({mAsm.Method(T::AsmMethod()), 8, 3, 0, 4, code.Bytes(), {}, {}});
    LoadedAbcFile* file = mBlocks.Load(vm, mAsm);
    if (!file) return Error("no file", 0);
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // The scope is reused between runs, so the global of the previous file is removed before the
    // new one is pushed.
    mScope.Resize(0);
    mScope.PushBack(self);
    // Pushing the frame only prepares the call; RunTopFrameForResult then executes it. The script
    // global serves as this, as the sole scope entry and as the source of the traits.
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 0, nullptr, false, &mScope, global->GetTraits());
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    const Error error = vm.TakeError();
    // On an error the text is left untouched, which is why the raising cases expect an empty
    // string.
    if (error == kNoError) *text = vm.ToText(result);
    return error;
  }

  T::LibraryTestVm vm;
  T::AbcAssembler mAsm;
  T::AssembledBlocks mBlocks;
  ValueArray mScope;
};

TEST_F(VectorByteCodeTest, IndexedAccessAndLength) {
  struct Case {
    const char* Element;
    int Write;      // index written with 7, -1 for none
    int Read;       // index read, -1 reads length
    const char* Text;
    Error Raised;
  };
  // With length 3, writing index 3 appends and index 5 raises, so the read after it is never
  // reached. The Number case reads the length after an append and gets 4. The String and Object
  // cases read default elements.
  const Case kCases[] = {
      {"int", 3, 3, "7", kNoError},
      {"int", -1, 2, "0", kNoError},
      {"int", 5, 0, "", kRange1125},
      {"int", -1, 3, "", kRange1125},
      {"Number", 3, -1, "4", kNoError},
      {"String", -1, 1, "null", kNoError},
      {"Object", -1, 0, "null", kNoError},
  };
  for (const Case& c : kCases) {
    // The assembler must be replaced before NewVector is called, because the code holds indexes
    // into its pools. Code built earlier would refer to names the new assembler does not have.
    mAsm = T::AbcAssembler();
    mBlocks.Clear();
    T::AsmCode code = NewVector(c.Element, 3);
    if (c.Write >= 0) {
      // The order on the stack is vector, index, value; setproperty takes the value first, then
      // the index as the name, then the object.
      code.Op(kGetLocal1).Op(kPushByte).U8(uint8_t(c.Write)).Op(kPushByte).U8(7).Op(kSetProperty, Index());
    }
    code.Op(kGetLocal1);
    if (c.Read >= 0)
      code.Op(kPushByte).U8(uint8_t(c.Read)).Op(kGetProperty, Index());
    else
      code.Op(kGetProperty, Public("length"));
    code.Op(kReturnValue);
    std::string text;
    EXPECT_EQ(Run(code, &text), c.Raised) << c.Element << " " << c.Write << " " << c.Read;
    EXPECT_EQ(text, c.Text) << c.Element << " " << c.Write << " " << c.Read;
  }
}

TEST_F(VectorByteCodeTest, TypeArgumentsThatAreNoClassRaise) {
  T::AsmCode code;
  // The type argument is the number 1. The error has to come from applytype itself, as nothing is
  // constructed afterwards.
  code.Op(kGetLex, mAsm.QName("__AS3__.vec", "Vector")).Op(kPushByte).U8(1).Op(kApplyType, 1).Op(kReturnValue);
  std::string text;
  EXPECT_EQ(Run(code, &text), Error("TypeError", 1107));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
