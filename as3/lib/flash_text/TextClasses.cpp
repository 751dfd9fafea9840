// TextClasses - StaticText, TextSnapshot, TextLineMetrics, CSMSettings
// and the text constant classes: instances, members and records.
#include "as3/lib/flash_text/TextClasses.h"

#include <cmath>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Exposes text classes to scripts through static records. A class record joins a type record, a
// builder and tables of methods or fields, and the method entries lead to the functions here. The
// snapshot methods read their arguments, find the native object behind the this value, ask its
// snapshot and store the answer. StaticText fills a snapshot for a single read, whereas a
// TextSnapshotObject keeps its own, so a selection lasts between calls. TextLineMetrics and
// CSMSettings have no methods in their records and expose doubles in place; the remaining classes
// are tables of constant texts.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
// TextSnapshot and TextLineMetrics are the two types below that go without the final flag.
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
const char kText[] = "flash.text";
constexpr UInt32 kPublic = 0;

constexpr UInt32 Getter() { return PackMethod(kPublic, kMember_Getter, 0, 0); }
// Method(2, 3) stands for two required arguments and an optional third, as in getText with its
// line ending flag.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
// Describes a Number that sits in the native object at a byte offset, with no getter call between;
// the member at that offset must be a double.
constexpr UInt32 NumberField(UInt32 offset) { return PackField(offset, kPublic, kField_Number, false); }

void StoreText(VirtualMachine* vm, Value* result, const String& text) {
  ScriptStringNode* node = vm->GetStringManager()->CreateNode(text.ToCStr(), text.GetSize());
  // On failure result is left untouched and an exception is pending, so callers use StoreText as
  // their last step and check nothing after it.
  if (!node) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(ScriptString::Adopt(node));
}

// The end of a getText, getSelected or setSelected range: at least one
// character.
SInt32 RangeEnd(SInt32 begin, SInt32 end) { return begin < end ? end : begin + 1; }

// Text Classes - StaticText

const NativeTypeRecord kStaticTextType = {kFinal, "StaticText", kText, &kDisplayObjectType, kNoInterfaces};

// The static text's lines come with its display object; a StaticText
// made by a script has none and reads the empty text. A text whose fonts
// did not all resolve, or that has no characters, reads null.
void StaticTextTextGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  DisplayObject* self = NativeThis<DisplayObject>(vm, *thisValue, &kStaticTextClassRecord);
  if (!self) return;
  // Starts empty and stays so unless a character is added below; the range at the end is then 0 to
  // 0 and the script reads the empty text.
  Vyx::StaticTextSnapshot snapshot;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // The type must be compared before the cast. A display object of another type is treated like
  // none at all.
  if (d && d->GetObjectType() == Vyx::StaticTextCharacter::kObjectType) {
    Vyx::StaticTextCharacter* character = static_cast<Vyx::StaticTextCharacter*>(d);
    if (!character->HasTextRect()) {
      result->SetNull();
      return;
    }
    // A false answer is taken as memory running out.
    if (!snapshot.AddCharacter(character)) {
      vm->ThrowOutOfMemory();
      return;
    }
    if (snapshot.GetCharCount() == 0) {
      result->SetNull();
      return;
    }
  }
  String text;
  // Covers the whole text, with the line ending flag fixed to true; getText leaves that flag to
  // its caller.
  snapshot.GetSubString(&text, 0, snapshot.GetCharCount(), true);
  StoreText(vm, result, text);
}

const NativeMethodRecord kStaticTextMembers[1] = {
    {StaticTextTextGet, &kStringType, "text", nullptr, Getter()},
};

StaticTraits* BuildStaticTextClass(VirtualMachine* vm) {
  return BuildDisplayClass<StaticTextInstance>(vm, &kStaticTextClassRecord, kTypeCode_DisplayObject);
}

// Text Classes - TextSnapshot

TextSnapshotObject* ThisSnapshot(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<TextSnapshotObject>(vm, *thisValue, &kTextSnapshotClassRecord);
}

void CharCountGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (self) result->SetInt(self->Snapshot.GetCharCount());
}

void GetTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  SInt32 begin = 0, end = 0;
  bool lineEndings = false;
  // An argument that cannot be read ends the call before the object is looked up, with no result
  // stored.
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  // The answer is not tested because the argument is optional: lineEndings stays false unless the
  // read changes it.
  ReadBooleanArg(argc, argv, 2, &lineEndings);
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (!self) return;
  String text;
  // RangeEnd keeps the range from being empty or reversed: begin 5 with end 5 or end 2 asks for 5
  // to 6, while 5 and 9 pass unchanged.
  self->Snapshot.GetSubString(&text, begin, RangeEnd(begin, end), lineEndings);
  StoreText(vm, result, text);
}

void GetSelectedTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                           UInt32 argc, Value* argv) {
  bool lineEndings = false;
  ReadBooleanArg(argc, argv, 0, &lineEndings);
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (!self) return;
  String text;
  // Takes no range, as the snapshot itself records which characters setSelected marked.
  self->Snapshot.GetSelectedText(&text, lineEndings);
  StoreText(vm, result, text);
}

void FindTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  SInt32 begin = 0;
  ScriptString pattern;
  bool caseSensitive = false;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadStringArg(vm, argc, argv, 1, &pattern)) return;
  ReadBooleanArg(argc, argv, 2, &caseSensitive);
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (!self) return;
  // The pattern goes with its explicit size, and the snapshot's answer is stored as it comes.
  result->SetInt(self->Snapshot.FindText(begin, pattern.ToCStr(), pattern.GetSize(), caseSensitive));
}

void GetSelectedMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  SInt32 begin = 0, end = 0;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  // By the rule of RangeEnd, getSelected(3, 3) asks about character 3 alone.
  if (self) result->SetBool(self->Snapshot.IsSelected(begin, RangeEnd(begin, end)));
}

void SetSelectedMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  SInt32 begin = 0, end = 0;
  bool select = false;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  ReadBooleanArg(argc, argv, 2, &select);
  TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  // A false answer from the snapshot is reported as out of memory. When there is no object, the
  // first test ends the expression and that error is not thrown.
  if (self && !self->Snapshot.SetSelected(begin, RangeEnd(begin, end), select)) vm->ThrowOutOfMemory();
}

void SetSelectColorMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  // The member record lets a script call this without an argument; color holds this value until
  // ReadIntArg writes another.
  SInt32 color = 0xFFFF00;
  if (!ReadIntArg(argc, argv, 0, &color)) return;
  TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  // Forces the top byte to FF whatever the script passed: 0x00FF00 and 0x1200FF00 both become
  // 0xFF00FF00.
  if (self) self->Snapshot.SetSelectColor(UInt32(color) | 0xFF000000u);
}

void HitTestTextNearPosMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv) {
  // maxDistance is the optional one of the three (Method(2, 3) in the table) and starts at 0.
  double x = 0, y = 0, maxDistance = 0;
  if (!ReadNumberArg(argc, argv, 0, &x) || !ReadNumberArg(argc, argv, 1, &y) ||
      !ReadNumberArg(argc, argv, 2, &maxDistance))
    return;
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (!self) return;
  // Snapshot units are twenty to one script unit, so an x of 10.5 goes in as 210. This is the
  // inverse of the 0.05 that TextRunInfoVisitor applies on the way out. The products are made in
  // double and then narrowed.
  const SInt32 index = self->Snapshot.HitTestNearPos(float(x * 20), float(y * 20), float(maxDistance * 20));
  // An integer index stored as a Number, to agree with the &kNumberType result type in the member
  // table.
  result->SetNumber(index);
}

// Turns each run record into a plain object appended to the array.
class TextRunInfoVisitor : public Vyx::TextRunVisitor {
 public:
  // Both pointers are borrowed. GetTextRunInfoMethod holds the reference that keeps the array
  // alive while the visitor is in use.
  TextRunInfoVisitor(VirtualMachine* vm, ArrayObject* array) : mpVM(vm), mpArray(array) {}

  void Visit(const Vyx::TextRunRecord& run) override {
    // Visit returns nothing and so cannot end the walk; after a failure the remaining runs are
    // passed over, and no more objects are made with an exception pending.
    if (mFailed) return;
    // Owns the new object through the early returns below, so a half-filled one is let go there.
    GcRef<ScriptObject> object = GcRef<ScriptObject>::Adopt(mpVM->MakeObject());
    if (!object) return Fail();
    CountedValue v;
    v.SetInt(run.IndexInRun);
    // Add has already recorded the failure and raised the exception when it answers false, so
    // these returns have nothing left to do.
    if (!Add(object.Get(), "indexInRun", v)) return;
    v.SetBool(run.Selected);
    if (!Add(object.Get(), "selected", v)) return;
    v.AssignString(ScriptString(mpVM->GetStringManager(), run.FontName));
    if (!Add(object.Get(), "font", v)) return;
    // A Number holds any 32-bit colour exactly, also one above 2147483647, which a signed int
    // cannot.
    v.SetNumber(double(run.Color));
    if (!Add(object.Get(), "color", v)) return;
    // Passed on without the 0.05 factor that the offsets and corners below get.
    v.SetNumber(run.FontSize);
    if (!Add(object.Get(), "height", v)) return;
    // Must keep the order of run.Matrix, as one index walks both.
    static const char* const kMatrixNames[6] = {"matrix_a", "matrix_b", "matrix_c",
                                                "matrix_d", "matrix_tx", "matrix_ty"};
    for (int i = 0; i < 6; ++i) {
      // The first four entries are factors and go out unchanged. The last two are offsets, divided
      // by twenty like the corners: 200 becomes 10.
      v.SetNumber(i < 4 ? double(run.Matrix[i]) : double(run.Matrix[i] * 0.05f));
      if (!Add(object.Get(), kMatrixNames[i], v)) return;
    }
    // x and y alternate, so corner n sits at 2n and 2n + 1: run.Corners[5] is written as corner2y.
    static const char* const kCornerNames[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                                "corner2x", "corner2y", "corner3x", "corner3y"};
    for (int i = 0; i < 8; ++i) {
      v.SetNumber(double(run.Corners[i] * 0.05f));
      if (!Add(object.Get(), kCornerNames[i], v)) return;
    }
    CountedValue element;
    element.AssignObject(object.Get());
    // Pushed last, once its properties are all in place, so the array does not receive a
    // half-filled object.
    if (!mpArray->PushBack(element)) Fail();
  }

 private:
  // Ties a failed add to Fail, so a false answer means that mFailed is set and an exception is
  // pending.
  bool Add(ScriptObject* object, const char* name, const Value& v) {
    if (object->AddDynamicPropertyByString(mpVM->InternConst(name), v, 0)) return true;
    Fail();
    return false;
  }
  void Fail() {
    mFailed = true;
    // Keeps the exception the failed step may have raised; out of memory stands in just when there
    // is none.
    if (!mpVM->IsExceptionPending()) mpVM->ThrowOutOfMemory();
  }

  VirtualMachine* mpVM;
  ArrayObject* mpArray;
  // Not cleared once set, so a visitor that has failed cannot be used for another walk.
  bool mFailed = false;
};

void GetTextRunInfoMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                          UInt32 argc, Value* argv) {
  SInt32 begin = 0, end = 0;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  const TextSnapshotObject* self = ThisSnapshot(vm, thisValue);
  if (!self) return;
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array) {
    vm->ThrowOutOfMemory();
    return;
  }
  TextRunInfoVisitor visitor(vm, array.Get());
  // The range goes in as the script gave it, without RangeEnd, so what an empty or reversed one
  // yields is up to VisitTextRuns.
  self->Snapshot.VisitTextRuns(&visitor, begin, end);
  // A failed visit leaves its exception pending, so this test keeps an array with runs missing
  // from reaching the script.
  if (!vm->IsExceptionPending()) result->AssignObject(array.Get());
}

// The size 9 is repeated in kTextSnapshotClassRecord, and both must change together. The bounds in
// Method must also agree with the argument positions the function reads: getText reads position 2
// as optional, hence (2, 3).
const NativeMethodRecord kTextSnapshotMembers[9] = {
    {CharCountGet, &kIntType, "charCount", nullptr, Getter()},
    {FindTextMethod, &kIntType, "findText", nullptr, Method(3, 3)},
    {GetSelectedMethod, &kBooleanType, "getSelected", nullptr, Method(2, 2)},
    {GetSelectedTextMethod, &kStringType, "getSelectedText", nullptr, Method(0, 1)},
    {GetTextMethod, &kStringType, "getText", nullptr, Method(2, 3)},
    {GetTextRunInfoMethod, &kArrayType, "getTextRunInfo", nullptr, Method(2, 2)},
    {HitTestTextNearPosMethod, &kNumberType, "hitTestTextNearPos", nullptr, Method(2, 3)},
    {SetSelectColorMethod, nullptr, "setSelectColor", nullptr, Method(0, 1)},
    {SetSelectedMethod, nullptr, "setSelected", nullptr, Method(3, 3)},
};

template <typename T, const NativeClassRecord* R>
StaticTraits* BuildValueClass(VirtualMachine* vm) {
  // The record is a template argument, not a parameter, so each instantiation takes the VM alone,
  // which is the shape of builder a class record stores.
  return BuildClass<StaticTraits, NativeObjectTraits<T>>(vm, R, kTypeCode_None);
}

// Text Classes - TextLineMetrics and CSMSettings

const NativeFieldRecord kTextLineMetricsFields[6] = {
    {"ascent", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, Ascent))},
    {"descent", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, Descent))},
    {"height", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, Height))},
    {"leading", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, Leading))},
    {"width", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, Width))},
    {"x", nullptr, NumberField(VYX_FIELD_OFFSET(TextLineMetricsObject, X))},
};

// The offsets tie the script names to members of CSMSettingsObject, so a member can move without a
// change here but must keep its type. The size 3 is repeated in kCSMSettingsClassRecord.
const NativeFieldRecord kCSMSettingsFields[3] = {
    {"fontSize", nullptr, NumberField(VYX_FIELD_OFFSET(CSMSettingsObject, FontSize))},
    {"insideCutoff", nullptr, NumberField(VYX_FIELD_OFFSET(CSMSettingsObject, InsideCutoff))},
    {"outsideCutoff", nullptr, NumberField(VYX_FIELD_OFFSET(CSMSettingsObject, OutsideCutoff))},
};

// Text Classes - constant classes

const NativeTypeRecord kAntiAliasTypeType = {kFinal, "AntiAliasType", kText, &kObjectType, kNoInterfaces};
// The number in a TextConstant is the position of its text in the table that follows: NORMAL has
// 1, and entry 1 is "normal". The other constant classes below pair up in the same way.
const NativeFieldRecord kAntiAliasTypeFields[2] = {TextConstant("ADVANCED", 0), TextConstant("NORMAL", 1)};
const char* const kAntiAliasTypeTexts[2] = {"advanced", "normal"};

const NativeTypeRecord kGridFitTypeType = {kFinal, "GridFitType", kText, &kObjectType, kNoInterfaces};
const NativeFieldRecord kGridFitTypeFields[3] = {TextConstant("NONE", 0), TextConstant("PIXEL", 1),
                                                 TextConstant("SUBPIXEL", 2)};
const char* const kGridFitTypeTexts[3] = {"none", "pixel", "subpixel"};

const NativeTypeRecord kTextColorTypeType = {kFinal, "TextColorType", kText, &kObjectType, kNoInterfaces};
// Here the script name and its text differ: DARK_COLOR reads "dark" and LIGHT_COLOR reads "light".
const NativeFieldRecord kTextColorTypeFields[2] = {TextConstant("DARK_COLOR", 0), TextConstant("LIGHT_COLOR", 1)};
const char* const kTextColorTypeTexts[2] = {"dark", "light"};

const NativeTypeRecord kTextDisplayModeType = {kFinal, "TextDisplayMode", kText, &kObjectType, kNoInterfaces};
const NativeFieldRecord kTextDisplayModeFields[3] = {TextConstant("CRT", 0), TextConstant("DEFAULT", 1),
                                                     TextConstant("LCD", 2)};
const char* const kTextDisplayModeTexts[3] = {"crt", "default", "lcd"};

const NativeTypeRecord kTextFieldAutoSizeType = {kFinal, "TextFieldAutoSize", kText, &kObjectType, kNoInterfaces};
// Positions count within one class and carry no meaning across classes: LEFT is 1 here but 2 in
// TextFormatAlign.
const NativeFieldRecord kTextFieldAutoSizeFields[4] = {TextConstant("CENTER", 0), TextConstant("LEFT", 1),
                                                       TextConstant("NONE", 2), TextConstant("RIGHT", 3)};
const char* const kTextFieldAutoSizeTexts[4] = {"center", "left", "none", "right"};

const NativeTypeRecord kTextFieldTypeType = {kFinal, "TextFieldType", kText, &kObjectType, kNoInterfaces};
const NativeFieldRecord kTextFieldTypeFields[2] = {TextConstant("DYNAMIC", 0), TextConstant("INPUT", 1)};
const char* const kTextFieldTypeTexts[2] = {"dynamic", "input"};

const NativeTypeRecord kTextFormatAlignType = {kFinal, "TextFormatAlign", kText, &kObjectType, kNoInterfaces};
const NativeFieldRecord kTextFormatAlignFields[4] = {TextConstant("CENTER", 0), TextConstant("JUSTIFY", 1),
                                                     TextConstant("LEFT", 2), TextConstant("RIGHT", 3)};
const char* const kTextFormatAlignTexts[4] = {"center", "justify", "left", "right"};

const NativeTypeRecord kFontStyleType = {kFinal, "FontStyle", kText, &kObjectType, kNoInterfaces};
// BOLD_ITALIC, at position 1, reads "boldItalic", so this text is not just the constant's name in
// lower case.
const NativeFieldRecord kFontStyleFields[4] = {TextConstant("BOLD", 0), TextConstant("BOLD_ITALIC", 1),
                                               TextConstant("ITALIC", 2), TextConstant("REGULAR", 3)};
const char* const kFontStyleTexts[4] = {"bold", "boldItalic", "italic", "regular"};

const NativeTypeRecord kFontTypeType = {kFinal, "FontType", kText, &kObjectType, kNoInterfaces};
const NativeFieldRecord kFontTypeFields[2] = {TextConstant("DEVICE", 0), TextConstant("EMBEDDED", 1)};
const char* const kFontTypeTexts[2] = {"device", "embedded"};

const NativeTypeRecord kCSMSettingsType = {kFinal, "CSMSettings", kText, &kObjectType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kTextSnapshotType = {kPlain, "TextSnapshot", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextLineMetricsType = {kPlain, "TextLineMetrics", kText, &kObjectType, kNoInterfaces};

// StaticTextInstance

void StaticTextInstance::InitInstance(UInt32, Value*) {
  // The movie root attaches the display object before it constructs.
  if (PeekDisplayObject()) return;
  // Reached when no display object is attached, as when a script calls the constructor itself; the
  // instance is then refused with an ArgumentError.
  VirtualMachine* vm = GetVM();
  vm->ThrowArgumentError(ErrorInfo::WithText(vm, kError_CannotInstantiate));
}

// TextLineMetricsObject

void TextLineMetricsObject::InitInstance(UInt32 argc, Value* argv) {
  double* const fields[6] = {&Ascent, &Descent, &Height, &Leading, &Width, &X};
  // An argument that cannot be read ends the loop: the fields before it keep their new values and
  // those after it stay as they were.
  for (UInt32 i = 0; i < 6; ++i)
    if (!ReadNumberArg(argc, argv, i, fields[i])) return;
}

// Text Classes - class records

const NativeClassRecord kStaticTextClassRecord = {
    &kStaticTextType, BuildStaticTextClass, 0, 0, 1, 0, nullptr, nullptr, kStaticTextMembers, nullptr};
// The 9 is the number of entries in kTextSnapshotMembers.
const NativeClassRecord kTextSnapshotClassRecord = {&kTextSnapshotType,
                                                    BuildValueClass<TextSnapshotObject, &kTextSnapshotClassRecord>,
                                                    0,
                                                    0,
                                                    9,
                                                    0,
                                                    nullptr,
                                                    nullptr,
                                                    kTextSnapshotMembers,
                                                    nullptr};
// No methods and six fields: the two counts stand side by side, and the 6 must equal the size of
// kTextLineMetricsFields.
const NativeClassRecord kTextLineMetricsClassRecord = {
    &kTextLineMetricsType, BuildValueClass<TextLineMetricsObject, &kTextLineMetricsClassRecord>, 0, 0, 0, 6, nullptr,
    nullptr, nullptr, kTextLineMetricsFields};
const NativeClassRecord kCSMSettingsClassRecord = {
    &kCSMSettingsType, BuildValueClass<CSMSettingsObject, &kCSMSettingsClassRecord>, 0, 0, 0, 3, nullptr, nullptr,
    nullptr, kCSMSettingsFields};
// Record and builder refer to each other: the builder gets the record's address and the texts as
// template arguments, and Enumeration puts the builder and the field table into the record.
const NativeClassRecord kAntiAliasTypeClassRecord =
    Enumeration(&kAntiAliasTypeType, BuildEnumeration<&kAntiAliasTypeClassRecord, kAntiAliasTypeTexts, nullptr>,
                kAntiAliasTypeFields);
const NativeClassRecord kGridFitTypeClassRecord =
    Enumeration(&kGridFitTypeType, BuildEnumeration<&kGridFitTypeClassRecord, kGridFitTypeTexts, nullptr>,
                kGridFitTypeFields);
const NativeClassRecord kTextColorTypeClassRecord =
    Enumeration(&kTextColorTypeType, BuildEnumeration<&kTextColorTypeClassRecord, kTextColorTypeTexts, nullptr>,
                kTextColorTypeFields);
const NativeClassRecord kTextDisplayModeClassRecord =
    Enumeration(&kTextDisplayModeType, BuildEnumeration<&kTextDisplayModeClassRecord, kTextDisplayModeTexts, nullptr>,
                kTextDisplayModeFields);
const NativeClassRecord kTextFieldAutoSizeClassRecord =
    Enumeration(&kTextFieldAutoSizeType,
                BuildEnumeration<&kTextFieldAutoSizeClassRecord, kTextFieldAutoSizeTexts, nullptr>,
                kTextFieldAutoSizeFields);
const NativeClassRecord kTextFieldTypeClassRecord =
    Enumeration(&kTextFieldTypeType, BuildEnumeration<&kTextFieldTypeClassRecord, kTextFieldTypeTexts, nullptr>,
                kTextFieldTypeFields);
const NativeClassRecord kTextFormatAlignClassRecord =
    Enumeration(&kTextFormatAlignType, BuildEnumeration<&kTextFormatAlignClassRecord, kTextFormatAlignTexts, nullptr>,
                kTextFormatAlignFields);
const NativeClassRecord kFontStyleClassRecord = Enumeration(
    &kFontStyleType, BuildEnumeration<&kFontStyleClassRecord, kFontStyleTexts, nullptr>, kFontStyleFields);
// The field table and the text table must belong to the same class, since the numbers in the one
// are positions in the other.
const NativeClassRecord kFontTypeClassRecord =
    Enumeration(&kFontTypeType, BuildEnumeration<&kFontTypeClassRecord, kFontTypeTexts, nullptr>, kFontTypeFields);

}  // namespace AS3
}  // namespace Ambrel
