#include "render/tess/Scale9ImageMesh.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

// Scale9InlineList

template <typename T>
void Scale9InlineList<T>::Reset(Heap* heap) {
  if (mpData != mInline) Memory::Free(mpData);
  mpData = mInline;
  mCount = 0;
  mCapacity = kInlineCount;
  mpHeap = heap;
}

template <typename T>
bool Scale9InlineList<T>::PushBack(const T& value) {
  if (mCount == mCapacity) {
    const UInt32 capacity = mCapacity * 2;
    T* data;
    if (mpData == mInline) {
      Heap* heap = mpHeap ? mpHeap : Memory::HeapOrGlobal(this);
      data = static_cast<T*>(heap->Alloc(capacity * sizeof(T)));
      if (data) memcpy(data, mInline, mCount * sizeof(T));
    } else {
      data = static_cast<T*>(Memory::Realloc(mpData, capacity * sizeof(T)));
    }
    if (!data) return false;
    mpData = data;
    mCapacity = capacity;
  }
  mpData[mCount++] = value;
  return true;
}

template class Scale9InlineList<UInt16>;
template class Scale9InlineList<Scale9CellVertex>;

// Scale9CellVertexList

namespace {

inline void Swap(Scale9CellVertex* a, Scale9CellVertex* b) {
  const Scale9CellVertex t = *a;
  *a = *b;
  *b = t;
}

// Ranges up to this size are finished by insertion sort.
constexpr UInt32 kInsertionSortMax = 9;

}  // namespace

void Scale9CellVertexList::Sort(UInt32 first, UInt32 end, LessFunc less) {
  Scale9CellVertex* a = GetData();
  // Pending ranges; the smaller part is always sorted first, so the stack
  // holds at most log2(count) ranges.
  UInt32 stack[64][2];
  UInt32 depth = 0;
  for (;;) {
    const UInt32 count = end > first ? end - first : 0;
    if (count > kInsertionSortMax) {
      Swap(&a[first], &a[first + count / 2]);
      const UInt32 second = first + 1, last = end - 1;
      if (less(a[last], a[second])) Swap(&a[last], &a[second]);
      if (less(a[first], a[second])) Swap(&a[first], &a[second]);
      if (less(a[last], a[first])) Swap(&a[last], &a[first]);
      // Now a[second] <= pivot (a[first]) <= a[last]: both scans stop in range.
      UInt32 i = second, j = last;
      for (;;) {
        do ++i; while (less(a[i], a[first]));
        do --j; while (less(a[first], a[j]));
        if (i >= j) break;
        Swap(&a[i], &a[j]);
      }
      Swap(&a[first], &a[j]);
      // Left part [first, j), right part [j + 1, end).
      if (j - first < end - (j + 1)) {
        stack[depth][0] = j + 1;
        stack[depth][1] = end;
        end = j;
      } else {
        stack[depth][0] = first;
        stack[depth][1] = j;
        first = j + 1;
      }
      ++depth;
      continue;
    }
    for (UInt32 i = first + 1; i < end; ++i) {
      for (UInt32 k = i; k > first && less(a[k], a[k - 1]); --k) Swap(&a[k], &a[k - 1]);
    }
    if (depth == 0) return;
    --depth;
    first = stack[depth][0];
    end = stack[depth][1];
  }
}

// Scale9ImageMesh

namespace {

// Entries of S: the sign of a coefficient, or the coefficient itself when
// it is too small to have one.
float OrientationOf(float v) {
  if (v <= -0.00001f) return -1.0f;
  if (v >= 0.00001f) return 1.0f;
  return v;
}

// Edges closer to parallel with a grid line than this have no crossing.
constexpr float kParallelLimit = 0.001f;
// Slack on the edge parameter of a crossing.
constexpr float kEdgeSlack = 0.00001f;

float Cross(const PointF& a, const PointF& b) { return a.x * b.y - a.y * b.x; }

UInt32 AddVertex(Scale9ImageMesh* mesh, const PointF& p, const PointF& uv) {
  AMB_ASSERT(mesh->VertexCount < Scale9ImageMesh::kMaxVertices);
  const UInt32 index = mesh->VertexCount++;
  mesh->Vertices[index] = ImageVertex{p.x, p.y, uv.x, uv.y};
  return index;
}

void PushRecord(Scale9CellVertexList* records, UInt32 cell, UInt32 vertex) {
  // At most 52 records: the inline storage always has room.
  const bool pushed = records->PushBack(Scale9CellVertex{cell, vertex, 0.0f});
  AMB_ASSERT(pushed);
  (void)pushed;
}

}  // namespace

void Scale9ImageMesh::AddGridPoint(Scale9ImageMesh* mesh, Scale9CellVertexList* records, const PointF quad[4],
                                   const PointF& point, const UInt32 cells[4], const Matrix2D& textureMatrix) {
  bool allNonPositive = true, allNonNegative = true;
  for (int k = 0; k < 4; ++k) {
    const PointF& q0 = quad[k];
    const PointF& q1 = quad[(k + 1) & 3];
    const float c = Cross(PointF(q1.x - q0.x, q1.y - q0.y), PointF(point.x - q0.x, point.y - q0.y));
    allNonPositive = allNonPositive && c <= 0.0f;
    allNonNegative = allNonNegative && c >= 0.0f;
  }
  if (!allNonPositive && !allNonNegative) return;
  const UInt32 vertex = AddVertex(mesh, point, textureMatrix.Transform(point));
  for (int k = 0; k < 4; ++k) PushRecord(records, cells[k], vertex);
}

void Scale9ImageMesh::TriangulateCell(Scale9ImageMesh* mesh, Scale9CellVertexList* records, UInt32 first,
                                      UInt32 end) {
  const UInt32 count = end - first;
  if (count < 3) return;
  float cx = 0.0f, cy = 0.0f;
  for (UInt32 i = first; i < end; ++i) {
    const ImageVertex& v = mesh->Vertices[(*records)[i].Vertex];
    cx += v.x;
    cy += v.y;
  }
  cx /= float(count);
  cy /= float(count);
  // The pseudo-angle grows with the angle of (dx, dy) over [-1, 1] and
  // orders a convex piece's vertices around its boundary.
  for (UInt32 i = first; i < end; ++i) {
    Scale9CellVertex& r = (*records)[i];
    const ImageVertex& v = mesh->Vertices[r.Vertex];
    const float dx = v.x - cx, dy = v.y - cy;
    const float r2 = 2.0f * (dx * dx + dy * dy);
    if (r2 == 0.0f) {
      r.Key = 0.0f;
      continue;
    }
    float b = dx * dx / r2;
    if (dx < 0.0f) b = -b;
    r.Key = dy > 0.0f ? (1.0f - b) - 0.5f : b - 0.5f;
  }
  records->Sort(first, end, Scale9CellVertex::LessByKey);
  const UInt16 apex = UInt16((*records)[first].Vertex);
  for (UInt32 i = first + 1; i + 1 < end; ++i) {
    // A list that cannot grow keeps the triangles it has.
    if (!mesh->Indices.PushBack(apex) || !mesh->Indices.PushBack(UInt16((*records)[i].Vertex)) ||
        !mesh->Indices.PushBack(UInt16((*records)[i + 1].Vertex)))
      return;
  }
}

void Scale9ImageMesh::Build(Scale9ImageMesh* mesh, Heap* heap, const Scale9GridInfo& info, const RectF& rect,
                            const Matrix2D& imageMatrix, const Matrix2D& fillMatrix) {
  mesh->VertexCount = 0;
  mesh->Indices.Reset(heap);
  Scale9CellVertexList records(heap);
  const RectF& grid = info.ClassifyRect;
  const float left = grid.x1, top = grid.y1, right = grid.x2, bottom = grid.y2;

  // The quadrilateral in container space.
  PointF quad[4] = {info.ShapeMatrix.Transform(PointF(rect.x1, rect.y1)),
                    info.ShapeMatrix.Transform(PointF(rect.x2, rect.y1)),
                    info.ShapeMatrix.Transform(PointF(rect.x2, rect.y2)),
                    info.ShapeMatrix.Transform(PointF(rect.x1, rect.y2))};

  // Texture matrix: the quadrilateral onto the unit square, then the
  // fill's orientation about the square's centre, then the image matrix.
  const Matrix2D s(OrientationOf(fillMatrix.M[0][0]), OrientationOf(fillMatrix.M[0][1]),
                   OrientationOf(fillMatrix.M[1][0]), OrientationOf(fillMatrix.M[1][1]), 0.0f, 0.0f);
  Matrix2D u(1, 0, 0, 1, -0.5f, -0.5f);
  u.Append(s);
  u.AppendTranslation(0.5f, 0.5f);
  Matrix2D toUnit;
  Matrix2D::SetParallelogramMapping(&toUnit, quad[0], quad[1], quad[2], PointF(0, 0), PointF(1, 0), PointF(1, 1));
  Matrix2D pu = u;
  pu.Append(imageMatrix);
  Matrix2D textureMatrix = toUnit;
  textureMatrix.Append(pu);

  // Corners take exact texture coordinates even when the quadrilateral is
  // degenerate.
  static const PointF kUnitCorners[4] = {PointF(0, 0), PointF(1, 0), PointF(1, 1), PointF(0, 1)};
  for (int k = 0; k < 4; ++k) {
    PushRecord(&records, Scale9GridInfo::GetRegionCode(quad[k].x, quad[k].y, grid), mesh->VertexCount);
    AddVertex(mesh, quad[k], pu.Transform(kUnitCorners[k]));
  }

  // Crossings of each edge with each grid line (taken as infinite lines),
  // the lines in the order top, right, bottom, left.
  const PointF lineStart[4] = {PointF(left, top), PointF(right, top), PointF(right, bottom), PointF(left, bottom)};
  const PointF lineDir[4] = {PointF(right - left, 0), PointF(0, bottom - top), PointF(left - right, 0),
                             PointF(0, top - bottom)};
  const float halfWidth = (right - left) * 0.5f, halfHeight = (bottom - top) * 0.5f;
  for (int k = 0; k < 4; ++k) {
    const PointF& q = quad[k];
    const PointF e(quad[(k + 1) & 3].x - q.x, quad[(k + 1) & 3].y - q.y);
    for (int line = 0; line < 4; ++line) {
      const PointF& g0 = lineStart[line];
      const PointF& g = lineDir[line];
      const float d = Cross(e, g);
      if (!(std::fabs(d) >= kParallelLimit)) continue;
      const float t = Cross(PointF(g0.x - q.x, g0.y - q.y), g) / d;
      if (t < -kEdgeSlack || t > 1.0f + kEdgeSlack) continue;
      const PointF at(q.x + t * e.x, q.y + t * e.y);
      UInt32 plus, minus;
      if (line == 1 || line == 3) {
        plus = Scale9GridInfo::GetRegionCode(at.x + halfWidth, at.y, grid);
        minus = Scale9GridInfo::GetRegionCode(at.x - halfWidth, at.y, grid);
      } else {
        plus = Scale9GridInfo::GetRegionCode(at.x, at.y + halfHeight, grid);
        minus = Scale9GridInfo::GetRegionCode(at.x, at.y - halfHeight, grid);
      }
      PushRecord(&records, plus, mesh->VertexCount);
      PushRecord(&records, minus, mesh->VertexCount);
      AddVertex(mesh, at, textureMatrix.Transform(at));
    }
  }

  // Grid points with the four pieces that meet at each.
  static const UInt32 kGridCells[4][4] = {{0, 4, 12, 8}, {1, 0, 8, 9}, {3, 2, 0, 1}, {2, 6, 4, 0}};
  for (int k = 0; k < 4; ++k) AddGridPoint(mesh, &records, quad, lineStart[k], kGridCells[k], textureMatrix);

  // Pieces in ascending code order: 0, 1, 2, 3, 4, 6, 8, 9, 12.
  const UInt32 recordCount = records.GetCount();
  records.Sort(0, recordCount, Scale9CellVertex::LessByCell);
  for (UInt32 first = 0; first < recordCount;) {
    UInt32 end = first + 1;
    while (end < recordCount && records[end].Cell == records[first].Cell) ++end;
    TriangulateCell(mesh, &records, first, end);
    first = end;
  }

  // Into shape space with each vertex's area; positions are already in
  // container space, so the ShapeMatrix step is not repeated.
  for (UInt32 i = 0; i < mesh->VertexCount; ++i) {
    ImageVertex& v = mesh->Vertices[i];
    const UInt32 area = Scale9GridInfo::GetAreaOfCode(Scale9GridInfo::GetRegionCode(v.x, v.y, grid));
    const PointF p = info.ReturnMatrix.Transform(info.Areas[area].Transform(PointF(v.x, v.y)));
    v.x = p.x;
    v.y = p.y;
  }
}

}  // namespace Render
}  // namespace Ambrel
