// TextField - flash.text.TextField: the instance and its display object,
// the text and editing members, formats and style sheets, the appearance
// and behaviour properties, and the member table.
#include "as3/lib/flash_text/TextFieldClass.h"

#include <cstring>
#include <limits>

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_text/StyleSheet.h"
#include "as3/lib/flash_text/TextClasses.h"
#include "as3/lib/flash_text/TextFormatClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "kernel/Utf8.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "text/TextDocument.h"
#include "text/TextEditor.h"
#include "text/TextView.h"

namespace Ambrel {
namespace AS3 {

// TextField - instance

TextField* TextField::FromValue(const Value& v) { return NativeInstanceOf<TextField>(v, &kTextFieldClassRecord); }

// A script-made instance gets its display object at once. With forDisplayObject true nothing is
// made here, so that no second field is built for an instance that belongs to an existing one.
void TextField::OnCreated(bool forDisplayObject) {
  if (!forDisplayObject) GetDisplayObject();
}

// A field of the built-in edit-text definition that every movie holds,
// 100 by 100 pixels with an empty HTML text.
Vyx::DisplayObjectBase* TextField::GetDisplayObject() {
  // The held object comes first, so repeated calls give the same field and a new one is made just
  // when none is held.
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  Vyx::ScriptRootBase* base = GetVM()->GetMovieScriptRoot();
  // Without a movie script root there is no movie to build the field in. The null is passed down
  // to the return, and callers see it as a missing field.
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  Vyx::DisplayObjectBase* made = root ? CreateScriptTextField(root, root->GetMovie(), nullptr) : nullptr;
  // The new object is handed to this instance, so later calls find it through PeekDisplayObject.
  return made ? AdoptMadeDisplayObject(this, made) : nullptr;
}

// Checks the object type before the downcast, because the static cast itself tests nothing. Gives
// null when no display object can be made or when it is of another type; member functions must
// test for that.
Vyx::TextField* TextField::GetField() {
  Vyx::DisplayObjectBase* object = GetDisplayObject();
  return object && object->GetObjectType() == Vyx::TextField::kObjectType_TextField
             ? static_cast<Vyx::TextField*>(object)
             : nullptr;
}

namespace TextFieldMembers {

// The common entry of the member functions: checks that the receiver is a TextField instance, then
// fetches its engine field, which may create it. Null covers both a wrong receiver and a missing
// field, so callers return without touching the result.
Vyx::TextField* ThisField(VirtualMachine* vm, const Value* thisValue) {
  TextField* self = NativeThis<TextField>(vm, *thisValue, &kTextFieldClassRecord);
  return self ? self->GetField() : nullptr;
}

}  // namespace TextFieldMembers

namespace {

using TextFieldMembers::ThisField;

// Short names for the bits of the engine field's flag word. Some of these states are also kept as
// a view or editor option, and their setters have to change both places.
constexpr UInt32 kFieldFlag_AutoSize = Vyx::TextField::kTF_AutoSize;
constexpr UInt32 kFieldFlag_Html = Vyx::TextField::kTF_Html;
constexpr UInt32 kFieldFlag_Password = Vyx::TextField::kTF_Password;
constexpr UInt32 kFieldFlag_CondenseWhite = Vyx::TextField::kTF_CondenseWhite;
constexpr UInt32 kFieldFlag_MouseWheel = Vyx::TextField::kTF_MouseWheel;
constexpr UInt32 kFieldFlag_RichClipboard = Vyx::TextField::kTF_RichClipboard;
constexpr UInt32 kFieldFlag_AlwaysShowSelection = Vyx::TextField::kTF_AlwaysShowSelection;
// Raised by UpdateAutoSize once the sizing options have changed; the engine's own name for the bit
// speaks of geometry.
constexpr UInt32 kFieldFlag_LayoutChanged = Vyx::TextField::kTF_GeometryChanged;
// Set by every change other than a text assignment: assigning the same
// text again then sets it anew.
constexpr UInt32 kFieldFlag_ContentChanged = Vyx::TextField::kTF_ForceSetText;

// Texts fixed by the class; interned without a copy.
const char* const kAutoSizeNames[4] = {"left", "right", "center", ""};

// Exact, case-sensitive comparison: "Left" does not match "left". The sizes are compared first, so
// memcmp never reads past the shorter text.
bool TextIs(const ScriptString& text, const char* name) {
  const UPInt size = std::strlen(name);
  return text.GetSize() == size && std::memcmp(text.ToCStr(), name, size) == 0;
}

// For texts that live as long as the program, such as literals and kAutoSizeNames, since the
// interned string refers to the given characters. Text from a buffer that can go away belongs in
// StoreText.
void StoreConstText(VirtualMachine* vm, Value* result, const char* text) {
  result->AssignString(vm->InternConst(text));
}

// The text as a new script string; out of memory raises.
void StoreText(VirtualMachine* vm, Value* result, const char* bytes, UPInt size) {
  // Copies size bytes into a new node, so the source may change or be freed afterwards, as the
  // field's restrict string can.
  ScriptStringNode* node = vm->GetStringManager()->CreateNode(bytes, size);
  if (!node) {
    // The result is left as it was; the pending exception is what the caller sees.
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(ScriptString::Adopt(node));
}

// The field's flag word.
bool HasFieldFlag(const Vyx::TextField* field, UInt32 bit) { return field->HasTextFieldFlags(bit); }
// Turns a bool into the field's separate set and clear calls, leaving the other bits alone.
void SetFieldFlag(Vyx::TextField* field, UInt32 bit, bool on) {
  if (on) {
    field->SetTextFieldFlags(bit);
  } else {
    field->ClearTextFieldFlags(bit);
  }
}

// Reads argument 0 as a String (missing: empty), then the receiver's
// field; null with an exception pending.
Vyx::TextField* ReadTextAndField(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, ScriptString* text) {
  *text = vm->InternConst("");
  // The argument is converted before the field is looked up. Converting an object to a String can
  // run script code, so no engine pointer is held across it, and a conversion that raises ends the
  // call before the field is touched.
  if (!ReadStringArg(vm, argc, argv, 0, text)) return nullptr;
  return ThisField(vm, thisValue);
}

// Reads argument 0 by ToBoolean, then the receiver's field.
Vyx::TextField* ReadFlagAndField(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, bool* on) {
  *on = false;
  // ToBoolean runs no script code and cannot raise, so there is no failure to test here; a null
  // return comes from the receiver alone.
  ReadBooleanArg(argc, argv, 0, on);
  return ThisField(vm, thisValue);
}

// Script text decoded into 32-bit characters, zero-terminated: in place
// for up to kInlineChars - 1 characters, else in a heap block of the
// field's heap.
class WideText {
 public:
  // 1024 characters of 32 bits take 4096 bytes of stack in each method that declares a WideText.
  static constexpr UPInt kInlineChars = 1024;

  // Nothing is allocated until Decode meets a text too long for the inline array.
  explicit WideText(Heap* heap) : mBuffer(heap) {}
  // false when out of memory.
  bool Decode(const ScriptString& text) {
    // Counts characters, not bytes: a text of two letters that take two bytes each in UTF-8 has
    // size 4 and length 2. Indices in the text document are compared with this count.
    mLength = Utf8::GetLength(text.ToCStr(), SPInt(text.GetSize()));
    // Strictly less, to leave room for the terminator: 1023 characters and the zero fill the array
    // exactly, and 1024 characters go to the heap.
    if (mLength < kInlineChars) {
      Utf8::DecodeToWide(mInline, text.ToCStr(), SPInt(text.GetSize()));
      mpText = mInline;
      return true;
    }
    // On failure mpText still points at the inline array, which has not been filled, so the caller
    // must not use the text after a false return.
    if (!mBuffer.Resize(mLength)) return false;
    // The length is taken again from the decoder, so that it matches what was really written to
    // the buffer.
    mLength = Utf8::DecodeToWide(mBuffer.GetBuffer(), text.ToCStr(), SPInt(text.GetSize()));
    mpText = mBuffer.GetBuffer();
    return true;
  }
  // Valid after a Decode that returned true and for as long as this object lives, as the
  // characters are in its own array or buffer.
  const Char32* GetText() const { return mpText; }
  UPInt GetLength() const { return mLength; }

 private:
  Char32 mInline[kInlineChars];
  WideStringBuffer mBuffer;
  // May point into this same object, so a WideText has to stay where it was made: a memberwise
  // copy would still point at the first object's array.
  const Char32* mpText = mInline;
  UPInt mLength = 0;
};

// Both formats applied to [start, start + count): the paragraph format
// first, as the text engine merges paragraphs from their start.
void ApplyFormats(Vyx::TextView* view, const Vyx::ParaFormat& para, const Vyx::CharFormat& chr, UPInt start,
                  UPInt count) {
  // The range end is exclusive: start 4 and count 3 cover characters 4, 5 and 6. The engine takes
  // an end position, not a count.
  view->SetParaFormat(para, start, SPInt(start + count));
  view->SetCharFormat(chr, start, SPInt(start + count));
}

// TextField - text and editing

void TextGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // Without a field the result is left untouched; the other getters do the same.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->AssignString(field->GetText());
}

// Assigns plain text. The HTML flag and the second argument of SetText have to agree, and the flag
// is changed first so that the field is already in plain mode when the text arrives.
void TextSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString text;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &text);
  if (!field) return;
  SetFieldFlag(field, kFieldFlag_Html, false);
  field->SetText(text.ToCStr(), false, true);
}

// Reads the markup form of the content, whether the text was last assigned through text or
// htmlText.
void HtmlTextGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->AssignString(field->GetHtmlText());
}

// The counterpart of TextSet: the same steps with the HTML flag and the parse argument both true,
// so markup in the string is interpreted instead of shown.
void HtmlTextSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString text;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &text);
  if (!field) return;
  SetFieldFlag(field, kFieldFlag_Html, true);
  field->SetText(text.ToCStr(), true, true);
}

void AppendTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  ScriptString text;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &text);
  // A field under a script style sheet ignores the call without raising. replaceText and
  // replaceSelectedText apply the same rule.
  if (!field || field->HasScriptStyleSheet()) return;
  field->GetTextView()->AppendText(text.ToCStr(), SPInt(text.GetSize()));
  // The text was changed through the view, not by an assignment. With "a" assigned and "b"
  // appended, assigning "a" again must take effect, and this flag sees to it.
  SetFieldFlag(field, kFieldFlag_ContentChanged, true);
  field->MarkTextDirty();
}

// Replaces [begin, end) of the text with newText, which takes the
// formats in effect at begin (the defaults at the end of the text).
// Indices past the text stop at its end.
void ReplaceTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  // The three arguments are converted in script order and the first failure stops the rest, all
  // before the field is looked up.
  SInt32 begin = 0, end = 0;
  ScriptString text = vm->InternConst("");
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end) ||
      !ReadStringArg(vm, argc, argv, 2, &text))
    return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field || field->HasScriptStyleSheet()) return;
  // Negative or reversed indices make the call do nothing; no exception is raised. The test also
  // makes the unsigned casts below valid.
  if (begin < 0 || end < 0 || end < begin) return;
  Vyx::TextView* view = field->GetTextView();
  Vyx::TextDocument* document = view->GetDocument();
  const UPInt length = document->GetLength();
  // Both ends are clamped to the text. With length 10, replaceText(8, 20, "xy") gives first 8 and
  // last 10, so the last two characters are replaced; replaceText(10, 10, "xy") inserts at the
  // end.
  const UPInt first = UPInt(begin) < length ? UPInt(begin) : length;
  const UPInt last = UPInt(end) < length ? UPInt(end) : length;
  WideText wide(field->GetHeap());
  // Decoding comes before any change, so running out of memory leaves the text as it was.
  if (!wide.Decode(text)) {
    vm->ThrowOutOfMemory();
    return;
  }
  // The length the text should have afterwards: what precedes the range, the new text, and what
  // follows it. With length 10, range 2 to 5 and one new character this is 2 + 1 + 10 - 5 = 8.
  const UInt64 expected = UInt64(first) + wide.GetLength() + length - last;
  // Held across the replacement, which may drop the runs that hold them.
  Vyx::CharFormat* chr = document->GetDefaultCharFormat();
  // The defaults stand unless there is a character at first. GetFormatsAt is not asked at the end
  // of the text, where there is none to take formats from.
  Vyx::ParaFormat* para = document->GetDefaultParaFormat();
  if (first < length) document->GetFormatsAt(first, &chr, &para);
  // The counted references must be taken before ReplaceText, as chr and para are plain pointers
  // into the document.
  Ptr<Vyx::CharFormat> heldChar(chr);
  Ptr<Vyx::ParaFormat> heldPara(para);
  field->ReplaceText(wide.GetText(), first, last, SPInt(wide.GetLength()));
  Vyx::TextEditor* editor = view->GetEditor();
  // A caret beyond the shortened text is pulled back to its end: with expected 8, a caret at 10
  // moves to 8, while one at 5 stays.
  if (editor && expected < editor->GetCursorPos()) editor->SetCursorPos(UPInt(expected), false);
  // Formats just the inserted characters, so it has to follow the replacement. For an empty
  // replacement the range is empty.
  ApplyFormats(view, *heldPara, *heldChar, first, wide.GetLength());
  field->MarkTextDirty();
}

// The selection's text is replaced by value in the document's default
// formats; the field's operation leaves a field without an editor or
// without a selection alone.
void ReplaceSelectedTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                               Value* argv) {
  ScriptString text;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &text);
  if (!field || field->HasScriptStyleSheet()) return;
  Vyx::TextView* view = field->GetTextView();
  Vyx::TextDocument* document = view->GetDocument();
  // The defaults are held for the same reason as in replaceText: they are applied after the
  // operation, during which the document might let go of them.
  Ptr<Vyx::CharFormat> heldChar(document->GetDefaultCharFormat());
  Ptr<Vyx::ParaFormat> heldPara(document->GetDefaultParaFormat());
  WideText wide(field->GetHeap());
  if (!wide.Decode(text)) {
    vm->ThrowOutOfMemory();
    return;
  }
  // Read before the replacement, which changes the selection; both the caret position and the
  // formatted range below are computed from it.
  const UPInt begin = field->GetSelectionBeginIndex();
  // A replacement sets the content-changed flag: whether one happened.
  const bool wasChanged = HasFieldFlag(field, kFieldFlag_ContentChanged);
  // ReplaceSelectedText reports nothing back, so the flag is cleared first and read afterwards. If
  // it is set again, text was replaced.
  field->ClearTextFieldFlags(kFieldFlag_ContentChanged);
  field->ReplaceSelectedText(wide.GetText(), SPInt(wide.GetLength()));
  const bool replaced = HasFieldFlag(field, kFieldFlag_ContentChanged);
  // Puts back a flag that was already set before the call. Without this, a call that replaced
  // nothing would lose the record of an earlier change.
  if (wasChanged) field->SetTextFieldFlags(kFieldFlag_ContentChanged);
  // With nothing replaced, the caret and the formats must stay as they are.
  if (!replaced) return;
  // The caret goes just behind the new text: a selection starting at 4 replaced by three
  // characters leaves it at 7.
  if (Vyx::TextEditor* editor = field->GetEditor()) editor->SetCursorPos(begin + wide.GetLength(), false);
  ApplyFormats(view, *heldPara, *heldChar, begin, wide.GetLength());
  field->MarkTextDirty();
}

// Counts the characters of the document, so tags of an HTML text are not included.
void LengthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    result->SetInt(SInt32(field->GetTextView()->GetDocument()->GetLength()));
}

// TextField - formats

// A TextFormat filled from the formats into result; null stays without
// the class.
void StoreTextFormat(VirtualMachine* vm, Value* result, const Vyx::ParaFormat& para, const Vyx::CharFormat& chr) {
  // Create returns null when no object could be made; the result then keeps its initial value.
  TextFormat* format = TextFormat::Create(vm);
  if (!format) return;
  // The object reaches the script just when every property could be filled in; a half-filled
  // format is not returned.
  if (TextFormat::FromEngineFormats(format, para, chr)) result->AssignObject(format);
  // Gives up the reference held since Create. An assigned result keeps its own, and an unassigned
  // object dies here.
  format->Release();
}

// Reports the document's defaults, which can differ from the formats of the characters already in
// the field; getTextFormat reads those.
void DefaultTextFormatGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  const Vyx::TextDocument* document = field->GetTextView()->GetDocument();
  StoreTextFormat(vm, result, *document->GetDefaultParaFormat(), *document->GetDefaultCharFormat());
}

// The TextFormat argument at index, or null for null, undefined and an
// object of another class.
TextFormat* ReadTextFormatArg(VirtualMachine* vm, UInt32 argc, Value* argv, UInt32 index, CountedValue* held) {
  // The coercion may run into an exception, so null has two meanings and callers have to test
  // IsExceptionPending themselves. The held value keeps the object alive, so it must outlive the
  // returned pointer.
  ReadCoercedArg(vm, argc, argv, index, &kTextFormatType, held);
  return vm->IsExceptionPending() ? nullptr : TextFormat::FromValue(*held);
}

// The properties format gives, as fresh engine formats in the field's
// heap; false with the conversion's exception pending.
bool ConvertFormat(VirtualMachine* vm, TextFormat* format, Vyx::ParaFormat* para, Vyx::CharFormat* chr) {
  // The conversion has no return value, so the pending exception is the one sign of failure. Both
  // formats must be discarded in that case.
  TextFormat::ToEngineFormats(format, para, chr);
  return !vm->IsExceptionPending();
}

void DefaultTextFormatSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  CountedValue held;
  TextFormat* format = ReadTextFormatArg(vm, argc, argv, 0, &held);
  if (vm->IsExceptionPending()) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  // null sets nothing, as setTextFormat does.
  if (!field || !format || field->HasScriptStyleSheet()) return;
  // Built in the field's heap and starting without properties, so that just those the TextFormat
  // gives take part in the merge.
  Vyx::CharFormat chr(field->GetHeap());
  Vyx::ParaFormat para;
  if (!ConvertFormat(vm, format, &para, &chr)) return;
  Vyx::TextDocument* document = field->GetTextView()->GetDocument();
  Vyx::CharFormat mergedChar(field->GetHeap());
  // The given properties are laid over the current defaults. If the defaults have size 12 and the
  // format gives bold alone, the new default is bold at size 12. Setting chr directly would lose
  // the size.
  mergedChar.Merge(*document->GetDefaultCharFormat(), chr);
  document->SetDefaultCharFormat(mergedChar);
  Vyx::ParaFormat mergedPara;
  // The same merge for the paragraph half. Each merged format is a separate object, so the current
  // defaults are not altered while they are being read.
  mergedPara.InitMerged(*document->GetDefaultParaFormat(), para);
  document->SetDefaultParaFormat(mergedPara);
  // The text itself is not formatted again here. The flag lets an assignment of the same text go
  // through, so that it picks up the new defaults.
  SetFieldFlag(field, kFieldFlag_ContentChanged, true);
}

// beginIndex and endIndex with -1 meaning the start and the end.
struct FormatRange {
  // -1 is also the value that remains when a script leaves the argument out, so an omitted index
  // and an explicit -1 behave alike.
  SInt32 Begin = -1;
  SInt32 End = -1;
  // Reads two consecutive arguments beginning at first: 0 for getTextFormat, 1 for setTextFormat,
  // whose argument 0 is the format. For the values 3 and -1 the range becomes 3 to 0x7FFFFFFF.
  bool Read(UInt32 argc, Value* argv, UInt32 first) {
    if (!ReadIntArg(argc, argv, first, &Begin) || !ReadIntArg(argc, argv, first + 1, &End)) return false;
    if (Begin == -1) Begin = 0;
    // The largest SInt32 stands for the end, so no document length is needed here and the field
    // can be looked up later. It also keeps the End < Begin test valid for every Begin.
    if (End == -1) End = 0x7FFFFFFF;
    return true;
  }
};

void GetTextFormatMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  FormatRange range;
  if (!range.Read(argc, argv, 0)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  // Fresh formats for the document to fill from the range; unlike the default formats, they are
  // not shared with the field.
  Vyx::CharFormat chr(field->GetHeap());
  Vyx::ParaFormat para;
  // A reversed range reports the constructed values: nothing present.
  if (range.End >= range.Begin)
    field->GetTextView()->GetDocument()->GetTextFormat(UPInt(UInt32(range.Begin)), SPInt(range.End), &chr, &para);
  StoreTextFormat(vm, result, para, chr);
}

void SetTextFormatMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  CountedValue held;
  TextFormat* format = ReadTextFormatArg(vm, argc, argv, 0, &held);
  FormatRange range;
  // The format's exception is tested before the indices are read, so the first failing argument is
  // the one the script hears about.
  if (vm->IsExceptionPending() || !range.Read(argc, argv, 1)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  // A null format or a reversed range changes nothing and raises nothing.
  if (!field || !format || range.End < range.Begin) return;
  Vyx::CharFormat chr(field->GetHeap());
  Vyx::ParaFormat para;
  // Converted in full before the view is touched, so a property that raises cannot leave the range
  // half formatted.
  if (!ConvertFormat(vm, format, &para, &chr)) return;
  Vyx::TextView* view = field->GetTextView();
  // Characters first, then the paragraphs the range reaches.
  view->SetCharFormat(chr, UPInt(UInt32(range.Begin)), SPInt(range.End));
  // Both calls take the same character range, though paragraph properties belong to whole
  // paragraphs. Absent properties in chr and para leave the existing ones in place.
  view->SetParaFormat(para, UPInt(UInt32(range.Begin)), SPInt(range.End));
  field->MarkTextDirty();
}

void TextColorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetUInt(field->GetTextColor());
}

void TextColorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  // Reading as an int wraps large values instead of failing. 0xFF336699 arrives as a negative
  // number, and the mask below turns it into 0x336699; -1 becomes 0xFFFFFF.
  SInt32 color = 0;
  if (!ReadIntArg(argc, argv, 0, &color)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  field->SetTextColor(UInt32(color) & 0xFFFFFF);
  field->MarkTextDirty();
}

// TextField - style sheets

TextFieldCSSHolder* HolderOf(Vyx::TextField* field) { return static_cast<TextFieldCSSHolder*>(field->GetStyleSheet()); }

// Two steps lead to the script object: the engine field keeps a holder, and the holder keeps the
// sheet. A field that never had a sheet has no holder, and one whose sheet was cleared has an
// empty holder.
void StyleSheetGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  // HolderOf casts without a test, so the style sheet holder set on a field must be a
  // TextFieldCSSHolder, as the one made in StyleSheetSet is.
  TextFieldCSSHolder* holder = HolderOf(field);
  result->AssignObject(holder ? holder->GetStyleSheetObject() : nullptr);
}

void StyleSheetSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  CountedValue held;
  // The value has to stay in held for the whole call, as sheet below is a plain pointer to the
  // same object.
  ReadCoercedArg(vm, argc, argv, 0, &kStyleSheetType, &held);
  if (vm->IsExceptionPending()) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  // An object of another class is no style sheet.
  StyleSheet* sheet = StyleSheet::FromValue(held);
  // Null here means no sheet was ever set; an existing holder is reused for each later sheet.
  TextFieldCSSHolder* holder = HolderOf(field);
  if (sheet) {
    if (!holder) {
      // Made on the first sheet, in the field's own heap, and given to the field before the sheet
      // is stored in it.
      holder = new (field->GetHeap()) TextFieldCSSHolder();
      if (!holder) {
        vm->ThrowOutOfMemory();
        return;
      }
      field->SetStyleSheetHolder(holder);
    }
    holder->SetStyleSheetObject(sheet);
    // A field under a style sheet cannot be edited by the user. TypeSet keeps to the same rule by
    // ignoring "input" while a sheet is set.
    if (Vyx::TextEditor* editor = field->GetTextView()->GetEditor()) editor->SetReadOnly(true);
    field->MarkTextDirty();
  } else if (holder) {
    // Clearing empties the holder but keeps it for the next sheet. The editor's read-only state is
    // not changed; a script sets type to "input" for that.
    holder->SetStyleSheetObject(nullptr);
  }
  // Done for a new sheet as well as a cleared one, since link styles come from the sheet. The
  // table is built first because the styles are applied to its links.
  field->BuildLinkTable();
  field->ApplyLinkStyles();
  // The same HTML assigned again has to be parsed anew, as its styles may now differ.
  SetFieldFlag(field, kFieldFlag_ContentChanged, true);
}

// TextField - appearance and behaviour

// Sets or clears a view option; the view formats everything again.
void SetViewOption(Vyx::TextView* view, UInt8 bit, bool on) {
  // The option byte is read, changed in one bit and written back whole. With options 5 and bit 2,
  // on gives 7 and off gives 5. The casts are needed because the bit operators promote to int.
  const UInt8 options = view->GetOptions();
  view->SetOptions(on ? UInt8(options | bit) : UInt8(options & ~bit));
}

// Automatic sizing always grows the height, the width only for text that
// does not wrap.
void UpdateAutoSize(Vyx::TextField* field) {
  // Derives the view's two sizing options from the field's flag and the wrap option, so callers
  // must store their change before calling. With sizing on, wrapped text gets X off and Y on, and
  // unwrapped text gets both on; with sizing off both are off.
  Vyx::TextView* view = field->GetTextView();
  const bool on = HasFieldFlag(field, kFieldFlag_AutoSize);
  SetViewOption(view, Vyx::TextView::kOpt_AutoSizeX, on && !view->HasOption(Vyx::TextView::kOpt_WordWrap));
  SetViewOption(view, Vyx::TextView::kOpt_AutoSizeY, on);
  SetFieldFlag(field, kFieldFlag_LayoutChanged, true);
  field->MarkTextDirty();
}

// Two sources make up the value: the field's flag decides between "none" and sizing, and the
// view's anchor bits then name the side.
void AutoSizeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  if (!HasFieldFlag(field, kFieldFlag_AutoSize)) return StoreConstText(vm, result, "none");
  // The anchor indexes kAutoSizeNames, so the order of that table must match the numbers
  // AutoSizeSet stores: 0 left, 1 right, 2 center. The empty fourth entry answers for 3, which
  // AutoSizeSet does not write.
  const UInt8 anchor = field->GetTextView()->GetAlignmentByte() & Vyx::TextView::kAlign_AnchorMask;
  StoreConstText(vm, result, kAutoSizeNames[anchor]);
}

void AutoSizeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString name;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &name);
  if (!field) return;
  Vyx::TextView* view = field->GetTextView();
  // The old flag and anchor are taken before anything is changed, for the comparison further down.
  const bool wasOn = HasFieldFlag(field, kFieldFlag_AutoSize);
  const UInt8 alignment = view->GetAlignmentByte();
  const UInt8 anchor = alignment & Vyx::TextView::kAlign_AnchorMask;
  // An unknown name turns sizing on and keeps the alignment.
  SInt32 newAnchor = -1;
  bool on = true;
  if (TextIs(name, "none")) {
    // Turning sizing off also returns the anchor to left, so an earlier "center" does not linger.
    on = false;
    newAnchor = 0;
  } else if (TextIs(name, "left")) {
    newAnchor = 0;
  } else if (TextIs(name, "right")) {
    newAnchor = 1;
  } else if (TextIs(name, "center")) {
    newAnchor = 2;
  }
  // Must come before UpdateAutoSize, which reads this flag.
  SetFieldFlag(field, kFieldFlag_AutoSize, on);
  // Replaces the anchor bits alone; the rest of the alignment byte is carried over.
  if (newAnchor >= 0) view->SetAlignmentByte(UInt8((alignment & ~Vyx::TextView::kAlign_AnchorMask) | newAnchor));
  // Going from "center" to "right" leaves the flag on but changes the anchor from 2 to 1, so the
  // layout is updated. Repeating the current value, or an unknown name while sizing is on, skips
  // the update.
  if (wasOn != on || (newAnchor >= 0 && UInt8(newAnchor) != anchor)) UpdateAutoSize(field);
  field->MarkTextDirty();
}

void TypeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    StoreConstText(vm, result, field->IsReadOnly() ? "dynamic" : "input");
}

// Switches between shown and editable text. Names other than "dynamic" and "input" leave the
// editor alone, as does "input" on a field with a style sheet, but the view is invalidated in each
// case.
void TypeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString name;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &name);
  if (!field) return;
  Vyx::TextView* view = field->GetTextView();
  if (TextIs(name, "dynamic")) {
    // A field without an editor is read-only already.
    if (Vyx::TextEditor* editor = view->GetEditor()) editor->SetReadOnly(true);
  } else if (TextIs(name, "input") && !field->HasScriptStyleSheet()) {
    // A field may have no editor until it first becomes an input field, so one is asked for here.
    // The null test covers a failed creation.
    if (Vyx::TextEditor* editor = field->CreateEditor()) editor->SetReadOnly(false);
  }
  view->Invalidate(Vyx::TextView::kReason_FormatSet);
}

void WordWrapGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    result->SetBool(field->GetTextView()->HasOption(Vyx::TextView::kOpt_WordWrap));
}

void WordWrapSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on);
  if (!field) return;
  Vyx::TextView* view = field->GetTextView();
  // Compared with the view's own option, so setting the present value again does not repeat the
  // sizing work.
  if (on != view->HasOption(Vyx::TextView::kOpt_WordWrap)) {
    if (on) {
      view->SetWordWrap();
    } else {
      view->ClearWordWrap();
    }
    // Must follow the wrap change: the width may follow the text just while wrapping is off, and
    // UpdateAutoSize reads the new state.
    UpdateAutoSize(field);
  }
  field->MarkTextDirty();
}

void MultilineGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    result->SetBool(field->GetTextView()->HasOption(Vyx::TextView::kOpt_Multiline));
}

void MultilineSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on);
  if (!field) return;
  Vyx::TextView* view = field->GetTextView();
  // As with wordWrap, the costly part runs on a real change alone; the text is marked dirty either
  // way.
  if (on != view->HasOption(Vyx::TextView::kOpt_Multiline)) {
    SetViewOption(view, Vyx::TextView::kOpt_Multiline, on);
    // Line ends of HTML paragraphs depend on it: the same text set again
    // is parsed again.
    SetFieldFlag(field, Vyx::TextField::kTF_ForceSetText, true);
    // The number of lines may change, and with it the height of an automatically sized field.
    UpdateAutoSize(field);
  }
  field->MarkTextDirty();
}

void SelectableGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetBool(field->IsSelectable());
}

void SelectableSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  // The setting goes through the field's own method, not the flag helpers, and nothing is marked
  // dirty here.
  if (Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on)) field->SetSelectable(on);
}

void RestrictGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  const String* restrict = field->GetRestrict();
  // No restriction is reported as null, which a script can tell apart from an empty restrict
  // string.
  if (!restrict) {
    result->SetNull();
    return;
  }
  StoreText(vm, result, restrict->ToCStr(), restrict->GetSize());
}

void RestrictSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString text;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &text);
  if (!field) return;
  // The String parameter takes undefined as null.
  if (text.IsNull() || (argc > 0 && argv[0].IsUndefined())) {
    // Null removes the restriction. An empty string is not null and goes to SetRestrict with size
    // 0, so the two stay distinct for RestrictGet.
    field->ClearRestrict();
  } else if (!field->SetRestrict(text.ToCStr(), text.GetSize())) {
    // A false return from SetRestrict is reported to the script as lack of memory.
    vm->ThrowOutOfMemory();
  }
}

void MaxCharsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetInt(SInt32(field->GetTextView()->GetMaxChars()));
}

// A negative count is ignored without an exception and the old limit stays. Zero is passed on to
// the view like any other count.
void MaxCharsSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 count = 0;
  if (!ReadIntArg(argc, argv, 0, &count)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (field && count >= 0) field->GetTextView()->SetMaxChars(UInt32(count));
}

// Answers from the field's flag, not the view's option, so the setter must keep the two in step.
void DisplayAsPasswordGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetBool(HasFieldFlag(field, kFieldFlag_Password));
}

void DisplayAsPasswordSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  bool on = false;
  Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on);
  if (!field) return;
  if (on != HasFieldFlag(field, kFieldFlag_Password)) {
    // The state is kept twice, as the field's flag and as the view's option. Both are changed
    // together, because the comparison above looks at the flag alone and would skip a later repair
    // of the option.
    SetFieldFlag(field, kFieldFlag_Password, on);
    SetViewOption(field->GetTextView(), Vyx::TextView::kOpt_Password, on);
  }
  field->MarkTextDirty();
}

void BorderGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetBool(field->HasBorder());
}

void BorderSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  // The field's own setter does the work; the border and background members mark no text dirty, as
  // the text itself does not change.
  if (Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on)) field->SetBorder(on);
}

void BorderColorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // Just the 24 colour bits reach the script, whatever the field keeps above them.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetUInt(field->GetBorderColor() & 0xFFFFFF);
}

void BorderColorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 color = 0;
  if (!ReadIntArg(argc, argv, 0, &color)) return;
  // The upper byte is dropped before storing, so 0xFF00FF00 is stored as 0x00FF00 and reads back
  // the same.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) field->SetBorderColor(UInt32(color) & 0xFFFFFF);
}

void BackgroundGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetBool(field->HasBackground());
}

void BackgroundSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  if (Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on)) field->SetBackground(on);
}

void BackgroundColorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  // Masked like the border colour, so the script gets a value from 0 to 0xFFFFFF.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetUInt(field->GetBackgroundColor() & 0xFFFFFF);
}

void BackgroundColorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                        Value* argv) {
  SInt32 color = 0;
  if (!ReadIntArg(argc, argv, 0, &color)) return;
  // Sets the colour without switching the background on; that is a separate property.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) field->SetBackgroundColor(UInt32(color) & 0xFFFFFF);
}

// Device fonts are the view's option; embedFonts is its opposite. The
// change shows at the next layout.
void EmbedFontsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // The negation here and the one in the setter belong together: changing one alone would make the
  // property read back inverted.
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    result->SetBool(!field->GetTextView()->HasOption(Vyx::TextView::kOpt_DeviceFonts));
}

void EmbedFontsSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on);
  if (!field) return;
  // embedFonts true clears the device font option, and false sets it.
  SetViewOption(field->GetTextView(), Vyx::TextView::kOpt_DeviceFonts, !on);
}

void AntiAliasTypeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue))
    StoreConstText(vm, result,
                   field->GetTextView()->HasOption(Vyx::TextView::kOpt_QuarterPixel) ? "advanced" : "normal");
}

// A name other than "normal" and "advanced" keeps the present mode; no exception is raised, though
// the text is still marked dirty.
void AntiAliasTypeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  ScriptString name;
  Vyx::TextField* field = ReadTextAndField(vm, thisValue, argc, argv, &name);
  if (!field) return;
  // Advanced anti-aliasing is the view's quarter-pixel option.
  if (TextIs(name, "normal")) {
    SetViewOption(field->GetTextView(), Vyx::TextView::kOpt_QuarterPixel, false);
  } else if (TextIs(name, "advanced")) {
    SetViewOption(field->GetTextView(), Vyx::TextView::kOpt_QuarterPixel, true);
  }
  field->MarkTextDirty();
}

// The flags that only the field keeps.
template <UInt32 Bit>
void FieldFlagGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // The bit is a template argument because a table entry holds a plain function pointer; each flag
  // thus gets a getter of its own without any data to look up.
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetBool(HasFieldFlag(field, Bit));
}

// Suits flags that need no further step when they change. A flag that is mirrored in the view or
// the editor needs its own setter, as useRichTextClipboard and displayAsPassword have.
template <UInt32 Bit>
void FieldFlagSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  if (Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on)) SetFieldFlag(field, Bit, on);
}

void UseRichTextClipboardSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                             Value* argv) {
  bool on = false;
  Vyx::TextField* field = ReadFlagAndField(vm, thisValue, argc, argv, &on);
  if (!field) return;
  // The flag is stored even without an editor, so that the getter reports the setting; an existing
  // editor is told as well because it has a setting of its own.
  SetFieldFlag(field, kFieldFlag_RichClipboard, on);
  if (Vyx::TextEditor* editor = field->GetTextView()->GetEditor()) editor->SetRichClipboard(on);
}

// TextField - members that are not implemented

const NotImplementedMember kTextFieldString = {"", "TextField", "s"};
const NotImplementedMember kTextFieldNumber = {"", "TextField", "n"};
const NotImplementedMember kTextFieldNone = {"", "TextField", ""};

// sharpness and thickness read NaN.
void NotImplementedNaNGet(const NativeMethodRecord* record, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                          Value* argv) {
  // Runs the common handling of unimplemented members first. It may raise, and then the NaN is not
  // stored, so the exception stands alone.
  RunNotImplemented(kTextFieldNone, record, vm, result, argc, argv);
  if (!vm->IsExceptionPending()) result->SetNumber(std::numeric_limits<double>::quiet_NaN());
}

// TextField - member table

constexpr UInt32 kPublic = 0;
// The last two arguments are the least and the greatest argument count: none for a getter, exactly
// one for a setter.
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);
// Method(1, 3) accepts one to three arguments, as setTextFormat does. Methods with optional
// arguments must therefore cope with missing ones, which FormatRange does through its -1 defaults.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

using namespace TextFieldMembers;

// A property that can be read and written takes two entries of the same name, one packed as getter
// and one as setter; an entry without its setter, such as length, is read-only. The size 84 is
// repeated in kTextFieldClassRecord, so adding or removing an entry means changing both numbers.
// The scroll, selection and line functions come from TextFieldMembers.
const NativeMethodRecord kTextFieldMembers[84] = {
    // Text and editing.
    {TextGet, &kStringType, "text", nullptr, kGetter},
    {TextSet, nullptr, "text", nullptr, kSetter},
    {HtmlTextGet, &kStringType, "htmlText", nullptr, kGetter},
    {HtmlTextSet, nullptr, "htmlText", nullptr, kSetter},
    {AppendTextMethod, nullptr, "appendText", nullptr, Method(1, 1)},
    {ReplaceTextMethod, nullptr, "replaceText", nullptr, Method(3, 3)},
    {ReplaceSelectedTextMethod, nullptr, "replaceSelectedText", nullptr, Method(1, 1)},
    {LengthGet, &kIntType, "length", nullptr, kGetter},
    {NotImplementedMemberThunk<kTextFieldString>, &kDisplayObjectType, "getImageReference", nullptr, Method(1, 1)},
    // Formats and style sheets.
    {DefaultTextFormatGet, &kTextFormatType, "defaultTextFormat", nullptr, kGetter},
    {DefaultTextFormatSet, nullptr, "defaultTextFormat", nullptr, kSetter},
    {GetTextFormatMethod, &kTextFormatType, "getTextFormat", nullptr, Method(0, 2)},
    {SetTextFormatMethod, nullptr, "setTextFormat", nullptr, Method(1, 3)},
    {StyleSheetGet, &kStyleSheetType, "styleSheet", nullptr, kGetter},
    {StyleSheetSet, nullptr, "styleSheet", nullptr, kSetter},
    {TextColorGet, &kUIntType, "textColor", nullptr, kGetter},
    {TextColorSet, nullptr, "textColor", nullptr, kSetter},
    // Appearance and behaviour.
    {AutoSizeGet, &kStringType, "autoSize", nullptr, kGetter},
    {AutoSizeSet, nullptr, "autoSize", nullptr, kSetter},
    {TypeGet, &kStringType, "type", nullptr, kGetter},
    {TypeSet, nullptr, "type", nullptr, kSetter},
    {WordWrapGet, &kBooleanType, "wordWrap", nullptr, kGetter},
    {WordWrapSet, nullptr, "wordWrap", nullptr, kSetter},
    {MultilineGet, &kBooleanType, "multiline", nullptr, kGetter},
    {MultilineSet, nullptr, "multiline", nullptr, kSetter},
    {SelectableGet, &kBooleanType, "selectable", nullptr, kGetter},
    {SelectableSet, nullptr, "selectable", nullptr, kSetter},
    {RestrictGet, &kStringType, "restrict", nullptr, kGetter},
    {RestrictSet, nullptr, "restrict", nullptr, kSetter},
    {MaxCharsGet, &kIntType, "maxChars", nullptr, kGetter},
    {MaxCharsSet, nullptr, "maxChars", nullptr, kSetter},
    {DisplayAsPasswordGet, &kBooleanType, "displayAsPassword", nullptr, kGetter},
    {DisplayAsPasswordSet, nullptr, "displayAsPassword", nullptr, kSetter},
    {BorderGet, &kBooleanType, "border", nullptr, kGetter},
    {BorderSet, nullptr, "border", nullptr, kSetter},
    {BorderColorGet, &kUIntType, "borderColor", nullptr, kGetter},
    {BorderColorSet, nullptr, "borderColor", nullptr, kSetter},
    {BackgroundGet, &kBooleanType, "background", nullptr, kGetter},
    {BackgroundSet, nullptr, "background", nullptr, kSetter},
    {BackgroundColorGet, &kUIntType, "backgroundColor", nullptr, kGetter},
    {BackgroundColorSet, nullptr, "backgroundColor", nullptr, kSetter},
    {EmbedFontsGet, &kBooleanType, "embedFonts", nullptr, kGetter},
    {EmbedFontsSet, nullptr, "embedFonts", nullptr, kSetter},
    {AntiAliasTypeGet, &kStringType, "antiAliasType", nullptr, kGetter},
    {AntiAliasTypeSet, nullptr, "antiAliasType", nullptr, kSetter},
    {FieldFlagGet<kFieldFlag_CondenseWhite>, &kBooleanType, "condenseWhite", nullptr, kGetter},
    {FieldFlagSet<kFieldFlag_CondenseWhite>, nullptr, "condenseWhite", nullptr, kSetter},
    {FieldFlagGet<kFieldFlag_MouseWheel>, &kBooleanType, "mouseWheelEnabled", nullptr, kGetter},
    {FieldFlagSet<kFieldFlag_MouseWheel>, nullptr, "mouseWheelEnabled", nullptr, kSetter},
    {FieldFlagGet<kFieldFlag_RichClipboard>, &kBooleanType, "useRichTextClipboard", nullptr, kGetter},
    {UseRichTextClipboardSet, nullptr, "useRichTextClipboard", nullptr, kSetter},
    {FieldFlagGet<kFieldFlag_AlwaysShowSelection>, &kBooleanType, "alwaysShowSelection", nullptr, kGetter},
    {FieldFlagSet<kFieldFlag_AlwaysShowSelection>, nullptr, "alwaysShowSelection", nullptr, kSetter},
    {NotImplementedMemberThunk<kTextFieldNone>, &kStringType, "gridFitType", nullptr, kGetter},
    {NotImplementedMemberThunk<kTextFieldString>, nullptr, "gridFitType", nullptr, kSetter},
    {NotImplementedNaNGet, &kNumberType, "sharpness", nullptr, kGetter},
    {NotImplementedMemberThunk<kTextFieldNumber>, nullptr, "sharpness", nullptr, kSetter},
    {NotImplementedNaNGet, &kNumberType, "thickness", nullptr, kGetter},
    {NotImplementedMemberThunk<kTextFieldNumber>, nullptr, "thickness", nullptr, kSetter},
    // Scroll and size.
    {ScrollVGet, &kIntType, "scrollV", nullptr, kGetter},
    {ScrollVSet, nullptr, "scrollV", nullptr, kSetter},
    {ScrollHGet, &kIntType, "scrollH", nullptr, kGetter},
    {ScrollHSet, nullptr, "scrollH", nullptr, kSetter},
    {MaxScrollVGet, &kIntType, "maxScrollV", nullptr, kGetter},
    {MaxScrollHGet, &kIntType, "maxScrollH", nullptr, kGetter},
    {BottomScrollVGet, &kIntType, "bottomScrollV", nullptr, kGetter},
    {NumLinesGet, &kIntType, "numLines", nullptr, kGetter},
    {TextWidthGet, &kNumberType, "textWidth", nullptr, kGetter},
    {TextHeightGet, &kNumberType, "textHeight", nullptr, kGetter},
    // Selection and caret.
    {CaretIndexGet, &kIntType, "caretIndex", nullptr, kGetter},
    {SelectionBeginIndexGet, &kIntType, "selectionBeginIndex", nullptr, kGetter},
    {SelectionEndIndexGet, &kIntType, "selectionEndIndex", nullptr, kGetter},
    {SelectedTextGet, &kStringType, "selectedText", nullptr, kGetter},
    {SetSelectionMethod, nullptr, "setSelection", nullptr, Method(2, 2)},
    // Lines, characters and paragraphs.
    {GetLineTextMethod, &kStringType, "getLineText", nullptr, Method(1, 1)},
    {GetLineOffsetMethod, &kIntType, "getLineOffset", nullptr, Method(1, 1)},
    {GetLineLengthMethod, &kIntType, "getLineLength", nullptr, Method(1, 1)},
    {GetLineIndexOfCharMethod, &kIntType, "getLineIndexOfChar", nullptr, Method(1, 1)},
    {GetFirstCharInParagraphMethod, &kIntType, "getFirstCharInParagraph", nullptr, Method(1, 1)},
    {GetParagraphLengthMethod, &kIntType, "getParagraphLength", nullptr, Method(1, 1)},
    {GetLineIndexAtPointMethod, &kIntType, "getLineIndexAtPoint", nullptr, Method(2, 2)},
    {GetCharIndexAtPointMethod, &kIntType, "getCharIndexAtPoint", nullptr, Method(2, 2)},
    {GetCharBoundariesMethod, &kRectangleType, "getCharBoundaries", nullptr, Method(1, 1)},
    {GetLineMetricsMethod, &kTextLineMetricsType, "getLineMetrics", nullptr, Method(1, 1)},
};

// Referenced by the class record as its builder. The class is registered as an interactive object,
// in line with its base type.
StaticTraits* BuildTextFieldClass(VirtualMachine* vm) {
  return BuildDisplayClass<TextField>(vm, &kTextFieldClassRecord, kTypeCode_InteractiveObject);
}

}  // namespace

// Names the class and its package for scripts and makes InteractiveObject its base, whose members
// a TextField inherits.
const NativeTypeRecord kTextFieldType = {NativeTypeRecord::kFlag_Always, "TextField", "flash.text",
                                         &kInteractiveObjectType, kNoInterfaces};

// Ties together the type, the builder and the member table. NativeThis and FromValue identify
// instances by the address of this record. The 84 must equal the number of entries in
// kTextFieldMembers.
const NativeClassRecord kTextFieldClassRecord = {&kTextFieldType, BuildTextFieldClass, 0,      0, 84, 0, nullptr,
                                                 nullptr,         kTextFieldMembers,   nullptr};

}  // namespace AS3
}  // namespace Ambrel
