/*
 * Carries out the 3D affine and projective matrix arithmetic and places flat rectangles on a
 * viewport. Products and the affine inverse are built in a local array and copied over at the end,
 * so the destination may also be an operand. Rotations compose through Append, and the 2D mixes
 * widen the 2D matrix and use the same affine product. ProjectRect3D ends the chain: it merges
 * projection and view, maps each corner to clip space, then divides by w and scales to the
 * viewport.
 */
#include "render/Matrix3D.h"

#include <cmath>

namespace Ambrel {
namespace Render {

// AffineMatrix3D

float AffineMatrix3D::GetDeterminant() const {
  // Expands along the first row of the 3x3 part; the translation column has no influence.
  return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
         M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
         M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
}

void AffineMatrix3D::SetProduct(const AffineMatrix3D& a, const AffineMatrix3D& b) {
  float r[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j)
      r[i][j] = a.M[i][0] * b.M[0][j] + a.M[i][1] * b.M[1][j] + a.M[i][2] * b.M[2][j];
    // The missing fourth row of b is 0 0 0 1, so a's translation enters the last column only.
    r[i][3] += a.M[i][3];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = r[i][j];
}

void AffineMatrix3D::SetProduct2D(const AffineMatrix3D& m3d, const Matrix2D& m2d) {
  SetProduct(m3d, AffineMatrix3D(m2d));
}

void AffineMatrix3D::SetProduct2DBy3D(const Matrix2D& a2d, const AffineMatrix3D& b3d) {
  SetProduct(AffineMatrix3D(a2d), b3d);
}

bool AffineMatrix3D::SetInverse(const AffineMatrix3D& m) {
  const float det = m.GetDeterminant();
  if (det == 0.0f || !std::isfinite(det)) {
    // The translation is read before SetIdentity, which would wipe it when m is this matrix.
    const float tx = m.M[0][3], ty = m.M[1][3], tz = m.M[2][3];
    SetIdentity();
    M[0][3] = -tx;
    M[1][3] = -ty;
    M[2][3] = -tz;
    return false;
  }
  const float inv = 1.0f / det;
  float r[3][4];
  // Each entry is a cofactor of m, taken from the transposed position, divided by the determinant.
  // For a pure scale of 2, 4, 5 the determinant is 40 and this entry is 20 / 40 = 0.5.
  r[0][0] = (m.M[1][1] * m.M[2][2] - m.M[1][2] * m.M[2][1]) * inv;
  r[0][1] = (m.M[0][2] * m.M[2][1] - m.M[0][1] * m.M[2][2]) * inv;
  r[0][2] = (m.M[0][1] * m.M[1][2] - m.M[0][2] * m.M[1][1]) * inv;
  r[1][0] = (m.M[1][2] * m.M[2][0] - m.M[1][0] * m.M[2][2]) * inv;
  r[1][1] = (m.M[0][0] * m.M[2][2] - m.M[0][2] * m.M[2][0]) * inv;
  r[1][2] = (m.M[0][2] * m.M[1][0] - m.M[0][0] * m.M[1][2]) * inv;
  r[2][0] = (m.M[1][0] * m.M[2][1] - m.M[1][1] * m.M[2][0]) * inv;
  r[2][1] = (m.M[0][1] * m.M[2][0] - m.M[0][0] * m.M[2][1]) * inv;
  r[2][2] = (m.M[0][0] * m.M[1][1] - m.M[0][1] * m.M[1][0]) * inv;
  // Needs the finished 3x3 part of r: the inverse offset is m's translation sent through it and
  // negated.
  for (int i = 0; i < 3; ++i)
    r[i][3] = -(r[i][0] * m.M[0][3] + r[i][1] * m.M[1][3] + r[i][2] * m.M[2][3]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = r[i][j];
  return true;
}

void AffineMatrix3D::AppendScaling(float sx, float sy, float sz) {
  // The translation column is scaled as well, because the scaling acts after everything already in
  // the matrix.
  for (int c = 0; c < 4; ++c) {
    M[0][c] *= sx;
    M[1][c] *= sy;
    M[2][c] *= sz;
  }
}

namespace {

// The rotation in the (i, j) plane that takes axis i towards axis j.
void AppendPlaneRotation(AffineMatrix3D* m, int i, int j, float radians) {
  AffineMatrix3D r;
  const float s = std::sin(radians), c = std::cos(radians);
  // The other entries stay those of the identity, so the third axis is untouched. With i 0, j 1
  // and a quarter turn, c is about 0 and s is 1, which sends (1,0,0) to (0,1,0).
  r.M[i][i] = c;
  r.M[i][j] = -s;
  r.M[j][i] = s;
  r.M[j][j] = c;
  m->Append(r);
}

}  // namespace

void AffineMatrix3D::AppendRotationX(float radians) { AppendPlaneRotation(this, 1, 2, radians); }

// The order 2, 0 turns z towards x, the right-handed sense about y; swapping the two would reverse
// the turn.
void AffineMatrix3D::AppendRotationY(float radians) { AppendPlaneRotation(this, 2, 0, radians); }

void AffineMatrix3D::AppendRotationZ(float radians) { AppendPlaneRotation(this, 0, 1, radians); }

// ProjectionMatrix

void ProjectionMatrix::SetProduct(const ProjectionMatrix& a, const AffineMatrix3D& b) {
  float r[4][4];
  // Runs over four rows, since a projection has a real fourth row that produces w.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      r[i][j] = a.M[i][0] * b.M[0][j] + a.M[i][1] * b.M[1][j] + a.M[i][2] * b.M[2][j];
    r[i][3] += a.M[i][3];
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = r[i][j];
}

void ProjectionMatrix::SetProduct(const ProjectionMatrix& a, const ProjectionMatrix& b) {
  // Here b's fourth row is stored and may hold anything, so a fourth term joins each sum.
  float r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = a.M[i][0] * b.M[0][j] + a.M[i][1] * b.M[1][j] + a.M[i][2] * b.M[2][j] + a.M[i][3] * b.M[3][j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = r[i][j];
}

bool ProjectionMatrix::SetPerspective(float fovY, float aspect, float zNear, float zFar) {
  const float kPi = 3.14159265f;
  // Phrased as a negated set of conditions so that NaN arguments fail too. An infinite zFar passes
  // the comparisons and needs its own test. Nothing has been written yet, which keeps the matrix
  // unchanged on failure.
  if (!(fovY > 0.0f && fovY < kPi && aspect > 0.0f && zNear > 0.0f && zNear < zFar) || !std::isfinite(zFar))
    return false;
  // The cotangent of half the angle: a 90 degree view gives 1, so a point as high as it is far
  // away lands on the clip edge.
  const float f = 1.0f / std::tan(fovY * 0.5f);
  SetIdentity();
  M[0][0] = f / aspect;
  M[1][1] = f;
  // These two entries send z = -zNear to depth -1 and z = -zFar to 1 after the divide. With 1 and
  // 3 they are -2 and -3: z = -3 gives 6 - 3 = 3, and w is 3.
  M[2][2] = (zFar + zNear) / (zNear - zFar);
  M[2][3] = 2.0f * zFar * zNear / (zNear - zFar);
  // Makes w equal to -z, the distance ahead of the eye; the identity's 1 in the corner must be
  // cleared for that.
  M[3][2] = -1.0f;
  M[3][3] = 0.0f;
  return true;
}

void ProjectionMatrix::TransformHomogeneous(const Point3F& p, float clipOut[4]) const {
  for (int i = 0; i < 4; ++i) clipOut[i] = M[i][0] * p.x + M[i][1] * p.y + M[i][2] * p.z + M[i][3];
}

bool ProjectRect3D(const ProjectionMatrix& viewProjection, const RectF& rect, float viewportWidth,
                   float viewportHeight, PointF pointsOut[4]) {
  // The rectangle lies in the z = 0 plane, and its corners keep this order in pointsOut.
  const Point3F corners[4] = {Point3F(rect.x1, rect.y1, 0), Point3F(rect.x2, rect.y1, 0),
                              Point3F(rect.x2, rect.y2, 0), Point3F(rect.x1, rect.y2, 0)};
  bool allInFront = true;
  for (int i = 0; i < 4; ++i) {
    float clip[4];
    viewProjection.TransformHomogeneous(corners[i], clip);
    // Rejects a NaN w as well as zero and negative ones, before the division. The loop goes on, so
    // all four points are written even when false is answered.
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[3])) {
      pointsOut[i] = PointF(0, 0);
      allInFront = false;
      continue;
    }
    const float ndcX = clip[0] / clip[3], ndcY = clip[1] / clip[3];
    // Y is flipped because clip space points up while viewport rows grow downwards: ndcY 1 gives
    // 0. In a viewport 800 wide, ndcX 0.5 gives 600.
    pointsOut[i] = PointF((ndcX + 1.0f) * 0.5f * viewportWidth, (1.0f - ndcY) * 0.5f * viewportHeight);
  }
  return allInFront;
}

bool ProjectRect3D(const ProjectionMatrix& projection, const AffineMatrix3D& view, const RectF& rect,
                   float viewportWidth, float viewportHeight, PointF pointsOut[4]) {
  ProjectionMatrix viewProjection;
  viewProjection.SetProduct(projection, view);
  return ProjectRect3D(viewProjection, rect, viewportWidth, viewportHeight, pointsOut);
}

}  // namespace Render
}  // namespace Ambrel
