// MovieDef - Movie instances: defined with the movie so that the loader
// library does not depend on the display library.
#include "kernel/String.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace Vyx {

MovieImpl* MovieDef::CreateInstance(const void* memoryParams, bool initFirstFrame, State* optionsState,
                                    UInt32 drawableImageValue, Render::RenderThreadQueue* renderQueue) {
  // The quoted short name goes into the heap's name. A null short name becomes an empty string,
  // since Concat3 is handed the pointer directly.
  const char* shortName = GetShortFilename(GetFileURL());
  String name = String::Concat3("MovieView \"", shortName ? shortName : "", "\"");
  const bool threaded = (mLoadFlags & kLoad_ThreadSafeHeaps) != 0;
  Heap* heap = CreateMovieHeap(name.ToCStr(), memoryParams, threaded);
  if (!heap) return nullptr;
  MovieImpl* movie = CreateInstanceInHeap(heap, initFirstFrame, optionsState, drawableImageValue, renderQueue);
  // This drops the creation's reference whether or not a movie came out, so a movie that lives on
  // cannot count on it to keep the heap.
  heap->Release();
  return movie;
}

MovieImpl* MovieDef::CreateInstanceInHeap(Heap* heap, bool initFirstFrame, State* optionsState,
                                          UInt32 drawableImageValue, Render::RenderThreadQueue* renderQueue) {
  if (!heap) return nullptr;
  // The file's attributes pick the script support state, which in turn makes the movie. If that
  // state is not registered the answer is null.
  const UInt32 id = (GetFileAttributes() & kFileAttr_AS3) ? kStateId_AS3Support : kStateId_AS2Support;
  Ptr<State> support = Ptr<State>::Adopt(mpRegistry->GetState(id));
  if (!support) return nullptr;
  MovieImpl* movie = static_cast<ScriptSupportState*>(support.Get())->CreateMovie(heap);
  if (!movie) return nullptr;
  if (optionsState) movie->SetState(kStateId_ActionControl, optionsState);
  // The root's constructor may make the first drawable image.
  movie->SetRenderThreadQueue(renderQueue);
  movie->SetDrawableImageValue(drawableImageValue);
  ScriptRootBase* root = movie->GetScriptRootBase();
  if (!root || !root->SetRootMovie(this)) {
    // Up to here a failure had no movie to clean up. From here on the new movie must be released
    // before null is returned.
    movie->Release();
    return nullptr;
  }
  // The first advance comes last because it needs the root movie set above. It passes zero elapsed
  // time.
  if (initFirstFrame) movie->Advance(0.0f, 0, true);
  return movie;
}

}  // namespace Vyx
}  // namespace Ambrel
