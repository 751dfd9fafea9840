/*
 * Collects outline points into paths, then turns the one-style pieces that a sweep cuts from them
 * into indexed triangle meshes by clipping ears. AddVertex feeds points and FinalizePath accepts
 * or drops them as a path; Tessellate then runs the sweep, assigns styles to meshes, rewinds the
 * work arena, triangulates and numbers the vertices, in that order. The getters copy the results
 * out afterwards. A sticky failure flag joins the steps: once it is set, Tessellate does no work
 * and the counts read zero until Clear. While triangles are being made, a vertex's Index links the
 * copies of one position; only the last step turns it into an index within its mesh.
 */
#include "render/tess/Tessellator.h"

#include "kernel/MessageLog.h"
#include "kernel/Sort.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

// Tessellator - Settings and path input

namespace {

// Empty bounds are inverted, minimum above maximum, so the first GrowBounds replaces all four
// values and BoundsEmpty holds until the box has both width and height.
constexpr float kEmptyMin = 1e30f;
constexpr float kEmptyMax = -1e30f;
constexpr UInt32 kCodeBothFull = 10;  // factor 1 and factor 2 full
constexpr UInt32 kCodeInside = 2;     // factor 1 full, factor 2 none

bool IsFinitePoint(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Positive for a counter-clockwise turn a -> b -> c on a y-down screen.
double Cross(const TessVertex& a, const TessVertex& b, const TessVertex& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

}  // namespace

// The arena given to each array decides how long it lives: paths, points and triangle lists share
// the work arena, which Tessellate rewinds midway, while pieces, nodes, vertices and meshes must
// outlast that and use the result arena.
Tessellator::Tessellator(PageArena* workArena, PageArena* resultArena)
    : mpWork(workArena),
      mpResult(resultArena),
      mPaths(workArena),
      mPoints(workArena),
      mPieces(resultArena),
      mNodes(resultArena),
      mVertices(resultArena),
      mMeshes(resultArena),
      mTriangleLists(workArena) {
  ResetBounds();
}

void Tessellator::SetFillMode(UInt32 mode) {
  mStrokeMode = mode == 2;
  mFillRule = mode == 2 ? 0 : mode;
}

void Tessellator::SetToleranceParams(const ToleranceParams& params) {
  mEpsilon = params.Epsilon;
  // An epsilon of zero or less switches the tolerance off rather than being used as a value.
  mEpsilonEnabled = mEpsilon > 0;
  mIntersectionEpsilon = params.IntersectionEpsilon;
}

void Tessellator::SetEdgeAAWidth(float width) {
  mEdgeAAWidth = width;
  mEdgeAA = width > 0;
}

// Returns false so that callers can write "return Fail()". Methods that return a vertex or mesh
// number cannot signal failure that way, so their callers test mFailed instead.
bool Tessellator::Fail() {
  mFailed = true;
  return false;
}

bool Tessellator::Refuse() {
  MessageLog* log = MessageLog::GetGlobalLog();
  LogWarning(log ? log : MessageLog::GetDefaultLog(),
             "Render_Tessellator: The fill is too complex (past %llu steps of work), it is not displayed",
             static_cast<unsigned long long>(mMaxSweepWork));
  return Fail();
}

// Readies the object for the next job. The arrays are reset and the raw pointers dropped before
// the arenas give up the pages behind them. Settings such as fill mode, tolerances, EdgeAA width
// and the work bound are kept.
void Tessellator::Clear() {
  mPaths.Reset();
  mPoints.Reset();
  mPathStart = 0;
  mHasComplexStyles = false;
  mMaxStyle = 0;
  mpComplexBits = nullptr;
  mComplexWords = 0;
  mPieces.Reset();
  mNodes.Reset();
  mVertices.Reset();
  mMeshes.Reset();
  mTriangleLists.Reset();
  mpStyleTable = nullptr;
  mStyleTableSide = 0;
  mFailed = false;
  mListsReady = false;
  mpEarNodes = nullptr;
  mpEarSlots = nullptr;
  mpEarHeap = nullptr;
  mEarScratchNodes = 0;
  ResetBounds();
  mpWork->ClearPages();
  mpResult->ClearPages();
}

float Tessellator::GetLastX() const { return mPoints.IsEmpty() ? 0.0f : mPoints.Back().x; }
float Tessellator::GetLastY() const { return mPoints.IsEmpty() ? 0.0f : mPoints.Back().y; }

// Returns the number of points held after the call, counted over all paths since Clear, which is
// one more than the new point's index.
UInt32 Tessellator::AddVertex(float x, float y) {
  if (!mPoints.PushBack(PointF(x, y))) Fail();
  return mPoints.GetSize();
}

void Tessellator::ClosePath() {
  UInt32 count = mPoints.GetSize() - mPathStart;
  // With fewer than three points there is no area to close, so the path stays as it was fed.
  // Otherwise the first point is repeated at the end, unless the last one already equals it.
  if (count < 3) return;
  PointF first = mPoints[mPathStart];
  if (mPoints.Back() != first) AddVertex(first.x, first.y);
}

// One bit per style, 32 to a word: style 37 is bit 5 of word 1. A style past the end of the set
// reads as not complex, so the set need not cover every style.
bool Tessellator::IsComplex(UInt32 style) const {
  UInt32 word = style >> 5;
  return word < mComplexWords && (mpComplexBits[word] >> (style & 31) & 1);
}

// Turns the points fed since mPathStart into one path, or removes them all. Either way the next
// path begins right after the last accepted point.
void Tessellator::FinalizePath(UInt32 left, UInt32 right, bool leftComplex, bool rightComplex) {
  const UInt32 end = mPoints.GetSize();
  // A path with the same style on both sides separates nothing, so it goes. Stroke mode also drops
  // paths styled on both sides, as both would become 1: 3/7 is dropped, while 3/0 is kept as 1/0.
  bool drop = end - mPathStart < 2 || left == right;
  if (mStrokeMode) {
    drop = drop || (left && right);
    left = left ? 1 : 0;
    right = right ? 1 : 0;
    leftComplex = rightComplex = false;
  }
  // Styles live in u16 fields with 0xFFFF for "unset".
  drop = drop || left > kMaxStyle || right > kMaxStyle;
  // Scripts draw what they like; the sweep's y order needs finite points.
  for (UInt32 i = mPathStart; i < end && !drop; ++i) drop = !IsFinitePoint(mPoints[i]);
  if (!drop) {
    const UInt32 styles[2] = {left, right};
    const bool complex[2] = {leftComplex, rightComplex};
    for (int side = 0; side < 2; ++side) {
      UInt32 s = styles[side];
      if (!s) continue;
      if ((s >> 5) >= mComplexWords) {
        // The set starts at 8 words and doubles until the style fits: style 300 needs word 9, so
        // the set grows to 16 words. The arena has no single free, so the old block simply stays
        // until the arena is rewound or cleared.
        UInt32 words = mComplexWords ? mComplexWords : 8;
        while (words <= (s >> 5)) words *= 2;
        UInt32* bits = static_cast<UInt32*>(mpWork->Alloc(UPInt(words) * 4));
        if (!bits) {
          Fail();
          drop = true;
          break;
        }
        memset(bits, 0, UPInt(words) * 4);
        if (mComplexWords) memcpy(bits, mpComplexBits, UPInt(mComplexWords) * 4);
        mpComplexBits = bits;
        mComplexWords = words;
      }
      if (complex[side]) {
        mpComplexBits[s >> 5] |= 1u << (s & 31);
        mHasComplexStyles = true;
      }
      // The largest style fixes the side of the style-pair table in AssignMeshes, so one high
      // style number makes the table large even if few styles are used.
      if (s > mMaxStyle) mMaxStyle = s;
    }
  }
  if (!drop && !mPaths.PushBack(Path{mPathStart, end - 1, left, right})) {
    Fail();
    drop = true;
  }
  // mPathStart does not move here, so cutting the array back to it leaves no trace of the rejected
  // points for the next path.
  if (drop) {
    mPoints.Truncate(mPathStart);
    return;
  }
  mPathStart = end;
}

// Tessellator - Results

void Tessellator::ResetBounds() {
  mMinX = mMinY = kEmptyMin;
  mMaxX = mMaxY = kEmptyMax;
}

void Tessellator::GrowBounds(float x, float y) {
  mMinX = Min(mMinX, x);
  mMinY = Min(mMinY, y);
  mMaxX = Max(mMaxX, x);
  mMaxY = Max(mMaxY, y);
}

void Tessellator::Transform(const Matrix2D& m) {
  ResetBounds();
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    TessVertex& v = mVertices[i];
    PointF p = m.Transform(PointF(v.x, v.y));
    v.x = p.x;
    v.y = p.y;
    GrowBounds(p.x, p.y);
  }
}

// Maps the bounding box of the vertices onto the given rectangle and returns the matrix that leads
// back to the old coordinates. A shape without width or height has no such mapping, so its
// vertices stay untouched.
Matrix2D Tessellator::NormalizeCoordinates(float x1, float y1, float x2, float y2) {
  Matrix2D result;
  if (BoundsEmpty())
    for (UInt32 i = 0; i < mVertices.GetSize(); ++i) GrowBounds(mVertices[i].x, mVertices[i].y);
  if (BoundsEmpty()) return result;
  Matrix2D m;
  Matrix2D::SetParallelogramMapping(&m, PointF(mMinX, mMinY), PointF(mMaxX, mMinY), PointF(mMaxX, mMaxY),
                                    PointF(x1, y1), PointF(x2, y1), PointF(x2, y2));
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    TessVertex& v = mVertices[i];
    PointF p = m.Transform(PointF(v.x, v.y));
    v.x = p.x;
    v.y = p.y;
  }
  // The bounds are taken from the moved vertices themselves, so they match the stored, rounded
  // coordinates.
  ResetBounds();
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) GrowBounds(mVertices[i].x, mVertices[i].y);
  // SetInverse answers the identity with the translation negated when m
  // is singular.
  result.SetInverse(m);
  return result;
}

UInt32 Tessellator::GetVertexCount() const { return mFailed ? 0 : mVertices.GetSize(); }
UInt32 Tessellator::GetMeshCount() const { return mFailed ? 0 : mMeshes.GetSize(); }

UInt32 Tessellator::GetMeshVertexCount(UInt32 mesh) const {
  return mesh < GetMeshCount() ? mMeshes[mesh].VertexCount : 0;
}

// The second test covers meshes that have no triangle list yet, as the lists are made only after
// the meshes have been assigned.
UInt32 Tessellator::GetMeshTriangleCount(UInt32 mesh) const {
  return mesh < GetMeshCount() && mesh < mTriangleLists.GetSize() ? mTriangleLists[mesh].GetSize() : 0;
}

void Tessellator::GetMesh(UInt32 mesh, TessMesh* meshOut) const {
  if (mesh >= GetMeshCount()) {
    memset(meshOut, 0, sizeof *meshOut);
    return;
  }
  *meshOut = mMeshes[mesh];
  meshOut->Cursor = 0;
}

// Copies the mesh's vertices in portions. The cursor is a position in the vertex array shared by
// all meshes, not a count of copies, and GetMesh sets it to 0. With max 100, a mesh of 250
// vertices comes out as 100, 100 and 50. The order is that of NumberVertices, so triangle indices
// fit the copied sequence.
UInt32 Tessellator::GetVertices(TessMesh* mesh, TessVertex* verticesOut, UInt32 max) const {
  if (mFailed) return 0;
  UInt32 copied = 0, i = mesh->Cursor;
  const UInt32 count = mVertices.GetSize();
  for (; i < count && copied < max; ++i) {
    const TessVertex& v = mVertices[i];
    if (v.Mesh == mesh->MeshIndex) verticesOut[copied++] = v;
  }
  mesh->Cursor = i;
  return copied;
}

void Tessellator::GetTriangles(UInt32 mesh, UInt16* indicesOut, UInt32 first, UInt32 count) const {
  const UInt32 available = GetMeshTriangleCount(mesh);
  for (UInt32 t = 0; t < count; ++t) {
    if (first + t >= available) {
      // Requests past the end yield the triangle 0, 0, 0, which has no area, so the caller's
      // buffer is filled completely.
      indicesOut[3 * t] = indicesOut[3 * t + 1] = indicesOut[3 * t + 2] = 0;
      continue;
    }
    const Triangle& tri = mTriangleLists[mesh][first + t];
    for (int k = 0; k < 3; ++k) indicesOut[3 * t + k] = UInt16(mVertices[tri.V[k]].Index);
  }
}

// Tessellator - Work step

bool Tessellator::NewVertex(float x, float y, UInt32* indexOut) {
  // A new vertex belongs to no mesh. kTessNoIndex marks it as unclaimed, which lets VertexCopy2
  // hand out the vertex itself before it makes a copy.
  TessVertex* v = mVertices.PushBack();
  if (!v) return Fail();
  *v = TessVertex{x, y, kTessNoIndex, 0xFFFF, 0xFFFF, kCodeInside, kTessNoMesh};
  *indexOut = mVertices.GetSize() - 1;
  return true;
}

bool Tessellator::AppendNode(UInt32 p, UInt32 vertex, bool left) {
  Piece& piece = mPieces[p];
  // A vertex equal to the last one is skipped even when it comes from the other side, so the node
  // keeps the side it was first added with.
  if (piece.LastNode != kNoNode && (mNodes[piece.LastNode].Vertex & kNodeVertexMask) == vertex) return true;
  Node* node = mNodes.PushBack();
  if (!node) return Fail();
  const UInt32 word = vertex | (left ? kNodeLeft : 0);
  *node = Node{word, word, kNoNode};
  // All pieces append to one node array, so the nodes of a piece need not lie next to each other
  // and are linked by index through Next.
  const UInt32 index = mNodes.GetSize() - 1;
  if (piece.LastNode == kNoNode)
    piece.FirstNode = index;
  else
    mNodes[piece.LastNode].Next = index;
  piece.PrevNode = piece.LastNode;
  piece.LastNode = index;
  ++piece.NodeCount;
  return true;
}

void Tessellator::Tessellate() {
  ResetBounds();
  if (mFailed) return;
  if (!RunSweep()) return;
  // Mesh 0 must exist before AssignMeshes, because solid styles are entered in the table as mesh 0
  // and further meshes number on from it.
  TessMesh zero = {};
  if (!mMeshes.PushBack(zero)) {
    Fail();
    return;
  }
  if (!AssignMeshes()) return;
  // The sweep's data is done with: the work arena serves the triangles.
  mpWork->Rewind();
  // These buffers lay in the memory just rewound. A capacity of 0 makes TriangulatePiece allocate
  // them again before their next use.
  mpEarNodes = nullptr;
  mpEarSlots = nullptr;
  mpEarHeap = nullptr;
  mEarScratchNodes = 0;
  mPaths.Reset();
  mPoints.Reset();
  mTriangleLists.Reset();
  // No table means that no style was complex, so AssignMeshes made no lasting copy of the bits and
  // the pointer must go. With a table, the bits already lie in the result arena.
  if (!mpStyleTable) {
    mpComplexBits = nullptr;  // it lived in the work arena
    mComplexWords = 0;
  }
  for (UInt32 i = 0; i < mMeshes.GetSize(); ++i)
    if (!mTriangleLists.PushBack(TriangleList(mpWork))) {
      Fail();
      return;
    }
  // From here on AddMesh has to add a triangle list along with each mesh, so that both arrays stay
  // the same length.
  mListsReady = true;
  bool ok;
  if (!mEdgeAA) {
    ok = TriangulatePieces();
  } else if (mStrokeMode) {
    // TriangulatePolygon reads mEdgeAA to choose its minimum ear depth. Strokes are triangulated
    // as if EdgeAA were off, and the flag is restored even on failure because it is a setting that
    // outlives the job.
    mEdgeAA = false;
    ok = TriangulatePieces();
    mEdgeAA = true;
    ok = ok && RunStrokeEdgeAA();
  } else {
    ok = RunFillEdgeAA();
  }
  if (!ok) {
    Fail();
    return;
  }
  NumberVertices();
}

// Replaces the copy links in Index with numbers that run from 0 in each mesh: vertices of meshes
// 0, 1, 0 get 0, 0, 1. It destroys the links, so it has to come after the last VertexCopy.
void Tessellator::NumberVertices() {
  for (UInt32 m = 0; m < mMeshes.GetSize(); ++m) mMeshes[m].VertexCount = 0;
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    TessVertex& v = mVertices[i];
    if (v.Mesh == kTessNoMesh) continue;
    v.Index = mMeshes[v.Mesh].VertexCount++;
  }
}

// Tessellator - Meshes

bool Tessellator::AddMesh(UInt32 style1, UInt32 style2, UInt32 flags1, UInt32 flags2, UInt32* meshOut) {
  if (mMeshes.GetSize() >= 0xFFFF) return Fail();  // Mesh is a u16 with 0xFFFF for none
  TessMesh* mesh = mMeshes.PushBack();
  if (!mesh) return Fail();
  *mesh = TessMesh{mMeshes.GetSize() - 1, style1, style2, flags1, flags2, 0, 0};
  if (mListsReady && !mTriangleLists.PushBack(TriangleList(mpWork))) return Fail();
  *meshOut = mMeshes.GetSize() - 1;
  return true;
}

// Looks up the table's diagonal, where 0xFFFF means not yet decided. A solid style settles on mesh
// 0 and a complex one gets a mesh of its own, unless MeshOfPair has already placed it.
UInt32 Tessellator::MeshOfStyle(UInt32 s) {
  if (!mpStyleTable) return 0;
  UInt16* entry = &mpStyleTable[UPInt(s) * mStyleTableSide + s];
  if (*entry == 0xFFFF) {
    UInt32 mesh = 0;
    if (IsComplex(s) && !AddMesh(s, s, kTessMeshComplex, kTessMeshComplex, &mesh)) return 0;
    *entry = UInt16(mesh);
  }
  return *entry;
}

// Finds one mesh that can draw both styles of an edge. Two solid styles go to mesh 0. With 3
// complex and 1 and 2 solid, the pair 3/1 makes mesh 1 and 3/2 shares it, as its second slot is
// not complex; a pair 3/4 with 4 complex too needs a new mesh.
UInt32 Tessellator::MeshOfPair(UInt32 a, UInt32 b) {
  if (!mpStyleTable) return 0;
  const UPInt n = mStyleTableSide;
  UInt16* ab = &mpStyleTable[UPInt(a) * n + b];
  if (*ab != 0xFFFF) return *ab;
  UInt16* aa = &mpStyleTable[UPInt(a) * n + a];
  UInt16* bb = &mpStyleTable[UPInt(b) * n + b];
  const bool ca = IsComplex(a), cb = IsComplex(b);
  UInt32 mesh = 0;
  if (!ca && !cb) {
    *aa = *bb = 0;
  } else {
    UInt32 c = ca ? a : b, o = ca ? b : a;
    UInt16 cc = mpStyleTable[UPInt(c) * n + c];
    bool oComplex = IsComplex(o);
    if (cc != 0xFFFF && !oComplex && !(mMeshes[cc].Flags2 & kTessMeshComplex)) {
      mesh = cc;
    } else if (!AddMesh(c, oComplex ? o : 0, kTessMeshComplex, oComplex ? UInt32(kTessMeshComplex) : 0u, &mesh)) {
      return 0;
    }
    // Only undecided styles take this mesh as their own; a style placed by an earlier pair stays
    // where it is. A solid style may therefore live in the mesh of its complex neighbour.
    if (mpStyleTable[UPInt(c) * n + c] == 0xFFFF) mpStyleTable[UPInt(c) * n + c] = UInt16(mesh);
    if (mpStyleTable[UPInt(o) * n + o] == 0xFFFF) mpStyleTable[UPInt(o) * n + o] = UInt16(mesh);
  }
  *ab = UInt16(mesh);
  // The entry is mirrored, so the order in which two styles are asked for does not matter.
  mpStyleTable[UPInt(b) * n + a] = UInt16(mesh);
  return mesh;
}

bool Tessellator::AssignMeshes() {
  if (!mHasComplexStyles) return true;
  const UInt64 side = UInt64(mMaxStyle) + 1;
  const UInt64 bytes = side * side * sizeof(UInt16);
  // The table grows with the square of the largest style: 4095 gives 4096 * 4096 * 2 bytes,
  // exactly the limit, and 4096 fails the job.
  if (bytes > kMaxStyleTableBytes) return Fail();
  mpStyleTable = static_cast<UInt16*>(mpResult->Alloc(UPInt(bytes)));
  if (!mpStyleTable) return Fail();
  memset(mpStyleTable, 0xFF, UPInt(bytes));
  mStyleTableSide = UInt32(side);
  // Pairs go before single styles. MeshOfStyle marks both slots of its mesh complex, so if it ran
  // first, MeshOfPair could no longer share that mesh with a solid neighbour.
  for (UInt32 i = 0; i < mPaths.GetSize(); ++i) {
    const Path& p = mPaths[i];
    if (p.LeftStyle && p.RightStyle) MeshOfPair(p.LeftStyle, p.RightStyle);
  }
  for (UInt32 i = 0; i < mPaths.GetSize(); ++i) {
    const Path& p = mPaths[i];
    if (p.LeftStyle) MeshOfStyle(p.LeftStyle);
    if (p.RightStyle) MeshOfStyle(p.RightStyle);
  }
  // Keep the complex flags for the EdgeAA stage, which runs after the work
  // arena (holding the bit set) is rewound: copy it to the result arena.
  if (mComplexWords) {
    UInt32* bits = static_cast<UInt32*>(mpResult->Alloc(UPInt(mComplexWords) * 4));
    if (!bits) return Fail();
    memcpy(bits, mpComplexBits, UPInt(mComplexWords) * 4);
    mpComplexBits = bits;
  }
  // MeshOfPair and MeshOfStyle return mesh 0 when they fail, so only the flag shows it.
  return !mFailed;
}

UInt32 Tessellator::VertexCopy(UInt32 v, UInt32 mesh, UInt32 style, UInt32 flags) {
  return VertexCopy2(v, mesh, style, style, flags, false);
}

// Copies of a vertex form a chain through Index, and the last one points to itself. If vertex 5 is
// unclaimed, it is used directly with Index 5; a request for another mesh then adds, say, vertex
// 9, sets the Index of 5 to 9 and that of 9 to 9.
UInt32 Tessellator::VertexCopy2(UInt32 v, UInt32 mesh, UInt32 styleA, UInt32 styleB, UInt32 flags,
                                bool matchFlags) {
  TessVertex& first = mVertices[v];
  if (first.Index == kTessNoIndex) {
    first.Mesh = UInt16(mesh);
    first.StyleA = UInt16(styleA);
    first.StyleB = UInt16(styleB);
    first.Flags = UInt16(flags);
    first.Index = v;
    return v;
  }
  UInt32 at = v;
  for (;;) {
    const TessVertex& c = mVertices[at];
    // Without matchFlags, mesh and first style suffice, and the copy found keeps the second style
    // and flags it was made with.
    if (c.Mesh == mesh && c.StyleA == styleA && (!matchFlags || (c.StyleB == styleB && c.Flags == flags)))
      return at;
    if (c.Index == at) break;
    at = c.Index;
  }
  UInt32 copy;
  // On failure the original vertex is returned, so the caller still holds a valid index until it
  // tests mFailed.
  if (!NewVertex(first.x, first.y, &copy)) return v;
  TessVertex& n = mVertices[copy];
  n.Mesh = UInt16(mesh);
  n.StyleA = UInt16(styleA);
  n.StyleB = UInt16(styleB);
  n.Flags = UInt16(flags);
  n.Index = copy;
  mVertices[at].Index = copy;
  return copy;
}

bool Tessellator::AddTriangle(UInt32 mesh, UInt32 a, UInt32 b, UInt32 c) {
  if (!mTriangleLists[mesh].PushBack(Triangle{{a, b, c}})) return Fail();
  return true;
}

// Tessellator - Triangulation

PointF Tessellator::NodePosition(UInt32 node, bool inner) const {
  const Node& n = mNodes[node];
  const TessVertex& v = mVertices[inner ? n.MeshVertex : (n.Vertex & kNodeVertexMask)];
  return PointF(v.x, v.y);
}

// A corner of a polygon being clipped, linked to its neighbours; Depth
// caches the ear depth at it until a neighbour goes.
struct Tessellator::EarSlot {
  double x, y;
  double Depth;
  UInt32 Prev, Next;
  bool Known;
  bool Gone;  // clipped off
};

// An ear candidate of the deepest-ear heap: the tip and its depth when
// pushed; stale once the tip is gone or its depth was computed again.
struct Tessellator::EarEntry {
  double Depth;
  UInt32 Tip;
};

bool Tessellator::TriangulatePiece(const Piece& piece, bool inner, EarEmitter* emit) {
  if (piece.NodeCount < 3) return true;
  // The scratch buffers are shared by all pieces and replaced only when a piece has more nodes
  // than any before it since the last rewind.
  if (piece.NodeCount > mEarScratchNodes) {
    const UInt32 capacity = Max<UInt32>(piece.NodeCount, 64);
    mpEarNodes = static_cast<UInt32*>(mpWork->Alloc(UPInt(capacity) * 4));
    mpEarSlots = static_cast<EarSlot*>(mpWork->Alloc(sizeof(EarSlot) * UPInt(capacity)));
    mpEarHeap = static_cast<EarEntry*>(mpWork->Alloc(sizeof(EarEntry) * kEarHeapFactor * UPInt(capacity)));
    if (!mpEarNodes || !mpEarSlots || !mpEarHeap) {
      mEarScratchNodes = 0;
      return Fail();
    }
    mEarScratchNodes = capacity;
  }
  UInt32* nodes = mpEarNodes;
  UInt32 count = 0;
  for (UInt32 n = piece.FirstNode; n != kNoNode && count < piece.NodeCount; n = mNodes[n].Next) nodes[count++] = n;
  // Polygons: a run of nodes of one side, closed by the node of the other
  // side that ends it; the next one starts at the run's last node, so
  // consecutive polygons share an edge.
  UInt32 start = 0;
  // For sides L L L R R, the change at node 3 closes polygon 0 to 3, the next one starts at node
  // 2, and nodes 2 to 4 remain for the call after the loop. The scan starts at 2 because a change
  // between the first two nodes would close only two corners.
  for (UInt32 i = 2; i < count; ++i) {
    if ((mNodes[nodes[i]].Vertex & kNodeLeft) == (mNodes[nodes[i - 1]].Vertex & kNodeLeft)) continue;
    if (!TriangulatePolygon(nodes + start, i - start + 1, inner, emit, mpEarSlots)) return false;
    start = i - 1;
  }
  if (count - start >= 3)
    if (!TriangulatePolygon(nodes + start, count - start, inner, emit, mpEarSlots)) return false;
  return true;
}

bool Tessellator::TriangulatePolygon(const UInt32* nodes, UInt32 count, bool inner, EarEmitter* emit,
                                     EarSlot* q) {
  if (count < 3) return true;
  // The polygon as a doubly linked list over positions 0 .. count - 1.
  for (UInt32 j = 0; j < count; ++j) {
    PointF p = NodePosition(nodes[j], inner);
    // Prev of the first slot and Next of the last are out of range, but are not followed: both
    // ends stay in place and only corners between them serve as tips.
    q[j] = EarSlot{p.x, p.y, 0, j - 1, j + 1, false, false};
  }
  const UInt32 k = count - 1;
  double total = 0;
  // Sums on which side of the line from the first to the last node the corners lie. The sign tells
  // whether the polygon bulges left or right, which sets the sign of good ears and the order in
  // which corners are emitted.
  for (UInt32 j = 1; j < k; ++j)
    total += (q[k].y - q[0].y) * (q[j].x - q[k].x) - (q[k].x - q[0].x) * (q[j].y - q[k].y);
  const double o = total > 0 ? 1.0 : -1.0;
  const double w = mEdgeAA ? double(mEdgeAAWidth) : 0.0;
  // Depth of the ear at tip j, signed so that good ears are positive and
  // deeper ones larger.
  auto depth = [&](UInt32 j) {
    if (q[j].Known) return q[j].Depth;
    const EarSlot &a = q[q[j].Prev], &b = q[j], &c = q[q[j].Next];
    double d;
    if (a.x == c.x && a.y == c.y) {
      d = std::sqrt((c.x - b.x) * (c.x - b.x) + (c.y - b.y) * (c.y - b.y));
    } else {
      d = ((a.y - c.y) * (b.x - a.x) - (a.x - c.x) * (b.y - a.y)) /
          std::sqrt((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y));
    }
    q[j].Known = true;
    q[j].Depth = -o * d;
    return q[j].Depth;
  };
  auto emitEar = [&](UInt32 j) {
    UInt32 a = nodes[q[j].Prev], b = nodes[j], c = nodes[q[j].Next];
    // A polygon bulging the other way is emitted with its corners reversed, so triangles from both
    // sides of a piece wind alike.
    return o > 0 ? emit->Emit(a, b, c) : emit->Emit(c, b, a);
  };
  UInt32 remaining = count;
  const UInt32 head = 0, tail = k;
  // The deepest ear over the whole polygon, first in order among equals:
  // a max-heap of positive depths, made on the first search and kept up to
  // date at every clip from then on, so that each search costs a log
  // instead of a walk (flat chains search at every clip). Invariant once
  // made: every interior tip of positive current depth has an entry with
  // that depth; entries of gone tips or older depths are dropped on top.
  EarEntry* heap = mpEarHeap;
  UInt32 heapSize = 0;
  bool heapMade = false;
  auto before = [](const EarEntry& a, const EarEntry& b) {
    return a.Depth > b.Depth || (a.Depth == b.Depth && a.Tip < b.Tip);
  };
  auto push = [&](UInt32 j) {
    const double d = depth(j);
    // Written as a negated test so that a depth that is not a number stays out of the heap as
    // well.
    if (!(d > 0)) return;
    AMB_ASSERT(heapSize < kEarHeapFactor * count);
    UInt32 at = heapSize++;
    heap[at] = EarEntry{d, j};
    while (at > 0 && before(heap[at], heap[(at - 1) / 2])) {
      const EarEntry t = heap[at];
      heap[at] = heap[(at - 1) / 2];
      heap[(at - 1) / 2] = t;
      at = (at - 1) / 2;
    }
  };
  auto pop = [&]() {
    heap[0] = heap[--heapSize];
    for (UInt32 at = 0;;) {
      UInt32 top = at;
      const UInt32 l = 2 * at + 1, r = l + 1;
      if (l < heapSize && before(heap[l], heap[top])) top = l;
      if (r < heapSize && before(heap[r], heap[top])) top = r;
      if (top == at) break;
      const EarEntry t = heap[at];
      heap[at] = heap[top];
      heap[top] = t;
      at = top;
    }
  };
  while (remaining > 3) {
    // The two tips at each end are tried first, which needs no search. An end counts only if both
    // its tips are good, and the chosen ear must be deeper than w. With four corners left, both
    // ends name the same two tips.
    const UInt32 s2 = q[head].Next, s3 = q[s2].Next, e2 = q[tail].Prev, e3 = q[e2].Prev;
    const UInt32 tips[4] = {s2, s3, e2, e3};
    double depths[4];
    for (int c = 0; c < 4; ++c) depths[c] = depth(tips[c]);
    const bool startOk = depths[0] > 0 && depths[1] > 0, endOk = depths[2] > 0 && depths[3] > 0;
    UInt32 best = kNoNode;
    double bestDepth = 0;
    for (int c = 0; c < 4; ++c) {
      if (!(c < 2 ? startOk : endOk) || !(depths[c] > w)) continue;
      if (best == kNoNode || depths[c] > bestDepth) {
        best = tips[c];
        bestDepth = depths[c];
      }
    }
    if (best == kNoNode) {
      // The heap is built only when the ends offer no ear, so polygons that can be clipped from
      // their ends never pay for it.
      if (!heapMade) {
        for (UInt32 j = q[head].Next; j != tail; j = q[j].Next) push(j);
        heapMade = true;
      }
      while (heapSize && (q[heap[0].Tip].Gone || !q[heap[0].Tip].Known || q[heap[0].Tip].Depth != heap[0].Depth))
        pop();
      if (!heapSize) return true;  // nothing left to clip
      best = heap[0].Tip;
    }
    if (!emitEar(best)) return false;
    const UInt32 prev = q[best].Prev, next = q[best].Next;
    q[prev].Next = next;
    q[next].Prev = prev;
    // Both neighbours have a new corner beside them, so their cached depths are void, and any heap
    // entries they had now count as stale.
    q[prev].Known = q[next].Known = false;
    q[best].Gone = true;
    --remaining;
    if (heapMade) {
      // Two tips changed; a full heap is packed down to its live entries.
      if (heapSize + 2 > kEarHeapFactor * count) {
        UInt32 kept = 0;
        for (UInt32 e = 0; e < heapSize; ++e) {
          const EarSlot& t = q[heap[e].Tip];
          if (!t.Gone && t.Known && t.Depth == heap[e].Depth) heap[kept++] = heap[e];
        }
        heapSize = 0;
        for (UInt32 e = 0; e < kept; ++e) {
          // The entry is copied because push writes into the same array. It writes at or below
          // position e, so entries not yet read survive.
          const EarEntry entry = heap[e];
          q[entry.Tip].Known = false;
          push(entry.Tip);
        }
      }
      if (prev != head) push(prev);
      if (next != tail) push(next);
    }
  }
  // The last three make the final triangle, flat ones included; one turned
  // the wrong way (rounded crossings can bend a piece past itself) would
  // break the common winding and is left out.
  const UInt32 last = q[head].Next;
  return depth(last) < 0 || emitEar(last);
}

bool Tessellator::TriangulatePieces() {
  // Without EdgeAA each corner becomes its vertex's copy for the piece's
  // mesh and style.
  struct Direct : EarEmitter {
    Tessellator* t;
    UInt32 Mesh, Style, Code;
    bool Emit(UInt32 a, UInt32 b, UInt32 c) override {
      UInt32 v[3];
      const UInt32 n[3] = {a, b, c};
      for (int i = 0; i < 3; ++i) {
        Node& node = t->mNodes[n[i]];
        // Asking again for the same corner finds the copy made earlier, so neighbouring triangles
        // of a piece share vertices instead of each getting its own.
        node.MeshVertex = t->VertexCopy(node.Vertex & kNodeVertexMask, Mesh, Style, Code);
        v[i] = node.MeshVertex;
      }
      // A near-flat ear whose depth rounded to the other sign is stored
      // turned back, so that all triangles keep one winding.
      if (Cross(t->mVertices[v[0]], t->mVertices[v[1]], t->mVertices[v[2]]) < 0) {
        const UInt32 swap = v[1];
        v[1] = v[2];
        v[2] = swap;
      }
      return !t->mFailed && t->AddTriangle(Mesh, v[0], v[1], v[2]);
    }
  } direct;
  direct.t = this;
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    Piece& piece = mPieces[p];
    const UInt32 s = piece.Style;
    const UInt32 mesh = MeshOfStyle(s);
    if (mFailed) return false;
    TessMesh& record = mMeshes[mesh];
    // Mesh 0 has Style1 0, so pieces in it get kCodeInside. In a mesh with Style1 3, a piece of
    // style 3 gets kCodeBothFull and a solid neighbour of style 1 gets kCodeInside.
    const UInt32 code = (record.Style1 == s && s) ? kCodeBothFull : kCodeInside;
    if (code == kCodeBothFull) record.Flags1 |= kTessMeshStyle1Used;
    piece.Mesh = mesh;
    piece.FirstTriangle = mTriangleLists[mesh].GetSize();
    direct.Mesh = mesh;
    direct.Style = s;
    direct.Code = code;
    if (!TriangulatePiece(piece, false, &direct)) return false;
    // Pieces are triangulated one after another, so the triangles of each form one unbroken range
    // in the mesh's list, given by the list size before and after.
    piece.TriangleCount = mTriangleLists[mesh].GetSize() - piece.FirstTriangle;
  }
  return true;
}

// Tessellator - Invariants

bool Tessellator::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  if (!mPaths.CheckInvariants(log) || !mPoints.CheckInvariants(log) || !mVertices.CheckInvariants(log) ||
      !mMeshes.CheckInvariants(log) || !mPieces.CheckInvariants(log) || !mNodes.CheckInvariants(log))
    report.Fail("Tessellator: a paged array is broken");
  if (mFailed) {
    if (GetMeshCount() || GetVertexCount()) report.Fail("Tessellator: a failed job reports results");
    return report.IsOk();
  }
  for (UInt32 p = 0; p < mPaths.GetSize(); ++p) {
    const Path& path = mPaths[p];
    if (path.LeftStyle > kMaxStyle || path.RightStyle > kMaxStyle || path.LastPoint < path.FirstPoint ||
        path.LastPoint >= mPoints.GetSize())
      report.Fail("Tessellator: path %u is out of range", p);
  }
  // Vertex numbering is checked exactly for the first 16 meshes only, which keeps the counters on
  // the stack. Later meshes are covered by the range test on their triangles.
  UInt32 counted[16] = {};
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    const TessVertex& v = mVertices[i];
    if (v.Mesh == kTessNoMesh) continue;
    if (v.Mesh >= mMeshes.GetSize()) {
      report.Fail("Tessellator: vertex %u names mesh %u of %u", i, v.Mesh, mMeshes.GetSize());
      continue;
    }
    if (v.Mesh < 16) {
      if (v.Index != counted[v.Mesh])
        report.Fail("Tessellator: vertex %u has index %u, not %u", i, v.Index, counted[v.Mesh]);
      ++counted[v.Mesh];
    }
  }
  for (UInt32 m = 0; m < mMeshes.GetSize() && m < mTriangleLists.GetSize(); ++m) {
    const TessMesh& mesh = mMeshes[m];
    if (mesh.MeshIndex != m) report.Fail("Tessellator: mesh %u has index %u", m, mesh.MeshIndex);
    if (m < 16 && mesh.VertexCount != counted[m])
      report.Fail("Tessellator: mesh %u counts %u vertices of %u", m, mesh.VertexCount, counted[m]);
    const TriangleList& list = mTriangleLists[m];
    for (UInt32 t = 0; t < list.GetSize(); ++t) {
      const Triangle& tri = list[t];
      bool inRange = true;
      for (int k = 0; k < 3; ++k) {
        if (tri.V[k] >= mVertices.GetSize() || mVertices[tri.V[k]].Mesh != m ||
            mVertices[tri.V[k]].Index >= mesh.VertexCount) {
          report.Fail("Tessellator: triangle %u of mesh %u uses vertex %u of another mesh", t, m, tri.V[k]);
          inRange = false;
        }
      }
      // The winding is computed only when all three indices passed, since a bad index would read
      // outside the vertex array.
      if (inRange && Cross(mVertices[tri.V[0]], mVertices[tri.V[1]], mVertices[tri.V[2]]) < 0)
        report.Fail("Tessellator: triangle %u of mesh %u winds the other way", t, m);
    }
  }
  return report.IsOk();
}

}  // namespace Render
}  // namespace Ambrel
