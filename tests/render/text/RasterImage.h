// Test helper: runs a GlyphRasterizer over polygons and keeps the swept
// coverage image with its pixel origin.
#ifndef AMBREL_TESTS_RENDER_TEXT_RASTERIMAGE_H
#define AMBREL_TESTS_RENDER_TEXT_RASTERIMAGE_H

#include "render/text/GlyphRasterizer.h"

#include <vector>

namespace Ambrel {
namespace Render {

struct RasterPoint {
  float x, y;
};
using RasterPolygon = std::vector<RasterPoint>;

struct RasterImage {
  bool Sorted = false;
  SInt32 MinX = 0, MinY = 0;
  UInt32 Width = 0, Height = 0;
  std::vector<UInt8> Pixels;

  // Coverage at pixel (x, y); 0 outside the image.
  int At(SInt32 x, SInt32 y) const {
    if (x < MinX || y < MinY || x >= MinX + SInt32(Width) || y >= MinY + SInt32(Height)) return 0;
    return Pixels[size_t(y - MinY) * Width + size_t(x - MinX)];
  }
  int Sum() const {
    int sum = 0;
    for (UInt8 p : Pixels) sum += p;
    return sum;
  }
};

// One contour: MoveTo, LineTo, and ClosePath when close is set.
inline void Feed(GlyphRasterizer* r, const RasterPolygon& polygon, bool close = true) {
  if (polygon.empty()) return;
  r->MoveTo(polygon[0].x, polygon[0].y);
  for (size_t i = 1; i < polygon.size(); ++i) r->LineTo(polygon[i].x, polygon[i].y);
  if (close) r->ClosePath();
}

// Each polygon is one closed contour (MoveTo, LineTo, ClosePath).
inline RasterImage Sweep(GlyphRasterizer* r, int table = 0, bool useCells = false) {
  RasterImage image;
  image.Sorted = r->SortCells(useCells);
  if (!image.Sorted) return image;
  image.MinX = r->GetMinX();
  image.MinY = r->GetMinY();
  image.Width = r->GetWidth();
  image.Height = r->GetRowCount();
  image.Pixels.assign(size_t(image.Width) * image.Height, 0);
  for (UInt32 row = 0; row < image.Height; ++row)
    r->SweepScanline(row, image.Pixels.data() + size_t(row) * image.Width, 1, table);
  return image;
}

inline RasterImage Rasterize(GlyphRasterizer* r, const std::vector<RasterPolygon>& polygons, int table = 0,
                             bool useCells = false) {
  r->Clear();
  for (const RasterPolygon& polygon : polygons) Feed(r, polygon);
  RasterImage image = Sweep(r, table, useCells);
  r->Clear();
  return image;
}

inline RasterPolygon Box(float x1, float y1, float x2, float y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

inline RasterPolygon Reversed(RasterPolygon p) { return RasterPolygon(p.rbegin(), p.rend()); }

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TEXT_RASTERIMAGE_H
