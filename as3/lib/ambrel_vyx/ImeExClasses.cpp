// ImeExClasses - ambrel.vyx.IMEEx over the movie's candidate-list style
// record and its input-method manager (state 24, asked on every call), and
// the IMECandidateListStyle record class.
#include "as3/lib/ambrel_vyx/ImeExClasses.h"

#include "as3/lib/flash_display/SpriteClass.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/ScriptRootBase.h"
#include "text/IMEState.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Moves the candidate-list style between two forms: a script object whose fields hold -1 when not
// set, and the movie's record, which marks set fields in a mask. Both directions walk the same
// ten-row table, so getter and setter cannot disagree about which members belong together. The
// getter builds a new script object on each call, and changes to it reach the movie only when a
// script passes it to the setter. The remaining statics forward to the movie's input-method
// manager, converting script arguments first and then testing for a manager. The records at the
// end bind these functions and fields to script names.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
// Must equal the initial value of the fields in IMECandidateListStyleObject, since the setter
// tells untouched fields by it. A script therefore cannot store -1 itself as a style value.
constexpr SInt32 kNotSet = -1;
// Keeps the low 24 bits: a stored 0xFF336699 reads back as 0x336699. A masked colour is never
// negative, so a script cannot mistake it for a field that is not set.
constexpr SInt32 kColorBits = 0xFFFFFF;

typedef IMECandidateListStyleObject ScriptStyle;
typedef Vyx::CandidateListStyle MovieStyle;

// One field in both forms: the script object's, the movie record's, its
// mask bit there, and whether it reads back as a 24-bit colour.
struct StyleField {
  SInt32 ScriptStyle::*Script;
  SInt32 MovieStyle::*Movie;
  UInt16 Bit;
  // Looked at by the getter only; the setter stores the int whole, upper bits included.
  bool CandidateColor;
};
// The loops depend on the pairing within a row, not on the order of rows. The two reading-window
// colours carry false, so they are returned unmasked, exactly as the record holds them.
const StyleField kStyleFields[10] = {
    {&ScriptStyle::TextColor, &MovieStyle::TextColor, MovieStyle::kSet_TextColor, true},
    {&ScriptStyle::SelectedTextColor, &MovieStyle::SelectedTextColor, MovieStyle::kSet_SelectedTextColor, true},
    {&ScriptStyle::FontSize, &MovieStyle::FontSize, MovieStyle::kSet_FontSize, false},
    {&ScriptStyle::BackgroundColor, &MovieStyle::BackgroundColor, MovieStyle::kSet_BackgroundColor, true},
    {&ScriptStyle::SelectedBackgroundColor, &MovieStyle::SelectedBackgroundColor,
     MovieStyle::kSet_SelectedBackgroundColor, true},
    {&ScriptStyle::IndexBackgroundColor, &MovieStyle::IndexBackgroundColor, MovieStyle::kSet_IndexBackgroundColor,
     true},
    {&ScriptStyle::SelectedIndexBackgroundColor, &MovieStyle::SelectedIndexBackgroundColor,
     MovieStyle::kSet_SelectedIndexBackgroundColor, true},
    {&ScriptStyle::ReadingWindowTextColor, &MovieStyle::ReadingWindowTextColor, MovieStyle::kSet_ReadingWindowTextColor,
     false},
    {&ScriptStyle::ReadingWindowBackgroundColor, &MovieStyle::ReadingWindowBackgroundColor,
     MovieStyle::kSet_ReadingWindowBackgroundColor, false},
    {&ScriptStyle::ReadingWindowFontSize, &MovieStyle::ReadingWindowFontSize, MovieStyle::kSet_ReadingWindowFontSize,
     false},
};

// IMEEx

// A new IMECandidateListStyle (every field not set) through its class in
// the application domain; null when it cannot be made.
ScriptStyle* ConstructStyle(VirtualMachine* vm, GcRef<ScriptObject>* holder) {
  static const char kClassName[] = "ambrel.vyx.IMECandidateListStyle";
  ClassObject* c = vm->GetClassByName(kClassName, sizeof(kClassName) - 1, vm->GetDefaultDomain());
  // A failed class lookup is answered with null, so its exception must not stay pending in the
  // calling script. One raised by the construction below is not cleared here.
  if (vm->IsExceptionPending()) vm->ClearException();
  if (!c || !vm->ConstructInstance(holder, c, 0, nullptr)) return nullptr;
  CountedValue v;
  v.AssignObject(holder->Get());
  // The pointer carries no reference of its own. The caller's holder keeps the object alive and
  // has to outlive its use.
  return NativeInstanceOf<ScriptStyle>(v, &kIMECandidateListStyleClassRecord);
}

void GetStyleMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  GcRef<ScriptObject> holder;
  ScriptStyle* style = movie ? ConstructStyle(vm, &holder) : nullptr;
  if (style) {
    MovieStyle record;
    movie->GetCandidateListStyle(&record);
    for (const StyleField& f : kStyleFields) {
      // A field without its mask bit keeps the -1 the new object started with, so scripts can tell
      // it from a stored zero.
      if (!(record.Mask & f.Bit)) continue;
      const SInt32 v = record.*f.Movie;
      style->*f.Script = f.CandidateColor ? (v & kColorBits) : v;
    }
  }
  // Still null here when there is no movie or the object could not be made.
  result->AssignObject(style);
}

void SetStyleMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // Owns the converted argument for as long as the style pointer below is read.
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kIMECandidateListStyleType, &coerced);
  if (vm->IsExceptionPending()) return;
  const ScriptStyle* style = NativeInstanceOf<ScriptStyle>(coerced, &kIMECandidateListStyleClassRecord);
  Vyx::MovieImpl* movie = vm->GetMovie();
  // A null style leaves the record as it is.
  if (!style || !movie) return;
  // Built from nothing but this object's fields. With textColor 0xFF0000, fontSize 12 and the rest
  // -1, two values are copied and the mask gains just kSet_TextColor and kSet_FontSize.
  MovieStyle record;
  for (const StyleField& f : kStyleFields) {
    const SInt32 v = style->*f.Script;
    if (v == kNotSet) continue;
    record.*f.Movie = v;
    record.Mask |= f.Bit;
  }
  // The movie's refusal reaches the script as an out-of-memory error.
  if (!movie->SetCandidateListStyle(record)) vm->ThrowOutOfMemory();
}

// The movie's manager, or null.
Ptr<Vyx::IMEManagerBase> ManagerOf(VirtualMachine* vm) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  return movie ? movie->GetIMEManager() : nullptr;
}

// Without an IME manager the message goes nowhere once its arguments are
// converted.
void SendLangBarMessageMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  CountedValue sprite;
  ReadCoercedArg(vm, argc, argv, 0, &kSpriteType, &sprite);
  if (vm->IsExceptionPending()) return;
  ScriptString command = vm->GetEmptyString();
  ScriptString message = vm->GetEmptyString();
  // A failed conversion ends the call before the manager is asked, and the third argument is not
  // read if the second fails.
  if (!ReadStringArg(vm, argc, argv, 1, &command) || !ReadStringArg(vm, argc, argv, 2, &message)) return;
  const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm);
  if (!manager) return;
  // A null sprite names no language bar.
  DisplayObject* instance = DisplayObject::FromValue(sprite);
  // A sprite that yields no display object is treated like a null one: the message is dropped
  // without an error.
  Vyx::DisplayObjectBase* langBar = instance ? instance->PeekDisplayObject() : nullptr;
  if (langBar) manager->OnLangBarMessage(langBar, command.ToCStr(), message.ToCStr());
}

// The manager's texts; without a manager the empty string.
template <void (Vyx::IMEManagerBase::*Text)(String*)>
void ManagerTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // The counted pointer holds the manager for the length of the call.
  const Ptr<Vyx::IMEManagerBase> manager = ManagerOf(vm);
  String text;
  if (manager) (manager.Get()->*Text)(&text);
  // A missing manager and an empty text give the same answer, so scripts cannot tell them apart.
  result->AssignString(text.IsEmpty() ? vm->GetEmptyString() : ScriptString(vm->GetStringManager(), text.ToCStr()));
}

// Records

constexpr NativeFieldRecord Variable(const char* name, UInt32 offset) {
  // Describes an int by its offset inside the C++ object, so the members must stay SInt32.
  return {name, nullptr, PackField(offset, 0, kField_Int, false)};
}

// A new style field needs its member in the class, a row in kStyleFields and an entry here, with
// both array sizes and the count in the class record raised to match.
const NativeFieldRecord kStyleInstanceFields[10] = {
    Variable("textColor", VYX_FIELD_OFFSET(ScriptStyle, TextColor)),
    Variable("selectedTextColor", VYX_FIELD_OFFSET(ScriptStyle, SelectedTextColor)),
    Variable("fontSize", VYX_FIELD_OFFSET(ScriptStyle, FontSize)),
    Variable("backgroundColor", VYX_FIELD_OFFSET(ScriptStyle, BackgroundColor)),
    Variable("selectedBackgroundColor", VYX_FIELD_OFFSET(ScriptStyle, SelectedBackgroundColor)),
    Variable("indexBackgroundColor", VYX_FIELD_OFFSET(ScriptStyle, IndexBackgroundColor)),
    Variable("selectedIndexBackgroundColor", VYX_FIELD_OFFSET(ScriptStyle, SelectedIndexBackgroundColor)),
    Variable("readingWindowTextColor", VYX_FIELD_OFFSET(ScriptStyle, ReadingWindowTextColor)),
    Variable("readingWindowBackgroundColor", VYX_FIELD_OFFSET(ScriptStyle, ReadingWindowBackgroundColor)),
    Variable("readingWindowFontSize", VYX_FIELD_OFFSET(ScriptStyle, ReadingWindowFontSize)),
};

// The least and greatest argument counts are the same, so these methods have no optional
// arguments.
constexpr UInt32 Method(UInt32 args) { return PackMethod(0, kMember_Method, args, args); }

const NativeMethodRecord kIMEExStaticMethods[5] = {
    {GetStyleMethod, &kIMECandidateListStyleType, "getIMECandidateListStyle", nullptr, Method(0)},
    {SetStyleMethod, nullptr, "setIMECandidateListStyle", nullptr, Method(1)},
    {SendLangBarMessageMethod, nullptr, "SendLangBarMessage", nullptr, Method(3)},
    {ManagerTextMethod<&Vyx::IMEManagerBase::GetCompositionString>, &kStringType, "GetCompositionString", nullptr,
     Method(0)},
    {ManagerTextMethod<&Vyx::IMEManagerBase::GetOSVersion>, &kStringType, "GetOSVersion", nullptr, Method(0)},
};

// Instances must be built as ScriptStyle, because the field offsets above are measured in that
// class.
StaticTraits* BuildStyleClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<ScriptStyle>>(vm, &kIMECandidateListStyleClassRecord,
                                                                   kTypeCode_None);
}

// The instances are plain event dispatchers; scripts use the statics only.
StaticTraits* BuildIMEExClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, &kIMEExClassRecord, kTypeCode_None);
}

const NativeTypeRecord kIMEExType = {kFinal, "IMEEx", kExtensionPackage, &kEventDispatcherType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kIMECandidateListStyleType = {kFinal, "IMECandidateListStyle", kExtensionPackage, &kObjectType,
                                                     kNoInterfaces};
// The four counts pair by position with the four table pointers after them; here only the last
// pair is used, ten instance fields.
const NativeClassRecord kIMECandidateListStyleClassRecord = {
    &kIMECandidateListStyleType, BuildStyleClass, 0, 0, 0, 10, nullptr, nullptr, nullptr, kStyleInstanceFields};

// The 5 is the length of kIMEExStaticMethods and has to change with it.
const NativeClassRecord kIMEExClassRecord = {&kIMEExType, BuildIMEExClass,     5,       0,       0,
                                             0,           kIMEExStaticMethods, nullptr, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
