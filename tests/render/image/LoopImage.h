// A small B8G8R8A8 image held in a buffer of exactly its size, so that
// AddressSanitizer catches any loop reading or writing outside it; seeded
// pseudo-random pixels; a pixel sink and source over vectors; drawable
// images holding such pixels.
#ifndef AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H
#define AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H

#include <gtest/gtest.h>

#include <vector>

#include "render/image/DrawableImage.h"
#include "render/image/DrawableLoops.h"

namespace Ambrel {
namespace Render {

// Pixel (x, y) is Pixels[y * W + x] as 0xAARRGGBB.
struct TestImage {
  UInt32 W, H;
  std::vector<UInt32> Pixels;
  ImageData Data;
  LoopImage Loop;

  TestImage(UInt32 w, UInt32 h, bool opaque, UInt32 seed) : W(w), H(h), Pixels(size_t(w) * h) {
    UInt32 state = seed * 2654435761u + 1;
    for (UInt32& p : Pixels) {
      state = state * 1664525u + 1013904223u;
      p = opaque ? (state | 0xFF000000u) : state;
    }
    Data.Initialize(ImageFormat::B8G8R8A8, 1, 1, false);
    Data.SetPlane(0, ImagePlane(w, h, UPInt(w) * 4, Pixels.size() * 4, reinterpret_cast<UInt8*>(Pixels.data())));
    Loop = LoopImage(&Data, PixelAccess::GetSoftware(), opaque);
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;
  UInt32 At(UInt32 x, UInt32 y) const { return Pixels[size_t(y) * W + x]; }
  void Fill(UInt32 argb) { Pixels.assign(Pixels.size(), argb); }
};

// The pixels a read yields, in order.
struct VectorSink : DrawablePixelSink {
  std::vector<UInt32> Values;
  void Append(UInt32 argb) override { Values.push_back(argb); }
};

// Hands out Values, failing a test that asks for more.
struct VectorSource : DrawablePixelSource {
  VectorSource() {}
  explicit VectorSource(const std::vector<UInt32>& values) : Values(values) {}
  std::vector<UInt32> Values;
  UPInt Used = 0;
  UPInt GetCount() const override { return Values.size(); }
  UInt32 Next() override {
    EXPECT_LT(Used, Values.size());
    return Used < Values.size() ? Values[Used++] : 0;
  }
};

// A drawable image of context holding the pixels (and opacity) of image.
inline Ptr<DrawableImage> DrawableCopyOf(const TestImage& image, DrawableImageContext* context, UInt32 format) {
  UInt32 color = 0;
  Ptr<DrawableImage> d = Ptr<DrawableImage>::Adopt(
      DrawableImage::Create(format, SizeU(image.W, image.H), !image.Loop.Opaque, &color, context));
  VectorSource source(image.Pixels);
  EXPECT_TRUE(d && d->SetPixels(RectI(0, 0, SInt32(image.W), SInt32(image.H)), &source));
  return d;
}

// Every pixel of image, rows from the top.
inline std::vector<UInt32> PixelsOf(DrawableImage* image) {
  VectorSink sink;
  const SizeU size = image->GetSize();
  EXPECT_TRUE(image->GetPixels(&sink, RectI(0, 0, SInt32(size.Width), SInt32(size.Height))));
  return sink.Values;
}

// Every pixel of image as the loops read it back, rows from the top.
inline std::vector<UInt32> ReadBackOf(const TestImage& image) {
  VectorSink sink;
  DrawableLoops::GetPixels(image.Loop, RectI(0, 0, SInt32(image.W), SInt32(image.H)), &sink);
  return sink.Values;
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H
