/*
 * Collects path fragments as typed points, joins them into longer paths, optionally cuts those
 * into dashes, and replays the result into a sink with its curves flattened. Points enter the raw
 * arrays through the Add methods and EndPath; JoinFragments fills the second pair of arrays, which
 * the mapping methods and ReplayPath use. ApplyDashes comes after joining and reuses the raw
 * arrays as scratch, so the collected fragments are lost. Running out of memory sets mFailed,
 * which stays set until Clear.
 */
#include "render/tess/StrokePathBuffer.h"

#include "kernel/Sort.h"
#include "render/ShapeHitTest.h"
#include "render/tess/Flatten.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr double kMinDashSegment = 1e-10;
// Stored as the length of a path's last point, from which no segment starts when the path is open.
constexpr float kOpenEndLength = 1e10f;

// A strict order by x, then y. Sorting and FindFirstEntry must use the same one, or the binary
// search would miss entries.
bool SortsBefore(float ax, float ay, float bx, float by) { return ax < bx || (ax == bx && ay < by); }

}  // namespace

// StrokePathBuffer - dash iterator

void DashIterator::Start(const float* pattern, UInt32 count, float phase, PagedArray<StrokePathVertex>* vertices,
                         UInt32 first, UInt32 n, bool closed) {
  // The pattern and the vertices are borrowed and must outlive the iteration. The run of n
  // vertices is rewritten in place, so its old contents cannot be used afterwards.
  pPattern = pattern;
  PatternCount = count;
  Phase = phase;
  Index = 0;
  DashUsed = 0;
  SegmentLeft = 0;
  State = 0;
  Closed = closed;
  pVertices = vertices;
  First = first;
  // The caller reduced the phase below the pattern's length; the bound
  // only guards against rounding of the subtraction.
  double left = phase > 0 ? phase : 0;
  // Walks the phase into the pattern. With lengths 10 and 5 and phase 12, the 10 is used up, Index
  // becomes 1 and DashUsed 2, so the path starts 2 units into the gap.
  for (UInt32 steps = 0; left > 0 && count > 0 && steps < 2 * count; ++steps) {
    if (pattern[Index] < left) {
      left -= pattern[Index];
      Index = Index + 1 == count ? 0 : Index + 1;
    } else {
      DashUsed = left;
      break;
    }
  }
  // Compact away segments of (nearly) no length; the last point stays.
  UInt32 w = 0;
  // w never passes j, so a write cannot hit a vertex still to be read. The negated test also drops
  // a segment whose length is NaN.
  for (UInt32 j = 0; j + 1 < n; ++j) {
    double len = std::hypot(double(Vertex(j + 1).x) - Vertex(j).x, double(Vertex(j + 1).y) - Vertex(j).y);
    if (!(len > kMinDashSegment)) continue;
    Vertex(w) = Vertex(j);
    Vertex(w).Length = float(len);
    ++w;
  }
  if (n > 0) {
    Vertex(w) = Vertex(n - 1);
    Vertex(w).Length = kOpenEndLength;
    VertexCount = w + 1;
  } else {
    VertexCount = 0;
  }
  // A closed path needs the length of the segment back to its first point. When the last point
  // repeats the first it is dropped and the one before closes the path: a square given as five
  // points becomes four, each with its side's length.
  if (closed && VertexCount > 2) {
    StrokePathVertex& last = Vertex(VertexCount - 1);
    double len = std::hypot(double(Vertex(0).x) - last.x, double(Vertex(0).y) - last.y);
    if (len > kMinDashSegment) {
      last.Length = float(len);
    } else {
      --VertexCount;
      StrokePathVertex& newLast = Vertex(VertexCount - 1);
      newLast.Length = float(std::hypot(double(Vertex(0).x) - newLast.x, double(Vertex(0).y) - newLast.y));
    }
  }
}

// Gives one point per call, telling whether it begins a piece or extends the current one. For a
// line from x 0 to 20 with lengths 8 and 4 it gives 0 (start), 8 (continue), 12 (start), 20
// (continue), then the end: the pieces 0 to 8 and 12 to 20.
DashIterator::Code DashIterator::Next(float* xOut, float* yOut) {
  if (State == 2) return kEnd;
  if (State == 0) {
    if (PatternCount < 2 || VertexCount < 2) {
      State = 2;
      return kEnd;
    }
    State = 1;
    SegmentStart = 0;
    SegmentEnd = 1;
    NextVertex = 1;
    SegmentLeft = Vertex(0).Length;
    *xOut = Vertex(0).x;
    *yOut = Vertex(0).y;
    return kPieceStart;
  }
  // Even entries are dashes, odd ones gaps. Taken before Index advances, because the point
  // returned ends the current entry; a point reached through a gap therefore begins a new piece.
  const Code code = (Index & 1) == 0 ? kContinue : kPieceStart;
  const double rest = double(pPattern[Index]) - DashUsed;
  const StrokePathVertex& a = Vertex(SegmentStart);
  const StrokePathVertex& b = Vertex(SegmentEnd);
  if (SegmentLeft > rest) {
    SegmentLeft -= rest;
    Index = Index + 1 == PatternCount ? 0 : Index + 1;
    DashUsed = 0;
    // f is the part of the segment still ahead, so the point is measured back from b: with 12 of
    // 20 left, f is 0.6.
    double f = a.Length > 0 ? SegmentLeft / a.Length : 0;
    *xOut = float(b.x + (double(a.x) - b.x) * f);
    *yOut = float(b.y + (double(a.y) - b.y) * f);
    return code;
  }
  // The entry does not end at a corner: the length used so far carries over, so a dash bends
  // around it.
  DashUsed += SegmentLeft;
  *xOut = b.x;
  *yOut = b.y;
  ++NextVertex;
  // A closed path runs one segment more than an open one. With four vertices NextVertex 4 selects
  // the segment from vertex 3 to vertex 0, and 5 ends the walk.
  if (Closed ? NextVertex > VertexCount : NextVertex >= VertexCount) {
    State = 2;
    return code;
  }
  SegmentStart = SegmentEnd;
  SegmentEnd = NextVertex == VertexCount ? 0 : NextVertex;
  SegmentLeft = Vertex(SegmentStart).Length;
  return code;
}

// StrokePathBuffer - collecting

StrokePathBuffer::StrokePathBuffer(PageArena* arena)
    : mArena(arena), mRawVertices(arena), mRawPaths(arena), mVertices(arena), mPaths(arena) {}

void StrokePathBuffer::Clear() {
  mRawVertices.Reset();
  mRawPaths.Reset();
  mVertices.Reset();
  mPaths.Reset();
  // The table lies in the arena emptied below. Pointer and capacity must go with it, or
  // JoinFragments would take the old table for large enough and write into it.
  mSortTable = nullptr;
  mSortCapacity = 0;
  mSortCount = 0;
  mPathStart = 0;
  mFailed = false;
  mArena->ClearPages();
}

float StrokePathBuffer::GetLastX() const {
  return mRawVertices.GetSize() ? mRawVertices[mRawVertices.GetSize() - 1].x : 0.0f;
}
float StrokePathBuffer::GetLastY() const {
  return mRawVertices.GetSize() ? mRawVertices[mRawVertices.GetSize() - 1].y : 0.0f;
}

bool StrokePathBuffer::PushVertex(PagedArray<StrokePathVertex>* array, float x, float y, UInt8 type) {
  StrokePathVertex v = {x, y, 0.0f, type};
  if (array->PushBack(v)) return true;
  mFailed = true;
  return false;
}

bool StrokePathBuffer::PushRecord(PagedArray<StrokePathRecord>* array, UInt32 start, UInt32 bits) {
  StrokePathRecord r = {start, bits};
  if (array->PushBack(r)) return true;
  mFailed = true;
  return false;
}

// Unlike AddPoint this never reopens the previous fragment. ApplyDashes replays its paths through
// here, and they must stay separate even where one starts at the end of another.
UInt32 StrokePathBuffer::AddVertex(float x, float y) {
  PushVertex(&mRawVertices, x, y, kStrokePoint_Line);
  return mRawVertices.GetSize();
}

void StrokePathBuffer::AddPoint(float x, float y, UInt8 type) {
  UInt32 n = mRawVertices.GetSize();
  // True only for the first point of a new fragment. If it equals the end of the previous one,
  // that record is removed and its points continue: A to B, then B to C, is stored as the single
  // fragment A, B, C.
  if (n > 0 && n == mPathStart && mRawPaths.GetSize() > 0) {
    const StrokePathVertex& last = mRawVertices[n - 1];
    if (last.x == x && last.y == y) {
      // Continues the previous fragment: reopen it.
      mPathStart = mRawPaths[mRawPaths.GetSize() - 1].Start;
      mRawPaths.Truncate(mRawPaths.GetSize() - 1);
      return;
    }
  }
  PushVertex(&mRawVertices, x, y, type);
}

// Only the control point and the end are stored, both with the curve's type; the start is the
// point before them. Replay relies on such runs of two, and of three for a cubic.
void StrokePathBuffer::AddQuadratic(float cx, float cy, float x, float y) {
  AddPoint(cx, cy, kStrokePoint_Quadratic);
  AddPoint(x, y, kStrokePoint_Quadratic);
}

void StrokePathBuffer::AddCubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  AddPoint(c1x, c1y, kStrokePoint_Cubic);
  AddPoint(c2x, c2y, kStrokePoint_Cubic);
  AddPoint(x, y, kStrokePoint_Cubic);
}

// A fragment of fewer than two points, or of more than the count field holds, gets no record and
// its points are taken back, so the next fragment starts at the same mPathStart.
void StrokePathBuffer::EndPath(bool closed) {
  UInt32 n = mRawVertices.GetSize();
  UInt32 count = n - mPathStart;
  if (count >= 2 && count <= StrokePathRecord::kCountMask) {
    if (PushRecord(&mRawPaths, mPathStart, count | (closed ? StrokePathRecord::kClosedBit : 0))) mPathStart = n;
    return;
  }
  while (mRawVertices.GetSize() > mPathStart) mRawVertices.Truncate(mRawVertices.GetSize() - 1);
}

// StrokePathBuffer - joining

UInt32 StrokePathBuffer::FindFirstEntry(float x, float y) const {
  // Finds the first of several equal starts, or mSortCount when all sort before the point. The
  // caller must still compare coordinates, since the entry found may be a later point.
  UInt32 lo = 0, hi = mSortCount;
  while (lo < hi) {
    UInt32 mid = lo + (hi - lo) / 2;
    if (SortsBefore(mSortTable[mid].x, mSortTable[mid].y, x, y))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Chains fragments by looking up an unused one that starts exactly where the path now ends.
// Fragments (5,0)-(9,0) and (0,0)-(5,0) are sorted by start and become the path 0, 5, 9. Fragments
// are not reversed, so two that merely end at the same point stay apart. The raw arrays keep their
// points.
void StrokePathBuffer::JoinFragments() {
  mVertices.Reset();
  mPaths.Reset();
  const UInt32 n = mRawPaths.GetSize();
  if (n > mSortCapacity) {
    SortEntry* table = static_cast<SortEntry*>(mArena->Alloc(UPInt(n) * sizeof(SortEntry)));
    if (!table) {
      mFailed = true;
      return;
    }
    mSortTable = table;
    mSortCapacity = n;
  }
  mSortCount = n;
  for (UInt32 i = 0; i < n; ++i) {
    StrokePathRecord& r = mRawPaths[i];
    // Marks left by an earlier join would make the fragment look taken.
    r.Bits &= ~StrokePathRecord::kUsedBit;
    const StrokePathVertex& v = mRawVertices[r.Start];
    mSortTable[i] = {v.x, v.y, i};
  }
  Alg::QuickSort(mSortTable, n, [](const SortEntry& a, const SortEntry& b) { return SortsBefore(a.x, a.y, b.x, b.y); });
  for (UInt32 e = 0; e < n; ++e) {
    StrokePathRecord* r = &mRawPaths[mSortTable[e].Record];
    if (r->IsUsed()) continue;
    const UInt32 start = mVertices.GetSize();
    UInt32 skip = 0;
    for (;;) {
      r->Bits |= StrokePathRecord::kUsedBit;
      for (UInt32 j = skip; j < r->GetCount(); ++j) {
        const StrokePathVertex& v = mRawVertices[r->Start + j];
        if (!PushVertex(&mVertices, v.x, v.y, v.Type)) return;
      }
      // Each following fragment begins with the point just written, so its first point is left
      // out.
      skip = 1;
      const StrokePathVertex& first = mVertices[start];
      const StrokePathVertex& last = mVertices[mVertices.GetSize() - 1];
      if (first.x == last.x && first.y == last.y) break;
      if (mVertices.GetSize() - start > StrokePathRecord::kCountMask / 2) break;
      StrokePathRecord* next = nullptr;
      // Several fragments can start at one point; the equal entries are tried in turn until one is
      // unused.
      for (UInt32 k = FindFirstEntry(last.x, last.y); k < n && mSortTable[k].x == last.x && mSortTable[k].y == last.y;
           ++k) {
        StrokePathRecord* candidate = &mRawPaths[mSortTable[k].Record];
        if (!candidate->IsUsed()) {
          next = candidate;
          break;
        }
      }
      if (!next) break;
      r = next;
    }
    const UInt32 count = mVertices.GetSize() - start;
    const StrokePathVertex& first = mVertices[start];
    const StrokePathVertex& last = mVertices[mVertices.GetSize() - 1];
    // Decided by the joined points alone, not by the closed bit of the fragments. The repeated end
    // point stays in the count.
    bool closed = first.x == last.x && first.y == last.y;
    if (!PushRecord(&mPaths, start, count | (closed ? StrokePathRecord::kClosedBit : 0))) return;
  }
}

// StrokePathBuffer - dashes

void StrokePathBuffer::ApplyDashes(const StrokeDashPattern& dashes, const ToleranceParams& tolerances, float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0f;
  ToleranceParams scaled = tolerances;
  // With scale 4 a curve tolerance of 1 becomes 0.25, so shapes drawn larger are flattened more
  // finely.
  scaled.CurveTolerance /= scale;
  scaled.CollinearityTolerance /= scale;

  // Dashes are measured along straight segments, so the joined paths are first flattened into the
  // raw arrays. Replay reads one pair of arrays while this buffer, as the sink, writes the other.
  mRawVertices.Reset();
  mRawPaths.Reset();
  mPathStart = 0;
  for (UInt32 i = 0; i < mPaths.GetSize(); ++i) {
    Replay(mVertices, mPaths[i], this, scaled);
    EndPath(mPaths[i].IsClosed());
  }
  mVertices.Reset();
  mPaths.Reset();

  // Negative (and NaN) lengths count as 0; an odd pattern repeats once.
  float pattern[2 * StrokeDashPattern::kMaxLengths];
  UInt32 count = dashes.Count < StrokeDashPattern::kMaxLengths ? dashes.Count : StrokeDashPattern::kMaxLengths;
  double total = 0;
  for (UInt32 i = 0; i < count; ++i) {
    pattern[i] = dashes.Lengths[i] > 0 && std::isfinite(dashes.Lengths[i]) ? dashes.Lengths[i] : 0.0f;
    total += pattern[i];
  }
  // The joined paths were emptied above, so a pattern without lengths leaves no paths.
  if (count == 0) return;
  // The iterator tells dash from gap by an even or odd index, so the count must be even: 5, 2, 1
  // becomes 5, 2, 1, 5, 2, 1.
  if (count & 1) {
    for (UInt32 i = 0; i < count; ++i) pattern[count + i] = pattern[i];
    count *= 2;
    total *= 2;
  }
  // A pattern of (nearly) no length would never advance along the path, so the flattened paths are
  // copied undashed.
  const bool solid = !(total > DashIterator::kMinPatternLength);
  double phase = dashes.Phase > 0 && !solid ? std::fmod(double(dashes.Phase), total) : 0.0;
  // An infinite phase makes fmod return NaN.
  if (!std::isfinite(phase)) phase = 0;

  UInt32 pieces = 0;
  for (UInt32 i = 0; i < mRawPaths.GetSize(); ++i) {
    const StrokePathRecord& raw = mRawPaths[i];
    const UInt32 n = raw.GetCount();
    if (solid) {
      UInt32 start = mVertices.GetSize();
      for (UInt32 j = 0; j < n; ++j) {
        const StrokePathVertex& v = mRawVertices[raw.Start + j];
        if (!PushVertex(&mVertices, v.x, v.y, kStrokePoint_Line)) return;
      }
      if (!PushRecord(&mPaths, start, raw.Bits & (StrokePathRecord::kCountMask | StrokePathRecord::kClosedBit))) return;
      continue;
    }
    DashIterator it;
    it.Start(pattern, count, float(phase), &mRawVertices, raw.Start, n, raw.IsClosed());
    float x, y;
    for (DashIterator::Code code; (code = it.Next(&x, &y)) != DashIterator::kEnd;) {
      // One-point pieces (inside off entries) count as pieces too.
      if (code == DashIterator::kPieceStart) {
        // The limit counts pieces over all paths together; those already made are kept.
        if (pieces == kMaxDashPieces) return;
        ++pieces;
        // The record starts with count 0 and no closed bit, at the index the next vertex will get.
        // Each vertex stored then adds 1 to Bits, whose low part is the count. Pieces of a closed
        // path are open too.
        if (!PushRecord(&mPaths, mVertices.GetSize(), 0)) return;
      }
      if (!PushVertex(&mVertices, x, y, kStrokePoint_Line)) return;
      ++mPaths[mPaths.GetSize() - 1].Bits;
    }
  }
}

// StrokePathBuffer - mapping

void StrokePathBuffer::TransformPoints(const PointTransformer& transformer) {
  // Control points are mapped like the others, so curves are flattened later from their mapped
  // points.
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    StrokePathVertex& v = mVertices[i];
    transformer.TransformPoint(&v.x, &v.y);
  }
}

void StrokePathBuffer::SnapToPixels(float xOffset, float yOffset) {
  for (UInt32 p = 0; p < mPaths.GetSize(); ++p) {
    const StrokePathRecord& r = mPaths[p];
    const UInt32 n = r.GetCount();
    bool vertical = false, horizontal = false;
    // A record holds at least one point, so n - 1 cannot wrap. A one-point piece has no segments
    // and is not moved.
    const UInt32 segments = r.IsClosed() ? n : n - 1;
    for (UInt32 j = 0; j < segments; ++j) {
      const StrokePathVertex& a = mVertices[r.Start + j];
      const StrokePathVertex& b = mVertices[r.Start + (j + 1) % n];
      if (a.x == b.x && a.y != b.y) vertical = true;
      if (a.y == b.y && a.x != b.x) horizontal = true;
    }
    // Runs only after all segments were tested, since moving points would change the comparisons.
    // One vertical segment snaps the x of every point in the path: with offset 0.5, 10.3 becomes
    // 10.5 and 10.7 becomes 11.5.
    for (UInt32 j = 0; j < n; ++j) {
      StrokePathVertex& v = mVertices[r.Start + j];
      if (vertical) v.x = std::round(v.x) + xOffset;
      if (horizontal) v.y = std::round(v.y) + yOffset;
    }
  }
}

void StrokePathBuffer::OffsetPoints(float dx, float dy) {
  for (UInt32 i = 0; i < mVertices.GetSize(); ++i) {
    mVertices[i].x += dx;
    mVertices[i].y += dy;
  }
}

// StrokePathBuffer - reading

void StrokePathBuffer::Replay(const PagedArray<StrokePathVertex>& vertices, const StrokePathRecord& record,
                              PathSink* sink, const ToleranceParams& tolerances) const {
  // Curves are passed without a start point and go on from the sink's last vertex, so a path has
  // to begin with a line point. The remainder by n keeps reads inside the record.
  const UInt32 n = record.GetCount();
  for (UInt32 j = 0; j < n;) {
    const StrokePathVertex& v = vertices[record.Start + j % n];
    if (v.Type == kStrokePoint_Line) {
      sink->AddVertex(v.x, v.y);
      j += 1;
    } else if (v.Type == kStrokePoint_Quadratic) {
      const StrokePathVertex& e = vertices[record.Start + (j + 1) % n];
      FlattenQuadCurve(sink, tolerances, v.x, v.y, e.x, e.y);
      j += 2;
    } else if (v.Type == kStrokePoint_Cubic) {
      const StrokePathVertex& c2 = vertices[record.Start + (j + 1) % n];
      const StrokePathVertex& e = vertices[record.Start + (j + 2) % n];
      FlattenCubicCurve(sink, tolerances, v.x, v.y, c2.x, c2.y, e.x, e.y);
      j += 3;
    } else {
      j += 1;
    }
  }
}

void StrokePathBuffer::ReplayPath(UInt32 i, PathSink* sink, const ToleranceParams& tolerances) const {
  Replay(mVertices, mPaths[i], sink, tolerances);
}

bool StrokePathBuffer::CheckInvariants() const {
  const PagedArray<StrokePathVertex>* vertexArrays[2] = {&mRawVertices, &mVertices};
  const PagedArray<StrokePathRecord>* pathArrays[2] = {&mRawPaths, &mPaths};
  for (int a = 0; a < 2; ++a) {
    for (UInt32 i = 0; i < pathArrays[a]->GetSize(); ++i) {
      const StrokePathRecord& r = (*pathArrays[a])[i];
      // An empty record is refused because SnapToPixels and the joining code read its first point
      // or subtract from its count. The 64-bit sum cannot wrap.
      if (r.GetCount() == 0 || UInt64(r.Start) + r.GetCount() > vertexArrays[a]->GetSize()) return false;
      for (UInt32 j = 0; j < r.GetCount();) {
        UInt8 type = (*vertexArrays[a])[r.Start + j].Type;
        // A curve must have all its points, two or three of one type, inside the record, or Replay
        // would take points from its beginning.
        UInt32 run = type == kStrokePoint_Quadratic ? 2 : type == kStrokePoint_Cubic ? 3 : 1;
        for (UInt32 k = 1; k < run; ++k)
          if (j + k >= r.GetCount() || (*vertexArrays[a])[r.Start + j + k].Type != type) return false;
        j += run;
      }
    }
  }
  return true;
}

}  // namespace Render
}  // namespace Ambrel
