// The fill tessellator: turns closed outlines with a fill style on each
// side into triangle meshes (a path sink). A sweep over the rows (distinct
// y values of points and edge crossings) cuts the filled area into
// y-monotone pieces of one style each, using the even-odd or non-zero rule
// per style, the higher style index covering the lower where fills
// overlap; each piece is triangulated by clipping ears, and
// the triangles go to one mesh for all solid styles plus meshes for the
// complex ones. With EdgeAA, a fringe of coverage-ramped triangles
// surrounds the fill and bands blend where styles meet.
//
// Owns nothing: all data lives in the two page arenas given at
// construction (work: input and sweep, rewound for the triangle lists and
// EdgeAA data; result: pieces, result vertices, the style-pair table and
// the meshes). Render thread; one job at a time, Clear to Clear.
#ifndef AMBREL_RENDER_TESS_TESSELLATOR_H
#define AMBREL_RENDER_TESS_TESSELLATOR_H

#include "render/tess/PagedArray.h"
#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

class Tessellator : public PathSink {
 public:
  // Largest style a path may name (u16 fields keep 0xFFFF for "unset").
  static constexpr UInt32 kMaxStyle = 0xFFFE;
  // The style-pair table is (MaxStyle + 1)^2 u16 entries; a job that would
  // need a larger one fails.
  static constexpr UInt64 kMaxStyleTableBytes = UInt64(32) << 20;
  // Work bound of one sweep: every row counts its active chains and every
  // crossing kCrossingWork (a crossing adds vertices, nodes and a sort
  // step). A shape past it is refused: a logged line, no meshes.
  static constexpr UInt64 kMaxSweepWork = UInt64(64) << 20;
  static constexpr UInt64 kCrossingWork = 16;

  Tessellator(PageArena* workArena, PageArena* resultArena);
  ~Tessellator() override {}

  // 0 non-zero, 1 even-odd, 2 stroke outlines (non-zero, styles reduced
  // to 0 and 1).
  void SetFillMode(UInt32 mode);
  // Takes Epsilon and IntersectionEpsilon.
  void SetToleranceParams(const ToleranceParams& params);
  // 0 turns EdgeAA off.
  void SetEdgeAAWidth(float width);
  // Test hook: every row emission of the sweep walks the whole active list
  // instead of only the runs that changed (the plain form of the same
  // rules; both give the same meshes).
  void SetFullRowEmission(bool full);
  // Test hook: the sweep's work bound (kMaxSweepWork until set).
  void SetMaxSweepWork(UInt64 work) { mMaxSweepWork = work; }
  // Runs the sweep, the triangulation and EdgeAA over the paths fed since
  // Clear. The paths are consumed; only the results are valid afterwards.
  void Tessellate();

  // PathSink
  void Clear() override;
  float GetLastX() const override;
  float GetLastY() const override;
  UInt32 AddVertex(float x, float y) override;
  void ClosePath() override;
  void FinalizePath(UInt32 leftStyle, UInt32 rightStyle, bool leftComplex, bool rightComplex) override;
  void Transform(const Matrix2D& m) override;
  Matrix2D NormalizeCoordinates(float x1, float y1, float x2, float y2) override;
  UInt32 GetVertexCount() const override;
  UInt32 GetMeshCount() const override;
  UInt32 GetMeshVertexCount(UInt32 mesh) const override;
  UInt32 GetMeshTriangleCount(UInt32 mesh) const override;
  void GetMesh(UInt32 mesh, TessMesh* meshOut) const override;
  UInt32 GetVertices(TessMesh* mesh, TessVertex* verticesOut, UInt32 max) const override;
  void GetTriangles(UInt32 mesh, UInt16* indicesOut, UInt32 first, UInt32 count) const override;
  bool HasFailed() const override { return mFailed; }

  // After Tessellate: every triangle index names a vertex of its own mesh,
  // each mesh's vertices are numbered 0 .. VertexCount - 1 in order, styles
  // of vertices are set, and all triangles wind the same way (counter-
  // clockwise on a y-down screen: positive (b - a) x (c - a); checked
  // before a Transform, which may mirror). A failed job holds no meshes.
  bool CheckInvariants(MessageLog* log) const;

  UInt32 GetFillRule() const { return mFillRule; }
  // Outline points fed since Clear.
  UInt32 GetPointCount() const { return mPoints.GetSize(); }
  bool IsStrokeMode() const { return mStrokeMode; }
  float GetEdgeAAWidth() const { return mEdgeAAWidth; }

  struct Path {
    UInt32 FirstPoint, LastPoint;
    UInt32 LeftStyle, RightStyle;
  };
  struct Triangle {
    UInt32 V[3];  // result-vertex indices
  };
  typedef PagedArray<Triangle> TriangleList;
  // A y-monotone piece of one style: a node list running top to bottom
  // in which the left-side nodes and the right-side nodes are each in
  // increasing y (on one row a left node comes before a right node); no
  // two consecutive nodes name the same vertex. The outline runs down the
  // left side and up the right side.
  struct Piece {
    UInt32 Style;
    UInt32 FirstNode, LastNode;  // kNoNode when empty
    UInt32 NodeCount;
    UInt32 Mesh;
    UInt32 FirstTriangle, TriangleCount;  // in the mesh's triangle list
    UInt32 PrevNode;  // the node before LastNode while the sweep builds it, kNoNode when unknown
  };
  struct Node {
    UInt32 Vertex;      // result vertex in the low 28 bits, kNodeLeft for the left side
    UInt32 MeshVertex;  // the vertex copy used by the triangles (EdgeAA: the inner vertex)
    UInt32 Next;
  };
  static constexpr UInt32 kNodeLeft = 0x80000000u;
  static constexpr UInt32 kNodeVertexMask = 0x0FFFFFFFu;
  static constexpr UInt32 kNoNode = 0xFFFFFFFFu;

 private:
  struct Chain;
  struct SweepState;

  bool Fail();
  // Fails with a logged line: the shape is past the sweep's work bound.
  bool Refuse();
  bool RunSweep();
  bool AssignMeshes();
  UInt32 MeshOfStyle(UInt32 style);
  UInt32 MeshOfPair(UInt32 a, UInt32 b);
  bool IsComplex(UInt32 style) const;
  bool AddMesh(UInt32 style1, UInt32 style2, UInt32 flags1, UInt32 flags2, UInt32* meshOut);
  bool TriangulatePieces();
  struct EarEmitter {
    virtual bool Emit(UInt32 a, UInt32 b, UInt32 c) = 0;

   protected:
    ~EarEmitter() {}
  };
  // Walks the piece's nodes top to bottom, cutting them into polygons of
  // one side run plus the two nodes joining them, and clips each by ears;
  // every triangle goes to emit as three node indices wound positively
  // (positions from MeshVertex when inner, else from Vertex).
  bool TriangulatePiece(const Piece& piece, bool inner, EarEmitter* emit);
  struct EarSlot;
  struct EarEntry;
  // Heap entries per polygon corner: one each, and two more per clip until
  // the heap is packed.
  static constexpr UInt32 kEarHeapFactor = 3;
  bool TriangulatePolygon(const UInt32* nodes, UInt32 count, bool inner, EarEmitter* emit, EarSlot* slots);
  // The copy of vertex v for (mesh, style, flags): v itself when unused,
  // else the first copy with that mesh and style, else a new copy.
  UInt32 VertexCopy(UInt32 v, UInt32 mesh, UInt32 style, UInt32 flags);
  UInt32 VertexCopy2(UInt32 v, UInt32 mesh, UInt32 styleA, UInt32 styleB, UInt32 flags, bool matchFlags);
  bool NewVertex(float x, float y, UInt32* indexOut);
  bool AddTriangle(UInt32 mesh, UInt32 a, UInt32 b, UInt32 c);
  bool AppendNode(UInt32 piece, UInt32 vertex, bool left);
  void NumberVertices();
  void ResetBounds();
  void GrowBounds(float x, float y);
  bool BoundsEmpty() const { return !(mMinX < mMaxX) || !(mMinY < mMaxY); }
  PointF NodePosition(UInt32 node, bool inner) const;
  struct PullBackEmitter;
  // EdgeAA stages (TessellatorEdgeAA.cpp). The fill form runs its stages
  // in this order over one FillAAState.
  struct FillAAState;
  bool RunFillEdgeAA();
  bool CleanAAPieces(FillAAState* st);
  bool MakeEdgeEnds(FillAAState* st);
  bool GroupEndsByVertex(FillAAState* st);
  bool MakeVertexRings(FillAAState* st);
  bool MakeVertexRing(FillAAState* st, UInt32 vertex);
  bool TriangulateOnInner(FillAAState* st);
  void RepairInverted(FillAAState* st);
  bool ResolveTriangles(FillAAState* st);
  bool AddSeamBands(FillAAState* st);
  bool AddFringes(FillAAState* st);
  bool AddCornerFans(FillAAState* st);
  bool RunStrokeEdgeAA();

  PageArena* mpWork;
  PageArena* mpResult;

  UInt32 mFillRule = 0;
  float mEpsilon = 0;
  bool mEpsilonEnabled = false;
  bool mStrokeMode = false;
  bool mHasComplexStyles = false;
  bool mFailed = false;
  bool mListsReady = false;  // the triangle lists exist (after the sweep)
  bool mFullRowEmission = false;
  UInt64 mMaxSweepWork = kMaxSweepWork;
  UInt32 mMaxStyle = 0;
  float mEdgeAAWidth = 0.5f;
  bool mEdgeAA = true;
  float mIntersectionEpsilon = 0.01f;

  // Complex-style bits (work arena), one per style up to mMaxStyle.
  UInt32* mpComplexBits = nullptr;
  UInt32 mComplexWords = 0;

  PagedArray<Path> mPaths;
  PagedArray<PointF> mPoints;
  UInt32 mPathStart = 0;

  float mMinX, mMinY, mMaxX, mMaxY;

  PagedArray<Piece> mPieces;
  PagedArray<Node> mNodes;
  PagedArray<TessVertex> mVertices;
  UInt16* mpStyleTable = nullptr;
  UInt32 mStyleTableSide = 0;
  PagedArray<TessMesh> mMeshes;
  PagedArray<TriangleList> mTriangleLists;
  // Work-arena scratch of TriangulatePiece for pieces of up to
  // mEarScratchNodes nodes; forgotten when the work arena is rewound.
  UInt32* mpEarNodes = nullptr;
  EarSlot* mpEarSlots = nullptr;
  EarEntry* mpEarHeap = nullptr;
  UInt32 mEarScratchNodes = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_TESSELLATOR_H
