// DisplayEnumerations - the constant classes of flash.display, Shader,
// ShaderData, IBitmapDrawable and the blend-mode codes.
#include "as3/lib/flash_display/DisplayEnumerations.h"

#include <cstring>

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_display/DisplayClassRecords.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Describes the constant classes of flash.display as static tables and builds their class objects
// from them for a given virtual machine. A constant class has a type record, a field table whose
// entries pair a name with an index, and a value array in the same order; an Enumeration record
// near the end ties these to an instance of BuildEnumeration. Shader, ShaderData and
// IBitmapDrawable have no constants and go through small build functions instead. Separately,
// BlendModeCodeOf searches its own name table for a render code, which is unrelated to the field
// indexes of the BlendMode class.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
// Used by ShaderData alone in this table set: dynamic lets scripts add properties to an instance,
// while final still rules out subclasses.
constexpr UInt32 kDynamicFinal = kFinal | NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;
const char kDisplay[] = "flash.display";

// Display Enumerations - constants

const NativeTypeRecord kStageScaleModeType = {kFinal, "StageScaleMode", kDisplay, &kObjectType, kNoInterfaces};
// The number in each entry is a position in the value array below, so both must keep the same
// order. NO_SCALE carries 2 and kStageScaleModeTexts[2] is "noScale"; inserting a name in one
// table without the other would shift the constants after it.
const NativeFieldRecord kStageScaleModeFields[4] = {
    TextConstant("EXACT_FIT", 0),
    TextConstant("NO_BORDER", 1),
    TextConstant("NO_SCALE", 2),
    TextConstant("SHOW_ALL", 3),
};
const char* const kStageScaleModeTexts[4] = {"exactFit", "noBorder", "noScale", "showAll"};

const NativeTypeRecord kStageAlignType = {kFinal, "StageAlign", kDisplay, &kObjectType, kNoInterfaces};
// The values are initials and not camel-case words: TOP_LEFT has index 6, which gives "TL".
const NativeFieldRecord kStageAlignFields[8] = {
    TextConstant("BOTTOM", 0),   TextConstant("BOTTOM_LEFT", 1), TextConstant("BOTTOM_RIGHT", 2),
    TextConstant("LEFT", 3),     TextConstant("RIGHT", 4),       TextConstant("TOP", 5),
    TextConstant("TOP_LEFT", 6), TextConstant("TOP_RIGHT", 7),
};
const char* const kStageAlignTexts[8] = {"B", "BL", "BR", "L", "R", "T", "TL", "TR"};

const NativeTypeRecord kStageQualityType = {kFinal, "StageQuality", kDisplay, &kObjectType, kNoInterfaces};
// The order is alphabetical and says nothing about quality: LOW is 2 and MEDIUM is 3, so an index
// must not be compared as a rank.
const NativeFieldRecord kStageQualityFields[4] = {
    TextConstant("BEST", 0),
    TextConstant("HIGH", 1),
    TextConstant("LOW", 2),
    TextConstant("MEDIUM", 3),
};
const char* const kStageQualityTexts[4] = {"best", "high", "low", "medium"};

const NativeTypeRecord kStageDisplayStateType = {kFinal, "StageDisplayState", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kStageDisplayStateFields[3] = {
    TextConstant("FULL_SCREEN", 0),
    TextConstant("FULL_SCREEN_INTERACTIVE", 1),
    TextConstant("NORMAL", 2),
};
const char* const kStageDisplayStateTexts[3] = {"fullScreen", "fullScreenInteractive", "normal"};

const NativeTypeRecord kBlendModeType = {kFinal, "BlendMode", kDisplay, &kObjectType, kNoInterfaces};
// These indexes are alphabetical places and not the render codes that BlendModeCodeOf returns. ADD
// is 0 here while its render code is 8, and NORMAL is 10 here while its code is 1.
const NativeFieldRecord kBlendModeFields[14] = {
    TextConstant("ADD", 0),     TextConstant("ALPHA", 1),     TextConstant("DARKEN", 2),  TextConstant("DIFFERENCE", 3),
    TextConstant("ERASE", 4),   TextConstant("HARDLIGHT", 5), TextConstant("INVERT", 6),  TextConstant("LAYER", 7),
    TextConstant("LIGHTEN", 8), TextConstant("MULTIPLY", 9),  TextConstant("NORMAL", 10), TextConstant("OVERLAY", 11),
    TextConstant("SCREEN", 12), TextConstant("SUBTRACT", 13),
};
// The texts have the same spelling as the names in kBlendModeNames below, so a constant read by a
// script is found by BlendModeCodeOf. "hardlight" is one lower-case word in both tables.
const char* const kBlendModeTexts[14] = {"add",       "alpha",   "darken", "difference", "erase",
                                         "hardlight", "invert",  "layer",  "lighten",    "multiply",
                                         "normal",    "overlay", "screen", "subtract"};

const NativeTypeRecord kCapsStyleType = {kFinal, "CapsStyle", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kCapsStyleFields[3] = {
    TextConstant("NONE", 0),
    TextConstant("ROUND", 1),
    TextConstant("SQUARE", 2),
};
const char* const kCapsStyleTexts[3] = {"none", "round", "square"};

const NativeTypeRecord kJointStyleType = {kFinal, "JointStyle", kDisplay, &kObjectType, kNoInterfaces};
// ROUND is at 2 here and at 1 in the CapsStyle table, though both give "round"; the index has a
// meaning only within its own class.
const NativeFieldRecord kJointStyleFields[3] = {
    TextConstant("BEVEL", 0),
    TextConstant("MITER", 1),
    TextConstant("ROUND", 2),
};
const char* const kJointStyleTexts[3] = {"bevel", "miter", "round"};

const NativeTypeRecord kLineScaleModeType = {kFinal, "LineScaleMode", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kLineScaleModeFields[4] = {
    TextConstant("HORIZONTAL", 0),
    TextConstant("NONE", 1),
    TextConstant("NORMAL", 2),
    TextConstant("VERTICAL", 3),
};
const char* const kLineScaleModeTexts[4] = {"horizontal", "none", "normal", "vertical"};

const NativeTypeRecord kGradientTypeType = {kFinal, "GradientType", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kGradientTypeFields[2] = {
    TextConstant("LINEAR", 0),
    TextConstant("RADIAL", 1),
};
const char* const kGradientTypeTexts[2] = {"linear", "radial"};

const NativeTypeRecord kSpreadMethodType = {kFinal, "SpreadMethod", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kSpreadMethodFields[3] = {
    TextConstant("PAD", 0),
    TextConstant("REFLECT", 1),
    TextConstant("REPEAT", 2),
};
const char* const kSpreadMethodTexts[3] = {"pad", "reflect", "repeat"};

const NativeTypeRecord kInterpolationMethodType = {kFinal, "InterpolationMethod", kDisplay, &kObjectType,
                                                   kNoInterfaces};
// The acronym keeps its capitals when it follows another word, so the values are "linearRGB" and
// "rgb". The comparison of such texts is usually by exact case, so the spelling matters.
const NativeFieldRecord kInterpolationMethodFields[2] = {
    TextConstant("LINEAR_RGB", 0),
    TextConstant("RGB", 1),
};
const char* const kInterpolationMethodTexts[2] = {"linearRGB", "rgb"};

const NativeTypeRecord kPixelSnappingType = {kFinal, "PixelSnapping", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kPixelSnappingFields[3] = {
    TextConstant("ALWAYS", 0),
    TextConstant("AUTO", 1),
    TextConstant("NEVER", 2),
};
const char* const kPixelSnappingTexts[3] = {"always", "auto", "never"};

const NativeTypeRecord kBitmapDataChannelType = {kFinal, "BitmapDataChannel", kDisplay, &kObjectType, kNoInterfaces};
// UIntConstant marks a numeric constant, so the index selects from a UInt32 array instead of a
// text array.
const NativeFieldRecord kBitmapDataChannelFields[4] = {
    UIntConstant("ALPHA", 0),
    UIntConstant("BLUE", 1),
    UIntConstant("GREEN", 2),
    UIntConstant("RED", 3),
};
// Each channel is a separate bit, so channels can be combined with a bitwise or: RED 1 and GREEN 2
// give 3. The values fall from 8 to 1 because the fields are in alphabetical order.
const UInt32 kBitmapDataChannelNumbers[4] = {8, 4, 2, 1};

const NativeTypeRecord kSWFVersionType = {kFinal, "SWFVersion", kDisplay, &kObjectType, kNoInterfaces};
const NativeFieldRecord kSWFVersionFields[9] = {
    UIntConstant("FLASH1", 0), UIntConstant("FLASH2", 1), UIntConstant("FLASH3", 2),
    UIntConstant("FLASH4", 3), UIntConstant("FLASH5", 4), UIntConstant("FLASH6", 5),
    UIntConstant("FLASH7", 6), UIntConstant("FLASH8", 7), UIntConstant("FLASH9", 8),
};
// The index is one less than the version: FLASH9 has index 8 and the value 9.
const UInt32 kSWFVersionNumbers[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

const NativeTypeRecord kActionScriptVersionType = {kFinal, "ActionScriptVersion", kDisplay, &kObjectType,
                                                   kNoInterfaces};
const NativeFieldRecord kActionScriptVersionFields[2] = {
    UIntConstant("ACTIONSCRIPT2", 0),
    UIntConstant("ACTIONSCRIPT3", 1),
};
// Index 0 gives 2 and index 1 gives 3, so the index itself is not the language version.
const UInt32 kActionScriptVersionNumbers[2] = {2, 3};

// Display Enumerations - Shader and ShaderData

const NativeTypeRecord kShaderType = {kPlain, "Shader", kDisplay, &kObjectType, kNoInterfaces};
// Stands before the Shader member table because the getter of "data" names this record as its
// result type.
const NativeTypeRecord kShaderDataType = {kDynamicFinal, "ShaderData", kDisplay, &kObjectType, kNoInterfaces};

// Every member is the shared not-implemented one: "The method name() is
// not implemented", without Get or Set.
const NativeMethodRecord kShaderMethods[5] = {
    {NotImplementedThunk, nullptr, "byteCode", nullptr, PackMethod(0, kMember_Setter, 1, 1)},
    {NotImplementedThunk, &kShaderDataType, "data", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {NotImplementedThunk, nullptr, "data", nullptr, PackMethod(0, kMember_Setter, 1, 1)},
    {NotImplementedThunk, &kStringType, "precisionHint", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {NotImplementedThunk, nullptr, "precisionHint", nullptr, PackMethod(0, kMember_Setter, 1, 1)},
};

// Uses plain object traits and no type code of its own, so a Shader cannot be told from other such
// objects by its type code; the class record has to serve for that.
StaticTraits* BuildShaderClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kShaderClassRecord, kTypeCode_None);
}
StaticTraits* BuildShaderDataClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kShaderDataClassRecord, kTypeCode_None);
}
// The interface gets InterfaceObjectTraits where the two classes above get PlainObjectTraits; the
// rest of the build is the same.
StaticTraits* BuildIBitmapDrawableClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kIBitmapDrawableClassRecord, kTypeCode_None);
}

// Display Enumerations - blend modes

struct BlendModeName {
  // Zero-terminated, since the search takes its length with strlen.
  const char* Name;
  // Runs from 1 to 14 with no code used twice; 0 is kept free to mean that no name matched.
  UInt32 Code;
};

// In the order the names are compared.
const BlendModeName kBlendModeNames[14] = {
    {"normal", 1},  {"add", 8},    {"alpha", 11},   {"multiply", 3},   {"subtract", 9},
    {"layer", 2},   {"screen", 4}, {"lighten", 5},  {"darken", 6},     {"difference", 7},
    {"invert", 10}, {"erase", 12}, {"overlay", 13}, {"hardlight", 14},
};

}  // namespace

// Takes a counted text, which therefore needs no terminating zero. "add" with size 3 gives 8,
// while "Add", an empty text or a null pointer gives 0. Callers can take 0 as "unknown" because no
// table entry uses it.
UInt32 BlendModeCodeOf(const char* text, UPInt size) {
  if (!text) return 0;
  // The length is compared first, so memcmp never reads beyond size bytes of text, and a mere
  // prefix such as "dark" does not match "darken".
  for (const BlendModeName& b : kBlendModeNames)
    if (std::strlen(b.Name) == size && std::memcmp(b.Name, text, size) == 0) return b.Code;
  return 0;
}

// Display Enumerations - class records

const NativeTypeRecord kIBitmapDrawableType = {kInterface, "IBitmapDrawable", kDisplay, &kObjectType, kNoInterfaces};

// The record passes its own address to BuildEnumeration as a template argument. This works because
// DisplayClassRecords.h has already declared it extern; that declaration also gives the const
// object external linkage, which a namespace-scope const would otherwise lack. The second argument
// holds texts and the third numbers, and the one not used is nullptr.
const NativeClassRecord kStageScaleModeClassRecord =
    Enumeration(&kStageScaleModeType, BuildEnumeration<&kStageScaleModeClassRecord, kStageScaleModeTexts, nullptr>,
                kStageScaleModeFields);
const NativeClassRecord kStageAlignClassRecord = Enumeration(
    &kStageAlignType, BuildEnumeration<&kStageAlignClassRecord, kStageAlignTexts, nullptr>, kStageAlignFields);
const NativeClassRecord kStageQualityClassRecord = Enumeration(
    &kStageQualityType, BuildEnumeration<&kStageQualityClassRecord, kStageQualityTexts, nullptr>, kStageQualityFields);
const NativeClassRecord kStageDisplayStateClassRecord = Enumeration(
    &kStageDisplayStateType, BuildEnumeration<&kStageDisplayStateClassRecord, kStageDisplayStateTexts, nullptr>,
    kStageDisplayStateFields);
const NativeClassRecord kBlendModeClassRecord =
    Enumeration(&kBlendModeType, BuildEnumeration<&kBlendModeClassRecord, kBlendModeTexts, nullptr>, kBlendModeFields);
const NativeClassRecord kCapsStyleClassRecord =
    Enumeration(&kCapsStyleType, BuildEnumeration<&kCapsStyleClassRecord, kCapsStyleTexts, nullptr>, kCapsStyleFields);
const NativeClassRecord kJointStyleClassRecord = Enumeration(
    &kJointStyleType, BuildEnumeration<&kJointStyleClassRecord, kJointStyleTexts, nullptr>, kJointStyleFields);
const NativeClassRecord kLineScaleModeClassRecord =
    Enumeration(&kLineScaleModeType, BuildEnumeration<&kLineScaleModeClassRecord, kLineScaleModeTexts, nullptr>,
                kLineScaleModeFields);
const NativeClassRecord kGradientTypeClassRecord = Enumeration(
    &kGradientTypeType, BuildEnumeration<&kGradientTypeClassRecord, kGradientTypeTexts, nullptr>, kGradientTypeFields);
const NativeClassRecord kSpreadMethodClassRecord = Enumeration(
    &kSpreadMethodType, BuildEnumeration<&kSpreadMethodClassRecord, kSpreadMethodTexts, nullptr>, kSpreadMethodFields);
const NativeClassRecord kInterpolationMethodClassRecord = Enumeration(
    &kInterpolationMethodType, BuildEnumeration<&kInterpolationMethodClassRecord, kInterpolationMethodTexts, nullptr>,
    kInterpolationMethodFields);
const NativeClassRecord kPixelSnappingClassRecord =
    Enumeration(&kPixelSnappingType, BuildEnumeration<&kPixelSnappingClassRecord, kPixelSnappingTexts, nullptr>,
                kPixelSnappingFields);
// A numeric class: the text argument is nullptr and the number array takes the third place. The
// two version classes below follow the same form.
const NativeClassRecord kBitmapDataChannelClassRecord = Enumeration(
    &kBitmapDataChannelType, BuildEnumeration<&kBitmapDataChannelClassRecord, nullptr, kBitmapDataChannelNumbers>,
    kBitmapDataChannelFields);
const NativeClassRecord kSWFVersionClassRecord = Enumeration(
    &kSWFVersionType, BuildEnumeration<&kSWFVersionClassRecord, nullptr, kSWFVersionNumbers>, kSWFVersionFields);
const NativeClassRecord kActionScriptVersionClassRecord = Enumeration(
    &kActionScriptVersionType, BuildEnumeration<&kActionScriptVersionClassRecord, nullptr, kActionScriptVersionNumbers>,
    kActionScriptVersionFields);
// The 5 is the length of kShaderMethods and is written by hand, so it must change together with
// that table.
const NativeClassRecord kShaderClassRecord = {&kShaderType, BuildShaderClass, 0,      0, 5, 0, nullptr,
                                              nullptr,      kShaderMethods,   nullptr};
const NativeClassRecord kShaderDataClassRecord = {
    &kShaderDataType, BuildShaderDataClass, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// All counts are zero and all tables null, as the interface declares no members. DisplayObject
// lists the type record of this class among its interfaces.
const NativeClassRecord kIBitmapDrawableClassRecord = {
    &kIBitmapDrawableType, BuildIBitmapDrawableClass, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
