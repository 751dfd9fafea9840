// TextFormat - the script text format and its conversions to and from
// the engine formats.
#include "as3/lib/flash_text/TextFormatClass.h"

#include <cmath>
#include <cstring>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// Engine ranges of the paragraph values, in pixels, and of the size.
constexpr SInt32 kMaxIndentPixels = 720;
constexpr SInt32 kMaxSizePoints = 127;
// A script array may claim any length; the engine keeps at most this
// many tab stops, the rest are dropped.
constexpr UInt32 kMaxTabStops = 4096;

const char* const kAlignTexts[4] = {"left", "right", "justify", "center"};

// TextFormat - conversions of set values. Primitives convert without
// script code; an object converts only while no exception is pending, so
// one throwing valueOf leaves the other properties converted.

bool CanConvert(VirtualMachine* vm, const Value& v) { return IsPrimitiveValue(v) || !vm->IsExceptionPending(); }

bool ToInt(VirtualMachine* vm, const Value& v, SInt32* out) { return CanConvert(vm, v) && v.ToInt32(out); }

bool ToClampedInt(VirtualMachine* vm, const Value& v, SInt32 low, SInt32 high, SInt32* out) {
  if (!ToInt(vm, v, out)) return false;
  *out = Clamp(*out, low, high);
  return true;
}

bool ToText(VirtualMachine* vm, const Value& v, ScriptString* out) { return CanConvert(vm, v) && v.ToString(vm, out); }

// ToNumber, then ToUint32 without wrapping: negatives and NaN give 0,
// values past the range the largest.
UInt32 SaturatedUInt32(double d) {
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return 0xFFFFFFFFu;
  return UInt32(d);
}

// array is held by the caller.
void ConvertTabStops(VirtualMachine* vm, ArrayObject* array, Vyx::ParaFormat* para) {
  const UInt32 count = Min(array->GetLength(), kMaxTabStops);
  if (!para->AllocTabStops(count)) {
    vm->ThrowOutOfMemory();
    return;
  }
  for (UInt32 i = 0; i < count; ++i) {
    // Copied: a valueOf may change the array.
    CountedValue element;
    if (i < array->GetLength()) element = *array->GetStorage().At(i);
    double d = 0;
    if (!CanConvert(vm, element) || !element.ToNumber(&d)) d = 0;
    para->SetTabStop(i, SaturatedUInt32(d));
  }
  para->SetPresence(Vyx::ParaFormat::kPresent_TabStops, true);
}

// TextFormat - members

TextFormat* ThisFormat(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<TextFormat>(vm, *thisValue, &kTextFormatClassRecord);
}

template <TextFormat::Property P>
void ValueGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const TextFormat* self = ThisFormat(vm, thisValue)) result->Assign(self->Get(P));
}

template <TextFormat::Property P>
void ValueSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TextFormat* self = ThisFormat(vm, thisValue);
  if (self && argc > 0) self->Set(P, argv[0]);
}

template <TextFormat::Property P>
void TextSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TextFormat* self = ThisFormat(vm, thisValue);
  if (self && argc > 0) self->SetText(P, argv[0]);
}

void TabStopsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const TextFormat* self = ThisFormat(vm, thisValue)) result->AssignObject(self->GetTabStops());
}

// An Array is kept (the same object), null and undefined clear; any
// other value fails the Array coercion.
void TabStopsSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TextFormat* self = ThisFormat(vm, thisValue);
  if (!self || argc < 1) return;
  const Value& v = argv[0];
  if (v.IsUndefined() || IsNullArgument(v)) {
    self->SetTabStops(nullptr);
    return;
  }
  ArrayObject* array = AsArrayObject(v);
  if (!array) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  self->SetTabStops(array);
}

#define VYX_VALUE_PROPERTY(name, p)                             \
  {ValueGet<TextFormat::p>, nullptr, name, nullptr, kGetter}, { \
    ValueSet<TextFormat::p>, nullptr, name, nullptr, kSetter    \
  }
#define VYX_TEXT_PROPERTY(name, p)                                   \
  {ValueGet<TextFormat::p>, &kStringType, name, nullptr, kGetter}, { \
    TextSet<TextFormat::p>, nullptr, name, nullptr, kSetter          \
  }

const NativeMethodRecord kTextFormatMembers[] = {
    VYX_TEXT_PROPERTY("align", kAlign),
    VYX_VALUE_PROPERTY("blockIndent", kBlockIndent),
    VYX_VALUE_PROPERTY("bold", kBold),
    VYX_VALUE_PROPERTY("bullet", kBullet),
    VYX_VALUE_PROPERTY("color", kColor),
    VYX_TEXT_PROPERTY("font", kFont),
    VYX_VALUE_PROPERTY("indent", kIndent),
    VYX_VALUE_PROPERTY("italic", kItalic),
    VYX_VALUE_PROPERTY("kerning", kKerning),
    VYX_VALUE_PROPERTY("leading", kLeading),
    VYX_VALUE_PROPERTY("leftMargin", kLeftMargin),
    VYX_VALUE_PROPERTY("letterSpacing", kLetterSpacing),
    VYX_VALUE_PROPERTY("rightMargin", kRightMargin),
    VYX_VALUE_PROPERTY("size", kSize),
    {TabStopsGet, &kArrayType, "tabStops", nullptr, kGetter},
    {TabStopsSet, nullptr, "tabStops", nullptr, kSetter},
    VYX_TEXT_PROPERTY("target", kTarget),
    VYX_VALUE_PROPERTY("underline", kUnderline),
    VYX_TEXT_PROPERTY("url", kUrl),
};

#undef VYX_VALUE_PROPERTY
#undef VYX_TEXT_PROPERTY

StaticTraits* BuildTextFormatClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<TextFormat>>(vm, &kTextFormatClassRecord, kTypeCode_None);
}

}  // namespace

// TextFormat - instance

TextFormat::TextFormat(TypeTraits* traits) : PlainObject(traits) {
  for (CountedValue& v : mValues) v.SetNull();
}

TextFormat::~TextFormat() {}

void TextFormat::InitInstance(UInt32 argc, Value* argv) {
  static const Property kOrder[13] = {kFont,   kSize,  kColor,      kBold,        kItalic, kUnderline, kUrl,
                                      kTarget, kAlign, kLeftMargin, kRightMargin, kIndent, kLeading};
  for (UInt32 i = 0; i < argc && i < 13; ++i) {
    const Property p = kOrder[i];
    if (p == kFont || p == kUrl || p == kTarget || p == kAlign) {
      if (!SetText(p, argv[i])) return;
    } else {
      Set(p, argv[i]);
    }
  }
}

void TextFormat::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  PlainObject::ForEachChild(collector, visitor);
  for (CountedValue& v : mValues) v.ForEachChild(collector, visitor);
  mTabStops.ForEachChild(collector, visitor);
}

TextFormat* TextFormat::Create(VirtualMachine* vm) {
  GcRef<ScriptObject> made;
  if (!vm->ConstructObjectByName(&made, "flash.text.TextFormat", 0, nullptr)) return nullptr;
  CountedValue v;
  v.AssignObject(made.Get());
  TextFormat* format = FromValue(v);
  if (!format) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  format->AddRef();
  return format;
}

const char* TextFormat::GetAlignName(UInt8 code) { return kAlignTexts[code & 3]; }

bool TextFormat::IsSet(Property p) const { return !mValues[p].IsUndefined() && !IsNullArgument(mValues[p]); }

bool TextFormat::SetText(Property p, const Value& v) {
  if (IsNullArgument(v)) {
    mValues[p].SetNull();
    return true;
  }
  ScriptString text;
  if (!v.ToString(GetVM(), &text)) return false;
  mValues[p].AssignString(text);
  return true;
}

// TextFormat - conversions

void TextFormat::ToEngineFormats(TextFormat* format, Vyx::ParaFormat* para, Vyx::CharFormat* chr) {
  VirtualMachine* vm = format->GetVM();
  // Copies: a valueOf or toString may change the format meanwhile.
  CountedValue values[kValueCount];
  for (UInt32 p = 0; p < kValueCount; ++p) values[p] = format->mValues[p];
  const GcRef<ScriptObject> stops(format->GetTabStops());
  auto isSet = [&](Property p) { return !values[p].IsUndefined() && !IsNullArgument(values[p]); };

  SInt32 n = 0;
  ScriptString text;
  if (isSet(kAlign) && ToText(vm, values[kAlign], &text)) {
    for (UInt8 code = 0; code < 4; ++code)
      if (text.GetSize() == strlen(kAlignTexts[code]) && !memcmp(text.ToCStr(), kAlignTexts[code], text.GetSize()))
        para->SetAlign(code);
  }
  if (isSet(kBlockIndent) && ToClampedInt(vm, values[kBlockIndent], 0, kMaxIndentPixels, &n))
    para->SetBlockIndent(UInt16(n));
  if (isSet(kBold)) chr->SetBold(values[kBold].ToBoolean());
  if (isSet(kItalic)) chr->SetItalic(values[kItalic].ToBoolean());
  if (isSet(kUnderline)) chr->SetUnderline(values[kUnderline].ToBoolean());
  if (isSet(kBullet)) para->SetBullet(values[kBullet].ToBoolean());
  if (isSet(kColor) && ToInt(vm, values[kColor], &n)) chr->SetColor(UInt32(n) & 0xFFFFFFu);
  if (isSet(kFont) && ToText(vm, values[kFont], &text)) chr->SetFontName(text.ToCStr(), text.GetSize());
  if (isSet(kIndent) && ToClampedInt(vm, values[kIndent], -kMaxIndentPixels, kMaxIndentPixels, &n))
    para->SetIndent(SInt16(n));
  if (isSet(kLeading) && ToClampedInt(vm, values[kLeading], -kMaxIndentPixels, kMaxIndentPixels, &n))
    para->SetLeading(SInt16(n));
  if (isSet(kLeftMargin) && ToClampedInt(vm, values[kLeftMargin], 0, kMaxIndentPixels, &n))
    para->SetLeftMargin(UInt16(n));
  if (isSet(kRightMargin) && ToClampedInt(vm, values[kRightMargin], 0, kMaxIndentPixels, &n))
    para->SetRightMargin(UInt16(n));
  if (isSet(kSize) && ToInt(vm, values[kSize], &n) && n >= 0) chr->SetSize(UInt16(Min(n, kMaxSizePoints) * 20));
  if (isSet(kUrl) && ToText(vm, values[kUrl], &text)) chr->SetUrl(text.ToCStr(), text.GetSize());
  double d = 0;
  if (isSet(kLetterSpacing) && CanConvert(vm, values[kLetterSpacing]) && values[kLetterSpacing].ToNumber(&d)) {
    // NaN fails both tests and gives 0.
    const double clamped = d > 720 ? 720 : (d < -720 ? -720 : (d == d ? d : 0));
    chr->SetLetterSpacing(SInt16(std::trunc(float(clamped) * 20.0f)));
  }
  if (isSet(kKerning)) chr->SetKerning(values[kKerning].ToBoolean());
  if (stops) ConvertTabStops(vm, static_cast<ArrayObject*>(stops.Get()), para);
}

bool TextFormat::FromEngineFormats(TextFormat* format, const Vyx::ParaFormat& para, const Vyx::CharFormat& chr) {
  typedef Vyx::ParaFormat P;
  typedef Vyx::CharFormat C;
  VirtualMachine* vm = format->GetVM();
  ScriptStringManager* strings = vm->GetStringManager();
  CountedValue v;
  // Stores v, or null when the property is not present.
  auto put = [&](Property p, bool present) {
    if (present)
      format->Set(p, v);
    else
      format->Set(p, Value::GetNullConst());
  };
  auto putText = [&](Property p, bool present, const char* bytes, UPInt size) {
    if (!present) {
      format->Set(p, Value::GetNullConst());
      return true;
    }
    ScriptStringNode* node = strings->CreateNode(bytes, size);
    if (!node) {
      vm->ThrowOutOfMemory();
      return false;
    }
    v.AssignString(ScriptString::Adopt(node));
    format->Set(p, v);
    return true;
  };

  const char* align = GetAlignName(para.GetAlign());
  if (!putText(kAlign, para.IsPresent(P::kPresent_Align), align, strlen(align))) return false;
  v.SetUInt(para.GetBlockIndent());
  put(kBlockIndent, para.IsPresent(P::kPresent_BlockIndent));
  v.SetBool(chr.IsBold());
  put(kBold, chr.IsPresent(C::kPresent_Bold));
  v.SetBool(chr.IsItalic());
  put(kItalic, chr.IsPresent(C::kPresent_Italic));
  v.SetBool(chr.IsUnderline());
  put(kUnderline, chr.IsPresent(C::kPresent_Underline));
  v.SetBool(para.IsBullet());
  put(kBullet, para.IsPresent(P::kPresent_Bullet));
  v.SetNumber(double(chr.GetColor() & 0xFFFFFFu));
  put(kColor, chr.IsPresent(C::kPresent_Color));
  const String& font = chr.GetFontName();
  if (!putText(kFont, chr.IsPresent(C::kPresent_FontName), font.ToCStr(), font.GetSize())) return false;
  v.SetNumber(para.GetIndent());
  put(kIndent, para.IsPresent(P::kPresent_Indent));
  v.SetBool(chr.IsKerning());
  put(kKerning, chr.IsPresent(C::kPresent_Kerning));
  v.SetNumber(para.GetLeading());
  put(kLeading, para.IsPresent(P::kPresent_Leading));
  v.SetNumber(para.GetLeftMargin());
  put(kLeftMargin, para.IsPresent(P::kPresent_LeftMargin));
  v.SetNumber(chr.GetLetterSpacing() / 20);
  put(kLetterSpacing, chr.IsPresent(C::kPresent_LetterSpacing));
  v.SetNumber(para.GetRightMargin());
  put(kRightMargin, para.IsPresent(P::kPresent_RightMargin));
  v.SetNumber(double(float(chr.GetSize()) * 0.05f));
  put(kSize, chr.IsPresent(C::kPresent_Size));
  format->Set(kTarget, Value::GetNullConst());
  const String& url = chr.GetUrl();
  if (!putText(kUrl, chr.IsPresent(C::kPresent_Url) && !url.IsEmpty(), url.ToCStr(), url.GetSize())) return false;

  if (!para.IsPresent(P::kPresent_TabStops)) {
    format->SetTabStops(nullptr);
    return true;
  }
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array) {
    vm->ThrowOutOfMemory();
    return false;
  }
  UInt32 count = 0;
  const UInt32* stops = para.GetTabStops(&count);
  for (UInt32 i = 0; i < count; ++i) {
    v.SetNumber(double(stops[i]));
    if (!array->PushBack(v)) {
      vm->ThrowOutOfMemory();
      return false;
    }
  }
  format->SetTabStops(array.Get());
  return true;
}

// Records

const NativeTypeRecord kTextFormatType = {kPlain, "TextFormat", "flash.text", &kObjectType, kNoInterfaces};
const NativeClassRecord kTextFormatClassRecord = {&kTextFormatType,
                                                  BuildTextFormatClass,
                                                  0,
                                                  0,
                                                  UInt8(sizeof kTextFormatMembers / sizeof kTextFormatMembers[0]),
                                                  0,
                                                  nullptr,
                                                  nullptr,
                                                  kTextFormatMembers,
                                                  nullptr};

}  // namespace AS3
}  // namespace Ambrel
