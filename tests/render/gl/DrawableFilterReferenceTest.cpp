// applyFilter on the GL HAL of the headless fixture against ImageMagick's
// convert, run on the same seeded opaque pixels: a blur of W x H pixels at
// quality Q matches a normalized Rectangle:WxH convolution applied Q times
// within 2 per channel away from the edges (where the two treat the outside
// differently), and a colour matrix matches -color-matrix within 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/Filters.h"
#include "tests/render/gl/DrawableGLFixture.h"
#include "tests/support/TempDir.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// The red, green and blue bytes of pixels as a binary PPM.
bool WritePpm(const std::string& path, const TestImage& image) {
  std::string bytes = "P6\n" + std::to_string(image.W) + " " + std::to_string(image.H) + "\n255\n";
  for (UInt32 p : image.Pixels) {
    bytes += char((p >> 16) & 0xFF);
    bytes += char((p >> 8) & 0xFF);
    bytes += char(p & 0xFF);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// An 8-bit binary PPM of width x height as opaque 0xAARRGGBB pixels.
bool ReadPpm(const std::string& path, UInt32 width, UInt32 height, std::vector<UInt32>* pixels) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned w = 0, h = 0, max = 0;
  const bool header = std::fscanf(f, "P6 %u %u %u", &w, &h, &max) == 3 && std::fgetc(f) != EOF;
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  const bool ok =
      header && w == width && h == height && max == 255 && std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
  std::fclose(f);
  if (!ok) return false;
  pixels->resize(size_t(width) * height);
  for (size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = 0xFF000000u | UInt32(rgb[3 * i]) << 16 | UInt32(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

bool HasConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// convert in.ppm <arguments> -depth 8 out.ppm in dir; the result's pixels.
bool RunConvert(const Test::TempDir& dir, const TestImage& input, const std::string& arguments,
                std::vector<UInt32>* result) {
  const std::string in = dir.PathOf("in.ppm"), out = dir.PathOf("out.ppm");
  if (!WritePpm(in, input)) return false;
  const std::string command = "convert '" + in + "' " + arguments + " -depth 8 '" + out + "' 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  return ReadPpm(out, input.W, input.H, result);
}

class GlDrawableFilterReferenceTest : public DrawableGLFixture {
 protected:
  void SetUp() override {
    if (!HasConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    DrawableGLFixture::SetUp();
  }

  // The pixels of a fresh opaque bitmap after applying filter to a copy of
  // source over its whole area.
  std::vector<UInt32> Filtered(const TestImage& source, Filter* filter) {
    TestImage background(source.W, source.H, true, 99);
    Ptr<DrawableImage> s = Copy(source), d = Copy(background);
    if (!s || !d) return std::vector<UInt32>();
    d->ApplyFilter(s.Get(), RectI(0, 0, SInt32(source.W), SInt32(source.H)), PointI(0, 0), filter);
    return PixelsOf(d.Get());
  }
};

// The largest per channel difference inside [x1, x2) x [y1, y2), with the
// first pixel where it occurs.
struct Difference {
  int Max = 0;
  UInt32 X = 0, Y = 0, Got = 0, Want = 0;
};
Difference Compare(const std::vector<UInt32>& got, const std::vector<UInt32>& want, UInt32 width, UInt32 x1, UInt32 y1,
                   UInt32 x2, UInt32 y2) {
  Difference d;
  for (UInt32 y = y1; y < y2; ++y) {
    for (UInt32 x = x1; x < x2; ++x) {
      const UInt32 g = got[size_t(y) * width + x], w = want[size_t(y) * width + x];
      for (int shift = 0; shift < 32; shift += 8) {
        const int diff = std::abs(int((g >> shift) & 0xFF) - int((w >> shift) & 0xFF));
        if (diff > d.Max) d = Difference{diff, x, y, g, w};
      }
    }
  }
  return d;
}

TEST_F(GlDrawableFilterReferenceTest, BlurEqualsRepeatedBoxConvolution) {
  Ambrel::Test::TempDir dir("vyx_filter_reference");
  ASSERT_TRUE(dir.IsValid());
  const struct {
    UInt32 BlurX, BlurY, Quality, Width, Height;
  } cases[] = {
      {3, 3, 1, 37, 29}, {5, 3, 2, 40, 33}, {1, 5, 2, 23, 31}, {7, 9, 3, 61, 57}, {11, 1, 1, 45, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "blur " << c.BlurX << " x " << c.BlurY << " at quality " << c.Quality << " on "
                                    << c.Width << " x " << c.Height);
    TestImage source(c.Width, c.Height, true, c.BlurX * 31 + c.Quality);
    Ptr<BlurFilter> blur = Ptr<BlurFilter>::Adopt(new (Memory::GetGlobalHeap()) BlurFilter());
    blur->BlurX = float(c.BlurX) * 20.0f;
    blur->BlurY = float(c.BlurY) * 20.0f;
    blur->Passes = c.Quality;
    const std::vector<UInt32> got = Filtered(source, blur.Get());
    ASSERT_EQ(got.size(), source.Pixels.size());
    std::vector<UInt32> want;
    ASSERT_TRUE(RunConvert(dir, source,
                           "-define convolve:scale='!' -morphology Convolve:" + std::to_string(c.Quality) +
                               " Rectangle:" + std::to_string(c.BlurX) + "x" + std::to_string(c.BlurY),
                           &want));
    // Outside this margin no box of the passes reaches beyond the image.
    const UInt32 mx = c.Quality * (c.BlurX - 1) / 2, my = c.Quality * (c.BlurY - 1) / 2;
    const Difference d = Compare(got, want, c.Width, mx, my, c.Width - mx, c.Height - my);
    EXPECT_LE(d.Max, 2) << "at " << d.X << ", " << d.Y << ": " << std::hex << d.Got << " wants " << d.Want;
  }
}

TEST_F(GlDrawableFilterReferenceTest, ColorMatrixEqualsConvertColorMatrix) {
  Ambrel::Test::TempDir dir("vyx_filter_reference");
  ASSERT_TRUE(dir.IsValid());
  // Red, green and blue rows over the red, green and blue inputs, then the
  // row's offset (0..1); alpha stays as it is.
  const struct {
    const char* Name;
    float Rows[3][4];
  } cases[] = {
      {"grey", {{0.299f, 0.587f, 0.114f, 0}, {0.299f, 0.587f, 0.114f, 0}, {0.299f, 0.587f, 0.114f, 0}}},
      {"inverted", {{-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}}},
      {"swapped with offsets", {{0, 0, 1, 0.25f}, {1, 0, 0, -0.125f}, {0, 1, 0, 0.0625f}}},
      {"saturating gain", {{2.5f, 0, 0, 0}, {0.5f, 1.5f, -0.75f, 0.1f}, {0, 0.3f, 0.6f, 0.2f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage source(53, 41, true, 7);
    Ptr<ColorMatrixFilter> matrix = Ptr<ColorMatrixFilter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
    std::string rows;
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; i < 3; ++i) matrix->Matrix[4 * r + i] = c.Rows[r][i];
      matrix->Offset[r] = c.Rows[r][3];
      // convert's 6 x 6 matrix: red, green, blue, black, alpha, offset.
      char row[160];
      std::snprintf(row, sizeof row, "%.6g %.6g %.6g 0 0 %.6g ", c.Rows[r][0], c.Rows[r][1], c.Rows[r][2],
                    c.Rows[r][3]);
      rows += row;
    }
    rows += "0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1";
    const std::vector<UInt32> got = Filtered(source, matrix.Get());
    ASSERT_EQ(got.size(), source.Pixels.size());
    std::vector<UInt32> want;
    ASSERT_TRUE(RunConvert(dir, source, "-color-matrix '" + rows + "'", &want));
    const Difference d = Compare(got, want, source.W, 0, 0, source.W, source.H);
    EXPECT_LE(d.Max, 1) << "at " << d.X << ", " << d.Y << ": " << std::hex << d.Got << " wants " << d.Want;
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
