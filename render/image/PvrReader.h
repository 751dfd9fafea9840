// The PVR reader: PowerVR texture files (version-3 and legacy headers):
// block-compressed and a few uncompressed layouts, handed on as stored,
// mip levels included; the source's format is always the file's.
// A stateless static object; any thread.
#ifndef AMBREL_RENDER_IMAGE_PVRREADER_H
#define AMBREL_RENDER_IMAGE_PVRREADER_H

#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

class PvrFileReader : public ImageFileReader {
 public:
  static const PvrFileReader* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Pvr; }
  bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const override;
  ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const override;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_PVRREADER_H
