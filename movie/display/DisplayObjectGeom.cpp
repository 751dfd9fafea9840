// DisplayObjectBase and DisplayObject - geometry: the script-visible
// transform properties over the geometry record, the matrix rebuilt from
// the record's base matrix, 3D transforms and perspective, world matrices
// and point conversion. Property values are doubles in pixels, percent and
// degrees; NaN is ignored and a matrix that is not finite is not applied.
#include "movie/display/DisplayObject.h"

#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "render/NodeRef.h"

#include <math.h>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxScale = 1e16;

// The bounds are the largest float, so a double that would overflow when narrowed is refused
// before the cast. NaN fails both comparisons and is refused too, so no separate test is needed.
bool IsFiniteFloat(double v) { return v >= -3.4028234663852886e38 && v <= 3.4028234663852886e38; }

// Walks count floats in a row from values; callers pass the address of M[0][0] and the size of the
// whole matrix, 8 for the 2D rows of four and 12 for the 3D ones.
bool AllFinite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!IsFiniteFloat(values[i])) return false;
  return true;
}

// The remainder by 360 (sign of v) brought into -180..180; NaN for an
// infinite v.
double WrapDegrees(double v) {
  // fmod leaves a value between -360 and 360, so one correction is enough: 270 becomes -90, -190
  // becomes 170 and 725 becomes 5. Exactly 180 and -180 both stay as they are.
  double r = fmod(v, 360.0);
  if (r > 180.0) r -= 360.0;
  else if (r < -180.0) r += 360.0;
  return r;
}

// Infinities count as 0 for the positions and viewing values.
double InfinityToZero(double v) { return isinf(v) ? 0.0 : v; }

// Angle of the record's rotation relative to the base matrix's x axis.
float RelativeAngle(const GeomData& g) {
  const Render::Matrix2D& b = g.BaseMatrix;
  // The angle still to be added to the base matrix, in radians. With a base already turned by 30
  // degrees and a record rotation of 90, the result is 60 degrees; right after GetGeomData has
  // decomposed a matrix it is about 0, so a rebuild gives that matrix back.
  return SaturateToFloat(g.Rotation * kPi / 180.0) - atan2f(b.M[1][0], b.M[0][0]);
}

// The scale a column applies, 1.0 for 100 percent. The sum is made in double because the square of
// a large float, such as 1e30, no longer fits a float.
double ColumnLength(const Render::Matrix2D& m, int column) {
  const double x = m.M[0][column], y = m.M[1][column];
  return sqrt(x * x + y * y);
}

// Columns f0 * R(a) * base column 0 and f1 * R(a) * base column 1 with
// translation (tx, ty); false when a value does not fit a float.
bool BuildScaledRotation(const Render::Matrix2D& b, float a, double f0, double f1, float tx, float ty,
                         Render::Matrix2D* out) {
  // Both columns turn by the same angle, so skew or mirroring in the base matrix survives. With an
  // identity base, a quarter turn, f0 = 2 and f1 = 1, the columns become about (0, 2) and (-1, 0).
  const double c = cosf(a), s = sinf(a);
  const double m00 = f0 * (c * b.M[0][0] - s * b.M[1][0]);
  const double m10 = f0 * (s * b.M[0][0] + c * b.M[1][0]);
  const double m01 = f1 * (c * b.M[0][1] - s * b.M[1][1]);
  const double m11 = f1 * (s * b.M[0][1] + c * b.M[1][1]);
  // A NaN or infinite factor, such as one from a division by a zero column length, ends here as
  // well. The output is left untouched on failure, so callers must test the result before using
  // it.
  if (!IsFiniteFloat(m00) || !IsFiniteFloat(m10) || !IsFiniteFloat(m01) || !IsFiniteFloat(m11) ||
      !IsFiniteFloat(tx) || !IsFiniteFloat(ty))
    return false;
  *out = Render::Matrix2D(float(m00), float(m01), float(m10), float(m11), tx, ty);
  return true;
}

// Normalised pick point (-1..1, y up) of a stage point in twips.
Render::PointF PickPoint(const MovieImpl* movie, double x, double y) {
  // The point is scaled by the frame's size: with a frame 11000 twips wide, x = 2750 gives 0.25 *
  // 2 - 1 = -0.5. The y result is negated because stage y grows downwards.
  const Render::RectF frame = movie->GetVisibleFrameRectTwips();
  const double nx = x / (double(frame.x2) - frame.x1) * 2.0 - 1.0;
  const double ny = -(y / (double(frame.y2) - frame.y1) * 2.0 - 1.0);
  return Render::PointF(SaturateToFloat(nx), SaturateToFloat(ny));
}

}  // namespace

// Matrices

Render::Matrix2D DisplayObjectBase::GetMatrix() const {
  // A lifted object's own matrix lives in mpSavedMatrix, since the entry then carries a matrix
  // recomposed for its new place in the render tree. Reading the entry would return that one
  // instead.
  if (IsLifted() && mpSavedMatrix) return mpSavedMatrix->Matrix.To2D();
  if (mpRenderEntry) return mpRenderEntry->GetNative()->M2D;
  return Render::Matrix2D::Identity;
}

Render::AffineMatrix3D DisplayObjectBase::GetMatrix3D() const {
  if (IsLifted() && mpSavedMatrix) return mpSavedMatrix->Matrix;
  if (mpRenderEntry) {
    const Render::NodeData* d = mpRenderEntry->GetNative();
    // An entry without the 3D flag answers with its 2D matrix widened to 3D, so callers can
    // compose 2D and 3D objects in one chain.
    return (d->Flags & Render::kNodeFlag_3D) ? d->M3D : Render::AffineMatrix3D(d->M2D);
  }
  return Render::AffineMatrix3D::Identity;
}

// Writes to the same place GetMatrix reads from: the saved matrix while lifted, else the entry,
// which is made here when missing. If no entry can be made the matrix is dropped, but the
// perspective is still refreshed.
void DisplayObjectBase::SetMatrix(const Render::Matrix2D& m) {
  if (IsLifted() && mpSavedMatrix) {
    mpSavedMatrix->Matrix.SetFrom2D(m);
    // The movie recomposes the lifted entry's matrix from the saved one.
    if (mpRenderEntry) mpRenderEntry->GetWritableData(Render::kChange_Matrix);
  } else if (Render::ContextEntry* entry = GetRenderNode()) {
    Render::NodeRef(entry).SetMatrix(m);
  }
  // The projection centre is offset by the record's X and Y, so a move can change the view and
  // projection. Without a 3D record this returns at once.
  UpdateViewAndPerspective();
}

void DisplayObjectBase::SetMatrix3D(const Render::AffineMatrix3D& m) {
  if (IsLifted() && mpSavedMatrix) {
    mpSavedMatrix->Matrix = m;
    // HasOwn3D reads this flag instead of the entry's while the object is lifted, so it must be
    // set together with the matrix.
    mpSavedMatrix->Is3D = 1;
    if (mpRenderEntry) mpRenderEntry->GetWritableData(Render::kChange_Matrix);
  } else if (Render::ContextEntry* entry = GetRenderNode()) {
    Render::NodeRef(entry).SetMatrix3D(m);
  }
  UpdateViewAndPerspective();
}

bool DisplayObjectBase::Has3D() const { return HasOwn3D(); }

bool DisplayObjectBase::HasOwn3D() const {
  // Follows the same rule as GetMatrix: while the object is lifted, the saved matrix decides and
  // the entry's flag is not consulted.
  if (IsLifted() && mpSavedMatrix) return mpSavedMatrix->Is3D != 0;
  return mpRenderEntry && (mpRenderEntry->GetNative()->Flags & Render::kNodeFlag_3D) != 0;
}

void DisplayObjectBase::ApplyMatrixIfFinite(const Render::Matrix2D& m) {
  // All 8 values are tested, and one that is not finite drops the whole matrix, so the last
  // applied matrix stays in force. SetMatrix is virtual, so the scroll rectangle handling of
  // DisplayObject is applied too.
  if (AllFinite(&m.M[0][0], 8)) SetMatrix(m);
}

const ScrollRectData* DisplayObjectBase::GetScrollRectData() const {
  // DisplayObject is the only subclass of the base.
  return static_cast<const DisplayObject*>(this)->mpScrollRect;
}

// The scroll rectangle's saved matrix is the object's own; the entry shows
// the content shifted by (-left, -top) and the clip shape sits at
// (left, top) inside it.
Render::Matrix2D DisplayObject::GetMatrix() const {
  // Tested before the lifted case, because with a scroll rectangle the base class holds the
  // shifted matrix in either state. Returning that would make a read followed by a write shift the
  // content again.
  if (mpScrollRect) return mpScrollRect->Saved.Matrix.To2D();
  return DisplayObjectBase::GetMatrix();
}

Render::AffineMatrix3D DisplayObject::GetMatrix3D() const {
  if (mpScrollRect) return mpScrollRect->Saved.Matrix;
  return DisplayObjectBase::GetMatrix3D();
}

void DisplayObject::SetMatrix(const Render::Matrix2D& m) {
  if (!mpScrollRect) {
    DisplayObjectBase::SetMatrix(m);
    return;
  }
  ScrollRectData* s = mpScrollRect;
  // The unshifted matrix is kept first, as this is what GetMatrix returns from now on.
  s->Saved.Matrix.SetFrom2D(m);
  const float left = SaturateToFloat(s->Left), top = SaturateToFloat(s->Top);
  Render::Matrix2D shifted;
  // The offset is the right-hand factor, so it acts in the object's own coordinates before m. With
  // Left = 40 and a scale of 2 in m, the content moves 80 units in the parent.
  shifted.SetProduct(m, Render::Matrix2D(1, 0, 0, 1, -left, -top));
  // The clip's (left, top) inside the entry cancels the entry's shift, so the visible window stays
  // where m places the object while the content scrolls under it.
  if (s->pClipEntry) Render::NodeRef(s->pClipEntry).SetMatrix(Render::Matrix2D(1, 0, 0, 1, left, top));
  // The base version is named explicitly; a virtual call would come back here without end. If the
  // object is lifted, the base stores the shifted matrix in mpSavedMatrix.
  DisplayObjectBase::SetMatrix(shifted);
}

void DisplayObject::SetMatrix3D(const Render::AffineMatrix3D& m) {
  if (!mpScrollRect) {
    DisplayObjectBase::SetMatrix3D(m);
    return;
  }
  ScrollRectData* s = mpScrollRect;
  s->Saved.Matrix = m;
  s->Saved.Is3D = 1;
  const float left = SaturateToFloat(s->Left), top = SaturateToFloat(s->Top);
  Render::AffineMatrix3D offset;
  // Same scheme as SetMatrix, with the offset in the x and y translation only; z is not scrolled.
  // The clip keeps a 2D matrix because it lies inside the entry and takes on the entry's 3D
  // transform.
  offset.M[0][3] = -left;
  offset.M[1][3] = -top;
  Render::AffineMatrix3D shifted;
  shifted.SetProduct(m, offset);
  if (s->pClipEntry) Render::NodeRef(s->pClipEntry).SetMatrix(Render::Matrix2D(1, 0, 0, 1, left, top));
  DisplayObjectBase::SetMatrix3D(shifted);
}

// Geometry record

GeomData DisplayObjectBase::GetGeomData() const {
  // Once a record exists it is the truth for the script properties, and the matrix is no longer
  // decomposed. Without one, the values are worked out on each call and nothing is stored.
  if (mpGeomData) return *mpGeomData;
  GeomData g;
  const Render::Matrix2D m = GetMatrix();
  g.X = SaturateToSInt32(m.M[0][3]);
  g.Y = SaturateToSInt32(m.M[1][3]);
  // A column length has no sign, so mirroring does not show in the scales: a matrix with M[0][0] =
  // -1 reads as scale 100 and rotation 180. A flipped y axis reads as YScale 100, and the flip is
  // kept in BaseMatrix, from which RebuildMatrix starts.
  g.XScale = ColumnLength(m, 0) * 100.0;
  g.YScale = ColumnLength(m, 1) * 100.0;
  g.Rotation = atan2(double(m.M[1][0]), double(m.M[0][0])) * 180.0 / kPi;
  // Later scale and rotation changes are computed from this matrix and not from the current one,
  // so repeated changes do not pile up rounding errors, and a scale set to 0 can be raised again.
  g.BaseMatrix = m;
  return g;
}

GeomData* DisplayObjectBase::EnsureGeomData() {
  // The decomposition happens before the caller changes anything, so setters must call this ahead
  // of SetMatrix. The result is null when the allocation fails, and callers must check for it.
  if (!mpGeomData) mpGeomData = HeapNew<GeomData>(GetHeap(), GetGeomData());
  return mpGeomData;
}

Geom3DData* DisplayObjectBase::EnsureGeom3DData() {
  if (!mpGeom3DData) {
    mpGeom3DData = HeapNew<Geom3DData>(GetHeap());
    MovieImpl* movie = mpScriptRoot ? mpScriptRoot->GetMovie() : nullptr;
    // The movie is told once per record, when the record is made; later calls find the record and
    // do not count again.
    if (mpGeom3DData && movie) movie->Count3DRecord(1);
  }
  return mpGeom3DData;
}

// Stores the record only: the matrix of the object is not touched, and a caller that wants it to
// follow must set it as well.
void DisplayObjectBase::SetGeomData(const GeomData& data) {
  if (mpGeomData) *mpGeomData = data;
  else mpGeomData = HeapNew<GeomData>(GetHeap(), data);
}

void DisplayObjectBase::ResetGeomData(bool inherit) {
  // With inherit, the ancestors are reset before the object itself, up to the top of the parent
  // chain.
  if (inherit && mpParent) mpParent->ResetGeomData(true);
  SetGeomData(GeomData());
  if (mpRenderEntry) {
    Render::NodeRef ref(mpRenderEntry);
    // The default record and the entry must agree, so the entry goes back to identity in 2D and
    // loses its 3D matrix. A missing entry is not made just for this.
    ref.SetMatrix(Render::Matrix2D::Identity);
    ref.ClearMatrix3D();
  }
}

void DisplayObject::SetTimelineControlled(bool controlled) {
  // The record is made while the matrix is still the one to decompose. The setters call this with
  // false before EnsureGeomData, so they then find the record already there.
  if (!mpGeomData) EnsureGeomData();
  if (controlled) mFlags2 |= kDOFlag2_TimelineControlled;
  else mFlags2 &= UInt16(~kDOFlag2_TimelineControlled);
  MovieImpl* movie = GetMovieImpl();
  const bool resetMode = movie && (movie->GetFlags() & MovieImpl::kFlag_Bit2000) != 0;
  if (resetMode) mFlags2 |= kDOFlag2_TimelineResetMode;
  else mFlags2 &= UInt16(~kDOFlag2_TimelineResetMode);
  // Only a handover back to the timeline in reset mode drops the record. A GeomData pointer
  // fetched before such a call would dangle, which is why the setters fetch theirs afterwards.
  if (resetMode && controlled) {
    // The next read decomposes the matrix again.
    HeapDelete(mpGeomData);
    mpGeomData = nullptr;
  }
}

GeomData* DisplayObjectBase::PrepareGeomData3D() {
  MovieImpl* movie = GetMovieImpl();
  // Without a movie the object leaves the timeline as well. The record is fetched after this step,
  // and the 3D setters give up when it is null.
  if (!movie || !movie->GetSecondFlag0()) SetTimelineControlled(false);
  return EnsureGeomData();
}

// 2D properties

void DisplayObjectBase::RebuildMatrix(GeomData* g, bool settingX, bool settingY) {
  const Render::Matrix2D& b = g->BaseMatrix;
  const double l0 = ColumnLength(b, 0), l1 = ColumnLength(b, 1);
  // Scales are percentages of a unit column, while the factors act on the base columns. With a
  // base column of length 2 and XScale = 100, f0 = 100 / 200 = 0.5 and the resulting column has
  // length 1.
  double f0 = g->XScale / (l0 * 100.0), f1 = g->YScale / (l1 * 100.0);
  // A huge scale collapses its column; a very negative one is not limited.
  if (settingX && (l0 == 0 || g->XScale > kMaxScale)) f0 = 0;
  // These limits apply only to the axis being set. For the other axis a base column of length 0
  // yields a factor that is not finite, BuildScaledRotation then refuses, and the matrix stays as
  // it was.
  if (settingY && (l1 == 0 || g->YScale > kMaxScale)) f1 = 0;
  // Translation comes from the current matrix, since SetX and SetY change that one and leave
  // BaseMatrix alone.
  const Render::Matrix2D current = GetMatrix();
  Render::Matrix2D m;
  if (BuildScaledRotation(b, RelativeAngle(*g), f0, f1, current.Tx(), current.Ty(), &m)) ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetX(double v) {
  if (isnan(v)) return;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  // Positions are whole twips, 20 to a pixel, rounded down: 10.03 gives 200 and reads back as
  // 10.0, while -0.01 gives -1 and reads back as -0.05. The record is written before the matrix
  // because SetMatrix refreshes the perspective, which uses the record's X.
  g->X = isinf(v) ? 0 : SaturateToSInt32(floor(v * 20.0));
  Render::Matrix2D m = GetMatrix();
  m.M[0][3] = float(g->X);
  ApplyMatrixIfFinite(m);
  // A 3D entry shows its 3D matrix: rebuild it with the new translation.
  if (HasOwn3D()) UpdateTransform3D();
}

// The y counterpart of SetX, with the same order: leave the timeline, get the record, store the
// twips, apply the matrix. UpdateTransform3D takes its translation from GetMatrix, so it must come
// after ApplyMatrixIfFinite.
void DisplayObjectBase::SetY(double v) {
  if (isnan(v)) return;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  g->Y = isinf(v) ? 0 : SaturateToSInt32(floor(v * 20.0));
  Render::Matrix2D m = GetMatrix();
  m.M[1][3] = float(g->Y);
  ApplyMatrixIfFinite(m);
  if (HasOwn3D()) UpdateTransform3D();
}

double DisplayObjectBase::GetX() const { return GetGeomData().X * 0.05; }
double DisplayObjectBase::GetY() const { return GetGeomData().Y * 0.05; }

void DisplayObjectBase::SetXScale(double v) {
  // Infinity is refused here along with NaN, whereas the position setters turn it into 0. Negative
  // scales are accepted and mirror the axis.
  if (!isfinite(v)) return;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  g->XScale = v;
  // A 3D object is rebuilt whole from the record, since its matrix also holds the z scale and the
  // x and y rotations, which RebuildMatrix does not know.
  if (HasOwn3D()) UpdateTransform3D();
  else RebuildMatrix(g, true, false);
}

void DisplayObjectBase::SetYScale(double v) {
  if (!isfinite(v)) return;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  g->YScale = v;
  if (HasOwn3D()) UpdateTransform3D();
  else RebuildMatrix(g, false, true);
}

double DisplayObjectBase::GetXScale() const { return GetGeomData().XScale; }
double DisplayObjectBase::GetYScale() const { return GetGeomData().YScale; }

void DisplayObjectBase::SetRotation(double v) {
  if (isnan(v)) return;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  g->Rotation = WrapDegrees(v);
  // No scale is being set, so both flags are false in the 2D rebuild and the stored scales are
  // used without the size limit.
  if (HasOwn3D()) UpdateTransform3D();
  else RebuildMatrix(g, false, false);
}

double DisplayObjectBase::GetRotation() const { return GetGeomData().Rotation; }

// The base matrix turned to the record's rotation is measured; the scale
// that gives the asked size is stored, and both scales lose their sign.
void DisplayObjectBase::SetSize(double v, bool height) {
  // Negative infinity is ignored like NaN, but positive infinity goes on as a size of 0.
  if (isnan(v) || v == -INFINITY) return;
  if (isinf(v)) v = 0;
  SetTimelineControlled(false);
  GeomData* g = EnsureGeomData();
  if (!g) return;
  const Render::Matrix2D& b = g->BaseMatrix;
  const double l0 = ColumnLength(b, 0), l1 = ColumnLength(b, 1);
  const float a = RelativeAngle(*g);
  const Render::Matrix2D current = GetMatrix();
  Render::Matrix2D turned;
  // Measured with factors of 1, so the size found is that of the base matrix at the current
  // rotation, whatever the scales are now. On failure the record keeps its old scales.
  if (!BuildScaledRotation(b, a, 1.0, 1.0, current.Tx(), current.Ty(), &turned)) return;
  Render::RectF bounds;
  GetBounds(&bounds, turned);
  const double size = height ? double(bounds.y2) - bounds.y1 : double(bounds.x2) - bounds.x1;
  const double length = height ? l1 : l0;
  // With a base column of length 2 and bounds 4000 twips wide, a width of 50 pixels gives 1000 /
  // 4000 * 2 * 100 = 50 percent. Content with practically no extent gets scale 0, as no factor
  // could bring it to the asked size.
  const double scale = fabs(size) > 1e-6 ? (v * 20.0 / size) * length * 100.0 : 0.0;
  if (height) g->YScale = scale;
  else g->XScale = scale;
  // The factors use absolute values, matching the signs dropped from the record just below, so
  // setting a size also removes mirroring that came from a negative scale.
  double f0 = fabs(g->XScale / (l0 * 100.0)), f1 = fabs(g->YScale / (l1 * 100.0));
  if (!height && l0 == 0) f0 = 0;
  if (height && l1 == 0) f1 = 0;
  g->XScale = fabs(g->XScale);
  g->YScale = fabs(g->YScale);
  Render::Matrix2D m;
  if (BuildScaledRotation(b, a, f0, f1, current.Tx(), current.Ty(), &m)) ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetWidth(double v) { SetSize(v, false); }
void DisplayObjectBase::SetHeight(double v) { SetSize(v, true); }

// Measured in the parent's coordinates, so rotation and scale count. The extent is cut to whole
// twips before conversion: 2000.7 twips read as 100 pixels.
double DisplayObjectBase::GetWidth() const {
  Render::RectF r;
  GetBounds(&r, GetMatrix());
  return double(floorf(r.x2 - r.x1)) * 0.05;
}

double DisplayObjectBase::GetHeight() const {
  Render::RectF r;
  GetBounds(&r, GetMatrix());
  return double(floorf(r.y2 - r.y1)) * 0.05;
}

// 3D properties

void DisplayObjectBase::SetZ(double v) {
  if (isnan(v)) return;
  GeomData* g = PrepareGeomData3D();
  if (!g) return;
  // Z is stored as given, without the factor 20 and the rounding that x and y get.
  g->Z = InfinityToZero(v);
  UpdateTransform3D();
}

void DisplayObjectBase::SetZScale(double v) {
  if (!isfinite(v)) return;
  GeomData* g = PrepareGeomData3D();
  if (!g) return;
  g->ZScale = v;
  UpdateTransform3D();
}

// Like the other 3D setters, this stores the value and rebuilds the whole matrix through
// UpdateTransform3D, which goes through SetMatrix3D even when the new value is 0.
void DisplayObjectBase::SetXRotation(double v) {
  if (isnan(v)) return;
  GeomData* g = PrepareGeomData3D();
  if (!g) return;
  g->XRotation = WrapDegrees(v);
  UpdateTransform3D();
}

void DisplayObjectBase::SetYRotation(double v) {
  if (isnan(v)) return;
  GeomData* g = PrepareGeomData3D();
  if (!g) return;
  g->YRotation = WrapDegrees(v);
  UpdateTransform3D();
}

double DisplayObjectBase::GetZ() const { return GetGeomData().Z; }
double DisplayObjectBase::GetZScale() const { return GetGeomData().ZScale; }
double DisplayObjectBase::GetXRotation() const { return GetGeomData().XRotation; }
double DisplayObjectBase::GetYRotation() const { return GetGeomData().YRotation; }

// M = T * Rz * Ry * Rx * S: scale first, translation from the current
// matrix and the record's z.
void DisplayObjectBase::UpdateTransform3D() {
  // A copy, taken from the record or decomposed on the spot, so the method also works for an
  // object without a record.
  const GeomData g = GetGeomData();
  Render::AffineMatrix3D m;
  m.AppendScaling(SaturateToFloat(g.XScale / 100.0), SaturateToFloat(g.YScale / 100.0),
                  SaturateToFloat(g.ZScale / 100.0));
  const float rx = SaturateToFloat(g.XRotation * kPi / 180.0);
  const float ry = SaturateToFloat(g.YRotation * kPi / 180.0);
  // The full rotation is used, not the one relative to BaseMatrix, because this matrix is built
  // from scratch and nothing of the base's turn is in it.
  const float rz = SaturateToFloat(g.Rotation * kPi / 180.0);
  if (rx != 0) m.AppendRotationX(rx);
  if (ry != 0) m.AppendRotationY(ry);
  if (rz != 0) m.AppendRotationZ(rz);
  const Render::Matrix2D current = GetMatrix();
  // Must be written after the rotations are appended, or they would turn the translation as well.
  m.M[0][3] = current.Tx();
  m.M[1][3] = current.Ty();
  m.M[2][3] = SaturateToFloat(g.Z);
  if (AllFinite(&m.M[0][0], 12)) SetMatrix3D(m);
}

// Perspective

// With inherit, the nearest object up the parents that has one answers,
// in one loop.
bool DisplayObjectBase::GetProjectionMatrix3D(Render::ProjectionMatrix* out, bool inherit) const {
  for (const DisplayObjectBase* o = this; o; o = inherit ? o->mpParent : nullptr) {
    // An object without an entry cannot hold a projection and is passed over; no entry is made by
    // this search.
    if (!o->mpRenderEntry) continue;
    if (const RefCounted* s = Render::NodeRef(o->mpRenderEntry).GetState(Render::kState_ProjectionMatrix)) {
      *out = static_cast<const Render::ProjectionMatrixState*>(s)->Matrix;
      return true;
    }
  }
  return false;
}

bool DisplayObjectBase::GetViewMatrix3D(Render::AffineMatrix3D* out, bool inherit) const {
  for (const DisplayObjectBase* o = this; o; o = inherit ? o->mpParent : nullptr) {
    // The flag decides whether the object has a view at all. A 3D record alone is not enough,
    // since it may have been made only to hold a field of view or a focal length.
    if (!o->mpRenderEntry || !(o->mpRenderEntry->GetNative()->Flags & Render::kNodeFlag_ViewMatrix)) continue;
    // The matrix as set, not the entry's viewport-adjusted one.
    if (o->mpGeom3DData) {
      *out = o->mpGeom3DData->ViewMatrix;
      return true;
    }
    if (const RefCounted* s = Render::NodeRef(o->mpRenderEntry).GetState(Render::kState_ViewMatrix)) {
      *out = static_cast<const Render::ViewMatrixState*>(s)->Matrix;
      return true;
    }
  }
  return false;
}

// Under a 3D parent without viewing values of its own, an object that has
// no matrix of the kind yet keeps inheriting.
static bool KeepsInheritedView(const DisplayObjectBase* self, const DisplayObjectBase* parent, bool parentHas3DRecord,
                               UInt32 nodeFlag) {
  if (!parent) return false;
  const Render::ContextEntry* pe = parent->PeekRenderNode();
  // Inheriting needs a parent that is drawn in 3D and has no viewing record. In other cases the
  // object takes the matrix offered to it.
  if (!pe || !(pe->GetNative()->Flags & Render::kNodeFlag_3D) || parentHas3DRecord) return false;
  const Render::ContextEntry* e = self->PeekRenderNode();
  // A missing entry counts as having no matrix yet. Once the object holds a matrix of this kind,
  // later updates are let through.
  return !e || !(e->GetNative()->Flags & nodeFlag);
}

void DisplayObjectBase::SetProjectionMatrix3D(const Render::ProjectionMatrix& m) {
  if (KeepsInheritedView(this, mpParent, mpParent && mpParent->mpGeom3DData, Render::kNodeFlag_ProjectionMatrix))
    return;
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  Render::NodeRef(entry).SetProjectionMatrix3D(m);
  MovieImpl* movie = GetMovieImpl();
  // Level 0 speaks for the whole movie, so its projection is copied to the root entry and the
  // entry for top-most content, which would otherwise be drawn with another perspective.
  if (movie && static_cast<DisplayObjectBase*>(movie->GetLevelObject(0)) == this) {
    if (Render::ContextEntry* root = movie->GetRootEntry()) Render::NodeRef(root).SetProjectionMatrix3D(m);
    if (Render::ContextEntry* top = movie->GetTopmostEntry()) Render::NodeRef(top).SetProjectionMatrix3D(m);
  }
}

void DisplayObjectBase::SetViewMatrix3D(const Render::AffineMatrix3D& v) {
  // Tested before EnsureGeom3DData, so a refused call does not leave behind a record, which would
  // stop this object's children from inheriting in their turn.
  if (KeepsInheritedView(this, mpParent, mpParent && mpParent->mpGeom3DData, Render::kNodeFlag_ViewMatrix)) return;
  Geom3DData* g3 = EnsureGeom3DData();
  if (!g3) return;
  // The matrix as given is kept for GetViewMatrix3D, while the entry gets the adjusted one below.
  // The two differ whenever the frame and the viewport do not match one to one.
  g3->ViewMatrix = v;
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  MovieImpl* movie = GetMovieImpl();
  Render::AffineMatrix3D adjusted = v;
  if (movie) {
    // Frame twips per viewport pixel, from the visible frame's origin.
    const Render::RectF frame = movie->GetVisibleFrameRectTwips();
    const Viewport& vp = movie->GetViewport();
    Render::AffineMatrix3D toFrame;
    // With a frame 11000 twips wide and a viewport of 1100 pixels the factor is 10, so pixel 550
    // maps to 5500 plus the frame's left edge. An empty viewport uses 1 and avoids a division by
    // zero.
    toFrame.M[0][0] = vp.Width > 0 ? frame.Width() / float(vp.Width) : 1.0f;
    toFrame.M[1][1] = vp.Height > 0 ? frame.Height() / float(vp.Height) : 1.0f;
    toFrame.M[0][3] = frame.x1;
    toFrame.M[1][3] = frame.y1;
    adjusted.SetProduct(v, toFrame);
  }
  Render::NodeRef(entry).SetViewMatrix3D(adjusted);
  if (movie && static_cast<DisplayObjectBase*>(movie->GetLevelObject(0)) == this) {
    if (Render::ContextEntry* root = movie->GetRootEntry()) Render::NodeRef(root).SetViewMatrix3D(adjusted);
    if (Render::ContextEntry* top = movie->GetTopmostEntry()) Render::NodeRef(top).SetViewMatrix3D(adjusted);
  }
}

void DisplayObjectBase::UpdateViewAndPerspective() {
  MovieImpl* movie = GetMovieImpl();
  if (!movie || !mpGeom3DData) return;
  const Geom3DData& g3 = *mpGeom3DData;
  // Perspective is built once either value is set. With both at 0 nothing is computed, and
  // matrices set earlier stay in the entry.
  if (g3.FieldOfView == 0 && g3.FocalLength == 0) return;
  const Render::RectF frame = movie->GetVisibleFrameRectTwips();
  if (frame.Width() == 0 && frame.Height() == 0) return;
  Render::PointF centre;
  // SetProjectionCenter refuses NaN, so NaN here means that no centre was chosen and the middle of
  // the visible frame is used. A chosen centre is relative to the object and moves with the
  // record's position.
  if (isnan(g3.ProjectionCenterX) || isnan(g3.ProjectionCenterY)) {
    centre = Render::PointF((frame.x1 + frame.x2) * 0.5f, (frame.y1 + frame.y2) * 0.5f);
  } else {
    centre = Render::PointF(g3.ProjectionCenterX, g3.ProjectionCenterY);
    if (mpGeomData) {
      centre.x += float(mpGeomData->X);
      centre.y += float(mpGeomData->Y);
    }
  }
  Render::AffineMatrix3D view;
  Render::ProjectionMatrix projection;
  MovieImpl::MakeViewAndPerspective(&view, &projection, frame, centre,
                                    SaturateToFloat(g3.FieldOfView != 0 ? g3.FieldOfView : 55.0),
                                    SaturateToFloat(g3.FocalLength), false);
  // Both matrices come from the same centre and field of view and are set as a pair, so they do
  // not drift apart.
  SetViewMatrix3D(view);
  SetProjectionMatrix3D(projection);
}

void DisplayObjectBase::SetFieldOfView(double v) {
  if (isnan(v)) return;
  v = InfinityToZero(v);
  Geom3DData* g3 = EnsureGeom3DData();
  // An unchanged value returns early and spares the rebuild of the view and the projection.
  if (!g3 || g3->FieldOfView == v) return;
  g3->FieldOfView = v;
  UpdateViewAndPerspective();
}

void DisplayObjectBase::SetFocalLength(double v) {
  if (isnan(v)) return;
  v = InfinityToZero(v);
  Geom3DData* g3 = EnsureGeom3DData();
  if (!g3 || g3->FocalLength == v) return;
  g3->FocalLength = v;
  UpdateViewAndPerspective();
}

void DisplayObjectBase::SetProjectionCenter(const Render::PointF& p) {
  if (isnan(p.x) || isnan(p.y)) return;
  const float x = isinf(p.x) ? 0.0f : p.x, y = isinf(p.y) ? 0.0f : p.y;
  Geom3DData* g3 = EnsureGeom3DData();
  // A coordinate that is still NaN compares unequal to any value, so the first centre is accepted
  // even when it is (0, 0).
  if (!g3 || (g3->ProjectionCenterX == x && g3->ProjectionCenterY == y)) return;
  g3->ProjectionCenterX = x;
  g3->ProjectionCenterY = y;
  UpdateViewAndPerspective();
}

double DisplayObjectBase::GetFieldOfView() const { return mpGeom3DData ? mpGeom3DData->FieldOfView : 0.0; }
double DisplayObjectBase::GetFocalLength() const { return mpGeom3DData ? mpGeom3DData->FocalLength : 0.0; }

Render::PointF DisplayObjectBase::GetProjectionCenter() const {
  if (!mpGeom3DData) return Render::PointF();
  return Render::PointF(mpGeom3DData->ProjectionCenterX, mpGeom3DData->ProjectionCenterY);
}

// World matrices

namespace {

// The chain from object up to its top-most ancestor, on the stack for
// ordinary depths and in the heap beyond.
class AncestorChain {
 public:
  explicit AncestorChain(const DisplayObjectBase* object) {
    for (const DisplayObjectBase* o = object; o; o = o->GetParent()) {
      if (mCount < kInline) {
        mInline[mCount++] = o;
        continue;
      }
      // The first object past the 64 inline slots moves those 64 into the array, which then holds
      // the whole chain. If memory runs out the walk stops, and the chain ends at the last
      // ancestor recorded.
      if (mMore.IsEmpty() && !mMore.Append(mInline, kInline)) break;
      if (!mMore.PushBack(o)) break;
      ++mCount;
    }
  }
  UPInt GetCount() const { return mCount; }
  // 0 is the object, GetCount() - 1 its top-most ancestor.
  const DisplayObjectBase* operator[](UPInt i) const { return mMore.IsEmpty() ? mInline[i] : mMore[i]; }

 private:
  static constexpr UPInt kInline = 64;
  const DisplayObjectBase* mInline[kInline];
  Array<const DisplayObjectBase*> mMore;
  UPInt mCount = 0;
};

}  // namespace

// Each matrix is appended with its parent's world matrix, from the top
// down, as the nested definition reads; the chain is walked, not
// recursed. The top-most ancestor's own matrix starts the product, or the
// identity when topAsIdentity.
template <class M, class Own>
M ChainProduct(const DisplayObjectBase* object, bool topAsIdentity, Own own) {
  const AncestorChain chain(object);
  // The object itself is in the chain, so the count is at least 1 and the unsigned index does not
  // wrap here.
  UPInt i = chain.GetCount() - 1;
  M product = topAsIdentity ? M() : own(chain[i]);
  // For three objects i starts at 2, already used for the start value, and the loop visits 1 and
  // then 0, the object itself. A lone object skips the loop.
  while (i-- > 0) {
    M m = own(chain[i]);
    m.Append(product);
    product = m;
  }
  return product;
}

Render::Matrix2D DisplayObjectBase::GetWorldMatrix() const {
  return ChainProduct<Render::Matrix2D>(this, false, [](const DisplayObjectBase* o) { return o->GetMatrix(); });
}

Render::Matrix2D DisplayObjectBase::GetLevelMatrix() const {
  // Leaves out the top-most ancestor's matrix, so the result maps to that ancestor's own
  // coordinates; for an object without a parent it is the identity.
  return ChainProduct<Render::Matrix2D>(this, true, [](const DisplayObjectBase* o) { return o->GetMatrix(); });
}

Render::AffineMatrix3D DisplayObjectBase::GetWorldMatrix3D() const {
  return ChainProduct<Render::AffineMatrix3D>(this, false,
                                              [](const DisplayObjectBase* o) { return o->GetMatrix3D(); });
}

bool DisplayObjectBase::Is3DInChain(bool inherit) const {
  for (const DisplayObjectBase* o = this; o; o = o->mpParent) {
    if (o->HasOwn3D()) return true;
    // Without inherit the answer is that of the object alone.
    if (!inherit) return false;
  }
  return false;
}

// Point conversion

Render::PointF DisplayObjectBase::InverseTransform(const Render::Matrix2D& m, const Render::PointF& p) {
  const float m00 = m.M[0][0], m01 = m.M[0][1], m03 = m.M[0][3];
  const float m10 = m.M[1][0], m11 = m.M[1][1], m13 = m.M[1][3];
  const float d = m00 * m11 - m10 * m01;
  if (d == 0) return Render::PointF(p.x - m03, p.y - m13);
  // Cramer's rule with the translation taken out. For a scale of 2 and a translation of 100 in x,
  // the point 300 gives (600 - 200) / 4 = 100.
  return Render::PointF((m11 * p.x - m01 * p.y - (m11 * m03 - m01 * m13)) / d,
                        (m00 * p.y - m10 * p.x - (m00 * m13 - m10 * m03)) / d);
}

// In 3D the movie's stored pick point is un-projected; p is not used then.
Render::PointF DisplayObjectBase::TransformPointToLocal(const Render::PointF& p, bool useOwnMatrix,
                                                        const Render::Matrix2D* m) const {
  // With its own matrix, p is in the parent's coordinates and m may stand in for the matrix;
  // otherwise p is in stage coordinates and the whole chain is undone. A single 3D ancestor is
  // enough to leave the 2D path in the second case.
  if (useOwnMatrix && !HasOwn3D()) return InverseTransform(m ? *m : GetMatrix(), p);
  if (!useOwnMatrix && !Is3DInChain(true)) return InverseTransform(GetWorldMatrix(), p);
  if (MovieImpl* movie = GetMovieImpl()) {
    // The un-projector belongs to the movie and is shared, and its pick point must be stored
    // beforehand, as GlobalToLocal and GetMouseX do. When no projection or view is found up the
    // chain, it keeps the one it already holds.
    Render::PointUnprojector* u = movie->GetUnprojector();
    Render::ProjectionMatrix projection;
    if (GetProjectionMatrix3D(&projection, true)) u->Projection = projection;
    Render::AffineMatrix3D view;
    if (GetViewMatrix3D(&view, true)) u->View = view;
    u->World = GetWorldMatrix3D();
    Render::PointF local;
    if (u->GetPoint2D(&local)) return local;
  }
  // Nothing to un-project with: the plane of the 2D matrices.
  return InverseTransform(useOwnMatrix ? (m ? *m : GetMatrix()) : GetWorldMatrix(), p);
}

bool DisplayObjectBase::TransformPointToLocalScrolled(Render::PointF* out, const Render::PointF& p, bool useOwnMatrix,
                                                      const Render::Matrix2D* m) const {
  // GetMatrix ignores the scroll shift, so local is measured from the window's corner and the
  // offset is added for the content's own coordinates. With Left = 100 and Right = 300, local x =
  // 50 is content x = 150.
  const Render::PointF local = TransformPointToLocal(p, useOwnMatrix, m);
  const ScrollRectData* s = GetScrollRectData();
  if (!s) {
    *out = local;
    return true;
  }
  *out = Render::PointF(SaturateToFloat(local.x + s->Left), SaturateToFloat(local.y + s->Top));
  // False means the point lies outside the visible window; the output is filled in all the same.
  // Points exactly on an edge count as inside.
  return !(local.x < 0 || local.y < 0 || local.x > s->Right - s->Left || local.y > s->Bottom - s->Top);
}

// The view offset is taken off before and, in twips, after the division
// by the view scale; with no offset it is the pick point of GetMouseX.
bool DisplayObjectBase::GlobalToLocal(Render::PointF* out, const Render::PointF& stagePoint) const {
  MovieImpl* movie = GetMovieImpl();
  if (!movie) return false;
  const double offX = movie->GetViewOffsetX(), offY = movie->GetViewOffsetY();
  const double x = (stagePoint.x - offX) / movie->GetViewScaleX() - offX * 20.0;
  const double y = (stagePoint.y - offY) / movie->GetViewScaleY() - offY * 20.0;
  // Stored before the conversion, because a 3D chain reads the pick point and not stagePoint.
  movie->SetPickPoint(PickPoint(movie, x, y));
  *out = TransformPointToLocal(stagePoint, false);
  return true;
}

bool DisplayObjectBase::GlobalToLocal3D(Render::Point3F* out, const Render::PointF& stagePoint) const {
  Render::PointF p;
  if (!GlobalToLocal(&p, stagePoint)) return false;
  *out = Render::Point3F(p.x, p.y, 0);
  return true;
}

Render::PointF DisplayObjectBase::LocalToGlobal(const Render::Point3F& p) const {
  // In a purely 2D chain the z value is dropped and the world matrix alone gives the result.
  if (!Is3DInChain(true)) return GetWorldMatrix().Transform(Render::PointF(p.x, p.y));
  Render::ProjectionMatrix projection;
  GetProjectionMatrix3D(&projection, true);
  Render::AffineMatrix3D view;
  GetViewMatrix3D(&view, true);
  Render::AffineMatrix3D viewWorld;
  // The factors apply from right to left: world, then view, then projection. Either matrix stays
  // at its default value when nothing up the chain supplies one.
  viewWorld.SetProduct(view, GetWorldMatrix3D());
  Render::ProjectionMatrix all;
  all.SetProduct(projection, viewWorld);
  float clip[4];
  all.TransformHomogeneous(p, clip);
  // A point in the eye plane (w = 0) is taken without the division.
  const float w = clip[3] != 0 ? clip[3] : 1.0f;
  const float nx = clip[0] / w, ny = clip[1] / w;
  MovieImpl* movie = GetMovieImpl();
  // Without a movie there is no viewport to scale to, so the result is a fraction of it, 0 to 1
  // from the top left.
  if (!movie) return Render::PointF((nx + 1) * 0.5f, (1 - ny) * 0.5f);
  const Viewport& vp = movie->GetViewport();
  // Turns -1..1 into viewport pixels with y pointing down: for a viewport 800 wide, nx = 0.5 gives
  // 1.5 * 0.5 * 800 = 600. The view scale and offset follow, then the factor 20 for twips.
  const float x = (nx + 1) * 0.5f * float(vp.Width), y = float(vp.Height) * (1 - ny) * 0.5f;
  return Render::PointF((x * movie->GetViewScaleX() + movie->GetViewOffsetX()) * 20.0f,
                        (y * movie->GetViewScaleY() + movie->GetViewOffsetY()) * 20.0f);
}

// Mouse position

double DisplayObjectBase::GetMouseX() const { return NAN; }
double DisplayObjectBase::GetMouseY() const { return NAN; }

double DisplayObject::GetMouseX() const {
  MovieImpl* movie = GetMovieImpl();
  if (!movie) return NAN;
  const Render::PointF pos = movie->GetMousePosition(0);
  // The pick point must be current before TransformPointToLocal, which un-projects it when the
  // object or an ancestor is 3D. The 2D path uses pos itself.
  movie->SetPickPoint(
      PickPoint(movie, pos.x - movie->GetViewOffsetX() * 20.0, pos.y - movie->GetViewOffsetY() * 20.0));
  // Rounded to the nearest whole twip and then converted to pixels: 200.4 twips read as 10.0.
  return floor(double(TransformPointToLocal(pos, false).x) + 0.5) * 0.05;
}

double DisplayObject::GetMouseY() const {
  MovieImpl* movie = GetMovieImpl();
  if (!movie) return NAN;
  const Render::PointF pos = movie->GetMousePosition(0);
  // Stored again instead of relying on an earlier GetMouseX, since the pick point is shared by the
  // whole movie and another conversion may have replaced it in between.
  movie->SetPickPoint(
      PickPoint(movie, pos.x - movie->GetViewOffsetX() * 20.0, pos.y - movie->GetViewOffsetY() * 20.0));
  return floor(double(TransformPointToLocal(pos, false).y) + 0.5) * 0.05;
}

}  // namespace Vyx
}  // namespace Ambrel
