// The mesh of a bitmap stretched over a rectangle under a scale-9 grid:
// the rectangle (mapped into container space) is cut along the four grid
// lines into at most nine convex pieces, each piece is fanned around its
// centroid, every vertex takes texture coordinates from the undistorted
// rectangle, and finally moves with the area matrix of its piece, so the
// image is sliced like the shape geometry. No edge anti-aliasing: every
// vertex is a corner, a crossing or a grid point. Vertices are
// kImageVertexFormat records. Everything lives in the caller's result
// record and on the stack; one thread.
#ifndef AMBREL_RENDER_TESS_SCALE9IMAGEMESH_H
#define AMBREL_RENDER_TESS_SCALE9IMAGEMESH_H

#include "render/Vertex.h"
#include "render/tess/Scale9Grid.h"

namespace Ambrel {
namespace Render {

// Ties a vertex to one piece: a vertex on a grid line has a record in
// each of its two pieces, a grid point in each of its four.
struct Scale9CellVertex {
  UInt32 Cell;    // region code of the piece
  UInt32 Vertex;  // index into Scale9ImageMesh::Vertices
  float Key;      // pseudo-angle around the piece's centroid, set when triangulating

  static bool LessByCell(const Scale9CellVertex& a, const Scale9CellVertex& b) { return a.Cell < b.Cell; }
  static bool LessByKey(const Scale9CellVertex& a, const Scale9CellVertex& b) { return a.Key < b.Key; }
};

// A list that keeps its first 72 elements inline; the 73rd moves them into
// a block of 144 from the list's heap (the heap that owns the list when
// null), which doubles whenever it fills. The block is freed with the
// list. Invariant: mpData is mInline or the block, mCount <= mCapacity.
template <typename T>
class Scale9InlineList {
 public:
  enum { kInlineCount = 72 };

  explicit Scale9InlineList(Heap* heap = nullptr) : mpHeap(heap) {}
  ~Scale9InlineList() { Reset(mpHeap); }
  Scale9InlineList(const Scale9InlineList&) = delete;
  Scale9InlineList& operator=(const Scale9InlineList&) = delete;

  // Empties the list (freeing a block) and takes heap for later growth.
  void Reset(Heap* heap);
  // false (list unchanged) when the storage cannot grow.
  bool PushBack(const T& value);

  UInt32 GetCount() const { return mCount; }
  UInt32 GetCapacity() const { return mCapacity; }
  bool IsInline() const { return mpData == mInline; }
  const T* GetData() const { return mpData; }
  T* GetData() { return mpData; }
  const T& operator[](UInt32 i) const { return mpData[i]; }
  T& operator[](UInt32 i) { return mpData[i]; }

 private:
  Heap* mpHeap;
  UInt32 mCount = 0;
  UInt32 mCapacity = kInlineCount;
  T mInline[kInlineCount];
  T* mpData = mInline;
};

typedef Scale9InlineList<UInt16> Scale9IndexList;

class Scale9CellVertexList : public Scale9InlineList<Scale9CellVertex> {
 public:
  using Scale9InlineList::Scale9InlineList;
  typedef bool (*LessFunc)(const Scale9CellVertex&, const Scale9CellVertex&);
  // Sorts [first, end) by less, not stably: median-of-three quicksort down
  // to ranges of 9, then insertion sort.
  void Sort(UInt32 first, UInt32 end, LessFunc less);
};

struct Scale9ImageMesh {
  // 4 corners, 16 edge crossings and 4 grid points at most.
  enum { kMaxVertices = 24 };

  ImageVertex Vertices[kMaxVertices];
  UInt32 VertexCount = 0;
  Scale9IndexList Indices;  // three per triangle

  // Fills mesh with the pieces of rect (shape space) under info, whose
  // output matrix should be the identity so positions come back in shape
  // space. imageMatrix maps the image's unit square to texture
  // coordinates; fillMatrix is the bitmap fill's matrix, of which only the
  // orientation (mirroring, quarter turns) is kept. heap serves the lists.
  static void Build(Scale9ImageMesh* mesh, Heap* heap, const Scale9GridInfo& info, const RectF& rect,
                    const Matrix2D& imageMatrix, const Matrix2D& fillMatrix);
  // Adds point (container space) with the records of its four pieces when
  // it lies inside or on the quadrilateral quad.
  static void AddGridPoint(Scale9ImageMesh* mesh, Scale9CellVertexList* records, const PointF quad[4],
                           const PointF& point, const UInt32 cells[4], const Matrix2D& textureMatrix);
  // Fans the records [first, end) of one piece around their centroid.
  static void TriangulateCell(Scale9ImageMesh* mesh, Scale9CellVertexList* records, UInt32 first, UInt32 end);
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SCALE9IMAGEMESH_H
