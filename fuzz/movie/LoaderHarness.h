// The play fuzzer's second run: an ActionScript 3 movie of the player
// library whose document class puts a Loader on its root and loads
// "fuzz.swf", which a file opener serves from the input (with the
// ActionScript 3 file attribute added, so that the Loader builds the
// content). The harness advances some frames, unloads and stops the
// content with a collection, then advances again. No frame may leave an
// exception pending; the heaps' leak check runs when the movie goes.
#ifndef AMBREL_FUZZ_MOVIE_LOADERHARNESS_H
#define AMBREL_FUZZ_MOVIE_LOADERHARNESS_H

#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/root/HostValueArray.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/MemoryFile.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/FileOpener.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/movie/load/SwfWriter.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace FuzzLoader {

// Serves one block of bytes as "fuzz.swf" and opens nothing else, as a
// directory would (serving it under every path let imports nest without
// end); the block outlives the files.
class InputOpener : public Vyx::FileOpener {
 public:
  InputOpener(const UInt8* data, UPInt size) : mpData(data), mSize(size) {}
  FileObject* OpenFile(const char* path, SInt32, SInt32) override {
    if (!path || std::strcmp(path, "fuzz.swf") != 0) return nullptr;
    return new MemoryFileObject(String(path), mpData, mSize);
  }

 private:
  const UInt8* mpData;
  UPInt mSize;
};

// class Harness extends MovieClip { function Harness() { var l = new
// Loader(); addChild(l); l.load(new URLRequest("fuzz.swf")); }
// function stop2() { getChildAt(0).unloadAndStop(); } }
inline std::vector<uint8_t> HarnessAbc() {
  using namespace AS3::Test;
  enum : uint8_t {
    kGetLocal0 = 0xD0, kGetLocal1 = 0xD1, kSetLocal1 = 0xD5, kPushScope = 0x30, kConstructSuper = 0x49,
    kFindPropStrict = 0x5D, kConstructProp = 0x4A, kCallPropVoid = 0x4F, kPushString = 0x2C, kPushByte = 0x24,
    kCallProperty = 0x46, kReturnVoid = 0x47, kGetScopeObject = 0x65, kGetLex = 0x60, kNewClass = 0x58,
    kInitProperty = 0x68,
  };
  AbcAssembler a;
  const uint32_t loader = a.QName("flash.display", "Loader");
  const uint32_t request = a.QName("flash.net", "URLRequest");
  const uint32_t clip = a.QName("flash.display", "MovieClip");
  const uint32_t harness = a.QName("", "Harness");
  AsmCode init;
  init.Op(kGetLocal0).Op(kPushScope).Op(kGetLocal0).Op(kConstructSuper, 0);
  init.Op(kFindPropStrict, loader).Op(kConstructProp, loader, 0).Op(kSetLocal1);
  init.Op(kGetLocal0).Op(kGetLocal1).Op(kCallPropVoid, a.QName("", "addChild"), 1);
  init.Op(kGetLocal1).Op(kFindPropStrict, request).Op(kPushString, a.String("fuzz.swf"));
  init.Op(kConstructProp, request, 1).Op(kCallPropVoid, a.QName("", "load"), 1).Op(kReturnVoid);
  AsmCode stop;
  stop.Op(kGetLocal0).Op(kPushByte).U8(0).Op(kCallProperty, a.QName("", "getChildAt"), 1);
  stop.Op(kCallPropVoid, a.QName("", "unloadAndStop"), 0).Op(kReturnVoid);
  AsmCode script;
  script.Op(kGetLocal0).Op(kPushScope).Op(kGetScopeObject, 0).Op(kGetLex, clip).Op(kNewClass, 0);
  script.Op(kInitProperty, harness).Op(kReturnVoid);
  // One method per body, in order: body i runs method i.
  const uint32_t scriptInit = a.Function(script, 4, 1);
  const uint32_t instanceInit = a.Function(init, 6, 2);
  const uint32_t classInit = a.Function(AsmCode({kReturnVoid}), 1, 1);
  const uint32_t stopMethod = a.Function(stop, 4, 1);
  AsmClass c;
  c.Name = harness;
  c.Super = clip;
  c.InstanceInit = instanceInit;
  c.InstanceTraits = {AsmTrait::Method(a.QName("", "stop2"), stopMethod)};
  c.ClassInit = classInit;
  a.Class(c);
  a.Script(scriptInit);
  return a.Build();
}

inline std::vector<uint8_t> HarnessMovie() {
  using namespace Ambrel::Test;
  SwfWriter abc;
  abc.U32(1).String("").Raw(HarnessAbc());
  SwfWriter symbols;
  symbols.U16(1).U16(0).String("Harness");
  const SwfWriter::Bytes body = Concat({FileAttributes(0x08), SwfWriter().Tag(82, abc).GetBytes(),
                                        SwfWriter().Tag(76, symbols).GetBytes(), ShowFrame(), End()});
  return SwfWriter::File("FWS", 10, body);
}

// No frame may leave an exception pending.
inline void Advance(Vyx::MovieImpl* movie, AS3::ScriptRoot* root, UInt32 frames) {
  for (UInt32 i = 0; i < frames; ++i) {
    movie->Advance(movie->GetFrameTime(), 0, false);
    FUZZ_CHECK(!root->GetVM() || !root->GetVM()->IsExceptionPending());
  }
}

// The loaded file is file as it is.
inline void PlayInLoader(const std::vector<UInt8>& file) {
  using namespace Ambrel::AS3;
  static const std::vector<uint8_t> sHarness = HarnessMovie();
  Ptr<ScriptSupport> support = Ptr<ScriptSupport>::Adopt(new ScriptSupport(GetMediaServices()));
  Heap* heap = support->CreateMovieHeap("LoaderHarness", nullptr, false);
  FUZZ_CHECK(heap);
  Vyx::MovieImpl* movie = support->CreateMovie(heap);
  heap->Release();
  FUZZ_CHECK(movie);
  ScriptRoot* root = GetAS3ScriptRoot(movie);
  FUZZ_CHECK(root);
  {
    Vyx::MovieLoader loader(nullptr, nullptr);
    Ptr<InputOpener> opener = Ptr<InputOpener>::Adopt(new InputOpener(file.data(), file.size()));
    Vyx::MovieLoaderImpl* impl = loader.GetLoaderImpl();
    FUZZ_CHECK(impl->GetRegistry()->SetState(Vyx::kStateId_FileOpener, opener.Get()));
    Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    FUZZ_CHECK(states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
    Ptr<Vyx::MovieDef> def = Ptr<Vyx::MovieDef>::Adopt(impl->CreateMovieFromMemory(
        states.Get(), sHarness.data(), sHarness.size(), Vyx::kLoad_Inline, nullptr, 0));
    FUZZ_CHECK(def && root->SetRootMovie(def.Get()));
    Advance(movie, root, 6);
    Vyx::HostValue result;
    movie->Invoke("_root.stop2", &result, nullptr, 0);
    HostValueArray::ReleaseEntry(&result);
    FUZZ_CHECK(!root->GetVM()->IsExceptionPending());
    Advance(movie, root, 3);
    root->UnloadRootLevel();
  }
  movie->Release();
}

}  // namespace FuzzLoader
}  // namespace Ambrel

#endif  // AMBREL_FUZZ_MOVIE_LOADERHARNESS_H
