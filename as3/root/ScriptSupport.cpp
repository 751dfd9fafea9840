/*
 * Makes movies in two steps: CreateMovieHeap builds a memory context and hands out its heap, and
 * CreateMovie later finds that context through the heap and builds the movie and its script root
 * there, so the calls must come in that order.
 */
#include "as3/root/ScriptSupport.h"

#include "as3/root/IMEManager.h"
#include "as3/root/MemoryContext.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace AS3 {

ScriptSupport::ScriptSupport(const LibraryServices* library)
    : Vyx::ScriptSupportState(Vyx::kStateId_AS3Support), mpLibrary(library) {
  RegisterAbcTagLoaders();
}

Heap* ScriptSupport::CreateMovieHeap(const char* name, const void* memoryParams, bool threaded) {
  const MemoryParams defaults;
  const MemoryParams& params = memoryParams ? *static_cast<const MemoryParams*>(memoryParams) : defaults;
  MemoryContext* context = MemoryContext::Create(name, params, threaded);
  if (!context) return nullptr;
  Heap* heap = context->GetHeap();
  heap->AddRef();
  return heap;
}

Vyx::MovieImpl* ScriptSupport::CreateMovie(Heap* heap) {
  MemoryContext* context = MemoryContext::FromHeap(heap);
  if (!context) return nullptr;
  Vyx::MovieImpl* movie = new (heap) Vyx::MovieImpl(heap);
  ScriptRoot* root = movie ? new (heap) ScriptRoot(context, movie, this) : nullptr;
  // A failure uses up the context's creation reference as well, so the caller is left with only
  // its own heap reference to release.
  if (!root) {
    if (movie) movie->Release();
    context->Release();
    return nullptr;
  }
  root->Release();     // the movie holds it
  context->Release();  // the root holds the context now
  return movie;
}

Vyx::IMEManagerBase* ScriptSupport::CreateIMEManager() { return new (Memory::GetGlobalHeap()) IMEManager; }

}  // namespace AS3
}  // namespace Ambrel
