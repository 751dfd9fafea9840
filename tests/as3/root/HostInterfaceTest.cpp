// The host interface of a movie: conversions between script and host
// values, paths from the stage and the root clip, variables with their
// remembered assignments, invocation by path or format, host functions
// and the object operations of managed values.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "as3/root/HostValueArray.h"
#include "movie/display/HostValue.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/TimelineTags.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Vyx::HostValue;
using Vyx::SetVariableMode;
using Vyx::Test::Bytes;
using Vyx::Test::SwfWriter;

// The texts of the arguments of the last calls of Record, one string per
// call ("3 x undefined").
std::vector<std::string> gCalls;

// Joins the texts of the arguments with single spaces and answers their count, so a test can check
// the arguments through gCalls and the returned value through the result. A call without arguments
// still adds an empty string, which keeps it countable.
void RecordArgs(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  std::string line;
  for (UInt32 i = 0; i < argc; ++i) {
    if (i) line += " ";
    line += vm->ValueToString(argv[i]).ToCStr();
  }
  gCalls.push_back(line);
  result->SetInt(SInt32(argc));
}
// Raises a script TypeError and leaves the result unset, which stands for a script function that
// fails.
void Throw(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowTypeError(1009); }

const NativeMethodRecord kRecordArgs = {RecordArgs, nullptr, "recordArgs", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
// Runs the same function as kRecordArgs, so calls through this record also land in gCalls.
const NativeMethodRecord kOtherRecord = {RecordArgs, nullptr, "other", nullptr,
                                         PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
const NativeMethodRecord kThrow = {Throw, nullptr, "throw", nullptr,
                                   PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// PlaceObject2 adding character id at depth under an instance name.
Bytes PlaceNamed(uint16_t depth, uint16_t id, const char* name) {
  // The flag 0x02 announces a character id and 0x20 an instance name. The fields must follow the
  // flags in this order: depth, id, name.
  return SwfWriter().Tag(26, SwfWriter().U8(0x02 | 0x20).U16(depth).U16(id).String(name)).GetBytes();
}

// The sprite definition and both placements must use the same id, otherwise the timeline would
// place a character that the file does not define.
enum : uint16_t { kHeroSprite = 1 };

// The closing zero is needed because the text is passed as a bare pointer with no length.
const Char32 kWide[] = {'w', 'i', 'd', 'e', 0};

// A root clip whose timeline shows a sprite named "hero" in frame 1,
// nothing in frame 2 and a new "hero" in frame 3; the root clip holds
// n = 5, d = {} and a recording function onPaused.
class HostInterfaceTest : public Test::ScriptRootFixture {
 protected:
  // Builds the movie on top of the base fixture. The members are written only after the movie
  // plays, because they go onto the script object bound to its root clip.
  void SetUp() override {
    gCalls.clear();
    ScriptRootFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before mpRoot is used.
    if (HasFatalFailure()) return;
    const Bytes file = Vyx::Test::MovieFile(Vyx::Test::SpriteTag(kHeroSprite, {Bytes()}),
                                            {PlaceNamed(1, kHeroSprite, "hero"), Vyx::Test::Remove2(1),
                                             PlaceNamed(1, kHeroSprite, "hero")});
    ASSERT_TRUE(PlayRootMovie(file));
    ASSERT_NE(RootClip(), nullptr);
    mRootValue = ObjectValue(GetBoundScriptObject(RootClip()));
    ASSERT_FALSE(mRootValue.IsNull());
    CountedValue five;
    five.SetInt(5);
    Write(mRootValue, "n", five);
    Write(mRootValue, "d", New("Object"));
    Write(mRootValue, "onPaused", Listener(&kRecordArgs));
    // Drops what was logged while the movie was loading. Tests that expect an empty log, or
    // exactly their own messages, depend on this.
    mLog.Lines.clear();
  }
  // Takes things down in the reverse order of SetUp: first the test's own reference to the root
  // clip's object, then the movie, then the base fixture.
  void TearDown() override {
    gCalls.clear();
    // The fixture object is destroyed only after TearDown has finished, so without this line the
    // counted reference would outlive the unloading of the movie.
    mRootValue.SetUndefined();
    // SetUp may have stopped early, in which case there may be no root to unload.
    if (mpRoot) mpRoot->UnloadRootLevel();
    ScriptRootFixture::TearDown();
  }

  // A host value of v (natural type); the caller releases it.
  HostValue ToHost(const Value& v, HostValue request = HostValue()) {
    // ToHostValue reads the wanted type from the same value it then overwrites. As request is a
    // by-value parameter, the caller's own copy stays as it was.
    mpRoot->ToHostValue(v, &request);
    return request;
  }
  // The tests also call this on values that hold a plain number, null or undefined, so they need
  // not look at the type first.
  static void Release(HostValue* v) { HostValueArray::ReleaseEntry(v); }
  // Looks for the text anywhere within a logged line, so a test may give just a fragment of the
  // message.
  bool Logged(const char* text) const {
    for (const auto& line : mLog.Lines)
      if (line.second.find(text) != std::string::npos) return true;
    return false;
  }
  HostObjectInterface* Interface() { return mpRoot->GetHostInterface(); }

  // A counted reference to the script object of the root clip. It gives the tests a way to the
  // clip's members that does not use the host paths under test.
  CountedValue mRootValue;
};

// Conversions

TEST_F(HostInterfaceTest, ScriptValuesConvertToTheirNaturalHostTypes) {
  CountedValue boolean, integer, unsignedInt, number, array, arrayClass, function;
  boolean.SetBool(true);
  integer.SetInt(-4);
  // This value is above 2147483647, the largest signed 32-bit integer, so a conversion that passed
  // through Int would come back negative and be noticed.
  unsignedInt.SetUInt(4000000000u);
  number.SetNumber(2.5);
  array.AdoptObject(Vm()->MakeArray());
  arrayClass.AssignClass(Vm()->GetArrayClass());
  function = Listener(&kRecordArgs);
  struct Case {
    const char* Name;
    CountedValue Value;
    UInt32 TypeWord;
    ValueKind Back = ValueKind::Undefined;  // the kind converted back; Undefined: the value's own
  } cases[] = {
      {"undefined", CountedValue(), HostValue::Undefined},
      {"null", CountedValue(Value::GetNullConst()), HostValue::Null},
      {"boolean", boolean, HostValue::Boolean},
      {"int", integer, HostValue::Int},
      {"uint", unsignedInt, HostValue::UInt},
      {"number", number, HostValue::Number},
      {"string", StringValue("abc"), 0x46},
      {"array", array, 0x49},
      {"array class", arrayClass, 0x48},
      {"root clip", mRootValue, 0x4a},
      {"plain object", New("Object"), 0x48},
      {"function", function, 0x48, ValueKind::Function},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostValue h = ToHost(c.Value);
    EXPECT_EQ(h.TypeWord, c.TypeWord);
    // An interface pointer must be present exactly when the value is managed, so a plain value
    // with a stray pointer fails here as well as a managed one without it.
    EXPECT_EQ(h.pInterface != nullptr, h.IsManaged());
    // Back to the same script value.
    CountedValue back;
    mpRoot->FromHostValue(h, &back);
    // Values that hold an object must come back as the very same object and not as an equal copy.
    // The rest have no object to compare and go through strict equality.
    if (c.Value.GetObject()) {
      EXPECT_EQ(back.GetObject(), c.Value.GetObject());
    } else {
      EXPECT_TRUE(Value::StrictEquals(back, c.Value));
    }
    // Strict equality does not tell an int from a number of the same value, so the kind is checked
    // separately. The function row names the kind it expects back instead of taking it from its
    // own value.
    EXPECT_EQ(back.GetKind(), c.Back == ValueKind::Undefined ? c.Value.GetKind() : c.Back);
    Release(&h);
  }
  HostValue s = ToHost(StringValue("abc"));
  // The data of a managed string points to a record that begins with the text pointer, hence the
  // extra dereference.
  EXPECT_STREQ(*static_cast<const char* const*>(s.GetData()), "abc");
  EXPECT_EQ(s.pInterface, Interface());
  Release(&s);
}

TEST_F(HostInterfaceTest, ConversionRequestsProduceTheAskedType) {
  CountedValue number, boolean;
  number.SetNumber(1.5);
  boolean.SetBool(true);
  HostValue h = ToHost(number, HostValue::MakeConversionRequest(HostValue::StringW));
  ASSERT_EQ(h.TypeWord, 0x47u);
  // Char32 and char32_t are distinct types to the comparison, so the pointer is reinterpreted
  // before the zero-terminated text is read.
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(h.GetStringW())), U"1.5");
  Release(&h);
  // The text is parsed as a number: "12" becomes the integer 12. The result is a plain value, so
  // the next conversion can reuse h without a release.
  h = ToHost(StringValue("12"), HostValue::MakeConversionRequest(HostValue::Int));
  EXPECT_EQ(h.TypeWord, UInt32(HostValue::Int));
  EXPECT_EQ(h.GetInt(), 12);
  // Undefined asked for as a number gives NaN, as in script, while the true below gives 1.
  h = ToHost(CountedValue(), HostValue::MakeConversionRequest(HostValue::Number));
  EXPECT_EQ(h.TypeWord, UInt32(HostValue::Number));
  EXPECT_TRUE(std::isnan(h.GetNumber()));
  h = ToHost(boolean, HostValue::MakeConversionRequest(HostValue::Number));
  EXPECT_EQ(h.GetNumber(), 1.0);
  // Object and closure requests on values that are neither give Null,
  // never a payload read as a pointer.
  for (HostValue::Type t : {HostValue::Object, HostValue::Array, HostValue::DisplayObject, HostValue::Closure}) {
    SCOPED_TRACE(int(t));
    h = ToHost(number, HostValue::MakeConversionRequest(t));
    EXPECT_EQ(h.TypeWord, UInt32(HostValue::Null));
    EXPECT_EQ(h.pInterface, nullptr);
  }
  // A request on an object gives the object's own type.
  h = ToHost(mRootValue, HostValue::MakeConversionRequest(HostValue::Object));
  EXPECT_EQ(h.TypeWord, 0x4au);
  Release(&h);
  // A managed value handed in is released before it is overwritten.
  HostValue held = ToHost(StringValue("held"));
  ScriptStringNode* node = static_cast<ScriptStringNode*>(held.GetData());
  const UInt32 count = node->RefCount;
  mpRoot->ToHostValue(number, &held);
  EXPECT_EQ(node->RefCount, count - 1);
  EXPECT_EQ(held.TypeWord, UInt32(HostValue::Number));
}

TEST_F(HostInterfaceTest, CopyAndReleaseOfAManagedStringKeepItsCount) {
  // This reference lasts for the whole test, so the node stays alive and its count can still be
  // read after the host values are gone.
  const CountedValue text = StringValue("counted text");
  ScriptStringNode* node = text.GetStringNode();
  // The baseline already includes the reference held by text. The checks below are relative to it,
  // so they do not depend on who else holds the node.
  const UInt32 before = node->RefCount;
  HostValue h = ToHost(text);
  EXPECT_EQ(node->RefCount, before + 1);
  {
    // The array takes a reference of its own, which makes two above the baseline. Releasing h
    // first shows that the copy does not depend on it, and the end of the scope then drops the
    // last one.
    HostValueArray copies;
    ASSERT_TRUE(copies.PushBack(h));
    EXPECT_EQ(node->RefCount, before + 2);
    Release(&h);
  }
  EXPECT_EQ(node->RefCount, before);
  // The wide form holds the node through its holder.
  h = ToHost(text, HostValue::MakeConversionRequest(HostValue::StringW));
  EXPECT_EQ(node->RefCount, before + 1);
  Release(&h);
  EXPECT_EQ(node->RefCount, before);
}

TEST_F(HostInterfaceTest, ClosuresKeepTheirKindObjectAndMethod) {
  ScriptObject* receiver = GetScriptObject(mRootValue);
  CountedValue thunk, table;
  thunk.InitThunkClosure(&kRecordArgs, receiver);
  // The index 3 is only carried through the conversion and compared at the end. The closure itself
  // is not called.
  table.InitVTableIndClosure(3, receiver, false);
  for (const CountedValue* v : {&thunk, &table}) {
    const bool tableClosure = v == &table;
    SCOPED_TRACE(tableClosure);
    HostValue h = ToHost(*v);
    EXPECT_EQ(h.TypeWord, 0x4bu);
    EXPECT_EQ(h.IsMethodTableClosure(), tableClosure);
    // The data pointer is the address of the GcObject part. The cast goes through that base first,
    // because casting a ScriptObject pointer straight to void could give another address if the
    // base does not lie at its start.
    EXPECT_EQ(h.GetClosureObject(), static_cast<void*>(static_cast<GcObject*>(receiver)));
    CountedValue back;
    mpRoot->FromHostValue(h, &back);
    EXPECT_EQ(back.GetKind(), v->GetKind());
    // Kind and receiver are common to both closures. What names the method differs, so the table
    // closure is checked by its index and the thunk by its record.
    EXPECT_EQ(back.GetReceiver(), v->GetReceiver());
    if (tableClosure) {
      EXPECT_EQ(back.GetIndex(), 3u);
    } else {
      EXPECT_EQ(back.GetThunk(), &kRecordArgs);
    }
    Release(&h);
  }
}

TEST_F(HostInterfaceTest, HostTextsBecomeInternedStrings) {
  // The code point 0xE9 takes two bytes in UTF-8, C3 A9, so the two wide characters become a
  // three-byte string.
  const Char32 wide[] = {'w', 0xE9, 0};
  ScriptStringManager* strings = mpRoot->GetStringManager();
  struct Case {
    const char* Name;
    HostValue Value;
    const char* Text;  // null: a null value
  } cases[] = {
      {"utf-8", HostValue::MakeString("caf\xC3\xA9"), "caf\xC3\xA9"},
      {"null text", HostValue::MakeString(nullptr), ""},
      {"wide", HostValue::MakeStringW(wide), "w\xC3\xA9"},
      {"managed null string", HostValue(), nullptr},
  };
  // This row is filled in here because it needs the string manager's null node. It shows two kinds
  // of missing text: a managed null string becomes a null value, while a plain null pointer
  // becomes the empty string.
  cases[3].Value.SetRaw(Interface(), 0x46, strings->GetNullNode());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue out;
    mpRoot->FromHostValue(c.Value, &out);
    if (!c.Text) {
      EXPECT_TRUE(out.IsNull());
      continue;
    }
    ASSERT_TRUE(out.IsKind(ValueKind::String));
    EXPECT_STREQ(out.GetStringNode()->pData, c.Text);
    // Equal text is not enough here. Making a string of the same text must yield the very same
    // node, which holds only if the conversion went through the manager's table.
    EXPECT_EQ(out.GetStringNode(), ScriptString(strings, c.Text).GetNode());
  }
  // Type words that name no type leave the value as it was.
  CountedValue kept;
  // The preset 9 makes it visible that the conversion does not write to its output at all, not
  // even undefined.
  kept.SetInt(9);
  HostValue odd;
  odd.TypeWord = 13;
  mpRoot->FromHostValue(odd, &kept);
  EXPECT_EQ(kept.GetInt(), 9);
}

// Paths

TEST_F(HostInterfaceTest, PathsResolveFromTheStageAndTheRootClip) {
  HostValue h;
  // The rows fix how the first token is read. One digit after _level is accepted and leads to the
  // root clip, as _level5 shows, but _level10 fails. The word root must end at a dot or at the end
  // of the path, so rootbeer does not match.
  struct Case {
    const char* Path;
    // Resolving is not the same as finding a value. A missing member of the plain object d
    // resolves to undefined, a member of the number n resolves to null with a log line, and a
    // missing member of the root clip does not resolve.
    bool Resolves;
    SInt32 Int;  // for an Int result
    UInt32 TypeWord;
  } cases[] = {
      {"_root.n", true, 5, HostValue::Int},
      {"root.n", true, 5, HostValue::Int},
      {"_level0.n", true, 5, HostValue::Int},
      {"_level5.n", true, 5, HostValue::Int},
      {".n", true, 5, HostValue::Int},
      {"_root", true, 0, 0x4a},
      {"", true, 0, 0x4a},
      {"stage", true, 0, 0x4a},
      {"flash.display.Sprite", true, 0, 0x48},
      {"_root.hero", true, 0, 0x4a},
      {"_root.d.missing", true, 0, HostValue::Undefined},
      {"_root.n.x", true, 0, HostValue::Null},
      {"_root.missing", false, 0, HostValue::Undefined},
      {"n", false, 0, HostValue::Undefined},  // from the stage, which has no n
      {"_level10.n", false, 0, HostValue::Undefined},
      {"rootbeer.n", false, 0, HostValue::Undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(mpRoot->GetVariable(&h, c.Path), c.Resolves);
    // IsAvailable must give the same answer as GetVariable on all rows, including those that
    // resolve to undefined or null.
    EXPECT_EQ(mpRoot->IsAvailable(c.Path), c.Resolves);
    EXPECT_EQ(h.TypeWord, c.TypeWord);
    if (c.TypeWord == HostValue::Int) {
      EXPECT_EQ(h.GetInt(), c.Int);
    }
    Release(&h);
  }
  EXPECT_TRUE(Logged("Token 'n' in path '_root.n.x' was not resolved to a valid Object!"));
  // The root paths name the root clip, the stage path the stage.
  ASSERT_TRUE(mpRoot->GetVariable(&h, "_root"));
  EXPECT_EQ(h.GetData(), static_cast<void*>(static_cast<GcObject*>(GetScriptObject(mRootValue))));
  ASSERT_TRUE(mpRoot->GetVariable(&h, "stage"));
  EXPECT_EQ(h.GetData(), static_cast<void*>(static_cast<GcObject*>(GetBoundScriptObject(Stage()))));
  Release(&h);
  EXPECT_FALSE(mpRoot->GetVariable(&h, nullptr));
}

// Variables

TEST_F(HostInterfaceTest, SetVariableSetsMembersUnderObjectsOnly) {
  // A bare name is set on the root clip, as the first row shows by reading score back from
  // _root.score. Reading differs: GetVariable starts a bare name at the stage.
  struct Case {
    const char* Path;
    // The last token names the member to set, and the tokens before it must lead to an existing
    // object. Missing parents are not created along the way.
    bool Set;
    const char* ReadBack;  // path to read the value back, or null
  } cases[] = {
      {"score", true, "_root.score"},
      {"_root.d.b", true, "_root.d.b"},
      {".top", true, "_root.top"},
      {"_root.n.b", false, nullptr},       // under a number
      {"_root.n.x.b", false, nullptr},     // under null
      {"_root.nothing.b", false, nullptr}, // under undefined
      {"_root.missing.child.b", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(mpRoot->SetVariable(c.Path, HostValue::MakeInt(77), SetVariableMode::Immediate), c.Set);
    if (!c.ReadBack) continue;
    HostValue h;
    ASSERT_TRUE(mpRoot->GetVariable(&h, c.ReadBack));
    EXPECT_EQ(h.TypeWord, UInt32(HostValue::Int));
    EXPECT_EQ(h.GetInt(), 77);
  }
}

TEST_F(HostInterfaceTest, KeepAlwaysAppliesToTheObjectThatAppearsAtThePathLater) {
  // Both values are set on the first hero at once. The mode decides whether the assignment is also
  // remembered by its path: power is, speed is not.
  ASSERT_TRUE(mpRoot->SetVariable("_root.hero.power", HostValue::MakeInt(9), SetVariableMode::KeepAlways));
  ASSERT_TRUE(mpRoot->SetVariable("_root.hero.speed", HostValue::MakeInt(3), SetVariableMode::Immediate));
  HostValue first;
  // Held until the end of the test, so that the old hero's object stays referenced. If it could be
  // freed, the new hero might get the same address and the comparison of the two pointers would
  // mean nothing.
  ASSERT_TRUE(mpRoot->GetVariable(&first, "_root.hero"));
  // The frame index counts from zero, so 1 is the second frame of the timeline.
  RootClip()->GotoFrame(1);  // hero removed
  mpRoot->ExecuteActions();
  HostValue gone;
  // The path still resolves once the hero is removed, but to null, unlike a name the root clip
  // does not know, which fails.
  EXPECT_TRUE(mpRoot->GetVariable(&gone, "_root.hero"));
  EXPECT_EQ(gone.TypeWord, UInt32(HostValue::Null));
  RootClip()->GotoFrame(2);  // a new hero
  mpRoot->ExecuteActions();
  HostValue second, power;
  EXPECT_TRUE(mpRoot->GetVariable(&second, "_root.hero"));
  EXPECT_EQ(second.TypeWord, 0x4au);
  EXPECT_NE(second.GetData(), first.GetData());
  EXPECT_TRUE(mpRoot->GetVariable(&power, "_root.hero.power"));
  EXPECT_EQ(power.TypeWord, UInt32(HostValue::Int));
  EXPECT_EQ(power.GetInt(), 9);
  // Only the kept assignment is made again: the new hero, a container,
  // has no member and no child named speed.
  EXPECT_FALSE(mpRoot->IsAvailable("_root.hero.speed"));
  Release(&first);
  Release(&second);
}

// Arrays

TEST_F(HostInterfaceTest, ArraysAreReadAsTheAskedElementType) {
  using Vyx::HostArrayType;
  const SInt32 ints[] = {1, 2, 3};
  // There is no member named list yet, so this call also creates the Array.
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::Int32, "_root.list", 0, ints, 3, SetVariableMode::Immediate));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.list"), 3u);
  struct Case {
    // The number of elements written is Count limited to the size of the Array, regardless of
    // First. With three elements, First 2 and Count 3 write indices 2, 3 and 4, which gives 3, 0,
    // 0. First 0 and Count 5 write just three values and leave the last two at -1.
    UInt32 First, Count;
    std::vector<SInt32> Expected;  // -1: not written
  } cases[] = {{0, 3, {1, 2, 3, -1, -1}}, {0, 5, {1, 2, 3, -1, -1}}, {2, 3, {3, 0, 0, -1, -1}}, {1, 1, {2, -1}}};
  for (const Case& c : cases) {
    // Packs both numbers into one label, for example 23 for First 2 and Count 3.
    SCOPED_TRACE(c.First * 10 + c.Count);
    std::vector<SInt32> out(c.Expected.size(), -1);
    EXPECT_TRUE(mpRoot->GetVariableArray(HostArrayType::Int32, "_root.list", c.First, out.data(), c.Count));
    EXPECT_EQ(out, c.Expected);
  }
  // The path leads to a number and not to an Array, so the call fails. With a count of zero the
  // null buffer is not an issue.
  EXPECT_FALSE(mpRoot->GetVariableArray(HostArrayType::Int32, "_root.n", 0, nullptr, 0));
  // An empty Array reads nothing, in every type.
  ASSERT_TRUE(mpRoot->SetVariableArraySize("_root.empty", 0, SetVariableMode::Immediate));
  for (UInt32 type = 0; type <= 6; ++type) {
    SCOPED_TRACE(type);
    // The same two host values serve as the raw buffer for all the element types. They can be read
    // as integers afterwards only because an empty Array writes nothing into them.
    HostValue untouched[2] = {HostValue::MakeInt(-1), HostValue::MakeInt(-1)};
    EXPECT_TRUE(mpRoot->GetVariableArray(HostArrayType(type), "_root.empty", 0, untouched, 2));
    EXPECT_EQ(untouched[0].GetInt(), -1);
  }
  // Something that is not an Array reports size 0, so the size alone does not tell it from an
  // empty Array.
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.n"), 0u);

  // Mixed elements: numbers of another kind by value, texts of
  // non-Strings through ToString, undefined as null or empty.
  HostValue mixed[5] = {HostValue::MakeString("a\xC3"), HostValue::MakeNumber(2.75), HostValue::MakeNull(),
                        HostValue::MakeBool(true), HostValue()};
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::HostValues, "_root.mixed", 0, mixed, 5,
                                       SetVariableMode::Immediate));
  SInt32 asInts[5];
  double asDoubles[5];
  const char* asTexts[5];
  const Char32* asWide[5];
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::Int32, "_root.mixed", 0, asInts, 5));
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::Double, "_root.mixed", 0, asDoubles, 5));
  // Starts at index 1, leaving the text element out. The others become 2 from 2.75, cut towards
  // zero, 0 from null, 1 from true and 0 from undefined.
  EXPECT_EQ(std::vector<SInt32>(asInts + 1, asInts + 5), (std::vector<SInt32>{2, 0, 1, 0}));
  // Undefined is read as 0 here, unlike a conversion request for Number, which gives NaN.
  EXPECT_EQ(std::vector<double>(asDoubles + 1, asDoubles + 5), (std::vector<double>{2.75, 0, 1, 0}));
  // The pointers are used before the next read and are not released by the test, unlike the
  // managed host values further down.
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::Utf8Text, "_root.mixed", 0, asTexts, 5));
  EXPECT_STREQ(asTexts[0], "a\xC3");
  EXPECT_STREQ(asTexts[1], "2.75");
  EXPECT_STREQ(asTexts[2], "null");
  EXPECT_STREQ(asTexts[3], "true");
  EXPECT_EQ(asTexts[4], nullptr);
  // The malformed byte decodes as U+FFFD within the text's size.
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::WideText, "_root.mixed", 0, asWide, 5));
  // The last element shows the difference between the two text forms: undefined is a null pointer
  // when read as UTF-8 but an empty string when read as wide text.
  const std::vector<std::u32string> wide = {U"a\uFFFD", U"2.75", U"null", U"true", U""};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(asWide[i])), wide[i]) << i;
  HostValue asValues[2] = {HostValue::MakeConversionRequest(HostValue::Int), HostValue()};
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::HostValues, "_root.mixed", 0, asValues, 2));
  EXPECT_EQ(asValues[0].TypeWord, 0x46u);  // the request is dropped
  EXPECT_STREQ(asValues[0].GetString(), "a\xC3");
  EXPECT_EQ(asValues[1].GetNumber(), 2.75);
  Release(&asValues[0]);
}

TEST_F(HostInterfaceTest, ArraysGrowToTheElementsWritten) {
  using Vyx::HostArrayType;
  // These values, like the floats below, have exact binary forms, so they can be compared with
  // plain equality after passing through float and double.
  const double two[] = {0.5, 1.5};
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::Double, "_root.list", 0, two, 2, SetVariableMode::Immediate));
  const float more[] = {7.5f, 8.5f};
  // Writing two elements from index 5 into an Array of two makes its size 5 + 2 = 7. The gap at
  // indices 2 to 4 is left undefined.
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::Float, "_root.list", 5, more, 2, SetVariableMode::Immediate));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.list"), 7u);
  HostValue values[7];
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::HostValues, "_root.list", 0, values, 7));
  // 5 is the type word of the numbers written and 0 that of the undefined gap.
  const std::vector<UInt32> types = {5, 5, 0, 0, 0, 5, 5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i].TypeWord, types[i]) << i;
  EXPECT_EQ(values[6].GetNumber(), 8.5);
  // Sets the size of an existing Array, here cutting it from seven to three. The call on
  // _root.sized creates a new one instead.
  ASSERT_TRUE(mpRoot->SetVariableArraySize("_root.list", 3, SetVariableMode::Immediate));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.list"), 3u);
  ASSERT_TRUE(mpRoot->SetVariableArraySize("_root.sized", 4, SetVariableMode::Immediate));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.sized"), 4u);
  // A null text is stored as an empty string, so it reads back as "" and not as the null pointer
  // that an undefined element would give.
  const char* texts[] = {"x", nullptr};
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::Utf8Text, "_root.texts", 0, texts, 2,
                                       SetVariableMode::Immediate));
  const Char32* wide[] = {kWide};
  // Index 2 is just past the end, so this appends. Wide and UTF-8 texts end up as the same kind of
  // string, and one UTF-8 read returns both.
  ASSERT_TRUE(mpRoot->SetVariableArray(HostArrayType::WideText, "_root.texts", 2, wide, 1,
                                       SetVariableMode::Immediate));
  const char* back[3];
  ASSERT_TRUE(mpRoot->GetVariableArray(HostArrayType::Utf8Text, "_root.texts", 0, back, 3));
  EXPECT_STREQ(back[0], "x");
  EXPECT_STREQ(back[1], "");
  EXPECT_STREQ(back[2], "wide");
  // Elements through the array's own host value.
  HostValue array, element;
  ASSERT_TRUE(mpRoot->GetVariable(&array, "_root.texts"));
  ASSERT_EQ(array.TypeWord, 0x49u);
  // Setting index 4 in an Array of three grows it to five, in the same way as a write by path.
  EXPECT_TRUE(array.pInterface->SetElement(array.GetData(), 4, HostValue::MakeInt(4)));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.texts"), 5u);
  EXPECT_TRUE(array.pInterface->GetElement(array.GetData(), 4, &element));
  EXPECT_EQ(element.GetInt(), 4);
  // Index 5 equals the size and is out of range. The call fails and also resets element, which
  // held 4 until now, to undefined.
  EXPECT_FALSE(array.pInterface->GetElement(array.GetData(), 5, &element));
  EXPECT_EQ(element.TypeWord, UInt32(HostValue::Undefined));
  EXPECT_TRUE(array.pInterface->SetArraySize(array.GetData(), 1));
  EXPECT_EQ(mpRoot->GetVariableArraySize("_root.texts"), 1u);
  Release(&array);
}

// Invocation

TEST_F(HostInterfaceTest, InvokeFormatTurnsItsItemsIntoArguments) {
  // The call is a function object because the rows pass variable arguments of different numbers
  // and types, which a table cannot hold as data.
  struct Case {
    const char* Name;
    std::function<bool(ScriptRoot*)> Call;
    const char* Arguments;
    const char* Logged;  // null: nothing logged
  } cases[] = {
      {"d s u", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%d, %s %u", 3, "x"); },
       "3 x undefined", nullptr},
      {"b n f hf", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%b%n\t%f,%hf", 2, 0.5, 0.25); },
       "true null 0.5 0.25", nullptr},
      {"ls", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%ls", kWide); }, "wide", nullptr},
      {"null s", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%s", (const char*)nullptr); },
       "", nullptr},
      {"q", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%q %d", 4); }, "4",
       "ParseArguments('_root.onPaused','%q %d') - invalid format '%q'"},
      {"hx", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%hx%d", 4); }, "4",
       "invalid format '%hx'"},
      {"lx", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%lx%d", 4); }, "4",
       "invalid format '%lx'"},
      {"char", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "a%d", 4); }, "4",
       "invalid char 'a'"},
      {"trailing %", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%d %", 1); }, "1",
       nullptr},
      {"trailing %h", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%d %h", 1); }, "1",
       nullptr},
      {"trailing %l", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, "%d%l", 1); }, "1",
       nullptr},
      {"no format", [](ScriptRoot* r) { return r->InvokeFormat("_root.onPaused", nullptr, nullptr); }, "", nullptr},
  };
  // Spaces, commas and tabs between items are skipped. %u and %n produce undefined and null
  // without taking a variable argument, so "%d, %s %u" makes three arguments from two. An invalid
  // item takes none either: in "%q %d" the 4 still reaches %d. An unfinished item at the end is
  // dropped silently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    gCalls.clear();
    mLog.Lines.clear();
    // A bad format does not stop the call. The function still runs with the items that could be
    // read, and the call counts as successful.
    EXPECT_TRUE(c.Call(mpRoot));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], c.Arguments);
    if (c.Logged) {
      EXPECT_TRUE(Logged(c.Logged));
    } else {
      EXPECT_TRUE(mLog.Lines.empty());
    }
  }
}

TEST_F(HostInterfaceTest, InvokeConvertsArgumentsAndResult) {
  std::vector<HostValue> args;
  for (SInt32 i = 0; i < 12; ++i) args.push_back(HostValue::MakeInt(i));
  // All counts take their values from the front of the same list, so 2 must give the text "0 1".
  // The larger counts show that long argument lists arrive complete and in order.
  for (UInt32 count : {0u, 2u, 10u, 11u, 12u}) {
    SCOPED_TRACE(count);
    gCalls.clear();
    // Made anew for each count, because the request is replaced by the result. The function
    // answers an integer, so a Number here proves that the conversion was applied: 11 arguments
    // give 11.0.
    HostValue result = HostValue::MakeConversionRequest(HostValue::Number);
    ASSERT_TRUE(mpRoot->Invoke("_root.onPaused", &result, args.data(), count));
    ASSERT_EQ(gCalls.size(), 1u);
    std::string expected;
    for (UInt32 i = 0; i < count; ++i) expected += (i ? " " : "") + std::to_string(i);
    EXPECT_EQ(gCalls[0], expected);
    // The request of the result is honoured.
    EXPECT_EQ(result.TypeWord, UInt32(HostValue::Number));
    EXPECT_EQ(result.GetNumber(), double(count));
  }
  HostValue untouched = HostValue::MakeInt(-1);
  // A path that does not resolve makes the call fail before the result is written, so the preset
  // -1 survives.
  EXPECT_FALSE(mpRoot->Invoke("_root.missing", &untouched, nullptr, 0));
  EXPECT_EQ(untouched.GetInt(), -1);
}

TEST_F(HostInterfaceTest, RegisteredCallbacksComeBeforePaths) {
  // The callback is registered under the full text of the path, so the name matches both a
  // callback and a real function on the root clip.
  ASSERT_TRUE(mpRoot->GetExternalCallbacks()->Add(ScriptString(mpRoot->GetStringManager(), "_root.onPaused"),
                                                  Listener(&kOtherRecord)));
  // Puts a throwing function at the path itself. If the path were followed first, both calls would
  // fail and gCalls would stay empty.
  Write(mRootValue, "onPaused", Listener(&kThrow));
  HostValue arg = HostValue::MakeString("via callback");
  EXPECT_TRUE(mpRoot->Invoke("_root.onPaused", nullptr, &arg, 1));
  EXPECT_TRUE(mpRoot->InvokeFormat("_root.onPaused", nullptr, "%d", 6));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"via callback", "6"}));
}

TEST_F(HostInterfaceTest, ScriptErrorsStayInsideTheMovie) {
  Write(mRootValue, "fails", Listener(&kThrow));
  HostValue result = HostValue::MakeInt(-1);
  EXPECT_FALSE(mpRoot->Invoke("_root.fails", &result, nullptr, 0));
  // The error must be cleared as well as reported by the false return, or it would still be
  // pending when the next script code runs.
  EXPECT_FALSE(Vm()->IsExceptionPending());
  EXPECT_EQ(result.GetInt(), -1);
  // Invoke writes the error out, InvokeFormat only drops it.
  EXPECT_FALSE(mLog.Lines.empty());
  // Empties the log so that the check further down sees only what InvokeFormat writes.
  mLog.Lines.clear();
  EXPECT_FALSE(mpRoot->InvokeFormat("_root.fails", &result, "%d", 1));
  EXPECT_FALSE(Vm()->IsExceptionPending());
  EXPECT_TRUE(mLog.Lines.empty());
  EXPECT_EQ(result.GetInt(), -1);
}

// Host functions and objects

class RecordingHandler : public Vyx::HostFunctionHandler {
 public:
  // Copies what the call carries into plain fields, because the test checks them after the call
  // has returned.
  void Call(const Vyx::HostFunctionCall& call) override {
    ArgCount = call.ArgCount;
    UserData = call.pUserData;
    // The receiver and the arguments share one array: the receiver comes first and the arguments
    // start at index 1.
    ArgsFollowReceiver = call.pArgs == call.pValues + 1;
    ThisType = call.pThis->TypeWord;
    // The first argument is read as an integer without a look at its type, so callers must pass
    // one there. A call without arguments leaves FirstArg at its previous value.
    if (call.ArgCount) FirstArg = call.pArgs[0].GetInt();
    if (Answer) *call.pResult = HostValue::MakeInt(42);
  }
  // The fields describe the latest call only. Answer goes the other way: the test sets it to
  // choose whether the handler writes a result.
  UInt32 ArgCount = 0;
  void* UserData = nullptr;
  bool ArgsFollowReceiver = false;
  UInt32 ThisType = 0;
  SInt32 FirstArg = 0;
  bool Answer = true;
};

TEST_F(HostInterfaceTest, HostFunctionsSeeTheirArgumentsAndUserData) {
  // Adopt takes over the reference that new created. Holding the handler here keeps its fields
  // readable whatever happens to the function value.
  Ptr<RecordingHandler> handler = Ptr<RecordingHandler>::Adopt(new RecordingHandler);
  int userData = 0;
  HostValue function, root;
  ASSERT_TRUE(mpRoot->CreateFunction(&function, handler.Get(), &userData));
  EXPECT_EQ(function.TypeWord, 0x48u);
  ASSERT_TRUE(mpRoot->GetVariable(&root, "_root"));
  // Stores the host function as an ordinary member, so that script code can find and call it by
  // name.
  ASSERT_TRUE(root.pInterface->SetMember(root.GetData(), "hostFn", function));
  CountedValue fn = Read(mRootValue, "hostFn");
  ASSERT_TRUE(fn.IsKind(ValueKind::Function));
  // The length does not follow the arguments passed: the calls below use two and then none.
  EXPECT_EQ(Read(fn, "length").GetInt(), 4095);
  CountedValue one, result;
  one.SetInt(1);
  std::vector<CountedValue> args = {one, StringValue("two")};
  // The root clip is the receiver, which is why the handler sees a display object as its this
  // value.
  result = Call(mRootValue, "hostFn", args);
  EXPECT_EQ(handler->ArgCount, 2u);
  EXPECT_EQ(handler->UserData, &userData);
  EXPECT_TRUE(handler->ArgsFollowReceiver);
  EXPECT_EQ(handler->ThisType, 0x4au);
  EXPECT_EQ(handler->FirstArg, 1);
  EXPECT_EQ(result.GetInt(), 42);
  // A result left Undefined makes the call answer undefined.
  handler->Answer = false;
  EXPECT_TRUE(Call(mRootValue, "hostFn").IsUndefined());
  EXPECT_EQ(handler->ArgCount, 0u);
  Release(&function);
  Release(&root);
}

TEST_F(HostInterfaceTest, ObjectOperationsReachMembersAndChildren) {
  HostValue root, hero, member, made;
  ASSERT_TRUE(mpRoot->GetVariable(&root, "_root"));
  // The object operations go through the interface carried by the value and take the value's data
  // pointer as the object to work on.
  HostObjectInterface* iface = root.pInterface;
  ASSERT_TRUE(iface->GetMember(root.GetData(), "hero", &hero));
  EXPECT_EQ(hero.TypeWord, 0x4au);
  // The name of a child clip cannot be overwritten by a member: the call is refused and logged.
  EXPECT_FALSE(iface->SetMember(root.GetData(), "hero", HostValue::MakeInt(1)));
  EXPECT_TRUE(Logged("Property 'hero' already exists as a DisplayObject. SetMember aborted."));
  EXPECT_TRUE(iface->SetMember(root.GetData(), "lives", HostValue::MakeInt(3)));
  ASSERT_TRUE(iface->GetMember(root.GetData(), "lives", &member));
  EXPECT_EQ(member.GetInt(), 3);
  // A failed GetMember sets its output to undefined, so the 3 read before does not remain.
  EXPECT_FALSE(iface->GetMember(root.GetData(), "nothing here", &member));
  EXPECT_EQ(member.TypeWord, UInt32(HostValue::Undefined));
  HostValue arg = HostValue::MakeString("called");
  HostValue result;
  EXPECT_TRUE(iface->Invoke(root.GetData(), &result, "onPaused", &arg, 1));
  EXPECT_EQ(gCalls, std::vector<std::string>{"called"});
  EXPECT_EQ(result.GetInt(), 1);
  // The member n exists but is a number and cannot be called. Both failed calls leave result
  // alone, so it still holds the 1 from the earlier call, unlike the output of GetMember.
  EXPECT_FALSE(iface->Invoke(root.GetData(), &result, "n", nullptr, 0));
  EXPECT_FALSE(iface->Invoke(root.GetData(), &result, "nothing here", nullptr, 0));
  EXPECT_EQ(result.GetInt(), 1);
  // Objects the host makes.
  HostValue text;
  ASSERT_TRUE(mpRoot->CreateObject(&made, "flash.display.Sprite", nullptr, 0));
  EXPECT_EQ(made.TypeWord, 0x4au);
  Release(&made);
  // Without a class name the result is a plain object.
  ASSERT_TRUE(mpRoot->CreateObject(&made, nullptr, nullptr, 0));
  EXPECT_EQ(made.TypeWord, 0x48u);
  ASSERT_TRUE(mpRoot->CreateArray(&made));
  EXPECT_EQ(made.TypeWord, 0x49u);
  ASSERT_TRUE(mpRoot->CreateString(&text, "made"));
  EXPECT_EQ(text.TypeWord, 0x46u);
  EXPECT_STREQ(text.GetString(), "made");
  ASSERT_TRUE(mpRoot->CreateStringW(&text, kWide));
  EXPECT_STREQ(text.GetString(), "wide");
  // An unknown class makes the call fail, sets the output to undefined and leaves no script error
  // pending.
  EXPECT_FALSE(mpRoot->CreateObject(&made, "no.such.Class", nullptr, 0));
  EXPECT_EQ(made.TypeWord, UInt32(HostValue::Undefined));
  EXPECT_FALSE(Vm()->IsExceptionPending());
  // By now member and made hold undefined, and releasing them along with the managed values does
  // no harm.
  for (HostValue* v : {&root, &hero, &member, &made, &text}) Release(v);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
