// Shared by the tessellation fuzz target: turns untrusted bytes into a job
// for a path sink. Byte 0 picks the sink, byte 1 the settings (fill mode,
// EdgeAA width, curve tolerance); the rest is a list of operations, each an
// op byte whose low 3 bits say what it does (0 finish the path with the
// last styles, 1 line, 2 quadratic, 3 cubic, 4 close, 5 finish with new
// styles, 6 and 7 spare for the sink's own settings) and whose bit 7 says
// how its numbers are coded: set, each number is a raw 32-bit float (NaN,
// infinities, huge values) or a raw u32 style; clear, one signed byte each
// (a small grid, so points coincide and edges cross often).
#ifndef AMBREL_FUZZ_RENDER_FUZZPATHS_H
#define AMBREL_FUZZ_RENDER_FUZZPATHS_H

#include "fuzz/FuzzCheck.h"
#include "render/tess/Flatten.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace FuzzTess {

// Bounds that keep one input's work small: a curve can add 8,192 points
// (any curve at tolerance 0); once curves have added kMaxCurvePoints, the
// next ones are lines to their end.
constexpr UInt32 kMaxOps = 4096;
constexpr UInt32 kMaxCurves = 16;
constexpr UInt32 kMaxCurvePoints = 16384;

struct Reader {
  const UInt8* pData;
  size_t Left;

  bool Byte(UInt8* out) {
    if (!Left) return false;
    *out = *pData++;
    --Left;
    return true;
  }
  bool U32(UInt32* out) {
    if (Left < 4) return false;
    memcpy(out, pData, 4);
    pData += 4;
    Left -= 4;
    return true;
  }
  bool Number(bool raw, float* out) {
    if (raw) {
      UInt32 bits;
      if (!U32(&bits)) return false;
      memcpy(out, &bits, 4);
      return true;
    }
    UInt8 b;
    if (!Byte(&b)) return false;
    *out = float(SInt8(b));
    return true;
  }
  bool Style(bool raw, UInt32* out) {
    if (raw) return U32(out);
    UInt8 b;
    if (!Byte(&b)) return false;
    *out = b & 7;
    return true;
  }
};

struct Job {
  UInt8 Sink;        // which sink the target feeds
  UInt32 FillMode;   // 0, 1 or 2
  float EdgeAAWidth;
  Render::ToleranceParams Tolerances;
};

inline bool ReadJob(Reader* in, Job* job) {
  static const float kWidths[4] = {0.0f, 0.5f, 3.0f, 1e-3f};
  static const float kTolerances[4] = {1.0f, 0.0f, 0.25f, 1e-7f};
  UInt8 sink, settings;
  if (!in->Byte(&sink) || !in->Byte(&settings)) return false;
  job->Sink = sink;
  job->FillMode = (settings & 3) % 3;
  job->EdgeAAWidth = kWidths[(settings >> 2) & 3];
  job->Tolerances = Render::ToleranceParams();
  job->Tolerances.CurveTolerance = kTolerances[(settings >> 4) & 3];
  job->Tolerances.CollinearityTolerance = kTolerances[(settings >> 6) & 3];
  return true;
}

// Forwards points and path ends to another sink, counting the points.
class CountingSink : public Render::PathSinkWithoutMeshes {
 public:
  explicit CountingSink(Render::PathSink* next) : mNext(next) {}
  UInt64 Points = 0;
  void Clear() override {}
  float GetLastX() const override { return mNext->GetLastX(); }
  float GetLastY() const override { return mNext->GetLastY(); }
  UInt32 AddVertex(float x, float y) override {
    ++Points;
    return mNext->AddVertex(x, y);
  }
  void ClosePath() override { mNext->ClosePath(); }
  void FinalizePath(UInt32 left, UInt32 right, bool leftComplex, bool rightComplex) override {
    mNext->FinalizePath(left, right, leftComplex, rightComplex);
  }
  bool HasFailed() const override { return false; }

 private:
  Render::PathSink* mNext;
};

// Feeds the operations to sink. onSpare(op, reader) handles ops 6 and 7
// (may be null). Answers the number of points fed.
template <typename Spare>
UInt32 FeedPaths(Reader* in, Render::PathSink* sink, const Render::ToleranceParams& tol, Spare onSpare) {
  UInt32 points = 0, curves = 0, open = 0;
  CountingSink curveSink(sink);  // the points that curves add
  UInt32 left = 1, right = 0;
  bool leftComplex = false, rightComplex = false;
  for (UInt32 ops = 0; ops < kMaxOps; ++ops) {
    UInt8 op;
    if (!in->Byte(&op)) break;
    const bool raw = (op & 0x80) != 0;
    float v[6];
    switch (op & 7) {
      case 5:
        if (!in->Style(raw, &left) || !in->Style(raw, &right)) return points;
        leftComplex = (op & 0x40) != 0;
        rightComplex = (op & 0x20) != 0;
        // fall through
      case 0:
        sink->FinalizePath(left, right, leftComplex, rightComplex);
        open = 0;
        break;
      case 1:
        if (!in->Number(raw, &v[0]) || !in->Number(raw, &v[1])) return points;
        sink->AddVertex(v[0], v[1]);
        ++points;
        ++open;
        break;
      case 2:
      case 3: {
        const int n = (op & 7) == 2 ? 4 : 6;
        for (int i = 0; i < n; ++i)
          if (!in->Number(raw, &v[i])) return points;
        if (!open || curves >= kMaxCurves || curveSink.Points >= kMaxCurvePoints) {
          sink->AddVertex(v[n - 2], v[n - 1]);  // no start point: a line to the end
        } else if (n == 4) {
          Render::FlattenQuadCurve(&curveSink, tol, v[0], v[1], v[2], v[3]);
          ++curves;
        } else {
          Render::FlattenCubicCurve(&curveSink, tol, v[0], v[1], v[2], v[3], v[4], v[5]);
          ++curves;
        }
        ++points;
        ++open;
        break;
      }
      case 4:
        sink->ClosePath();
        break;
      default:
        onSpare(op, in);
        break;
    }
  }
  sink->FinalizePath(left, right, leftComplex, rightComplex);
  return points;
}

// Reads every mesh back as the shape mesh provider does and checks that
// the counts agree and every index names a vertex of its mesh; numbered:
// the sink numbers its vertices (Index), else they carry 0.
inline void ReadBack(Render::PathSink* sink, bool numbered) {
  if (sink->HasFailed()) {
    FUZZ_CHECK(sink->GetMeshCount() == 0);
    return;
  }
  const UInt32 meshes = sink->GetMeshCount();
  if (!meshes || !sink->GetVertexCount()) return;
  sink->Transform(Render::Matrix2D(0.5f, 0.1f, -0.2f, 2.0f, 3.0f, -4.0f));
  sink->NormalizeCoordinates(-32764, -32764, 32764, 32764);
  UInt64 total = 0;
  std::vector<UInt16> indices;
  for (UInt32 m = 0; m < meshes; ++m) {
    Render::TessMesh record;
    sink->GetMesh(m, &record);
    const UInt32 count = sink->GetMeshVertexCount(m);
    Render::TessVertex batch[256];
    UInt32 seen = 0;
    for (UInt32 n; (n = sink->GetVertices(&record, batch, 256)) > 0;) {
      for (UInt32 k = 0; k < n; ++k) FUZZ_CHECK(batch[k].Index == (numbered ? seen + k : 0));
      seen += n;
      FUZZ_CHECK(seen <= count);
    }
    FUZZ_CHECK(seen == count);
    total += count;
    const UInt32 triangles = sink->GetMeshTriangleCount(m);
    for (UInt32 first = 0; first < triangles; first += 256) {
      UInt32 n = triangles - first < 256 ? triangles - first : 256;
      indices.resize(size_t(n) * 3);
      sink->GetTriangles(m, indices.data(), first, n);
      for (UInt16 index : indices) FUZZ_CHECK(index < count);
    }
  }
  FUZZ_CHECK(total <= sink->GetVertexCount());
}


}  // namespace FuzzTess
}  // namespace Ambrel

#endif  // AMBREL_FUZZ_RENDER_FUZZPATHS_H
