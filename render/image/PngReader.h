// The PNG reader and writer over libpng 1.6. The reader turns every PNG
// (any depth, grey, palette with or without tRNS, 16-bit, Adam7) into 8-bit
// RGB or RGBA lines, gamma-corrected towards a screen gamma of 2.2 when the
// file has a gamma value, converted to the wanted format; it can keep the
// file's bytes in an image that decodes later. The writer stores the first
// plane of an RGBA, BGRA, RGB or BGR image as 8-bit RGBA or RGB, channels
// in PNG's order. libpng errors long-jump back into the call that made
// them, which answers false or null. Both are stateless static objects:
// each decode and write has its own libpng structures, on any thread.
#ifndef AMBREL_RENDER_IMAGE_PNGREADER_H
#define AMBREL_RENDER_IMAGE_PNGREADER_H

#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

class PngFileReader : public ImageFileReader {
 public:
  static const PngFileReader* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Png; }
  // The 8-byte PNG signature.
  bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const override;
  // The source's format is args' wanted format, else RGBA.
  ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const override;
};

class PngFileWriter : public ImageFileWriter {
 public:
  static const PngFileWriter* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Png; }
  // false for another format, an empty or oversized plane, a file that
  // is not valid or a failed write.
  bool Write(FileObject* file, const ImageData& data) const override;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_PNGREADER_H
