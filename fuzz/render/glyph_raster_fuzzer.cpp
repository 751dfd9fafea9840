// The glyph rasterizer and hinter under untrusted outlines (glyph shapes
// come from movies' font tags): the input's paths (FuzzPaths.h: NaN,
// infinite and huge coordinates, open and empty contours) are fed as
// contours, optionally through the hinter first as the glyph cache does,
// then sorted and swept row by row into buffers of exactly the image's row
// size, so any write outside the box is an overread or overwrite. Checks:
// the box stays within the clamped coordinate range, every written pixel
// repeats its value across its bytes, and hinted points stay near the
// outline's rows.
#include "fuzz/FuzzCheck.h"
#include "fuzz/render/FuzzPaths.h"
#include "kernel/KernelSystem.h"
#include "render/text/GlyphHinter.h"
#include "render/text/GlyphRasterizer.h"

#include <memory>

using namespace Ambrel;

namespace {

constexpr size_t kMaxInput = 1 << 16;
// Images larger than this are swept on a few rows only, to keep a run short.
constexpr UInt64 kMaxSweptPixels = UInt64(1) << 20;

// Turns the path feeder's point stream into contours: the first point after
// a path end starts one.
class ContourSink : public Render::PathSinkWithoutMeshes {
 public:
  explicit ContourSink(Render::GlyphOutlineSink* next) : mNext(next) {}
  void Clear() override { mOpen = false; }
  float GetLastX() const override { return mNext->GetLastX(); }
  float GetLastY() const override { return mNext->GetLastY(); }
  UInt32 AddVertex(float x, float y) override {
    if (mOpen) {
      mNext->LineTo(x, y);
    } else {
      mNext->MoveTo(x, y);
      mOpen = true;
    }
    return 0;
  }
  void ClosePath() override {
    if (mOpen) mNext->ClosePath();
  }
  void FinalizePath(UInt32, UInt32, bool, bool) override { mOpen = false; }
  bool HasFailed() const override { return false; }

 private:
  Render::GlyphOutlineSink* mNext;
  bool mOpen = false;
};

void SweepRow(const Render::GlyphRasterizer& r, UInt32 row, int bytesPerPixel, int table) {
  const UPInt size = UPInt(r.GetWidth()) * UPInt(bytesPerPixel);
  std::unique_ptr<UInt8[]> dest(new UInt8[size ? size : 1]());
  r.SweepScanline(row, dest.get(), bytesPerPixel, table);
  if (bytesPerPixel == 0) return;
  for (UPInt i = 0; i + UPInt(bytesPerPixel) <= size; i += UPInt(bytesPerPixel))
    for (int b = 1; b < bytesPerPixel; ++b) FUZZ_CHECK(dest[i + b] == dest[i]);
}

// The hinted outline into the rasterizer, in pixels with y down, as the
// glyph cache feeds it.
void FeedHinted(const Render::GlyphHinter& h, Render::GlyphRasterizer* r) {
  const float step = float(h.GetGridStep());
  for (UInt32 c = 0; c < h.GetContourCount(); ++c) {
    const Render::HintContour& contour = h.GetContour(c);
    if (contour.Count <= 2) continue;
    for (UInt32 j = 0; j < contour.Count; ++j) {
      Render::HintedPoint p = h.GetHintedPoint(contour.First + j);
      // Rows map between sentinels at most 4 em (8192) past the 16-bit range.
      FUZZ_CHECK(p.y >= -32768 - 8 * Render::GlyphHinter::kMaxEmSize && p.y <= 32767 + 8 * Render::GlyphHinter::kMaxEmSize);
      float x = float(p.x) / step, y = -float(p.y) / step;
      if (j == 0)
        r->MoveTo(x, y);
      else
        r->LineTo(x, y);
    }
    r->ClosePath();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  FuzzTess::Reader in{data, size};
  // Byte 0: bit 0 hint first, bit 1 table 1, bits 2-3 bytes per pixel (0,
  // 1, 2 or 4), bits 4-7 the pixel size for the hinter (0 to 15, times 3).
  // Byte 1: the path settings (curve tolerances).
  UInt8 mode;
  FuzzTess::Job job;
  if (!in.Byte(&mode) || !FuzzTess::ReadJob(&in, &job)) return 0;
  static const int kBytesPerPixel[4] = {0, 1, 2, 4};
  const bool hint = (mode & 1) != 0;
  const int table = (mode >> 1) & 1;
  const int bytesPerPixel = kBytesPerPixel[(mode >> 2) & 3];
  const SInt32 pixels = SInt32(mode >> 4) * 3;

  static Render::GlyphRasterizer sRaster;
  static Render::GlyphHinter sHinter;
  if (sRaster.GetBlurGamma() != 0.4f) sRaster.SetBlurGamma(0.4f);
  sRaster.Clear();
  auto noSpare = [](UInt8, FuzzTess::Reader*) {};
  if (hint) {
    sHinter.Clear();
    sHinter.SetEmSize(pixels * 64);
    ContourSink contours(&sHinter);
    FuzzTess::FeedPaths(&in, &contours, job.Tolerances, noSpare);
    sHinter.Hint(pixels, SInt32(job.Sink) * 8, SInt32(job.Sink) * 12);
    FeedHinted(sHinter, &sRaster);
    sHinter.Clear();
  } else {
    ContourSink contours(&sRaster);
    FuzzTess::FeedPaths(&in, &contours, job.Tolerances, noSpare);
  }
  if (sRaster.SortCells()) {
    FUZZ_CHECK(!sRaster.HasFailed());
    const SInt32 limit = SInt32(Render::GlyphRasterizer::kMaxCoordinate) + 1;
    FUZZ_CHECK(sRaster.GetMinX() >= -limit && sRaster.GetMaxX() <= limit);
    FUZZ_CHECK(sRaster.GetMinY() >= -limit && sRaster.GetMaxY() <= limit);
    FUZZ_CHECK(sRaster.GetMinX() <= sRaster.GetMaxX() && sRaster.GetMinY() <= sRaster.GetMaxY());
    FUZZ_CHECK(sRaster.GetRowCount() == UInt32(sRaster.GetMaxY() - sRaster.GetMinY() + 1));
    const UInt32 rows = sRaster.GetRowCount();
    if (UInt64(rows) * sRaster.GetWidth() <= kMaxSweptPixels) {
      for (UInt32 row = 0; row < rows; ++row) SweepRow(sRaster, row, bytesPerPixel, table);
    } else {
      for (UInt32 row : {0u, rows / 2, rows - 1}) SweepRow(sRaster, row, bytesPerPixel, table);
    }
    SweepRow(sRaster, rows, 1, table);  // past the rows: nothing
  }
  sRaster.Clear();
  return 0;
}
