// MovieImpl - Images: image movies made from an image, and the images that
// img sources of text fields name.
#include "movie/display/MovieImpl.h"

#include "movie/load/FileOpener.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Vyx {

namespace {

// A bundle of the root definition's loader with the movie's registry (one
// reference), or null.
LoaderStateSet* MakeMovieStates(MovieDef* root, StateRegistry* registry) {
  MovieLoaderImpl* loader = root ? root->GetLoader() : nullptr;
  if (!loader) return nullptr;
  LoaderStateSet* states = new LoaderStateSet;
  if (states && !states->Init(loader, loader->GetRegistry(), registry, nullptr, loader->GetResourceLib())) {
    states->Release();
    return nullptr;
  }
  return states;
}

}  // namespace

MovieDef* MovieImpl::CreateImageMovieDef(Render::ImageBase* image, UInt32 usage, const String& url,
                                         LoaderStateSet* states) {
  Ptr<LoaderStateSet> own;
  if (!states) {
    own = Ptr<LoaderStateSet>::Adopt(MakeMovieStates(mpRootDef.Get(), this));
    states = own.Get();
  }
  if (!image || !states) return nullptr;
  Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
  ResourceLookupKey key;
  if (!ResourceFileKeyData::CreateKey(&key, url, nullptr, 0, nullptr)) return nullptr;
  Ptr<MovieData> data = Ptr<MovieData>::Adopt(MovieData::Create(key, kMovieKind_Image, url, heap, false, 0));
  Ptr<ImageResource> resource = Ptr<ImageResource>::Adopt(new (heap) ImageResource(image, kImageUse_Bitmap));
  if (!data || !resource) return nullptr;
  MessageLog* log = states->GetLog() ? states->GetLog() : MessageLog::GetGlobalLog();
  if (!data->GetContent()->InitFromImage(0, resource.Get(), states->GetImageCreator(), log, usage)) return nullptr;
  states->SetRelativePath(data->GetContent()->GetFileURL());
  StateRegistryImpl* parent = mpRegistry ? mpRegistry->GetParent() : nullptr;
  MovieDef* def = MovieDef::Create(data.Get(), states->GetLoaderStates(), mpRootDef ? mpRootDef->GetLoader() : nullptr,
                                   0, parent, heap, true, 0);
  if (def) def->GetBindData()->SetState(kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames);
  return def;
}

bool MovieImpl::ResolveImageResource(Ptr<ResourceBase>* out, MovieDef* def, const char* source) {
  *out = nullptr;
  if (!def || !source) return false;
  if (MovieLoaderImpl::IsProtocolImage(source, nullptr, nullptr)) {
    Ptr<State> state = Ptr<State>::Adopt(GetState(kStateId_ImageCreator));
    ImageCreator* creator = AsImageCreator(state.Get());
    if (!creator) return false;
    Ptr<State> opener = Ptr<State>::Adopt(GetState(kStateId_FileOpener));
    Ptr<State> readers = Ptr<State>::Adopt(GetState(kStateId_ImageReaders));
    ImageCreateInfo info;
    info.Type = ImageCreateInfo::kType_Protocol;
    info.pHeap = mpHeap;
    info.Flags = 1;
    info.Use = 1;
    info.pLog = MessageLog::GetGlobalLog();
    info.pFileOpener = opener && opener->GetStateId() == kStateId_FileOpener ? static_cast<FileOpener*>(opener.Get())
                                                                              : nullptr;
    info.pReaders = AsImageReaders(readers.Get());
    Ptr<Render::ImageBase> image = Ptr<Render::ImageBase>::Adopt(creator->LoadProtocolImage(info, String(source)));
    if (!image) return false;
    *out = Ptr<ResourceBase>::Adopt(new (mpHeap ? mpHeap : Memory::GetGlobalHeap())
                                        ImageResource(image.Get(), kImageUse_Bitmap));
    return *out != nullptr;
  }
  ResourceBindData found;
  if (!FindExportedResource(def, source, &found) || !IsImageResource(found.pResource.Get())) return false;
  *out = found.pResource;
  return true;
}

// MovieImpl - Drawable images

namespace {

// Forwards the drawable images' waits to the movie's script root.
class DrawableWaits : public Render::DrawableWaitListener, public NewOverrideBase {
 public:
  explicit DrawableWaits(MovieImpl* movie) : mpMovie(movie) {}
  void OnRenderThreadWait() override {
    if (ScriptRootBase* root = mpMovie->GetScriptRootBase()) root->OnRenderThreadWait();
  }

 private:
  MovieImpl* mpMovie;
};

}  // namespace

Render::DrawableImageContext* MovieImpl::GetDrawableImageContext() {
  if (!mpDrawableImages && !mContext.IsShutdownRequested()) {
    mpDrawableImages =
        Render::DrawableImageContext::Create(&mContext, mpRenderThreadQueue, nullptr, Memory::GetGlobalHeap());
    if (mpDrawableImages) {
      mpDrawableImages->SetChargeHeap(mpHeap);
      if (!mpDrawableWaits) mpDrawableWaits = new (mpHeap) DrawableWaits(this);
      mpDrawableImages->SetWaitListener(mpDrawableWaits);
    }
  }
  return mpDrawableImages;
}

void MovieImpl::ReleaseDrawableImages() {
  if (mpDrawableImages) {
    mpDrawableImages->SetWaitListener(nullptr);
    mpDrawableImages->Release();
  }
  mpDrawableImages = nullptr;
  delete static_cast<DrawableWaits*>(mpDrawableWaits);
  mpDrawableWaits = nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
