// Test and benchmark support: unhinted DejaVu Sans outlines read with
// FreeType, flattened by our curve flattening into polygons (pixels, y
// down) whose points sit on FreeType's 1/64-pixel grid, and FreeType's
// smooth rasterizer over the very same polygons, the oracle of the glyph
// rasterizer.
#ifndef AMBREL_TESTS_RENDER_TEXT_FREETYPEOUTLINES_H
#define AMBREL_TESTS_RENDER_TEXT_FREETYPEOUTLINES_H

#include "render/tess/Flatten.h"
#include "tests/render/tess/PointSink.h"
#include "tests/render/text/RasterImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace Ambrel {
namespace Render {

constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FreeTypeFont {
 public:
  ~FreeTypeFont() {
    if (mFace) FT_Done_Face(mFace);
    if (mLibrary) FT_Done_FreeType(mLibrary);
  }
  bool Open(const char* path) {
    return FT_Init_FreeType(&mLibrary) == 0 && FT_New_Face(mLibrary, path, 0, &mFace) == 0;
  }
  FT_Library GetLibrary() const { return mLibrary; }

  // The glyph of `code` at `pixels` per em, flattened with the given curve
  // tolerance; empty when the font has no outline for it.
  std::vector<RasterPolygon> Flatten(UInt32 code, UInt32 pixels, float tolerance = 0.25f) {
    std::vector<RasterPolygon> polygons;
    if (FT_Set_Pixel_Sizes(mFace, 0, pixels) != 0) return polygons;
    if (FT_Load_Char(mFace, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return polygons;
    if (mFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return polygons;
    Decomposer d;
    d.Tolerances.CurveTolerance = tolerance;
    FT_Outline_Funcs funcs = {&Decomposer::Move, &Decomposer::Line, &Decomposer::Conic, &Decomposer::Cubic, 0, 0};
    FT_Outline_Decompose(&mFace->glyph->outline, &funcs, &d);
    d.End();
    for (const Test::PointSink::Path& path : d.Sink.Paths) {
      RasterPolygon polygon;
      for (const PointF& p : path.Points) polygon.push_back({Snap(p.x), Snap(p.y)});
      if (polygon.size() >= 3) polygons.push_back(polygon);
    }
    return polygons;
  }

 private:
  static float Snap(float v) { return std::round(v * 64.0f) / 64.0f; }

  struct Decomposer {
    Test::PointSink Sink;
    ToleranceParams Tolerances;
    void End() {
      if (Sink.Current.empty()) return;
      Sink.ClosePath();
      Sink.FinalizePath(0, 0, false, false);
    }
    static float X(const FT_Vector* v) { return float(v->x) / 64.0f; }
    static float Y(const FT_Vector* v) { return -float(v->y) / 64.0f; }
    static int Move(const FT_Vector* to, void* user) {
      Decomposer* d = static_cast<Decomposer*>(user);
      d->End();
      d->Sink.AddVertex(X(to), Y(to));
      return 0;
    }
    static int Line(const FT_Vector* to, void* user) {
      static_cast<Decomposer*>(user)->Sink.AddVertex(X(to), Y(to));
      return 0;
    }
    static int Conic(const FT_Vector* c, const FT_Vector* to, void* user) {
      Decomposer* d = static_cast<Decomposer*>(user);
      FlattenQuadCurve(&d->Sink, d->Tolerances, X(c), Y(c), X(to), Y(to));
      return 0;
    }
    static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      Decomposer* d = static_cast<Decomposer*>(user);
      FlattenCubicCurve(&d->Sink, d->Tolerances, X(c1), Y(c1), X(c2), Y(c2), X(to), Y(to));
      return 0;
    }
  };

  FT_Library mLibrary = nullptr;
  FT_Face mFace = nullptr;
};

// The polygons as a FreeType outline of straight segments (26.6, y up;
// non-zero winding). Points and contour ends live in the caller's vectors.
struct FreeTypePolygonOutline {
  std::vector<FT_Vector> Points;
  std::vector<char> Tags;
  std::vector<short> Ends;
  FT_Outline Outline;

  explicit FreeTypePolygonOutline(const std::vector<RasterPolygon>& polygons) {
    for (const RasterPolygon& polygon : polygons) {
      for (const RasterPoint& p : polygon) {
        Points.push_back({FT_Pos(std::lround(p.x * 64.0f)), FT_Pos(-std::lround(p.y * 64.0f))});
        Tags.push_back(FT_CURVE_TAG_ON);
      }
      Ends.push_back(short(Points.size() - 1));
    }
    memset(&Outline, 0, sizeof(Outline));
    Outline.n_contours = short(Ends.size());
    Outline.n_points = short(Points.size());
    Outline.points = Points.data();
    Outline.tags = Tags.data();
    Outline.contours = Ends.data();
    Outline.flags = FT_OUTLINE_NONE;
  }
};

// FreeType's smooth coverage of the polygons, by pixel (x, y) in our y-down
// pixel space; pixels absent from the map are 0.
inline std::map<std::pair<SInt32, SInt32>, int> FreeTypeCoverage(FT_Library library,
                                                                 const std::vector<RasterPolygon>& polygons) {
  std::map<std::pair<SInt32, SInt32>, int> coverage;
  FreeTypePolygonOutline outline(polygons);
  FT_Raster_Params params;
  memset(&params, 0, sizeof(params));
  params.source = &outline.Outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
  params.user = &coverage;
  params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
    auto* map = static_cast<std::map<std::pair<SInt32, SInt32>, int>*>(user);
    for (int i = 0; i < count; ++i)
      for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x) (*map)[{x, -y - 1}] = spans[i].coverage;
  };
  FT_Outline_Render(library, &outline.Outline, &params);
  return coverage;
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TEXT_FREETYPEOUTLINES_H
