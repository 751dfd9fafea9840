#include "render/tess/TriangleStroker.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Ring placeholders of the first cross-section: left solid, right solid,
// left outer, right outer.
constexpr SInt64 kPlaceholderLS = -4, kPlaceholderRS = -3, kPlaceholderLO = -2, kPlaceholderRO = -1;


}  // namespace

TriangleStroker::TriangleStroker(PageArena* arena) : StrokeMeshSink(arena), mPoints(arena) {}

void TriangleStroker::Clear() {
  mPoints.Reset();
  Closed = 0;
  ResetMesh();
}

float TriangleStroker::GetLastX() const { return mPoints.GetSize() ? mPoints[mPoints.GetSize() - 1].x : 0.0f; }
float TriangleStroker::GetLastY() const { return mPoints.GetSize() ? mPoints[mPoints.GetSize() - 1].y : 0.0f; }

UInt32 TriangleStroker::AddVertex(float x, float y) {
  if (!mPoints.AddVertex(x, y)) mFailed = true;
  return mPoints.GetSize();
}

void TriangleStroker::ClosePath() {
  mPoints.StoreClosingLength();
  Closed = 1;
}

void TriangleStroker::SetToleranceParams(const ToleranceParams& params) {
  CurveTolerance = params.CurveTolerance;
  IntersectionEpsilon = params.IntersectionEpsilon;
}

void TriangleStroker::FinalizePath(UInt32, UInt32, bool, bool) {
  if (!Closed && mPoints.GetSize() >= 2) {
    UInt32 before = mPoints.GetSize();
    mPoints.StoreClosingLength();
    if (mPoints.GetSize() < before) Closed = mPoints.GetSize() > 2 ? 1 : 0;
  }
  if (mPoints.GetSize() >= 2 && !mPoints.HasNonFinite() && !mFailed) {
    const UInt32 vertexCount = mMeshVertices.GetSize(), triangleCount = mTriangles.GetSize();
    mNonFiniteVertex = false;
    Stroke();
    // Coordinates near the float range can overflow into the offsets.
    if (mNonFiniteVertex && !mFailed) TruncateMesh(vertexCount, triangleCount);
  }
  mPoints.Reset();
  Closed = 0;
}

void TriangleStroker::ComputeGeometry() {
  mW[0] = LeftWidth > 0 ? LeftWidth : 0;
  mW[1] = RightWidth > 0 ? RightWidth : 0;
  mAA[0] = LeftFringe > 0;
  mAA[1] = RightFringe > 0;
  mWt[0] = mW[0] + (mAA[0] ? LeftFringe : 0);
  mWt[1] = mW[1] + (mAA[1] ? RightFringe : 0);
  mHasSolid = mW[0] > 0 || mW[1] > 0;
  mHasRightSide = mHasSolid || LeftStyle != RightStyle;
  mRightWider = mWt[1] > mWt[0];
  const double larger = mRightWider ? mWt[1] : mWt[0], smaller = mRightWider ? mWt[0] : mWt[1];
  mWidthRatio = larger > 0 ? smaller / larger : 1;
}

UInt32 TriangleStroker::MakeVertex(int side, const Vec& p, bool solid) {
  return AddMeshVertex(p.x, p.y, UInt32(side == 0 ? LeftStyle : RightStyle), solid);
}

// TriangleStroker - cross-sections

void TriangleStroker::Quads(const Section& a, const Section& b) {
  if (mHasSolid) {
    AddTriangle(Index(a.Solid[0]), Index(b.Solid[1]), Index(b.Solid[0]));
    AddTriangle(Index(a.Solid[0]), Index(a.Solid[1]), Index(b.Solid[1]));
  }
  if (mAA[0]) {
    AddTriangle(Index(a.Outer[0]), Index(a.Solid[0]), Index(b.Solid[0]));
    AddTriangle(Index(a.Outer[0]), Index(b.Solid[0]), Index(b.Outer[0]));
  }
  if (mAA[1]) {
    AddTriangle(Index(a.Solid[1]), Index(b.Outer[1]), Index(b.Solid[1]));
    AddTriangle(Index(a.Solid[1]), Index(a.Outer[1]), Index(b.Outer[1]));
  }
}

void TriangleStroker::AddSection(const Vec* solid, const Vec* outer, bool quads) {
  Section s;
  s.Solid[0] = MakeVertex(0, solid[0], true);
  s.Outer[0] = mAA[0] ? SInt64(MakeVertex(0, outer[0], false)) : s.Solid[0];
  s.Solid[1] = mHasRightSide ? SInt64(MakeVertex(1, solid[1], true)) : s.Solid[0];
  s.Outer[1] = mAA[1] ? SInt64(MakeVertex(1, outer[1], false)) : s.Solid[1];
  if (quads) Quads(mLast, s);
  mLast = s;
}

// TriangleStroker - paths

void TriangleStroker::Stroke() {
  ComputeGeometry();
  mLast = Section{{kPlaceholderLS, kPlaceholderRS}, {kPlaceholderLO, kPlaceholderRO}};
  const UInt32 n = mPoints.GetSize();
  if (Closed && n > 2) {
    // The join state holds the previous, current and next join: a join's
    // inner side takes the overlap rule when its pair with either
    // neighbour overlaps.
    Join prev = PointJoin(n - 2, n - 1, 0), cur = PointJoin(n - 1, 0, 1);
    bool overlapPrev = Overlap(prev, cur);
    const UInt32 firstTriangle = mTriangles.GetSize();
    for (UInt32 i = 0; i < n; ++i) {
      const Join next = PointJoin(i, (i + 1) % n, (i + 2) % n);
      const bool overlapNext = Overlap(cur, next);
      EmitJoin(cur, overlapPrev || overlapNext);
      overlapPrev = overlapNext;
      cur = next;
    }
    // The first join's quads lead from the ring's last cross-section.
    const SInt64 replacement[4] = {mLast.Solid[0], mLast.Solid[1], mLast.Outer[0], mLast.Outer[1]};
    const UInt32 end = mTriangles.GetSize() - firstTriangle > 6 ? firstTriangle + 6 : mTriangles.GetSize();
    for (UInt32 t = firstTriangle; t < end; ++t) {
      for (int k = 0; k < 3; ++k) {
        SInt64 v = SInt32(mTriangles[t].V[k]);
        if (v >= kPlaceholderLS && v <= kPlaceholderRO) mTriangles[t].V[k] = Index(replacement[v - kPlaceholderLS]);
      }
    }
    return;
  }
  // Square caps lengthen the end segments by the mean half width.
  const double ext = (mW[0] + mW[1]) / 2;
  StrokeVertex& first = mPoints[0];
  StrokeVertex& second = mPoints[1];
  const Vec d0 = {(double(second.x) - first.x) / first.Length, (double(second.y) - first.y) / first.Length};
  if (StartCap == kStrokeCap_Square) {
    first.x = float(first.x - d0.x * ext);
    first.y = float(first.y - d0.y * ext);
    first.Length = float(first.Length + ext);
  }
  StrokeVertex& last = mPoints[n - 1];
  StrokeVertex& beforeLast = mPoints[n - 2];
  const Vec d1 = {(double(last.x) - beforeLast.x) / beforeLast.Length,
                  (double(last.y) - beforeLast.y) / beforeLast.Length};
  if (EndCap == kStrokeCap_Square) {
    last.x = float(last.x + d1.x * ext);
    last.y = float(last.y + d1.y * ext);
    beforeLast.Length = float(beforeLast.Length + ext);
  }
  EmitCap(Vec{mPoints[0].x, mPoints[0].y}, d0, true, StartCap);
  if (n > 2) {
    // Primed with the first segment as the incoming one; the last join
    // looks ahead to a point straight on beyond the end.
    auto at = [&](UInt32 i) { return Vec{mPoints[i].x, mPoints[i].y}; };
    const Vec p0 = at(0), p1 = at(1), q0 = at(n - 2), q1 = at(n - 1);
    Join cur = ComputeJoin(Vec{2 * p0.x - p1.x, 2 * p0.y - p1.y}, p0, p1, mPoints[0].Length, mPoints[0].Length);
    Join next = PointJoin(0, 1, 2);
    bool overlapPrev = Overlap(cur, next);
    for (UInt32 i = 1; i + 1 < n; ++i) {
      cur = next;
      next = i + 2 < n ? PointJoin(i, i + 1, i + 2)
                       : ComputeJoin(q0, q1, Vec{2 * q1.x - q0.x, 2 * q1.y - q0.y}, mPoints[n - 2].Length,
                                     mPoints[n - 2].Length);
      const bool overlapNext = Overlap(cur, next);
      EmitJoin(cur, overlapPrev || overlapNext);
      overlapPrev = overlapNext;
    }
  }
  const Vec p = {mPoints[n - 1].x, mPoints[n - 1].y};
  const Vec nrm = {d1.y, -d1.x};
  const Vec solid[2] = {{p.x - mW[0] * nrm.x, p.y - mW[0] * nrm.y}, {p.x + mW[1] * nrm.x, p.y + mW[1] * nrm.y}};
  const Vec outer[2] = {{p.x - mWt[0] * nrm.x, p.y - mWt[0] * nrm.y}, {p.x + mWt[1] * nrm.x, p.y + mWt[1] * nrm.y}};
  AddSection(solid, outer, true);
  EmitCap(p, d1, false, EndCap);
}

// TriangleStroker - caps

// At the start the cross-section is made here; at the end it exists.
void TriangleStroker::EmitCap(const Vec& p, const Vec& d, bool start, int cap) {
  const Vec n = {d.y, -d.x};
  if (start) {
    const Vec solid[2] = {{p.x - mW[0] * n.x, p.y - mW[0] * n.y}, {p.x + mW[1] * n.x, p.y + mW[1] * n.y}};
    const Vec outer[2] = {{p.x - mWt[0] * n.x, p.y - mWt[0] * n.y}, {p.x + mWt[1] * n.x, p.y + mWt[1] * n.y}};
    AddSection(solid, outer, false);
  }
  if (cap == kStrokeCap_Round) {
    // At the start from the right side around the back (-d) to the left;
    // at the end from the left around the front (d) to the right.
    if (start)
      RoundCap(p, n, n, Vec{-d.x, -d.y});
    else
      RoundCap(p, n, Vec{-n.x, -n.y}, d);
    return;
  }
  ButtCapFringe(start ? Vec{-d.x, -d.y} : d, start);
}

// The end cap looks back along the path: its sides come in swapped order.
void TriangleStroker::ButtCapFringe(const Vec& push, bool start) {
  if (!mAA[0] && !mAA[1]) return;
  const double f = ((mWt[0] - mW[0]) + (mWt[1] - mW[1])) / 2;
  const Section& s = mLast;
  const int a = start ? 0 : 1, b = 1 - a;
  auto pushed = [&](SInt64 index) {
    const StrokeMeshVertex& v = mMeshVertices[Index(index)];
    return AddMeshVertex(v.x + push.x * f, v.y + push.y * f, v.Style, false);
  };
  UInt32 solid[2], outer[2];
  solid[a] = pushed(s.Solid[a]);
  solid[b] = mHasRightSide ? pushed(s.Solid[b]) : solid[a];
  outer[a] = mAA[a] ? pushed(s.Outer[a]) : solid[a];
  outer[b] = mAA[b] ? pushed(s.Outer[b]) : solid[b];
  if (mHasSolid) {
    AddTriangle(Index(s.Solid[a]), Index(s.Solid[b]), solid[b]);
    AddTriangle(Index(s.Solid[a]), solid[b], solid[a]);
  }
  for (int k = 0; k < 2; ++k) {
    const int side = k == 0 ? a : b;
    if (!mAA[side]) continue;
    AddTriangle(Index(s.Outer[side]), Index(s.Solid[side]), solid[side]);
    AddTriangle(Index(s.Outer[side]), solid[side], outer[side]);
  }
}

// A half disc around p shifted across by half the width difference: from
// direction `from` turning towards `toward` (perpendicular to it) through
// pi in k steps, k + 1 solid and fringe vertices of its own; a fan from its
// first solid vertex and fringe quads. Its ends lie on the cross-section's.
void TriangleStroker::RoundCap(const Vec& p, const Vec& n, const Vec& from, const Vec& toward) {
  const double shift = (mW[1] - mW[0]) / 2;
  const Vec c = {p.x + n.x * shift, p.y + n.y * shift};
  const double rs = (mW[0] + mW[1]) / 2, rt = (mWt[0] + mWt[1]) / 2;
  const bool fringe = mAA[0] || mAA[1];
  const int k = ArcIntermediateCount(kPi, ArcStepHalfAngle(rt, CurveTolerance)) + 1;
  // The side a step lies on: the first half on `from`'s side.
  const int fromSide = from.x * n.x + from.y * n.y > 0 ? 1 : 0;
  UInt32 firstSolid = 0, prevSolid = 0, prevOuter = 0;
  for (int j = 0; j <= k; ++j) {
    const double a = kPi * j / k;
    // The last step exactly opposite the first (sin pi is not 0 in floating
    // point), so both ends land on the cross-section.
    const Vec dir = j == k ? Vec{-from.x, -from.y}
                           : Vec{from.x * std::cos(a) + toward.x * std::sin(a),
                                 from.y * std::cos(a) + toward.y * std::sin(a)};
    const int side = j * 2 <= k ? fromSide : 1 - fromSide;
    const UInt32 solid = MakeVertex(side, Vec{c.x + rs * dir.x, c.y + rs * dir.y}, true);
    const UInt32 outer = fringe ? MakeVertex(side, Vec{c.x + rt * dir.x, c.y + rt * dir.y}, false) : solid;
    if (j == 0) {
      firstSolid = solid;
    } else {
      if (mHasSolid && j > 1) AddTriangle(firstSolid, prevSolid, solid);
      if (fringe) {
        AddTriangle(prevSolid, prevOuter, outer);
        AddTriangle(prevSolid, outer, solid);
      }
    }
    prevSolid = solid;
    prevOuter = outer;
  }
}

// TriangleStroker - joins

TriangleStroker::Join TriangleStroker::PointJoin(UInt32 i0, UInt32 i1, UInt32 i2) const {
  const StrokeVertex& v0 = mPoints[i0];
  const StrokeVertex& v1 = mPoints[i1];
  const StrokeVertex& v2 = mPoints[i2];
  return ComputeJoin(Vec{v0.x, v0.y}, Vec{v1.x, v1.y}, Vec{v2.x, v2.y}, v0.Length, v1.Length);
}

// The side signs: the left side lies at P - L n, the right at P + R n.
TriangleStroker::Join TriangleStroker::ComputeJoin(const Vec& p0, const Vec& p, const Vec& p2, double len1,
                                                   double len2) const {
  Join j;
  j.P = p;
  j.Len1 = len1;
  j.Len2 = len2;
  const Vec e1 = {p.x - p0.x, p.y - p0.y}, e2 = {p2.x - p.x, p2.y - p.y};
  j.D1 = {e1.x / len1, e1.y / len1};
  j.D2 = {e2.x / len2, e2.y / len2};
  j.N1 = {j.D1.y, -j.D1.x};
  j.N2 = {j.D2.y, -j.D2.x};
  // The turn value: positive when the left side is outside the turn.
  const double c = e2.x * e1.y - e2.y * e1.x;
  j.Outer = c > 0 ? 0 : 1;
  const double sign[2] = {-1, 1};
  const int wide = mRightWider ? 1 : 0;
  const double wt = mWt[wide], sw = sign[wide] * wt;
  const Vec a1 = {p.x + sw * j.N1.x, p.y + sw * j.N1.y}, a2 = {p.x + sw * j.N2.x, p.y + sw * j.N2.y};
  const double k = e1.x * e2.y - e1.y * e2.x;
  j.Reversal = false;
  Vec x = a1;  // a straight continuation: the end of the offset
  if (std::fabs(k) >= double(IntersectionEpsilon) * (len1 + len2)) {
    const double t = ((a2.x - a1.x) * e2.y - (a2.y - a1.y) * e2.x) / k;
    x = {a1.x + t * e1.x, a1.y + t * e1.y};
  } else if (e1.x * e2.x + e1.y * e2.y < 0) {
    j.Reversal = true;
  }
  if (j.Reversal) {
    // 1024 times the path point's offset from the middle of its
    // neighbours, far ahead of the turn: the limit test makes it a bevel.
    const Vec m = {(p0.x + p2.x) / 2, (p0.y + p2.y) / 2};
    x = {m.x + 1024 * (p.x - m.x), m.y + 1024 * (p.y - m.y)};
  }
  // The bevel distance of the wider side, scaled to each side's widths.
  const double bevel = wt * std::hypot(j.N1.x + j.N2.x, j.N1.y + j.N2.y) / 2;
  for (int s = 0; s < 2; ++s) {
    if (s == wide) {
      j.Miter[s] = x;
    } else if (j.Reversal) {
      // Both sides end ahead of a reversal: mirrored through the path
      // point, the other side's point would lie behind it and pull that
      // side's bevel and fringe back into the stroke.
      j.Miter[s] = {p.x + (x.x - p.x) * mWidthRatio, p.y + (x.y - p.y) * mWidthRatio};
    } else {
      j.Miter[s] = {p.x - (x.x - p.x) * mWidthRatio, p.y - (x.y - p.y) * mWidthRatio};
    }
    j.MiterDistance[s] = std::hypot(j.Miter[s].x - p.x, j.Miter[s].y - p.y);
    const double fraction = mWt[s] > 0 ? mW[s] / mWt[s] : 1;
    j.SolidMiter[s] = {p.x + (j.Miter[s].x - p.x) * fraction, p.y + (j.Miter[s].y - p.y) * fraction};
    j.Bevel[s] = wt > 0 ? bevel * mWt[s] / wt : 0;
    j.SolidBevel[s] = j.Bevel[s] * fraction;
  }
  return j;
}

// Two joins overlap when the segments between their left and right miter
// points cross or are parallel, or when the earlier one is a reversal.
bool TriangleStroker::Overlap(const Join& a, const Join& b) const {
  if (a.Reversal) return true;
  const Vec ea = {a.Miter[1].x - a.Miter[0].x, a.Miter[1].y - a.Miter[0].y};
  const Vec eb = {b.Miter[1].x - b.Miter[0].x, b.Miter[1].y - b.Miter[0].y};
  const double den = ea.x * eb.y - ea.y * eb.x;
  if (std::fabs(den) < double(IntersectionEpsilon) * (b.Len1 + b.Len2)) return true;
  const Vec w = {b.Miter[0].x - a.Miter[0].x, b.Miter[0].y - a.Miter[0].y};
  const double t = (w.x * eb.y - w.y * eb.x) / den, u = (w.x * ea.y - w.y * ea.x) / den;
  return (t >= 0 && t <= 1 && u >= 0 && u <= 1) || InnerReachesPast(a, true) || InnerReachesPast(b, false);
}

// The inner miter point of a join lies a distance behind the path point on
// the incoming segment and as far ahead on the outgoing one. A neighbour
// whose side there is outer and not mitred (bevel, round, a miter past the
// limit) starts at its segment's offset end; an inner miter beyond it
// twists the quad between them and leaves a hole in the stroke, which the
// test between the miter points above does not see.
bool TriangleStroker::InnerReachesPast(const Join& j, bool ahead) {
  const Vec& x = j.Miter[1 - j.Outer];
  const double reach = ahead ? (x.x - j.P.x) * j.D2.x + (x.y - j.P.y) * j.D2.y
                             : (j.P.x - x.x) * j.D1.x + (j.P.y - x.y) * j.D1.y;
  return reach > (ahead ? j.Len2 : j.Len1);
}

void TriangleStroker::EmitJoin(const Join& j, bool overlap) {
  const Vec& p = j.P;
  const Vec &n1 = j.N1, &n2 = j.N2;
  const int o = j.Outer, in = 1 - o;
  const double sign[2] = {-1, 1};
  const double tol = CurveTolerance >= kMinCurveTolerance ? CurveTolerance : kMinCurveTolerance;
  auto offset = [&](int side, double width, const Vec& n) {
    return Vec{p.x + sign[side] * width * n.x, p.y + sign[side] * width * n.y};
  };
  auto toward = [](const Vec& a, const Vec& b, double f) { return Vec{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; };

  // Inner side: the miter points, or with the overlap rule the incoming
  // offsets now and the outgoing ones once the outer side is done.
  Vec solid[2], outer[2];
  solid[in] = overlap ? offset(in, mW[in], n1) : j.SolidMiter[in];
  outer[in] = overlap ? offset(in, mWt[in], n1) : j.Miter[in];

  const double W = mW[o], Wt = mWt[o], F = Wt - W;
  const double S = j.MiterDistance[o], J = j.Bevel[o], Js = j.SolidBevel[o];
  const double K = Wt > 0 ? S * W / Wt : S;
  int join = JoinStyle;
  if (join == kStrokeJoin_Round && 2 * mW[in] - j.Bevel[in] < tol / 8) join = kStrokeJoin_MiterClip;
  int bevelCode = kStrokeJoin_Bevel;
  if ((join == kStrokeJoin_MiterClip || join == kStrokeJoin_MiterBevel) && S > MiterLimit * Wt) {
    bevelCode = join;
    join = kStrokeJoin_Bevel;
  }

  if (join == kStrokeJoin_MiterClip || join == kStrokeJoin_MiterBevel) {
    solid[o] = j.SolidMiter[o];
    outer[o] = j.Miter[o];
    AddSection(solid, outer, true);
  } else if (join == kStrokeJoin_Round) {
    solid[o] = offset(o, W, n1);
    outer[o] = offset(o, Wt, n1);
    AddSection(solid, outer, true);
    // The outer side's directions: the negated normals on the left, swept
    // with decreasing angle; the right side, its mirror image, lies along
    // the normals and sweeps with increasing angle.
    const double so = sign[o];
    const Vec from = {so * n1.x, so * n1.y}, to = {so * n2.x, so * n2.y};
    const double a1 = std::atan2(from.y, from.x), a2 = std::atan2(to.y, to.x);
    const double turn = o == 0 ? -1 : 1;
    double sweep = turn * (a2 - a1);
    if (sweep < 0) sweep += 2 * kPi;
    // An outer side turns by at most pi; more is the two angles rounding
    // past each other at a nearly straight turn.
    if (sweep > kPi) sweep = 2 * kPi - sweep;
    const int k = ArcIntermediateCount(sweep, ArcStepHalfAngle(Wt, tol)) + 1;
    const UInt32 innerSolid = Index(mLast.Solid[in]);
    for (int step = 1; step <= k; ++step) {
      const double a = a1 + turn * sweep * step / k;
      const Vec dir = step == k ? to : Vec{std::cos(a), std::sin(a)};
      const UInt32 prevSolid = Index(mLast.Solid[o]), prevOuter = Index(mLast.Outer[o]);
      const UInt32 s = (o == 1 && !mHasRightSide) ? Index(mLast.Solid[0])
                                                  : MakeVertex(o, Vec{p.x + W * dir.x, p.y + W * dir.y}, true);
      const UInt32 e = mAA[o] ? MakeVertex(o, Vec{p.x + Wt * dir.x, p.y + Wt * dir.y}, false) : s;
      if (mHasSolid) AddTriangle(innerSolid, s, prevSolid);
      if (mAA[o]) {
        AddTriangle(prevSolid, prevOuter, e);
        AddTriangle(prevSolid, e, s);
      }
      mLast.Solid[o] = s;
      mLast.Outer[o] = e;
    }
  } else {
    // Bevel: plain (codes 1 and 3; the fringe chord lies F outside the
    // solid chord) or cut at the limit (code 0).
    double v = 0, w;
    if (bevelCode == kStrokeJoin_MiterClip) {
      const double ml = MiterLimit;
      const double kd = K - Js != 0 ? K - Js : 1;
      const double lim = ml * Wt - F - Js < K - Js ? ml * Wt - F - Js : K - Js;
      v = (ml * W - Js + lim) / (2 * kd);
      w = ((ml * Wt - J) + (ml * W - J) + F) / (S - J != 0 ? 2 * (S - J) : 2);
    } else {
      w = (Js + F - J) / (S - J != 0 ? S - J : 1);
    }
    solid[o] = toward(offset(o, W, n1), j.SolidMiter[o], v);
    outer[o] = toward(offset(o, Wt, n1), j.Miter[o], w);
    AddSection(solid, outer, true);
    if (Wt - J > tol / 16) {
      const UInt32 innerSolid = Index(mLast.Solid[in]);
      const UInt32 prevSolid = Index(mLast.Solid[o]), prevOuter = Index(mLast.Outer[o]);
      const Vec s2 = toward(offset(o, W, n2), j.SolidMiter[o], v);
      const Vec o2 = toward(offset(o, Wt, n2), j.Miter[o], w);
      const UInt32 s = (o == 1 && !mHasRightSide) ? Index(mLast.Solid[0]) : MakeVertex(o, s2, true);
      const UInt32 e = mAA[o] ? MakeVertex(o, o2, false) : s;
      if (W > 0) AddTriangle(innerSolid, s, prevSolid);
      if (mAA[o]) {
        AddTriangle(prevSolid, prevOuter, e);
        AddTriangle(prevSolid, e, s);
      }
      mLast.Solid[o] = s;
      mLast.Outer[o] = e;
    }
  }
  if (overlap) {
    // The inner side restarts at the outgoing offsets.
    const UInt32 s = (in == 1 && !mHasRightSide) ? Index(mLast.Solid[0]) : MakeVertex(in, offset(in, mW[in], n2), true);
    const UInt32 e = mAA[in] ? MakeVertex(in, offset(in, mWt[in], n2), false) : s;
    mLast.Solid[in] = s;
    mLast.Outer[in] = e;
  }
}

}  // namespace Render
}  // namespace Ambrel
