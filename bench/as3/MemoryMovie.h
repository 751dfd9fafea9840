// The movie of the script benchmarks: a one-frame ActionScript 3 movie
// from memory (60 frames a second), played through the script support
// over the player library. ok is false when it could not be made.
#ifndef AMBREL_BENCH_AS3_MEMORYMOVIE_H
#define AMBREL_BENCH_AS3_MEMORYMOVIE_H

#include "as3/lib/PlayerLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "tests/movie/load/SwfWriter.h"

namespace Ambrel {
namespace Bench {

struct MemoryMovie {
  explicit MemoryMovie(const char* heapName) : loader(nullptr, nullptr) {
    using namespace Ambrel::Test;
    support = Ptr<AS3::ScriptSupport>::Adopt(new AS3::ScriptSupport(AS3::GetPlayerServices()));
    Heap* heap = support->CreateMovieHeap(heapName, nullptr, false);
    movie = support->CreateMovie(heap);
    heap->Release();
    root = AS3::GetAS3ScriptRoot(movie);
    const SwfWriter::Bytes file =
        SwfWriter::File("FWS", 10, Concat({FileAttributes(0x8), ShowFrame(), End()}), 0, 0x3C00, 1);
    Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    Vyx::MovieLoaderImpl* impl = loader.GetLoaderImpl();
    states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib());
    def = Ptr<Vyx::MovieDef>::Adopt(
        impl->CreateMovieFromMemory(states.Get(), file.data(), file.size(), Vyx::kLoad_Inline, nullptr, 0));
    ok = def && root->SetRootMovie(def.Get());
  }
  // The owner drops its script values first.
  ~MemoryMovie() {
    if (root) root->UnloadRootLevel();
    if (movie) movie->Release();
  }
  MemoryMovie(const MemoryMovie&) = delete;
  MemoryMovie& operator=(const MemoryMovie&) = delete;

  Ptr<AS3::ScriptSupport> support;
  Vyx::MovieLoader loader;
  Ptr<Vyx::MovieDef> def;
  Vyx::MovieImpl* movie = nullptr;
  AS3::ScriptRoot* root = nullptr;
  bool ok = false;
};

}  // namespace Bench
}  // namespace Ambrel

#endif  // AMBREL_BENCH_AS3_MEMORYMOVIE_H
