// TransformClass - flash.geom.Transform: instances, members and records.
#include "as3/lib/flash_geom/TransformClass.h"

#include <cmath>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_geom/ColorTransformClass.h"
#include "as3/lib/flash_geom/DisplayLink.h"
#include "as3/lib/flash_geom/Matrix3DClass.h"
#include "as3/lib/flash_geom/MatrixClass.h"
#include "as3/lib/flash_geom/PerspectiveProjectionClass.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Gives scripts a view of one display object's matrix, colour transform, 3D matrix, perspective
// and pixel bounds. A Transform holds only a weak proxy, so each member first resolves it and has
// an answer for when no object is there. Getters build new geometry objects from the display
// object, converting twips to pixels; setters convert back, update the display object and end its
// timeline control, except for the perspective setter. Matrix3D and PerspectiveProjection results
// are also bound to the display object through a DisplayObjectTarget, so later changes to them
// reach it.
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 180 / kPi;

const NativeTypeRecord kTransformType = {NativeTypeRecord::kFlag_Always, "Transform", "flash.geom", &kObjectType,
                                         kNoInterfaces};

// The object behind a weak proxy, or null without a proxy or once the object is gone. The untyped
// pointer goes back to WeakRefCounted first, the base ProxyOf got the proxy from, so that the
// second cast can adjust the address correctly. The pointer is not counted and should be fetched
// again for each use.
Vyx::DisplayObjectBase* ProxyObject(const Ambrel::WeakProxy* proxy) {
  void* object = proxy ? proxy->GetObject() : nullptr;
  return object ? static_cast<Vyx::DisplayObjectBase*>(static_cast<WeakRefCounted*>(object)) : nullptr;
}

// The proxy comes with one count, which the caller must release or hand on.
Ambrel::WeakProxy* ProxyOf(Vyx::DisplayObjectBase* object) {
  return object ? static_cast<WeakRefCounted*>(object)->GetWeakProxy() : nullptr;
}

float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Euler angles (radians) of the rotation in m's 3x3 part with the column
// scales taken out: x, then y, then z.
void EulerAngles(const Render::AffineMatrix3D& m, const float scale[3], double out[3]) {
  double r[3][3];
  // A column of scale 0 has no direction, so it becomes zeros instead of a division by zero.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[row][col] = scale[col] != 0 ? m.M[row][col] / scale[col] : 0;
  const double sy = -r[2][0];
  // Rounding can push the sine slightly past 1, for example to 1.0000001, and asin would then
  // return NaN.
  out[1] = std::asin(sy < -1 ? -1 : (sy > 1 ? 1 : sy));
  // When y is near 90 or -90 degrees its cosine vanishes, and with it the four elements used here
  // for x and z. Only a combination of x and z is then determined, so the other branch puts all of
  // it into x and sets z to 0.
  if (std::fabs(std::cos(out[1])) > 1e-6) {
    out[0] = std::atan2(r[2][1], r[2][2]);
    out[2] = std::atan2(r[1][0], r[0][0]);
  } else {
    out[0] = std::atan2(-r[1][2], r[1][1]);
    out[2] = 0;
  }
}

// What a Matrix3D bound by the matrix3D getter or getRelativeMatrix3D,
// or a PerspectiveProjection bound by its getter or setter, sends to the
// display object. Made for one link, which destroys it.
class DisplayObjectTarget : public DisplayTransformTarget {
 public:
  // Takes over the caller's count on proxy; the destructor gives it back.
  explicit DisplayObjectTarget(Ambrel::WeakProxy* proxy) : mpProxy(proxy) {}
  ~DisplayObjectTarget() override {
    if (mpProxy) mpProxy->Release();
  }
  // A copy would release the same count a second time.
  DisplayObjectTarget(const DisplayObjectTarget&) = delete;
  DisplayObjectTarget& operator=(const DisplayObjectTarget&) = delete;

  // Like the other setters here, resolves the proxy on each call, so a geometry object that
  // outlives its display object simply stops having an effect.
  void SetMatrix3D(const Render::AffineMatrix3D& m) override {
    if (Vyx::DisplayObjectBase* d = ProxyObject(mpProxy)) ApplyDisplayMatrix3D(d, m);
  }
  void SetPerspectiveFieldOfView(float degrees) override {
    if (Vyx::DisplayObjectBase* d = ProxyObject(mpProxy)) d->SetFieldOfView(degrees);
  }
  void SetPerspectiveFocalLength(float focalLengthTwips) override {
    if (Vyx::DisplayObjectBase* d = ProxyObject(mpProxy)) d->SetFocalLength(focalLengthTwips);
  }
  // The centre, given in the parent's space, goes to the display object
  // in stage coordinates.
  void SetProjectionCenter(float xTwips, float yTwips) override {
    Vyx::DisplayObjectBase* d = ProxyObject(mpProxy);
    if (!d) return;
    Render::PointF centre(xTwips, yTwips);
    // Without a parent the point is passed on unchanged.
    if (Vyx::DisplayObjectBase* parent = d->GetParent())
      centre = parent->LocalToGlobal(Render::Point3F(xTwips, yTwips, 0));
    d->SetProjectionCenter(centre);
  }
  // The target no longer exists when this returns, so the link must not touch it afterwards.
  void OnUnlinked() override { HeapDelete(this); }

 private:
  Ambrel::WeakProxy* mpProxy;  // one count
};

// Binds a geometry object (Matrix3D, PerspectiveProjection) to d; owner
// is that object. Nothing when no target can be made.
template <typename T>
void BindToDisplay(T* object, Vyx::DisplayObjectBase* d) {
  Ambrel::WeakProxy* proxy = ProxyOf(d);
  if (!proxy) return;
  DisplayObjectTarget* target = HeapNew<DisplayObjectTarget>(object->GetVM()->GetHeap(), proxy);
  // Until a target exists the proxy count still belongs to this function, so it is released here;
  // otherwise the target's destructor does it.
  if (!target) {
    proxy->Release();
    return;
  }
  object->Bind(object, target);
}

// The width of the movie's visible frame in pixels; 500 without a movie.
float FrameWidth(Vyx::DisplayObjectBase* d) {
  const Vyx::MovieImpl* movie = d->GetMovieImpl();
  return movie ? movie->GetVisibleFrameRect().Width() : 500.0f;
}

// The focal length (pixels) at which the field of view spans the width
// of the movie's visible frame.
double FocalLengthForFrame(Vyx::DisplayObjectBase* d, double fieldOfViewDegrees) {
  // Half the width divided by the tangent of half the angle. A frame 500 pixels wide seen at 90
  // degrees gives 250 / tan(45) = 250.
  return FrameWidth(d) * 0.5 / std::tan(fieldOfViewDegrees * 0.5 * kPi / 180);
}

// The movie's root display object (the stage's main timeline).
bool IsMovieRoot(Vyx::DisplayObjectBase* d) {
  // Each step may be missing, such as a display object without a movie or a stage without a root
  // clip; the answer is then false.
  Vyx::MovieImpl* movie = d->GetMovieImpl();
  const ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr;
  const StageObject* stage = root ? root->GetStage() : nullptr;
  const Vyx::DisplayObjectBase* clip = stage ? stage->GetRootClip() : nullptr;
  return clip && clip == d;
}

}  // namespace

// TransformObject

TransformObject::~TransformObject() {
  if (mpProxy) mpProxy->Release();
}

// Views object from now on, or nothing when it is null. The new count is taken before the old one
// is released, so binding again to the same object does not let the count dip in between. False
// means that an object was given but no proxy could be had, and the Transform then views nothing.
bool TransformObject::Bind(Vyx::DisplayObjectBase* object) {
  Ambrel::WeakProxy* proxy = ProxyOf(object);
  if (mpProxy) mpProxy->Release();
  mpProxy = proxy;
  return proxy || !object;
}

Vyx::DisplayObjectBase* TransformObject::GetDisplayObject() const { return ProxyObject(mpProxy); }

// Sets a 2D matrix in twips and brings the separate geometry record into line with it. Rotation is
// the direction of the first column and the scales are column lengths in percent: a 0, b 2, c -2,
// d 0 gives rotation 90 and both scales 200. Being lengths, the scales are not negative.
void ApplyDisplayMatrix(Vyx::DisplayObjectBase* d, const Render::Matrix2D& m) {
  d->SetMatrix(m);
  // The record is read, changed and written back whole, so the fields not assigned here keep their
  // values.
  Vyx::GeomData g = d->GetGeomData();
  const double a = m.M[0][0], b = m.M[1][0], c = m.M[0][1], dd = m.M[1][1];
  g.X = Vyx::SaturateToSInt32(m.M[0][3]);
  g.Y = Vyx::SaturateToSInt32(m.M[1][3]);
  g.Rotation = std::atan2(b, a) * kDegreesPerRadian;
  g.XScale = std::sqrt(a * a + b * b) * 100;
  g.YScale = std::sqrt(c * c + dd * dd) * 100;
  d->SetGeomData(g);
  d->SetTimelineControlled(false);
}

// The 3D counterpart of ApplyDisplayMatrix, used by the matrix3D setter and by bound Matrix3D
// objects. The column lengths become the scales, and EulerAngles divides by them to find the three
// angles.
void ApplyDisplayMatrix3D(Vyx::DisplayObjectBase* d, const Render::AffineMatrix3D& m) {
  d->SetMatrix3D(m);
  Vyx::GeomData g = d->GetGeomData();
  g.X = Vyx::SaturateToSInt32(m.M[0][3]);
  g.Y = Vyx::SaturateToSInt32(m.M[1][3]);
  g.Z = Vyx::SaturateToSInt32(m.M[2][3]);
  const float scale[3] = {Length3(m.M[0][0], m.M[1][0], m.M[2][0]), Length3(m.M[0][1], m.M[1][1], m.M[2][1]),
                          Length3(m.M[0][2], m.M[1][2], m.M[2][2])};
  double angles[3];
  EulerAngles(m, scale, angles);
  g.XRotation = angles[0] * kDegreesPerRadian;
  g.YRotation = angles[1] * kDegreesPerRadian;
  // The z angle goes into Rotation, the same field that the 2D path fills.
  g.Rotation = angles[2] * kDegreesPerRadian;
  g.XScale = double(scale[0]) * 100;
  g.YScale = double(scale[1]) * 100;
  g.ZScale = double(scale[2]) * 100;
  d->SetGeomData(g);
  d->SetTimelineControlled(false);
}

namespace {

TransformObject* ThisTransform(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<TransformObject>(vm, *thisValue, &kTransformClassRecord);
}

// The receiver's display object; null with TypeError pending for a bad
// receiver, null without one for a Transform that views nothing.
Vyx::DisplayObjectBase* ThisDisplay(VirtualMachine* vm, const Value* thisValue, bool* ok) {
  TransformObject* t = ThisTransform(vm, thisValue);
  *ok = t != nullptr;
  // A null result alone does not tell the two cases apart, so callers test ok before they write a
  // result.
  return t ? t->GetDisplayObject() : nullptr;
}

// Values go out in the script order a, b, c, d, tx, ty, read column by column. Only the
// translation has a unit: 200 twips times 0.05 is 10 pixels.
void StoreRenderMatrix(VirtualMachine* vm, Value* result, const Render::Matrix2D& m) {
  const double values[6] = {m.M[0][0], m.M[1][0], m.M[0][1], m.M[1][1], m.M[0][3] * 0.05f, m.M[1][3] * 0.05f};
  StoreMatrixResult(vm, result, values);
}

// The argument at index coerced to type and taken as T; null for null,
// absent or another class.
template <typename T>
T* CoercedArg(VirtualMachine* vm, UInt32 argc, const Value* argv, const NativeTypeRecord* type) {
  CountedValue v;
  // A failed coercion leaves an exception pending and also yields null, so callers must check for
  // the exception before they treat null as a null argument.
  ReadCoercedArg(vm, argc, argv, 0, type, &v);
  return T::FromValue(v);
}

// Transform - members

void MatrixGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  // A Transform that views nothing reads as a default matrix, whereas the matrix3D and pixelBounds
  // getters return null.
  if (ok) StoreRenderMatrix(vm, result, d ? d->GetMatrix() : Render::Matrix2D());
}

// Applies a Matrix to the display object. The argument is coerced even when there is no display
// object, so a wrong type raises either way. A null argument leaves the matrix as it is but still
// ends timeline control.
void MatrixSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  const MatrixObject* m = ok ? CoercedArg<MatrixObject>(vm, argc, argv, &kMatrixType) : nullptr;
  if (!d || vm->IsExceptionPending()) return;
  if (m) {
    const float tx = float(m->Tx) * 20.0f, ty = float(m->Ty) * 20.0f;
    // The constructor takes the values row by row, so C comes before B. Pixels become twips: a Tx
    // of 1.5 is stored as 30.
    d->SetMatrix(Render::Matrix2D(float(m->A), float(m->C), float(m->B), float(m->D), tx, ty));
    Vyx::GeomData g = d->GetGeomData();
    // The geometry record is computed from the script's doubles rather than from the matrix just
    // narrowed to float.
    g.X = Vyx::SaturateToSInt32(m->Tx * 20);
    g.Y = Vyx::SaturateToSInt32(m->Ty * 20);
    g.Rotation = std::atan2(m->B, m->A) * kDegreesPerRadian;
    g.XScale = std::sqrt(m->A * m->A + m->B * m->B) * 100;
    g.YScale = std::sqrt(m->C * m->C + m->D * m->D) * 100;
    d->SetGeomData(g);
  }
  d->SetTimelineControlled(false);
}

void ConcatenatedMatrixGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                           Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  Render::Matrix2D m;
  // Starts with the object's own matrix and appends each parent in turn up to the top. The order
  // matters because matrix products do not commute.
  for (Vyx::DisplayObjectBase* p = d; p; p = p->GetParent()) m.Append(p->GetMatrix());
  StoreRenderMatrix(vm, result, m);
}

void ColorTransformGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (ok) StoreColorTransformResult(vm, result, d ? d->GetCxform() : Render::Cxform());
}

void ColorTransformSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  const ColorTransformObject* c = ok ? CoercedArg<ColorTransformObject>(vm, argc, argv, &kColorTransformType) : nullptr;
  if (!d || vm->IsExceptionPending()) return;
  // A null argument applies this default colour transform, unlike the matrix setter, which keeps
  // the old matrix.
  Render::Cxform cx;
  if (c) c->ToCxform(&cx);
  d->SetCxform(cx);
  d->SetTimelineControlled(false);
}

void ConcatenatedColorTransformGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                                   UInt32, Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  Render::Cxform cx;
  for (Vyx::DisplayObjectBase* p = d; p; p = p->GetParent()) cx.Append(p->GetCxform());
  StoreColorTransformResult(vm, result, cx);
}

// A new Matrix3D of d's 3x4 matrix m, bound to d.
void StoreBoundMatrix3D(VirtualMachine* vm, Value* result, Vyx::DisplayObjectBase* d,
                        const Render::AffineMatrix3D& m) {
  Render::Matrix4x4d values;
  Matrix3DFromDisplayMatrix(m, &values);
  StoreMatrix3DResult(vm, result, values);
  // result may hold null when no Matrix3D could be made, and then there is nothing to bind.
  if (Matrix3DObject* made = Matrix3DObject::FromValue(*result)) BindToDisplay(made, d);
}

void Matrix3DGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  if (!d) {
    result->SetNull();
    return;
  }
  StoreBoundMatrix3D(vm, result, d, d->GetMatrix3D());
}

void Matrix3DSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                 Value* argv) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  const Matrix3DObject* m = ok ? CoercedArg<Matrix3DObject>(vm, argc, argv, &kMatrix3DType) : nullptr;
  if (!d || vm->IsExceptionPending()) return;
  if (m) {
    Render::AffineMatrix3D twips;
    Matrix3DToDisplayMatrix(m->Values, &twips);
    // Ends timeline control itself, so returning here skips nothing.
    ApplyDisplayMatrix3D(d, twips);
    return;
  }
  // Back to 2D: the geometry record starts over.
  if (d->HasOwn3D()) d->ResetGeomData(false);
  d->SetTimelineControlled(false);
}

// Builds a new PerspectiveProjection from the display object's settings and binds it. The result
// is null when the Transform views nothing or when both field of view and focal length are 0.
void PerspectiveProjectionGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32, Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  result->SetNull();
  if (!d || (d->GetFieldOfView() == 0 && d->GetFocalLength() == 0)) return;
  const Vyx::MovieImpl* movie = d->GetMovieImpl();
  const bool isRoot = IsMovieRoot(d);
  // A centre never set reads as (0, 0), which the constructor takes as
  // its default; the root's (0, 0) is the middle of the frame.
  Render::PointF centre = d->GetProjectionCenter();
  if (std::isnan(centre.x) || std::isnan(centre.y)) {
    centre = Render::PointF(0, 0);
  } else if (Vyx::DisplayObjectBase* parent = d->GetParent()) {
    Render::PointF local;
    // Undoes the conversion to stage coordinates made in SetProjectionCenter. If the point cannot
    // be converted, the stage coordinates are used as they are.
    if (parent->GlobalToLocal(&local, centre)) centre = local;
  }
  // A visible frame of 11000 by 8000 twips from the origin gives the centre (5500, 4000), which is
  // (275, 200) in pixels below.
  if (isRoot && centre.x == 0 && centre.y == 0) {
    const Render::RectF frame = movie ? movie->GetVisibleFrameRectTwips() : Render::RectF();
    centre = Render::PointF((frame.x1 + frame.x2) * 0.5f, (frame.y1 + frame.y2) * 0.5f);
  }
  // In the order the constructor takes them: field of view in degrees, focal length, then centre x
  // and y, the last three in pixels.
  const double numbers[4] = {d->GetFieldOfView(), double(float(d->GetFocalLength()) * 0.05f),
                             double(centre.x * 0.05f), double(centre.y * 0.05f)};
  CountedValue args[4];
  for (int i = 0; i < 4; ++i) args[i].SetNumber(numbers[i]);
  StaticTraits* type = vm->FindClassTraitsForTypeRecord(&kPerspectiveProjectionType, vm->GetSystemDomain());
  InstanceTraits* traits = type ? type->GetInstanceTraits() : nullptr;
  PerspectiveProjectionObject* p =
      NewGeomObject<PerspectiveProjectionObject>(traits, &kPerspectiveProjectionClassRecord);
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<PerspectiveProjectionObject> holder(vm, result);
  if (!p) return;
  // Adopted before InitInstance so that result already holds the object while its constructor code
  // runs.
  holder.Adopt(p);
  p->InitInstance(4, args);
  // Bound only after InitInstance, so the initial values are not sent back to the display object
  // they came from.
  BindToDisplay(p, d);
  if (isRoot) p->FocalLength = float(FocalLengthForFrame(d, p->FieldOfView));
}

// Makes the display object follow the given projection. Null is ignored. The focal length the
// script had set is replaced by one worked out from the field of view and the frame width. Binding
// must come first, because the two Send calls go to the bound target.
void PerspectiveProjectionSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                              Value* argv) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  PerspectiveProjectionObject* p =
      ok ? CoercedArg<PerspectiveProjectionObject>(vm, argc, argv, &kPerspectiveProjectionType) : nullptr;
  if (!d || !p || vm->IsExceptionPending()) return;
  BindToDisplay(p, d);
  p->FocalLength = float(FocalLengthForFrame(d, p->FieldOfView));
  p->SendPerspective();
  p->SendCenter();
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone would
// give -2.
double RoundHalfAway(float v) { return v < 0 ? -std::floor(-double(v) + 0.5) : std::floor(double(v) + 0.5); }

void PixelBoundsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  if (!d) {
    result->SetNull();
    return;
  }
  Render::RectF b;
  // The object's own matrix is applied, so the bounds are in its parent's space.
  d->GetBounds(&b, d->GetMatrix());
  // The size is rounded on its own, not taken from rounded edges. Edges at 0.4 and 1.6 pixels give
  // x 0 and width 1, although the right edge alone would round to 2.
  StoreRectangleResult(vm, result, RoundHalfAway(b.x1 * 0.05f), RoundHalfAway(b.y1 * 0.05f),
                       RoundHalfAway((b.x2 - b.x1) * 0.05f), RoundHalfAway((b.y2 - b.y1) * 0.05f));
}

// The display object of the DisplayObject argument, made when it has
// none yet; *isNull for null, absent or another class.
Vyx::DisplayObjectBase* DisplayOfArg(VirtualMachine* vm, UInt32 argc, const Value* argv, bool* isNull) {
  DisplayObject* object = nullptr;
  *isNull = false;
  // isNull stays false when the read raises, so the caller has to check for the exception before
  // it looks at either result.
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &object)) return nullptr;
  *isNull = object == nullptr;
  return object ? object->GetDisplayObject() : nullptr;
}

// The 3D matrix that takes the display object's space into that of the argument. The argument is
// checked first, so null raises a TypeError even when the Transform views nothing.
void GetRelativeMatrix3D(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv) {
  bool ok;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, thisValue, &ok);
  if (!ok) return;
  bool isNull = false;
  Vyx::DisplayObjectBase* relative = DisplayOfArg(vm, argc, argv, &isNull);
  if (vm->IsExceptionPending()) return;
  if (isNull) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  if (!d) {
    result->SetNull();
    return;
  }
  Render::AffineMatrix3D inverse;
  // An argument without a display object counts as having a default world matrix.
  inverse.SetInverse(relative ? relative->GetWorldMatrix3D() : Render::AffineMatrix3D());
  Render::AffineMatrix3D m;
  // Goes from the object's space to the world and from there into the other object's space. With
  // pure translations of 300 and 100 twips along x the result is 200.
  m.SetProduct(inverse, d->GetWorldMatrix3D());
  StoreBoundMatrix3D(vm, result, d, m);
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// Properties without a setter record are read-only to scripts: the two concatenated ones and
// pixelBounds. The size 12 must agree with the count in kTransformClassRecord.
const NativeMethodRecord kTransformInstanceMethods[12] = {
    {MatrixGet, &kMatrixType, "matrix", nullptr, kGetter},
    {MatrixSet, nullptr, "matrix", nullptr, kSetter},
    {ConcatenatedMatrixGet, &kMatrixType, "concatenatedMatrix", nullptr, kGetter},
    {ColorTransformGet, &kColorTransformType, "colorTransform", nullptr, kGetter},
    {ColorTransformSet, nullptr, "colorTransform", nullptr, kSetter},
    {ConcatenatedColorTransformGet, &kColorTransformType, "concatenatedColorTransform", nullptr, kGetter},
    {Matrix3DGet, &kMatrix3DType, "matrix3D", nullptr, kGetter},
    {Matrix3DSet, nullptr, "matrix3D", nullptr, kSetter},
    {PerspectiveProjectionGet, &kPerspectiveProjectionType, "perspectiveProjection", nullptr, kGetter},
    {PerspectiveProjectionSet, nullptr, "perspectiveProjection", nullptr, kSetter},
    {PixelBoundsGet, &kRectangleType, "pixelBounds", nullptr, kGetter},
    {GetRelativeMatrix3D, &kMatrix3DType, "getRelativeMatrix3D", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
};

StaticTraits* BuildTransformClass(VirtualMachine* vm) {
  return BuildGeomClass<TransformObject>(vm, &kTransformClassRecord);
}

}  // namespace

// The field count is 0 and the field table null because a Transform stores no script values; its
// properties all go through the methods above.
const NativeClassRecord kTransformClassRecord = {
    &kTransformType, BuildTransformClass, 0, 0, 12, 0, nullptr, nullptr, kTransformInstanceMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
