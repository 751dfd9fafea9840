// The KVT reader: the player's own image files: the image's planes exactly
// as the renderer lays them out, and an optional palette; the source's
// format is always the file's.
// A stateless static object; any thread.
#ifndef AMBREL_RENDER_IMAGE_KVTREADER_H
#define AMBREL_RENDER_IMAGE_KVTREADER_H

#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

class KvtFileReader : public ImageFileReader {
 public:
  static const KvtFileReader* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Kvt; }
  bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const override;
  ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const override;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_KVTREADER_H
