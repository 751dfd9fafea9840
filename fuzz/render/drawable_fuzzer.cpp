// Drawing commands made from the input, run through the CPU loops on three
// small images (up to 24 x 24, in every format the software accessor
// reads, each held in a buffer of exactly its size): rectangles, points,
// seeds, counts and colours are special values (edges, limits) or raw
// words, as scripts may pass them. The checks: every access stays inside
// its image (the sanitizers and the accessor's asserts); every loop ends;
// the reads report what the clipped area holds (getPixels count,
// histogram total, colour bounds inside the image, setPixels success
// exactly when the input covered the area); a flood fill leaves its seed
// pixel with the fill colour.
#include <cmath>
#include <limits>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "render/image/DrawableLoops.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr size_t kMaxInput = 1 << 12;
constexpr UInt32 kMaxSide = 24;
constexpr UInt32 kImageCount = 3;
constexpr UInt32 kMaxCommands = 64;

const float kSpecialFloats[] = {0.0f,
                                -0.0f,
                                0.5f,
                                1.0f,
                                2.0f,
                                3.5f,
                                16.0f,
                                255.0f,
                                1e-3f,
                                1e9f,
                                3e38f,
                                1e-40f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};

const UInt32 kFormats[] = {ImageFormat::B8G8R8A8, ImageFormat::R8G8B8A8, ImageFormat::B8G8R8, ImageFormat::R8G8B8,
                           ImageFormat::A8};

struct FuzzImage {
  UInt32 Format = ImageFormat::B8G8R8A8;
  UInt32 W = 0, H = 0;
  std::vector<UInt8> Bytes;
  ImageData Data;
  LoopImage Loop;
};

class Reader : public FuzzReader {
 public:
  using FuzzReader::FuzzReader;
  float Float() { return Value(kSpecialFloats, true); }
  // Edges of an image of size, the 32-bit limits, or a raw word.
  SInt32 Coord(SizeU size) {
    const UInt8 b = Byte();
    if (b >= 0xF0) return SInt32(Word());
    const SInt32 w = SInt32(size.Width), h = SInt32(size.Height);
    const SInt32 specials[] = {0, 1, 2, -1, -2, w - 1, w, w + 1, h - 1, h, h + 1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 5};
    return specials[b % (sizeof(specials) / sizeof(specials[0]))];
  }
  RectI Rect(SizeU size) {
    const SInt32 x1 = Coord(size), y1 = Coord(size);
    return RectI(x1, y1, Coord(size), Coord(size));
  }
  PointI Point(SizeU size) {
    const SInt32 x = Coord(size);
    return PointI(x, Coord(size));
  }
  // A colour: a few telling ones or a raw word.
  UInt32 Color() {
    const UInt8 b = Byte();
    const UInt32 specials[] = {0, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x80FF0000u, 0x01020304u};
    return b < 0xF0 ? specials[b % 6] : Word();
  }
};

void MakeImage(Reader& in, FuzzImage* image) {
  image->Format = kFormats[in.Byte() % 5];
  image->W = in.Byte() % (kMaxSide + 1);
  image->H = in.Byte() % (kMaxSide + 1);
  const bool opaque = in.Byte() & 1;
  const UPInt pitch = UPInt(image->W) * (ImageFormat::GetBitsPerPixel(image->Format) / 8);
  image->Bytes.assign(pitch * image->H, 0);
  // Pixels from a seed: few input bytes, and runs of equal colours for
  // flood fills and colour bounds.
  UInt32 state = in.Word();
  const UInt32 colors = in.Byte() % 4;
  for (UInt8& b : image->Bytes) {
    state = state * 1664525u + 1013904223u;
    b = UInt8(colors ? (state >> 24) % (colors + 1) * 85 : state >> 24);
  }
  image->Data.Initialize(image->Format, 1, 1, false);
  image->Data.SetPlane(0, ImagePlane(image->W, image->H, pitch, image->Bytes.size(),
                                     image->Bytes.empty() ? nullptr : image->Bytes.data()));
  image->Loop = LoopImage(&image->Data, PixelAccess::GetSoftware(), opaque);
}

// Pixels of rect inside an image of size.
UInt64 ClippedArea(SizeU size, const RectI& rect) {
  const SInt64 x1 = rect.x1 > 0 ? rect.x1 : 0, y1 = rect.y1 > 0 ? rect.y1 : 0;
  const SInt64 x2 = SInt64(rect.x2) < SInt64(size.Width) ? rect.x2 : SInt64(size.Width);
  const SInt64 y2 = SInt64(rect.y2) < SInt64(size.Height) ? rect.y2 : SInt64(size.Height);
  return x1 < x2 && y1 < y2 ? UInt64(x2 - x1) * UInt64(y2 - y1) : 0;
}

struct CountingSink : DrawablePixelSink {
  UInt64 Count = 0;
  void Append(UInt32) override { ++Count; }
};

struct InputPixels : DrawablePixelSource {
  Reader* pIn;
  UPInt Count, Used = 0;
  InputPixels(Reader* in, UPInt count) : pIn(in), Count(count) {}
  UPInt GetCount() const override { return Count; }
  UInt32 Next() override {
    FUZZ_CHECK(Used < Count);
    ++Used;
    return pIn->Word();
  }
};

void RunCommand(Reader& in, FuzzImage* images) {
  const UInt8 op = in.Byte();
  FuzzImage& t = images[in.Byte() % kImageCount];
  FuzzImage& s = images[in.Byte() % kImageCount];
  const LoopImage& dest = t.Loop;
  const SizeU size = dest.GetSize(), sourceSize = s.Loop.GetSize();
  switch (op % 23) {
    case 0:
      DrawableLoops::Fill(dest, in.Color());
      break;
    case 1: {
      const RectI r = in.Rect(size);
      DrawableLoops::FillRect(dest, r, in.Color());
      break;
    }
    case 2: {
      const PointI p = in.Point(size);
      const UInt32 color = in.Color();
      const UInt32 fill = dest.Opaque ? (color | 0xFF000000u) : color;
      const UInt32 before = DrawableLoops::GetPixel(dest, p.x, p.y);
      FUZZ_CHECK(DrawableLoops::FloodFill(dest, p.x, p.y, color));
      // Formats that drop channels may read the fill back otherwise.
      if (t.Format == ImageFormat::B8G8R8A8 || t.Format == ImageFormat::R8G8B8A8) {
        const bool inside = p.x >= 0 && p.y >= 0 && UInt32(p.x) < t.W && UInt32(p.y) < t.H;
        FUZZ_CHECK(DrawableLoops::GetPixel(dest, p.x, p.y) == (inside ? fill : before));
      }
      break;
    }
    case 3: {
      const UInt32 mask = in.Color(), color = in.Color();
      const RectI r = DrawableLoops::GetColorBoundsRect(dest, mask, color, in.Byte() & 1);
      FUZZ_CHECK(r == RectI() ||
                 (r.x1 >= 0 && r.y1 >= 0 && r.x1 < r.x2 && r.y1 < r.y2 && UInt32(r.x2) <= t.W && UInt32(r.y2) <= t.H));
      break;
    }
    case 4: {
      const PointI p = in.Point(size);
      const UInt32 v = DrawableLoops::GetPixel(dest, p.x, p.y);
      if (p.x < 0 || p.y < 0 || UInt32(p.x) >= t.W || UInt32(p.y) >= t.H) FUZZ_CHECK(v == 0);
      break;
    }
    case 5: {
      const RectI r = in.Rect(size);
      CountingSink sink;
      DrawableLoops::GetPixels(dest, r, &sink);
      FUZZ_CHECK(sink.Count == ClippedArea(size, r));
      break;
    }
    case 6: {
      const RectI r = in.Rect(size);
      static UInt32 sCounters[1024];
      for (UInt32& c : sCounters) c = 0;
      DrawableLoops::Histogram(dest, r, sCounters);
      UInt64 total = 0;
      for (UInt32 c : sCounters) total += c;
      FUZZ_CHECK(total == 4 * ClippedArea(size, r));
      break;
    }
    case 7: {
      const PointI p1 = in.Point(size), p2 = in.Point(sourceSize);
      const UInt32 a1 = in.Byte(), a2 = in.Byte();
      DrawableLoops::HitTest(dest, p1, s.Loop, p2, a1, a2);
      break;
    }
    case 8: {
      const PointI p = in.Point(size);
      const RectI r = in.Rect(size);
      DrawableLoops::HitTestRect(dest, p, r, in.Byte());
      break;
    }
    case 9: {
      const UInt32 seed = in.Word(), low = in.Byte(), high = in.Byte() | (in.Byte() & 1) << 8;
      const UInt32 channels = in.Byte();
      DrawableLoops::Noise(dest, seed, low, high, channels, in.Byte() & 1);
      break;
    }
    case 10: {
      PerlinNoiseParams params;
      params.BaseX = in.Float();
      params.BaseY = in.Float();
      params.Octaves = in.Byte() % 6;
      params.Seed = SInt32(in.Word());
      const UInt8 flags = in.Byte();
      params.Stitch = flags & 1;
      params.Fractal = flags & 2;
      params.GreyScale = flags & 4;
      params.Channels = flags >> 4;
      params.OffsetCount = in.Byte() % 20;
      for (PointF& o : params.Offsets) o = PointF(in.Float(), in.Float());
      DrawableLoops::PerlinNoise(dest, params);
      break;
    }
    case 11:
    case 12: {
      const bool same = op % 23 == 11;
      const RectI r = in.Rect(same ? size : sourceSize);
      const PointI p = in.Point(size);
      const SInt32 seed = SInt32(in.Word());
      const UInt8 c = in.Byte();
      const UInt32 count = c < 0xF0 ? c * 3u : in.Word();
      const SInt32 out = DrawableLoops::PixelDissolve(dest, same ? dest : s.Loop, same, r, p, seed, count, in.Color());
      FUZZ_CHECK(seed <= 0 || count == 0 ? out == seed : out > 0);
      break;
    }
    case 13: {
      const PointI p = in.Point(size);
      const UInt32 color = in.Color();
      DrawableLoops::SetPixel(dest, p.x, p.y, color, in.Byte() & 1);
      break;
    }
    case 14: {
      const RectI r = in.Rect(size);
      InputPixels pixels(&in, in.Byte());
      const bool whole = DrawableLoops::SetPixels(dest, r, &pixels);
      const UInt64 area = ClippedArea(size, r);
      FUZZ_CHECK(whole == (pixels.Count >= area));
      FUZZ_CHECK(pixels.Used == (area < pixels.Count ? area : pixels.Count));
      break;
    }
    case 15: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 operation = in.Byte() % 8, threshold = in.Color(), color = in.Color();
      DrawableLoops::Threshold(dest, s.Loop, r, p, operation, threshold, color, in.Color());
      break;
    }
    case 16:
      DrawableLoops::Scroll(dest, in.Point(size));
      break;
    case 17: {
      static UInt32 sTable[1024];
      for (UInt32& v : sTable) v = in.Byte() * 0x01010101u;
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      DrawableLoops::PaletteMap(dest, s.Loop, r, p, sTable, in.Byte());
      break;
    }
    case 18: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 m[4] = {in.Color(), in.Byte(), in.Byte(), in.Word()};
      DrawableLoops::Merge(dest, s.Loop, r, p, m[0], m[1], m[2], m[3]);
      break;
    }
    case 19: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 from = 1u << (in.Byte() % 5), to = 1u << (in.Byte() % 5);
      DrawableLoops::CopyChannel(dest, s.Loop, r, p, from, to);
      break;
    }
    case 20: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      Cxform cx;
      for (int k = 0; k < 2; ++k)
        for (float& v : cx.M[k]) v = in.Float();
      DrawableLoops::ColorTransform(dest, s.Loop, r, p, cx);
      break;
    }
    case 21:
      DrawableLoops::Compare(dest, s.Loop, images[in.Byte() % kImageCount].Loop);
      break;
    default: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt8 a = in.Byte();
      const LoopImage alpha = a & 1 ? images[(a >> 1) % kImageCount].Loop : LoopImage();
      const PointI ap = in.Point(size);
      DrawableLoops::CopyPixels(dest, s.Loop, r, p, alpha, ap, a & 0x80);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  (void)sKernelStarted;
  if (size > kMaxInput) return 0;
  Reader in(data, size);
  FuzzImage images[kImageCount];
  for (FuzzImage& image : images) MakeImage(in, &image);
  for (UInt32 i = 0; i < kMaxCommands && !in.AtEnd(); ++i) RunCommand(in, images);
  return 0;
}
