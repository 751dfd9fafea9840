// A movie made by the script support with its script root, optionally
// playing a one-frame ActionScript 3 movie from memory (stage, root clip
// "root1"), a captured log, and listener functions of the movie's VM
// that write their name to a trail. One fixture at a time.
#ifndef AMBREL_TESTS_AS3_ROOT_SCRIPTROOTFIXTURE_H
#define AMBREL_TESTS_AS3_ROOT_SCRIPTROOTFIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/root/MemoryContext.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/TagLoaders.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/InvariantCheck.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class CaptureLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 messageId, const char* format, va_list args) override {
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    Lines.emplace_back(messageId, text);
  }
  std::vector<std::pair<UInt32, std::string>> Lines;
};

// The names of the listeners called, in order, with what each saw.
struct ListenerTrail {
  std::vector<std::string> Calls;
  std::vector<CountedValue> Events;
};
inline ListenerTrail& Trail() {
  static ListenerTrail trail;
  return trail;
}

inline void RecordCall(const NativeMethodRecord* record, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Trail().Calls.push_back(record->Name);
  Trail().Events.push_back(argc ? CountedValue(argv[0]) : CountedValue());
}
inline void RecordAndThrow(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                           UInt32 argc, Value* argv) {
  RecordCall(record, vm, thisValue, result, argc, argv);
  vm->ThrowTypeError(1009);
}

// A movie loaded from the bytes of a file in memory; null when it fails.
inline Vyx::MovieDef* MovieDefFromBytes(Vyx::MovieLoader* loader, const Ambrel::Test::SwfWriter::Bytes& file) {
  Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
  Vyx::MovieLoaderImpl* impl = loader->GetLoaderImpl();
  if (!states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib())) return nullptr;
  return impl->CreateMovieFromMemory(states.Get(), file.data(), file.size(), Vyx::kLoad_Inline, nullptr, 0);
}

// An ActionScript 3 movie of one empty frame, loaded from memory.
inline Vyx::MovieDef* EmptyMovieDef(Vyx::MovieLoader* loader) {
  using namespace Ambrel::Test;
  return MovieDefFromBytes(loader, SwfWriter::File("FWS", 10, Concat({FileAttributes(0x8), ShowFrame(), End()})));
}

class ScriptRootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mSavedTable = *Vyx::GetTagLoaderTable();
    mSavedLog = MessageLog::GetGlobalLog();
    MessageLog::SetGlobalLog(&mLog);
    Trail() = ListenerTrail();
    mSupport = Ptr<ScriptSupport>::Adopt(new ScriptSupport(Services()));
    Heap* heap = mSupport->CreateMovieHeap("ScriptRootTest", nullptr, false);
    ASSERT_NE(heap, nullptr);
    mpMovie = mSupport->CreateMovie(heap);
    heap->Release();
    ASSERT_NE(mpMovie, nullptr);
    mpRoot = GetAS3ScriptRoot(mpMovie);
    ASSERT_NE(mpRoot, nullptr);
  }
  void TearDown() override {
    // Values of the VM go before the movie takes the VM down.
    Trail() = ListenerTrail();
    if (mpRoot && Vm()) {
      EXPECT_TRUE(Ambrel::Test::InvariantsHold(*Vm()->GetCollector()));
    }
    if (Vyx::Sprite* clip = RootClip()) {
      EXPECT_TRUE(Ambrel::Test::CheckedBy([clip](MessageLog* log) { return clip->CheckDisplayTree(log); }));
    }
    if (mpMovie) {
      EXPECT_TRUE(Ambrel::Test::InvariantsHold(*mpMovie->GetRenderContext()));
    }
    if (mpMovie) mpMovie->Release();
    mDef.Clear();
    mLoader.reset();
    mSupport.Clear();
    MessageLog::SetGlobalLog(mSavedLog);
    *Vyx::GetTagLoaderTable() = mSavedTable;
  }

  // The library the script support is made with; a fixture may wrap it.
  virtual const LibraryServices* Services() { return GetPlayerServices(); }

  // The stage and its root clip for a one-frame movie.
  bool PlayRootMovie() {
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    mDef = Ptr<Vyx::MovieDef>::Adopt(EmptyMovieDef(mLoader.get()));
    return mDef && mpRoot->SetRootMovie(mDef.Get());
  }
  // The same for the movie of file.
  bool PlayRootMovie(const Ambrel::Test::SwfWriter::Bytes& file) {
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    mDef = Ptr<Vyx::MovieDef>::Adopt(MovieDefFromBytes(mLoader.get(), file));
    return mDef && mpRoot->SetRootMovie(mDef.Get());
  }
  MovieVirtualMachine* Vm() const { return mpRoot->GetVM(); }
  StageObject* Stage() const { return mpRoot->GetStage(); }
  Vyx::Sprite* RootClip() const { return Stage() ? Stage()->GetRootClip() : nullptr; }
  CountedValue ObjectValue(ScriptObject* object) const {
    CountedValue v;
    v.AssignObject(object);
    return v;
  }
  CountedValue StringValue(const char* text) const {
    CountedValue v;
    v.AssignString(ScriptString(mpRoot->GetStringManager(), text));
    return v;
  }
  // A listener function of the movie's VM named by record.
  CountedValue Listener(const NativeMethodRecord* record) {
    CountedValue f;
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(Vm()), nullptr, record);
    EXPECT_NE(object, nullptr);
    if (object) AssignAdoptedObjectValue(&f, ValueKind::ThunkFunction, object);
    return f;
  }
  Multiname Public(const char* name) const {
    return Multiname(Vm()->GetPublicNamespace(), ScriptString(mpRoot->GetStringManager(), name));
  }
  // receiver.name; undefined when it cannot be read.
  CountedValue Read(const Value& receiver, const char* name) {
    CountedValue v;
    EXPECT_TRUE(Vm()->GetPropertyOfValue(receiver, Public(name), &v)) << name;
    return v;
  }
  void Write(const Value& receiver, const char* name, const Value& v) {
    EXPECT_TRUE(Vm()->SetPropertyOfValue(receiver, Public(name), v)) << name;
  }
  // receiver.name(args...); a pending exception fails the test.
  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {}) {
    CountedValue method = Read(receiver, name);
    CountedValue result;
    Vm()->ExecuteValue(method, receiver, &result, UInt32(args.size()), args.empty() ? nullptr : args.data(), false);
    EXPECT_FALSE(Vm()->IsExceptionPending()) << name;
    if (Vm()->IsExceptionPending()) Vm()->ClearException();
    return result;
  }
  // new <qualified name>()
  CountedValue New(const char* qualifiedName) {
    ClassObject* c =
        Vm()->GetClassByName(qualifiedName, std::char_traits<char>::length(qualifiedName), Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr) << qualifiedName;
    GcRef<ScriptObject> made;
    if (c) {
      EXPECT_TRUE(Vm()->ConstructInstance(&made, c, 0, nullptr)) << qualifiedName;
    }
    return ObjectValue(made.Get());
  }

  Vyx::TagLoaderTable mSavedTable;
  MessageLog* mSavedLog = nullptr;
  CaptureLog mLog;
  Ptr<ScriptSupport> mSupport;
  std::unique_ptr<Vyx::MovieLoader> mLoader;
  Ptr<Vyx::MovieDef> mDef;
  Vyx::MovieImpl* mpMovie = nullptr;
  ScriptRoot* mpRoot = nullptr;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_ROOT_SCRIPTROOTFIXTURE_H
