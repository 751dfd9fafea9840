// A small B8G8R8A8 image held in a buffer of exactly its size, so that
// AddressSanitizer catches any loop reading or writing outside it; seeded
// pseudo-random pixels.
#ifndef AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H
#define AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H

#include <vector>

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

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_IMAGE_LOOPIMAGE_H
