// DisplayObjectExClasses - ambrel.vyx DisplayObjectEx, InteractiveObjectEx
// and TextFieldEx over the display objects behind their script objects,
// their render nodes and the text fields' views.
#include "as3/lib/ambrel_vyx/DisplayObjectExClasses.h"

#include "as3/lib/ambrel_vyx/SystemExClasses.h"
#include "as3/lib/flash_display/BitmapData.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/flash_text/TextFieldClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/MessageIds.h"
#include "kernel/StringBuffer.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/load/ImageResource.h"
#include "movie/load/StateRegistry.h"
#include "text/HtmlParser.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextView.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Ambrel {
namespace AS3 {

namespace {

// Static script functions that act on a native display object passed as their first argument.
// Shared readers coerce the arguments and return false with an exception pending, so a method just
// returns at that point; afterwards a null object means a no-op or a default result, except in the
// no-translate and image-substitution methods, which throw for a null text field. Setters change
// flags, the render node or the text view. Image substitutions take the longest path: an element's
// properties are read into a spec, turned into a placed record in twips and handed to the field,
// where a later update finds the record by its id. The tables and class records at the end publish
// all this to the VM.
constexpr UInt32 kOpen = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

// Shared argument readers

// The display object behind the script object of argument 0 (coerced to
// type); null for null, other kinds and bare script objects. false with
// an exception pending.
bool ReadDisplayArg(VirtualMachine* vm, UInt32 argc, const Value* argv, const NativeTypeRecord* type,
                    Vyx::DisplayObjectBase** out) {
  DisplayObject* object = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, type, &object)) return false;
  *out = object ? object->GetDisplayObject() : nullptr;
  return true;
}

// The interactive display object of argument 0, or null.
bool ReadInteractiveArg(VirtualMachine* vm, UInt32 argc, const Value* argv, Vyx::InteractiveObject** out) {
  Vyx::DisplayObjectBase* object = nullptr;
  // The coercion checks the script type; AsInteractive then narrows the native pointer, so null
  // can also come from that second step.
  if (!ReadDisplayArg(vm, argc, argv, &kInteractiveObjectType, &object)) return false;
  *out = object ? object->AsInteractive() : nullptr;
  return true;
}

// The movie text field of argument 0, or null.
bool ReadTextFieldArg(VirtualMachine* vm, UInt32 argc, const Value* argv, Vyx::TextField** out) {
  *out = nullptr;
  // A missing argument counts as null and succeeds here; ReadRequiredTextFieldArg is what turns it
  // into an error.
  if (argc == 0) return true;
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kTextFieldType, &coerced);
  // The outcome of the coercion is judged by the pending exception, which has to be checked before
  // coerced is used.
  if (vm->IsExceptionPending()) return false;
  TextField* field = TextField::FromValue(coerced);
  *out = field ? field->GetField() : nullptr;
  return true;
}

// The same; a null text field throws ArgumentError kError_NullArgument.
bool ReadRequiredTextFieldArg(VirtualMachine* vm, UInt32 argc, const Value* argv, Vyx::TextField** out) {
  // False means an exception is pending on both paths, from the coercion or from the throw below,
  // so callers return without adding another. After true, *out is not null and callers use it
  // unchecked.
  if (!ReadTextFieldArg(vm, argc, argv, out)) return false;
  if (*out) return true;
  vm->ThrowArgumentError(kError_NullArgument);
  return false;
}

// An exact, case-sensitive comparison: "Top" does not match "top". Comparing sizes first keeps
// memcmp within both buffers.
bool IsText(const ScriptString& s, const char* text) {
  const UPInt size = std::strlen(text);
  return s.GetSize() == size && std::memcmp(s.ToCStr(), text, size) == 0;
}

// The index of text in names, or -1.
template <UPInt N>
SInt32 IndexOfName(const ScriptString& text, const char* const (&names)[N]) {
  // The position found is itself the value stored in the view's bits, so the order of names
  // matters: "bottom" in kVAlignNames gives 2.
  for (UPInt i = 0; i < N; ++i) {
    if (IsText(text, names[i])) return SInt32(i);
  }
  return -1;
}

// Logs format with the field's name (%s) and index (%d, ignored by a
// format without one) through the movie log of field (message id
// 0x24000); nothing outside a movie.
void LogFieldWarning(Vyx::TextField* field, const char* format, SInt32 index) {
  Vyx::MovieImpl* movie = field->GetMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  if (!log) return;
  // The name is fetched only once a log is known to exist, so a field without one costs nothing
  // more.
  String name;
  field->GetName(&name);
  Vyx::LogFormatted(log, kMsg_ScriptWarning, format, name.ToCStr(), index);
}

// DisplayObjectEx

void DisableBatchingMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  bool value = false;
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  // Converting to Boolean cannot throw in ActionScript, which is why no check follows, unlike the
  // string and number readers.
  ReadBooleanArg(argc, argv, 1, &value);
  if (object) object->DisableBatching(value);
}

void IsBatchingDisabledMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                              Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  // Without a display object the answer is false, the same as for an object whose batching is
  // enabled.
  result->SetBool(object && object->IsBatchingDisabled());
}

void SetRendererStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  ScriptString text = vm->GetEmptyString();
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  // Both arguments are converted before the object is tested, so a failing string conversion still
  // raises its exception when the object is null.
  if (!ReadStringArg(vm, argc, argv, 1, &text)) return;
  if (object) object->SetRendererString(String(text.ToCStr(), text.GetSize()));
}

void GetRendererStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                             Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  // A null object yields the empty string and not null, so a script can use the result as a String
  // directly.
  if (!object) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  // The node's text is a kernel String; the script receives a VM string interned from its bytes
  // and size.
  const String text = object->GetRendererString();
  result->AssignString(vm->Intern(text.ToCStr(), text.GetSize()));
}

void SetRendererFloatMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  double value = 0;
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  if (!ReadNumberArg(argc, argv, 1, &value)) return;
  // The value is narrowed to float, so a script that stores 0.1 reads back about 0.10000000149.
  if (object) object->SetRendererFloat(float(value));
}

void GetRendererFloatMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                            Value* argv) {
  Vyx::DisplayObjectBase* object = nullptr;
  if (!ReadDisplayArg(vm, argc, argv, &kDisplayObjectType, &object)) return;
  // NaN tells a missing display object apart from a stored 0.
  result->SetNumber(object ? double(object->GetRendererFloat()) : std::numeric_limits<double>::quiet_NaN());
}

// These counts go with what the methods read: kOneArg for getters, kTwoArgs for setters that take
// an object and a value, and kThreeArgs for updateImageSubstitution, which reads arguments 0 to 2.
constexpr UInt32 kOneArg = PackMethod(0, kMember_Method, 1, 1);
constexpr UInt32 kTwoArgs = PackMethod(0, kMember_Method, 2, 2);
constexpr UInt32 kThreeArgs = PackMethod(0, kMember_Method, 3, 3);

// The class record below repeats the number of rows, so a method added here needs the 6 changed in
// both places.
const NativeMethodRecord kDisplayObjectExStaticMethods[6] = {
    {DisableBatchingMethod, nullptr, "disableBatching", nullptr, kTwoArgs},
    {IsBatchingDisabledMethod, &kBooleanType, "isBatchingDisabled", nullptr, kOneArg},
    {SetRendererStringMethod, nullptr, "setRendererString", nullptr, kTwoArgs},
    {GetRendererStringMethod, &kStringType, "getRendererString", nullptr, kOneArg},
    {SetRendererFloatMethod, nullptr, "setRendererFloat", nullptr, kTwoArgs},
    {GetRendererFloatMethod, &kNumberType, "getRendererFloat", nullptr, kOneArg},
};

// InteractiveObjectEx

void SetHitTestDisableMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  bool value = false;
  if (!ReadInteractiveArg(vm, argc, argv, &object)) return;
  ReadBooleanArg(argc, argv, 1, &value);
  // The native object is tested only after both arguments are read; a script object with no
  // interactive display object behind it is skipped silently.
  if (!object) return;
  if (value) {
    object->SetIFlags(Vyx::kIOFlag_HitTestDisabled);
  } else {
    object->ClearIFlags(Vyx::kIOFlag_HitTestDisabled);
  }
}

void GetHitTestDisableMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                             Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  if (!ReadInteractiveArg(vm, argc, argv, &object)) return;
  result->SetBool(object && object->HasIFlags(Vyx::kIOFlag_HitTestDisabled));
}

// The top-most-level bit marks membership of the movie's top-most list:
// the movie sets it when the object joins and clears it when it leaves.
void SetTopmostLevelMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  bool value = false;
  if (!ReadInteractiveArg(vm, argc, argv, &object)) return;
  ReadBooleanArg(argc, argv, 1, &value);
  // The top-most list belongs to a movie, so an object outside one cannot join or leave it and the
  // call does nothing.
  Vyx::MovieImpl* movie = object ? object->GetMovieImpl() : nullptr;
  if (!movie) return;
  if (value) {
    movie->AddTopmostLevelObject(object);
  } else {
    movie->RemoveTopmostLevelObject(object);
  }
}

void GetTopmostLevelMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                           Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  if (!ReadInteractiveArg(vm, argc, argv, &object)) return;
  // The answer comes from the object's own bit, not from a search of the list. A set call that was
  // ignored for want of a movie therefore leaves this result as it was.
  result->SetBool(object && object->HasFlags(Vyx::kDOFlag_Topmost));
}

const NativeMethodRecord kInteractiveObjectExStaticMethods[4] = {
    {SetHitTestDisableMethod, nullptr, "setHitTestDisable", nullptr, kTwoArgs},
    {GetHitTestDisableMethod, &kBooleanType, "getHitTestDisable", nullptr, kOneArg},
    {SetTopmostLevelMethod, nullptr, "setTopmostLevel", nullptr, kTwoArgs},
    {GetTopmostLevelMethod, &kBooleanType, "getTopmostLevel", nullptr, kOneArg},
};

// TextFieldEx - alignment, auto-size and flags

// The names of the alignment and auto-size values, by their bits.
const char* const kVAlignNames[4] = {"none", "top", "bottom", "center"};
// As with kVAlignNames, the position is the stored value: none 0, shrink 1, fit 2. Reordering the
// names would change what existing bits mean.
const char* const kTextAutoSizeNames[3] = {"none", "shrink", "fit"};

// Stores the known name of value into the view's field (mask, shift);
// an unknown name leaves the view alone. The field is laid out again in
// both cases.
template <UPInt N>
void SetAlignmentField(VirtualMachine* vm, UInt32 argc, Value* argv, const char* const (&names)[N], UInt8 mask,
                       UInt8 shift) {
  Vyx::TextField* field = nullptr;
  ScriptString value = vm->GetEmptyString();
  if (!ReadTextFieldArg(vm, argc, argv, &field)) return;
  if (!ReadStringArg(vm, argc, argv, 1, &value)) return;
  // Writing needs an extended movie as well as a field; otherwise the call is ignored. The
  // matching getters read the view without this condition.
  if (!field || !ExtendedMovieOf(vm)) return;
  const SInt32 index = IndexOfName(value, names);
  Vyx::TextView* view = field->GetTextView();
  if (view && index >= 0) {
    // Only the bits under mask are replaced; the rest of the byte holds other alignment settings
    // and must survive. With a mask of 0x0C and a shift of 2, for example, index 2 would turn 0xF1
    // into 0xF9. The final cast drops the high bits that ~mask gains from integer promotion.
    view->SetAlignmentByte(UInt8((view->GetAlignmentByte() & ~mask) | ((UInt32(index) << shift) & mask)));
  }
  field->MarkTextDirty();
}

void SetVerticalAlignMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  SetAlignmentField(vm, argc, argv, kVAlignNames, Vyx::TextView::kAlign_VAlignMask, Vyx::TextView::kAlign_VAlignShift);
}

void GetVerticalAlignMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                            Value* argv) {
  Vyx::TextField* field = nullptr;
  if (!ReadTextFieldArg(vm, argc, argv, &field)) return;
  const Vyx::TextView* view = field ? field->GetTextView() : nullptr;
  // The mask keeps the index inside the four names. A null field or a field without a view reports
  // "none".
  result->AssignString(vm->InternConst(kVAlignNames[view ? view->GetVAlign() & 3 : 0]));
}

void SetTextAutoSizeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  SetAlignmentField(vm, argc, argv, kTextAutoSizeNames, Vyx::TextView::kAlign_TextAutoSizeMask,
                    Vyx::TextView::kAlign_TextAutoSizeShift);
}

void GetTextAutoSizeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                           Value* argv) {
  Vyx::TextField* field = nullptr;
  if (!ReadTextFieldArg(vm, argc, argv, &field)) return;
  const Vyx::TextView* view = field ? field->GetTextView() : nullptr;
  const UInt8 mode = view ? view->GetTextAutoSize() : 0;
  // Three names cover the values 0 to 2, so a larger stored value is reported as "none" instead of
  // indexing past the table.
  result->AssignString(vm->InternConst(kTextAutoSizeNames[mode < 3 ? mode : 0]));
}

void SetNoTranslateMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::TextField* field = nullptr;
  bool value = false;
  // This reader throws ArgumentError for a null field, where the alignment and IME setters ignore
  // one. That is why field is used below without a test.
  if (!ReadRequiredTextFieldArg(vm, argc, argv, &field)) return;
  ReadBooleanArg(argc, argv, 1, &value);
  if (value) {
    field->SetTextFieldFlags(Vyx::TextField::kTF_NoTranslate);
  } else {
    field->ClearTextFieldFlags(Vyx::TextField::kTF_NoTranslate);
  }
}

void GetNoTranslateMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                          Value* argv) {
  Vyx::TextField* field = nullptr;
  if (!ReadRequiredTextFieldArg(vm, argc, argv, &field)) return;
  result->SetBool(field->HasTextFieldFlags(Vyx::TextField::kTF_NoTranslate));
}

void SetIMEEnabledMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::TextField* field = nullptr;
  bool value = false;
  if (!ReadTextFieldArg(vm, argc, argv, &field)) return;
  ReadBooleanArg(argc, argv, 1, &value);
  if (!field) return;
  // The flag has the opposite sense of the argument: enabling the IME clears kTF_IMEDisabled, and
  // disabling sets it.
  if (value) {
    field->ClearTextFieldFlags(Vyx::TextField::kTF_IMEDisabled);
  } else {
    field->SetTextFieldFlags(Vyx::TextField::kTF_IMEDisabled);
  }
}

// TextFieldEx - appended HTML

void AppendHtmlMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::TextField* field = nullptr;
  ScriptString html = vm->GetEmptyString();
  if (!ReadTextFieldArg(vm, argc, argv, &field)) return;
  if (!ReadStringArg(vm, argc, argv, 1, &html)) return;
  // A field with a script style sheet does not take appended HTML; the call is dropped without a
  // message or an exception.
  if (!field || !ExtendedMovieOf(vm) || field->HasScriptStyleSheet()) return;
  Vyx::TextView* view = field->GetTextView();
  if (!view) return;
  // Collects the image tags met while the HTML is parsed. They are handled in one go after the
  // append, once the new text is in the view.
  Vyx::HtmlImageTagList images(field->GetHeap());
  view->AppendHtmlUtf8(html.ToCStr(), SPInt(html.GetSize()),
                       field->HasTextFieldFlags(Vyx::TextField::kTF_CondenseWhite), &images);
  // The view's text no longer is the text last set: setting that text
  // again must not be skipped.
  field->SetTextFieldFlags(Vyx::TextField::kTF_ForceSetText);
  // Runs after the append because the list is filled by it; HTML without images skips the step.
  if (images.GetCount()) field->ProcessImageTags(&images);
  field->MarkTextDirty();
}

// TextFieldEx - image substitutions

// The substitution element's fields.
struct SubstitutionSpec {
  // The characters to replace, converted from UTF-8; not empty once ReadSubstitutionSpec has
  // succeeded.
  WideStringBuffer Pattern;
  // Not null after a successful read; an element without a usable bitmap is refused.
  BitmapData* pBitmap = nullptr;
  GcRef<ScriptObject> BitmapHold;  // keeps pBitmap while getters run
  // Display size in pixels, not the bitmap's size, though it starts from that. It becomes twips
  // (20 to a pixel) when the record is made.
  double Width = 0;
  double Height = 0;
  // Baseline position in display pixels; X stays 0 unless the element gives one, while Y falls
  // back to the display height.
  double BaseLineX = 0;
  double BaseLineY = 0;
  // Empty when the element has no id; the substitution then works but cannot be found by
  // updateImageSubstitution.
  ScriptString Id;
};

// A Number field of element into out; absent or non-finite values keep
// out. false with an exception pending.
bool ReadNumberField(ScriptObject* element, const char* name, double* out) {
  CountedValue v;
  VirtualMachine* vm = element->GetVM();
  // A failed read has two meanings: with no exception the property is just absent and the default
  // stays, which is success.
  if (!ReadPublicProperty(element, name, &v)) return !vm->IsExceptionPending();
  if (v.IsUndefined()) return true;
  double number = 0;
  // Converting an object can run script code, so a pending exception is checked in addition to the
  // return value.
  if (!v.ToNumber(&number) || vm->IsExceptionPending()) return false;
  // NaN and infinities are dropped here so that they cannot reach the size and matrix arithmetic;
  // "width: NaN" leaves the bitmap's width in place.
  if (std::isfinite(number)) *out = number;
  return true;
}

// Reads the element's fields; false when the element is refused (logged)
// or an exception is pending.
bool ReadSubstitutionSpec(Vyx::TextField* field, ScriptObject* element, SInt32 index, SubstitutionSpec* spec) {
  VirtualMachine* vm = element->GetVM();
  CountedValue v;
  ScriptString text;
  // Absent, undefined, null and empty text all end up as hasText false. The order matters: the
  // value is converted to a string only after undefined and null are ruled out, since those would
  // otherwise become the words "undefined" and "null".
  const bool hasText = ReadPublicProperty(element, "subString", &v) && !v.IsUndefined() && !IsNullArgument(v) &&
                       v.ToString(vm, &text) && !vm->IsExceptionPending() && text.GetSize() > 0;
  // Checked before the warning, so that a getter that throws surfaces as its own exception and not
  // also as a logged refusal.
  if (vm->IsExceptionPending()) return false;
  if (!hasText || !spec->Pattern.AssignUtf8(text.ToCStr(), SPInt(text.GetSize())) || spec->Pattern.GetLength() == 0) {
    LogFieldWarning(field, "%s.setImageSubstitutions() failed for #%d element - subString should be specified\n",
                    index);
    return false;
  }
  // The length is that of the converted wide text, not of the UTF-8 bytes: "é" counts as 1 here
  // although it takes 2 bytes in the source string.
  if (spec->Pattern.GetLength() > Vyx::ImageSubstitutionTable::kMaxUsedPattern) {
    LogFieldWarning(field,
                    "%s.setImageSubstitutions() failed for #%d element - length of subString should not exceed 15 "
                    "characters\n",
                    index);
    return false;
  }
  CountedValue image;
  // Only an exception ends the read here. A merely absent property goes on and is refused by the
  // bitmap test below, which logs it.
  if (!ReadPublicProperty(element, "image", &image) && vm->IsExceptionPending()) return false;
  spec->pBitmap = BitmapData::FromValue(image);
  // Taken before the width, height, baseline and id getters run. The hold lives in the spec, so it
  // also covers the caller's use of pBitmap after this function returns.
  spec->BitmapHold = GcRef<ScriptObject>(spec->pBitmap);
  if (!spec->pBitmap) {
    LogFieldWarning(field,
                    "%s.setImageSubstitutions() failed for #%d element - 'image' is not specified or not a "
                    "BitmapData\n",
                    index);
    return false;
  }
  const Render::SizeU px = spec->pBitmap->GetImageSize();
  // Placement divides by both dimensions, so an empty bitmap is refused up front.
  if (px.Width == 0 || px.Height == 0) {
    LogFieldWarning(field, "%s.setImageSubstitutions() failed for #%d element - image has one zero dimension\n", index);
    return false;
  }
  // The bitmap's own size is set first because ReadNumberField keeps the old value when a property
  // is absent. Each dimension stands alone: a 32x16 bitmap with only width 64 is shown at 64x16,
  // without keeping its proportions.
  spec->Width = double(px.Width);
  spec->Height = double(px.Height);
  // Height must be final before the baseline default is taken from it: with a height of 40 given
  // for a 16-pixel bitmap, the default baseline is 40.
  if (!ReadNumberField(element, "width", &spec->Width) || !ReadNumberField(element, "height", &spec->Height))
    return false;
  // The image's bottom sits on the baseline unless the element says
  // otherwise.
  spec->BaseLineY = spec->Height;
  if (!ReadNumberField(element, "baseLineX", &spec->BaseLineX) ||
      !ReadNumberField(element, "baseLineY", &spec->BaseLineY))
    return false;
  CountedValue id;
  // The id is optional. A getter that throws makes this condition false as well, and the last line
  // turns that into a failure.
  if (ReadPublicProperty(element, "id", &id) && !id.IsUndefined() && !IsNullArgument(id)) {
    if (!id.ToString(vm, &spec->Id)) return false;
  }
  return !vm->IsExceptionPending();
}

// Shows image at the record's display size (twips); baseLineY is the
// baseline's distance from the image's top in display pixels, kept in the
// record in the image's own pixels.
void PlaceSubstitutionImage(Vyx::TextImageDesc* desc, Render::ImageBase* image, double baseLineY) {
  // The image is replaced even if the placement below is skipped.
  desc->SetImage(image);
  const Render::SizeU px = image ? image->GetSize() : Render::SizeU();
  // These are the divisors used below. With no image, an empty one or no display height, the
  // offset and matrix keep their previous values.
  if (px.Width == 0 || px.Height == 0 || desc->mHeight <= 0) return;
  // Converts display pixels to image pixels. A 32-pixel-high image shown 16 pixels high has
  // mHeight 320; a baseLineY of 16 gives 16 * 20 * 32 / 320 = 32, the image's bottom edge.
  desc->mBaselineOffset = float(baseLineY * 20.0 * double(px.Height) / double(desc->mHeight));
  Render::Matrix2D m;
  m.AppendScaling(desc->mWidth / float(px.Width), desc->mHeight / float(px.Height));
  // Shifts the scaled image so that its baseline falls on y 0. In the same example the scale is
  // 320 / 32 = 10 twips per image pixel and the shift is 32 * 10 = 320 twips upwards.
  m.M[1][3] -= desc->mBaselineOffset * desc->mHeight / float(px.Height);
  desc->mMatrix = m;
}

// The baseline of a placed record in display pixels (the image's bottom
// when it has no image).
double PlacedBaseLine(const Vyx::TextImageDesc* desc) {
  const Render::ImageBase* image = desc->GetImage();
  const Render::SizeU px = image ? image->GetSize() : Render::SizeU();
  // Without an image height there is nothing to convert from, so the display height serves as the
  // baseline: 320 twips give 16 pixels.
  if (px.Height == 0) return double(desc->mHeight) / 20.0;
  // The inverse of the conversion in PlaceSubstitutionImage: 32 * 320 / (20 * 32) = 16 display
  // pixels. The two formulas must be changed together.
  return double(desc->mBaselineOffset) * double(desc->mHeight) / (20.0 * double(px.Height));
}

// The image-substitution operation for one element: a substitution record
// shown for the element's characters, registered under its id.
void ProceedImageSubstitution(Vyx::TextField* field, ScriptObject* element, SInt32 index) {
  SubstitutionSpec spec;
  if (!ReadSubstitutionSpec(field, element, index, &spec)) return;
  Vyx::ImageResource* resource = spec.pBitmap->GetImageResource();
  Render::ImageBase* image = resource ? resource->GetImage() : nullptr;
  // A bitmap without a loaded image resource is skipped silently; unlike the refusals in
  // ReadSubstitutionSpec, this one is not logged.
  if (!image) return;
  // Adopt takes over the reference that new returns, so the early returns below release the
  // record.
  Ptr<Vyx::TextImageDesc> desc = Ptr<Vyx::TextImageDesc>::Adopt(new (field->GetHeap()) Vyx::TextImageDesc);
  if (!desc) {
    element->GetVM()->ThrowOutOfMemory();
    return;
  }
  // Pixels to twips: a width of 32 becomes 640. Both sizes have to be set before
  // PlaceSubstitutionImage, which derives the baseline offset and the matrix from them.
  desc->mWidth = float(spec.Width * 20.0);
  desc->mHeight = float(spec.Height * 20.0);
  desc->mOffsetX = float(spec.BaseLineX * 20.0);
  PlaceSubstitutionImage(desc.Get(), image, spec.BaseLineY);
  // If the field does not take the record, its id must not be registered either, or an update
  // could find a substitution that is not shown.
  if (!field->SetImageSubstitution(spec.Pattern.ToWStr(), spec.Pattern.GetLength(), desc.Get())) return;
  if (spec.Id.GetSize() && !field->AddImageSubstitutionId(String(spec.Id.ToCStr(), spec.Id.GetSize()), desc.Get()))
    element->GetVM()->ThrowOutOfMemory();
}

void SetImageSubstitutionsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc,
                                 Value* argv) {
  Vyx::TextField* field = nullptr;
  if (!ReadRequiredTextFieldArg(vm, argc, argv, &field)) return;
  CountedValue substitutions;
  if (argc > 1) substitutions = argv[1];
  // Null and undefined are the way to remove all substitutions. Passing elements does not clear
  // first, so they are added to what the field already has.
  if (substitutions.IsUndefined() || IsNullArgument(substitutions)) {
    field->ClearImageSubstitutions();
    return;
  }
  ScriptObject* object = IsScriptObjectKind(substitutions.GetKind()) ? GetScriptObject(substitutions) : nullptr;
  if (!object) {
    LogFieldWarning(field, "%s.setImageSubstitutions() failed: parameter should be either 'null', object or array\n",
                    0);
    return;
  }
  // The elements' getters run script code that may drop the last other reference to the argument
  // or the field, so both are held until the call ends.
  GcRef<ScriptObject> hold(object);
  Ptr<Vyx::TextField> holdField(field);
  const ArrayObject* array = AsArrayObject(substitutions);
  // An object that is not an array is taken as a single element and appears as #0 in warnings.
  if (!array) {
    ProceedImageSubstitution(field, object, 0);
    return;
  }
  // The walk covers the elements present at the call; getters that grow
  // the array do not extend it.
  const UInt32 length = array->GetLength();
  for (UInt32 i = 0; i < length && !vm->IsExceptionPending(); ++i) {
    // Getters can also shrink the array; the walk then stops at its new end instead of reading
    // past it.
    if (i >= array->GetLength()) break;
    const Value* at = array->GetStorage().At(i);
    // The element is copied into a counted value before its getters run, so changing the array
    // cannot free it midway. A hole leaves the value unset and is skipped without a warning, as
    // are elements that are not objects.
    CountedValue element;
    if (at) element = *at;
    ScriptObject* elementObject = IsScriptObjectKind(element.GetKind()) ? GetScriptObject(element) : nullptr;
    // A refused element does not stop the walk; only a pending exception does, through the loop
    // condition.
    if (elementObject) ProceedImageSubstitution(field, elementObject, SInt32(i));
  }
}

void UpdateImageSubstitutionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc,
                                   Value* argv) {
  Vyx::TextField* field = nullptr;
  ScriptString id = vm->GetEmptyString();
  if (!ReadRequiredTextFieldArg(vm, argc, argv, &field)) return;
  if (!ReadStringArg(vm, argc, argv, 1, &id)) return;
  CountedValue imageArg;
  // The bitmap is coerced before the id is looked up, so an argument of the wrong type throws even
  // when the id is unknown.
  ReadCoercedArg(vm, argc, argv, 2, &kBitmapDataType, &imageArg);
  if (vm->IsExceptionPending()) return;
  const String key(id.ToCStr(), id.GetSize());
  Vyx::TextImageDesc* desc = field->HasImageSubstitutionIds() ? field->FindImageSubstitution(key) : nullptr;
  // An unknown id is ignored without a message.
  if (!desc) return;
  BitmapData* bitmap = BitmapData::FromValue(imageArg);
  // Passing null for the bitmap removes the substitution registered under this id.
  if (!bitmap) {
    field->RemoveImageSubstitutionById(key);
    return;
  }
  Vyx::ImageResource* resource = bitmap->GetImageResource();
  // PlacedBaseLine is evaluated before the call replaces the image, as it needs the old image's
  // height. The baseline thus stays put on screen: swapping a 32-pixel-high image for a 64-pixel
  // one in a 320-twip record with a baseline of 16 pixels changes the stored offset from 32 to 64.
  // The display size does not change.
  PlaceSubstitutionImage(desc, resource ? resource->GetImage() : nullptr, PlacedBaseLine(desc));
  field->MarkTextDirty();
}

// The numbers index kTextFieldExTexts and run on across both groups of constants; they are not the
// values stored in the view.
const NativeFieldRecord kTextFieldExConstants[7] = {
    TextConstant("VALIGN_NONE", 0),    TextConstant("VALIGN_TOP", 1),      TextConstant("VALIGN_CENTER", 2),
    TextConstant("VALIGN_BOTTOM", 3),  TextConstant("TEXTAUTOSZ_NONE", 4), TextConstant("TEXTAUTOSZ_SHRINK", 5),
    TextConstant("TEXTAUTOSZ_FIT", 6),
};
// In the order of the constants above, which differs from the bit order: here center is 2 and
// bottom 3, while kVAlignNames has bottom 2 and center 3. "none" appears twice because each group
// has its own constant for it.
const char* const kTextFieldExTexts[7] = {"none", "top", "center", "bottom", "none", "shrink", "fit"};

// A row's method has to read as many arguments as its packed count states; the class record
// repeats the total of 10.
const NativeMethodRecord kTextFieldExStaticMethods[10] = {
    {SetVerticalAlignMethod, nullptr, "setVerticalAlign", nullptr, kTwoArgs},
    {GetVerticalAlignMethod, &kStringType, "getVerticalAlign", nullptr, kOneArg},
    {SetTextAutoSizeMethod, nullptr, "setTextAutoSize", nullptr, kTwoArgs},
    {GetTextAutoSizeMethod, &kStringType, "getTextAutoSize", nullptr, kOneArg},
    {SetNoTranslateMethod, nullptr, "setNoTranslate", nullptr, kTwoArgs},
    {GetNoTranslateMethod, &kBooleanType, "getNoTranslate", nullptr, kOneArg},
    {SetIMEEnabledMethod, nullptr, "setIMEEnabled", nullptr, kTwoArgs},
    {AppendHtmlMethod, nullptr, "appendHtml", nullptr, kTwoArgs},
    {SetImageSubstitutionsMethod, nullptr, "setImageSubstitutions", nullptr, kTwoArgs},
    {UpdateImageSubstitutionMethod, nullptr, "updateImageSubstitution", nullptr, kThreeArgs},
};

// The instance side is a plain object, since the class offers nothing but static methods.
StaticTraits* BuildDisplayObjectExClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kDisplayObjectExClassRecord, kTypeCode_None);
}

StaticTraits* BuildInteractiveObjectExClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kInteractiveObjectExClassRecord, kTypeCode_None);
}

}  // namespace

// The base is Object, not the DisplayObject class: these are holders of functions and wrap no
// display object themselves. Each of the three types extends the previous one, so only the last is
// final.
const NativeTypeRecord kDisplayObjectExType = {kOpen, "DisplayObjectEx", kExtensionPackage, &kObjectType,
                                               kNoInterfaces};
const NativeTypeRecord kInteractiveObjectExType = {kOpen, "InteractiveObjectEx", kExtensionPackage,
                                                   &kDisplayObjectExType, kNoInterfaces};
const NativeTypeRecord kTextFieldExType = {kFinal, "TextFieldEx", kExtensionPackage, &kInteractiveObjectExType,
                                           kNoInterfaces};

// The four counts stand in the same order as the four table pointers after them: static methods,
// constants, methods, fields. A null table goes with a count of 0.
const NativeClassRecord kDisplayObjectExClassRecord = {&kDisplayObjectExType,
                                                       BuildDisplayObjectExClass,
                                                       6,
                                                       0,
                                                       0,
                                                       0,
                                                       kDisplayObjectExStaticMethods,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr};
const NativeClassRecord kInteractiveObjectExClassRecord = {&kInteractiveObjectExType,
                                                           BuildInteractiveObjectExClass,
                                                           4,
                                                           0,
                                                           0,
                                                           0,
                                                           kInteractiveObjectExStaticMethods,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr};
// Built with a different helper from the two above because it has text constants; the 7 must match
// both kTextFieldExConstants and kTextFieldExTexts.
const NativeClassRecord kTextFieldExClassRecord = {
    &kTextFieldExType, BuildTextConstantClass<PlainObjectTraits, &kTextFieldExClassRecord, kTextFieldExTexts>,
    10, 7, 0, 0, kTextFieldExStaticMethods, kTextFieldExConstants, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
