/*
 * Turns image names and image sources into Render images, and image descriptions into bound
 * ImageResource objects. At bind time the resource creators collect the opener, readers and log of
 * the LoaderStateSet into an ImageCreateInfo and call its ImageCreator, which opens the file,
 * finds a reader and builds the image. Images in separate files go through the resource library,
 * so one caller loads a key while the others wait for its result; sources and sub-images bypass
 * it. Load and create functions that return a raw image pointer hand over one reference, which the
 * caller must adopt or release.
 */
#include "movie/load/ImageCreator.h"

#include "kernel/SystemFile.h"
#include "movie/load/FileOpener.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieHeader.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/URLBuilder.h"
#include "render/TextureBase.h"

namespace Ambrel {
namespace Vyx {

// ImageCreator - Requests

namespace {

// Texture capability bits that choose a packed image file.
constexpr UInt32 kTexCaps_Dds = 0x1;
// Either of the two bits is enough to select ".pvr".
constexpr UInt32 kTexCaps_Pvr = 0x8 | 0x20;
constexpr UInt32 kTexCaps_Kvt = 0x10;
constexpr UInt32 kImageUse_Scaled_ReaderUse = 9;

// Index of the '.' of the last path part's extension, or -1.
SPInt FindExtension(const String& url) {
  const char* s = url.ToCStr();
  for (SPInt i = SPInt(url.GetSize()) - 1; i >= 0; --i) {
    if (s[i] == '.') return i;
    // A separator ends the search, so dots in directory names do not count: "dir/pic.png" gives 7,
    // "v1.2/pic" gives -1.
    if (s[i] == '/' || s[i] == '\\') break;
  }
  return -1;
}

bool FileExists(const String& path) {
  FileStat status;
  return SystemFile::GetFileStat(&status, path.ToCStr());
}

}  // namespace

ImageCreator::ImageCreator(Render::TextureManagerBase* manager)
    : State(kStateId_ImageCreator), mpTextureManager(manager) {}

ImageCreator::~ImageCreator() {}

Render::ImageCreateArgs ImageCreator::MakeReaderArgs(const ImageCreateInfo& info) const {
  Render::ImageCreateArgs args;
  // The scaled use replaces the request's Flags altogether; they are not combined with the 9.
  args.UseFlags = info.Use == kImageUse_Scaled ? kImageUse_Scaled_ReaderUse : info.Flags;
  args.TargetHeap = info.pHeap;
  args.TextureManager = mpTextureManager;
  return args;
}

String ImageCreator::ChooseImageFile(const String& url) const {
  if (FindExtension(url) >= 0) return url;
  if (mpTextureManager) {
    const UInt32 caps = mpTextureManager->GetTextureCaps();
    const char* extension = nullptr;
    // The first match wins and the others are not tried: caps 0x30 gives ".pvr" although the
    // ".kvt" bit is set too. When the packed file does not exist, the name falls through to
    // ".tga".
    if (caps & kTexCaps_Dds) extension = ".dds";
    else if (caps & kTexCaps_Pvr) extension = ".pvr";
    else if (caps & kTexCaps_Kvt) extension = ".kvt";
    if (extension) {
      String packed = url;
      packed.Append(extension);
      if (FileExists(packed)) return packed;
    }
  }
  // Returned without an existence check, so a missing file only shows up when LoadImageFile opens
  // it.
  String tga = url;
  tga.Append(".tga");
  return tga;
}

Render::ImageBase* ImageCreator::LoadProtocolImage(const ImageCreateInfo&, const String&) { return nullptr; }

Render::ImageBase* ImageCreator::LoadImageFile(const ImageCreateInfo& info, const String& url) {
  if (!info.pReaders || !info.pFileOpener) return nullptr;
  const String path = ChooseImageFile(url);
  // The opener's reference is adopted, so each return below closes out this use of the file
  // without further code.
  Ptr<FileObject> file =
      Ptr<FileObject>::Adopt(info.pFileOpener->OpenFile(path.ToCStr()));
  if (!file || !file->IsValid()) return nullptr;
  const Render::ImageCreateArgs args = MakeReaderArgs(info);
  const Render::ImageReaderRegistry* registry = info.pReaders->GetRegistry();
  const Render::ImageFileReader* reader = nullptr;
  // The reader stays null when no format is recognised; the registry's own ReadImage then gets the
  // file. It is also the fallback when the detected reader yields no source.
  registry->DetectFormat(&reader, file.Get(), nullptr, 0);
  if (!reader) return registry->ReadImage(file.Get(), args);
  Ptr<Render::ImageSourceBase> source = Ptr<Render::ImageSourceBase>::Adopt(reader->ReadImageSource(file.Get(), args));
  if (!source) return registry->ReadImage(file.Get(), args);
  // The local source reference ends with this return. The result survives because
  // CreateImageFromSource returns a reference of its own, even when it hands back the same object.
  return CreateImageFromSource(info, source.Get());
}

Render::ImageBase* ImageCreator::LoadExportedImage(const ImageCreateInfo& info, const String& url) {
  if (Render::ImageBase* image = LoadImageFile(info, url)) return image;
  // For a name without an extension ChooseImageFile has already tried its candidates, so there is
  // nothing to replace.
  const SPInt dot = FindExtension(url);
  if (dot < 0) return nullptr;
  // A ".dds" name in either case has just failed; retrying it would open the same file again.
  if (String(url.ToCStr() + dot, url.GetSize() - UPInt(dot)).ToLower() == ".dds") return nullptr;
  // Keeps what precedes the dot: "art/pic.tga" has its dot at 7, so "art/pic" becomes
  // "art/pic.dds".
  String dds(url.ToCStr(), UPInt(dot));
  dds.Append(".dds");
  return LoadImageFile(info, dds);
}

Render::ImageBase* ImageCreator::CreateImageFromSource(const ImageCreateInfo& info, Render::ImageBase* source) {
  if (!source) return nullptr;
  const Render::ImageCreateArgs args = MakeReaderArgs(info);
  if (Render::ImageSourceBase* s = source->GetImageSource()) return s->CreateImage(args);
  // An image that is no source is passed through as it is. The extra reference balances the one
  // the caller adopts; without it the caller would release a reference that belongs to someone
  // else.
  source->AddRef();
  return source;
}

UInt32 ImageReaderCodeOfFileType(UInt32 fileType) {
  switch (fileType) {
    case kFileType_JPEG: return Render::ImageFileType::Jpeg;
    case kFileType_PNG: return Render::ImageFileType::Png;
    case kFileType_TGA: return Render::ImageFileType::Tga;
    case kFileType_DDS: return Render::ImageFileType::Dds;
    case kFileType_PVR: return Render::ImageFileType::Pvr;
    case kFileType_KVT: return Render::ImageFileType::Kvt;
    case kFileType_GXT: return Render::ImageFileType::Gxt;
    default: return 0;
  }
}

// ImageCreator - Resource creators

namespace {

class ImageFileCreator final : public ResourceCreator {
 public:
  void AddRefData(void* data) const override { static_cast<ImageFileInfo*>(data)->AddRef(); }
  // The info is counted locally here, so the release must be ReleaseLocal to match, unlike the
  // other two creators.
  void ReleaseData(void* data) const override { static_cast<ImageFileInfo*>(data)->ReleaseLocal(); }
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap* heap) const override;
};

class ImageSourceCreator final : public ResourceCreator {
 public:
  void AddRefData(void* data) const override { static_cast<Render::ImageBase*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<Render::ImageBase*>(data)->Release(); }
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap* heap) const override;
};

class SubImageCreator final : public ResourceCreator {
 public:
  void AddRefData(void* data) const override { static_cast<SubImageInfo*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<SubImageInfo*>(data)->Release(); }
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap* heap) const override;
};

// Binds an image file through the resource library: builds the key, then either loads the image
// and settles the slot, or waits for the caller that does. The heap argument is ignored, because
// the result is shared through the library and so lives in its image heap, or in the global heap
// without one.
bool ImageFileCreator::CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                                      Heap*) const {
  const ImageFileInfo* given = static_cast<const ImageFileInfo*>(data);
  LoaderStateSet* states = context.pStates;
  if (!states) return false;
  ResourceLib* lib = states->GetResourceLib();
  Heap* imageHeap = lib ? lib->GetImageHeap() : nullptr;
  // The key needs an info whose Format can be filled in below; the given one is shared and stays
  // unchanged. The copy's ExportName is empty, which is why the export name is later read from
  // given.
  ImageFileInfo* copy = new ImageFileInfo(*given);
  if (!copy) return false;
  const ExporterInfo* exporter = static_cast<const ExporterInfo*>(given->pExporterInfo);
  if (copy->Format == 1 && exporter) copy->Format = exporter->Format;

  String url;
  if (!states->BuildURL(&url, URLInfo(URLInfo::kUse_Image, given->FileName, states->GetRelativePath()))) {
    copy->ReleaseLocal();
    return false;
  }
  LoaderStates* loaderStates = states->GetLoaderStates();
  FileOpener* opener = loaderStates ? loaderStates->GetFileOpener() : nullptr;
  ImageCreator* creator = AsImageCreator(states->GetImageCreator());
  ResourceLookupKey key;
  const bool keyed = MakeImageFileKey(&key, copy, opener, creator, imageHeap);
  // The key holds its own reference, so copy stays valid for reading Format below. If no key was
  // made, this frees the copy and the next line returns.
  copy->ReleaseLocal();
  if (!keyed || !lib) return false;

  ResourceBindHandle handle;
  // kNeedsResolve makes this caller the one that loads. Each way out of the branch must call
  // Resolve or CancelResolve on the slot, since other binders of the same key wait for it.
  if (lib->BindResourceKey(&handle, key) == ResourceBindHandle::kNeedsResolve) {
    ResourceResolveSlot* slot = handle.GetResolveSlot();
    Ptr<Render::ImageBase> image;
    if (creator) {
      ImageCreateInfo info;
      info.pHeap = imageHeap;
      info.Use = given->Use;
      info.pLog = states->GetLog();
      info.pFileOpener = opener;
      info.pReaders = AsImageReaders(states->GetImageReaders());
      if (exporter) {
        info.Type = ImageCreateInfo::kType_Exported;
        info.ReaderCode = ImageReaderCodeOfFileType(copy->Format);
        info.pExporter = exporter;
        info.ExportName = given->ExportName;
        info.TargetWidth = given->TargetWidth;
        info.TargetHeight = given->TargetHeight;
        image = Ptr<Render::ImageBase>::Adopt(creator->LoadExportedImage(info, url));
      } else {
        image = Ptr<Render::ImageBase>::Adopt(creator->LoadImageFile(info, url));
      }
    }
    Ptr<ImageResource> resource;
    if (image) {
      const Render::SizeU size = image->GetSize();
      Render::Matrix2D m;
      // Scales the image's real size to the size the movie expects: a target of 64 for a 128 pixel
      // wide image gives 0.5. A zero dimension gives 0 instead of a division by zero.
      m.M[0][0] = size.Width ? float(given->TargetWidth) / float(size.Width) : 0.0f;
      m.M[1][1] = size.Height ? float(given->TargetHeight) / float(size.Height) : 0.0f;
      // Set before Resolve publishes the resource, so waiting threads do not see the image without
      // its matrix.
      image->SetMatrix(m);
      resource = Ptr<ImageResource>::Adopt(new (imageHeap ? imageHeap : Memory::GetGlobalHeap())
                                               ImageResource(image.Get(), key, given->Use));
    }
    if (!resource) {
      String text("Failed to load image '");
      text.Append(url.ToCStr());
      text.Append("'");
      slot->CancelResolve(text.ToCStr());
      LogFormatted(states->GetLog(), kMsg_Error, "%s", text.ToCStr());
      return false;
    }
    slot->Resolve(resource.Get());
    out->pResource = resource;
    return true;
  }
  // Another caller loads or has loaded this key. WaitForResolve hands over a reference, or null
  // after a failure, whose text is then logged for this movie as well.
  Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(handle.WaitForResolve());
  if (!found) {
    const String error = handle.GetResolveError();
    if (!error.IsEmpty()) LogFormatted(states->GetLog(), kMsg_Error, "%s", error.ToCStr());
    return false;
  }
  out->pResource = found;
  return true;
}

bool ImageSourceCreator::CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                                        Heap* heap) const {
  ImageCreator* creator = context.pStates ? AsImageCreator(context.pStates->GetImageCreator()) : nullptr;
  if (!creator) return false;
  // The heap stays unset, so the image is requested for the global heap; only the resource
  // wrapping it uses the heap argument.
  ImageCreateInfo info;
  info.pLog = context.pStates->GetLog();
  LoaderStates* loaderStates = context.pStates->GetLoaderStates();
  info.pFileOpener = loaderStates ? loaderStates->GetFileOpener() : nullptr;
  info.pReaders = AsImageReaders(context.pStates->GetImageReaders());
  Ptr<Render::ImageBase> image =
      Ptr<Render::ImageBase>::Adopt(creator->CreateImageFromSource(info, static_cast<Render::ImageBase*>(data)));
  if (!image) return false;
  out->pResource =
      Ptr<ResourceBase>::Adopt(new (heap ? heap : Memory::GetGlobalHeap()) ImageResource(image.Get(), kImageUse_Bitmap));
  return out->pResource != nullptr;
}

bool SubImageCreator::CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                                     Heap* heap) const {
  SubImageInfo* info = static_cast<SubImageInfo*>(data);
  ResourceBindData parent;
  // A parent given directly wins; otherwise ParentId is looked up in the content and resolved
  // through the bind table. If neither works, parent stays empty and the type check below returns
  // false.
  if (info->pParent) {
    parent.pResource = info->pParent;
  } else if (context.pBindData) {
    ResourceHandle handle;
    if (context.pBindData->GetContent()->GetResourceHandle(info->ParentId, &handle))
      handle.Resolve(&parent, context.pBindData->GetBindTable());
  }
  // The cast on the next line is valid only for image resources, and an id may name a character of
  // another kind.
  if (!IsImageResource(parent.pResource.Get())) return false;
  Render::ImageBase* parentImage = static_cast<ImageResource*>(parent.pResource.Get())->GetImage();
  if (!parentImage) return false;
  // The sub-image goes into the heap of its parent image and holds a reference to it, so the
  // parent's pixels outlive the parent resource.
  Ptr<SubImage> image =
      Ptr<SubImage>::Adopt(new (Memory::HeapOrGlobal(parentImage)) SubImage(parentImage, info->Rect));
  if (!image) return false;
  out->pResource = Ptr<ResourceBase>::Adopt(new (heap ? heap : Memory::GetGlobalHeap())
                                                SubImageResource(image.Get(), info->Rect, 0, kImageUse_Bitmap));
  return out->pResource != nullptr;
}

}  // namespace

const ResourceCreator* GetImageFileCreator() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
  // resource records can store the bare pointer.
  static const ImageFileCreator sCreator;
  return &sCreator;
}

const ResourceCreator* GetImageSourceCreator() {
  static const ImageSourceCreator sCreator;
  return &sCreator;
}

const ResourceCreator* GetSubImageCreator() {
  static const SubImageCreator sCreator;
  return &sCreator;
}

}  // namespace Vyx
}  // namespace Ambrel
