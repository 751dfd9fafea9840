// The loader state that makes images (ImageCreator, state 11): images from
// image files (the packed variant chosen by the renderer's texture
// capabilities, ".tga" for names without an extension), exported images
// with their ".dds" retry, and images from image sources; the record that
// describes one request (ImageCreateInfo); and the resource creators that
// turn image descriptions into image resources when a movie is bound.
// The creator has no mutable state: binding threads and the movie's thread
// call it at the same time.
#ifndef AMBREL_MOVIE_LOAD_IMAGECREATOR_H
#define AMBREL_MOVIE_LOAD_IMAGECREATOR_H

#include "kernel/MessageLog.h"
#include "kernel/String.h"
#include "movie/load/ImageResource.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Render {
class TextureManagerBase;
}  // namespace Render

namespace Vyx {

class FileOpener;
class ImageReaderRegistryState;
class ResourceCreator;
struct ExporterInfo;

// What one image request describes.
struct ImageCreateInfo {
  enum : UInt32 { kType_Protocol = 0, kType_File = 1, kType_Exported = 2, kType_BitmapFill = 3 };

  UInt32 Type = kType_File;
  Heap* pHeap = nullptr;  // receives the image; null = the global heap
  UInt32 Flags = 0;       // handed to the readers: 0 files, 1 tag and protocol images
  UInt32 Use = 0;         // kImageUse_Scaled asks the readers for use 9
  MessageLog* pLog = nullptr;
  FileOpener* pFileOpener = nullptr;
  ImageReaderRegistryState* pReaders = nullptr;
  // Exported images only.
  UInt32 ReaderCode = 0;
  const ExporterInfo* pExporter = nullptr;
  String ExportName;
  UInt32 TargetWidth = 0;
  UInt32 TargetHeight = 0;
};

class ImageCreator : public State {
 public:
  // manager may be null; it is not counted and outlives the creator.
  explicit ImageCreator(Render::TextureManagerBase* manager = nullptr);
  ~ImageCreator() override;

  // Images named "img://..." and "imgps://..."; none here.
  virtual Render::ImageBase* LoadProtocolImage(const ImageCreateInfo& info, const String& url);
  // An image from the file at url (extension-less names: see the header
  // comment); null without registry or opener, or when no reader reads it.
  virtual Render::ImageBase* LoadImageFile(const ImageCreateInfo& info, const String& url);
  // LoadImageFile, retried once with the extension ".dds".
  virtual Render::ImageBase* LoadExportedImage(const ImageCreateInfo& info, const String& url);
  // The source's own image creation with the request's reader arguments;
  // a new reference, or null.
  virtual Render::ImageBase* CreateImageFromSource(const ImageCreateInfo& info, Render::ImageBase* source);

  Render::TextureManagerBase* GetTextureManager() const { return mpTextureManager; }
  // The reader arguments of info.
  Render::ImageCreateArgs MakeReaderArgs(const ImageCreateInfo& info) const;
  // The file an image URL names: url itself when its last path part has a
  // '.', else url with the extension chosen by the texture capabilities.
  String ChooseImageFile(const String& url) const;

 private:
  Render::TextureManagerBase* mpTextureManager;
};

// The image creator filed as state 11 (every state of that id is one), or
// null.
inline ImageCreator* AsImageCreator(State* state) {
  return state && state->GetStateId() == kStateId_ImageCreator ? static_cast<ImageCreator*>(state) : nullptr;
}

// The resource creators of images (program-wide objects). Data: an
// ImageFileInfo (local count), an image source (Render::ImageBase), a
// SubImageInfo.
const ResourceCreator* GetImageFileCreator();
const ResourceCreator* GetImageSourceCreator();
const ResourceCreator* GetSubImageCreator();

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_IMAGECREATOR_H
