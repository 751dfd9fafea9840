// Fixture files of the image reader tests (made by fixtures/make_fixtures.sh)
// and the decode-and-compare helpers they share.
#ifndef AMBREL_TESTS_RENDER_IMAGE_IMAGEFIXTURES_H
#define AMBREL_TESTS_RENDER_IMAGE_IMAGEFIXTURES_H

#include "kernel/MemoryFile.h"
#include "render/image/ImageFileReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Ambrel {
namespace Render {
namespace Fixtures {

typedef std::vector<UInt8> Bytes;

inline Bytes LoadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline Bytes Load(const std::string& name) {
  return LoadPath(std::string(VYX_IMAGE_FIXTURES_DIR) + "/" + name);
}

// The pixels of a binary PPM (P6) file.
inline Bytes LoadPpmPixels(const std::string& name, UInt32* widthOut, UInt32* heightOut) {
  Bytes file = Load(name);
  std::string text(file.begin(), file.end());
  size_t pos = 0;
  std::string fields[4];
  for (std::string& field : fields) {
    while (pos < text.size() && isspace(UInt8(text[pos]))) ++pos;
    while (pos < text.size() && !isspace(UInt8(text[pos]))) field += text[pos++];
  }
  EXPECT_EQ(fields[0], "P6") << name;
  *widthOut = UInt32(std::atoi(fields[1].c_str()));
  *heightOut = UInt32(std::atoi(fields[2].c_str()));
  return Bytes(file.begin() + long(pos) + 1, file.end());
}

// The rows of an image's first plane, packed without padding.
inline Bytes PackedPixels(const Ptr<ImageBase>& ptr) {
  ImageBase* image = ptr.Get();
  Bytes out;
  if (!image || image->GetImageType() != ImageType_Raw) return out;
  const ImagePlane& p = static_cast<RawImage*>(image)->GetImageData().pPlanes[0];
  UPInt rowBytes = UPInt(p.Width) * ImageFormat::GetBitsPerPixel(image->GetFormat()) / 8;
  for (UInt32 y = 0; y < p.Height; ++y) out.insert(out.end(), p.GetRow(y), p.GetRow(y) + rowBytes);
  return out;
}

// Reads bytes through reader into a raw image of format (0 = the file's).
inline Ptr<ImageBase> Decode(const ImageFileReader* reader, const Bytes& bytes, UInt32 format,
                             UInt32* sourceFormatOut = nullptr) {
  MemoryFileObject file("fixture", bytes.data(), bytes.size());
  ImageCreateArgs args;
  args.UseFlags = ImageUse_MapLocal;  // pixels wanted now: no deferred decode
  Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(reader->ReadImageSource(&file, ImageCreateArgs()));
  if (!source) return nullptr;
  if (sourceFormatOut) *sourceFormatOut = source->GetFormat();
  args.WantedFormat = format;
  return Ptr<ImageBase>::Adopt(source->CreateImage(args));
}

// Channels that differ by more than tolerance.
inline UPInt CountOutliers(const Bytes& a, const Bytes& b, int tolerance) {
  UPInt n = 0;
  for (UPInt i = 0; i < a.size() && i < b.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) ++n;
  return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

}  // namespace Fixtures
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_IMAGE_IMAGEFIXTURES_H
