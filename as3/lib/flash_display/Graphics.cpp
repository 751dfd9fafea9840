// Graphics - flash.display.Graphics: styles, paths and the composed
// shapes over the owner's drawing context.
#include "as3/lib/flash_display/Graphics.h"

#include <cmath>
#include <cstring>

#include "as3/lib/flash_display/BitmapData.h"
#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_geom/MatrixClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/root/MovieVirtualMachine.h"
#include "kernel/Heap.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingContext.h"
#include "movie/load/ImageResource.h"
#include "render/GradientData.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The gradient square: 32768 twips map to [0, 1].
constexpr float kGradientSquare = 32768.0f;

// The proxy hands back a void pointer, so it is cast to WeakRefCounted first, the type Bind took
// the proxy from, and only then down to the display object. A direct cast from void would skip any
// pointer adjustment between the two. Null when there is no proxy or the proxy has no object.
Vyx::DisplayObjectBase* ProxyTarget(const Ambrel::WeakProxy* proxy) {
  void* object = proxy ? proxy->GetObject() : nullptr;
  return object ? static_cast<Vyx::DisplayObjectBase*>(static_cast<WeakRefCounted*>(object)) : nullptr;
}

}  // namespace

// Graphics - instance

GraphicsObject::~GraphicsObject() { Unbind(); }

// Both pointers are nulled after the release, so that Bind and the destructor can call this in any
// state without releasing twice.
void GraphicsObject::Unbind() {
  if (mpDrawing) mpDrawing->Release();
  if (mpProxy) mpProxy->Release();
  mpDrawing = nullptr;
  mpProxy = nullptr;
}

// Drops the old binding first, so a failed Bind leaves the Graphics unbound. The drawing context
// is held by a counted reference, the display object only through its weak proxy, so a Graphics
// does not keep its owner alive.
bool GraphicsObject::Bind(Vyx::DisplayObjectBase* object) {
  Unbind();
  // Every object that a script display object holds is at least a
  // Vyx::DisplayObject.
  Vyx::DrawingContext* drawing = object ? static_cast<Vyx::DisplayObject*>(object)->GetDrawingContext() : nullptr;
  if (!drawing) return false;
  // The drawing is stored only after the proxy is there. If this fails, mpDrawing stays null and
  // TargetOf gives an empty target.
  mpProxy = static_cast<WeakRefCounted*>(object)->GetWeakProxy();
  if (!mpProxy) return false;
  mpDrawing = drawing;
  mpDrawing->AddRef();
  return true;
}

Vyx::DisplayObjectBase* GraphicsObject::GetDisplayObject() const { return ProxyTarget(mpProxy); }

// Makes the Graphics on first use and returns the held one from then on. *held is set last, so a
// failed construction leaves it empty and a later call tries again. When Bind finds no drawing
// context the Graphics is kept all the same, and its drawing members return at the empty target.
ScriptObject* EnsureGraphics(VirtualMachine* vm, GcRef<ScriptObject>* held, Vyx::DisplayObjectBase* object) {
  if (*held) return held->Get();
  GcRef<ScriptObject> made;
  if (!ConstructPlayerObject(vm, MovieVirtualMachine::kLib_Graphics, "flash.display.Graphics", &made)) return nullptr;
  CountedValue v;
  v.AssignObject(made.Get());
  GraphicsObject* graphics = GraphicsObject::FromValue(v);
  if (!graphics) return nullptr;
  graphics->Bind(object);
  *held = made;
  return held->Get();
}

namespace {

// The receiver's drawing target: both null for a Graphics that draws
// nothing (TypeError pending for a bad receiver).
struct Target {
  Vyx::DisplayObjectBase* pObject = nullptr;
  Vyx::DrawingContext* pDrawing = nullptr;
  explicit operator bool() const { return pDrawing != nullptr; }
};

// An empty target has two causes: a bad receiver, with the error pending, or a Graphics without a
// drawing context. Callers that must tell them apart ask IsExceptionPending, as BeginGradientFill
// does.
Target TargetOf(VirtualMachine* vm, const Value* thisValue) {
  Target t;
  GraphicsObject* self = NativeThis<GraphicsObject>(vm, *thisValue, &kGraphicsClassRecord);
  if (!self) return t;
  t.pDrawing = self->GetDrawing();
  t.pObject = t.pDrawing ? self->GetDisplayObject() : nullptr;
  return t;
}

// count Numbers from argv (absent ones NaN); false at the first that
// raises.
bool ReadNumbers(UInt32 argc, const Value* argv, UInt32 count, double* out) {
  for (UInt32 i = 0; i < count; ++i) {
    // NaN is stored before the read, so an absent argument can still be recognised afterwards.
    // DrawRoundRect finds an omitted ellipse height this way.
    out[i] = std::nan("");
    if (!ReadNumberArg(argc, argv, i, &out[i])) return false;
  }
  return true;
}

// There are 20 twips to a pixel, so 10.5 becomes 210. The product is taken in double and rounded
// to float once.
float Twips(double pixels) { return float(pixels * 20); }

// An alpha byte from alpha × 255: NaN and negatives give 0, values past
// 255 give 255.
UInt32 AlphaByte(double scaled) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here and
  // never reaches the integer conversion, where it would be undefined. An alpha of 0.5 arrives as
  // 127.5 and gives 127.
  if (!(scaled > 0)) return 0;
  return scaled >= 255 ? 255u : UInt32(scaled);
}

// After a drawing change the owner rebuilds its shape.
void Changed(const Target& t) { t.pObject->ClearDrawingFlags(); }
// Unlike Changed, this also calls NotifyChanged. The members that use it call it before they
// finish the current path; Changed comes after the new segments are in.
void Notify(const Target& t) {
  t.pObject->NotifyChanged();
  t.pObject->ClearDrawingFlags();
}

// Graphics - paths

void MoveTo(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[2];
  // The arguments are converted before the receiver is looked up. A conversion that raises ends
  // the call with nothing drawn, and its error comes before one for a bad receiver.
  if (!ReadNumbers(argc, argv, 2, p)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  Notify(t);
  t.pDrawing->FinishPath(false);
  t.pDrawing->MoveTo(Twips(p[0]), Twips(p[1]));
  Changed(t);
}

void LineTo(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[2];
  if (!ReadNumbers(argc, argv, 2, p)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  t.pDrawing->LineTo(Twips(p[0]), Twips(p[1]));
  Changed(t);
}

void CurveTo(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[4];
  if (!ReadNumbers(argc, argv, 4, p)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  // The coordinates are rounded to float before the multiplication, whereas LineTo multiplies in
  // double through Twips. The two can differ in the last bit for the same pixel value.
  t.pDrawing->CurveTo(float(p[0]) * 20.0f, float(p[1]) * 20.0f, float(p[2]) * 20.0f, float(p[3]) * 20.0f);
  Changed(t);
}

void Clear(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  t.pDrawing->NewShape();
  t.pObject->ClearDrawingFlags();
  t.pObject->NotifyChanged();
}

// Graphics - styles

void BeginFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 color = 0;
  double alpha = 1.0;
  // An absent alpha keeps the preset 1.0. beginFill(0xFF0000) thus fills with 0xFFFF0000, and
  // beginFill(0xFF0000, 0.5) with 0x7FFF0000.
  if (!ReadIntArg(argc, argv, 0, &color) || !ReadNumberArg(argc, argv, 1, &alpha)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  Notify(t);
  t.pDrawing->FinishPath(true);
  // The colour's own top byte is kept and ORed into the alpha.
  t.pDrawing->BeginSolidFill(UInt32(color) | (AlphaByte(alpha * 255) << 24));
}

void EndFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  Notify(t);
  t.pDrawing->FinishPath(true);
  t.pDrawing->EndFill();
}

// The flags of a style name; other names give 0.
struct NamedFlags {
  const char* Name;
  UInt32 Flags;
};
// The three tables use separate bits (0x6, 0x3C0 and 0x30), so a scale mode, a cap and a joint
// never collide. In this one "none" is the union of the other two. Names without a row, such as
// "normal" or "round", come out as 0.
constexpr NamedFlags kScaleModes[] = {{"vertical", 4}, {"horizontal", 2}, {"none", 6}};
constexpr NamedFlags kCaps[] = {{"none", 0x140}, {"square", 0x280}};
constexpr NamedFlags kJoints[] = {{"miter", 0x20}, {"bevel", 0x10}};

// N is deduced from the table, so a row can be added without changing a count.
template <UInt32 N>
UInt32 FlagsOf(const ScriptString& name, const NamedFlags (&table)[N]) {
  for (const NamedFlags& entry : table)
    if (name.CompareText(entry.Name, std::strlen(entry.Name), true) == 0) return entry.Flags;
  return 0;
}

void LineStyle(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  if (argc == 0) return;
  double thickness = 0, alpha = 1.0, miterLimit = 3;
  SInt32 color = 0;
  bool pixelHinting = false;
  if (!ReadNumberArg(argc, argv, 0, &thickness) || !ReadIntArg(argc, argv, 1, &color) ||
      !ReadNumberArg(argc, argv, 2, &alpha))
    return;
  ReadBooleanArg(argc, argv, 3, &pixelHinting);
  ScriptString names[3];
  // Arguments 4, 5 and 6 are the scale mode, the caps and the joints, in the order in which
  // FlagsOf looks them up below.
  for (UInt32 i = 0; i < 3; ++i)
    if (!ReadStringArg(vm, argc, argv, 4 + i, &names[i])) return;
  if (!ReadNumberArg(argc, argv, 7, &miterLimit)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  // The colour's top byte is masked off here, while BeginFill keeps it. lineStyle(2, 0xFF0000,
  // 0.5) sets a width of 40 twips and the colour 0x7FFF0000.
  const UInt32 a = argc > 2 ? AlphaByte(double(float(alpha) * 255.0f)) : 0xFFu;
  t.pDrawing->SetLineStyle(float(thickness) * 20.0f, (a << 24) | (UInt32(color) & 0xFFFFFF), pixelHinting,
                           FlagsOf(names[0], kScaleModes), FlagsOf(names[1], kCaps), FlagsOf(names[2], kJoints),
                           float(miterLimit));
}

// The gradient matrix of Matrix m (null: the identity) for the kind: twips
// of the shape to the gradient square, whose centre is (0.5, w).
void GradientMatrix(const MatrixObject* m, bool radial, Render::Matrix2D* out) {
  const float a = m ? float(m->A) : 1.0f, b = m ? float(m->B) : 0.0f;
  const float c = m ? float(m->C) : 0.0f, d = m ? float(m->D) : 1.0f;
  // The script matrix translates in pixels, so its offsets are scaled to twips like the shape's
  // coordinates.
  const float tx = m ? float(m->Tx * 20) : 0.0f, ty = m ? float(m->Ty * 20) : 0.0f;
  const float w = radial ? 0.5f : 0.0f;
  const float det = a * d - b * c;
  // A matrix with determinant 0 has no inverse. The other branch then keeps the translation alone
  // and avoids the division by zero.
  if (det != 0) {
    // Inverts the script matrix, which maps gradient to shape, because the fill needs shape to
    // gradient. With a = d = 0.5, b = c = 0 and Tx = 100, det is 0.25, tx is 2000 and u is 4000.
    // The x scale is then 2 / 32768, and the shape's x = 2000 twips lands on 4000 / 32768 + 0.5 -
    // 4000 / 32768 = 0.5, the centre.
    const float u = (d * tx - c * ty) / det, v = (a * ty - b * tx) / det;
    *out = Render::Matrix2D((d / det) / kGradientSquare, (-c / det) / kGradientSquare, (-b / det) / kGradientSquare,
                            (a / det) / kGradientSquare, 0.5f - u / kGradientSquare, w - v / kGradientSquare);
  } else {
    *out = Render::Matrix2D(1 / kGradientSquare, 0, 0, 1 / kGradientSquare, 0.5f - tx / kGradientSquare,
                            w - ty / kGradientSquare);
  }
}

// The stop of element i: false when a conversion raises.
bool ReadStop(const ArrayObject* colors, const ArrayObject* alphas, const ArrayObject* ratios, UInt32 i,
              Render::GradientRecord* out) {
  SInt32 color = 0;
  double alpha = 0, ratio = 0;
  if (!colors->GetElement(i).ToInt32(&color) || !alphas->GetElement(i).ToNumber(&alpha) ||
      !ratios->GetElement(i).ToNumber(&ratio))
    return false;
  const float r = float(ratio);
  // The first test is negated so that NaN gives 255 as well as large values do; a NaN alpha, by
  // contrast, gives 0. Fractions are cut off, so 127.9 becomes 127.
  out->Ratio = !(r < 255) ? UInt8(255) : r < 0 ? UInt8(0) : UInt8(r);
  out->ColorValue = Render::Color((AlphaByte(alpha * 255) << 24) | (UInt32(color) & 0xFFFFFF));
  return true;
}

// The gradient arguments into fill (null: only the type is tested). Every
// bad argument leaves the fill without gradient.
void ApplyGradient(VirtualMachine* vm, const Target& t, Render::ComplexFill* fill, UInt32 argc, const Value* argv) {
  // Fewer than four arguments end the call without an error, even if the type name is bad.
  if (argc < 4) return;
  ScriptString type;
  if (!ReadStringArg(vm, argc, argv, 0, &type)) return;
  const bool linear = type.CompareText("linear", 6, true) == 0;
  if (!linear && type.CompareText("radial", 6, true) != 0) {
    vm->ThrowArgumentError(kError_ParameterValue);
    return;
  }
  // Tested only after the type, so a bad type name raises its ArgumentError even for a Graphics
  // that draws nothing.
  if (!fill) return;
  const ArrayObject* colors = AsArrayObject(argv[1]);
  const ArrayObject* alphas = AsArrayObject(argv[2]);
  const ArrayObject* ratios = AsArrayObject(argv[3]);
  if (!colors || !alphas || !ratios) return;
  const MatrixObject* matrix = argc > 4 ? MatrixObject::FromValue(argv[4]) : nullptr;
  ScriptString spreadName;
  if (!ReadStringArg(vm, argc, argv, 5, &spreadName)) return;
  const UInt8 spread = argc <= 5                                              ? Render::GradientData::kSpreadPad
                       : spreadName.CompareText("reflect", 7, true) == 0 ? Render::GradientData::kSpreadReflect
                       : spreadName.CompareText("repeat", 6, true) == 0  ? Render::GradientData::kSpreadRepeat
                                                                         : Render::GradientData::kSpreadPad;
  ScriptString interpolation;
  if (!ReadStringArg(vm, argc, argv, 6, &interpolation)) return;
  const bool linearRGB = argc > 6 && interpolation.CompareText("linearRGB", 9, true) == 0;
  double focalArg = 0;
  if (!ReadNumberArg(argc, argv, 7, &focalArg)) return;
  float focal = argc > 7 ? float(focalArg) : 0.0f;
  // Comparing focal with itself finds NaN, which becomes 0; other values are limited to -1 through
  // 1. A radial gradient with 2.5 thus gets 1 and the focal kind, and one with 0 or NaN stays
  // plain radial. A linear gradient keeps its kind whatever the value.
  focal = focal != focal ? 0.0f : focal < -1 ? -1.0f : focal > 1 ? 1.0f : focal;
  const UInt8 kind = linear ? Render::GradientData::kLinear
                            : focal != 0 ? Render::GradientData::kFocal : Render::GradientData::kRadial;
  // The stop count is 16 bits: longer colour lists keep their first
  // 65535 entries.
  const UInt32 length = colors->GetLength();
  const UInt16 count = UInt16(length > 0xFFFF ? 0xFFFF : length);
  // Adopt takes over the reference that Create returns, so the early return in the stop loop gives
  // the gradient up again without extra code.
  Ptr<Render::GradientData> gradient = Ptr<Render::GradientData>::Adopt(Render::GradientData::Create(
      Memory::HeapOrGlobal(fill), kind, count,
      linearRGB ? Render::GradientData::kInterpolationLinearRGB : Render::GradientData::kInterpolationRGB));
  if (!gradient) return;
  gradient->SetFocalPoint(focal);
  gradient->SetSpreadMode(spread);
  Render::GradientRecord* stops = gradient->GetRecords();
  // The number of stops follows the colours alone. The gradient is attached to the fill after this
  // loop, so a conversion that raises halfway never leaves a partly read gradient in the fill.
  for (UInt32 i = 0; i < count; ++i)
    if (!ReadStop(colors, alphas, ratios, i, &stops[i])) return;
  fill->pGradient = gradient;
  // Both callers take fill from t's drawing context, so a fill that is not null means that t has a
  // drawing here.
  Notify(t);
  t.pDrawing->FinishPath(true);
  GradientMatrix(matrix, !linear, &fill->ImageMatrix);
}

void BeginGradientFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  Target t = TargetOf(vm, thisValue);
  // An empty target alone must not end the call, because a Graphics that draws nothing still has
  // its type argument checked. Only a pending error from the receiver stops it. The receiver is
  // looked up before the arguments here, the reverse of the path members.
  if (vm->IsExceptionPending()) return;
  // BeginGradientFill returns the context's own fill record, which ApplyGradient completes in
  // place.
  Render::ComplexFill* fill = t ? t.pDrawing->BeginGradientFill() : nullptr;
  ApplyGradient(vm, t, fill, argc, argv);
  // The new fill is current whatever the arguments were.
  if (t) t.pDrawing->OpenFill();
}

void LineGradientStyle(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  Target t = TargetOf(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  // A null fill is passed on when there is no drawing, which limits ApplyGradient to the type
  // check. There is no OpenFill here, since a line style opens no fill.
  ApplyGradient(vm, t, t ? t.pDrawing->LineGradientStyle() : nullptr, argc, argv);
}

// beginBitmapFill(bitmap, matrix = null, repeat = true, smooth = false):
// the bitmap's image resource (made now when needed) fills through the
// matrix, which maps bitmap pixels to shape pixels. A null bitmap, or one
// without image, does nothing.
void BeginBitmapFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  BitmapData* bitmap = nullptr;
  MatrixObject* matrix = nullptr;
  bool repeat = true, smooth = false;
  if (!ReadGeomArg(vm, argc, argv, 0, &kBitmapDataClassRecord, &bitmap) ||
      !ReadGeomArg(vm, argc, argv, 1, &kMatrixClassRecord, &matrix))
    return;
  ReadBooleanArg(argc, argv, 2, &repeat);
  ReadBooleanArg(argc, argv, 3, &smooth);
  Target t = TargetOf(vm, thisValue);
  // The image resource is asked for only when there is a target to draw on. A missing target,
  // bitmap, resource or image all end as a null image, so the one test below covers them.
  Vyx::ImageResource* resource = t && bitmap ? bitmap->GetImageResource() : nullptr;
  Render::ImageBase* image = resource ? resource->GetImage() : nullptr;
  if (!image) return;
  Render::Matrix2D m = Render::Matrix2D::Identity;
  if (matrix) matrix->ToRenderMatrix2D(&m);
  t.pDrawing->FinishPath(true);
  // The movie format's bitmap fill types: 0x40 repeating and smoothed,
  // 0x41 clipped and smoothed, 0x42 repeating, 0x43 clipped.
  const UInt32 type = repeat ? (smooth ? 0x40 : 0x42) : (smooth ? 0x41 : 0x43);
  t.pDrawing->BeginBitmapFill(type, image, m);
}

// Graphics - composed shapes

// tan 22.5° and sin 45°.
constexpr float kTan = 0.41421357f;
// sin 45° equals cos 45°, so one constant gives both coordinates of the point in the middle of a
// quarter arc.
constexpr float kSin = 0.70710677f;

// A curve with pixel coordinates in single precision.
void Curve(Vyx::DrawingContext* d, float cx, float cy, float ax, float ay) {
  d->CurveTo(cx * 20.0f, cy * 20.0f, ax * 20.0f, ay * 20.0f);
}

// Eight curves around (x, y) with radii rx, ry, from and back to
// (x + rx, y).
void DrawOval(Vyx::DrawingContext* d, float x, float y, float rx, float ry) {
  // Each curve spans 45°, with its control point where the tangents at its two ends meet, tan
  // 22.5° of a radius along the side. For radius 10 around (0, 0) the pen starts at (10, 0), and
  // the first curve has its control point at (10, 4.142) and its end at (7.071, 7.071).
  d->MoveTo((x + rx) * 20.0f, y * 20.0f);
  Curve(d, x + rx, y + ry * kTan, x + rx * kSin, y + ry * kSin);
  Curve(d, x + rx * kTan, y + ry, x, y + ry);
  Curve(d, x - rx * kTan, y + ry, x - rx * kSin, y + ry * kSin);
  Curve(d, x - rx, y + ry * kTan, x - rx, y);
  Curve(d, x - rx, y - ry * kTan, x - rx * kSin, y - ry * kSin);
  Curve(d, x - rx * kTan, y - ry, x, y - ry);
  Curve(d, x + rx * kTan, y - ry, x + rx * kSin, y - ry * kSin);
  Curve(d, x + rx, y - ry * kTan, x + rx, y);
}

void DrawRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[4];
  if (!ReadNumbers(argc, argv, 4, p)) return;
  // Only a NaN width or height raises; x and y are not tested. The check comes before the receiver
  // lookup, so it also applies to a Graphics that draws nothing.
  if (std::isnan(p[2]) || std::isnan(p[3])) {
    vm->ThrowArgumentError(kError_InvalidArgument);
    return;
  }
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  // The far edges are added up in double before the conversion to twips. drawRect(10, 10, 100, 50)
  // runs through (200, 200), (2200, 200), (2200, 1200) and (200, 1200), and the last line returns
  // to the start to close the outline.
  const double x = p[0], y = p[1], right = p[0] + p[2], bottom = p[1] + p[3];
  t.pDrawing->MoveTo(Twips(x), Twips(y));
  t.pDrawing->LineTo(Twips(right), Twips(y));
  t.pDrawing->LineTo(Twips(right), Twips(bottom));
  t.pDrawing->LineTo(Twips(x), Twips(bottom));
  t.pDrawing->LineTo(Twips(x), Twips(y));
  Changed(t);
}

void DrawCircle(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[3];
  if (!ReadNumbers(argc, argv, 3, p)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  const float r = float(p[2]);
  DrawOval(t.pDrawing, float(p[0]), float(p[1]), r, r);
  Changed(t);
}

void DrawEllipse(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double p[4];
  if (!ReadNumbers(argc, argv, 4, p)) return;
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  // The arguments give the bounding box, while DrawOval wants centre and radii. drawEllipse(10,
  // 20, 100, 50) has radii 50 and 25 around (60, 45).
  const float rx = float(p[2]) * 0.5f, ry = float(p[3]) * 0.5f;
  DrawOval(t.pDrawing, float(p[0]) + rx, float(p[1]) + ry, rx, ry);
  Changed(t);
}

void DrawRoundRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  double p[6];
  if (!ReadNumbers(argc, argv, 6, p)) return;
  // p[5] is left out of this test because NaN there stands for an omitted ellipse height, which
  // then takes the ellipse width.
  if (std::isnan(p[2]) || std::isnan(p[3]) || std::isnan(p[4])) {
    vm->ThrowArgumentError(kError_InvalidArgument);
    return;
  }
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  const float x = float(p[0]), y = float(p[1]), width = float(p[2]), height = float(p[3]);
  const float ellipseWidth = float(p[4]), ellipseHeight = std::isnan(p[5]) ? ellipseWidth : float(p[5]);
  // The ellipse sizes are diameters, and each radius is limited to half its side so that opposite
  // corners do not overlap. A 100 by 40 rectangle with an ellipse width of 200 and no height gets
  // rx = 50 and ry = 20.
  const float rx = std::fmin(ellipseWidth / 2, width / 2), ry = std::fmin(ellipseHeight / 2, height / 2);
  const float right = x + width, bottom = y + height;
  Vyx::DrawingContext* d = t.pDrawing;
  // The outline starts at the lower end of the right edge and runs along the bottom, left and top.
  // Each corner is two 45° curves around a centre that lies rx and ry inside the corner, and the
  // last line closes the path.
  d->MoveTo(right * 20.0f, (bottom - ry) * 20.0f);
  Curve(d, right, bottom - ry + ry * kTan, right - rx + rx * kSin, bottom - ry + ry * kSin);
  Curve(d, right - rx + rx * kTan, bottom, right - rx, bottom);
  d->LineTo((x + rx) * 20.0f, bottom * 20.0f);
  Curve(d, x + rx - rx * kTan, bottom, x + rx - rx * kSin, bottom - ry + ry * kSin);
  Curve(d, x, bottom - ry + ry * kTan, x, bottom - ry);
  d->LineTo(x * 20.0f, (y + ry) * 20.0f);
  Curve(d, x, y + ry - ry * kTan, x + rx - rx * kSin, y + ry - ry * kSin);
  Curve(d, x + rx - rx * kTan, y, x + rx, y);
  d->LineTo((right - rx) * 20.0f, y * 20.0f);
  Curve(d, right - rx + rx * kTan, y, right - rx + rx * kSin, y + ry - ry * kSin);
  Curve(d, right, y + ry - ry * kTan, right, y + ry);
  d->LineTo(right * 20.0f, (bottom - ry) * 20.0f);
  Changed(t);
}

// A curve with pixel coordinates in double precision.
void CurveD(Vyx::DrawingContext* d, double cx, double cy, double ax, double ay) {
  d->CurveTo(Twips(cx), Twips(cy), Twips(ax), Twips(ay));
}

void DrawRoundRectComplex(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  // The method record accepts any number of arguments, so the count is checked here.
  if (argc < 8) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  double p[8];
  if (!ReadNumbers(argc, argv, 8, p)) return;
  // Starts at 2 because x and y are not tested; width, height and the four radii must be numbers.
  for (UInt32 i = 2; i < 8; ++i) {
    if (std::isnan(p[i])) {
      vm->ThrowArgumentError(kError_InvalidArgument);
      return;
    }
  }
  Target t = TargetOf(vm, thisValue);
  if (!t) return;
  const double x = p[0], y = p[1], right = p[0] + p[2], bottom = p[1] + p[3];
  // Each radius is limited to twice the shorter side.
  const double limit = 2 * std::fmin(p[2], p[3]);
  double radii[4];
  // Only the upper end is limited. A 100 by 40 rectangle has limit 80, so a radius of 90 becomes
  // 80 and one of 30 stays. The script passes the radii as top left, top right, bottom left,
  // bottom right.
  for (UInt32 i = 0; i < 4; ++i) radii[i] = p[4 + i] > limit ? limit : p[4 + i];
  const double tl = radii[0], tr = radii[1], bl = radii[2], br = radii[3];
  // 1 - tan 22.5° and 1 - sin 45°.
  const double pc = 0.585786437626905, q = 0.2928932188134524;
  Vyx::DrawingContext* d = t.pDrawing;
  d->MoveTo(Twips(right), Twips(bottom - br));
  // The offsets here are measured from the corner, not from the arc's centre as in DrawRoundRect,
  // hence the constants taken from 1. With right = 100, bottom = 50 and br = 10 the pen goes from
  // (100, 40) around (100, 44.142) to (97.071, 47.071), then around (94.142, 50) to (90, 50).
  CurveD(d, right, bottom - pc * br, right - q * br, bottom - q * br);
  CurveD(d, right - pc * br, bottom, right - br, bottom);
  d->LineTo(Twips(x + bl), Twips(bottom));
  CurveD(d, x + pc * bl, bottom, x + q * bl, bottom - q * bl);
  CurveD(d, x, bottom - pc * bl, x, bottom - bl);
  d->LineTo(Twips(x), Twips(y + tl));
  CurveD(d, x, y + pc * tl, x + q * tl, y + q * tl);
  CurveD(d, x + pc * tl, y, x + tl, y);
  d->LineTo(Twips(right - tr), Twips(y));
  CurveD(d, right - pc * tr, y, right - q * tr, y + q * tr);
  CurveD(d, right, y + pc * tr, right, y + tr);
  d->LineTo(Twips(right), Twips(bottom - br));
  Changed(t);
}

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }
// Members with this signature handle the count themselves: lineStyle returns without arguments,
// the gradient members ignore fewer than four, and drawRoundRectComplex raises below eight.
constexpr UInt32 kOpenList = Method(0, kMethod_AnyCount);

const NativeMethodRecord kGraphicsMethods[15] = {
    {Clear, nullptr, "clear", nullptr, Method(0, 0)},
    {BeginFill, nullptr, "beginFill", nullptr, Method(1, 2)},
    {BeginGradientFill, nullptr, "beginGradientFill", nullptr, kOpenList},
    {BeginBitmapFill, nullptr, "beginBitmapFill", nullptr, Method(1, 4)},
    {LineGradientStyle, nullptr, "lineGradientStyle", nullptr, kOpenList},
    {LineStyle, nullptr, "lineStyle", nullptr, kOpenList},
    {DrawRect, nullptr, "drawRect", nullptr, Method(4, 4)},
    {DrawRoundRect, nullptr, "drawRoundRect", nullptr, Method(5, 6)},
    {DrawRoundRectComplex, nullptr, "drawRoundRectComplex", nullptr, kOpenList},
    {DrawCircle, nullptr, "drawCircle", nullptr, Method(3, 3)},
    {DrawEllipse, nullptr, "drawEllipse", nullptr, Method(4, 4)},
    {MoveTo, nullptr, "moveTo", nullptr, Method(2, 2)},
    {LineTo, nullptr, "lineTo", nullptr, Method(2, 2)},
    {CurveTo, nullptr, "curveTo", nullptr, Method(4, 4)},
    {EndFill, nullptr, "endFill", nullptr, Method(0, 0)},
};

StaticTraits* BuildGraphicsClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<GraphicsObject>>(vm, &kGraphicsClassRecord, kTypeCode_None);
}

}  // namespace

const NativeTypeRecord kGraphicsType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "Graphics",
                                        "flash.display", &kObjectType, kNoInterfaces};

// The 15 is the length of kGraphicsMethods and must change together with that array when a method
// is added or removed.
const NativeClassRecord kGraphicsClassRecord = {&kGraphicsType, BuildGraphicsClass, 0, 0, 15, 0,
                                                nullptr,        nullptr,            kGraphicsMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
