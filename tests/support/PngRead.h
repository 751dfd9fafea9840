// Reads a PNG file back for tests that check written images.
#ifndef AMBREL_TESTS_SUPPORT_PNGREAD_H
#define AMBREL_TESTS_SUPPORT_PNGREAD_H

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

// The file decoded as RGBA, top row first; empty when libpng cannot read
// it.
inline std::vector<uint8_t> ReadPng(const std::string& path, png_uint_32* widthOut, png_uint_32* heightOut) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
  *widthOut = image.width;
  *heightOut = image.height;
  png_image_free(&image);
  return pixels;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_PNGREAD_H
