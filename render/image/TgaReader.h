// The TGA reader: uncompressed Truevision TGA files: 24- and 32-bit true
// colour and 8-bit colour-mapped images, top-down or bottom-up. Run-length
// encoded files are refused.
// A stateless static object; any thread.
#ifndef AMBREL_RENDER_IMAGE_TGAREADER_H
#define AMBREL_RENDER_IMAGE_TGAREADER_H

#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

class TgaFileReader : public ImageFileReader {
 public:
  static const TgaFileReader* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Tga; }
  bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const override;
  ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const override;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_TGAREADER_H
