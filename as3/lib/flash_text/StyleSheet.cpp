// StyleSheet - the script style sheet: members, style objects written as
// CSS and read back, and the transform into a TextFormat.
#include "as3/lib/flash_text/StyleSheet.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "as3/lib/flash_text/TextFormatClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/StringBuffer.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Carries script calls on a StyleSheet into one engine sheet and back again. Writing goes through
// CSS text: setStyle turns an object's properties into declarations and hands them to the parser
// that parseCSS uses, so the parser decides what a style finally holds. Reading needs no CSS, as
// getStyle copies the engine's formats into a fresh Object. Transform uses no sheet data and fills
// a TextFormat straight from the object it is given. Changes to the sheet end in MarkChanged,
// whose state the holders at the end pass on to their text fields.
typedef Vyx::TextStyleSheet Sheet;

constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
// The bounds are on the argument count: Method(1, 1) takes exactly one argument, Method(0, 0)
// none.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

// The sizes are compared first, so memcmp reads no byte past either text and a prefix does not
// match: "font" is not "fontSize". Case counts.
bool TextIs(const char* text, UPInt size, const char* name) {
  return size == strlen(name) && memcmp(text, name, size) == 0;
}

// A selector name: ".x" names the class style x, anything else a tag.
struct SelectorKey {
  SInt32 Type;
  // Points into the ScriptString given to KeyOf, past the dot for a class, so that string must
  // outlive the key.
  const char* Name;
  UPInt Size;
};

// ".head" gives the class key "head" of size 4, "p" the tag key "p" of size 1. StyleNamesGet does
// the reverse, so a name it lists leads back to the same key.
SelectorKey KeyOf(const ScriptString& name) {
  const char* text = name.ToCStr();
  const UPInt size = name.GetSize();
  // The size test comes first, so an empty name falls through to the tag case. A lone "." becomes
  // a class key with an empty name.
  if (size > 0 && text[0] == '.') return {Sheet::kSelector_Class, text + 1, size - 1};
  return {Sheet::kSelector_Tag, text, size};
}

// Style objects

// Keyword K matches T when strncmp agrees over min(size of T, limit)
// bytes: a short T matches as a prefix of K, the empty T always.
bool Matches(const char* t, UPInt size, const char* keyword, UPInt limit) {
  // With keyword "bold" and limit 4, "bolder" matches because four bytes are compared, and "bo"
  // because two are. Case counts, so "Bold" does not match.
  return strncmp(keyword, t, Min(size, limit)) == 0;
}

// The text read as a decimal number (its longest leading number, 0 when
// none) in single precision.
double NumberOfText(const char* t) { return double(float(String::ParseDouble(t, nullptr))); }

// strtol in base 16 with a 32-bit long: out-of-range values saturate.
UInt32 HexOfText(const char* t) {
  // Text without hex digits gives 0. Where long has 64 bits, "FFFFFFFF" parses as 4294967295 and
  // the clamp lowers it to 0x7FFFFFFF, which is what strtol itself answers where long has 32 bits.
  const long n = strtol(t, nullptr, 16);
  return UInt32(SInt32(Clamp<long>(n, INT32_MIN, INT32_MAX)));
}

// Adds name = v to object; false with an exception pending when it
// cannot.
bool AddProperty(VirtualMachine* vm, ScriptObject* object, const char* name, const Value& v) {
  if (object->AddDynamicPropertyByString(vm->InternConst(name), v, 0)) return true;
  // An exception the failed call already raised is kept; out of memory is thrown just when none is
  // pending, so callers can count on one being there.
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
  return false;
}

bool AddText(VirtualMachine* vm, ScriptObject* object, const char* name, const char* text, UPInt size) {
  ScriptStringNode* node = vm->GetStringManager()->CreateNode(text, size);
  if (!node) {
    vm->ThrowOutOfMemory();
    return false;
  }
  CountedValue v;
  // The node's reference passes to the string here, so the paths after this have nothing to
  // release.
  v.AssignString(ScriptString::Adopt(node));
  return AddProperty(vm, object, name, v);
}

bool AddText(VirtualMachine* vm, ScriptObject* object, const char* name, const char* text) {
  return AddText(vm, object, name, text, strlen(text));
}

// A new Object with one property per property present in style, in the
// order scripts see them. null with an exception pending on failure.
ScriptObject* MakeStyleObject(VirtualMachine* vm, const Sheet::Style& style) {
  typedef Vyx::CharFormat C;
  typedef Vyx::ParaFormat P;
  const C& chr = style.mCharFormat;
  const P& para = style.mParaFormat;
  GcRef<ScriptObject> object = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  if (!object) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  ScriptObject* o = object.Get();
  CountedValue v;
  // The steps below run just while ok holds: the first failure skips the rest, and its exception
  // is the one left pending.
  bool ok = true;
  if (chr.IsPresent(C::kPresent_Color)) {
    // Room for "#", six digits and the terminating zero. The mask below drops the top byte, which
    // keeps the text at seven characters: 0xFF00CC66 becomes "#00CC66".
    char text[8];
    snprintf(text, sizeof text, "#%06X", unsigned(chr.GetColor() & 0xFFFFFFu));
    ok = AddText(vm, o, "color", text);
  }
  if (ok && chr.IsPresent(C::kPresent_FontName)) {
    const String& font = chr.GetFontName();
    ok = AddText(vm, o, "fontFamily", font.ToCStr(), font.GetSize());
  }
  if (ok && chr.IsPresent(C::kPresent_Size)) {
    // Times 0.05 divides by twenty, so a stored 240 reads as 12. The product is made in single
    // precision and then widened.
    v.SetNumber(double(float(chr.GetSize()) * 0.05f));
    ok = AddProperty(vm, o, "fontSize", v);
  }
  if (ok && chr.IsPresent(C::kPresent_Italic)) ok = AddText(vm, o, "fontStyle", chr.IsItalic() ? "italic" : "normal");
  if (ok && chr.IsPresent(C::kPresent_Bold)) ok = AddText(vm, o, "fontWeight", chr.IsBold() ? "bold" : "normal");
  if (ok && chr.IsPresent(C::kPresent_Kerning)) ok = AddText(vm, o, "kerning", chr.IsKerning() ? "true" : "false");
  if (ok && para.IsPresent(P::kPresent_Leading)) {
    v.SetInt(para.GetLeading());
    ok = AddProperty(vm, o, "leading", v);
  }
  if (ok && chr.IsPresent(C::kPresent_LetterSpacing)) {
    // Divided by twenty like fontSize, while leading, the margins and the indent go out as stored.
    v.SetNumber(chr.GetLetterSpacing() / 20);
    ok = AddProperty(vm, o, "letterSpacing", v);
  }
  if (ok && para.IsPresent(P::kPresent_LeftMargin)) {
    v.SetUInt(para.GetLeftMargin());
    ok = AddProperty(vm, o, "marginLeft", v);
  }
  if (ok && para.IsPresent(P::kPresent_RightMargin)) {
    v.SetUInt(para.GetRightMargin());
    ok = AddProperty(vm, o, "marginRight", v);
  }
  if (ok && para.IsPresent(P::kPresent_Align))
    ok = AddText(vm, o, "textAlign", TextFormat::GetAlignName(para.GetAlign()));
  if (ok && chr.IsPresent(C::kPresent_Underline))
    ok = AddText(vm, o, "textDecoration", chr.IsUnderline() ? "underline" : "none");
  if (ok && para.IsPresent(P::kPresent_Indent)) {
    v.SetInt(para.GetIndent());
    ok = AddProperty(vm, o, "textIndent", v);
  }
  if (!ok) return nullptr;
  // The local reference ends on return, so one more is added for the caller, which GetStyleMethod
  // adopts. The failure return above adds none, and the half-filled object is let go.
  o->AddRef();
  return o;
}

// Calls fn(name, value) for each dynamic property of object whose name
// is a String, in enumeration order; stops when fn answers false.
template <typename Fn>
void ForEachStringProperty(ScriptObject* object, Fn fn) {
  // fn may run script that drops the last outside reference to the object; this one keeps it alive
  // until the walk ends.
  const GcRef<ScriptObject> hold(object);
  // The for-in walk: a value's toString may change the table meanwhile.
  for (UPInt index = object->NextDynamicIndex(0); index != 0; index = object->NextDynamicIndex(index)) {
    CountedValue name;
    CountedValue value;
    object->GetDynamicNameAt(&name, index);
    // Other names are passed over, not converted, so an object used as a key does not have its
    // toString called here.
    if (!name.IsKind(ValueKind::String)) continue;
    ScriptString text;
    if (!name.ToString(object->GetVM(), &text)) return;
    object->GetDynamicValue(&value, index);
    if (!fn(text, value)) return;
  }
}

// The object a style argument holds; null for null and for values that
// are no objects.
ScriptObject* StyleObjectOf(const Value& v) {
  if (!IsScriptObjectKind(v.GetKind())) return nullptr;
  return static_cast<ScriptObject*>(v.GetObject());
}

// StyleSheet - members

StyleSheet* ThisSheet(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<StyleSheet>(vm, *thisValue, &kStyleSheetClassRecord);
}

void StyleNamesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  StyleSheet* self = ThisSheet(vm, thisValue);
  if (!self) return;
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  bool ok = bool(array);
  StringBuffer text(vm->GetHeap());
  self->GetTextStyleSheet()->GetStyleTable().ForEach([&](const Sheet::StyleEntry& e) {
    // The callback has no way to stop ForEach, so after a failure the remaining entries are passed
    // over.
    if (!ok) return;
    text.Clear();
    // Puts the dot back before a class name: class "head" is listed as ".head". For a tag the
    // first test is already true and no dot is written.
    ok = (e.Key.Type != Sheet::kSelector_Class || text.Append(".", 1)) && text.Append(e.Key.Name);
    ScriptStringNode* node = ok ? vm->GetStringManager()->CreateNode(text.ToCStr(), text.GetSize()) : nullptr;
    CountedValue name;
    if (node) name.AssignString(ScriptString::Adopt(node));
    // A failed append, node or push all end as ok = false, so the one check after the walk covers
    // them and no partial array is returned.
    ok = node && array->PushBack(name);
  });
  if (!ok) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignObject(array.Get());
}

void ClearMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  StyleSheet* self = ThisSheet(vm, thisValue);
  if (!self) return;
  self->GetTextStyleSheet()->ClearStyles();
  self->MarkChanged();
}

void GetStyleMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  StyleSheet* self = ThisSheet(vm, thisValue);
  ScriptString name = vm->GetEmptyString();
  if (!self || !ReadStringArg(vm, argc, argv, 0, &name)) return;
  const SelectorKey key = KeyOf(name);
  const Sheet::Style* style = self->GetTextStyleSheet()->GetStyle(key.Type, key.Name, SPInt(key.Size));
  // A selector without a style reads null, not an empty object.
  if (!style) {
    result->SetNull();
    return;
  }
  ThunkResultHolder<ScriptObject> holder(vm, result);
  holder.Adopt(MakeStyleObject(vm, *style));
}

void SetStyleMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  StyleSheet* self = ThisSheet(vm, thisValue);
  ScriptString name = vm->GetEmptyString();
  if (!self || !ReadStringArg(vm, argc, argv, 0, &name) || name.IsEmpty() || argc < 2) return;
  const Value& style = argv[1];
  // A null argument removes the style. One that is neither null nor an object, such as a number,
  // is ignored further down and leaves the existing style in place.
  if (IsNullArgument(style)) {
    const SelectorKey key = KeyOf(name);
    self->GetTextStyleSheet()->RemoveStyle(key.Type, key.Name, SPInt(key.Size));
    self->MarkChanged();
    return;
  }
  ScriptObject* object = StyleObjectOf(style);
  if (!object) return;
  // For ".head" with fontSize 12 and fontFamily "My Font" the text becomes
  // .head{font-size:12;font-family:"My Font";} with the properties in enumeration order.
  StringBuffer css(vm->GetHeap());
  bool ok = css.Append(name.ToCStr(), SPInt(name.GetSize())) && css.Append("{", 1);
  ForEachStringProperty(object, [&](const ScriptString& property, const Value& value) {
    ok = ok && StyleSheet::AppendCssDeclaration(vm, &css, property, value);
    return ok;
  });
  // Tested before ok, so an exception thrown by a value's toString goes out as it is and is not
  // replaced by out of memory.
  if (vm->IsExceptionPending()) return;
  if (!ok || !css.Append("}", 1)) {
    vm->ThrowOutOfMemory();
    return;
  }
  // Goes straight to the engine sheet, not through StyleSheet::ParseCss, so the change is marked
  // whatever the parser answers.
  self->GetTextStyleSheet()->ParseCss(css.ToCStr(), css.GetSize());
  self->MarkChanged();
}

void ParseCssMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  StyleSheet* self = ThisSheet(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  // The parser's answer is not passed on: text it rejects raises nothing here.
  if (self && ReadStringArg(vm, argc, argv, 0, &text)) self->ParseCss(text.ToCStr(), text.GetSize());
}

void TransformMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  if (!ThisSheet(vm, thisValue)) return;
  ScriptObject* object = argc > 0 ? StyleObjectOf(argv[0]) : nullptr;
  if (!object) {
    result->SetNull();
    return;
  }
  ThunkResultHolder<TextFormat> holder(vm, result);
  holder.Adopt(TextFormat::Create(vm));
  if (!holder.Get()) return;
  // The properties go into the format the holder already has; a value whose text cannot be made
  // ends the walk with its exception pending.
  ForEachStringProperty(object, [&](const ScriptString& property, const Value& value) {
    return StyleSheet::ApplyStyleProperty(holder.Get(), property, value);
  });
}

// The class record takes its member count from the size of this table, so a new entry needs no
// count changed elsewhere.
const NativeMethodRecord kStyleSheetMembers[] = {
    {StyleNamesGet, &kArrayType, "styleNames", nullptr, kGetter},
    {ClearMethod, nullptr, "clear", nullptr, Method(0, 0)},
    {GetStyleMethod, &kObjectType, "getStyle", nullptr, Method(1, 1)},
    {SetStyleMethod, nullptr, "setStyle", nullptr, Method(2, 2)},
    {ParseCssMethod, nullptr, "parseCSS", nullptr, Method(1, 1)},
    {TransformMethod, &kTextFormatType, "transform", nullptr, Method(1, 1)},
};

StaticTraits* BuildStyleSheetClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<StyleSheet>>(vm, &kStyleSheetClassRecord, kTypeCode_None);
}

}  // namespace

// StyleSheet - instance

bool StyleSheet::ParseCss(const char* text, UPInt size) {
  // Rejected text leaves the change state and the movie's flags as they were, so no field
  // reapplies its text for it.
  if (!mSheet.ParseCss(text, size)) return false;
  MarkChanged();
  return true;
}

void StyleSheet::MarkChanged() {
  // Stays set until SetChangeState writes another state, so several changes before that count as
  // one.
  mChangeState = Vyx::TextFieldStyleSheetHolder::kChange_Reapply;
  // GetMovie may answer null; then the state alone records the change.
  if (Vyx::MovieImpl* movie = GetVM()->GetMovie()) movie->SetFlags(Vyx::MovieImpl::kFlag_RebuildAdvanceLists);
}

bool StyleSheet::ApplyStyleProperty(TextFormat* format, const ScriptString& name, const Value& value) {
  VirtualMachine* vm = format->GetVM();
  const char* n = name.ToCStr();
  const UPInt nameSize = name.GetSize();
  // fontFamily and textAlign hand over the value itself and return before the text below is made.
  if (TextIs(n, nameSize, "fontFamily")) return format->SetText(TextFormat::kFont, value);
  if (TextIs(n, nameSize, "textAlign")) return format->SetText(TextFormat::kAlign, value);
  StringBuffer buffer(vm->GetHeap());
  // Made before the name is matched, so a value whose conversion throws stops the caller even
  // under a name that would be ignored.
  if (!value.AppendToText(vm, &buffer)) return false;
  const char* t = buffer.ToCStr();
  const UPInt size = buffer.GetSize();
  CountedValue v;
  // A keyword pair: off when T matches the first, on when it matches the
  // second, else the property stays.
  auto setSwitch = [&](TextFormat::Property p, const char* off, UPInt offLimit, const char* on, UPInt onLimit) {
    // Off is tried first and empty text matches any keyword, so an empty value turns the property
    // off. For fontWeight, "" and "n" set false, "bold" sets true and "heavy" changes nothing.
    if (Matches(t, size, off, offLimit))
      v.SetBool(false);
    else if (Matches(t, size, on, onLimit))
      v.SetBool(true);
    else
      return;
    format->Set(p, v);
  };
  struct NumberProperty {
    const char* Name;
    TextFormat::Property Target;
  };
  static const NumberProperty kNumbers[] = {
      {"fontSize", TextFormat::kSize},
      {"leading", TextFormat::kLeading},
      {"letterSpacing", TextFormat::kLetterSpacing},
      {"marginLeft", TextFormat::kLeftMargin},
      {"marginRight", TextFormat::kRightMargin},
      {"textIndent", TextFormat::kIndent},
  };
  for (const NumberProperty& p : kNumbers) {
    if (!TextIs(n, nameSize, p.Name)) continue;
    // "12px" gives 12 and "abc" gives 0: text without a number still sets the property, to zero.
    v.SetNumber(NumberOfText(t));
    format->Set(p.Target, v);
    return true;
  }
  if (TextIs(n, nameSize, "color")) {
    // Skips the first character, whatever it is, as the place of the "#": "#FF8000" is parsed from
    // "FF8000". Empty text has nothing to skip and gives 0.
    v.SetUInt(size > 0 ? HexOfText(t + 1) : 0);
    format->Set(TextFormat::kColor, v);
  } else if (TextIs(n, nameSize, "fontStyle")) {
    setSwitch(TextFormat::kItalic, "normal", 4, "italic", 9);
  } else if (TextIs(n, nameSize, "fontWeight")) {
    setSwitch(TextFormat::kBold, "normal", 6, "bold", 4);
  } else if (TextIs(n, nameSize, "kerning")) {
    setSwitch(TextFormat::kKerning, "false", 5, "true", 4);
  } else if (TextIs(n, nameSize, "textDecoration")) {
    setSwitch(TextFormat::kUnderline, "none", 4, "underline", 9);
  }
  return true;
}

bool StyleSheet::AppendCssDeclaration(VirtualMachine* vm, StringBuffer* buffer, const ScriptString& name,
                                      const Value& value) {
  static const char* const kCssNames[][2] = {
      {"fontFamily", "font-family"},   {"fontSize", "font-size"},           {"fontStyle", "font-style"},
      {"fontWeight", "font-weight"},   {"letterSpacing", "letter-spacing"}, {"marginLeft", "margin-left"},
      {"marginRight", "margin-right"}, {"textAlign", "text-align"},         {"textDecoration", "text-decoration"},
      {"textIndent", "text-indent"},
  };
  // Stays null for names not in the table, such as color, kerning and leading, which are then
  // written as they came.
  const char* cssName = nullptr;
  for (const auto& pair : kCssNames)
    if (TextIs(name.ToCStr(), name.GetSize(), pair[0])) cssName = pair[1];
  StringBuffer text(vm->GetHeap());
  // Comes before any write, so a failed conversion leaves buffer as it was. A failed append
  // further down may leave part of a declaration in it.
  if (!value.AppendToText(vm, &text)) return false;
  bool quoted = false;
  for (UPInt i = 0; i < text.GetSize() && !quoted; ++i) {
    const char c = text.ToCStr()[i];
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // "My Font" gets quotes, "12" does not.
    quoted = c == ' ' || (c >= '\t' && c <= '\r');
  }
  const bool ok = (cssName ? buffer->Append(cssName) : buffer->Append(name.ToCStr(), SPInt(name.GetSize()))) &&
                  buffer->Append(":", 1) && (!quoted || buffer->Append("\"", 1)) &&
                  buffer->Append(text.ToCStr(), SPInt(text.GetSize())) && (!quoted || buffer->Append("\"", 1)) &&
                  buffer->Append(";", 1);
  if (!ok) vm->ThrowOutOfMemory();
  return ok;
}

// TextFieldCSSHolder

TextFieldCSSHolder::~TextFieldCSSHolder() { mStyleSheet = GcRef<StyleSheet>(); }

Vyx::TextStyleSheet* TextFieldCSSHolder::GetTextStyleSheet() const {
  // Points to a member of the StyleSheet, so it is valid just as long as that object is alive.
  return mStyleSheet ? mStyleSheet->GetTextStyleSheet() : nullptr;
}

UInt32 TextFieldCSSHolder::GetChangeState() const {
  return mStyleSheet ? mStyleSheet->GetChangeState() : UInt32(kChange_None);
}

void TextFieldCSSHolder::SetChangeState(UInt32 state) {
  // The state lives in the StyleSheet, so holders of the same sheet share it and a write through
  // one is read through the others. Without a sheet the write is dropped.
  if (mStyleSheet) mStyleSheet->SetChangeState(state);
}

// Records

const NativeTypeRecord kStyleSheetType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic,
                                          "StyleSheet", "flash.text", &kEventDispatcherType, kNoInterfaces};
// The member count is stored in a UInt8, which limits the table to 255 entries.
const NativeClassRecord kStyleSheetClassRecord = {&kStyleSheetType,
                                                  BuildStyleSheetClass,
                                                  0,
                                                  0,
                                                  UInt8(sizeof kStyleSheetMembers / sizeof kStyleSheetMembers[0]),
                                                  0,
                                                  nullptr,
                                                  nullptr,
                                                  kStyleSheetMembers,
                                                  nullptr};

}  // namespace AS3
}  // namespace Ambrel
