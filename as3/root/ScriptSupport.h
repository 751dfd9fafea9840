// The ActionScript 3 script support of the loader (state 36). Making it
// registers the DoABC and SymbolClass tag loaders; each movie's heap comes
// with the movie's MemoryContext as the heap's user data, and each movie's
// script root works with the class library the support was made with.
#ifndef AMBREL_AS3_ROOT_SCRIPTSUPPORT_H
#define AMBREL_AS3_ROOT_SCRIPTSUPPORT_H

#include "as3/root/SocketWorker.h"
#include "kernel/Heap.h"
#include "movie/load/LoaderHooks.h"

namespace Ambrel {
namespace Vyx {
class IMEManagerBase;
}  // namespace Vyx

namespace AS3 {

class LibraryServices;

// Registering the tag loaders changes the program's tag-loader table: make
// the state during start-up, before movies load.
class ScriptSupport : public Vyx::ScriptSupportState {
 public:
  // library is constant and outlives the support.
  explicit ScriptSupport(const LibraryServices* library);

  const LibraryServices* GetLibrary() const { return mpLibrary; }

  // The app's limits of the movies made afterwards. Script run time in
  // milliseconds (0: none; default 15 s), taken by each movie's VM.
  static constexpr UInt32 kDefaultScriptTimeoutMs = 15000;
  void SetScriptTimeoutMs(UInt32 ms) { mScriptTimeoutMs = ms; }
  UInt32 GetScriptTimeoutMs() const { return mScriptTimeoutMs; }
  // The peers script sockets may reach ("host:port,..."; none by
  // default). false when an entry was skipped (SocketHostList::Parse).
  bool SetSocketHosts(const char* text) { return mSocketHosts.Parse(text); }
  const SocketHostList& GetSocketHosts() const { return mSocketHosts; }

  // A new MemoryContext (memoryParams points to MemoryParams; null: the
  // defaults) and its heap with one reference for the caller. The context
  // keeps its creation reference until the movie root takes it over
  // through MemoryContext::FromHeap(heap); the heap lives until both that
  // reference and the caller's are released. Null when out of memory.
  Heap* CreateMovieHeap(const char* name, const void* memoryParams, bool threaded) override;
  // A movie instance in heap (a movie heap of CreateMovieHeap) with its
  // script root, which takes over the context's creation reference; null
  // when out of memory or heap is not a movie heap.
  Vyx::MovieImpl* CreateMovie(Heap* heap) override;
  // The input-method manager of ActionScript 3 movies (IMEManager) in the
  // global heap, one reference for the caller; null when out of memory.
  Vyx::IMEManagerBase* CreateIMEManager();

 private:
  const LibraryServices* mpLibrary;
  UInt32 mScriptTimeoutMs = kDefaultScriptTimeoutMs;
  SocketHostList mSocketHosts;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_SCRIPTSUPPORT_H
