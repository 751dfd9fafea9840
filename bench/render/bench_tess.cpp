// The tessellation toolkit against public references on the same input in
// one run.
// - Flattening: 1,000 random cubics and quadratics (coordinates in +-400
//   pixels, tolerance 0.25 px, cairo's default) through FlattenCubicCurve /
//   FlattenQuadCurve into a counting sink, against cairo_copy_path_flat on
//   the same curves (quadratics raised to cubics, as cairo has none).
//   Counters: segments in all, per path and per path of each kind.
// - Fills: the fill tessellator without EdgeAA (feed, Tessellate, read the
//   triangles back) against GLU's gluTess* on the same polylines and fill
//   rule, on stars (5 to 200 points), the DejaVu Sans glyphs A-Z a-z 0-9
//   at 64 px (FreeType outlines flattened once) and self-intersecting
//   star polygons {n/3} (100 to 10,000 vertices, even-odd); then the same
//   tessellator with EdgeAA (width 0.475) for its overhead.
// - Stroke generators on the same stars and polygons (section below).
// Counters: us per shape and triangles per second.
#include "render/tess/Flatten.h"
#include "render/tess/HairlineTessellator.h"
#include "render/tess/Stroker.h"
#include "render/tess/Tessellator.h"
#include "render/tess/TriangleStroker.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <deque>
#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Counts points; makes no meshes.
class CountingSink : public PathSinkWithoutMeshes {
 public:
  // Only grows between Clears, so callers can take differences. AddVertex returns the count after
  // adding, which makes the first vertex number 1.
  UInt64 Points = 0;
  PointF Last;
  void Clear() override { Points = 0; }
  float GetLastX() const override { return Last.x; }
  float GetLastY() const override { return Last.y; }
  UInt32 AddVertex(float x, float y) override {
    Last = PointF(x, y);
    return UInt32(++Points);
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  bool HasFailed() const override { return false; }
};

struct BenchCurve {
  float P[8];  // start, control(s), end; a quadratic leaves P[4], P[5] unused
  bool Cubic;
};

const std::vector<BenchCurve>& Curves() {
  static std::vector<BenchCurve> sCurves = [] {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-400, 400);
    std::vector<BenchCurve> curves(1000);
    for (size_t i = 0; i < curves.size(); ++i) {
      // All eight values are drawn for both kinds, although a quadratic leaves two unread. Odd
      // indices become cubics, so 1,000 curves hold 500 of each.
      for (float& v : curves[i].P) v = coord(rng);
      curves[i].Cubic = (i & 1) != 0;
    }
    return curves;
  }();
  return sCurves;
}

constexpr float kFlattenTolerance = 0.25f;

// Segments in all and per path (each curve is one path: a move and the
// curve), and per path of each kind.
void SetSegmentCounters(benchmark::State& state, UInt64 quadSegments, UInt64 cubicSegments) {
  // Integer division gives the number of odd indices, the cubics, for odd sizes too: 1,001 curves
  // would hold 500 cubics and 501 quadratics.
  const double paths = double(Curves().size()), cubics = double(Curves().size() / 2);
  state.counters["segments"] = double(quadSegments + cubicSegments);
  state.counters["segments/path"] = double(quadSegments + cubicSegments) / paths;
  state.counters["quad seg/path"] = double(quadSegments) / (paths - cubics);
  state.counters["cubic seg/path"] = double(cubicSegments) / cubics;
  state.counters["curves/s"] = benchmark::Counter(paths, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FlattenOurs(benchmark::State& state) {
  ToleranceParams tol;
  tol.CurveTolerance = kFlattenTolerance;
  CountingSink sink;
  UInt64 segments[2] = {};
  for (auto _ : state) {
    // Reset per iteration, so the counters describe a single pass and do not depend on the
    // iteration count. The sink itself is not cleared and its count keeps growing.
    segments[0] = segments[1] = 0;
    for (const BenchCurve& c : Curves()) {
      sink.AddVertex(c.P[0], c.P[1]);
      // Read after the start vertex has gone in, so the difference counts only the points the
      // curve adds, each the end of one segment.
      const UInt64 before = sink.Points;
      if (c.Cubic)
        FlattenCubicCurve(&sink, tol, c.P[2], c.P[3], c.P[4], c.P[5], c.P[6], c.P[7]);
      else
        FlattenQuadCurve(&sink, tol, c.P[2], c.P[3], c.P[6], c.P[7]);
      segments[c.Cubic] += sink.Points - before;
    }
    benchmark::DoNotOptimize(sink.Points);
  }
  SetSegmentCounters(state, segments[0], segments[1]);
}
BENCHMARK(BM_FlattenOurs);

void BM_FlattenCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, kFlattenTolerance);
  UInt64 segments[2] = {};
  for (auto _ : state) {
    segments[0] = segments[1] = 0;
    for (const BenchCurve& c : Curves()) {
      cairo_new_path(cr);
      cairo_move_to(cr, c.P[0], c.P[1]);
      if (c.Cubic) {
        cairo_curve_to(cr, c.P[2], c.P[3], c.P[4], c.P[5], c.P[6], c.P[7]);
      } else {
        double x0 = c.P[0], y0 = c.P[1], cx = c.P[2], cy = c.P[3], ex = c.P[6], ey = c.P[7];
        // Degree raising: each cubic control lies two thirds of the way from an end point to the
        // quadratic's control. With x0 = 0, cx = 30 and ex = 60 the controls land on 20 and 40,
        // and the curve stays the same.
        cairo_curve_to(cr, x0 + 2 * (cx - x0) / 3, y0 + 2 * (cy - y0) / 3, ex + 2 * (cx - ex) / 3,
                       ey + 2 * (cy - ey) / 3, ex, ey);
      }
      cairo_path_t* path = cairo_copy_path_flat(cr);
      // A flat path holds only moves and lines here, each a header entry and a point entry. Ten
      // entries are five points; less the move, that leaves four segments.
      segments[c.Cubic] += UInt64(path->num_data / 2 - 1);
      cairo_path_destroy(path);
    }
    benchmark::DoNotOptimize(segments);
  }
  SetSegmentCounters(state, segments[0], segments[1]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FlattenCairo);

// Tessellation - Shapes

typedef std::vector<PointF> Contour;
typedef std::vector<Contour> Shape;

// Corners alternate between radius 100 and 40 around (200, 200), so 5 points give 10 vertices, 36
// degrees apart. The first vertex is not repeated at the end; the runners close the contour.
Shape Star(int points, double phase) {
  Contour c;
  for (int k = 0; k < 2 * points; ++k) {
    double a = phase + M_PI * k / points, r = k % 2 ? 40 : 100;
    c.push_back(PointF(float(200 + r * std::cos(a)), float(200 + r * std::sin(a))));
  }
  return {c};
}

// {n/3}: every third vertex of a regular n-gon, radii jittered: about 2n
// crossings.
Shape SelfIntersecting(int n) {
  std::mt19937 rng{UInt32(n)};
  std::uniform_real_distribution<double> jitter(0.9, 1.1);
  Contour c;
  for (int k = 0; k < n; ++k) {
    // The index walks three times round the circle: for n = 100, k = 40 lands on corner 20, at 72
    // degrees. The small term 1e-3 * k turns each vertex a little further than the last, which
    // moves the corners off the exact regular angles.
    double a = 2 * M_PI * double((3 * k) % n) / n + 1e-3 * k, r = 300 * jitter(rng);
    c.push_back(PointF(float(400 + r * std::cos(a)), float(400 + r * std::sin(a))));
  }
  return {c};
}

// Collects a FreeType outline as polylines through our flattening.
class ContourSink : public CountingSink {
 public:
  Shape* Out;
  // Needs a contour in Out already, since back() on an empty vector is undefined; move_to below
  // opens one first. The base call is needed as well: it records the last point, from which the
  // next curve is flattened.
  UInt32 AddVertex(float x, float y) override {
    Out->back().push_back(PointF(x, y));
    return CountingSink::AddVertex(x, y);
  }
};

// Loaded once and kept. A failure to start FreeType or to open the font gives an empty list, which
// BM_Glyphs has to check; a character that fails to load is left out, so the list holds at most 62
// shapes.
const std::vector<Shape>& Glyphs() {
  static std::vector<Shape> sGlyphs = [] {
    std::vector<Shape> glyphs;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) return glyphs;
    if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
      FT_Done_FreeType(library);
      return glyphs;
    }
    FT_Set_Pixel_Sizes(face, 0, 64);
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const char* ch = chars; *ch; ++ch) {
      if (FT_Load_Char(face, FT_ULong(*ch), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
      Shape shape;
      ContourSink sink;
      sink.Out = &shape;
      ToleranceParams tol;
      tol.CurveTolerance = tol.CollinearityTolerance = 0.5f;
      // FreeType's callbacks are plain function pointers, so the lambdas cannot capture; sink and
      // tolerances reach them through the user pointer.
      struct Context {
        ContourSink* Sink;
        ToleranceParams* Tol;
      } context = {&sink, &tol};
      // Zeroing the struct also sets shift and delta to 0, so FreeType passes its coordinates on
      // unscaled and unmoved.
      FT_Outline_Funcs funcs = {};
      funcs.move_to = [](const FT_Vector* to, void* user) {
        Context* c = static_cast<Context*>(user);
        c->Sink->Out->emplace_back();
        // Outline coordinates are in 1/64 pixel with y pointing up; dividing by 64 and negating y
        // gives pixels with y pointing down, so (640, 1280) becomes (10, -20). The return value 0
        // lets the decomposition go on.
        c->Sink->AddVertex(to->x / 64.0f, -to->y / 64.0f);
        return 0;
      };
      funcs.line_to = [](const FT_Vector* to, void* user) {
        static_cast<Context*>(user)->Sink->AddVertex(to->x / 64.0f, -to->y / 64.0f);
        return 0;
      };
      funcs.conic_to = [](const FT_Vector* c1, const FT_Vector* to, void* user) {
        Context* c = static_cast<Context*>(user);
        FlattenQuadCurve(c->Sink, *c->Tol, c1->x / 64.0f, -c1->y / 64.0f, to->x / 64.0f, -to->y / 64.0f);
        return 0;
      };
      funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        Context* c = static_cast<Context*>(user);
        FlattenCubicCurve(c->Sink, *c->Tol, c1->x / 64.0f, -c1->y / 64.0f, c2->x / 64.0f, -c2->y / 64.0f,
                          to->x / 64.0f, -to->y / 64.0f);
        return 0;
      };
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &context);
      glyphs.push_back(shape);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyphs;
  }();
  return sGlyphs;
}

// Tessellation - Runners

struct OurTess {
  // The tessellator is given pointers to both arenas, so they are declared first: they are built
  // before it and destroyed after it.
  PageArena Work{nullptr, 8192}, Result{nullptr, 8192};
  Tessellator Tess{&Work, &Result};

  UInt64 Run(const Shape& shape, UInt32 mode, float edgeAA) {
    Tess.Clear();
    Tess.SetFillMode(mode);
    Tess.SetToleranceParams(ToleranceParams());
    Tess.SetEdgeAAWidth(edgeAA);
    for (const Contour& c : shape) {
      for (const PointF& p : c) Tess.AddVertex(p.x, p.y);
      Tess.ClosePath();
      Tess.FinalizePath(1, 0, false, false);
    }
    // All contours of a shape go in before this call, as a glyph's holes come from the winding of
    // its contours together.
    Tess.Tessellate();
    UInt64 triangles = 0;
    UInt16 indices[3 * 256];
    for (UInt32 m = 0; m < Tess.GetMeshCount(); ++m) {
      UInt32 count = Tess.GetMeshTriangleCount(m);
      // Triangles are copied out in batches of at most 256 to fit the fixed buffer: 600 go as 256,
      // 256 and 88. The indices are overwritten unread, but the copying counts towards the time,
      // as GLU's vertex callbacks do.
      for (UInt32 first = 0; first < count; first += 256) {
        UInt32 n = count - first < 256 ? count - first : 256;
        Tess.GetTriangles(m, indices, first, n);
      }
      triangles += count;
    }
    return triangles;
  }
};

struct GluTess {
  GLUtesselator* Tess = gluNewTess();
  std::deque<GLdouble> Combined;  // vertices made at crossings (stable addresses)
  std::vector<GLdouble> Coords;
  UInt64 Vertices = 0;

  GluTess() {
    // The unary plus turns each lambda into a plain function pointer, which can then be cast to
    // GLU's generic callback type. The DATA variants also receive the polygon data, here the
    // GluTess object.
    gluTessCallback(Tess, GLU_TESS_BEGIN, reinterpret_cast<void (*)()>(+[](GLenum) {}));
    gluTessCallback(Tess, GLU_TESS_VERTEX_DATA,
                    reinterpret_cast<void (*)()>(+[](void*, void* self) { ++static_cast<GluTess*>(self)->Vertices; }));
    gluTessCallback(Tess, GLU_TESS_END, reinterpret_cast<void (*)()>(+[]() {}));
    // An edge-flag callback makes GLU emit plain triangles.
    gluTessCallback(Tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<void (*)()>(+[](GLboolean) {}));
    // GLU cannot go on at a crossing without this callback, which must supply storage for the new
    // vertex. Only the position is kept; neighbours and weights are ignored.
    gluTessCallback(Tess, GLU_TESS_COMBINE_DATA,
                    reinterpret_cast<void (*)()>(+[](GLdouble coords[3], void*[4], GLfloat[4], void** out, void* self) {
                      GluTess* t = static_cast<GluTess*>(self);
                      for (int k = 0; k < 3; ++k) t->Combined.push_back(coords[k]);
                      *out = &t->Combined[t->Combined.size() - 3];
                    }));
  }
  ~GluTess() { gluDeleteTess(Tess); }

  UInt64 Run(const Shape& shape, UInt32 mode) {
    Combined.clear();
    Vertices = 0;
    Coords.clear();
    // All coordinates are gathered before the first gluTessVertex call. GLU keeps the addresses it
    // is given until the polygon ends, so Coords must not grow and move its storage after that.
    for (const Contour& c : shape)
      for (const PointF& p : c) {
        Coords.push_back(p.x);
        Coords.push_back(p.y);
        Coords.push_back(0);
      }
    // Mode 0 is the nonzero rule and the callers' other value, 1, is even-odd, matching
    // SetFillMode in OurTess.
    gluTessProperty(Tess, GLU_TESS_WINDING_RULE, mode ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    // The input lies in the plane z = 0; giving the normal spares GLU from working it out.
    gluTessNormal(Tess, 0, 0, 1);
    gluTessBeginPolygon(Tess, this);
    size_t at = 0;
    for (const Contour& c : shape) {
      gluTessBeginContour(Tess);
      for (size_t k = 0; k < c.size(); ++k, at += 3) gluTessVertex(Tess, &Coords[at], &Coords[at]);
      gluTessEndContour(Tess);
    }
    gluTessEndPolygon(Tess);
    // Exact because the edge-flag callback rules out fans and strips, so every three vertices are
    // one triangle.
    return Vertices / 3;
  }
};

enum Engine { kOurs, kOursEdgeAA, kGlu };

void RunShapes(benchmark::State& state, const std::vector<Shape>& shapes, UInt32 mode, Engine engine) {
  OurTess ours;
  GluTess glu;
  UInt64 triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const Shape& s : shapes)
      triangles += engine == kGlu ? glu.Run(s, mode) : ours.Run(s, mode, engine == kOursEdgeAA ? 0.475f : 0.0f);
    benchmark::DoNotOptimize(triangles);
  }
  // The rate is shapes * 1e-6 * iterations / seconds, and kInvert turns it over into microseconds
  // per shape. Twenty shapes in 100 us per pass give 2e-5 / 1e-4 = 0.2, inverted 5 us.
  state.counters["us/shape"] = benchmark::Counter(double(shapes.size()) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Stars(benchmark::State& state, Engine engine) {
  std::vector<Shape> shapes;
  // Twenty copies, each turned 0.1 radian further, so the result does not hang on one orientation
  // of the star.
  for (int i = 0; i < 20; ++i) shapes.push_back(Star(int(state.range(0)), 0.1 * i));
  RunShapes(state, shapes, 1, engine);
}
BENCHMARK_CAPTURE(BM_Stars, ours, kOurs)->Arg(5)->Arg(50)->Arg(200);
BENCHMARK_CAPTURE(BM_Stars, glu, kGlu)->Arg(5)->Arg(50)->Arg(200);
BENCHMARK_CAPTURE(BM_Stars, ours_edgeaa, kOursEdgeAA)->Arg(5)->Arg(50)->Arg(200);

void BM_Glyphs(benchmark::State& state, Engine engine) {
  if (Glyphs().empty()) {
    state.SkipWithError("DejaVuSans.ttf not found");
    return;
  }
  // Mode 0, the nonzero rule, is what TrueType outlines are made for: overlapping contours of one
  // direction stay filled.
  RunShapes(state, Glyphs(), 0, engine);
}
BENCHMARK_CAPTURE(BM_Glyphs, ours, kOurs);
BENCHMARK_CAPTURE(BM_Glyphs, glu, kGlu);
BENCHMARK_CAPTURE(BM_Glyphs, ours_edgeaa, kOursEdgeAA);

void BM_SelfIntersecting(benchmark::State& state, Engine engine) {
  RunShapes(state, {SelfIntersecting(int(state.range(0)))}, 1, engine);
}
BENCHMARK_CAPTURE(BM_SelfIntersecting, ours, kOurs)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_SelfIntersecting, glu, kGlu)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_SelfIntersecting, ours_edgeaa, kOursEdgeAA)->Arg(100)->Arg(1000)->Arg(10000);

// Stroke generators - the shapes above stroked as closed polylines: stars
// (5 to 200 points) and {n/3} polygons (100 and 1,000 vertices, dense
// crossings). The outline stroker alone (counter: outline points/s), with
// the fill tessellator in stroke mode (the road of translucent strokes),
// without and with its stroke fringe (EdgeAA width 0.5 px; stars up to 400
// points, whose dense outlines cross themselves thousands of times), the
// triangle stroker (opaque strokes) and the hairline tessellator; half
// width 4 px with round joins, fringes 0.5 px, hairline fringe 1 px.
// Counters: us per shape and triangles/s.

enum StrokeEngine { kOutlineOnly, kOutline, kOutlineEdgeAA, kTriangles, kHairline };

// Each generator works on an arena of its own; the triangle stroker's
// owner clears its arena.
UInt64 StrokeOnce(const Shape& shape, StrokeEngine engine, OurTess* fill, Stroker* outline,
                  TriangleStroker* triangles, PageArena* triangleArena, HairlineTessellator* hairline) {
  // Taken before the next line folds kOutlineEdgeAA into kOutline; afterwards the two differ only
  // in this width.
  const float fringe = engine == kOutlineEdgeAA ? 0.5f : 0.0f;
  if (engine == kOutlineEdgeAA) engine = kOutline;
  PathSink* sink = engine == kOutline || engine == kOutlineOnly ? static_cast<PathSink*>(outline)
                   : engine == kTriangles ? static_cast<PathSink*>(triangles)
                                          : static_cast<PathSink*>(hairline);
  if (engine == kOutline) {
    fill->Tess.Clear();
    fill->Tess.SetFillMode(2);
    fill->Tess.SetToleranceParams(ToleranceParams());
    fill->Tess.SetEdgeAAWidth(fringe);
  }
  // The generators outlive a single shape, so the previous shape's path has to go first.
  sink->Clear();
  if (engine == kTriangles) triangleArena->ClearPages();
  CountingSink points;
  for (const Contour& c : shape) {
    for (const PointF& p : c) sink->AddVertex(p.x, p.y);
    sink->ClosePath();
    if (engine == kOutline)
      outline->GenerateStroke(&fill->Tess);
    else if (engine == kOutlineOnly)
      outline->GenerateStroke(&points);
    else
      sink->FinalizePath(1, 0, false, false);
  }
  // Here the result is a number of outline points and not of triangles; RunStrokes names its
  // counter accordingly.
  if (engine == kOutlineOnly) return points.Points;
  // Triangles are read from the sink itself, except that an outline's lie in the fill tessellator.
  // The triangle stroker has them ready after FinalizePath, while the other two need Tessellate
  // first.
  PathSink* result = sink;
  if (engine == kOutline) {
    fill->Tess.Tessellate();
    result = &fill->Tess;
  } else if (engine == kHairline) {
    hairline->Tessellate();
  }
  UInt64 count = 0;
  UInt16 indices[3 * 256];
  for (UInt32 m = 0; m < result->GetMeshCount(); ++m) {
    UInt32 n = result->GetMeshTriangleCount(m);
    for (UInt32 first = 0; first < n; first += 256)
      result->GetTriangles(m, indices, first, n - first < 256 ? n - first : 256);
    count += n;
  }
  return count;
}

void RunStrokes(benchmark::State& state, const std::vector<Shape>& shapes, StrokeEngine engine) {
  OurTess fill;
  // Arenas are declared ahead of the generators that use them and so outlive them.
  PageArena outlineArena, triangleArena, hairlineArena;
  Stroker outline(&outlineArena);
  outline.HalfWidth = 4;
  TriangleStroker triangles(&triangleArena);
  triangles.LeftWidth = triangles.RightWidth = 4;
  HairlineTessellator hairline(&hairlineArena);
  hairline.SetToleranceParams(ToleranceParams());
  hairline.FringeWidth = 1;
  UInt64 count = 0;
  for (auto _ : state) {
    count = 0;
    for (const Shape& s : shapes)
      count += StrokeOnce(s, engine, &fill, &outline, &triangles, &triangleArena, &hairline);
    benchmark::DoNotOptimize(count);
  }
  state.counters["us/shape"] = benchmark::Counter(double(shapes.size()) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters[engine == kOutlineOnly ? "points/s" : "triangles/s"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
  // Each generator lets go of its data while its arena still exists, and the triangle stroker does
  // so before its pages are cleared.
  outline.Clear();
  triangles.Clear();
  triangleArena.ClearPages();
  hairline.Clear();
}

void BM_StrokeStars(benchmark::State& state, StrokeEngine engine) {
  std::vector<Shape> shapes;
  for (int i = 0; i < 20; ++i) shapes.push_back(Star(int(state.range(0)), 0.1 * i));
  RunStrokes(state, shapes, engine);
}
BENCHMARK_CAPTURE(BM_StrokeStars, outline_points, kOutlineOnly)->Arg(5)->Arg(50)->Arg(200);
BENCHMARK_CAPTURE(BM_StrokeStars, outline_fill, kOutline)->Arg(5)->Arg(50)->Arg(200);
BENCHMARK_CAPTURE(BM_StrokeStars, outline_fill_edgeaa, kOutlineEdgeAA)->Arg(5)->Arg(50)->Arg(200)->Arg(400);
BENCHMARK_CAPTURE(BM_StrokeStars, triangles, kTriangles)->Arg(5)->Arg(50)->Arg(200);
BENCHMARK_CAPTURE(BM_StrokeStars, hairline, kHairline)->Arg(5)->Arg(50)->Arg(200);

void BM_StrokeSelfIntersecting(benchmark::State& state, StrokeEngine engine) {
  // The polygon is built while the argument is evaluated, before the timed loop starts.
  RunStrokes(state, {SelfIntersecting(int(state.range(0)))}, engine);
}
BENCHMARK_CAPTURE(BM_StrokeSelfIntersecting, outline_points, kOutlineOnly)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_StrokeSelfIntersecting, outline_fill, kOutline)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_StrokeSelfIntersecting, triangles, kTriangles)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_StrokeSelfIntersecting, hairline, kHairline)->Arg(100)->Arg(1000);

}  // namespace
