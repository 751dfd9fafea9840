// IMEClasses - flash.system.IME and IMEConversionMode. IME answers from
// the movie's input-method manager (state 24), asked on every call;
// without one it reads as disabled in the mode "UNKNOWN" and its setters
// change nothing.
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_system/SystemClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/MovieImpl.h"
#include "text/IMEState.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kPackage[] = "flash.system";

// A getter takes no argument and a setter exactly one; the last two numbers are the minimum and
// maximum count.
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

const NotImplementedMember kIMEMember = {"class_::", "IME", ""};
const NotImplementedMember kIMETextMember = {"class_::", "IME", "s"};

const char kUnknownMode[] = "UNKNOWN";

// The movie's manager, or null.
Ptr<Vyx::IMEManagerBase> ManagerOf(VirtualMachine* vm) {
  // Null comes back in two cases, no movie and a movie without a manager, so callers need only one
  // test.
  Vyx::MovieImpl* movie = vm->GetMovie();
  return movie ? movie->GetIMEManager() : nullptr;
}

// The conversion modes the manager takes as bits; every other name is 0.
struct ModeBits {
  const char* Name;
  UInt32 Bits;
};
const ModeBits kModeBits[] = {
    {"ALPHANUMERIC_HALF", 0x1},
    {"JAPANESE_HIRAGANA", 0x4},
    {"JAPANESE_KATAKANA_FULL", 0x8},
    {"JAPANESE_KATAKANA_HALF", 0x16},
};

void EnabledGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm);
  // The manager is tested first, so IsEnabled is not reached without one and the answer is false.
  result->SetBool(manager && manager->IsEnabled());
}

void EnabledSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // The result of the read is not checked: if it writes nothing, the manager is told to disable.
  bool enabled = false;
  ReadBooleanArg(argc, argv, 0, &enabled);
  if (const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm)) manager->EnableIME(enabled);
}

void ConversionModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm);
  // Two cases end in the "UNKNOWN" text: no manager, and a manager that returns a null mode.
  const char* mode = manager ? manager->GetConversionMode() : nullptr;
  result->AssignString(ScriptString(vm->GetStringManager(), mode ? mode : kUnknownMode));
}

void ConversionModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString mode = vm->GetEmptyString();
  // A failed read leaves the manager's mode as it was.
  if (!ReadStringArg(vm, argc, argv, 0, &mode)) return;
  const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm);
  if (!manager) return;
  UInt32 bits = 0;
  // The names in the table are distinct, so at most one matches and the loop needs no break.
  // "JAPANESE_HIRAGANA" gives 0x4; "KOREAN" matches nothing and keeps 0. A string without a node
  // is not compared and also keeps 0.
  for (const ModeBits& m : kModeBits)
    if (mode.GetNode() && std::strcmp(mode.ToCStr(), m.Name) == 0) bits = m.Bits;
  // Runs for unmatched names too, so the manager receives 0 for them instead of keeping its former
  // mode.
  manager->SetConversionMode(bits);
}

// The size 6 is repeated by hand in kIMEClassRecord; a row added or removed here must change both
// numbers.
const NativeMethodRecord kIMEStaticMethods[6] = {
    {EnabledGet, &kBooleanType, "enabled", nullptr, kGetter},
    {EnabledSet, nullptr, "enabled", nullptr, kSetter},
    {ConversionModeGet, &kStringType, "conversionMode", nullptr, kGetter},
    {ConversionModeSet, nullptr, "conversionMode", nullptr, kSetter},
    {NotImplementedMemberThunk<kIMEMember>, nullptr, "doConversion", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {NotImplementedMemberThunk<kIMETextMember>, nullptr, "setCompositionString", nullptr,
     PackMethod(0, kMember_Method, 1, 1)},
};

StaticTraits* BuildIMEClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, &kIMEClassRecord, kTypeCode_None);
}

// The number in each row is an index into kIMEConversionModeTexts, so the two arrays must keep the
// same order.
const NativeFieldRecord kIMEConversionModeFields[8] = {
    TextConstant("ALPHANUMERIC_FULL", 0),
    TextConstant("ALPHANUMERIC_HALF", 1),
    TextConstant("CHINESE", 2),
    TextConstant("JAPANESE_HIRAGANA", 3),
    TextConstant("JAPANESE_KATAKANA_FULL", 4),
    TextConstant("JAPANESE_KATAKANA_HALF", 5),
    TextConstant("KOREAN", 6),
    TextConstant("UNKNOWN", 7),
};
// Index 7 reuses kUnknownMode, so the constant UNKNOWN and the fallback of ConversionModeGet are
// the same text and a script can compare them.
const char* const kIMEConversionModeTexts[8] = {
    "ALPHANUMERIC_FULL",      "ALPHANUMERIC_HALF",      "CHINESE", "JAPANESE_HIRAGANA",
    "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_HALF", "KOREAN",  kUnknownMode};

const NativeTypeRecord kIMEType = {kFinal, "IME", kPackage, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kIMEConversionModeType = {kFinal, "IMEConversionMode", kPackage, &kObjectType, kNoInterfaces};

}  // namespace

// The four numbers count static methods, static fields, instance methods and instance fields; the
// pointers after them follow the same order. IME has static methods only.
const NativeClassRecord kIMEClassRecord = {&kIMEType, BuildIMEClass,     6,       0,       0,
                                           0,         kIMEStaticMethods, nullptr, nullptr, nullptr};
const NativeClassRecord kIMEConversionModeClassRecord = Enumeration(
    &kIMEConversionModeType, BuildEnumeration<&kIMEConversionModeClassRecord, kIMEConversionModeTexts, nullptr>,
    kIMEConversionModeFields);

}  // namespace AS3
}  // namespace Ambrel
