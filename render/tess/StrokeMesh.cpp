/*
 * Grows one triangle mesh vertex by vertex, keeps its bounds current and hands it out in portions.
 * Adding a vertex widens the bounds, while dropping or moving vertices recomputes them from what
 * is left. The first failed addition sets a sticky flag that stops further growth and makes the
 * counts read 0, so readers then get nothing.
 */
#include "render/tess/StrokeMesh.h"

#include <cmath>

namespace Ambrel {
namespace Render {

void StrokeMeshSink::ResetMesh() {
  mMeshVertices.Reset();
  mTriangles.Reset();
  EmptyBounds();
  mFailed = false;
  mNonFiniteVertex = false;
}

// An inverted box: the first ordinary vertex replaces both ends, and a minimum above the maximum
// marks a mesh without extent, which NormalizeCoordinates tests for.
void StrokeMeshSink::EmptyBounds() {
  mBounds[0] = mBounds[1] = 1e30f;
  mBounds[2] = mBounds[3] = -1e30f;
}

void StrokeMeshSink::ComputeBounds() {
  EmptyBounds();
  for (UInt32 i = 0; i < mMeshVertices.GetSize(); ++i) {
    const StrokeMeshVertex& v = mMeshVertices[i];
    if (v.x < mBounds[0]) mBounds[0] = v.x;
    if (v.y < mBounds[1]) mBounds[1] = v.y;
    if (v.x > mBounds[2]) mBounds[2] = v.x;
    if (v.y > mBounds[3]) mBounds[3] = v.y;
  }
}

UInt32 StrokeMeshSink::AddMeshVertex(double x, double y, UInt32 style, bool solid) {
  StrokeMeshVertex v = {float(x), float(y), UInt16(style), UInt16(solid ? 1 : 0)};
  // Tested after narrowing to float, so a double such as 1e39, finite before, is caught as
  // infinite here.
  if (!std::isfinite(v.x) || !std::isfinite(v.y)) mNonFiniteVertex = true;
  // With at most 65536 vertices the highest index is 65535, the last one GetTriangles can narrow
  // to 16 bits.
  if (mFailed || mMeshVertices.GetSize() >= kMaxVertices || !mMeshVertices.PushBack(v)) {
    mFailed = true;
    return 0;
  }
  if (v.x < mBounds[0]) mBounds[0] = v.x;
  if (v.y < mBounds[1]) mBounds[1] = v.y;
  if (v.x > mBounds[2]) mBounds[2] = v.x;
  if (v.y > mBounds[3]) mBounds[3] = v.y;
  return mMeshVertices.GetSize() - 1;
}

void StrokeMeshSink::AddTriangle(UInt32 a, UInt32 b, UInt32 c) {
  StrokeTriangle t = {{a, b, c}};
  if (!mFailed && !mTriangles.PushBack(t)) mFailed = true;
}

// Both counts must be taken at the same moment, or the triangles kept could name vertices that are
// gone. The failure and non-finite flags stay as they are.
void StrokeMeshSink::TruncateMesh(UInt32 vertexCount, UInt32 triangleCount) {
  mMeshVertices.Truncate(vertexCount);
  mTriangles.Truncate(triangleCount);
  ComputeBounds();
}

// StrokeMeshSink - results

void StrokeMeshSink::Transform(const Matrix2D& m) {
  for (UInt32 i = 0; i < mMeshVertices.GetSize(); ++i) {
    StrokeMeshVertex& v = mMeshVertices[i];
    PointF p = m.Transform(PointF(v.x, v.y));
    v.x = p.x;
    v.y = p.y;
  }
  ComputeBounds();
}

// The bounds rectangle onto (x1, y1)-(x2, y2) axis by axis, in double so
// bounds wider than the float range still map; an axis of no extent (or
// one so thin its scale passes the float range) is only moved.
Matrix2D StrokeMeshSink::NormalizeCoordinates(float x1, float y1, float x2, float y2) {
  if (!(mBounds[0] <= mBounds[2] && mBounds[1] <= mBounds[3])) ComputeBounds();
  if (!(mBounds[0] <= mBounds[2] && mBounds[1] <= mBounds[3])) return Matrix2D();
  const double w = double(mBounds[2]) - mBounds[0], h = double(mBounds[3]) - mBounds[1];
  double sx = w > 0 ? (double(x2) - x1) / w : 1, sy = h > 0 ? (double(y2) - y1) / h : 1;
  // A target without width gives scale 0, which has no inverse for the matrix returned below, so
  // the axis keeps scale 1.
  if (!std::isfinite(float(sx)) || sx == 0) sx = 1;
  if (!std::isfinite(float(sy)) || sy == 0) sy = 1;
  // Offsets from the bounds' corner: a huge scale on a thin mesh keeps its
  // precision.
  const double minX = mBounds[0], minY = mBounds[1];
  for (UInt32 i = 0; i < mMeshVertices.GetSize(); ++i) {
    StrokeMeshVertex& v = mMeshVertices[i];
    v.x = float((v.x - minX) * sx + x1);
    v.y = float((v.y - minY) * sy + y1);
  }
  ComputeBounds();
  // The way back to the old coordinates. Bounds 10 to 30 mapped onto 0 to 1 give sx 0.05, so x 20
  // became 0.5; the matrix scales by 20 and adds 10, which yields 20 again.
  return Matrix2D(float(1 / sx), 0, 0, float(1 / sy), float(minX - x1 / sx), float(minY - y1 / sy));
}

void StrokeMeshSink::GetMesh(UInt32, TessMesh* meshOut) const {
  *meshOut = TessMesh{0, 1, 0, 0, 0, 0, GetVertexCount()};
}

// The position lives in the caller's mesh record, so repeated calls continue: ten vertices read
// with max 4 come as 4, 4, 2 and then 0.
UInt32 StrokeMeshSink::GetVertices(TessMesh* mesh, TessVertex* verticesOut, UInt32 max) const {
  UInt32 n = 0;
  const UInt32 total = GetVertexCount();
  while (n < max && mesh->Cursor < total) {
    const StrokeMeshVertex& v = mMeshVertices[mesh->Cursor++];
    TessVertex& out = verticesOut[n++];
    out.x = v.x;
    out.y = v.y;
    out.Index = 0;
    out.StyleA = v.Style;
    out.StyleB = 0;
    out.Flags = v.Solid ? 2 : 0;
  }
  return n;
}

// Writes three indices per triangle without gaps and stops at the last triangle; the number
// written is not reported.
void StrokeMeshSink::GetTriangles(UInt32, UInt16* indicesOut, UInt32 first, UInt32 count) const {
  const UInt32 total = GetMeshTriangleCount(0);
  for (UInt32 i = 0; i < count && first + i < total; ++i) {
    const StrokeTriangle& t = mTriangles[first + i];
    for (int k = 0; k < 3; ++k) *indicesOut++ = UInt16(t.V[k]);
  }
}

bool StrokeMeshSink::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  const UInt32 n = mMeshVertices.GetSize();
  for (UInt32 i = 0; i < mTriangles.GetSize(); ++i)
    for (int k = 0; k < 3; ++k)
      if (mTriangles[i].V[k] >= n)
        report.Fail("StrokeMesh: triangle %u index %u of %u vertices", i, mTriangles[i].V[k], n);
  if (mFailed && GetMeshCount() != 0) report.Fail("StrokeMesh: a failed sink reports a mesh");
  if (n > kMaxVertices) report.Fail("StrokeMesh: %u vertices", n);
  return mMeshVertices.CheckInvariants(log) && mTriangles.CheckInvariants(log) && report.IsOk();
}

}  // namespace Render
}  // namespace Ambrel
