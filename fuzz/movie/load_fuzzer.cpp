// The whole load of a movie from memory under untrusted bytes: header,
// inflation, the tag loop with every registered tag loader, frame
// publication and binding, inline on this thread. File opens (imports) are
// refused, so the input is the only data. Checks that every load ends in a
// final state with its frames counted within the header's frame count or
// the tags really read, and decodes the movie's smaller images.
#include "fuzz/FuzzCheck.h"
#include "fuzz/movie/FuzzMovie.h"
#include "kernel/KernelSystem.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieLoader.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
// Images up to this many pixels are decoded.
constexpr UInt64 kMaxDecodedPixels = 1 << 20;

void DecodeImage(ResourceBase* resource) {
  if (!IsImageResource(resource)) return;
  Render::ImageBase* image = static_cast<ImageResource*>(resource)->GetImage();
  if (!image) return;
  const Render::SizeU size = image->GetSize();
  if (!size.Width || !size.Height || UInt64(size.Width) * size.Height > kMaxDecodedPixels) return;
  Ptr<Render::RawImage> raw =
      Ptr<Render::RawImage>::Adopt(Render::RawImage::Create(image->GetFormat(), 1, size, 0));
  Render::ImageData data;
  if (raw && raw->Map(&data, 0, 0)) image->Decode(&data, Render::CopyLine, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  MovieLoader* loader = GetFuzzLoader();
  FUZZ_CHECK(loader->IsValid());
  MovieLoaderImpl* impl = loader->GetLoaderImpl();
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  FUZZ_CHECK(states && states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));

  Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), data, size, kLoad_Inline | kLoad_ImageMovies, nullptr, 0));
  if (def) {
    MovieDataContent* content = def->GetContent();
    const UInt32 state = content->GetLoadState();
    FUZZ_CHECK(state == kLoadState_Loaded || state == kLoadState_Failed);
    FUZZ_CHECK(def->GetBindData()->GetState() >= kBindState_Done);
    FUZZ_CHECK(content->GetLoadingFrame() <= content->GetTagCount() + 1);
    FUZZ_CHECK(def->GetLoadingFrame() <= content->GetLoadingFrame());
    // Every frame a reader may ask for answers within the table.
    for (UInt32 f = 0; f < content->GetFrameCount() && f < 4; ++f) {
      ExecuteTagList list;
      content->GetFrameCommands(&list, f);
      FUZZ_CHECK(list.Count == 0 || list.pList);
    }
    content->ForEachCharacter([](UInt32, const ResourceHandle& handle) { DecodeImage(handle.GetResource()); });
  }
  return 0;
}
