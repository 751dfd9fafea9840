// Stroke generators under the tessellation fuzz target's paths: each run
// feeds FuzzPaths operations to one generator (the spare ops 6 and 7 set its
// widths, fringes, joins, caps and dash entries), finishes it, and reads the
// result back as the renderer would, checking indices, counts, finiteness
// of a mesh that reports success, and that a failed sink reports nothing.
#ifndef AMBREL_FUZZ_RENDER_FUZZSTROKE_H
#define AMBREL_FUZZ_RENDER_FUZZSTROKE_H

#include "fuzz/FuzzCheck.h"
#include "fuzz/render/FuzzPaths.h"
#include "render/ShapeHitTest.h"
#include "render/tess/HairlineTessellator.h"
#include "render/tess/StrokePathBuffer.h"
#include "render/tess/Stroker.h"
#include "render/tess/Tessellator.h"
#include "render/tess/TriangleStroker.h"

#include <cmath>

namespace Ambrel {
namespace FuzzTess {

// Op 6: a number for the width field picked by bits 3-4; op 7: a byte of
// join (bits 0-1), start cap (2-3) and end cap (4-5), or with bit 3 of the
// op a dash length (bit 4 of the op: the phase).
struct StrokeSettings {
  float Widths[4] = {1.0f, 1.0f, 0.5f, 0.5f};
  int Join = 2, StartCap = 2, EndCap = 2;
  Render::StrokeDashPattern Dashes = {};
  bool HasDashes = false;

  void Read(UInt8 op, Reader* in) {
    const bool raw = (op & 0x80) != 0;
    if ((op & 7) == 6) {
      float v;
      if (in->Number(raw, &v)) Widths[(op >> 3) & 3] = raw ? v : v / 16;
      return;
    }
    if (op & 0x08) {
      float v;
      if (!in->Number(raw, &v)) return;
      HasDashes = true;
      if (op & 0x10)
        Dashes.Phase = v;
      else if (Dashes.Count < Render::StrokeDashPattern::kMaxLengths)
        Dashes.Lengths[Dashes.Count++] = v;
      return;
    }
    UInt8 b;
    if (!in->Byte(&b)) return;
    Join = b & 3;
    StartCap = ((b >> 2) & 3) % 3;
    EndCap = ((b >> 4) & 3) % 3;
  }
};

// A mesh the sink reports holds finite vertices only, also once mapped to
// the 16-bit range (mapping twice maps the bounds onto themselves).
inline void CheckFinite(Render::StrokeMeshSink* sink) {
  for (int pass = 0; pass < 2; ++pass) {
    for (UInt32 i = 0; i < sink->GetVertexCount(); ++i) {
      const Render::StrokeMeshVertex& v = sink->GetMeshVertex(i);
      FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y));
      if (pass == 1 && sink->GetMeshCount() > 0) FUZZ_CHECK(std::fabs(v.x) <= 32765 && std::fabs(v.y) <= 32765);
    }
    if (pass == 0 && sink->GetMeshCount() > 0) sink->NormalizeCoordinates(-32764, -32764, 32764, 32764);
  }
}

// The checks of a finished stroke mesh, then the renderer's read-back.
template <typename Sink>
void CheckStrokeMesh(Sink* sink) {
  FUZZ_CHECK(sink->CheckInvariants(FuzzStderrLog()));
  CheckFinite(sink);
  ReadBack(sink, false);
}

// Forwards a path to a Stroker and strokes it at FinalizePath into out.
class StrokerDriver : public Render::PathSinkWithoutMeshes {
 public:
  StrokerDriver(Render::Stroker* stroker, Render::PathSink* out) : mStroker(stroker), mOut(out) {}
  void Clear() override { mStroker->Clear(); }
  float GetLastX() const override { return mStroker->GetLastX(); }
  float GetLastY() const override { return mStroker->GetLastY(); }
  UInt32 AddVertex(float x, float y) override { return mStroker->AddVertex(x, y); }
  void ClosePath() override { mStroker->ClosePath(); }
  void FinalizePath(UInt32 left, UInt32, bool, bool) override {
    if (left & 1)
      mStroker->GenerateOffset(mOut, (left & 2) != 0);
    else
      mStroker->GenerateStroke(mOut);
  }
  bool HasFailed() const override { return mStroker->HasFailed(); }

 private:
  Render::Stroker* mStroker;
  Render::PathSink* mOut;
};

// Counts the outline's points on their way to the fill tessellator: every
// contour is bounded by its path's points and arcs of at most kMaxArcSteps
// steps.
class OutlineCounter : public CountingSink {
 public:
  explicit OutlineCounter(Render::PathSink* next) : CountingSink(next) {}
  UInt64 Contours = 0;
  void FinalizePath(UInt32 left, UInt32 right, bool a, bool b) override {
    FUZZ_CHECK(left == 0 && right == 1);
    ++Contours;
    CountingSink::FinalizePath(left, right, a, b);
  }
};

inline void ApplyTriangleSettings(const StrokeSettings& s, Render::TriangleStroker* t) {
  t->LeftWidth = s.Widths[0];
  t->RightWidth = s.Widths[1];
  t->LeftFringe = s.Widths[2];
  t->RightFringe = s.Widths[3];
  t->JoinStyle = s.Join;
  t->StartCap = s.StartCap;
  t->EndCap = s.EndCap;
}

// The outline goes on into the fill tessellator in stroke mode.
inline void RunStroker(Reader* in, const Job& job) {
  Render::PageArena arena, work, result;
  Render::Stroker stroker(&arena);
  stroker.SetToleranceParams(job.Tolerances);
  Render::Tessellator fill(&work, &result);
  fill.SetFillMode(2);
  fill.SetToleranceParams(job.Tolerances);
  fill.SetEdgeAAWidth(job.EdgeAAWidth);
  OutlineCounter out(&fill);
  StrokerDriver driver(&stroker, &out);
  StrokeSettings settings;
  UInt32 points = FeedPaths(in, &driver, job.Tolerances, [&](UInt8 op, Reader* r) {
    settings.Read(op, r);
    stroker.HalfWidth = settings.Widths[0];
    stroker.MiterLimit = settings.Widths[1];
    stroker.JoinStyle = settings.Join;
    stroker.StartCap = settings.StartCap;
    stroker.EndCap = settings.EndCap;
  });
  // Per input point at most two joins of one arc each (and the caps).
  FUZZ_CHECK(out.Points <=
             (UInt64(points) + 2 + kMaxCurvePoints + Render::kMaxCubicSegments) * 2 * (Render::kMaxArcSteps + 3));
  fill.Tessellate();
  FUZZ_CHECK(fill.CheckInvariants(FuzzStderrLog()));
  ReadBack(&fill, true);
  fill.Clear();
  stroker.Clear();
}

inline void RunTriangleStroker(Reader* in, const Job& job) {
  Render::PageArena arena;
  Render::TriangleStroker stroker(&arena);
  stroker.SetToleranceParams(job.Tolerances);
  StrokeSettings settings;
  FeedPaths(in, &stroker, job.Tolerances, [&](UInt8 op, Reader* r) {
    settings.Read(op, r);
    ApplyTriangleSettings(settings, &stroker);
  });
  CheckStrokeMesh(&stroker);
  stroker.Clear();
}

inline void RunHairline(Reader* in, const Job& job) {
  Render::PageArena arena;
  Render::HairlineTessellator hairline(&arena);
  hairline.SetToleranceParams(job.Tolerances);
  StrokeSettings settings;
  FeedPaths(in, &hairline, job.Tolerances, [&](UInt8 op, Reader* r) {
    settings.Read(op, r);
    hairline.FringeWidth = settings.Widths[3];
  });
  hairline.Tessellate();
  CheckStrokeMesh(&hairline);
  hairline.Clear();
}

// The buffer collects the paths (FinalizePath's left style is the closed
// bit), then joins, dashes, maps and snaps them and replays each into the
// triangle stroker, the way the shape mesh provider drives it.
inline void RunStrokePathBuffer(Reader* in, const Job& job) {
  Render::PageArena arena, meshArena;
  Render::StrokePathBuffer buffer(&arena);
  StrokeSettings settings;
  FeedPaths(in, &buffer, job.Tolerances, [&](UInt8 op, Reader* r) { settings.Read(op, r); });
  FUZZ_CHECK(buffer.CheckInvariants());
  buffer.JoinFragments();
  FUZZ_CHECK(buffer.CheckInvariants());
  const float scale = settings.Widths[2] > 0 ? settings.Widths[2] : 1.0f;
  if (settings.HasDashes) {
    buffer.ApplyDashes(settings.Dashes, job.Tolerances, scale);
    FUZZ_CHECK(buffer.CheckInvariants());
  }
  Render::Matrix2D m(scale, 0, 0, scale, settings.Widths[3], 0);
  buffer.TransformPoints(Render::MatrixPointTransformer(m));
  if (settings.Join & 1)
    buffer.SnapToPixels(0.5f, 0.5f);
  else
    buffer.OffsetPoints(0.25f, 0.25f);
  Render::TriangleStroker stroker(&meshArena);
  stroker.SetToleranceParams(job.Tolerances);
  ApplyTriangleSettings(settings, &stroker);
  for (UInt32 i = 0; i < buffer.GetPathCount(); ++i) {
    buffer.ReplayPath(i, &stroker, job.Tolerances);
    stroker.FinalizePath(0, 0, false, false);
  }
  CheckStrokeMesh(&stroker);
  stroker.Clear();
  buffer.Clear();
}

}  // namespace FuzzTess
}  // namespace Ambrel

#endif  // AMBREL_FUZZ_RENDER_FUZZSTROKE_H
