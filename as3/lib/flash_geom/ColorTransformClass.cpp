// ColorTransformClass - flash.geom.ColorTransform: instances, members and
// records.
#include "as3/lib/flash_geom/ColorTransformClass.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

const NativeTypeRecord kColorTransformType = {NativeTypeRecord::kFlag_Always, "ColorTransform", "flash.geom",
                                              &kObjectType, kNoInterfaces};

// ColorTransformObject

void ColorTransformObject::InitInstance(UInt32 argc, Value* argv) {
  double* const fields[8] = {&RedMultiplier, &GreenMultiplier, &BlueMultiplier, &AlphaMultiplier,
                             &RedOffset,     &GreenOffset,     &BlueOffset,     &AlphaOffset};
  for (UInt32 i = 0; i < 8; ++i)
    if (!ReadNumberArg(argc, argv, i, fields[i])) return;
}

void ColorTransformObject::ToCxform(Render::Cxform* out) const {
  *out = Render::Cxform();
  const double mult[4] = {RedMultiplier, GreenMultiplier, BlueMultiplier, AlphaMultiplier};
  const double add[4] = {RedOffset, GreenOffset, BlueOffset, AlphaOffset};
  for (int i = 0; i < 4; ++i) {
    out->M[Render::Cxform::kMult][i] = float(mult[i]);
    out->M[Render::Cxform::kAdd][i] = float(add[i]);
  }
  out->NormalizeAdd();
}

void ColorTransformObject::FromCxform(const Render::Cxform& cx) {
  const float* mult = cx.M[Render::Cxform::kMult];
  const float* add = cx.M[Render::Cxform::kAdd];
  RedMultiplier = mult[0];
  GreenMultiplier = mult[1];
  BlueMultiplier = mult[2];
  AlphaMultiplier = mult[3];
  RedOffset = add[0] * 255.0f;
  GreenOffset = add[1] * 255.0f;
  BlueOffset = add[2] * 255.0f;
  AlphaOffset = add[3] * 255.0f;
}

void StoreColorTransformResult(VirtualMachine* vm, Value* result, const Render::Cxform& cx) {
  StaticTraits* type = vm->FindClassTraitsForTypeRecord(&kColorTransformType, vm->GetSystemDomain());
  InstanceTraits* traits = type ? type->GetInstanceTraits() : nullptr;
  ColorTransformObject* made = NewGeomObject<ColorTransformObject>(traits, &kColorTransformClassRecord);
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<ColorTransformObject> holder(vm, result);
  if (!made) return;
  made->FromCxform(cx);
  holder.Adopt(made);
}

namespace {

ColorTransformObject* ThisColorTransform(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<ColorTransformObject>(vm, *thisValue, &kColorTransformClassRecord);
}

// An offset as a signed 32-bit integer, truncated toward zero (the
// saturation keeps the conversion defined; NaN gives 0).
SInt32 OffsetBits(double offset) {
  if (!(offset == offset)) return 0;
  if (offset >= 2147483647.0) return 2147483647;
  if (offset <= -2147483648.0) return SInt32(-2147483647 - 1);
  return SInt32(offset);
}

void ColorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const ColorTransformObject* c = ThisColorTransform(vm, thisValue);
  if (!c) return;
  const UInt32 color = (UInt32(OffsetBits(c->RedOffset)) << 16) | (UInt32(OffsetBits(c->GreenOffset)) << 8) |
                       UInt32(OffsetBits(c->BlueOffset));
  result->SetUInt(color);
}

void ColorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ColorTransformObject* c = ThisColorTransform(vm, thisValue);
  SInt32 value = 0;
  if (!c || !ReadIntArg(argc, argv, 0, &value)) return;
  const UInt32 bits = UInt32(value);
  c->RedMultiplier = c->GreenMultiplier = c->BlueMultiplier = 0;
  c->RedOffset = (bits >> 16) & 0xFF;
  c->GreenOffset = (bits >> 8) & 0xFF;
  c->BlueOffset = bits & 0xFF;
}

// This transform applied after second. A null second changes nothing.
void Concat(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ColorTransformObject* c = ThisColorTransform(vm, thisValue);
  const ColorTransformObject* o = nullptr;
  if (!c || !ReadGeomArg(vm, argc, argv, 0, &kColorTransformClassRecord, &o) || !o) return;
  c->RedOffset += c->RedMultiplier * o->RedOffset;
  c->GreenOffset += c->GreenMultiplier * o->GreenOffset;
  c->BlueOffset += c->BlueMultiplier * o->BlueOffset;
  c->AlphaOffset += c->AlphaMultiplier * o->AlphaOffset;
  c->RedMultiplier *= o->RedMultiplier;
  c->GreenMultiplier *= o->GreenMultiplier;
  c->BlueMultiplier *= o->BlueMultiplier;
  c->AlphaMultiplier *= o->AlphaMultiplier;
}

void ToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const ColorTransformObject* c = ThisColorTransform(vm, thisValue);
  if (!c) return;
  static const char* const kLabels[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                         "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
  const double values[8] = {c->RedMultiplier, c->GreenMultiplier, c->BlueMultiplier, c->AlphaMultiplier,
                            c->RedOffset,     c->GreenOffset,     c->BlueOffset,     c->AlphaOffset};
  StoreGeomText(vm, result, kLabels, values, 8);
}

constexpr UInt32 kPublic = 0;

const NativeMethodRecord kColorTransformInstanceMethods[4] = {
    {ColorGet, &kUIntType, "color", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {ColorSet, nullptr, "color", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
    {Concat, nullptr, "concat", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {ToString, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

constexpr UInt32 NumberField(UInt32 offset) { return PackField(offset, kPublic, kField_Number, false); }

const NativeFieldRecord kColorTransformInstanceFields[8] = {
    {"alphaMultiplier", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, AlphaMultiplier))},
    {"alphaOffset", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, AlphaOffset))},
    {"blueMultiplier", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, BlueMultiplier))},
    {"blueOffset", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, BlueOffset))},
    {"greenMultiplier", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, GreenMultiplier))},
    {"greenOffset", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, GreenOffset))},
    {"redMultiplier", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, RedMultiplier))},
    {"redOffset", nullptr, NumberField(VYX_FIELD_OFFSET(ColorTransformObject, RedOffset))},
};

StaticTraits* BuildColorTransformClass(VirtualMachine* vm) {
  return BuildGeomClass<ColorTransformObject>(vm, &kColorTransformClassRecord);
}

}  // namespace

const NativeClassRecord kColorTransformClassRecord = {
    &kColorTransformType, BuildColorTransformClass,       0, 0, 4, 8, nullptr, nullptr, kColorTransformInstanceMethods,
    kColorTransformInstanceFields};

}  // namespace AS3
}  // namespace Ambrel
