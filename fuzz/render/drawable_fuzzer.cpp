// Drawing commands made from the input, run through the CPU loops on three
// small images (up to 24 x 24, in every format the software accessor
// reads, each held in a buffer of exactly its size): rectangles, points,
// seeds, counts and colours are special values (edges, limits) or raw
// words, as scripts may pass them. Images of the drawable images' own
// format have a drawable image beside them (a context without a device,
// so every command runs on the CPU path), and each command whose images
// all have one runs there too, through the image's public operation. The
// checks: every access stays inside its image (the sanitizers and the
// accessor's asserts); every loop ends; the reads report what the clipped
// area holds (getPixels count, histogram total, colour bounds inside the
// image, setPixels success exactly when the input covered the area); a
// flood fill leaves its seed pixel with the fill colour as it reads back;
// a drawable image answers and ends up with the pixels its loop gives.
#include <cmath>
#include <limits>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "render/Context.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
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
  Ptr<DrawableImage> Mirror;  // the same pixels in a drawable image, or null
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

struct VectorSink : DrawablePixelSink {
  std::vector<UInt32> Values;
  void Append(UInt32 argb) override { Values.push_back(argb); }
};

struct VectorSource : DrawablePixelSource {
  explicit VectorSource(const std::vector<UInt32>& values) : Values(values) {}
  std::vector<UInt32> Values;
  UPInt Used = 0;
  UPInt GetCount() const override { return Values.size(); }
  UInt32 Next() override {
    FUZZ_CHECK(Used < Values.size());
    return Values[Used++];
  }
};

// The pixels of an image as its loops read them.
std::vector<UInt32> LoopPixels(const FuzzImage& image) {
  std::vector<UInt32> out;
  for (UInt32 y = 0; y < image.H; ++y)
    for (UInt32 x = 0; x < image.W; ++x) out.push_back(DrawableLoops::GetPixel(image.Loop, SInt32(x), SInt32(y)));
  return out;
}

// The pixels of an image as stored: a mirror seeded with what reads give
// would hold them rounded once more (reads of translucent pixels lose
// precision, and reading again loses more).
std::vector<UInt32> StoredPixels(const FuzzImage& image) {
  std::vector<UInt32> out;
  PixelCursor cursor;
  if (!image.Loop.pAccess->Begin(image.Data, &cursor)) return out;
  for (UInt32 y = 0; y < image.H; ++y) {
    image.Loop.pAccess->SelectRow(&cursor, y);
    for (UInt32 x = 0; x < image.W; ++x) {
      const UInt32 p = image.Loop.pAccess->GetPixel(cursor, x);
      out.push_back(image.Loop.Opaque ? (p | 0xFF000000u) : p);
    }
  }
  return out;
}

// argb as a pixel of image's format reads back once stored there.
UInt32 AsRead(const FuzzImage& image, UInt32 argb) {
  UInt8 bytes[4] = {};
  ImageData data;
  data.Initialize(image.Format, 1, 1, false);
  data.SetPlane(0, ImagePlane(1, 1, ImageFormat::GetBitsPerPixel(image.Format) / 8, sizeof bytes, bytes));
  const LoopImage one(&data, PixelAccess::GetSoftware(), image.Loop.Opaque);
  DrawableLoops::Fill(one, argb);
  return DrawableLoops::GetPixel(one, 0, 0);
}

void MakeMirror(FuzzImage* image, DrawableImageContext* context) {
  if (image->Format != ImageFormat::R8G8B8A8) return;
  UInt32 color = 0;
  image->Mirror = Ptr<DrawableImage>::Adopt(
      DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(image->W, image->H), !image->Loop.Opaque, &color, context));
  FUZZ_CHECK(image->Mirror);
  VectorSource pixels(StoredPixels(*image));
  FUZZ_CHECK(image->Mirror->SetPixels(RectI(0, 0, SInt32(image->W), SInt32(image->H)), &pixels) || !image->W ||
             !image->H);
}

void SyncMirror(const FuzzImage& image) {
  VectorSource pixels(StoredPixels(image));
  FUZZ_CHECK(image.Mirror->SetPixels(RectI(0, 0, SInt32(image.W), SInt32(image.H)), &pixels) || !image.W || !image.H);
}

void CheckMirror(const FuzzImage& image) {
  if (!image.Mirror || !image.W || !image.H) return;
  VectorSink sink;
  FUZZ_CHECK(image.Mirror->GetPixels(&sink, RectI(0, 0, SInt32(image.W), SInt32(image.H))));
  FUZZ_CHECK(sink.Values == LoopPixels(image));
}

// Entirely outside an image of size, as the drawable image's checks take it.
bool IsOutside(const RectI& r, SizeU size) {
  return SInt64(r.x1) > SInt64(size.Width) || SInt64(r.y1) > SInt64(size.Height) || r.x2 < 0 || r.y2 < 0;
}

// Pixels of rect inside an image of size.
UInt64 ClippedArea(SizeU size, const RectI& rect) {
  const SInt64 x1 = rect.x1 > 0 ? rect.x1 : 0, y1 = rect.y1 > 0 ? rect.y1 : 0;
  const SInt64 x2 = SInt64(rect.x2) < SInt64(size.Width) ? rect.x2 : SInt64(size.Width);
  const SInt64 y2 = SInt64(rect.y2) < SInt64(size.Height) ? rect.y2 : SInt64(size.Height);
  return x1 < x2 && y1 < y2 ? UInt64(x2 - x1) * UInt64(y2 - y1) : 0;
}

void RunCommand(Reader& in, FuzzImage* images) {
  const UInt8 op = in.Byte();
  FuzzImage& t = images[in.Byte() % kImageCount];
  FuzzImage& s = images[in.Byte() % kImageCount];
  const LoopImage& dest = t.Loop;
  const SizeU size = dest.GetSize(), sourceSize = s.Loop.GetSize();
  DrawableImage* const m = t.Mirror.Get();
  // The mirrors of the destination and the source, when both have one.
  DrawableImage* const ms = m ? s.Mirror.Get() : nullptr;
  // Whether the command ran on the mirror too; if not, the mirror takes
  // the loop's pixels afterwards.
  bool ran = false;
  switch (op % 23) {
    case 0: {
      const UInt32 color = in.Color();
      DrawableLoops::Fill(dest, color);
      if (m) (ran = true, m)->Submit(DrawableFillCommand(m, color));
      break;
    }
    case 1: {
      const RectI r = in.Rect(size);
      const UInt32 color = in.Color();
      DrawableLoops::FillRect(dest, r, color);
      if (m) (ran = true, m)->FillRect(r, color);
      break;
    }
    case 2: {
      const PointI p = in.Point(size);
      const UInt32 color = in.Color();
      const UInt32 fill = dest.Opaque ? (color | 0xFF000000u) : color;
      const UInt32 before = DrawableLoops::GetPixel(dest, p.x, p.y);
      FUZZ_CHECK(DrawableLoops::FloodFill(dest, p.x, p.y, color));
      if (m) (ran = true, m)->FloodFill(p.x, p.y, color);
      // Formats that drop channels may read the fill back otherwise.
      if (t.Format == ImageFormat::B8G8R8A8 || t.Format == ImageFormat::R8G8B8A8) {
        const bool inside = p.x >= 0 && p.y >= 0 && UInt32(p.x) < t.W && UInt32(p.y) < t.H;
        FUZZ_CHECK(DrawableLoops::GetPixel(dest, p.x, p.y) == (inside ? AsRead(t, fill) : before));
      }
      break;
    }
    case 3: {
      const UInt32 mask = in.Color(), color = in.Color();
      const bool find = in.Byte() & 1;
      // The drawable image drops an opaque image's mask alpha itself.
      const RectI r = DrawableLoops::GetColorBoundsRect(dest, m && dest.Opaque ? mask & 0xFFFFFFu : mask, color, find);
      FUZZ_CHECK(r == RectI() ||
                 (r.x1 >= 0 && r.y1 >= 0 && r.x1 < r.x2 && r.y1 < r.y2 && UInt32(r.x2) <= t.W && UInt32(r.y2) <= t.H));
      if (m) FUZZ_CHECK(m->GetColorBoundsRect(mask, color, find) == r);
      break;
    }
    case 4: {
      const PointI p = in.Point(size);
      const UInt32 v = DrawableLoops::GetPixel(dest, p.x, p.y);
      if (p.x < 0 || p.y < 0 || UInt32(p.x) >= t.W || UInt32(p.y) >= t.H) FUZZ_CHECK(v == 0);
      if (m) FUZZ_CHECK(m->GetPixel32(p.x, p.y) == v);
      break;
    }
    case 5: {
      const RectI r = in.Rect(size);
      VectorSink sink;
      DrawableLoops::GetPixels(dest, r, &sink);
      FUZZ_CHECK(sink.Values.size() == ClippedArea(size, r));
      if (m) {
        // Only a rectangle inside the image is read there.
        VectorSink mirrored;
        const bool inside = r.x1 >= 0 && r.y1 >= 0 && SInt64(r.x2) <= SInt64(t.W) && SInt64(r.y2) <= SInt64(t.H);
        FUZZ_CHECK(m->GetPixels(&mirrored, r) == inside);
        if (inside) FUZZ_CHECK(mirrored.Values == sink.Values);
      }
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
      if (m) {
        static UInt32 sMirrored[1024];
        m->Histogram(&r, sMirrored);
        for (UInt32 i = 0; i < 1024; ++i) FUZZ_CHECK(sMirrored[i] == sCounters[i]);
      }
      break;
    }
    case 7: {
      const PointI p1 = in.Point(size), p2 = in.Point(sourceSize);
      const UInt32 a1 = in.Byte(), a2 = in.Byte();
      const bool hit = DrawableLoops::HitTest(dest, p1, s.Loop, p2, a1, a2);
      if (ms) FUZZ_CHECK(m->HitTest(p1, ms, p2, a1, a2) == hit);
      break;
    }
    case 8: {
      const PointI p = in.Point(size);
      const RectI r = in.Rect(size);
      const UInt32 threshold = in.Byte();
      const bool hit = DrawableLoops::HitTestRect(dest, p, r, threshold);
      if (m) FUZZ_CHECK(m->HitTest(p, r, threshold) == hit);
      break;
    }
    case 9: {
      const UInt32 seed = in.Word(), low = in.Byte(), high = in.Byte() | (in.Byte() & 1) << 8;
      const UInt32 channels = in.Byte();
      const bool grey = in.Byte() & 1;
      DrawableLoops::Noise(dest, seed, low, high, channels, grey);
      if (m) (ran = true, m)->Noise(SInt32(seed), low, high, channels, grey);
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
      float offsets[2 * PerlinNoiseParams::kMaxOffsets];
      for (UInt32 k = 0; k < PerlinNoiseParams::kMaxOffsets; ++k) {
        offsets[2 * k] = in.Float();
        offsets[2 * k + 1] = in.Float();
        params.Offsets[k] = PointF(offsets[2 * k], offsets[2 * k + 1]);
      }
      DrawableLoops::PerlinNoise(dest, params);
      if (m) {
        (ran = true, m)
            ->PerlinNoise(params.BaseX, params.BaseY, params.Octaves, params.Seed, params.Stitch, params.Fractal,
                          params.Channels, params.GreyScale, offsets, params.OffsetCount);
      }
      break;
    }
    case 11:
    case 12: {
      // A dissolve from the image into itself fills, as the command decides.
      const bool same = op % 23 == 11 || &s == &t;
      const RectI r = in.Rect(same ? size : sourceSize);
      const PointI p = in.Point(size);
      const SInt32 seed = SInt32(in.Word());
      const UInt8 c = in.Byte();
      const UInt32 count = c < 0xF0 ? c * 3u : in.Word();
      const UInt32 color = in.Color();
      const SInt32 out = DrawableLoops::PixelDissolve(dest, same ? dest : s.Loop, same, r, p, seed, count, color);
      // No step: the seed comes back; else the register, never 0.
      RectI area;
      PointI offset;
      const bool empty = !ClipTwoSource(same ? size : sourceSize, size, r, p, &area, &offset);
      FUZZ_CHECK(seed < 0 || count == 0 || empty ? out == seed : out > 0);
      if (m && (same || ms)) FUZZ_CHECK((ran = true, m)->PixelDissolve(same ? m : ms, r, p, seed, count, color) == out);
      break;
    }
    case 13: {
      const PointI p = in.Point(size);
      const UInt32 color = in.Color();
      const bool withAlpha = in.Byte() & 1;
      DrawableLoops::SetPixel(dest, p.x, p.y, color, withAlpha);
      if (m && withAlpha) (ran = true, m)->SetPixel32(p.x, p.y, color);
      if (m && !withAlpha) (ran = true, m)->SetPixel(p.x, p.y, color);
      break;
    }
    case 14: {
      const RectI r = in.Rect(size);
      std::vector<UInt32> values(in.Byte());
      for (UInt32& v : values) v = in.Word();
      VectorSource pixels(values);
      const bool whole = DrawableLoops::SetPixels(dest, r, &pixels);
      const UInt64 area = ClippedArea(size, r);
      FUZZ_CHECK(whole == (values.size() >= area));
      FUZZ_CHECK(pixels.Used == (area < values.size() ? area : values.size()));
      if (m) {
        VectorSource mirrored(values);
        FUZZ_CHECK((ran = true, m)->SetPixels(r, &mirrored) == (!IsOutside(r, size) && whole));
      }
      break;
    }
    case 15: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 operation = in.Byte() % 8, threshold = in.Color(), color = in.Color(), mask = in.Color();
      const bool copySource = in.Byte() & 1;
      const UInt32 passed = DrawableLoops::Threshold(dest, s.Loop, r, p, operation, threshold, color, mask, copySource);
      FUZZ_CHECK(passed <= UInt64(size.Width) * size.Height);
      if (ms) FUZZ_CHECK((ran = true, m)->Threshold(ms, r, p, operation, threshold, color, mask, copySource) == passed);
      break;
    }
    case 16: {
      const PointI p = in.Point(size);
      DrawableLoops::Scroll(dest, p);
      if (m) (ran = true, m)->Scroll(p.x, p.y);
      break;
    }
    case 17: {
      static UInt32 sTable[1024];
      for (UInt32& v : sTable) v = in.Byte() * 0x01010101u;
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 flags = in.Byte();
      DrawableLoops::PaletteMap(dest, s.Loop, r, p, sTable, flags);
      if (ms) {
        (ran = true, m)
            ->PaletteMap(ms, r, p, flags & 1 ? sTable : nullptr, flags & 2 ? sTable + 256 : nullptr,
                         flags & 4 ? sTable + 512 : nullptr, flags & 8 ? sTable + 768 : nullptr);
      }
      break;
    }
    case 18: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 mult[4] = {in.Color(), in.Byte(), in.Byte(), in.Word()};
      DrawableLoops::Merge(dest, s.Loop, r, p, mult[0], mult[1], mult[2], mult[3]);
      if (ms) (ran = true, m)->Merge(ms, r, p, mult[0], mult[1], mult[2], mult[3]);
      break;
    }
    case 19: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt32 from = 1u << (in.Byte() % 5), to = 1u << (in.Byte() % 5);
      DrawableLoops::CopyChannel(dest, s.Loop, r, p, from, to);
      if (ms) (ran = true, m)->CopyChannel(ms, r, p, from, to);
      break;
    }
    case 20: {
      // In place, as the image's operation does it.
      const RectI r = in.Rect(size);
      Cxform cx;
      for (int k = 0; k < 2; ++k)
        for (float& v : cx.M[k]) v = in.Float();
      DrawableLoops::ColorTransform(dest, dest, r, PointI(r.x1, r.y1), cx);
      if (m) (ran = true, m)->ColorTransform(r, cx);
      break;
    }
    case 21: {
      const FuzzImage& u = images[in.Byte() % kImageCount];
      DrawableLoops::Compare(dest, s.Loop, u.Loop);
      if (ms && u.Mirror) (ran = true, m)->Compare(ms, u.Mirror.Get());
      break;
    }
    default: {
      const RectI r = in.Rect(sourceSize);
      const PointI p = in.Point(size);
      const UInt8 a = in.Byte();
      const FuzzImage* alpha = a & 1 ? &images[(a >> 1) % kImageCount] : nullptr;
      const PointI ap = in.Point(size);
      DrawableLoops::CopyPixels(dest, s.Loop, r, p, alpha ? alpha->Loop : LoopImage(), ap, a & 0x80);
      if (ms && (!alpha || alpha->Mirror))
        (ran = true, m)->CopyPixels(ms, r, p, alpha ? alpha->Mirror.Get() : nullptr, &ap, a & 0x80);
      break;
    }
  }
  if (m && !ran) SyncMirror(t);
  CheckMirror(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  (void)sKernelStarted;
  if (size > kMaxInput) return 0;
  Reader in(data, size);
  Context movie;
  DrawableImageContext* context = DrawableImageContext::Create(&movie, nullptr, nullptr);
  FUZZ_CHECK(context);
  {
    FuzzImage images[kImageCount];
    for (FuzzImage& image : images) {
      MakeImage(in, &image);
      MakeMirror(&image, context);
    }
    for (UInt32 i = 0; i < kMaxCommands && !in.AtEnd(); ++i) RunCommand(in, images);
  }
  context->Release();
  movie.Shutdown(false);
  return 0;
}
