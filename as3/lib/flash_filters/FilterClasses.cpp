// FilterClasses - flash.filters: the filter objects of the five
// implemented classes, their conversions into the render filter, and
// the records of the whole package.
#include "as3/lib/flash_filters/FilterClasses.h"

#include <cmath>
#include <cstring>

#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Gives scripts the filter classes of flash.filters, five of them backed by a render filter that
// the script object owns. Four share one property model: getters and setters are templates that
// lead to ReadProperty and WriteProperty, and the constructor and clone use the same functions
// through a list of arguments per class, so units and limits are kept in one place. The colour
// matrix filter moves its 20 numbers through script arrays instead. The remaining filter classes
// have members that only log, and three classes hold nothing but constants. The class records at
// the end tie each type to its factory and member table.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
const char kFilters[] = "flash.filters";
constexpr double kPi = 3.14159265358979323846;
// Upper limit for the number of passes; larger requests are cut to it in WriteProperty.
constexpr UInt32 kMaxQuality = 15;
constexpr UInt32 kFlagBits = Render::kFilterMode_Knockout | Render::kFilterMode_Inner | Render::kFilterMode_HideObject;

}  // namespace

const NativeTypeRecord kBitmapFilterType = {kPlain, "BitmapFilter", kFilters, &kObjectType, kNoInterfaces};

namespace {

const NativeTypeRecord kBlurFilterType = {kFinal, "BlurFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kDropShadowFilterType = {kFinal, "DropShadowFilter", kFilters, &kBitmapFilterType,
                                                kNoInterfaces};
const NativeTypeRecord kGlowFilterType = {kFinal, "GlowFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kBevelFilterType = {kFinal, "BevelFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kColorMatrixFilterType = {kFinal, "ColorMatrixFilter", kFilters, &kBitmapFilterType,
                                                 kNoInterfaces};
const NativeTypeRecord kConvolutionFilterType = {kPlain, "ConvolutionFilter", kFilters, &kBitmapFilterType,
                                                 kNoInterfaces};
const NativeTypeRecord kDisplacementMapFilterType = {kFinal,
                                                     "DisplacementMapFilter", kFilters, &kBitmapFilterType,
                                                     kNoInterfaces};
const NativeTypeRecord kGradientBevelFilterType = {kFinal, "GradientBevelFilter",
                                                   kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kGradientGlowFilterType = {kFinal, "GradientGlowFilter",
                                                  kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kShaderFilterType = {kPlain, "ShaderFilter", kFilters, &kBitmapFilterType, kNoInterfaces};

// Conversions

// d rounded to single precision; beyond the float range an infinity of
// the same sign (keeps the narrowing defined).
float Single(double d) {
  // Only NaN differs from itself. Without this line it would fail both comparisons below and come
  // out as positive infinity.
  if (d != d) return float(d);
  // Narrowing a double outside the float range is undefined in C++, so such values are handled
  // apart: 1e39 gives infinity and -1e39 negative infinity.
  if (std::fabs(d) < 3.4028235677973366e38) return float(d);
  return d < 0 ? -HUGE_VALF : HUGE_VALF;
}

// Pixels to twips, in single precision.
float Twips(double pixels) { return Single(pixels) * 20.0f; }
// The product is rounded to single precision before it is widened, so 80 twips give exactly 4.
// Widening first would let the error of 0.05f show, as about 4.00000006.
double Pixels(float twips) { return double(twips * 0.05f); }

// The alpha byte of a fraction: the product with 255 as ToInt32 takes
// it (NaN and the infinities give 0), low 8 bits.
UInt32 AlphaByte(double alpha) { return DoubleToUInt32(alpha * 255.0) & 0xFF; }

// The properties the implemented classes share. The enumeration order is
// the order in which constructors apply their arguments.
enum FilterProperty : UInt32 {
  kProp_Distance,
  kProp_Angle,
  kProp_Color,           // shadow colour of the bevel
  kProp_HighlightColor,  // the bevel's second colour
  kProp_Alpha,
  kProp_HighlightAlpha,
  kProp_BlurX,
  kProp_BlurY,
  kProp_Strength,
  kProp_Quality,
  kProp_Inner,
  kProp_Knockout,
  kProp_HideObject,
  // Must stay last: the constructor's loop over the properties ends with this one.
  kProp_Type,  // BevelFilter
};

// The script conversion of each property's setter argument.
enum ArgKind : UInt32 { kArg_Number, kArg_Color, kArg_Quality, kArg_Flag, kArg_Text };

// Decides the conversion of a property, the form of its default and its declared result type. A
// property not listed here is treated as a Number, so a new flag, colour or text must be added.
ArgKind ArgKindOf(FilterProperty p) {
  switch (p) {
    case kProp_Color:
    case kProp_HighlightColor: return kArg_Color;
    case kProp_Quality: return kArg_Quality;
    case kProp_Inner:
    case kProp_Knockout:
    case kProp_HideObject: return kArg_Flag;
    case kProp_Type: return kArg_Text;
    default: return kArg_Number;
  }
}

// Meant for the three flag properties only; whatever else is passed would be taken for the
// hide-object bit.
UInt32 FlagOf(FilterProperty p) {
  switch (p) {
    case kProp_Inner: return Render::kFilterMode_Inner;
    case kProp_Knockout: return Render::kFilterMode_Knockout;
    default: return Render::kFilterMode_HideObject;
  }
}

// Derives the offset from distance and angle, the angle in radians. It must follow each write of
// either field, or the offset would lag behind. At 80 twips and 45 degrees both offsets are about
// 56.57.
void UpdateOffset(Render::BlurFilterBase* f) {
  f->OffsetX = f->Distance * std::cos(f->Angle);
  f->OffsetY = f->Distance * std::sin(f->Angle);
}

// Replaces the low 24 bits and keeps the alpha byte: 0x80000000 with 0xFF0000 becomes 0x80FF0000.
// Colour and alpha can therefore be set in either order.
void SetColorBits(UInt32* color, SInt32 rgb) { *color = (*color & 0xFF000000u) | (UInt32(rgb) & 0x00FFFFFFu); }
// Fractions are cut, not rounded: 0.5 gives 127.5 and is stored as 127. There is no clamping, so
// 1.5 gives 382, of which the low byte 126 is kept.
void SetAlphaBits(UInt32* color, double alpha) { *color = (*color & 0x00FFFFFFu) | (AlphaByte(alpha) << 24); }

// BevelFilter's type: "inner" and "outer" set and clear the inner flag;
// "full" is logged and, as any other text, changes nothing.
void SetBevelType(VirtualMachine* vm, Render::BlurFilterBase* f, const ScriptString& text) {
  // The length is compared before the bytes, so memcmp stays inside the text. The match is exact
  // and sensitive to case.
  const char* s = text.ToCStr();
  const UPInt n = text.GetSize();
  if (n == 5 && std::memcmp(s, "inner", 5) == 0) {
    f->TypeAndMode |= Render::kFilterMode_Inner;
  } else if (n == 5 && std::memcmp(s, "outer", 5) == 0) {
    f->TypeAndMode &= ~UInt32(Render::kFilterMode_Inner);
  } else if (n == 4 && std::memcmp(s, "full", 4) == 0) {
    if (HostLog* log = vm->GetHostLog())
      log->Output(HostLog::kType_Notice, "The method instance::BevelFilter::typeSet() - full is not implemented\n");
  }
}

// Converts v as the property's setter does and stores it; false (nothing
// changed) with the conversion's error pending.
bool WriteProperty(VirtualMachine* vm, Render::BlurFilterBase* f, FilterProperty p, const Value& v) {
  // One variable for each kind of conversion; the first switch fills one of them and the second
  // stores it. Keeping the two apart is what leaves the filter unchanged when a conversion raises.
  double n = 0;
  SInt32 i = 0;
  UInt32 u = 0;
  bool b = false;
  ScriptString text;
  switch (ArgKindOf(p)) {
    case kArg_Number:
      if (!ReadNumberArg(1, &v, 0, &n)) return false;
      break;
    case kArg_Color:
      if (!ReadIntArg(1, &v, 0, &i)) return false;
      break;
    case kArg_Quality:
      if (!ReadUIntArg(1, &v, 0, &u)) return false;
      break;
    // Conversion to Boolean has no failure to report, so there is no early return here.
    case kArg_Flag: ReadBooleanArg(1, &v, 0, &b); break;
    case kArg_Text:
      if (!ReadStringArg(vm, 1, &v, 0, &text)) return false;
      break;
  }
  switch (p) {
    case kProp_Distance:
      // The offset depends on this value, so it is brought up to date at once; the angle does the
      // same.
      f->Distance = Twips(n);
      UpdateOffset(f);
      break;
    case kProp_Angle:
      // Degrees are rounded to single precision first, then turned into radians: 45 is stored as
      // about 0.785398.
      f->Angle = Single(double(Single(n)) * kPi / 180.0);
      UpdateOffset(f);
      break;
    case kProp_Color: SetColorBits(&f->Color, i); break;
    case kProp_HighlightColor: SetColorBits(&f->Color2, i); break;
    case kProp_Alpha: SetAlphaBits(&f->Color, n); break;
    case kProp_HighlightAlpha: SetAlphaBits(&f->Color2, n); break;
    case kProp_BlurX: f->BlurX = Twips(n); break;
    case kProp_BlurY: f->BlurY = Twips(n); break;
    case kProp_Strength: f->Strength = Single(n); break;
    // The value is unsigned here, so a script's -1 arrives as 4294967295 and is cut to 15, as 20
    // would be. Zero is kept as 0.
    case kProp_Quality: f->Passes = u < kMaxQuality ? u : kMaxQuality; break;
    case kProp_Inner:
    case kProp_Knockout:
    case kProp_HideObject:
      // Sets or clears one bit. The field also carries the filter's type, so the other bits have
      // to survive.
      f->TypeAndMode = b ? (f->TypeAndMode | FlagOf(p)) : (f->TypeAndMode & ~FlagOf(p));
      break;
    case kProp_Type: SetBevelType(vm, f, text); break;
  }
  return true;
}

// The reverse of WriteProperty, and used by clone as its source. A new property needs a case in
// both, with units that match.
void ReadProperty(VirtualMachine* vm, const Render::BlurFilterBase* f, FilterProperty p, Value* out) {
  switch (p) {
    case kProp_Distance: out->SetNumber(Pixels(f->Distance)); break;
    // The angle is kept in single precision, so a written 45 reads back as about 45.00000125.
    case kProp_Angle: out->SetNumber(double(f->Angle) * 180.0 / kPi); break;
    case kProp_Color: out->SetUInt(f->Color & 0x00FFFFFFu); break;
    case kProp_HighlightColor: out->SetUInt(f->Color2 & 0x00FFFFFFu); break;
    // Reads the stored byte, not the number that was set: 0.5 was kept as 127 and answers 127 /
    // 255, about 0.498.
    case kProp_Alpha: out->SetNumber(double(f->Color >> 24) / 255.0); break;
    case kProp_HighlightAlpha: out->SetNumber(double(f->Color2 >> 24) / 255.0); break;
    case kProp_BlurX: out->SetNumber(Pixels(f->BlurX)); break;
    case kProp_BlurY: out->SetNumber(Pixels(f->BlurY)); break;
    case kProp_Strength: out->SetNumber(double(f->Strength)); break;
    // Answers the count after the limit was applied, so a script that set 20 reads 15.
    case kProp_Quality: out->SetInt(SInt32(f->Passes)); break;
    case kProp_Inner:
    case kProp_Knockout:
    case kProp_HideObject: out->SetBool((f->TypeAndMode & FlagOf(p)) != 0); break;
    case kProp_Type:
      // Only the inner flag is stored, so the answer is one of two texts. After "full" is set, the
      // previous type is still reported.
      out->AssignString(vm->Intern((f->TypeAndMode & Render::kFilterMode_Inner) ? "inner" : "outer"));
      break;
  }
}

// Colour matrix

// Element i of a script matrix: (i / 5, i mod 5), the fifth column the
// offset times 255.
void StoreMatrixElement(Render::ColorMatrixFilter* f, UInt32 i, double v) {
  // Rows of five in the script become rows of four plus a separate offset. Element 7 is row 1,
  // column 2 and goes to Matrix[6]; element 9 is row 1, column 4 and goes to Offset[1], where 51
  // is stored as 0.2.
  const UInt32 r = i / 5, c = i % 5;
  if (c == 4)
    f->Offset[r] = Single(v) / 255.0f;
  else
    f->Matrix[r * 4 + c] = Single(v);
}

// Converts the array's elements in order; the first 20 are stored (a
// hole as 0), the rest only converted. Entries the array does not reach
// keep their values. Stops at a conversion that raises.
void SetMatrixFromArray(Render::ColorMatrixFilter* f, const ArrayObject* array) {
  // Taken once, so elements added by a conversion script during the walk are not visited past this
  // length.
  const UInt32 length = array->GetLength();
  for (UInt32 i = 0; i < length && i < 20; ++i) {
    double v = 0;
    // Asked again for each index, because an earlier conversion may have removed elements or
    // shortened the array.
    if (array->GetStorage().IsPresent(i)) {
      // Conversions run scripts that may change the array: copy first.
      const CountedValue element(*array->GetStorage().At(i));
      // Elements before the failing one are stored already; the matrix is not rolled back.
      if (!ReadNumberArg(1, &element, 0, &v)) return;
    }
    StoreMatrixElement(f, i, v);
  }
  // Holes convert without effect; only present elements are visited.
  for (SInt64 i = 19; length > 20;) {
    // Jumps from one present element to the next, so a very long sparse array costs only its
    // filled entries. With length 22 and a hole at 20, only index 21 is converted.
    i = array->GetStorage().NextPresentIndex(i);
    // Ends the walk when nothing is left, shown by a negative index, or when the next element lies
    // at or past the length read at the start.
    if (i < 0 || i >= SInt64(length)) break;
    const CountedValue element(*array->GetStorage().At(UInt32(i)));
    double v = 0;
    if (!ReadNumberArg(1, &element, 0, &v)) return;
  }
}

// The matrix as a new Array of 20 Numbers into out; false when out of
// memory.
bool StoreMatrixArray(VirtualMachine* vm, const Render::ColorMatrixFilter* f, Value* out) {
  // Adopt takes over the count of the new array, so a failed PushBack below releases it on return.
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array) return false;
  for (UInt32 i = 0; i < 20; ++i) {
    const UInt32 r = i / 5, c = i % 5;
    // Undoes the scaling of StoreMatrixElement: an offset of 0.2 is given to the script as 51.
    const float v = c == 4 ? f->Offset[r] * 255.0f : f->Matrix[r * 4 + c];
    CountedValue number;
    number.SetNumber(double(v));
    if (!array->PushBack(number)) return false;
  }
  // Reached only with all 20 entries in place, so a failure leaves out unchanged.
  out->AssignObject(array.Get());
  return true;
}

// Creation

// A constructor argument: the property it sets and its default.
struct FilterArg {
  // The position of an entry in its list is the position of the constructor argument; this field
  // says where the value goes.
  FilterProperty Property;
  double Default;  // a flag's 0 or 1; the bevel type's default is "inner"
};

// The lists serve the constructor and clone alike. A property missing from its class's list would
// be neither set at construction nor copied.
const FilterArg kBlurArgs[3] = {{kProp_BlurX, 4}, {kProp_BlurY, 4}, {kProp_Quality, 1}};
const FilterArg kDropShadowArgs[11] = {
    {kProp_Distance, 4}, {kProp_Angle, 45},   {kProp_Color, 0},    {kProp_Alpha, 1},
    {kProp_BlurX, 4},    {kProp_BlurY, 4},    {kProp_Strength, 1}, {kProp_Quality, 1},
    {kProp_Inner, 0},    {kProp_Knockout, 0}, {kProp_HideObject, 0}};
const FilterArg kGlowArgs[8] = {{kProp_Color, 0xFF0000}, {kProp_Alpha, 1},   {kProp_BlurX, 6},
                                {kProp_BlurY, 6},        {kProp_Strength, 2}, {kProp_Quality, 1},
                                {kProp_Inner, 0},        {kProp_Knockout, 0}};
// The script order puts the highlight before the shadow. With 12 entries this is the longest list,
// and it sets the size of the array in InitInstance.
const FilterArg kBevelArgs[12] = {
    {kProp_Distance, 4},       {kProp_Angle, 45}, {kProp_HighlightColor, 0xFFFFFF}, {kProp_HighlightAlpha, 1},
    {kProp_Color, 0},          {kProp_Alpha, 1},  {kProp_BlurX, 4},                 {kProp_BlurY, 4},
    {kProp_Strength, 1},       {kProp_Quality, 1}, {kProp_Type, 0},                 {kProp_Knockout, 0}};

// The properties each class copies in clone, the constructor's list.
struct FilterArgs {
  // Points to one of the static lists above, so nothing has to be freed.
  const FilterArg* Args;
  UInt32 Count;
};

// The bevel is the default case. The colour matrix has no list and would get the bevel's, so
// callers must branch off for it first, as InitInstance and Clone do.
FilterArgs ArgsOf(UInt32 type) {
  switch (type) {
    case Render::kFilter_Blur: return {kBlurArgs, 3};
    case Render::kFilter_Shadow: return {kDropShadowArgs, 11};
    case Render::kFilter_Glow: return {kGlowArgs, 8};
    default: return {kBevelArgs, 12};
  }
}

// The native instance of the implemented class of render filter type
// Type: the render filter is made with it.
template <UInt32 Type>
class FilterObject : public BitmapFilter {
 public:
  explicit FilterObject(TypeTraits* traits) : BitmapFilter(traits) {
    // The filter may be null after a failed allocation. The object still exists then: InitInstance
    // returns early, the property getters and setters do nothing, and clone reports out of memory
    // when its new object has none.
    mFilter = Ptr<Render::Filter>::Adopt(Render::CreateDefaultFilter(Type, nullptr));
  }
  void InitInstance(UInt32 argc, Value* argv) override;
};

// The arguments are converted first, all of them; a raising one leaves
// the creation values. Then they are applied in property order.
template <UInt32 Type>
void FilterObject<Type>::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  Render::Filter* filter = mFilter.Get();
  if (!filter) return;
  if (Type == Render::kFilter_ColorMatrix) {
    // Without an array as first argument the matrix keeps its creation values, and no error is
    // raised.
    const ArrayObject* array = argc > 0 ? AsArrayObject(argv[0]) : nullptr;
    if (array) SetMatrixFromArray(static_cast<Render::ColorMatrixFilter*>(filter), array);
    return;
  }
  const FilterArgs args = ArgsOf(Type);
  // Holds the converted arguments until all have succeeded. The size must cover the longest list,
  // now the bevel's 12.
  CountedValue values[12];
  for (UInt32 i = 0; i < args.Count; ++i) {
    const FilterProperty p = args.Args[i].Property;
    // Decided by the number of arguments, not by their value: a glow filter made with a colour
    // alone takes defaults for the other seven, while an explicit undefined is converted like any
    // other value.
    if (i >= argc) {
      if (p == kProp_Type)
        values[i].AssignString(vm->Intern("inner"));
      else if (ArgKindOf(p) == kArg_Flag)
        values[i].SetBool(args.Args[i].Default != 0);
      else
        values[i].SetNumber(args.Args[i].Default);
      continue;
    }
    // The same conversions as in WriteProperty, done here so that script code they call runs
    // before the filter is changed.
    switch (ArgKindOf(p)) {
      case kArg_Number: {
        double n = 0;
        if (!ReadNumberArg(argc, argv, i, &n)) return;
        values[i].SetNumber(n);
        break;
      }
      case kArg_Color: {
        SInt32 c = 0;
        if (!ReadIntArg(argc, argv, i, &c)) return;
        values[i].SetInt(c);
        break;
      }
      // For the blur, 65537 becomes 1 and 65535 becomes -1, that is 4294967295, which the limit
      // later cuts to 15. The other classes pass 65537 on and end at 15.
      case kArg_Quality: {
        UInt32 q = 0;
        if (!ReadUIntArg(argc, argv, i, &q)) return;
        // The blur's constructor takes the low 16 bits, signed.
        if (Type == Render::kFilter_Blur) q = UInt32(SInt32(SInt16(UInt16(q))));
        values[i].SetUInt(q);
        break;
      }
      case kArg_Flag: values[i].SetBool(argv[i].ToBoolean()); break;
      case kArg_Text: {
        ScriptString text;
        if (!ReadStringArg(vm, argc, argv, i, &text)) return;
        values[i].AssignString(text);
        break;
      }
    }
  }
  Render::BlurFilterBase* f = static_cast<Render::BlurFilterBase*>(filter);
  // Walks the properties in enumeration order and looks each up in the list; those the class lacks
  // are passed over. The values are primitives by now, so converting them again in WriteProperty
  // runs no script code and its result can be ignored.
  for (UInt32 p = kProp_Distance; p <= kProp_Type; ++p) {
    for (UInt32 i = 0; i < args.Count; ++i)
      if (args.Args[i].Property == p) WriteProperty(vm, f, FilterProperty(p), values[i]);
  }
}

typedef FilterObject<Render::kFilter_Blur> BlurFilterObject;
typedef FilterObject<Render::kFilter_Shadow> DropShadowFilterObject;
typedef FilterObject<Render::kFilter_Glow> GlowFilterObject;
typedef FilterObject<Render::kFilter_Bevel> BevelFilterObject;
typedef FilterObject<Render::kFilter_ColorMatrix> ColorMatrixFilterObject;

// Members

const NativeClassRecord* RecordOfType(UInt32 type) {
  // Must agree with the FilterObject types above: the record found here is the one a receiver is
  // checked against.
  switch (type) {
    case Render::kFilter_Blur: return &kBlurFilterClassRecord;
    case Render::kFilter_Shadow: return &kDropShadowFilterClassRecord;
    case Render::kFilter_Glow: return &kGlowFilterClassRecord;
    case Render::kFilter_Bevel: return &kBevelFilterClassRecord;
    default: return &kColorMatrixFilterClassRecord;
  }
}

// The render filter of the receiver, an object of the class of type;
// null (TypeError for a wrong receiver) when there is none.
Render::Filter* ThisFilter(VirtualMachine* vm, const Value& thisValue, UInt32 type, BitmapFilter** self = nullptr) {
  // The class check comes first and the filter's own type second. Callers cast the result to a
  // concrete render filter without a check of their own and rely on both.
  BitmapFilter* object = NativeThis<BitmapFilter>(vm, thisValue, RecordOfType(type));
  Render::Filter* filter = object ? object->GetRenderFilter() : nullptr;
  // Lets Clone tell a wrong receiver from a right one that has no render filter.
  if (self) *self = object;
  return filter && filter->GetFilterType() == type ? filter : nullptr;
}

template <UInt32 Type, FilterProperty P>
void PropertyGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::Filter* f = ThisFilter(vm, *thisValue, Type);
  // The cast holds because this template is used only with the four types that share
  // BlurFilterBase.
  if (f) ReadProperty(vm, static_cast<Render::BlurFilterBase*>(f), P, result);
}

template <UInt32 Type, FilterProperty P>
void PropertySet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::Filter* f = ThisFilter(vm, *thisValue, Type);
  // Without an argument there is no argv[0] to read, so the call changes nothing.
  if (f && argc > 0) WriteProperty(vm, static_cast<Render::BlurFilterBase*>(f), P, argv[0]);
}

// A new object of the receiver's class at the creation values, given
// every property of the source as its getter reads it and its setter
// writes it.
template <UInt32 Type>
void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  BitmapFilter* self = nullptr;
  Render::Filter* source = ThisFilter(vm, *thisValue, Type, &self);
  // Only a rejected receiver ends here. A receiver without a render filter goes on and yields a
  // copy at creation values.
  if (!self) return;
  ClassObject* cls = ClassOfRecordIn(self, RecordOfType(Type));
  InstanceTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
  CountedValue made;
  if (traits) traits->MakeInstance(&made);
  BitmapFilter* copy = BitmapFilter::FromValue(made);
  Render::Filter* target = copy ? copy->GetRenderFilter() : nullptr;
  // A missing class, a failed construction and an object without a render filter all end here and
  // are reported as out of memory.
  if (!target) {
    vm->ThrowOutOfMemory();
    return;
  }
  if (source && Type == Render::kFilter_ColorMatrix) {
    CountedValue matrix;
    // The matrix goes through a temporary script array, so both directions use the same scaling as
    // the matrix property.
    if (!StoreMatrixArray(vm, static_cast<Render::ColorMatrixFilter*>(source), &matrix)) {
      vm->ThrowOutOfMemory();
      return;
    }
    SetMatrixFromArray(static_cast<Render::ColorMatrixFilter*>(target), AsArrayObject(matrix));
  } else if (source) {
    const FilterArgs args = ArgsOf(Type);
    // Copies only what the list names, by way of script values. The offsets are not copied but
    // follow from the writes of distance and angle.
    for (UInt32 i = 0; i < args.Count; ++i) {
      CountedValue v;
      ReadProperty(vm, static_cast<Render::BlurFilterBase*>(source), args.Args[i].Property, &v);
      WriteProperty(vm, static_cast<Render::BlurFilterBase*>(target), args.Args[i].Property, v);
    }
  }
  // Assigned last, so a failure above leaves the result untouched.
  result->Assign(made);
}

void MatrixGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::Filter* f = ThisFilter(vm, *thisValue, Render::kFilter_ColorMatrix);
  // A false answer means the array could not be built, and result has not been written in that
  // case.
  if (f && !StoreMatrixArray(vm, static_cast<Render::ColorMatrixFilter*>(f), result)) vm->ThrowOutOfMemory();
}

void MatrixSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  CountedValue list;
  ReadCoercedArg(vm, argc, argv, 0, &kArrayType, &list);
  // Coercion can raise, and its outcome is seen only through the pending exception. Checking here
  // leaves the matrix as it was.
  if (vm->IsExceptionPending()) return;
  Render::Filter* f = ThisFilter(vm, *thisValue, Render::kFilter_ColorMatrix);
  const ArrayObject* array = AsArrayObject(list);
  // A coerced value that holds no array is ignored. A shorter array replaces only the entries it
  // reaches: three elements change the first three and keep the other 17.
  if (f && array) SetMatrixFromArray(static_cast<Render::ColorMatrixFilter*>(f), array);
}

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// Has to match what ReadProperty stores: colours as uint, quality as int though its setter
// converts to unsigned.
const NativeTypeRecord* ResultTypeOf(FilterProperty p) {
  switch (ArgKindOf(p)) {
    case kArg_Color: return &kUIntType;
    case kArg_Quality: return &kIntType;
    case kArg_Flag: return &kBooleanType;
    case kArg_Text: return &kStringType;
    default: return &kNumberType;
  }
}

// Makes the getter and setter entries of one property, so the table sizes below are twice the
// number of properties plus one for clone. ResultTypeOf is not constexpr, so a table may be filled
// during dynamic initialization and must not be read before that.
#define VYX_FILTER_PROPERTY(type, prop, name)                                         \
  {PropertyGet<type, prop>, ResultTypeOf(prop), name, nullptr, Getter()}, {           \
    PropertySet<type, prop>, nullptr, name, nullptr, Setter()                         \
  }

constexpr UInt32 kBlur = Render::kFilter_Blur;
constexpr UInt32 kShadow = Render::kFilter_Shadow;
constexpr UInt32 kGlow = Render::kFilter_Glow;
constexpr UInt32 kBevel = Render::kFilter_Bevel;

// Three properties and clone: 3 * 2 + 1 = 7.
const NativeMethodRecord kBlurFilterMethods[7] = {
    VYX_FILTER_PROPERTY(kBlur, kProp_BlurX, "blurX"),
    VYX_FILTER_PROPERTY(kBlur, kProp_BlurY, "blurY"),
    VYX_FILTER_PROPERTY(kBlur, kProp_Quality, "quality"),
    {Clone<kBlur>, &kBitmapFilterType, "clone", nullptr, Method()},
};

const NativeMethodRecord kDropShadowFilterMethods[23] = {
    VYX_FILTER_PROPERTY(kShadow, kProp_Alpha, "alpha"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Angle, "angle"),
    VYX_FILTER_PROPERTY(kShadow, kProp_BlurX, "blurX"),
    VYX_FILTER_PROPERTY(kShadow, kProp_BlurY, "blurY"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Color, "color"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Distance, "distance"),
    VYX_FILTER_PROPERTY(kShadow, kProp_HideObject, "hideObject"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Inner, "inner"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Knockout, "knockout"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Quality, "quality"),
    VYX_FILTER_PROPERTY(kShadow, kProp_Strength, "strength"),
    {Clone<kShadow>, &kBitmapFilterType, "clone", nullptr, Method()},
};

const NativeMethodRecord kGlowFilterMethods[17] = {
    VYX_FILTER_PROPERTY(kGlow, kProp_Alpha, "alpha"),
    VYX_FILTER_PROPERTY(kGlow, kProp_BlurX, "blurX"),
    VYX_FILTER_PROPERTY(kGlow, kProp_BlurY, "blurY"),
    VYX_FILTER_PROPERTY(kGlow, kProp_Color, "color"),
    VYX_FILTER_PROPERTY(kGlow, kProp_Inner, "inner"),
    VYX_FILTER_PROPERTY(kGlow, kProp_Knockout, "knockout"),
    VYX_FILTER_PROPERTY(kGlow, kProp_Quality, "quality"),
    VYX_FILTER_PROPERTY(kGlow, kProp_Strength, "strength"),
    {Clone<kGlow>, &kBitmapFilterType, "clone", nullptr, Method()},
};

// The script's shadowColor and shadowAlpha are the shared Color and Alpha properties; the
// highlight pair uses the second colour. Twelve properties and clone make 25 entries.
const NativeMethodRecord kBevelFilterMethods[25] = {
    VYX_FILTER_PROPERTY(kBevel, kProp_Angle, "angle"),
    VYX_FILTER_PROPERTY(kBevel, kProp_BlurX, "blurX"),
    VYX_FILTER_PROPERTY(kBevel, kProp_BlurY, "blurY"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Distance, "distance"),
    VYX_FILTER_PROPERTY(kBevel, kProp_HighlightAlpha, "highlightAlpha"),
    VYX_FILTER_PROPERTY(kBevel, kProp_HighlightColor, "highlightColor"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Knockout, "knockout"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Quality, "quality"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Alpha, "shadowAlpha"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Color, "shadowColor"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Strength, "strength"),
    VYX_FILTER_PROPERTY(kBevel, kProp_Type, "type"),
    {Clone<kBevel>, &kBitmapFilterType, "clone", nullptr, Method()},
};

#undef VYX_FILTER_PROPERTY

const NativeMethodRecord kColorMatrixFilterMethods[3] = {
    {MatrixGet, &kArrayType, "matrix", nullptr, Getter()},
    {MatrixSet, nullptr, "matrix", nullptr, Setter()},
    {Clone<Render::kFilter_ColorMatrix>, &kBitmapFilterType, "clone", nullptr, Method()},
};

// The base class's own clone only logs. Concrete classes with a clone entry of their own do not
// use it.
const NotImplementedMember kBitmapFilterClone = {"instance::", "BitmapFilter", ""};
const NativeMethodRecord kBitmapFilterMethods[1] = {
    {NotImplementedMemberThunk<kBitmapFilterClone>, &kBitmapFilterType, "clone", nullptr, Method()},
};

// The classes that only log: every member is the shared not-implemented
// one and stores no result.
#define VYX_LOGGED_PROPERTY(name)                                    \
  {NotImplementedThunk, nullptr, name, nullptr, Getter()}, {         \
    NotImplementedThunk, nullptr, name, nullptr, Setter()            \
  }
#define VYX_LOGGED_CLONE {NotImplementedThunk, &kBitmapFilterType, "clone", nullptr, Method()}

// Nine pairs and clone make 19. The setters log too, so a value assigned to such a property is not
// kept.
const NativeMethodRecord kConvolutionFilterMethods[19] = {
    VYX_LOGGED_PROPERTY("alpha"),         VYX_LOGGED_PROPERTY("bias"),    VYX_LOGGED_PROPERTY("clamp"),
    VYX_LOGGED_PROPERTY("color"),         VYX_LOGGED_PROPERTY("divisor"), VYX_LOGGED_PROPERTY("matrix"),
    VYX_LOGGED_PROPERTY("matrixX"),       VYX_LOGGED_PROPERTY("matrixY"), VYX_LOGGED_PROPERTY("preserveAlpha"),
    VYX_LOGGED_CLONE,
};

const NativeMethodRecord kDisplacementMapFilterMethods[19] = {
    VYX_LOGGED_PROPERTY("alpha"),     VYX_LOGGED_PROPERTY("color"),    VYX_LOGGED_PROPERTY("componentX"),
    VYX_LOGGED_PROPERTY("componentY"), VYX_LOGGED_PROPERTY("mapBitmap"), VYX_LOGGED_PROPERTY("mapPoint"),
    VYX_LOGGED_PROPERTY("mode"),      VYX_LOGGED_PROPERTY("scaleX"),   VYX_LOGGED_PROPERTY("scaleY"),
    VYX_LOGGED_CLONE,
};

// GradientBevelFilter and GradientGlowFilter.
const NativeMethodRecord kGradientFilterMethods[23] = {
    VYX_LOGGED_PROPERTY("alphas"),   VYX_LOGGED_PROPERTY("angle"),   VYX_LOGGED_PROPERTY("blurX"),
    VYX_LOGGED_PROPERTY("blurY"),    VYX_LOGGED_PROPERTY("colors"),  VYX_LOGGED_PROPERTY("distance"),
    VYX_LOGGED_PROPERTY("knockout"), VYX_LOGGED_PROPERTY("quality"), VYX_LOGGED_PROPERTY("ratios"),
    VYX_LOGGED_PROPERTY("strength"), VYX_LOGGED_PROPERTY("type"),    VYX_LOGGED_CLONE,
};

// Five pairs and no clone entry, so clone is the one of the parent type BitmapFilter.
const NativeMethodRecord kShaderFilterMethods[10] = {
    VYX_LOGGED_PROPERTY("bottomExtension"), VYX_LOGGED_PROPERTY("leftExtension"),
    VYX_LOGGED_PROPERTY("rightExtension"),  VYX_LOGGED_PROPERTY("shader"),
    VYX_LOGGED_PROPERTY("topExtension"),
};

#undef VYX_LOGGED_PROPERTY
#undef VYX_LOGGED_CLONE

// T selects the native instance. The five implemented classes pass their FilterObject; the logging
// ones pass BitmapFilter itself, so no render filter is made by a FilterObject constructor.
template <typename T, const NativeClassRecord* R>
StaticTraits* BuildFilterClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<T>>(vm, R, kTypeCode_None);
}

// Constants

const NativeTypeRecord kBitmapFilterQualityType = {kFinal, "BitmapFilterQuality", kFilters, &kObjectType,
                                                   kNoInterfaces};
// The index in ClassConstantOffset selects the entry of the number table below, so both must keep
// the same order.
const NativeFieldRecord kBitmapFilterQualityFields[3] = {
    {"HIGH", nullptr, PackField(ClassConstantOffset(0), 0, kField_Int, true)},
    {"LOW", nullptr, PackField(ClassConstantOffset(1), 0, kField_Int, true)},
    {"MEDIUM", nullptr, PackField(ClassConstantOffset(2), 0, kField_Int, true)},
};
// In the order HIGH, LOW, MEDIUM of the fields: HIGH is 3, LOW is 1 and MEDIUM is 2.
const UInt32 kBitmapFilterQualityNumbers[3] = {3, 1, 2};

const NativeTypeRecord kBitmapFilterTypeType = {kFinal, "BitmapFilterType", kFilters, &kObjectType, kNoInterfaces};
const NativeFieldRecord kBitmapFilterTypeFields[3] = {
    TextConstant("FULL", 0),
    TextConstant("INNER", 1),
    TextConstant("OUTER", 2),
};
// Indexed by the TextConstant numbers above; "inner" and "outer" have to stay the exact texts that
// SetBevelType compares with.
const char* const kBitmapFilterTypeTexts[3] = {"full", "inner", "outer"};

const NativeTypeRecord kDisplacementMapFilterModeType = {kFinal, "DisplacementMapFilterMode", kFilters,
                                                         &kObjectType, kNoInterfaces};
const NativeFieldRecord kDisplacementMapFilterModeFields[4] = {
    TextConstant("CLAMP", 0),
    TextConstant("COLOR", 1),
    TextConstant("IGNORE", 2),
    TextConstant("WRAP", 3),
};
const char* const kDisplacementMapFilterModeTexts[4] = {"clamp", "color", "ignore", "wrap"};

// N is deduced from the table, so the count in the record cannot drift from the list. It is
// narrowed to UInt8, which limits a table to 255 entries; the longest here has 25.
template <UInt32 N>
constexpr NativeClassRecord Filter(const NativeTypeRecord* type, ClassFactory factory,
                                   const NativeMethodRecord (&methods)[N]) {
  return {type, factory, 0, 0, UInt8(N), 0, nullptr, nullptr, methods, nullptr};
}

}  // namespace

// The factory receives the address of the record it belongs to as a template argument. When an
// entry is copied for a new class, both names must change, or the class would be built from the
// wrong record.
const NativeClassRecord kBitmapFilterClassRecord =
    Filter(&kBitmapFilterType, BuildFilterClass<BitmapFilter, &kBitmapFilterClassRecord>, kBitmapFilterMethods);
const NativeClassRecord kBlurFilterClassRecord =
    Filter(&kBlurFilterType, BuildFilterClass<BlurFilterObject, &kBlurFilterClassRecord>, kBlurFilterMethods);
const NativeClassRecord kDropShadowFilterClassRecord =
    Filter(&kDropShadowFilterType, BuildFilterClass<DropShadowFilterObject, &kDropShadowFilterClassRecord>,
           kDropShadowFilterMethods);
const NativeClassRecord kGlowFilterClassRecord =
    Filter(&kGlowFilterType, BuildFilterClass<GlowFilterObject, &kGlowFilterClassRecord>, kGlowFilterMethods);
const NativeClassRecord kBevelFilterClassRecord =
    Filter(&kBevelFilterType, BuildFilterClass<BevelFilterObject, &kBevelFilterClassRecord>, kBevelFilterMethods);
const NativeClassRecord kColorMatrixFilterClassRecord =
    Filter(&kColorMatrixFilterType, BuildFilterClass<ColorMatrixFilterObject, &kColorMatrixFilterClassRecord>,
           kColorMatrixFilterMethods);
const NativeClassRecord kConvolutionFilterClassRecord =
    Filter(&kConvolutionFilterType, BuildFilterClass<BitmapFilter, &kConvolutionFilterClassRecord>,
           kConvolutionFilterMethods);
const NativeClassRecord kDisplacementMapFilterClassRecord =
    Filter(&kDisplacementMapFilterType, BuildFilterClass<BitmapFilter, &kDisplacementMapFilterClassRecord>,
           kDisplacementMapFilterMethods);
// Shares its member table with the gradient glow, so an edit of that table changes both classes.
const NativeClassRecord kGradientBevelFilterClassRecord =
    Filter(&kGradientBevelFilterType, BuildFilterClass<BitmapFilter, &kGradientBevelFilterClassRecord>,
           kGradientFilterMethods);
const NativeClassRecord kGradientGlowFilterClassRecord =
    Filter(&kGradientGlowFilterType, BuildFilterClass<BitmapFilter, &kGradientGlowFilterClassRecord>,
           kGradientFilterMethods);
const NativeClassRecord kShaderFilterClassRecord =
    Filter(&kShaderFilterType, BuildFilterClass<BitmapFilter, &kShaderFilterClassRecord>, kShaderFilterMethods);
// An enumeration passes either a text table or a number table to its factory and null for the
// other; this one has numbers, the two below have texts.
const NativeClassRecord kBitmapFilterQualityClassRecord = Enumeration(
    &kBitmapFilterQualityType, BuildEnumeration<&kBitmapFilterQualityClassRecord, nullptr, kBitmapFilterQualityNumbers>,
    kBitmapFilterQualityFields);
const NativeClassRecord kBitmapFilterTypeClassRecord = Enumeration(
    &kBitmapFilterTypeType, BuildEnumeration<&kBitmapFilterTypeClassRecord, kBitmapFilterTypeTexts, nullptr>,
    kBitmapFilterTypeFields);
const NativeClassRecord kDisplacementMapFilterModeClassRecord =
    Enumeration(&kDisplacementMapFilterModeType,
              BuildEnumeration<&kDisplacementMapFilterModeClassRecord, kDisplacementMapFilterModeTexts, nullptr>,
              kDisplacementMapFilterModeFields);

}  // namespace AS3
}  // namespace Ambrel
