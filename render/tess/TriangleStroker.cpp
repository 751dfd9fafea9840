#include "render/tess/TriangleStroker.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Ring placeholders of the first cross-section: left solid, right solid,
// left outer, right outer.
constexpr SInt64 kPlaceholderLS = -4, kPlaceholderRS = -3, kPlaceholderLO = -2, kPlaceholderRO = -1;

double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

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
    const UInt32 firstTriangle = mTriangles.GetSize();
    for (UInt32 i = 0; i < n; ++i) {
      UInt32 prev = (i + n - 1) % n, next = (i + 1) % n;
      EmitJoin(prev, i, next, mPoints[prev].Length, mPoints[i].Length);
    }
    // The first join's quads lead from the ring's last cross-section.
    const SInt64 replacement[4] = {mLast.Solid[0], mLast.Solid[1], mLast.Outer[0], mLast.Outer[1]};
    for (UInt32 t = firstTriangle; t < mTriangles.GetSize(); ++t) {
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
  for (UInt32 i = 1; i + 1 < n; ++i) EmitJoin(i - 1, i, i + 1, mPoints[i - 1].Length, mPoints[i].Length);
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
    const Section s = mLast;
    if (start) {
      // From the right side around the back (-d) to the left side.
      RoundCapArc(p, n, n, Vec{-d.x, -d.y}, Index(s.Solid[1]), Index(s.Outer[1]), Index(s.Solid[0]), Index(s.Outer[0]));
    } else {
      RoundCapArc(p, n, Vec{-n.x, -n.y}, d, Index(s.Solid[0]), Index(s.Outer[0]), Index(s.Solid[1]), Index(s.Outer[1]));
    }
    return;
  }
  ButtCapFringe(start ? Vec{-d.x, -d.y} : d);
}

void TriangleStroker::ButtCapFringe(const Vec& push) {
  if (!mAA[0] && !mAA[1]) return;
  const double f = ((mWt[0] - mW[0]) + (mWt[1] - mW[1])) / 2;
  const Section& s = mLast;
  auto pushed = [&](SInt64 index, int side) {
    const StrokeMeshVertex& v = mMeshVertices[Index(index)];
    return MakeVertex(side, Vec{v.x + push.x * f, v.y + push.y * f}, false);
  };
  const UInt32 ls = pushed(s.Solid[0], 0);
  const UInt32 rs = mHasRightSide ? pushed(s.Solid[1], 1) : ls;
  const UInt32 lo = mAA[0] ? pushed(s.Outer[0], 0) : ls;
  const UInt32 ro = mAA[1] ? pushed(s.Outer[1], 1) : rs;
  if (mHasSolid) {
    AddTriangle(Index(s.Solid[0]), Index(s.Solid[1]), rs);
    AddTriangle(Index(s.Solid[0]), rs, ls);
  }
  if (mAA[0]) {
    AddTriangle(Index(s.Outer[0]), Index(s.Solid[0]), ls);
    AddTriangle(Index(s.Outer[0]), ls, lo);
  }
  if (mAA[1]) {
    AddTriangle(Index(s.Solid[1]), Index(s.Outer[1]), ro);
    AddTriangle(Index(s.Solid[1]), ro, rs);
  }
}

// A half disc around p shifted across by half the width difference: from
// direction `from` turning towards `toward` (perpendicular to it) through
// pi, between the given end vertices; a fan from solidFrom.
void TriangleStroker::RoundCapArc(const Vec& p, const Vec& n, const Vec& from, const Vec& toward, UInt32 solidFrom,
                                  UInt32 outerFrom, UInt32 solidTo, UInt32 outerTo) {
  const double shift = (mW[1] - mW[0]) / 2;
  const Vec c = {p.x + n.x * shift, p.y + n.y * shift};
  const double rs = (mW[0] + mW[1]) / 2, rt = (mWt[0] + mWt[1]) / 2;
  const bool fringe = mAA[0] || mAA[1];
  const int k = ArcIntermediateCount(kPi, ArcStepHalfAngle(rt, CurveTolerance)) + 1;
  UInt32 prevSolid = solidFrom, prevOuter = outerFrom;
  for (int j = 1; j <= k; ++j) {
    UInt32 solid = solidTo, outer = outerTo;
    if (j < k) {
      const double a = kPi * j / k;
      const Vec dir = {from.x * std::cos(a) + toward.x * std::sin(a), from.y * std::cos(a) + toward.y * std::sin(a)};
      const int side =
          j * 2 < k ? (from.x * n.x + from.y * n.y > 0 ? 1 : 0) : (from.x * n.x + from.y * n.y > 0 ? 0 : 1);
      solid = rs > 0 ? MakeVertex(side, Vec{c.x + rs * dir.x, c.y + rs * dir.y}, true) : solidFrom;
      outer = fringe ? MakeVertex(side, Vec{c.x + rt * dir.x, c.y + rt * dir.y}, false) : solid;
    }
    if (rs > 0 && j > 1) AddTriangle(solidFrom, prevSolid, solid);
    if (fringe) {
      AddTriangle(prevSolid, prevOuter, outer);
      if (rs > 0) AddTriangle(prevSolid, outer, solid);
    }
    prevSolid = solid;
    prevOuter = outer;
  }
}

// TriangleStroker - joins

void TriangleStroker::EmitJoin(UInt32 i0, UInt32 i1, UInt32 i2, double len1, double len2) {
  const StrokeVertex& v0 = mPoints[i0];
  const StrokeVertex& v1 = mPoints[i1];
  const StrokeVertex& v2 = mPoints[i2];
  const Vec p = {v1.x, v1.y};
  const Vec d1 = {(p.x - v0.x) / len1, (p.y - v0.y) / len1};
  const Vec d2 = {(double(v2.x) - p.x) / len2, (double(v2.y) - p.y) / len2};
  const Vec n1 = {d1.y, -d1.x}, n2 = {d2.y, -d2.x};
  const double cross = d1.x * d2.y - d1.y * d2.x;
  const double dot = d1.x * d2.x + d1.y * d2.y;
  const bool parallel = std::fabs(cross) * len1 * len2 < double(IntersectionEpsilon) * (len1 + len2);
  const bool reversal = parallel && dot < 0;
  // Left is the outer side when the path turns towards the right side.
  const int o = cross < 0 ? 0 : 1, in = 1 - o;
  const double sign[2] = {-1, 1};
  // Miter vector per unit width: (n1 + n2) / (1 + n1.n2).
  const double denom = 1 + dot;
  const Vec m = reversal ? n1 : Vec{(n1.x + n2.x) / denom, (n1.y + n2.y) / denom};
  const double mLen = std::hypot(m.x, m.y);
  const double halfCos = std::sqrt(Clamp01(denom / 2));  // cos of half the turn
  const double tol = CurveTolerance >= kMinCurveTolerance ? CurveTolerance : kMinCurveTolerance;

  Vec solid[2], outer[2];
  // Inner side: the miter point while it stays within half of either
  // segment (half: the neighbouring joins may take the other half), else
  // the incoming offsets now and the outgoing ones after the outer side.
  const double si = sign[in];
  const double along = mWt[in] * std::fabs(m.x * d1.x + m.y * d1.y);
  const bool overlap = reversal || along > 0.5 * (len1 < len2 ? len1 : len2);
  const Vec innerDir = overlap ? n1 : m;
  solid[in] = {p.x + si * mW[in] * innerDir.x, p.y + si * mW[in] * innerDir.y};
  outer[in] = {p.x + si * mWt[in] * innerDir.x, p.y + si * mWt[in] * innerDir.y};

  const double so = sign[o];
  const double W = mW[o], Wt = mWt[o], F = Wt - W;
  const double J = Wt * halfCos, Js = W * halfCos;
  const double S = reversal ? 1e30 : Wt * mLen, K = reversal ? 1e30 : W * mLen;
  int join = JoinStyle;
  if (join == kStrokeJoin_Round && Wt - J < tol / 8) join = kStrokeJoin_MiterClip;
  if ((join == kStrokeJoin_MiterClip || join == kStrokeJoin_MiterBevel) && (reversal || S > MiterLimit * Wt))
    join = join == kStrokeJoin_MiterClip && !reversal ? -1 : kStrokeJoin_Bevel;  // -1: bevel cut at the limit

  if (join == kStrokeJoin_MiterClip || join == kStrokeJoin_MiterBevel) {
    solid[o] = {p.x + so * W * m.x, p.y + so * W * m.y};
    outer[o] = {p.x + so * Wt * m.x, p.y + so * Wt * m.y};
    AddSection(solid, outer, true);
  } else if (join == kStrokeJoin_Round) {
    solid[o] = {p.x + so * W * n1.x, p.y + so * W * n1.y};
    outer[o] = {p.x + so * Wt * n1.x, p.y + so * Wt * n1.y};
    AddSection(solid, outer, true);
    const double sweep = std::atan2(std::fabs(cross), dot);
    const double turn = reversal ? so : (cross >= 0 ? 1 : -1);
    const int k = ArcIntermediateCount(sweep, ArcStepHalfAngle(Wt, tol)) + 1;
    const Vec from = {so * n1.x, so * n1.y};
    const UInt32 innerSolid = Index(mLast.Solid[in]);
    for (int j = 1; j <= k; ++j) {
      const double a = turn * sweep * j / k;
      const Vec dir =
          j == k ? Vec{so * n2.x, so * n2.y}
                 : Vec{from.x * std::cos(a) - from.y * std::sin(a), from.x * std::sin(a) + from.y * std::cos(a)};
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
    // Bevel; -1 cuts the miter at the limit. Fringe points move towards
    // the miter so the fringe chord lies F outside the solid chord.
    double v = 0, w;
    if (join == -1) {
      const double ml = MiterLimit;
      const double kd = K - Js != 0 ? K - Js : 1;
      const double lim = ml * Wt - F - Js < K - Js ? ml * Wt - F - Js : K - Js;
      v = Clamp01((ml * W - Js + lim) / (2 * kd));
      w = S - J != 0 ? Clamp01(((ml * Wt - J) + (ml * W - J) + F) / (2 * (S - J))) : 0.5;
    } else {
      w = reversal ? 0 : Clamp01((Js + F - J) / (S - J != 0 ? S - J : 1));
    }
    const Vec sm = reversal ? p : Vec{p.x + so * W * m.x, p.y + so * W * m.y};
    const Vec om = reversal ? p : Vec{p.x + so * Wt * m.x, p.y + so * Wt * m.y};
    auto toward = [](const Vec& a, const Vec& b, double f) {
      return Vec{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    };
    solid[o] = toward(Vec{p.x + so * W * n1.x, p.y + so * W * n1.y}, sm, reversal ? 0 : v);
    outer[o] = toward(Vec{p.x + so * Wt * n1.x, p.y + so * Wt * n1.y}, om, w);
    AddSection(solid, outer, true);
    if (Wt - J > tol / 16) {
      const UInt32 innerSolid = Index(mLast.Solid[in]);
      const UInt32 prevSolid = Index(mLast.Solid[o]), prevOuter = Index(mLast.Outer[o]);
      const Vec s2 = toward(Vec{p.x + so * W * n2.x, p.y + so * W * n2.y}, sm, reversal ? 0 : v);
      const Vec o2 = toward(Vec{p.x + so * Wt * n2.x, p.y + so * Wt * n2.y}, om, w);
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
    // Restart the inner side at the outgoing offsets; a triangle closes the
    // wedge between the two inner ends and the outer side.
    const UInt32 firstSolid = Index(mLast.Solid[in]);
    const Vec s2 = {p.x + si * mW[in] * n2.x, p.y + si * mW[in] * n2.y};
    const Vec o2 = {p.x + si * mWt[in] * n2.x, p.y + si * mWt[in] * n2.y};
    const UInt32 s = (in == 1 && !mHasRightSide) ? Index(mLast.Solid[0]) : MakeVertex(in, s2, true);
    const UInt32 e = mAA[in] ? MakeVertex(in, o2, false) : s;
    if (mHasSolid) AddTriangle(firstSolid, Index(mLast.Solid[o]), s);
    mLast.Solid[in] = s;
    mLast.Outer[in] = e;
  }
}

}  // namespace Render
}  // namespace Ambrel
