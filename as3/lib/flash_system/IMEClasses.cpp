// IMEClasses - flash.system.IME and IMEConversionMode. No host of this
// player installs an IME manager: IME reads as disabled in the mode
// "UNKNOWN", and its setters change nothing.
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_system/SystemClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kPackage[] = "flash.system";

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

const NotImplementedMember kIMEMember = {"class_::", "IME", ""};
const NotImplementedMember kIMETextMember = {"class_::", "IME", "s"};

const char kUnknownMode[] = "UNKNOWN";

void EnabledGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetBool(false);
}

void EnabledSet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  bool enabled = false;
  ReadBooleanArg(argc, argv, 0, &enabled);
}

void ConversionModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->AssignString(vm->InternConst(kUnknownMode));
}

void ConversionModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString mode = vm->GetEmptyString();
  ReadStringArg(vm, argc, argv, 0, &mode);
}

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
const char* const kIMEConversionModeTexts[8] = {
    "ALPHANUMERIC_FULL",      "ALPHANUMERIC_HALF",      "CHINESE", "JAPANESE_HIRAGANA",
    "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_HALF", "KOREAN",  kUnknownMode};

const NativeTypeRecord kIMEType = {kFinal, "IME", kPackage, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kIMEConversionModeType = {kFinal, "IMEConversionMode", kPackage, &kObjectType, kNoInterfaces};

}  // namespace

const NativeClassRecord kIMEClassRecord = {&kIMEType, BuildIMEClass,     6,       0,       0,
                                           0,         kIMEStaticMethods, nullptr, nullptr, nullptr};
const NativeClassRecord kIMEConversionModeClassRecord = Enumeration(
    &kIMEConversionModeType, BuildEnumeration<&kIMEConversionModeClassRecord, kIMEConversionModeTexts, nullptr>,
    kIMEConversionModeFields);

}  // namespace AS3
}  // namespace Ambrel
