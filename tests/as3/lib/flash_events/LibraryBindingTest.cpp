// The binding frame of the library classes, through the VM's call of
// native members: argument counts (the 4095 rule), the argument readers,
// the receiver test, the result holder and the not-implemented members.
#include <gtest/gtest.h>

#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// What the probe member read, in text form.
std::vector<std::string> gProbe;

// Reads a string, an integer and a boolean the way a library member does and records what it got.
// The locals are preset to "default", -7 and true, values a caller can tell from converted ones,
// because a reader leaves its variable alone when the argument is absent. A reader that returns
// false has left an exception pending, so the thunk stops and the later values are not recorded.
void ProbeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  gProbe.clear();
  ScriptString s = vm->Intern("default");
  if (!ReadStringArg(vm, argc, argv, 0, &s)) return;
  // Null is recognised by the identity of its string node, since its text could equal that of an
  // ordinary string.
  gProbe.push_back(s.GetNode() == vm->GetStringManager()->GetNullNode() ? "<null string>"
                                                                        : std::string(s.ToCStr(), s.GetSize()));
  SInt32 i = -7;
  if (!ReadIntArg(argc, argv, 1, &i)) return;
  gProbe.push_back(std::to_string(i));
  bool b = true;
  // Conversion to Boolean runs no script and cannot throw, so there is no failure to stop on.
  ReadBooleanArg(argc, argv, 2, &b);
  gProbe.push_back(b ? "true" : "false");
}

const NativeMethodRecord kAnyCountProbe = {ProbeThunk, nullptr, "probe", nullptr,
                                           PackMethod(0, kMember_Method, 2, kMethod_AnyCount)};
// The same thunk with real bounds of 2 to 3 arguments; a call outside them is refused before the
// thunk runs.
const NativeMethodRecord kCountedProbe = {ProbeThunk, nullptr, "probe", nullptr, PackMethod(0, kMember_Method, 2, 3)};

// The record of a member of a library class, found in its traits.
const NativeMethodRecord* MemberRecord(EventsTestVm& vm, const char* cls, const char* name, bool setter) {
  // Instance members are looked up in the traits of the class's instances, under the public
  // namespace.
  InstanceTraits* traits = vm.Class(cls)->GetInstanceTraits();
  SlotEntry* slot = traits->FindSlotInNamespace(vm.Str(name), vm->GetPublicNamespace(), nullptr, nullptr);
  EXPECT_NE(slot, nullptr) << name;
  if (!slot) return nullptr;
  // A getter and its setter sit in neighbouring method table entries, the getter first, so the
  // setter of a property at offset n is entry n + 1.
  const UInt32 index = slot->GetOffset() + (setter ? 1 : 0);
  const Value& entry = traits->GetMethodTable()->GetEntry(index);
  EXPECT_TRUE(entry.IsKind(ValueKind::Thunk)) << name;
  // A failed expectation does not end this helper, so the kind is tested again before the thunk is
  // taken; callers assert that the result is not null.
  return entry.IsKind(ValueKind::Thunk) ? entry.GetThunk() : nullptr;
}

TEST(LibraryBinding, ArgumentCountsOfNativeMembers) {
  EventsTestVm vm;
  const CountedValue event = vm.NewEvent("t");
  CountedValue result;
  const CountedValue one = vm.StringValue("x");
  const NativeMethodRecord* typeGetter = MemberRecord(vm, "flash.events.Event", "type", false);
  ASSERT_NE(typeGetter, nullptr);
  // A getter takes no arguments, so one is too many. The cast is there only because the call takes
  // a pointer to non-const values.
  vm->CallNativeMethod(typeGetter, event, &result, 1, const_cast<CountedValue*>(&one), false);
  EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
  EXPECT_TRUE(result.IsUndefined());

  const NativeMethodRecord* hintSetter = MemberRecord(vm, "flash.display.Shader", "precisionHint", true);
  ASSERT_NE(hintSetter, nullptr);
  const CountedValue shader = vm.New("flash.display.Shader");
  // The opposite case: a setter needs its value, and zero arguments are too few.
  vm->CallNativeMethod(hintSetter, shader, &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
  EXPECT_TRUE(vm.Log.Lines.empty());

  // Any count: not even the minimum is tested, the member sees defaults.
  vm->CallNativeMethod(&kAnyCountProbe, event, &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(gProbe, (std::vector<std::string>{"default", "-7", "true"}));
  // Cleared so that the entries of the successful call above cannot be taken for output of the
  // refused one.
  gProbe.clear();
  vm->CallNativeMethod(&kCountedProbe, event, &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
  EXPECT_TRUE(gProbe.empty());
}

TEST(LibraryBinding, ArgumentConversions) {
  struct Case {
    Arg First;
    std::vector<std::string> Read;
    Error Raised;
  };
  // Only the first argument is passed, so -7 and true stay in the rows that succeed. Null stays a
  // null string, while undefined becomes its text. In the last row the string reader fails first,
  // and nothing at all is recorded.
  const Case cases[] = {
      {{Arg::Null}, {"<null string>", "-7", "true"}, kNoError},
      {{Arg::Undefined}, {"undefined", "-7", "true"}, kNoError},
      {N(2.5), {"2.5", "-7", "true"}, kNoError},
      {{Arg::Throwing}, {}, Error(LibraryVm::kThrownText, 0)},
  };
  EventsTestVm vm;
  for (const Case& c : cases) {
    CountedValue args[1] = {vm.Make(c.First)};
    CountedValue result;
    // Without this, a call that never reached the thunk would pass on the entries of the previous
    // case.
    gProbe.clear();
    vm->CallNativeMethod(&kAnyCountProbe, Value::GetUndefinedConst(), &result, 1, args, false);
    EXPECT_EQ(vm.TakeError(), c.Raised);
    EXPECT_EQ(gProbe, c.Read);
  }
  // Later arguments: ToInt32 of -1.5e10 keeps the low 32 bits, read signed.
  CountedValue args[3] = {vm.StringValue("s"), NumberValue(-1.5e10), vm.StringValue("")};
  CountedValue result;
  vm->CallNativeMethod(&kAnyCountProbe, Value::GetUndefinedConst(), &result, 3, args, false);
  // -15000000000 plus 4 times 2^32 is 2179869184, which is above the signed range and so reads as
  // -2115098112.
  EXPECT_EQ(gProbe, (std::vector<std::string>{"s", std::to_string(DoubleToInt32(-1.5e10)), "false"}));
}

TEST(LibraryBinding, ReceiverOfAnotherClassIsRefused) {
  EventsTestVm vm;
  const NativeMethodRecord* typeGetter = MemberRecord(vm, "flash.events.Event", "type", false);
  ASSERT_NE(typeGetter, nullptr);
  CountedValue result;
  // The receiver is a real object but not an Event, which is a type error and not a null
  // reference.
  vm->CallNativeMethod(typeGetter, vm.NewDispatcher(), &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1034));
  // The class object is not an instance of itself, so it is refused in the same way.
  vm->CallNativeMethod(typeGetter, vm.ClassValue("flash.events.Event"), &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1034));
  // A null receiver has its own error number, 1009, distinct from the 1034 of a wrong class.
  vm->CallNativeMethod(typeGetter, Value::GetNullConst(), &result, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009));
  EXPECT_TRUE(result.IsUndefined());
}

// Not-implemented members of a made-up class: they convert their
// arguments, log their line and answer their type's default.
const NativeTypeRecord kBooleanType = {NativeTypeRecord::kFlag_Always, "Boolean", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kStringType = {NativeTypeRecord::kFlag_Always, "String", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kNumberType = {NativeTypeRecord::kFlag_Always, "Number", "", &kObjectType, kNoInterfaces};
const NotImplementedMember kStageQuality = {"", "Stage", "s"};
// The first field goes in front of the class name in the logged line, giving
// "class_::LoaderInfo::getLoaderInfoByDefinition()".
const NotImplementedMember kLoaderInfoStatic = {"class_::", "LoaderInfo", "o"};
const NotImplementedMember kObjectMember = {"instance::", "DisplayObject", "n"};
// The member is a template argument, so the thunk knows its class while the name, kind and return
// type come from this record. The kind adds "Set" or "Get" to the logged name and nothing for a
// method. With no return type, nothing is stored in the result.
const NativeMethodRecord kQualitySet = {NotImplementedMemberThunk<kStageQuality>, nullptr, "quality", nullptr,
                                        PackMethod(0, kMember_Setter, 1, 1)};
const NativeMethodRecord kQualityGet = {NotImplementedMemberThunk<kStageQuality>, &kStringType, "quality", nullptr,
                                        PackMethod(0, kMember_Getter, 0, 0)};
const NativeMethodRecord kByDefinition = {NotImplementedMemberThunk<kLoaderInfoStatic>, &kEventType,
                                          "getLoaderInfoByDefinition", nullptr, PackMethod(0, kMember_Method, 1, 1)};
// Zero or one argument is allowed, and the Boolean return type makes the default answer false.
const NativeMethodRecord kFlagMethod = {NotImplementedMemberThunk<kObjectMember>, &kBooleanType, "hitTest", nullptr,
                                        PackMethod(0, kMember_Method, 0, 1)};
const NativeMethodRecord kNumberGet = {NotImplementedMemberThunk<kObjectMember>, &kNumberType, "depth", nullptr,
                                       PackMethod(0, kMember_Getter, 0, 0)};

TEST(LibraryBinding, NotImplementedMembersLogAndAnswerDefaults) {
  struct Case {
    const NativeMethodRecord* Record;
    Arg Argument;
    const char* Line;
    const char* Result;  // ToText of the result; "-" for none stored
  };
  const Case cases[] = {
      {&kQualitySet, S("best"), "The method Stage::qualitySet() is not implemented\n", "-"},
      {&kQualityGet, {Arg::None}, "The method Stage::qualityGet() is not implemented\n", ""},
      {&kByDefinition,
       {Arg::Obj},
       "The method class_::LoaderInfo::getLoaderInfoByDefinition() is not implemented\n",
       "null"},
      {&kFlagMethod, N(1), "The method instance::DisplayObject::hitTest() is not implemented\n", "false"},
      {&kNumberGet, {Arg::None}, "The method instance::DisplayObject::depthGet() is not implemented\n", "0"},
      // A conversion that throws: the exception stays, nothing is logged.
      {&kQualitySet, {Arg::Throwing}, nullptr, "-"},
      {&kFlagMethod, {Arg::Throwing}, nullptr, "-"},
  };
  for (const Case& c : cases) {
    // A new VM for each case keeps the log down to the lines of one call.
    EventsTestVm vm;
    std::vector<CountedValue> args;
    // Arg::None stands for no argument at all, which is different from passing undefined.
    if (c.Argument.K != Arg::None) args.push_back(vm.Make(c.Argument));
    CountedValue result;
    vm->CallNativeMethod(c.Record, Value::GetUndefinedConst(), &result, UInt32(args.size()),
                         args.empty() ? nullptr : args.data(), false);
    // A null Line marks the rows whose argument conversion throws.
    if (c.Line) {
      EXPECT_EQ(vm.TakeError(), kNoError);
      ASSERT_EQ(vm.Log.Lines.size(), 1u) << c.Line;
      EXPECT_EQ(vm.Log.Lines[0].first, HostLog::kType_Notice);
      EXPECT_EQ(vm.Log.Lines[0].second, c.Line);
    } else {
      EXPECT_EQ(vm.TakeError(), Error(LibraryVm::kThrownText, 0));
      EXPECT_TRUE(vm.Log.Lines.empty());
    }
    // An undefined result is written as "-". The hitTest row that throws must show it too: the
    // default false is not stored when the conversion fails.
    EXPECT_EQ(result.IsUndefined() ? "-" : vm.ToText(result), std::string(c.Result)) << c.Record->Name;
  }
}

// A member answering a library object: the holder stores it, or null,
// and nothing at all once an exception is pending.
void HolderThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, Value*) {
  // The holder writes the result when it goes out of scope. That is why an exception raised after
  // Set still prevents the store, and why leaving without Set answers null.
  ThunkResultHolder<ScriptObject> holder(vm, result);
  if (argc > 0) holder.Set(GetScriptObject(*thisValue));
  if (argc > 1) vm->ThrowRangeError(2006);
}
const NativeMethodRecord kHolderMethod = {HolderThunk, nullptr, "holder", nullptr, PackMethod(0, kMember_Method, 0, 2)};

TEST(LibraryBinding, ResultHolderStoresOnlyWithoutPendingException) {
  EventsTestVm vm;
  const CountedValue object = vm.NewObject();
  CountedValue args[2] = {CountedValue(), CountedValue()};
  // The count picks the path through the thunk: 0 sets nothing, 1 stores the receiver, and 2
  // stores it and then raises a RangeError.
  for (UInt32 argc : {0u, 1u, 2u}) {
    CountedValue result;
    vm->CallNativeMethod(&kHolderMethod, object, &result, argc, args, false);
    // Taken out before the branches, so the error of this round is not pending in the next one.
    const Error error = vm.TakeError();
    if (argc == 0) {
      EXPECT_TRUE(result.IsNull());
    } else if (argc == 1) {
      EXPECT_EQ(GetScriptObject(result), GetScriptObject(object));
    } else {
      EXPECT_EQ(error, Error("RangeError", 2006));
      EXPECT_TRUE(result.IsUndefined());
    }
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
