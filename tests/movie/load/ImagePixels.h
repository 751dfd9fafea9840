// Test support: the pixels an image decodes to, as packed rows of its own
// format (row padding dropped). Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_IMAGEPIXELS_H
#define AMBREL_TESTS_MOVIE_LOAD_IMAGEPIXELS_H

#include "render/Image.h"

#include <cstdint>
#include <vector>

namespace Ambrel {
namespace Test {

// Empty when the image is null or does not decode.
inline std::vector<uint8_t> DecodedPixels(Render::ImageBase* image) {
  if (!image) return {};
  const UInt32 bpp = Render::ImageFormat::GetBitsPerPixel(image->GetFormat()) / 8;
  Ptr<Render::RawImage> raw =
      Ptr<Render::RawImage>::Adopt(Render::RawImage::Create(image->GetFormat(), 1, image->GetSize(), 0));
  Render::ImageData data;
  if (!raw || !raw->Map(&data, 0, 0) || !image->Decode(&data, Render::CopyLine, nullptr)) return {};
  const Render::ImagePlane& p = data.pPlanes[0];
  std::vector<uint8_t> out;
  for (UInt32 y = 0; y < p.Height; ++y) out.insert(out.end(), p.GetRow(y), p.GetRow(y) + UPInt(p.Width) * bpp);
  return out;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_IMAGEPIXELS_H
